// POINT, PSET and MDI: statements read and written, counts from untrusted
// files, and setters that grow their lists.
#include <cmath>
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

// Builds the lists of unequal length that the interface never makes.
struct vdaMDIProbe {
  // Hands out the member itself, not a copy, so indexing through the result grows the points list
  // while the vectors stay as they are.
  static giPoint3coDynArr& points(vdaMDI& m) { return m.m_points; }
};

namespace {



// Each entry adds the truth value of the two tests, so a report of another kind, or about another
// statement, adds 0.
int incomplete(const vdaFile& file, const char* name) {
  int n = 0;
  for (const vdaDiagnostic& d : file.diagnostics().entries())
    n += d.kind == vdaDiagIncompleteStatement && d.name == name;
  return n;
}

// Copies the points into a plain vector, so that one comparison checks number, order and values
// together.
std::vector<giPoint3> points_of(const vdaPset& s) {
  std::vector<giPoint3> out;
  for (int i = 0; i < s.num_points(); ++i) out.push_back(s.point(i));
  return out;
}

TEST(Points, StatementsAreWrittenAsTheFormatGivesThem) {
  // No call adds the entities to the file, yet they appear in its text. The file therefore has to
  // exist before the first entity is created.
  vdaFile file;
  auto* p1 = new vdaPoint;
  p1->rename("P1");
  p1->set_point(giPoint3(1, 2, 3));
  auto* ps2 = new vdaPset;
  ps2->rename("PS2");
  ps2->set_point(0, giPoint3(0, 0, 0));
  ps2->set_point(1, giPoint3(10.5, -0.25, 100));
  auto* md3 = new vdaMDI;
  md3->rename("MD3");
  // The count in front of an MDI is a count of pairs: this one entry is written as 1 followed by
  // six reals, the point first and then the vector.
  md3->set_point_vector(0, giPoint3(1, 2, 3), giVector3(0, 0, 1));
  auto* ps4 = new vdaPset;
  ps4->rename("PS4");
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.messages, "");
  // Counts are written bare and reals with a decimal point, so the whole number 1 becomes "1."
  // here.
  EXPECT_EQ(statement(w.text, "P1"), std::vector<std::string>{"P1 = POINT / 1.,2.,3."});
  EXPECT_EQ(statement(w.text, "PS2"), std::vector<std::string>{"PS2 = PSET / 2,0.,0.,0.,10.5,-0.25,100."});
  EXPECT_EQ(statement(w.text, "MD3"), std::vector<std::string>{"MD3 = MDI / 1,1.,2.,3.,0.,0.,1."});
  // An empty set still writes its count.
  EXPECT_EQ(statement(w.text, "PS4"), std::vector<std::string>{"PS4 = PSET / 0"});
}

TEST(Points, MdiWithUnequalListsWritesNoParametersAndIsReported) {
  vdaFile file;
  auto* md5 = new vdaMDI;
  md5->rename("MD5");
  vdaMDIProbe::points(*md5)[1] = giPoint3(4, 5, 6);  // two points, no vectors
  // The points already hold two entries and the vectors none, so this call overwrites point 0 and
  // creates vector 0. The lists end up 2 and 1 long.
  md5->set_point_vector(0, giPoint3(1, 2, 3), giVector3(0, 0, 1));
  EXPECT_EQ(md5->num_points(), 2);
  // With two points and one vector there is one whole pair, and that is what the pair count gives.
  EXPECT_EQ(md5->num_point_vector(), 1);
  EXPECT_EQ(md5->point(1), giPoint3(4, 5, 6));  // the longer list is not cut
  auto* after = new vdaPoint;
  after->rename("P6");

  auto w = write_text(file);
  // The result covers the whole write: one entity that could not be written makes it 0, although
  // the rest of the text is produced.
  EXPECT_EQ(w.result, 0);
  EXPECT_NE(w.messages.find("MD5 (MDI)"), std::string::npos) << w.messages;
  // Not even a count is written, since neither 2 nor 1 would describe both lists.
  EXPECT_EQ(statement(w.text, "MD5"), std::vector<std::string>{"MD5 = MDI /"});
  EXPECT_EQ(statement(w.text, "P6"), std::vector<std::string>{"P6 = POINT / 0.,0.,0."});  // writing went on
}

