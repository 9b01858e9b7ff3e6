// CONS statements: references, the parameter pair, breakpoints rebuilt per
// segment, u and v coefficient lists, hostile counts and orders, and the
// parametric precision of every real.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "support/records.h"

using vdatest::read_text;
using vdatest::records;
using vdatest::text_areas;
using vdatest::write_text;
using vdatest::statements;

namespace {

// Reads CONS statements from records, builds the same entities through setters, writes them, and
// reads the text back, comparing against literal text and values. A statement gives two
// references, two parameters, a segment count n, n + 1 shared breakpoints, then for each segment
// its order, u values and v values. In memory each segment has its own start and end, so reading
// splits the breakpoints and writing joins them. A write that cannot keep a segment as it stands
// returns 0 with a message, but its text can still be read. The precision options outlive a file,
// so tests that change them hold an Options.
constexpr double lowest = -std::numeric_limits<double>::max();

// Null both for an unknown name and for an entity of another class, so callers assert the result
// before using it.
vdaCons* cons_named(const vdaFile& file, const char* name) {
  vdaObject* e = file.find(name);
  return e && e->isa(vdaCons::id) ? static_cast<vdaCons*>(e) : nullptr;
}

// Puts the numeric options back to their defaults when a test ends.
struct Options {
  // Tests without this guard expect the default twelve digits; a precision left behind would
  // change the text they compare.
  ~Options() { qvo_resource_table_inquire()->restore_defaults(); }
  void set(const intcoResourceKey& key, int value) {
    qvo_resource_table_inquire()->set_resource(utString(key.name()), value);
  }
};


// The loop runs over u and indexes v with the same k, so v must be at least as long as u.
// set_order sizes both arrays first; when the order equals the number of values, set_coeffs only
// fills slots that exist.
vdaConsSegment segment_of(int order, std::vector<double> u, std::vector<double> v, double start, double end) {
  vdaConsSegment s;
  s.set_order(order);
  for (std::size_t k = 0; k < u.size(); ++k) s.set_coeffs(static_cast<int>(k), giPoint2(u[k], v[k]));
  s.set_parameters(start, end);
  return s;
}

TEST(ConsRead, ReferencesParametersAndSegments) {
  vdaFile file;
  // Two segments need three breakpoints, 0., 0.5 and 1. Then comes order 2 with u 1, 2 and v 3, 4,
  // and order 3 with u 1.5, 2.5, 3.5 and v 4.5, 5.5, 6.5, the last value on a record of its own.
  auto r =
      read_text(file, records({"S1 = GROUP / 0", "C1 = GROUP / 0", "K1 = CONS / S1, C1, 0.25, 0.75, 2, 0., 0.5, 1.,",
                               "  2, 1., 2., 3., 4., 3, 1.5, 2.5, 3.5, 4.5, 5.5,", "  6.5", "E = END"}));
  EXPECT_EQ(r.messages, "");
  vdaCons* k = cons_named(file, "K1");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->basis_surface()(), file.find("S1"));
  EXPECT_EQ(k->curve_3d()(), file.find("C1"));
  EXPECT_EQ(k->start_parameter(), 0.25);
  EXPECT_EQ(k->end_parameter(), 0.75);
  ASSERT_EQ(k->num_segments(), 2);

  // The breakpoint vector is split into each segment's interval.
  const vdaConsSegment& s0 = k->segment(0);
  const vdaConsSegment& s1 = k->segment(1);
  EXPECT_EQ(s0.start_parameter(), 0.0);
  EXPECT_EQ(s0.end_parameter(), 0.5);
  EXPECT_EQ(s1.start_parameter(), 0.5);
  EXPECT_EQ(s1.end_parameter(), 1.0);

  // u values first, then v values: coefficient k is (u[k], v[k]).
  EXPECT_EQ(s0.order(), 2);
  EXPECT_EQ(s0.coeffs(0), giPoint2(1, 3));
  EXPECT_EQ(s0.coeffs(1), giPoint2(2, 4));
  EXPECT_EQ(s1.order(), 3);
  EXPECT_EQ(s1.coeffs(2), giPoint2(3.5, 6.5));
  EXPECT_EQ(s1.u_coeffs().size(), 3);
  EXPECT_EQ(s1.v_coeffs().size(), 3);
  EXPECT_TRUE(s0.valid());
  EXPECT_TRUE(s1.valid());
}

