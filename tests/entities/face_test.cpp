// FACE statements: the basis surface, boundaries of trimmed curves, hostile
// counts, validity of pieces and boundaries, references written by their
// current names or as empty names, and the parametric precision of pieces.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/records.h"

using vdatest::read_text;
using vdatest::records;
using vdatest::text_areas;
using vdatest::write_text;
using vdatest::statements;

namespace {

// Exercises faces, their boundaries and the trimmed curve pieces in them, both through FACE
// statements and through the setters. A face refers to a surface and holds boundaries, a boundary
// holds pieces, and a piece joins a curve reference to a start and an end parameter. Empty groups
// serve as surfaces and curves, because the tests look only at which entity a reference reaches
// and under what name. Entities made with new belong to the vdaFile declared before them, which
// also writes them, so that file has to come first.
constexpr double lowest = -std::numeric_limits<double>::max();

// Gives null both for a name that is not in the file and for an entity of another type, so callers
// check the result before using it.
vdaFace* face_named(const vdaFile& file, const char* name) {
  vdaObject* e = file.find(name);
  return e && e->isa(vdaFace::id) ? static_cast<vdaFace*>(e) : nullptr;
}


// The group is left to its file to delete; a test that deletes one itself does so to see what
// becomes of the references to it.
vdaGroup* named_group(const char* name) {
  auto* g = new vdaGroup;
  g->rename(name);
  return g;
}

// The curve may be a live entity, null or a name still pending. The parameters are taken in the
// order given, so a start above the end is kept and not swapped.
vdaTrimmedCurve piece(const vdaObjectPtr& curve, double start, double end) {
  vdaTrimmedCurve c;
  c.set_basis_curve(curve);
  c.set_parameters(start, end);
  return c;
}

TEST(FaceRead, BoundariesAndPieces) {
  vdaFile file;
  // After the surface comes the number of boundaries, and each boundary gives its number of pieces
  // followed by a name and two parameters for each. Here the counts are 2 boundaries with 2 pieces
  // and 1 piece.
  auto r = read_text(file, records({"S1 = GROUP / 0", "K1 = GROUP / 0", "K2 = GROUP / 0",
                                    "F1 = FACE / S1, 2, 2, K1, 0., 1., K2, 2.5, 1.,", "  1, K3, 0.25, 0.5",
                                    "K3 = GROUP / 0", "E = END"}));
  EXPECT_EQ(r.messages, "");
  vdaFace* f = face_named(file, "F1");
  ASSERT_NE(f, nullptr);
  // The first pair of parentheses gives the reference and the second the entity it points to,
  // which is null when it reaches nothing.
  EXPECT_EQ(f->basis_surface()(), file.find("S1"));
  ASSERT_EQ(f->num_boundaries(), 2);
  const vdaBoundary& b0 = f->boundary(0);
  ASSERT_EQ(b0.num_curve_segments(), 2);
  EXPECT_EQ(b0.curve_segment(0).basis_curve()(), file.find("K1"));
  EXPECT_EQ(b0.curve_segment(0).start_parameter(), 0.0);
  EXPECT_EQ(b0.curve_segment(0).end_parameter(), 1.0);
  EXPECT_EQ(b0.curve_segment(1).basis_curve()(), file.find("K2"));
  EXPECT_EQ(b0.curve_segment(1).start_parameter(), 2.5);  // against the curve's direction
  EXPECT_EQ(b0.curve_segment(1).end_parameter(), 1.0);
  EXPECT_TRUE(b0.valid());
  ASSERT_EQ(f->boundary(1).num_curve_segments(), 1);
  EXPECT_EQ(f->boundary(1).curve_segment(0).basis_curve()(), file.find("K3"));  // a forward reference
  EXPECT_EQ(f->boundary(1).curve_segment(0).end_parameter(), 0.5);
}

TEST(FaceRead, ZeroBoundariesAndEmptyBoundaries) {
  vdaFile file;
  read_text(file, records({"S1 = GROUP / 0", "F1 = FACE / S1, 0", "F2 = FACE / S1, 2, 0, 0", "E = END"}));
  vdaFace* f1 = face_named(file, "F1");
  vdaFace* f2 = face_named(file, "F2");
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(f1->basis_surface()(), file.find("S1"));
  EXPECT_EQ(f1->num_boundaries(), 0);
  ASSERT_EQ(f2->num_boundaries(), 2);
  EXPECT_EQ(f2->boundary(1).num_curve_segments(), 0);
  // A boundary without pieces can be read and keeps its place, but it is not valid.
  EXPECT_FALSE(f2->boundary(1).valid());
}

// Counts that cannot be met: reading stops there, what was read stays, no
// more is reserved than the input can fill, and the next statement is read.
TEST(FaceRead, BadCountsStopTheReadAndKeepWhatCameBefore) {
  struct Case {
    const char* what;
    std::vector<std::string> statement;
    std::vector<int> pieces;  // pieces of each boundary held afterwards
  };
  // A negative boundary count leaves no boundary, while a negative piece count leaves the slot it
  // belongs to empty, hence 1, 0 with the third boundary never reached. Counts that are too large
  // keep what was given: the huge piece count still yields the two pieces present.
  const Case cases[] = {
      {"negative boundary count", {"F1 = FACE / S1, -1, 1, K1, 0., 1."}, {}},
      {"negative piece count", {"F1 = FACE / S1, 3, 1, K1, 0., 1., -1, 1, K1, 0., 1."}, {1, 0}},
      {"huge boundary count", {"F1 = FACE / S1, 2000000000, 1, K1, 0., 1."}, {1}},
      {"huge piece count", {"F1 = FACE / S1, 2, 1, K1, 0., 1.,", "  2147483647, K1, 0., 1., K1, 2., 3."}, {1, 2}},
      {"pieces claimed but not given", {"F1 = FACE / S1, 1, 3, K1, 0., 1."}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines{"S1 = GROUP / 0", "K1 = GROUP / 0"};
    lines.insert(lines.end(), c.statement.begin(), c.statement.end());
    lines.push_back("NEXT = GROUP / 0");
    lines.push_back("E = END");
    vdaFile file;
    read_text(file, records(lines));
    EXPECT_NE(file.find("NEXT"), nullptr);
    vdaFace* f = face_named(file, "F1");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->basis_surface()(), file.find("S1"));
    ASSERT_EQ(f->num_boundaries(), static_cast<int>(c.pieces.size()));
    for (int i = 0; i < f->num_boundaries(); ++i) {
      ASSERT_EQ(f->boundary(i).num_curve_segments(), c.pieces[i]) << i;
      // All pieces in the table use K1, so one comparison shows that each piece kept was read
      // whole and its reference resolved.
      for (int j = 0; j < c.pieces[i]; ++j) EXPECT_EQ(f->boundary(i).curve_segment(j).basis_curve()(), file.find("K1"));
    }
  }
}

TEST(TrimmedCurve, DefaultsAndValidity) {
  vdaFile file;
  vdaTrimmedCurve d;
  EXPECT_EQ(d.basis_curve()(), nullptr);
  EXPECT_EQ(d.start_parameter(), lowest);
  EXPECT_EQ(d.end_parameter(), lowest);
  EXPECT_FALSE(d.valid());

  vdaGroup* k = named_group("K1");
  // A piece may run in either direction; it needs a curve that exists and two parameters that
  // differ.
  EXPECT_TRUE(piece(k, 2.5, 1.0).valid());
  EXPECT_TRUE(piece(k, 1.0, 2.5).valid());
  EXPECT_FALSE(piece(k, 1.0, 1.0).valid());
  EXPECT_FALSE(piece(vdaObjectPtr(), 0.0, 1.0).valid());
  EXPECT_FALSE(piece(vdaObjectPtr(utString("LATER")), 0.0, 1.0).valid());  // pending designates nothing

  // A copy is a reference of its own to the same target.
  vdaTrimmedCurve a = piece(k, 0.0, 1.0);
  vdaTrimmedCurve b(a);
  a.set_basis_curve(vdaObjectPtr());
  EXPECT_EQ(b.basis_curve()(), k);
  // Deleting the target clears the references to it, so the piece turns invalid and does not point
  // to freed memory.
  delete k;
  EXPECT_EQ(b.basis_curve()(), nullptr);
  EXPECT_FALSE(b.valid());
}

TEST(Boundary, ValiditySettersAndSelfAssignment) {
  vdaFile file;
  vdaGroup* k = named_group("K1");
  vdaBoundary b;
  EXPECT_EQ(b.num_curve_segments(), 0);
  EXPECT_FALSE(b.valid());
  b.curve_segments_reserve(8);
  EXPECT_EQ(b.num_curve_segments(), 0);
  b.set_curve_segment(0, piece(k, 0, 1));
  EXPECT_TRUE(b.valid());
  b.set_curve_segment(2, piece(k, 1, 2));
  ASSERT_EQ(b.num_curve_segments(), 3);
  EXPECT_EQ(b.curve_segment(1).start_parameter(), lowest);  // a default piece in between
  EXPECT_FALSE(b.valid());
  b.set_curve_segment(1, piece(k, 2, 3));
  // The pieces now run from 0 to 1, 2 to 3 and 1 to 2. The boundary is valid although they do not
  // join, so valid() looks at the pieces one by one and not at whether they form a loop.
  EXPECT_TRUE(b.valid());
  b.set_curve_segment(-1, piece(k, 9, 9));
  EXPECT_EQ(b.num_curve_segments(), 3);

  // Its own pieces may be passed in, even when the array must grow.
  for (int i = 0; i < 30; ++i) b.set_curve_segment(b.num_curve_segments(), b.curve_segment(0));
  ASSERT_EQ(b.num_curve_segments(), 33);
  EXPECT_EQ(b.curve_segment(32).basis_curve()(), k);
  EXPECT_EQ(b.curve_segment(32).end_parameter(), 1.0);

  vdaBoundary& same = b;
  b = same;
  ASSERT_EQ(b.num_curve_segments(), 33);
  EXPECT_EQ(b.curve_segment(2).end_parameter(), 2.0);

  vdaBoundary other;
  other.set_curve_segment(0, piece(k, 5, 6));
  other = b;
  EXPECT_EQ(other.num_curve_segments(), 33);
  EXPECT_EQ(other.curve_segment(0).basis_curve()(), k);
}

TEST(Face, DefaultsAndSetters) {
  vdaFile file;
  vdaGroup* k = named_group("K1");
  vdaFace f;
  EXPECT_EQ(f.basis_surface()(), nullptr);
  EXPECT_EQ(f.num_boundaries(), 0);
  EXPECT_TRUE(f.isa(vdaFace::id));
  EXPECT_FALSE(f.isa(vdaObject::id));
  EXPECT_TRUE(f.typeof(vdaObject::id));
  EXPECT_EQ(f.keyword(), "FACE");

  // The call does not create boundaries; the count follows the highest slot that set_boundary has
  // filled.
  f.set_num_boundaries(3);
  EXPECT_EQ(f.num_boundaries(), 0);
  vdaBoundary b;
  b.set_curve_segment(0, piece(k, 0, 1));
  // Setting slot 2 of an empty face creates slots 0 and 1 as boundaries without pieces.
  f.set_boundary(2, b);
  ASSERT_EQ(f.num_boundaries(), 3);
  EXPECT_EQ(f.boundary(0).num_curve_segments(), 0);
  EXPECT_EQ(f.boundary(1).num_curve_segments(), 0);
  EXPECT_EQ(f.boundary(2).num_curve_segments(), 1);
  f.set_boundary(-2, b);
  EXPECT_EQ(f.num_boundaries(), 3);

  for (int i = 0; i < 20; ++i) f.set_boundary(f.num_boundaries(), f.boundary(2));
  ASSERT_EQ(f.num_boundaries(), 23);
  EXPECT_EQ(f.boundary(22).curve_segment(0).basis_curve()(), k);
  // Source and target are the same slot here, so the assignment must not clear its pieces before
  // it has copied them.
  f.set_boundary(2, f.boundary(2));
  EXPECT_EQ(f.boundary(2).num_curve_segments(), 1);
}

TEST(FaceWrite, StatementLayout) {
  vdaFile file;
  read_text(file, records({"S1 = GROUP / 0", "K1 = GROUP / 0", "F1 = FACE / S1, 2, 2, K1, 0., 1., K1, 2.5, 1.,", "  0",
                           "F2 = FACE / S1, 0", "E = END"}));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  // The blanks after the commas are gone, and the empty second boundary is written as a single 0,
  // which keeps the count of 2 true.
  const std::vector<std::string> expected{"S1 = GROUP / 0", "K1 = GROUP / 0", "F1 = FACE / S1,2,2,K1,0.,1.,K1,2.5,1.,0",
                                          "F2 = FACE / S1,0"};
  EXPECT_EQ(statements(w.text), expected);
}

TEST(FaceWrite, ReferencesAreWrittenByCurrentNameOrAsEmptyNames) {
  vdaFile file;
  vdaGroup* s = named_group("S1");
  vdaGroup* k = named_group("K1");
  vdaGroup* gone = named_group("GONE");
  auto* f = new vdaFace;
  f->rename("F1");
  f->set_basis_surface(s);
  vdaBoundary b;
  b.set_curve_segment(0, piece(k, 0, 1));
  b.set_curve_segment(1, piece(gone, 1, 2));
  b.set_curve_segment(2, piece(vdaObjectPtr(utString("NEVER")), 2, 3));
  f->set_boundary(0, b);
  // The group goes after the face has taken its reference, so that piece is written with nothing
  // between its commas. The piece with a pending name still writes that name.
  delete gone;
  // Renaming after the reference was set shows that the name is looked up when writing and is not
  // stored with the piece.
  k->rename("CONS_B");
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1) << w.messages;
  const std::vector<std::string> expected{"S1 = GROUP / 0", "CONS_B = GROUP / 0",
                                          "F1 = FACE / S1,1,3,CONS_B,0.,1.,,1.,2.,NEVER,2.,3."};
  EXPECT_EQ(statements(w.text), expected);

