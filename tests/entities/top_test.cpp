// TOP statements: surface pairs of linked surfaces, continuity codes kept as
// read, hostile counts, validity, references written by their current names
// or as empty names, and the parametric precision of the pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/records.h"

using vdatest::read_text;
using vdatest::records;
using vdatest::text_areas;
using vdatest::write_text;
using vdatest::statements;

namespace {

// Gives null both when the name is absent and when it belongs to an entity of another type, so the
// cast is reached only after the type test. The tests assert that the result is not null before
// they use it.
vdaTop* top_named(const vdaFile& file, const char* name) {
  vdaObject* e = file.find(name);
  return e && e->isa(vdaTop::id) ? static_cast<vdaTop*>(e) : nullptr;
}


// Nothing here hands the group to a file or deletes it, yet the write tests find such groups in
// the text of the vdaFile declared before them. Keep the file declaration ahead of the calls to
// this helper.
vdaGroup* named_group(const char* name) {
  auto* g = new vdaGroup;
  g->rename(name);
  return g;
}

// The curve may be given as an object or as a reference by name. The parameters may descend: 1 to
// 0 makes a valid piece, while 1 to 1 does not.
vdaTrimmedCurve piece(const vdaObjectPtr& curve, double start, double end) {
  vdaTrimmedCurve c;
  c.set_basis_curve(curve);
  c.set_parameters(start, end);
  return c;
}

// Index j equals the number of pieces already set, so each call appends one and leaves no gap. An
// empty vector gives a side that has an entity and zero pieces.
vdaLinkedSurf side(const vdaObjectPtr& entity, std::vector<vdaTrimmedCurve> pieces) {
  vdaLinkedSurf s;
  s.set_basis_entity(entity);
  for (std::size_t j = 0; j < pieces.size(); ++j) s.set_trimmed_curve(static_cast<int>(j), pieces[j]);
  return s;
}

// Continuity comes in as a plain int so that tests can build pairs with codes outside 0 to 2, such
// as 3 or 7, which the classes must carry unchanged.
vdaSurfacePair pair_of(const vdaLinkedSurf& first, const vdaLinkedSurf& second, int continuity) {
  vdaSurfacePair p;
  p.set_first_linked_surface(first);
  p.set_second_linked_surface(second);
  p.set_continuity(static_cast<vdaSurfContinuity>(continuity));
  return p;
}

// Entities that the TOP statements refer to, put ahead of them. Plain groups are enough even where
// a curve is expected, since validity does not depend on that. StatementLayout finds T1 at index 4
// because there are four of these, so adding one shifts its indices.
const std::vector<std::string> targets{"F1 = GROUP / 0", "F2 = GROUP / 0", "K1 = GROUP / 0", "K2 = GROUP / 0"};

// The statement may span several strings, one per line. NEXT follows it so that a test can tell
// whether the reader found the start of the next statement after a bad one.
std::vector<std::string> with_targets(std::vector<std::string> statement) {
  std::vector<std::string> lines = targets;
  lines.insert(lines.end(), statement.begin(), statement.end());
  lines.push_back("NEXT = GROUP / 0");
  lines.push_back("E = END");
  return lines;
}

TEST(TopRead, PairsOfLinkedSurfaces) {
  vdaFile file;
  // One pair of one piece a side is 11 values; the second has two pieces on
  // its first side, none on its second, and a code outside 0 ... 2.
  auto r = read_text(file, records(with_targets({"T1 = TOP / 2, F1, 1, K1, 0., 1., F2, 1, K2, 2.5, 1., 1,",
                                                 "  F2, 2, K1, 0., 0.5, K2, 0.5, 1., F1, 0, 3"})));
  // An empty side and the continuity code 3 are both read without a message; the code shows up
  // later, through valid().
  EXPECT_EQ(r.messages, "");
  vdaTop* t = top_named(file, "T1");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->num_surface_pairs(), 2);

  const vdaSurfacePair& p0 = t->surface_pair(0);
  // Comparing pointers with find() proves that the reference was resolved to the entity in this
  // file, which comparing names would not.
  EXPECT_EQ(p0.first_linked_surface().basis_entity()(), file.find("F1"));
  ASSERT_EQ(p0.first_linked_surface().num_trimmed_curves(), 1);
  EXPECT_EQ(p0.first_linked_surface().trimmed_curve(0).basis_curve()(), file.find("K1"));
  EXPECT_EQ(p0.first_linked_surface().trimmed_curve(0).end_parameter(), 1.0);
  EXPECT_EQ(p0.second_linked_surface().basis_entity()(), file.find("F2"));
  ASSERT_EQ(p0.second_linked_surface().num_trimmed_curves(), 1);
  EXPECT_EQ(p0.second_linked_surface().trimmed_curve(0).basis_curve()(), file.find("K2"));
  EXPECT_EQ(p0.second_linked_surface().trimmed_curve(0).start_parameter(), 2.5);
  EXPECT_EQ(p0.continuity(), 1);
  // Valid although the piece on the second side runs downwards, from 2.5 to 1.
  EXPECT_TRUE(p0.valid());