TEST(ConsRead, ForwardReferencesResolveAndMissingOnesDesignateNothingButKeepTheirName) {
  vdaFile file;
  read_text(file, records({"K1 = CONS / S1, NOBODY, 0., 1., 0, 0.", "S1 = GROUP / 0", "E = END"}));
  vdaCons* k = cons_named(file, "K1");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->basis_surface()(), file.find("S1"));
  EXPECT_EQ(k->curve_3d()(), nullptr);
  // The reference designates nothing but keeps the name it waits for, and a later write puts that
  // name back into the statement.
  EXPECT_EQ(k->curve_3d().pending_name(), "NOBODY");
}

TEST(ConsRead, ZeroSegmentsConsumeOneBreakpoint) {
  vdaFile file;
  // A count of n is followed by n + 1 breakpoints, so a count of 0 still takes the 7. No segment
  // exists to hold it, and the next statement must start cleanly after it.
  read_text(file, records({"K1 = CONS / S1, C1, 0., 1., 0, 7.", "G = GROUP / 0", "E = END"}));
  vdaCons* k = cons_named(file, "K1");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->num_segments(), 0);
  EXPECT_NE(file.find("G"), nullptr);
}

// Counts and orders that cannot be met: reading stops, what came before
// stays, nothing is reserved beyond the input, and the next statement is read.
TEST(ConsRead, BadCountsAndOrdersStopTheReadAndKeepWhatCameBefore) {
  struct Case {
    const char* what;
    std::vector<std::string> statement;
    int segments;     // segments held afterwards
    int last_order;   // order of the last segment held
    int last_u_size;  // u values of the last segment held
  };
  // 2147483647 segments would need 2147483648 breakpoints, one more than a 32-bit int holds. A
  // count of 2000000000 claims all seven remaining numbers as breakpoints and runs out, so again
  // no segment is held. Once an order has been read its segment is kept, even if its coefficients
  // fail: the huge order leaves one segment with the three u values that arrived.
  const Case cases[] = {
      {"negative count", {"K1 = CONS / S1, C1, 0.5, 1.5, -1, 0., 1., 2, 1., 2., 3., 4."}, 0, 0, 0},
      {"count whose breakpoint count overflows", {"K1 = CONS / S1, C1, 0.5, 1.5, 2147483647, 0., 1."}, 0, 0, 0},
      {"huge count, short statement",
       {"K1 = CONS / S1, C1, 0.5, 1.5, 2000000000, 0., 1.,", "  2, 1., 2., 3., 4."},
       0,
       0,
       0},
      {"negative order in segment 2 (kept, so that a report names it)",
       {"K1 = CONS / S1, C1, 0.5, 1.5, 2, 0., 1., 2.,", "  2, 1., 2., 3., 4., -2, 5., 6."},
       2,
       -2,
       0},
      {"huge order, short statement",
       {"K1 = CONS / S1, C1, 0.5, 1.5, 1, 0., 1., 2000000000, 1., 2., 3."},
       1,
       2000000000,
       3},
      {"coefficients cut short",
       {"K1 = CONS / S1, C1, 0.5, 1.5, 2, 0., 1., 2.,", "  2, 1., 2., 3., 4., 2, 5."},
       2,
       2,
       1},
      {"more segments claimed than given",
       {"K1 = CONS / S1, C1, 0.5, 1.5, 3, 0., 1., 2., 3.,", "  2, 1., 2., 3., 4."},
       1,
       2,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines{"S1 = GROUP / 0", "C1 = GROUP / 0"};
    lines.insert(lines.end(), c.statement.begin(), c.statement.end());
    lines.push_back("NEXT = GROUP / 0");
    lines.push_back("E = END");
    vdaFile file;
    read_text(file, records(lines));
    vdaCons* k = cons_named(file, "K1");
    ASSERT_NE(k, nullptr);
    EXPECT_NE(file.find("NEXT"), nullptr);
    // Values read before the failure stay stored.
    EXPECT_EQ(k->basis_surface()(), file.find("S1"));
    EXPECT_EQ(k->curve_3d()(), file.find("C1"));
    EXPECT_EQ(k->start_parameter(), 0.5);
    EXPECT_EQ(k->end_parameter(), 1.5);
    ASSERT_EQ(k->num_segments(), c.segments);
    // The checks below look at the last segment, and a refused count leaves none.
    if (c.segments == 0) continue;
    const vdaConsSegment& last = k->segment(c.segments - 1);
    EXPECT_EQ(last.order(), c.last_order);
    EXPECT_EQ(last.u_coeffs().size(), c.last_u_size);
    // Capacity is checked as well as size: storage has to grow with the values that arrive, since
    // reserving for an order of 2000000000 would ask for some 16 GB for each array.
    EXPECT_LE(last.u_coeffs().capacity(), 1024);
    EXPECT_LE(last.v_coeffs().capacity(), 1024);
    EXPECT_EQ(k->segment(0).u_coeffs()[0], 1.0);
  }
}

TEST(ConsRead, UnusualOrdersAreKeptButNotValid) {
  vdaFile file;
  // Four segments take five breakpoints, then the orders are 0, 1, 26 and 25. Order 0 has no
  // coefficients, so the number right after it is already the next order. Order 26 takes 26 u and
  // 26 v values, the four records of thirteen added by the loop.
  std::vector<std::string> lines{"K1 = CONS / S1, C1, 0., 1., 4, 0., 1., 2., 3., 4.,", "  0, 1, 5., 6., 26,"};
  for (int i = 0; i < 4; ++i) lines.push_back("  1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1.,");  // 52 reals
  lines.push_back("  25");
  lines.push_back("E = END");
  read_text(file, records(lines));
  vdaCons* k = cons_named(file, "K1");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->num_segments(), 4);
  EXPECT_EQ(k->segment(0).order(), 0);
  EXPECT_EQ(k->segment(1).order(), 1);
  EXPECT_EQ(k->segment(1).coeffs(0), giPoint2(5, 6));
  EXPECT_EQ(k->segment(2).order(), 26);
  EXPECT_EQ(k->segment(2).v_coeffs().size(), 26);
  EXPECT_EQ(k->segment(3).order(), 25);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(k->segment(i).valid()) << i;  // the last one lacks its values
}

