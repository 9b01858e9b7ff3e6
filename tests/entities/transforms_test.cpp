// TMAT and TLIST: the matrix in the parametric precision, the row that has
// no place in the statement, and the references of a transformation list.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"

using vdatest::read_text;
using vdatest::records;
using vdatest::text_areas;
using vdatest::write_text;
using vdatest::as;
using vdatest::statement;

namespace {



// An empty list gives an empty string rather than an index out of range, so a statement that was
// not written fails the caller's comparison with readable output.
std::string first_record(const std::string& written, const std::string& name) {
  std::vector<std::string> lines = statement(written, name);
  return lines.empty() ? std::string() : lines[0];
}

// Matches on both kind and name, so a report about a neighbouring statement cannot satisfy a test,
// and returns a count so that a statement reported twice is told apart from one reported once.
int incomplete(const vdaFile& file, const char* name) {
  int n = 0;
  for (const vdaDiagnostic& d : file.diagnostics().entries())
    n += d.kind == vdaDiagIncompleteStatement && d.name == name;
  return n;
}

// Options are shared by the whole process. The constructor makes the expected text independent of
// what ran earlier, and the destructor undoes a precision set inside the test, also when an ASSERT
// leaves the test early.
struct DefaultOptions {
  DefaultOptions() { qvo_resource_table_inquire()->restore_defaults(); }
  ~DefaultOptions() { qvo_resource_table_inquire()->restore_defaults(); }
};

// Rotation by 90 degrees about z, then translation (10, 0, 5).
giXform3 rotation_z90() {
  // A new giXform3 is the identity, so only the entries that differ are set and (2,2) and (3,3)
  // stay 1. The translation sits in column 3: the point (1, 0, 0) goes to (10, 1, 5).
  giXform3 x;
  giXform3Acc a = x.access();
  a.set_matrix_value(0, 0, 0);
  a.set_matrix_value(0, 1, -1);
  a.set_matrix_value(1, 0, 1);
  a.set_matrix_value(1, 1, 0);
  a.set_matrix_value(0, 3, 10);
  a.set_matrix_value(2, 3, 5);
  return x;
}

// No file is passed in: a new entity enters the current file, so the caller must have constructed
// its vdaFile first.
vdaTmat* make_tmat(const char* name, const giXform3& x) {
  auto* t = new vdaTmat;
  t->rename(name);
  t->set_matrix(x);
  return t;
}

// The using-declaration makes check_type public in the probe, so the test can ask it about one
// reference without building a list.
struct TlistProbe : vdaTlist {
  using vdaTlist::check_type;
};

TEST(Transforms, StatementsAreWrittenAsTheFormatGivesThem) {
  DefaultOptions options;
  vdaFile file;
  vdaTmat* t1 = make_tmat("T1", giXform3());
  make_tmat("T2", rotation_z90());
  auto* p1 = new vdaPoint;
  p1->rename("P1");
  auto* c1 = new vdaCircle;
  c1->rename("C1");
  auto* tl1 = new vdaTlist;
  tl1->rename("TL1");
  tl1->set_transform(vdaObjectPtr(t1));
  tl1->set_element(0, vdaObjectPtr(p1));
  tl1->set_element(1, vdaObjectPtr(c1));
  auto* tl2 = new vdaTlist;
  tl2->rename("TL2");
  tl2->set_transform(vdaObjectPtr(utString("T1")));  // resolved at once by name
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.messages, "");
  EXPECT_EQ(statement(w.text, "T1"), std::vector<std::string>{"T1 = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0."});
  // The nine rotation entries go out row by row and the translation follows as the last three
  // values: 0,-1,0 then 1,0,0 then 0,0,1 then 10,0,5.
  EXPECT_EQ(statement(w.text, "T2"), std::vector<std::string>{"T2 = TMAT / 0.,-1.,0.,1.,0.,0.,0.,0.,1.,10.,0.,5."});
  // The count before the names is the number of elements, the transformation not included. TL2
  // below has none and ends with the 0.
  EXPECT_EQ(statement(w.text, "TL1"), std::vector<std::string>{"TL1 = TLIST / T1,2,P1,C1"});
  EXPECT_EQ(statement(w.text, "TL2"), std::vector<std::string>{"TL2 = TLIST / T1,0"});
}