  f->set_basis_surface(vdaObjectPtr());
  vdaFile again;
  read_text(again, write_text(file).text);
  vdaFace* back = face_named(again, "F1");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->basis_surface()(), nullptr);
  ASSERT_EQ(back->num_boundaries(), 1);
  ASSERT_EQ(back->boundary(0).num_curve_segments(), 3);
  EXPECT_EQ(back->boundary(0).curve_segment(0).basis_curve()(), again.find("CONS_B"));
  EXPECT_EQ(back->boundary(0).curve_segment(1).basis_curve()(), nullptr);
  EXPECT_EQ(back->boundary(0).curve_segment(2).basis_curve()(), nullptr);
  // Both pieces reach no entity, but only the pending one still knows the name it is waiting for.
  EXPECT_EQ(back->boundary(0).curve_segment(2).basis_curve().pending_name(), "NEVER");
  EXPECT_EQ(back->boundary(0).curve_segment(2).end_parameter(), 3.0);
}

TEST(FaceWrite, PieceParametersUseTheParametricPrecision) {
  vdaFile file;
  vdaGroup* k = named_group("K1");
  auto* f = new vdaFace;
  f->rename("F1");
  vdaBoundary b;
  b.set_curve_segment(0, piece(k, 1.0 / 3, 2.0 / 3));
  f->set_boundary(0, b);
  coResourceTable* options = qvo_resource_table_inquire();
  options->set_resource(utString(qvoOptDoubleGeometricPrecision.name()), 2);
  options->set_resource(utString(qvoOptDoubleParametricPrecision.name()), 5);
  std::vector<std::string> first = statements(write_text(file).text);
  options->set_resource(utString(qvoOptDoubleParametricPrecision.name()), 3);
  std::vector<std::string> second = statements(write_text(file).text);
  // The options are process-wide and this test has no fixture to reset them. They are restored
  // before the first ASSERT, because a failing ASSERT returns at once and would leave them changed
  // for later tests.
  options->restore_defaults();
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  // No surface was set, so its empty name leaves the comma directly after the slash. The
  // parameters follow the parametric 5 digits and not the geometric 2.
  EXPECT_EQ(first[1], "F1 = FACE / ,1,1,K1,0.33333,0.66667");
  EXPECT_EQ(second[1], "F1 = FACE / ,1,1,K1,0.333,0.667");
}