TEST(ConsSegment, DefaultsAndValidity) {
  vdaConsSegment d;
  EXPECT_EQ(d.order(), 0);
  EXPECT_EQ(d.start_parameter(), lowest);
  EXPECT_EQ(d.end_parameter(), lowest);
  EXPECT_EQ(d.u_coeffs().size(), 0);
  EXPECT_FALSE(d.valid());

  // Arrays longer than the order come from set_coeffs past the order;
  // shorter ones only from a cut-off statement (see the reading tests).
  struct Case {
    int order;
    int values;
    double start, end;
    bool valid;
  };
  // A valid segment has an order from 2 to 25, arrays exactly as long as the order, and a start
  // strictly below its end. So order 2 with three values fails, and so does an interval from 1 to
  // 1.
  const Case cases[] = {{2, 2, 0, 1, true},  {25, 25, -1, 1, true}, {1, 1, 0, 1, false}, {26, 26, 0, 1, false},
                        {2, 3, 0, 1, false}, {2, 2, 1, 1, false},   {2, 2, 1, 0, false}};
  for (const Case& c : cases) {
    vdaConsSegment s;
    s.set_order(c.order);
    for (int i = 0; i < c.values; ++i) s.set_coeffs(i, giPoint2(i, -i));
    s.set_parameters(c.start, c.end);
    // Comparing with 0 lets any non-zero answer count as valid.
    EXPECT_EQ(s.valid() != 0, c.valid) << c.order << " " << c.values << " " << c.start << " " << c.end;
  }
}