TEST(Points, StatementsAreRead) {
  vdaFile file;
  // PS2 and MD3 run over a record boundary, and the blanks around values vary. The D exponents are
  // decimal: 1.05D+01 is 10.5 and 1.D2 is 100.
  auto r = read_text(file, records({"P1 = POINT / 1., 2.,3.", "PS2 = PSET / 2, 0.,0.,0.,", "  1.05D+01, -.25, 1.D2",
                                    "MD3 = MDI / 2, 1.,2.,3., 0.,0.,1., -4.,", "5.,6., 1.,0.,0.", "PS4 = PSET / 0",
                                    "MD4 = MDI / 0", "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(file.diagnostics().size(), 0);
  vdaPoint* p1 = as<vdaPoint>(file.find("P1"));
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->point(), giPoint3(1, 2, 3));
  vdaPset* ps2 = as<vdaPset>(file.find("PS2"));
  ASSERT_NE(ps2, nullptr);
  EXPECT_EQ(points_of(*ps2), (std::vector<giPoint3>{{0, 0, 0}, {10.5, -0.25, 100}}));
  vdaMDI* md3 = as<vdaMDI>(file.find("MD3"));
  ASSERT_NE(md3, nullptr);
  ASSERT_EQ(md3->num_point_vector(), 2);
  EXPECT_EQ(md3->num_points(), 2);
  // Point and vector alternate pair by pair.
  EXPECT_EQ(md3->point(0), giPoint3(1, 2, 3));
  EXPECT_EQ(md3->vector(0), giVector3(0, 0, 1));
  // The record break falls inside this point: -4 ends one record and 5, 6 begin the next. After
  // the count 2 the values fall into (1,2,3), (0,0,1), (-4,5,6), (1,0,0).
  EXPECT_EQ(md3->point(1), giPoint3(-4, 5, 6));
  EXPECT_EQ(md3->vector(1), giVector3(1, 0, 0));
  EXPECT_EQ(as<vdaPset>(file.find("PS4"))->num_points(), 0);
  EXPECT_EQ(as<vdaMDI>(file.find("MD4"))->num_point_vector(), 0);
}

// Creates one entity of each class by reading its keyword, then checks the type information
// through the base class pointer that find returns.
TEST(Points, ClassesAndKeywords) {
  vdaFile file;
  read_text(file, records({"A = POINT / 0.,0.,0.", "B = PSET / 0", "C = MDI / 0", "E = END"}));
  struct Row {
    const char* name;
    const qvuTypeInfo* id;
    const qvuTypeInfo* type;
    const char* keyword;
  };
  const Row rows[] = {{"A", &vdaPoint::id, &vdaPoint::type(), "POINT"},
                      {"B", &vdaPset::id, &vdaPset::type(), "PSET"},
                      {"C", &vdaMDI::id, &vdaMDI::type(), "MDI"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vdaObject* e = file.find(row.name);
    ASSERT_NE(e, nullptr);
    // The two pointers are compared, not the contents: type() has to return the very object id,
    // because a class is identified by address.
    EXPECT_EQ(row.id, row.type);
    EXPECT_TRUE(e->isa(*row.id));
    // isa asks for the exact class and so refuses the base, while typeof on the next line accepts
    // a base class too.
    EXPECT_FALSE(e->isa(vdaObject::id));
    EXPECT_TRUE(e->typeof(vdaObject::id));
    EXPECT_EQ(&e->objtype(), row.id);
    EXPECT_EQ(e->keyword(), row.keyword);
  }
  EXPECT_FALSE(file.find("A")->isa(vdaPset::id));
}

// Counts come from the file: a zero consumes nothing more, a negative one
// reads nothing, and a huge one on a short statement neither allocates for
// it nor swallows the next statement.
TEST(Points, CountsFromTheFile) {
  struct Row {
    const char* statement;
    int points;  // the points (or pairs) held afterwards
    // Reports expected for S alone; N is whole in each row.
    int incomplete;
  };
  // In the row with 2000000000, three values fill one point and the statement ends: one point, one
  // report. A count of 0 leaves the surplus values unread without a report, while -1 is reported
  // although values follow.
  const Row rows[] = {
      {"S = PSET / 0, 1., 2., 3.", 0, 0},
      {"S = MDI / 0, 1., 2., 3., 4., 5., 6.", 0, 0},
      {"S = PSET / -1, 1., 2., 3.", 0, 1},
      {"S = MDI / -1, 1., 2., 3., 4., 5., 6.", 0, 1},
      {"S = PSET / 2000000000, 1., 2., 3.", 1, 1},
      {"S = MDI / 2147483647, 1., 2., 3., 4., 5., 6.", 1, 1},
      {"S = PSET / 3, 1., 2., 3., 4., 5., 6.", 2, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statement);
    vdaFile file;
    // N follows S directly, so a reader that went on past the end of S would take its values from
    // N or lose N altogether.
    auto r = read_text(file, records({row.statement, "N = POINT / 7., 8., 9.", "E = END"}));
    // A short or negative-counted statement is a diagnostic, not a failed read: the result stays
    // 1.
    EXPECT_EQ(r.result, 1);
    vdaObject* s = file.find("S");
    ASSERT_NE(s, nullptr);
    // One table serves both classes; the class that the statement produced selects the branch.
    if (vdaPset* ps = as<vdaPset>(s)) {
      EXPECT_EQ(ps->num_points(), row.points);
    } else {
      vdaMDI* md = as<vdaMDI>(s);
      ASSERT_NE(md, nullptr);
      EXPECT_EQ(md->num_point_vector(), row.points);
      // Checked besides the pair count, because a point stored without its vector would leave this
      // list one longer.
      EXPECT_EQ(md->num_points(), row.points);
    }
    EXPECT_EQ(incomplete(file, "S"), row.incomplete);
    vdaPoint* next = as<vdaPoint>(file.find("N"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->point(), giPoint3(7, 8, 9));
  }
}

// A statement that ends before its last value keeps what arrived (missing
// values zero) and is reported, not passed as read.
TEST(Points, StatementsCutShortAreReported) {
  vdaFile file;
  // The cuts fall at different places: inside a single point, inside the second point of a set,
  // inside the vector of a pair, and before the first value.
  auto r =
      read_text(file, records({"P = POINT / 1., 2.", "PS = PSET / 2, 1., 2., 3., 4.", "M = MDI / 1, 1., 2., 3., 4.",
                               "Q = POINT /", "N = POINT / 7., 8., 9.", "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(as<vdaPoint>(file.find("P"))->point(), giPoint3(1, 2, 0));
  // Four of the six promised values arrived: three complete the first point, and the fourth
  // becomes the x of the second.
  EXPECT_EQ(points_of(*as<vdaPset>(file.find("PS"))), (std::vector<giPoint3>{{1, 2, 3}, {4, 0, 0}}));
  vdaMDI* m = as<vdaMDI>(file.find("M"));
  ASSERT_EQ(m->num_point_vector(), 1);  // the pair is kept whole
  EXPECT_EQ(m->num_points(), 1);
  EXPECT_EQ(m->point(0), giPoint3(1, 2, 3));
  // The first three values went to the point, so only the vector's x is left to fill.
  EXPECT_EQ(m->vector(0), giVector3(4, 0, 0));
  EXPECT_EQ(as<vdaPoint>(file.find("Q"))->point(), giPoint3(0, 0, 0));
  // One report per statement, however many values are missing: Q lacks three and P lacks one.
  for (const char* name : {"P", "PS", "M", "Q"}) EXPECT_EQ(incomplete(file, name), 1) << name;
  EXPECT_EQ(incomplete(file, "N"), 0);
}

// A statement whose last value fills its record up to column 72 is whole,
// though the next record begins a statement.
TEST(Points, LastValueAtTheRecordEndIsNotMissing) {
  std::string first = "PS = PSET / 1, 1., 2.,";
  // The start is 22 characters long, so 48 blanks follow and "3." lands in columns 71 and 72. The
  // subtraction is unsigned, so the start must not be longer than 70 characters.
  first += std::string(72 - first.size() - 2, ' ') + "3.";
  // Guards the padding: with another length the value would no longer end in the last column, and
  // the test would miss its case.
  ASSERT_EQ(first.size(), 72u);
  std::string point = "P = POINT / 1., 2.,";
  point += std::string(72 - point.size() - 2, ' ') + "3.";
  vdaFile file;
  // Both kinds are covered: a statement whose length comes from its count, and one with a fixed
  // number of values.
  read_text(file, records({first, point, "N = POINT / 0., 0., 0.", "E = END"}));
  EXPECT_EQ(file.diagnostics().size(), 0);
  EXPECT_EQ(points_of(*as<vdaPset>(file.find("PS"))), (std::vector<giPoint3>{{1, 2, 3}}));
  EXPECT_EQ(as<vdaPoint>(file.find("P"))->point(), giPoint3(1, 2, 3));
}

TEST(Points, SettersGrowTheListsWithZeroEntries) {
  vdaFile file;
  vdaPset ps;
  // Index 3 on an empty set makes four entries; slots 0 to 2 are filled with zeros.
  ps.set_point(3, giPoint3(1, 2, 3));
  EXPECT_EQ(points_of(ps), (std::vector<giPoint3>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}}));
  ps.set_point(1, giPoint3(5, 5, 5));  // within the list: nothing grows
  EXPECT_EQ(ps.num_points(), 4);
  EXPECT_EQ(ps.point(1), giPoint3(5, 5, 5));
  // A negative index is ignored without growing the list.
  ps.set_point(-1, giPoint3(9, 9, 9));
  EXPECT_EQ(ps.num_points(), 4);

  vdaMDI md;
  // Both lists grow together to three entries, which keeps the pairs matched.
  md.set_point_vector(2, giPoint3(1, 2, 3), giVector3(0, 0, 1));
  ASSERT_EQ(md.num_point_vector(), 3);
  EXPECT_EQ(md.num_points(), 3);
  EXPECT_EQ(md.point(0), giPoint3(0, 0, 0));
  EXPECT_EQ(md.vector(1), giVector3(0, 0, 0));
  EXPECT_EQ(md.vector(2), giVector3(0, 0, 1));
  md.set_point_vector(-1, giPoint3(9, 9, 9), giVector3(9, 9, 9));
  EXPECT_EQ(md.num_point_vector(), 3);

  vdaPoint p;
  EXPECT_EQ(p.point(), giPoint3(0, 0, 0));
}

// Growing may move the storage an argument lives in: the setters copy first.
TEST(Points, SettersTakeArgumentsFromTheirOwnLists) {
  vdaFile file;
  vdaPset ps;
  ps.set_point(0, giPoint3(1.5, -2.5, 3.5));
  vdaMDI md;
  md.set_point_vector(0, giPoint3(4, 5, 6), giVector3(0, 1, 0));
  // Many rounds are run so that the lists have to grow again and again, whatever step their
  // storage grows by.
  for (int i = 0; i < 200; ++i) {
    ps.set_point(ps.num_points(), ps.point(0));
    md.set_point_vector(md.num_point_vector(), md.point(0), md.vector(0));
    // Writes one slot past the end, leaving a zero pair in between. With the append before it, a
    // round adds three pairs: 1, 4, 7 and so on.
    md.set_point_vector(md.num_point_vector() + 1, md.point(md.num_point_vector() - 1), md.vector(0));
  }
  ASSERT_EQ(ps.num_points(), 201);
  for (int i = 0; i < ps.num_points(); ++i) ASSERT_EQ(ps.point(i), giPoint3(1.5, -2.5, 3.5)) << i;
  EXPECT_EQ(md.num_points(), md.num_point_vector());
  // Only the last pair is looked at, because the skipped slots between the written ones hold
  // zeros.
  EXPECT_EQ(md.point(md.num_points() - 1), giPoint3(4, 5, 6));
  EXPECT_EQ(md.vector(md.num_points() - 1), giVector3(0, 1, 0));
}

TEST(Points, WriteReadRoundTripKeepsOrderAndGeometricPrecision) {
  // The values mix what decimal digits cannot hold exactly, such as 1/3, with very large and very
  // small exponents, a zero and plain numbers.
  const std::vector<giPoint3> values{
      {1234.5678, -0.000123456789, 9.87654321e12}, {1.0 / 3.0, -2.0 / 3.0, 1e-300}, {-7.25, 0.0, 42.0}};
  vdaFile file;
  auto* ps = new vdaPset;
  ps->rename("PS");
  for (int i = 0; i < static_cast<int>(values.size()); ++i) ps->set_point(i, values[i]);
  auto* md = new vdaMDI;
  md->rename("MD");
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    const giPoint3& v = values[i];
    // The vector is the point with its components reversed, so exchanging points and vectors on
    // the way would show.
    md->set_point_vector(i, v, giVector3(v.z(), v.y(), v.x()));
  }
  auto* p = new vdaPoint;
  p->rename("P");
  p->set_point(values[0]);
  auto w = write_text(file);
  ASSERT_EQ(w.result, 1);

  vdaFile again;
  auto r = read_text(again, w.text);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(again.diagnostics().size(), 0);
  auto close = [](double expected, double got) {
    // The tolerance is relative: 1234.5678 may be off by about 0.0006, while an expected 0 has to
    // come back as exactly 0.
    return std::fabs(got - expected) <= 5e-7 * std::fabs(expected);  // seven significant digits
  };
  vdaPset* ps2 = as<vdaPset>(again.find("PS"));
  vdaMDI* md2 = as<vdaMDI>(again.find("MD"));
  ASSERT_NE(ps2, nullptr);
  ASSERT_NE(md2, nullptr);
  ASSERT_EQ(ps2->num_points(), 3);
  ASSERT_EQ(md2->num_point_vector(), 3);
  for (int i = 0; i < 3; ++i) {
    const giPoint3& v = values[i];
    EXPECT_TRUE(close(v.x(), ps2->point(i).x()) && close(v.y(), ps2->point(i).y()) && close(v.z(), ps2->point(i).z()))
        << i;
    // The vector's x is compared with the point's z and its z with the point's x, following the
    // reversal made when the pairs were built.
    EXPECT_TRUE(close(v.x(), md2->point(i).x()) && close(v.z(), md2->vector(i).x()) && close(v.x(), md2->vector(i).z()))
        << i;
  }
  const giPoint3& back = as<vdaPoint>(again.find("P"))->point();
  EXPECT_TRUE(close(values[0].x(), back.x()) && close(values[0].y(), back.y()) && close(values[0].z(), back.z()));
  // What was read writes the same text again.
  EXPECT_EQ(write_text(again).text, w.text);
}

}  // namespace