  const vdaSurfacePair& p1 = t->surface_pair(1);
  ASSERT_EQ(p1.first_linked_surface().num_trimmed_curves(), 2);
  EXPECT_EQ(p1.first_linked_surface().trimmed_curve(1).basis_curve()(), file.find("K2"));
  EXPECT_EQ(p1.first_linked_surface().trimmed_curve(1).start_parameter(), 0.5);
  EXPECT_EQ(p1.second_linked_surface().basis_entity()(), file.find("F1"));
  EXPECT_EQ(p1.second_linked_surface().num_trimmed_curves(), 0);
  EXPECT_EQ(p1.continuity(), 3);
  // Code 3 is enough to make the pair invalid, yet the pair stays in the list with its values as
  // read.
  EXPECT_FALSE(p1.valid());
  EXPECT_NE(file.find("NEXT"), nullptr);
}

// A count of zero still creates the entity, with an empty list.
TEST(TopRead, ZeroPairs) {
  vdaFile file;
  read_text(file, records(with_targets({"T1 = TOP / 0"})));
  vdaTop* t = top_named(file, "T1");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->num_surface_pairs(), 0);
  EXPECT_NE(file.find("NEXT"), nullptr);
}

// Counts that cannot be met: reading stops there; pairs read before stay
// complete, the failing pair keeps the sides read before the failure, no
// more is reserved than the input can fill, and the next statement is read.
TEST(TopRead, BadCountsStopTheReadAndKeepWhatCameBefore) {
  struct Case {
    const char* what;
    std::vector<std::string> statement;
    // Number of pairs expected after the read, which may be less than the count in the statement.
    // When it is 0 the fields below are not looked at.
    int pairs;
    int last_first_pieces;   // pieces of the last pair's first side
    int last_second_pieces;  // and of its second side
    int last_continuity;
  };
  // Continuity of a default-constructed pair. It remains when reading stops before the code is
  // reached.
  const int unset = -2147483647;
  // In the huge piece count case the values run out after K1, 0., 1. and K2, 1., 2., so the first
  // side keeps two pieces, the second side is untouched and the code stays unset. Missing
  // continuity differs: both sides are complete, the read gets as far as the code, and the absent
  // value gives 0 instead of the default.
  const Case cases[] = {
      {"negative pair count", {"T1 = TOP / -1, F1, 1, K1, 0., 1., F2, 1, K2, 0., 1., 1"}, 0, 0, 0, 0},
      {"negative count on the first side of pair 2",
       {"T1 = TOP / 3, F1, 1, K1, 0., 1., F2, 1, K2, 0., 1., 1,", "  F1, -1, K1, 0., 1., F2, 0, 2"},
       2,
       0,
       0,
       unset},
      {"negative count on the second side of pair 2",
       {"T1 = TOP / 3, F1, 1, K1, 0., 1., F2, 1, K2, 0., 1., 1,", "  F1, 1, K1, 0., 1., F2, -5, 2"},
       2,
       1,
       0,
       unset},
      {"huge pair count", {"T1 = TOP / 2000000000, F1, 1, K1, 0., 1., F2, 1, K2, 0., 1., 2"}, 1, 1, 1, 2},
      {"huge piece count", {"T1 = TOP / 1, F1, 2147483647, K1, 0., 1., K2, 1., 2."}, 1, 2, 0, unset},
      {"missing continuity", {"T1 = TOP / 1, F1, 1, K1, 0., 1., F2, 1, K2, 0., 1."}, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vdaFile file;
    read_text(file, records(with_targets(c.statement)));
    EXPECT_NE(file.find("NEXT"), nullptr);
    vdaTop* t = top_named(file, "T1");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->num_surface_pairs(), c.pairs);
    // Without a pair there is no last one, and the index below would be -1.
    if (c.pairs == 0) continue;
    // The cases with two pairs fail in the second, so the first must be whole, code included.
    if (c.pairs > 1) {
      EXPECT_TRUE(t->surface_pair(0).valid());
      EXPECT_EQ(t->surface_pair(0).continuity(), 1);
    }
    const vdaSurfacePair& last = t->surface_pair(c.pairs - 1);
    // The entity comes before the piece count in the statement, so it is kept even when that count
    // is the value that fails.
    EXPECT_EQ(last.first_linked_surface().basis_entity()(), file.find("F1"));
    EXPECT_EQ(last.first_linked_surface().num_trimmed_curves(), c.last_first_pieces);
    EXPECT_EQ(last.second_linked_surface().num_trimmed_curves(), c.last_second_pieces);
    EXPECT_EQ(last.continuity(), c.last_continuity);
  }
}