TEST(ConsSegment, SetOrderSizesBothArrays) {
  vdaConsSegment s;
  s.set_order(3);
  EXPECT_EQ(s.order(), 3);
  ASSERT_EQ(s.u_coeffs().size(), 3);
  ASSERT_EQ(s.v_coeffs().size(), 3);
  EXPECT_EQ(s.coeffs(2), giPoint2(0, 0));  // new entries are zero
  s.set_coeffs(0, giPoint2(1, 2));
  // Shrinking cuts both arrays together and keeps the leading coefficients, so entry 0 is still
  // (1, 2).
  s.set_order(1);
  EXPECT_EQ(s.u_coeffs().size(), 1);
  EXPECT_EQ(s.v_coeffs().size(), 1);
  EXPECT_EQ(s.coeffs(0), giPoint2(1, 2));
  // A negative order is kept as given, with no coefficients.
  s.set_order(-1);
  EXPECT_EQ(s.order(), -1);
  EXPECT_EQ(s.u_coeffs().size(), 0);
  EXPECT_EQ(s.v_coeffs().size(), 0);
}

TEST(ConsSegment, SetCoeffsGrowsWithZerosAndIgnoresNegativeIndexes) {
  vdaConsSegment s;
  // Setting index 2 of an empty segment creates entries 0 to 2 in both arrays, the first two as
  // zeros, without touching the order.
  s.set_coeffs(2, giPoint2(5, 6));
  EXPECT_EQ(s.order(), 0);  // the order is the caller's business
  ASSERT_EQ(s.u_coeffs().size(), 3);
  EXPECT_EQ(s.coeffs(0), giPoint2(0, 0));
  EXPECT_EQ(s.coeffs(2), giPoint2(5, 6));
  s.set_coeffs(-1, giPoint2(9, 9));
  EXPECT_EQ(s.u_coeffs().size(), 3);
  // A value of the segment itself may be stored past its end.
  s.set_coeffs(s.u_coeffs().size(), s.coeffs(2));
  EXPECT_EQ(s.coeffs(3), giPoint2(5, 6));
}

TEST(Cons, DefaultsAndSetters) {
  vdaFile file;
  // Locals are destroyed in reverse order, so this entity goes while the file declared before it
  // still exists.
  vdaCons k;
  EXPECT_EQ(k.basis_surface()(), nullptr);
  EXPECT_EQ(k.curve_3d()(), nullptr);
  EXPECT_EQ(k.start_parameter(), lowest);
  EXPECT_EQ(k.end_parameter(), lowest);
  EXPECT_EQ(k.num_segments(), 0);
  EXPECT_TRUE(k.isa(vdaCons::id));
  EXPECT_TRUE(k.typeof(vdaObject::id));
  EXPECT_EQ(&vdaCons::type(), &vdaCons::id);
  EXPECT_EQ(k.keyword(), "CONS");

  // Reserving only makes room; the count stays 0 until a segment is set.
  k.segments_reserve(10);
  EXPECT_EQ(k.num_segments(), 0);
  // Setting index 2 of an empty list brings the count to 3. A negative index, tried below, changes
  // nothing.
  k.set_segment(2, segment_of(2, {1, 2}, {3, 4}, 0, 1));
  ASSERT_EQ(k.num_segments(), 3);
  EXPECT_EQ(k.segment(0).order(), 0);  // slots in between are default segments
  EXPECT_EQ(k.segment(1).start_parameter(), lowest);
  EXPECT_EQ(k.segment(2).coeffs(1), giPoint2(2, 4));
  k.set_segment(-1, segment_of(2, {9, 9}, {9, 9}, 0, 1));
  EXPECT_EQ(k.num_segments(), 3);
}

TEST(Cons, SetSegmentAcceptsItsOwnSegments) {
  vdaFile file;
  vdaCons k;
  k.set_segment(0, segment_of(2, {1, 2}, {3, 4}, 0, 1));
  // Growing the array moves its segments; the argument must survive that.
  for (int i = 1; i < 40; ++i) k.set_segment(k.num_segments(), k.segment(0));
  // An index equal to the count appends, so 39 passes after the first segment give 40, each copied
  // from segment 0 wherever the growing array has put it.
  ASSERT_EQ(k.num_segments(), 40);
  EXPECT_EQ(k.segment(39).coeffs(1), giPoint2(2, 4));
  EXPECT_EQ(k.segment(39).end_parameter(), 1.0);
  // Storing a segment over itself must not empty its arrays before they are copied.
  k.set_segment(0, k.segment(0));
  EXPECT_EQ(k.segment(0).coeffs(0), giPoint2(1, 3));
}