TEST(Transforms, TmatIsReadAsTheHomogeneousMatrix) {
  vdaFile file;
  auto r = read_text(file, records({"T2 = TMAT / 0.,-1.,0., 1.,0.,0.,", "  0.,0.,1., 10.,0.,5.", "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(file.diagnostics().size(), 0);
  vdaTmat* t = as<vdaTmat>(file.find("T2"));
  ASSERT_NE(t, nullptr);
  const giMatrix4& m = t->matrix().matrix();
  // The tenth to twelfth values, 10, 0 and 5, land in column 3 of rows 0 to 2. Row 3 is not in the
  // statement and must be filled in as 0, 0, 0, 1.
  const double expected[4][4] = {{0, -1, 0, 10}, {1, 0, 0, 0}, {0, 0, 1, 5}, {0, 0, 0, 1}};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) EXPECT_EQ(m(row, column), expected[row][column]) << row << column;
  }
  EXPECT_EQ(t->matrix().type(), 11);
  EXPECT_EQ(t->keyword(), "TMAT");
  // typeof also accepts a base class, while isa wants the entity's own class. A cast guarded by
  // isa therefore does not take derived entities for their base.
  EXPECT_TRUE(t->typeof(vdaObject::id));
  EXPECT_FALSE(t->isa(vdaObject::id));
  EXPECT_EQ(&t->objtype(), &vdaTmat::id);
}

TEST(Transforms, ShortTmatIsReportedAndStillAffine) {
  vdaFile file;
  // T ends after seven of its twelve values. N is complete and follows directly, which shows that
  // the short statement neither takes values from its neighbour nor gets it reported.
  read_text(file, records({"T = TMAT / 2.,0.,0.,", "  0.,2.,0.,0.", "N = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0.",
                           "E = END"}));
  vdaTmat* t = as<vdaTmat>(file.find("T"));
  ASSERT_NE(t, nullptr);
  const giMatrix4& m = t->matrix().matrix();
  // The 2. given as first and fifth value fill (0,0) and (1,1). Entry (2,2) would be the ninth
  // value, which is beyond the seven present.
  EXPECT_EQ(m(0, 0), 2.0);
  EXPECT_EQ(m(1, 1), 2.0);
  EXPECT_EQ(m(2, 2), 0.0);  // missing values are zero, not the identity's
  // The last row does not come from the values, so it stays affine however few of them were given.
  EXPECT_EQ(m(3, 3), 1.0);
  EXPECT_EQ(t->matrix().type(), 11);
  EXPECT_EQ(incomplete(file, "T"), 1);
  EXPECT_EQ(incomplete(file, "N"), 0);
  EXPECT_NE(file.find("N"), nullptr);
}

TEST(Transforms, SetMatrixCopiesEntriesAndTag) {
  // Constructed before t and therefore destroyed after it, so the entity never outlives the file
  // it belongs to.
  vdaFile file;
  vdaTmat t;
  EXPECT_EQ(t.matrix().matrix(), giMatrix4());  // the identity
  const giXform3 r = rotation_z90();
  t.set_matrix(r);
  EXPECT_EQ(t.matrix().matrix(), r.matrix());
  // The tag travels with the copied transform: 12 here, where a matrix read from a statement
  // carries 11. The setter must not put a tag of its own in its place.
  EXPECT_EQ(t.matrix().type(), 12);
  // Hands the entity its own matrix. Source and target may be the same object, so the setter must
  // not clear the target before it has copied.
  t.set_matrix(t.matrix());
  EXPECT_EQ(t.matrix().matrix(), r.matrix());
}

// Row 3 has no place in the statement: a projective row is written as the
// twelve values and the entity is reported as not written faithfully.
TEST(Transforms, TmatWhoseLastRowIsNotAffineIsReported) {
  DefaultOptions options;
  vdaFile file;
  giXform3 x;
  // Only the last row differs from the identity. The twelve written values come from rows 0 to 2,
  // so TP's text equals TA's and the 0.5 is lost, which is what the report and the result 0 are
  // for.
  x.access().set_matrix_value(3, 0, 0.5);
  make_tmat("TP", x);
  make_tmat("TA", giXform3());
  auto w = write_text(file);
  EXPECT_EQ(w.result, 0);
  EXPECT_NE(w.messages.find("TP (TMAT)"), std::string::npos) << w.messages;
  // One lossy entity makes the whole write return 0, but the message may blame only that entity.
  EXPECT_EQ(w.messages.find("TA"), std::string::npos) << w.messages;
  EXPECT_EQ(statement(w.text, "TP"), std::vector<std::string>{"TP = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0."});
  EXPECT_EQ(first_record(w.text, "TA"), "TA = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0.");
}

TEST(Transforms, TmatTakesTheParametricPrecisionOfTheMoment) {
  DefaultOptions options;
  vdaFile file;
  giXform3 x;
  giXform3Acc a = x.access();
  // The precision counts the digits written: 1/3 becomes 0.333333333333 with twelve, and 0.3333
  // once the option is 4. Whole values keep the short form "1." or "0." at either setting.
  a.set_matrix_value(0, 0, 1.0 / 3);
  a.set_matrix_value(2, 3, -2.0 / 3);
  make_tmat("T", x);
  EXPECT_EQ(statement(write_text(file).text, "T"),
            (std::vector<std::string>{"T = TMAT / 0.333333333333,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,-0.666666666667"}));
  // The entity is not touched between the two writes. The option is looked up when writing, so
  // changing it alone turns -2/3 from -0.666666666667 into -0.6667.
  qvo_resource_table_inquire()->set_resource("qvoOptDoubleParametricPrecision", 4);
  EXPECT_EQ(statement(write_text(file).text, "T"),
            std::vector<std::string>{"T = TMAT / 0.3333,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,-0.6667"});
}

TEST(Transforms, TlistIsReadWithReferencesOfAnyType) {
  vdaFile file;
  // TL stands before T1, P1, PS and TL2, so those references begin as bare names and can only be
  // resolved once the later statements have been read.
  auto r = read_text(file, records({"H = HEADER / 0", "TL = TLIST / T1, 4, P1, H, TL2,", "  PS",
                                    "T1 = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0.", "P1 = POINT / 1., 2., 3.",
                                    "PS = PSET / 0", "TL2 = TLIST / T1, 0", "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(file.diagnostics().size(), 0);
  vdaTlist* tl = as<vdaTlist>(file.find("TL"));
  ASSERT_NE(tl, nullptr);
  EXPECT_EQ(tl->transform()(), file.find("T1"));  // named before it was declared
  ASSERT_EQ(tl->num_elements(), 4);
  EXPECT_EQ(tl->element(0)(), file.find("P1"));
  // Reading does not filter by type: check_type answers 0 for a header and for a TLIST, yet both
  // references are kept in their places.
  EXPECT_EQ(tl->element(1)(), file.find("H"));
  EXPECT_EQ(tl->element(2)(), file.find("TL2"));
  EXPECT_EQ(tl->element(3)(), file.find("PS"));
  EXPECT_EQ(as<vdaTlist>(file.find("TL2"))->num_elements(), 0);
  // Blanks and the record break inside the statement carry no meaning, so the statement is written
  // back on one record without them.
  EXPECT_EQ(first_record(write_text(file).text, "TL"), "TL = TLIST / T1,4,P1,H,TL2,PS");
}

TEST(Transforms, CheckTypeAcceptsGeometryAndGroups) {
  vdaFile file;
  read_text(file, records({"H = HEADER / 0", "P = POINT / 0.,0.,0.", "S = PSET / 0", "M = MDI / 0",
                           "C = CIRCLE / 0.,0.,0.,1.,1.,0.,0.,0.,1.,0.,0.,1.", "G = GROUP / 0",
                           "T = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0.", "L = TLIST / T, 0", "B = BEGINSET",
                           "X = ENDSET", "E = END"}));
  TlistProbe probe;
  struct Row {
    const char* name;
    int accepted;
  };
  // Points, point sets, MDI, circles and groups are accepted. The header, a TMAT, a TLIST and a
  // BEGINSET are not, so a list passes neither another list nor a whole set.
  const Row rows[] = {{"P", 1}, {"S", 1}, {"M", 1}, {"C", 1}, {"G", 1}, {"H", 0}, {"T", 0}, {"L", 0}, {"B", 0}};
  for (const Row& row : rows) {
    vdaObject* e = file.find(row.name);
    // This must stop the test: a null reference is accepted by check_type, so a misspelt name
    // would otherwise pass as an accepted row.
    ASSERT_NE(e, nullptr) << row.name;
    EXPECT_EQ(probe.check_type(vdaObjectPtr(e)), row.accepted) << row.name;
  }
  EXPECT_EQ(probe.check_type(vdaObjectPtr()), 1);
}

TEST(Transforms, TlistCountsFromTheFile) {
  struct Row {
    const char* statement;
    int elements;
    int incomplete;
  };
  // Elements end at the count or at the end of the statement, whichever comes first. A count of 0
  // ignores the two names without a report, -1 also gives no elements but is reported, and
  // 2000000000 or 3 keep the two that are there and are reported.
  const Row rows[] = {
      {"TL = TLIST / T1, 0, P1, P1", 0, 0},
      {"TL = TLIST / T1, -1, P1, P1", 0, 1},
      {"TL = TLIST / T1, 2000000000, P1, P1", 2, 1},
      {"TL = TLIST / T1, 3, P1, P1", 2, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statement);
    vdaFile file;
    read_text(file, records({row.statement, "T1 = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0.",
                             "P1 = POINT / 1., 2., 3.", "E = END"}));
    vdaTlist* tl = as<vdaTlist>(file.find("TL"));
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(tl->transform()(), file.find("T1"));  // set before the count is read
    EXPECT_EQ(tl->num_elements(), row.elements);
    EXPECT_EQ(incomplete(file, "TL"), row.incomplete);
    EXPECT_NE(as<vdaPoint>(file.find("P1")), nullptr);  // the next statements were read
  }
}

// Names are taken from the entities when writing; a reference that
// designates nothing keeps its place as an empty name and reads back null.
TEST(Transforms, TlistWritesCurrentNamesAndEmptyOnesForNothing) {
  vdaFile file;
  read_text(file,
            records({"T1 = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0.", "P1 = POINT / 1., 2., 3.",
                     "P2 = POINT / 4., 5., 6.", "TL = TLIST / T1, 3, P1, P2, P1", "TN = TLIST / , 1, ", "E = END"}));
  // TN has an empty name for its transformation and for its only element. Both read as null, and
  // the element still counts.
  vdaTlist* tn = as<vdaTlist>(file.find("TN"));
  ASSERT_NE(tn, nullptr);
  EXPECT_EQ(tn->transform()(), nullptr);
  ASSERT_EQ(tn->num_elements(), 1);
  EXPECT_EQ(tn->element(0)(), nullptr);

  file.find("P1")->rename("Q1");
  file.find("T1")->rename("U1");
  vdaTlist* tl = as<vdaTlist>(file.find("TL"));
  // The list has elements 0 to 2, so index 3 appends and the written count becomes 4.
  tl->set_element(3, vdaObjectPtr(utString("NOBODY")));  // pending: no entity declares it
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(first_record(w.text, "TL"), "TL = TLIST / U1,4,Q1,P2,Q1,NOBODY");
  EXPECT_EQ(first_record(w.text, "TN"), "TN = TLIST / ,1,");

  // Deleting an entity turns the references to it into null ones instead of leaving them dangling.
  // The list keeps its length, so U1 and P2 become empty names and the count stays 4.
  delete file.find("U1");
  delete file.find("P2");
  w = write_text(file);
  EXPECT_EQ(first_record(w.text, "TL"), "TL = TLIST / ,4,Q1,,Q1,NOBODY");
  vdaFile again;
  read_text(again, w.text);
  vdaTlist* back = as<vdaTlist>(again.find("TL"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->transform()(), nullptr);
  ASSERT_EQ(back->num_elements(), 4);
  EXPECT_EQ(back->element(0)(), again.find("Q1"));
  EXPECT_EQ(back->element(1)(), nullptr);
  EXPECT_EQ(back->element(2)(), again.find("Q1"));
  // NOBODY was written by name but no statement declares it, so it is null after reading, just
  // like the empty name at index 1.
  EXPECT_EQ(back->element(3)(), nullptr);
}

TEST(Transforms, TlistSettersGrowAndTakeTheirOwnReferences) {
  vdaFile file;
  auto* p = new vdaPoint;
  auto* t = new vdaTmat;
  vdaTlist tl;
  // Setting past the end grows the list to index + 1 and fills the gap with null references, here
  // at 0 and 1.
  tl.set_element(2, vdaObjectPtr(p));
  ASSERT_EQ(tl.num_elements(), 3);
  EXPECT_EQ(tl.element(0)(), nullptr);
  EXPECT_EQ(tl.element(1)(), nullptr);
  EXPECT_EQ(tl.element(2)(), p);
  // A negative index is ignored: the list keeps its size and, as the count of 0 at the end
  // confirms, no reference to t stays behind.
  tl.set_element(-1, vdaObjectPtr(t));
  EXPECT_EQ(tl.num_elements(), 3);
  // Each pass appends a reference taken from the same list while that list grows from 3 to 303
  // elements, so growing must not upset the argument before it is stored.
  for (int i = 0; i < 300; ++i) tl.set_element(tl.num_elements(), tl.element(2));
  ASSERT_EQ(tl.num_elements(), 303);
  for (int i = 2; i < tl.num_elements(); ++i) ASSERT_EQ(tl.element(i)(), p) << i;
  // 303 elements less the two null ones. Every stored reference is counted once and temporaries
  // leave nothing behind.
  EXPECT_EQ(p->num_references(), 301);
  tl.set_transform(vdaObjectPtr(t));
  tl.set_transform(tl.transform());
  EXPECT_EQ(tl.transform()(), t);
  // The setter takes a point as the transformation without checking its type. Replacing t must
  // also give up the reference to it, which brings t's count back to 0.
  tl.set_transform(tl.element(2));
  EXPECT_EQ(tl.transform()(), p);
  EXPECT_EQ(t->num_references(), 0);
}

// Every keyword of this family in one file: what is read writes the same
// text, and that text reads back to the same values.
TEST(Transforms, WriteReadRoundTripOfPointsCirclesAndTransforms) {
  DefaultOptions options;
  vdaFile file;
  auto r = read_text(file, records({"H = HEADER / 0", "P1 = POINT / 1.5, -2.25D-3, 3.D+5",
                                    "PS = PSET / 2, 1.,2.,3., 4.,5.,6.", "MD = MDI / 1, 1.,2.,3., 0.,0.,1.",
                                    "C1 = CIRCLE / 10.,20.,0.,5.,1.,0.,0.,0.,1.,0.,0.333333333333,90.",
                                    "T1 = TMAT / 0.6,-0.8,0., 0.8,0.6,0., 0.,0.,1., 1.25,-3.5,1.D3",
                                    "G = GROUP / 2, P1, C1", "TL = TLIST / T1, 5, P1, PS, MD, C1, G", "E = END"}));
  ASSERT_EQ(r.result, 1);
  ASSERT_EQ(file.diagnostics().size(), 0);
  auto first = write_text(file);
  ASSERT_EQ(first.result, 1);
  vdaFile again;
  read_text(again, first.text);
  EXPECT_EQ(again.diagnostics().size(), 0);
  // Compared with the first written text and not with the input, whose blanks, D exponents and
  // record breaks are not reproduced.
  EXPECT_EQ(write_text(again).text, first.text);

  EXPECT_EQ(as<vdaPoint>(again.find("P1"))->point(), giPoint3(1.5, -2.25e-3, 3e5));
  EXPECT_EQ(as<vdaCircle>(again.find("C1"))->start_angle(), 0.333333333333);
  const giMatrix4& m = as<vdaTmat>(again.find("T1"))->matrix().matrix();
  EXPECT_EQ(m(0, 1), -0.8);
  // The twelfth value, 1.D3, is the z translation. The D exponent must be understood as a power of
  // ten.
  EXPECT_EQ(m(2, 3), 1000.0);
  vdaTlist* tl = as<vdaTlist>(again.find("TL"));
  ASSERT_NE(tl, nullptr);
  EXPECT_EQ(tl->transform()(), again.find("T1"));
  ASSERT_EQ(tl->num_elements(), 5);
  EXPECT_EQ(tl->element(4)(), again.find("G"));
  EXPECT_EQ(first_record(first.text, "TL"), "TL = TLIST / T1,5,P1,PS,MD,C1,G");
}

}  // namespace