TEST(LinkedSurf, ValiditySettersAndSelfAssignment) {
  vdaFile file;
  vdaGroup* f = named_group("F1");
  vdaGroup* k = named_group("K1");
  vdaLinkedSurf s;
  EXPECT_EQ(s.basis_entity()(), nullptr);
  EXPECT_EQ(s.num_trimmed_curves(), 0);
  EXPECT_FALSE(s.valid());
  s.set_basis_entity(f);
  // Reserving makes room but must not change the count.
  s.trimmed_curves_reserve(5);
  EXPECT_EQ(s.num_trimmed_curves(), 0);
  // Setting index 1 on an empty list makes two pieces. Piece 0 is a default one without a curve,
  // which keeps the side invalid until it is set.
  s.set_trimmed_curve(1, piece(k, 0, 1));
  ASSERT_EQ(s.num_trimmed_curves(), 2);
  EXPECT_EQ(s.trimmed_curve(0).basis_curve()(), nullptr);  // a default piece in between
  EXPECT_FALSE(s.valid());
  s.set_trimmed_curve(0, piece(k, 1, 0));
  EXPECT_TRUE(s.valid());
  // A negative index is ignored: no piece is added.
  s.set_trimmed_curve(-1, piece(k, 5, 6));
  EXPECT_EQ(s.num_trimmed_curves(), 2);

  // The piece passed in comes from the list that is growing, so its value has to survive any move
  // of the storage. Two pieces plus 30 appended make 32, the last equal to piece 1.
  for (int i = 0; i < 30; ++i) s.set_trimmed_curve(s.num_trimmed_curves(), s.trimmed_curve(1));
  ASSERT_EQ(s.num_trimmed_curves(), 32);
  EXPECT_EQ(s.trimmed_curve(31).basis_curve()(), k);
  EXPECT_EQ(s.trimmed_curve(31).end_parameter(), 1.0);

  vdaLinkedSurf& same = s;
  // Self-assignment must keep the entity and the pieces; an assignment that emptied its target
  // first would lose them.
  s = same;
  EXPECT_EQ(s.basis_entity()(), f);
  EXPECT_EQ(s.num_trimmed_curves(), 32);

  vdaLinkedSurf other = side(k, {piece(f, 3, 4)});
  // The target already has another entity and one piece, so a count of 32 and not 33 shows that
  // assignment replaces the list. Piece 0 starts at 1 because it was reset to run from 1 to 0.
  other = s;
  EXPECT_EQ(other.basis_entity()(), f);
  ASSERT_EQ(other.num_trimmed_curves(), 32);
  EXPECT_EQ(other.trimmed_curve(0).start_parameter(), 1.0);
}

TEST(SurfacePair, DefaultsValidityAndCopies) {
  vdaFile file;
  vdaGroup* f = named_group("F1");
  vdaGroup* k = named_group("K1");
  vdaSurfacePair d;
  EXPECT_EQ(d.continuity(), -2147483647);
  EXPECT_EQ(d.first_linked_surface().num_trimmed_curves(), 0);
  EXPECT_FALSE(d.valid());

  const vdaLinkedSurf good = side(f, {piece(k, 0, 1)});
  for (int code : {0, 1, 2}) EXPECT_TRUE(pair_of(good, good, code).valid()) << code;
  for (int code : {-1, 3, -2147483647}) EXPECT_FALSE(pair_of(good, good, code).valid()) << code;
  // One bad side is enough to make the pair invalid: here an empty second side, next a first side
  // whose piece has equal start and end.
  EXPECT_FALSE(pair_of(good, vdaLinkedSurf(), 0).valid());
  EXPECT_FALSE(pair_of(side(f, {piece(k, 1, 1)}), good, 0).valid());

  vdaSurfacePair p = pair_of(good, side(k, {}), vdaSurfContinuityC2);
  // The argument is a part of the pair being changed. The first side must take over K1 and lose
  // its single piece, while the second stays as it was.
  p.set_first_linked_surface(p.second_linked_surface());
  EXPECT_EQ(p.first_linked_surface().basis_entity()(), k);
  EXPECT_EQ(p.first_linked_surface().num_trimmed_curves(), 0);
  vdaSurfacePair& same = p;
  p = same;
  EXPECT_EQ(p.continuity(), 2);
  EXPECT_EQ(p.second_linked_surface().basis_entity()(), k);
}