TEST(ConsWrite, StatementLayout) {
  vdaFile file;
  read_text(file, records({"S1 = GROUP / 0", "C1 = GROUP / 0", "K1 = CONS / S1, C1, 0.25, 0.75, 2, 0., 0.5, 1.,",
                           "  2, 1., 2., 3., 4., 3, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5", "E = END"}));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.messages, "");
  // The breakpoint 0.5, both the end of the first segment and the start of the second, is written
  // once. The record breaks after 72 characters because "5.5," would bring it to 76.
  const std::vector<std::string> expected{"S1 = GROUP / 0", "C1 = GROUP / 0",
                                          "K1 = CONS / S1,C1,0.25,0.75,2,0.,0.5,1.,2,1.,2.,3.,4.,3,1.5,2.5,3.5,4.5,",
                                          "5.5,6.5"};
  EXPECT_EQ(statements(w.text), expected);
}

TEST(ConsWrite, ZeroSegmentsWriteTheDefaultBreakpoint) {
  vdaFile file;
  auto* s = new vdaGroup;
  s->rename("S1");
  auto* c = new vdaGroup;
  c->rename("C1");
  auto* k = new vdaCons;
  k->rename("K1");
  k->set_basis_surface(s);
  k->set_curve_3d(c);
  k->set_parameters(0, 1);
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  // Even without segments one breakpoint is written, the lowest double in twelve digits, because a
  // reader expects count + 1 of them.
  const std::vector<std::string> expected{"S1 = GROUP / 0", "C1 = GROUP / 0",
                                          "K1 = CONS / S1,C1,0.,1.,0,-1.79769313486D+308"};
  EXPECT_EQ(statements(w.text), expected);
  vdaFile again;
  read_text(again, w.text);
  vdaCons* back = cons_named(again, "K1");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->num_segments(), 0);
  EXPECT_EQ(back->end_parameter(), 1.0);
}

TEST(ConsWrite, DefaultSegmentIsOrderZeroWithoutCoefficients) {
  vdaFile file;
  auto* k = new vdaCons;
  k->rename("K1");
  k->set_parameters(0, 1);
  k->set_segment(0, segment_of(2, {1, 2}, {3, 4}, 0, 1));
  k->set_segment(1, vdaConsSegment());
  auto w = write_text(file);
  // The default segment's start (the lowest double) is not the end of
  // segment 0, and only the end is written.
  EXPECT_EQ(w.result, 0);
  EXPECT_NE(w.messages.find("breakpoints disagree: segment 2 starts at"), std::string::npos) << w.messages;
  // The 0 reports a loss, yet the text is complete: both segments come back, and only the start of
  // the second differs from what was set.
  vdaFile again;
  read_text(again, w.text);
  vdaCons* back = cons_named(again, "K1");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->num_segments(), 2);
  EXPECT_EQ(back->segment(1).order(), 0);
  EXPECT_EQ(back->segment(1).u_coeffs().size(), 0);
  EXPECT_EQ(back->segment(1).start_parameter(), 1.0);               // the end of segment 0
  EXPECT_EQ(back->segment(1).end_parameter(), -1.79769313486e308);  // as far as 12 digits go
}

TEST(ConsWrite, ReferencesAreWrittenByCurrentOrAwaitedNameOrAsEmptyNames) {
  vdaFile file;
  auto* s = new vdaGroup;
  s->rename("S1");
  auto* k = new vdaCons;
  k->rename("K1");
  k->set_parameters(0, 1);
  k->set_basis_surface(s);
  k->set_curve_3d(vdaObjectPtr(utString("NOT_YET")));  // pending: nobody declares it
  // The rename comes after the reference was set, and the statement must show the new name, since
  // the reference follows the entity and not the text it had.
  s->rename("SURFACE_B");
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  std::vector<std::string> lines = statements(w.text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "K1 = CONS / SURFACE_B,NOT_YET,0.,1.,0,-1.79769313486D+308");

  // A reference with neither entity nor awaited name is written as an empty field. Its comma keeps
  // the place; without it NOT_YET would be read as the surface.
  k->set_basis_surface(vdaObjectPtr());
  lines = statements(write_text(file).text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "K1 = CONS / ,NOT_YET,0.,1.,0,-1.79769313486D+308");
  vdaFile again;
  read_text(again, write_text(file).text);
  vdaCons* back = cons_named(again, "K1");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->basis_surface()(), nullptr);
  EXPECT_EQ(back->curve_3d()(), nullptr);
  EXPECT_EQ(back->curve_3d().pending_name(), "NOT_YET");
  EXPECT_EQ(back->end_parameter(), 1.0);
}