TEST(FaceWrite, RoundTripKeepsEveryValue) {
  vdaFile file;
  vdaGroup* s = named_group("SURF1");
  vdaGroup* k1 = named_group("CONS1");
  vdaGroup* k2 = named_group("CONS2");
  auto* f = new vdaFace;
  f->rename("FACE1");
  f->set_basis_surface(s);
  vdaBoundary outer;
  outer.set_curve_segment(0, piece(k1, 0.0, 1.0));
  outer.set_curve_segment(1, piece(k2, 7.5, -2.25));
  vdaBoundary inner;
  // The end parameter has 12 significant digits, as many as the default precision writes, so it
  // can be compared exactly after reading.
  inner.set_curve_segment(0, piece(k1, 0.1, 0.123456789012));
  f->set_boundary(0, outer);
  // The empty boundary in the middle must survive, or the inner boundary would come back at index
  // 1.
  f->set_boundary(1, vdaBoundary());
  f->set_boundary(2, inner);
  auto w = write_text(file);
  ASSERT_EQ(w.result, 1) << w.messages;

  vdaFile again;
  EXPECT_EQ(read_text(again, w.text).messages, "");
  vdaFace* back = face_named(again, "FACE1");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->basis_surface()(), again.find("SURF1"));
  ASSERT_EQ(back->num_boundaries(), 3);
  for (int i = 0; i < 3; ++i) {
    const vdaBoundary& a = f->boundary(i);
    const vdaBoundary& b = back->boundary(i);
    ASSERT_EQ(b.num_curve_segments(), a.num_curve_segments()) << i;
    for (int j = 0; j < a.num_curve_segments(); ++j) {
      const vdaTrimmedCurve& x = a.curve_segment(j);
      const vdaTrimmedCurve& y = b.curve_segment(j);
      // The two faces live in different files, so their curves are different objects and are
      // compared by name. The next check is still needed, since a reference that was not resolved
      // can carry the right name too.
      EXPECT_EQ(vda_reference_name(y.basis_curve()), vda_reference_name(x.basis_curve()));
      EXPECT_NE(y.basis_curve()(), nullptr);
      EXPECT_EQ(y.start_parameter(), x.start_parameter());
      EXPECT_EQ(y.end_parameter(), x.end_parameter());
    }
  }
}

}  // namespace