TEST(Top, DefaultsAndSetters) {
  vdaFile file;
  vdaGroup* f = named_group("F1");
  vdaGroup* k = named_group("K1");
  vdaTop t;
  EXPECT_EQ(t.num_surface_pairs(), 0);
  EXPECT_TRUE(t.isa(vdaTop::id));
  EXPECT_TRUE(t.typeof(vdaObject::id));
  EXPECT_EQ(t.keyword(), "TOP");

  const vdaLinkedSurf good = side(f, {piece(k, 0, 1)});
  // Pairs grow in the same way as pieces: index 1 on an empty list also creates a default pair 0,
  // and a negative index adds nothing.
  t.set_surface_pair(1, pair_of(good, good, 1));
  ASSERT_EQ(t.num_surface_pairs(), 2);
  EXPECT_EQ(t.surface_pair(0).continuity(), -2147483647);  // a default pair in between
  t.set_surface_pair(-1, pair_of(good, good, 0));
  EXPECT_EQ(t.num_surface_pairs(), 2);
  for (int i = 0; i < 30; ++i) t.set_surface_pair(t.num_surface_pairs(), t.surface_pair(1));
  ASSERT_EQ(t.num_surface_pairs(), 32);
  EXPECT_EQ(t.surface_pair(31).continuity(), 1);
  // Checked down to the curve of a piece, so that copying a pair is shown to carry its nested
  // lists too.
  EXPECT_EQ(t.surface_pair(31).second_linked_surface().trimmed_curve(0).basis_curve()(), k);
}

TEST(TopWrite, StatementLayout) {
  vdaFile file;
  read_text(file, records(with_targets({"T1 = TOP / 2, F1, 1, K1, 0., 1., F2, 1, K2, 2.5, 1., 1,", "  F2, 0, F1, 0, 3",
                                        "T2 = TOP / 0"})));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  std::vector<std::string> lines = statements(w.text);
  // Four targets, T1, T2 and NEXT make seven; the END line is not among them.
  ASSERT_EQ(lines.size(), 7u);
  // The two input lines come out as one statement without blanks after the commas, and code 3 is
  // written as it was read.
  EXPECT_EQ(lines[4], "T1 = TOP / 2,F1,1,K1,0.,1.,F2,1,K2,2.5,1.,1,F2,0,F1,0,3");
  EXPECT_EQ(lines[5], "T2 = TOP / 0");
}

TEST(TopWrite, DefaultPairAndMissingTargetsWriteEmptyNames) {
  vdaFile file;
  vdaGroup* f = named_group("F1");
  vdaGroup* k = named_group("K1");
  auto* t = new vdaTop;
  t->rename("T1");
  t->set_surface_pair(0, vdaSurfacePair());
  // NEVER names no entity in the file, and the second side has no entity at all. The first is
  // written by its name, the second as an empty name between commas.
  t->set_surface_pair(
      1, pair_of(side(f, {piece(vdaObjectPtr(utString("NEVER")), 0, 1)}), side(vdaObjectPtr(), {piece(k, 1, 2)}), 0));
  // Renamed after the pair was set, so the output shows that the name is looked up when writing
  // and not stored with the reference.
  f->rename("FACE_B");
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1) << w.messages;
  std::vector<std::string> lines = statements(w.text);
  ASSERT_EQ(lines.size(), 3u);
  // The default pair takes five values: an empty name and 0 for each side, then its continuity.
  // The second pair starts at FACE_B.
  EXPECT_EQ(lines[2], "T1 = TOP / 2,,0,,0,-2147483647,FACE_B,1,NEVER,0.,1.,,1,K1,1.,2.,0");

  vdaFile again;
  read_text(again, w.text);
  vdaTop* back = top_named(again, "T1");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->num_surface_pairs(), 2);
  EXPECT_EQ(back->surface_pair(0).continuity(), -2147483647);
  EXPECT_EQ(back->surface_pair(0).first_linked_surface().basis_entity()(), nullptr);
  EXPECT_EQ(back->surface_pair(1).first_linked_surface().basis_entity()(), again.find("FACE_B"));
  // The name NEVER was written, but no entity has it, so after reading the pointer is null just as
  // for an empty name.
  EXPECT_EQ(back->surface_pair(1).first_linked_surface().trimmed_curve(0).basis_curve()(), nullptr);
  EXPECT_EQ(back->surface_pair(1).second_linked_surface().basis_entity()(), nullptr);
  EXPECT_EQ(back->surface_pair(1).second_linked_surface().trimmed_curve(0).basis_curve()(), again.find("K1"));
  EXPECT_EQ(back->surface_pair(1).continuity(), 0);
}