// A segment whose arrays cannot supply its order is written with the order
// its values allow, so the statement still reads back whole, and the write
// is reported as not faithful.
TEST(ConsWrite, SegmentsThatCannotBeWrittenAsTheyStandAreReported) {
  vdaFile file;
  // Order 3 wants six values and gets four: u takes 1, 2, 3 and v only 4, which leaves arrays of
  // different lengths.
  read_text(file, records({"K1 = CONS / , , 0., 1., 1, 0., 1., 3, 1., 2., 3., 4.", "E = END"}));
  vdaCons* k = cons_named(file, "K1");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->segment(0).v_coeffs().size(), 1);  // cut short
  vdaConsSegment negative = segment_of(2, {5, 6}, {7, 8}, 1, 2);
  // A negative order also empties both arrays, so the values 5 to 8 are gone before the segment is
  // stored.
  negative.set_order(-1);
  k->set_segment(1, negative);
  k->set_segment(2, segment_of(2, {1, 2}, {3, 4}, 2, 3));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 0);
  EXPECT_NE(w.messages.find("K1 (CONS)"), std::string::npos) << w.messages;
  // The first segment has one complete pair, so it is written with order 1 and the values 1 and 4;
  // u values 2 and 3 are dropped. Order -1 becomes 0 with no values, and the third segment is
  // written unchanged. The intervals meet at 1 and 2, so the breakpoints are not what makes the
  // result 0.
  const std::vector<std::string> expected{"K1 = CONS / ,,0.,1.,3,0.,1.,2.,3.,1,1.,4.,0,2,1.,2.,3.,4."};
  EXPECT_EQ(statements(w.text), expected);
  vdaFile again;
  read_text(again, w.text);
  vdaCons* back = cons_named(again, "K1");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->num_segments(), 3);
  // This segment follows two altered ones, so it reads correctly only if each order written
  // matches the number of values written after it.
  EXPECT_EQ(back->segment(2).coeffs(1), giPoint2(2, 4));
}

TEST(ConsWrite, EveryRealUsesTheParametricPrecision) {
  Options options;
  // Set apart from the parametric precision so that a value taking the wrong one would show: 1/3
  // would come out as 0.33 instead of 0.3333.
  options.set(qvoOptDoubleGeometricPrecision, 2);
  options.set(qvoOptDoubleParametricPrecision, 4);
  vdaFile file;
  auto* k = new vdaCons;
  k->rename("K1");
  k->set_parameters(0.123456, 1.23456);
  k->set_segment(0, segment_of(2, {1.0 / 3, 2.0 / 3}, {4.0 / 3, 5.0 / 3}, 0.111111, 0.222222));
  auto w = write_text(file);
  // The precision counts significant digits, not decimals: 0.123456 becomes 0.1235 and 1.23456
  // becomes 1.235.
  const std::vector<std::string> expected{"K1 = CONS / ,,0.1235,1.235,1,0.1111,0.2222,2,0.3333,0.6667,1.333,1.667"};
  EXPECT_EQ(statements(w.text), expected);
}

// A destination that changes the parametric precision once the first
// statement after the header has been written out.
class PrecisionSwitch : public std::streambuf {
 public:
  std::string text;

 protected:
  // The buffer never sets up a put area, so the standard stream hands over each character through
  // this call, which lets the newlines be counted exactly.
  int overflow(int c) override {
    // End-of-file carries no character to store, and returning it would tell the stream that the
    // write failed.
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    text += static_cast<char>(c);
    // Record 25 must be the one that holds K1. If the header's length changes, this number must
    // change with it: switching too early would give K1 three digits, too late would leave K2 with
    // six.
    if (c == '\n' && ++m_records == 25)
      qvo_resource_table_inquire()->set_resource(utString(qvoOptDoubleParametricPrecision.name()), 3);
    return c;
  }

 private:
  int m_records = 0;
};

TEST(ConsWrite, ThePrecisionIsReadAgainForEveryStatement) {
  Options options;
  options.set(qvoOptDoubleParametricPrecision, 6);
  vdaFile file;
  // The two entities differ only in name, so any difference in their digits comes from the switch
  // made between them.
  for (const char* name : {"K1", "K2"}) {
    auto* k = new vdaCons;
    k->rename(name);
    k->set_parameters(1.0 / 3, 2.0 / 3);
    // Order 1 does not pass valid(), but it is written as given, because both arrays can supply
    // it.
    k->set_segment(0, segment_of(1, {1.0 / 7}, {1.0 / 9}, 0.5, 0.75));
  }
  PrecisionSwitch destination;
  std::ostream out(&destination);
  vdatest::CapturedErrors errors;
  ASSERT_EQ(file.write(out, std::cerr), 1);
  const std::vector<std::string> expected{"K1 = CONS / ,,0.333333,0.666667,1,0.5,0.75,1,0.142857,0.111111",
                                          "K2 = CONS / ,,0.333,0.667,1,0.5,0.75,1,0.143,0.111"};
  EXPECT_EQ(statements(destination.text), expected);
}

TEST(ConsWrite, RoundTripKeepsEveryValue) {
  vdaFile file;
  auto* s = new vdaGroup;
  s->rename("SURF1");
  auto* c = new vdaGroup;
  c->rename("CURVE1");
  auto* k = new vdaCons;
  k->rename("K1");
  k->set_basis_surface(s);
  k->set_curve_3d(c);
  k->set_parameters(-2.5, 7.125);
  // No value here needs more than twelve digits, and the first segment ends at 0.5 where the
  // second starts, so neither rounding nor joining the breakpoints loses anything and the write
  // returns 1.
  k->set_segment(0, segment_of(3, {1e-9, -2.75, 1e12}, {0.1, 0.2, 0.3}, -2.5, 0.5));
  k->set_segment(1, segment_of(2, {4, 5}, {-6, 7}, 0.5, 7.125));
  auto w = write_text(file);
  ASSERT_EQ(w.result, 1) << w.messages;

  vdaFile again;
  auto r = read_text(again, w.text);
  EXPECT_EQ(r.messages, "");
  vdaCons* back = cons_named(again, "K1");
  ASSERT_NE(back, nullptr);
  // The references must resolve to the groups of the new file, not to those of the file that was
  // written.
  EXPECT_EQ(back->basis_surface()(), again.find("SURF1"));
  EXPECT_EQ(back->curve_3d()(), again.find("CURVE1"));
  EXPECT_EQ(back->start_parameter(), -2.5);
  EXPECT_EQ(back->end_parameter(), 7.125);
  ASSERT_EQ(back->num_segments(), 2);
  for (int i = 0; i < 2; ++i) {
    const vdaConsSegment& a = k->segment(i);
    const vdaConsSegment& b = back->segment(i);
    EXPECT_EQ(b.order(), a.order());
    EXPECT_EQ(b.start_parameter(), a.start_parameter());
    EXPECT_EQ(b.end_parameter(), a.end_parameter());
    for (int j = 0; j < a.order(); ++j) {
      // Values such as 0.1 and 1e-9 have no exact binary form, so the coefficients are allowed a
      // few units in the last place. The parameters, such as 0.5 and 7.125, are exact and are
      // compared for equality.
      EXPECT_DOUBLE_EQ(b.coeffs(j).x(), a.coeffs(j).x()) << i << "," << j;
      EXPECT_DOUBLE_EQ(b.coeffs(j).y(), a.coeffs(j).y()) << i << "," << j;
    }
    EXPECT_TRUE(b.valid());
  }
}

}  // namespace