TEST(TopWrite, PieceParametersUseTheParametricPrecision) {
  vdaFile file;
  vdaGroup* f = named_group("F1");
  vdaGroup* k = named_group("K1");
  auto* t = new vdaTop;
  t->rename("T1");
  const vdaLinkedSurf s = side(f, {piece(k, 1.0 / 3, 2.0 / 3)});
  t->set_surface_pair(0, pair_of(s, s, 1));
  coResourceTable* options = qvo_resource_table_inquire();
  // The two precisions differ so that the result tells which one was used: 1/3 gives 0.3333 with
  // four digits, where two would give 0.33.
  options->set_resource(utString(qvoOptDoubleGeometricPrecision.name()), 2);
  options->set_resource(utString(qvoOptDoubleParametricPrecision.name()), 4);
  std::vector<std::string> lines = statements(write_text(file).text);
  // Restored before the assertion below, because a failed ASSERT leaves the test at once and the
  // changed precisions would carry over into later tests.
  options->restore_defaults();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "T1 = TOP / 1,F1,1,K1,0.3333,0.6667,F1,1,K1,0.3333,0.6667,1");
}

TEST(TopWrite, RoundTripKeepsEveryValue) {
  vdaFile file;
  vdaGroup* f1 = named_group("FACE1");
  vdaGroup* f2 = named_group("FACE2");
  vdaGroup* k1 = named_group("CONS1");
  vdaGroup* k2 = named_group("CONS2");
  auto* t = new vdaTop;
  t->rename("TOP1");
  t->set_surface_pair(0, pair_of(side(f1, {piece(k1, 0, 1), piece(k2, 1.5, -0.125)}), side(f2, {piece(k2, 3, 4)}),
                                 vdaSurfContinuityC1));
  // Covers the awkward values together: a side without pieces, parameters of very different size
  // and a code outside 0 to 2.
  t->set_surface_pair(1, pair_of(side(f2, {}), side(f1, {piece(k1, 1e-7, 2e7)}), 7));
  auto w = write_text(file);
  ASSERT_EQ(w.result, 1) << w.messages;

  vdaFile again;
  EXPECT_EQ(read_text(again, w.text).messages, "");
  vdaTop* back = top_named(again, "TOP1");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->num_surface_pairs(), 2);
  for (int i = 0; i < 2; ++i) {
    const vdaSurfacePair& a = t->surface_pair(i);
    const vdaSurfacePair& b = back->surface_pair(i);
    EXPECT_EQ(b.continuity(), a.continuity());
    const vdaLinkedSurf* sides_a[] = {&a.first_linked_surface(), &a.second_linked_surface()};
    const vdaLinkedSurf* sides_b[] = {&b.first_linked_surface(), &b.second_linked_surface()};
    for (int s = 0; s < 2; ++s) {
      // Each file has its own entities, so pointers cannot match between them and the names are
      // compared instead.
      EXPECT_EQ(vda_reference_name(sides_b[s]->basis_entity()), vda_reference_name(sides_a[s]->basis_entity()));
      ASSERT_EQ(sides_b[s]->num_trimmed_curves(), sides_a[s]->num_trimmed_curves());
      for (int j = 0; j < sides_a[s]->num_trimmed_curves(); ++j) {
        const vdaTrimmedCurve& x = sides_a[s]->trimmed_curve(j);
        const vdaTrimmedCurve& y = sides_b[s]->trimmed_curve(j);
        // A reference that was never resolved still has a name, so equal names alone would not
        // show that the curve was found.
        EXPECT_NE(y.basis_curve()(), nullptr);
        EXPECT_EQ(vda_reference_name(y.basis_curve()), vda_reference_name(x.basis_curve()));
        EXPECT_EQ(y.start_parameter(), x.start_parameter());
        EXPECT_EQ(y.end_parameter(), x.end_parameter());
      }
    }
  }
}

}  // namespace
