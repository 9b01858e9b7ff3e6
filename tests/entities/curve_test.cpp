// CURVE: segments with their own orders and coefficient lists, the shared
// breakpoint vector spread over the segments and rebuilt on writing, and
// statements whose counts promise more than they hold.
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"

using vdatest::read_text;
using vdatest::records;
using vdatest::text_areas;
using vdatest::write_text;
using vdatest::count_kind;
using vdatest::values;
using vdatest::statements;

namespace {

// Reads CURVE statements from text or builds curves through the setters, then compares segments,
// diagnostics and written statements with exact values. In the read tests, data goes from records
// through read_text into a vdaFile, and as_curve turns the entity found by name into a curve, or
// into null when it is missing or of another type. In the write tests, a curve made with new
// belongs to the vdaFile already declared in the test, so the file must exist first; write_text
// then includes the curve. Several tests feed the written text into a second file to see what
// survives.
vdaCurve* as_curve(vdaObject* e) { return e && e->isa(vdaCurve::id) ? static_cast<vdaCurve*>(e) : nullptr; }




// The order is set first, which fills the three axes with zeros up to it, and the coefficients
// then overwrite from index 0. Fewer points than the order leave zeros at the end: order 2 with
// the one point (7, 8, 9) gives x = 7, 0. More points than the order would lengthen the axes
// without changing the order.
vdaCurveSegment segment(int order, double start, double end, std::initializer_list<giPoint3> coeffs) {
  vdaCurveSegment s;
  s.set_order(order);
  s.set_parameters(start, end);
  int k = 0;
  for (const giPoint3& c : coeffs) s.set_coeffs(k++, c);
  return s;
}

// Options are process-wide: every test leaves them at their defaults.
using CurveTest = vdatest::OptionsTest;

using CurveRead = CurveTest;
using CurveWrite = CurveTest;
using CurveSegmentEdit = CurveTest;

// Two segments share three breakpoints, 0, 1.5 and 4, and segment i takes numbers i and i + 1 of
// them. After the breakpoints each segment gives its order and three times that many values, so 9
// and then 6 here, with record ends falling inside both lists.
TEST_F(CurveRead, SegmentsTakeTheirParametersFromTheBreakpointVector) {
  vdaFile file;
  auto r = read_text(file, records({"C1 = CURVE / 2, 0., 1.5,", "  4., 3, 1., 2., 3., 4., 5., 6., 7.,",
                                    " 8., 9., 2, -1., -2., -3., -4., -5.,", " -6.", "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(file.diagnostics().size(), 0);
  vdaCurve* c = as_curve(file.find("C1"));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->num_segments(), 2);
  const vdaCurveSegment& s0 = c->segment(0);
  const vdaCurveSegment& s1 = c->segment(1);
  EXPECT_EQ(s0.order(), 3);
  EXPECT_EQ(s0.start_parameter(), 0.0);
  EXPECT_EQ(s0.end_parameter(), 1.5);
  EXPECT_EQ(s1.start_parameter(), 1.5);  // the shared breakpoint is kept by both
  EXPECT_EQ(s1.end_parameter(), 4.0);
  // All x coefficients come first, then y, then z.
  EXPECT_EQ(values(s0.x_coeffs()), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(values(s0.z_coeffs()), (std::vector<double>{7, 8, 9}));
  // Point k gathers element k of each axis. With order 3 those are values k, k + 3 and k + 6 of
  // the segment's list, so index 0 gives 1, 4, 7.
  EXPECT_EQ(s0.coeffs(0), giPoint3(1, 4, 7));
  EXPECT_EQ(s0.coeffs(2), giPoint3(3, 6, 9));
  EXPECT_EQ(s1.order(), 2);
  EXPECT_EQ(s1.coeffs(1), giPoint3(-2, -4, -6));
  EXPECT_TRUE(s0.valid());
  EXPECT_TRUE(s1.valid());
}

// A curve of n segments carries n + 1 breakpoints, so even n = 0 has one value to consume. C2 puts
// that value on the next record, so the reader has to go on past the record's end to find it.
TEST_F(CurveRead, ZeroSegmentsConsumeExactlyOneBreakpoint) {
  vdaFile file;
  auto r = read_text(file, records({"C1 = CURVE / 0, 7.", "C2 = CURVE / 0,", " 7.", "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(file.diagnostics().size(), 0);
  for (const char* name : {"C1", "C2"}) {
    vdaCurve* c = as_curve(file.find(name));
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->num_segments(), 0);
  }
}

// The statement-end checks before each value must not cut a statement whose
// last value fills its record to the last text column.
TEST_F(CurveRead, LastValueInTheLastColumnCompletesTheStatement) {
  std::string first = "C = CURVE / 1, 0., 1., 2, 1., 2., 3., 4., 5.,";
  // The text so far is 45 columns long, so 72 - 45 - 2 = 25 blanks put the two characters of the
  // last value in columns 71 and 72. The second statement pads one blank less, to make room for a
  // closing comma in column 72.
  first += std::string(72 - first.size() - 2, ' ') + "6.";
  ASSERT_EQ(first.size(), 72u);
  std::string delimiter_last = "D = CURVE / 1, 0., 1., 2, 1., 2., 3., 4., 5.,";
  delimiter_last += std::string(72 - delimiter_last.size() - 3, ' ') + "6.,";
  vdaFile file;
  auto r = read_text(file, records({first, delimiter_last, "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(file.diagnostics().size(), 0);
  for (const char* name : {"C", "D"}) {
    vdaCurve* c = as_curve(file.find(name));
    ASSERT_NE(c, nullptr) << name;
    ASSERT_EQ(c->num_segments(), 1);
    // Index 1 of an order 2 segment takes the second, fourth and sixth values. The z of 6 is thus
    // the very value that stands at the end of the record.
    EXPECT_EQ(c->segment(0).coeffs(1), giPoint3(2, 4, 6));
  }
}

// Counts the statement cannot hold end with the statement: no huge
// allocation, no endless loop, and the next statement is still read.
TEST_F(CurveRead, CountsBeyondTheStatementStopAtItsEnd) {
  struct Case {
    const char* statement;
    int segments;      // segments held afterwards
    int last_order;    // order of the last segment held
    int last_x_count;  // x coefficients of the last segment held
  };
  // What remains depends on where the data runs out. With a count of 2000000000 the breakpoints
  // use up all the values, so no segment is made. With an order of 2000000000 the segment exists
  // and x, which is filled first, holds the three values given. In the row with five coefficients
  // for order 2, x and y are full and only z is short, so the x count is still 2.
  const Case cases[] = {
      {"C = CURVE / -1, 0., 1., 2, 1., 2., 3., 4., 5., 6.", 0, 0, 0},
      {"C = CURVE / -2147483647, 0., 1.", 0, 0, 0},
      {"C = CURVE / 2147483647, 0., 1., 2, 1., 2.", 0, 0, 0},  // n + 1 is past the int range
      {"C = CURVE / 2000000000, 0., 1., 2, 1., 2.", 0, 0, 0},
      {"C = CURVE / 1, 0., 1., 2000000000, 1., 2., 3.", 1, 2000000000, 3},
      {"C = CURVE / 1, 0., 1., 2147483647, 1., 2.", 1, 2147483647, 2},
      {"C = CURVE / 3, 0., 1., 2., 3., 1, 1., 2., 3.", 1, 1, 1},
      {"C = CURVE / 1, 0., 1., 2, 1., 2., 3., 4., 5.", 1, 2, 2},  // one value missing
      {"C = CURVE / 1, 0.", 0, 0, 0},
      {"C = CURVE /", 0, 0, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.statement);
    vdaFile file;
    auto r = read_text(file, records({row.statement, "G = GROUP / 0", "E = END"}));
    // A statement cut short does not lower the result of the read; it shows only as a diagnostic,
    // counted below.
    EXPECT_EQ(r.result, 1);
    vdaCurve* c = as_curve(file.find("C"));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->num_segments(), row.segments);
    // Rows that hold no segment must skip this part, since the index would be -1.
    if (row.segments > 0) {
      const vdaCurveSegment& last = c->segment(row.segments - 1);
      EXPECT_EQ(last.order(), row.last_order);
      EXPECT_EQ(last.x_coeffs().size(), row.last_x_count);
      // The limit is loose on purpose of the check: storage has to follow the values present, at
      // most three here, and not an order of 2000000000.
      EXPECT_LE(last.x_coeffs().capacity(), 1024);
    }
    EXPECT_NE(file.find("G"), nullptr);
    // Negative counts and missing values are reported under the same kind, and once for the whole
    // statement.
    EXPECT_EQ(count_kind(file, vdaDiagIncompleteStatement), 1);
  }
}

// All four breakpoints are read before the first order, so the segment with order -1 already has
// its parameters, 1 and 2, when reading stops. The third segment is never made, and the values
// after the -1 do not become coefficients.
TEST_F(CurveRead, NegativeOrderLeavesTheSlotWithItsParametersOnly) {
  vdaFile file;
  read_text(file, records({"C = CURVE / 3, 0., 1., 2., 3., 2, 1., 2., 3., 4., 5., 6., -1, 1., 2., 3.", "E = END"}));
  vdaCurve* c = as_curve(file.find("C"));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->num_segments(), 2);
  EXPECT_TRUE(c->segment(0).valid());
  const vdaCurveSegment& failed = c->segment(1);
  EXPECT_EQ(failed.order(), -1);
  EXPECT_EQ(failed.start_parameter(), 1.0);
  EXPECT_EQ(failed.end_parameter(), 2.0);
  EXPECT_EQ(failed.x_coeffs().size(), 0);
  EXPECT_EQ(count_kind(file, vdaDiagIncompleteStatement), 1);
}

// Reading takes these statements without a diagnostic, so a caller has to ask valid() itself. It
// needs a start below the end and an order within limits: here 2 passes, while 0, 1 and 26 fail.
TEST_F(CurveRead, ValidRejectsWhatReadingAccepts) {
  struct Case {
    const char* statement;
    int valid;
  };
  const Case cases[] = {
      {"C = CURVE / 1, 0., 1., 2, 1., 2., 3., 4., 5., 6.", 1},
      {"C = CURVE / 1, 0., 1., 0", 0},
      {"C = CURVE / 1, 0., 1., 1, 1., 2., 3.", 0},
      {"C = CURVE / 1, 1., 1., 2, 1., 2., 3., 4., 5., 6.", 0},  // equal breakpoints
      {"C = CURVE / 1, 2., 1., 2, 1., 2., 3., 4., 5., 6.", 0},  // decreasing
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.statement);
    vdaFile file;
    read_text(file, records({row.statement, "E = END"}));
    EXPECT_EQ(file.diagnostics().size(), 0);
    vdaCurve* c = as_curve(file.find("C"));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->num_segments(), 1);
    EXPECT_EQ(c->segment(0).valid(), row.valid);
  }
  // Order 26: 78 values over several records.
  std::string statement = "C = CURVE / 1, 0., 1., 26";
  std::vector<std::string> lines{statement};
  // Each value stands on a record of its own, led by the comma that closes the value before it, so
  // the statement crosses a record end before every coefficient.
  for (int k = 0; k < 78; ++k) lines.push_back(", " + std::to_string(k) + ".");
  lines.push_back("E = END");
  vdaFile file;
  read_text(file, records(lines));
  vdaCurve* c = as_curve(file.find("C"));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->num_segments(), 1);
  EXPECT_EQ(c->segment(0).order(), 26);
  // With 26 values to an axis, x holds 0 to 25, y 26 to 51 and z 52 to 77, so the last point takes
  // the last value of each run.
  EXPECT_EQ(c->segment(0).coeffs(25), giPoint3(25, 51, 77));
  EXPECT_EQ(c->segment(0).valid(), 0);
}

TEST_F(CurveRead, FactoryMakesCurvesForTheKeyword) {
  const vdaObject* prototype = vdaFactory::prototype("CURVE");
  ASSERT_NE(prototype, nullptr);
  EXPECT_TRUE(prototype->isa(vdaCurve::id));
  // typeof accepts a base type as well, while isa accepts the object's exact type and so refuses
  // vdaObject just below.
  EXPECT_TRUE(prototype->typeof(vdaObject::id));
  EXPECT_FALSE(prototype->isa(vdaObject::id));
  EXPECT_EQ(&vdaCurve::type(), &vdaCurve::id);
  EXPECT_EQ(prototype->keyword(), "CURVE");
}

TEST_F(CurveWrite, StatementLayout) {
  vdaFile file;
  auto* c = new vdaCurve;
  c->rename("C1");
  c->set_segment(0, segment(2, 0.0, 0.5, {{1, 2, 3}, {4, 5, 6}}));
  c->set_segment(1, segment(2, 0.5, 1.0, {{-1, -2, -3}, {0.25, 0, 1e20}}));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.messages, "");
  // The last value does not fit with its delimiter column and moves whole.
  const std::vector<std::string> expected{"C1 = CURVE / 2,0.,0.5,1.,2,1.,4.,2.,5.,3.,6.,2,-1.,0.25,-2.,0.,-3.,",
                                          "1.D+020"};
  // The shared breakpoint 0.5 is written once, and each segment follows as its order, all x, all y
  // and all z. The first record is filled to column 67, so the seven characters of 1.D+020 would
  // end at column 74, beyond the 72 of the text area.
  EXPECT_EQ(statements(w.text), expected);
}

TEST_F(CurveWrite, EmptyCurveWritesOneDefaultBreakpoint) {
  vdaFile file;
  (new vdaCurve)->rename("C");
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  // Without a segment there is no parameter to take, so the one breakpoint required is the
  // default, the lowest double. Rounded to 12 digits it comes out slightly nearer to zero than the
  // real limit, so it can be read back without overflow.
  EXPECT_EQ(statements(w.text), std::vector<std::string>{"C = CURVE / 0,-1.79769313486D+308"});
  vdaFile again;
  auto r = read_text(again, w.text);
  EXPECT_EQ(again.diagnostics().size(), 0);
  ASSERT_NE(as_curve(again.find("C")), nullptr);
  EXPECT_EQ(as_curve(again.find("C"))->num_segments(), 0);
}

// Every real, breakpoint or coefficient, takes the parametric precision,
// read anew at every write; the geometric precision plays no part.
TEST_F(CurveWrite, RealsUseTheParametricPrecisionOfTheMoment) {
  vdaFile file;
  auto* c = new vdaCurve;
  c->rename("C");
  c->set_segment(0, segment(2, 1.0 / 3.0, 2.0 / 3.0, {{1.0 / 7.0, 1, 1}, {1, 1, 1.0 / 9.0}}));
  // The geometric precision is set to a value that would be noticed: if it applied to
  // coefficients, 1/7 would be written as 0.14 and not as 0.142857142857.
  set_option(qvoOptDoubleGeometricPrecision, 2);
  EXPECT_EQ(statements(write_text(file).text),
            (std::vector<std::string>{"C = CURVE / 1,0.333333333333,0.666666666667,2,0.142857142857,1.,1.,1.,",
                                      "1.,0.111111111111"}));
  // The curve is not touched between the two writes, so the shorter numbers can only come from the
  // option. At four digits the whole statement also fits into one record.
  set_option(qvoOptDoubleParametricPrecision, 4);
  EXPECT_EQ(statements(write_text(file).text),
            std::vector<std::string>{"C = CURVE / 1,0.3333,0.6667,2,0.1429,1.,1.,1.,1.,0.1111"});
}

TEST_F(CurveWrite, DefaultSegmentIsWrittenAsOrderMinusOneAndReported) {
  vdaFile file;
  auto* c = new vdaCurve;
  c->rename("C");
  c->set_segment(1, segment(2, 0.0, 1.0, {{1, 2, 3}, {4, 5, 6}}));  // slot 0 stays a default segment
  auto w = write_text(file);
  // The result is 0 and a message names the entity, yet the statement is still written in full.
  // Its breakpoints are the start of slot 0 followed by the end of every segment, so the start 0
  // of slot 1 is lost as well.
  EXPECT_EQ(w.result, 0);
  EXPECT_NE(w.messages.find("CURVE"), std::string::npos);
  EXPECT_EQ(statements(w.text),
            (std::vector<std::string>{"C = CURVE / 2,-1.79769313486D+308,-1.79769313486D+308,1.,-1,2,1.,4.,2.,",
                                      "5.,3.,6."}));
  vdaFile again;
  read_text(again, w.text);
  EXPECT_EQ(count_kind(again, vdaDiagIncompleteStatement), 1);  // reading fails at that segment
}

TEST_F(CurveWrite, CoefficientArraysOfAnotherLengthThanTheOrderAreReported) {
  // Short arrays: what a truncated statement leaves. They are written up to
  // the longest of them, the missing values as 0, so the statement reads
  // back whole and its size follows the data held.
  vdaFile file;
  // Only x gets values, 1 and 2, while y and z stay empty under an order of 3. The longest axis
  // has two values, so the statement is written with order 2 and four zeros for y and z.
  read_text(file, records({"C = CURVE / 1, 0., 1., 3, 1., 2.", "E = END"}));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 0);
  EXPECT_NE(w.messages.find("CURVE"), std::string::npos);
  EXPECT_EQ(statements(w.text), std::vector<std::string>{"C = CURVE / 1,0.,1.,2,1.,2.,0.,0.,0.,0."});

  // Long arrays: set_coeffs past the order; only `order` values are written.
  vdaFile other;
  auto* c = new vdaCurve;
  c->rename("C");
  vdaCurveSegment s = segment(2, 0.0, 1.0, {{1, 2, 3}, {4, 5, 6}});
  // Index 2 lengthens the axes to three values while the order stays 2, so 7, 8 and 9 are held by
  // the segment but do not reach the statement.
  s.set_coeffs(2, giPoint3(7, 8, 9));
  c->set_segment(0, s);
  w = write_text(other);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(statements(w.text), std::vector<std::string>{"C = CURVE / 1,0.,1.,2,1.,4.,2.,5.,3.,6."});
}

// The statement has one breakpoint where two segments meet, and the end of the earlier segment is
// the one written. Here that gives 0, 1, 2, so the start 1.5 disappears and reads back as 1.
TEST_F(CurveWrite, StartThatDiffersFromThePreviousEndIsLostAndReported) {
  vdaFile file;
  auto* c = new vdaCurve;
  c->rename("C");
  c->set_segment(0, segment(2, 0.0, 1.0, {{1, 1, 1}, {2, 2, 2}}));
  c->set_segment(1, segment(2, 1.5, 2.0, {{3, 3, 3}, {4, 4, 4}}));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 0);
  EXPECT_NE(w.messages.find("CURVE"), std::string::npos);
  // The first 25 characters cover the count, the three breakpoints and the first order, which is
  // all this test is about.
  EXPECT_EQ(statements(w.text)[0].substr(0, 25), "C = CURVE / 2,0.,1.,2.,2,");
  vdaFile again;
  read_text(again, w.text);
  vdaCurve* back = as_curve(again.find("C"));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->num_segments(), 2);
  EXPECT_EQ(back->segment(1).start_parameter(), 1.0);
}

// The values have at most 12 significant digits, so the default precision writes them without loss
// and the doubles can be compared exactly. A number with more digits would come back changed.
TEST_F(CurveWrite, RoundTripKeepsCountsOrdersAndValues) {
  std::vector<std::string> lines{"C1 = CURVE / 3, -1.25, 0., 0.125, 100.,"};
  lines.push_back("  4, 1.1, 2.2, 3.3, 4.4, 5.5, 6.6, 7.7, 8.8, 9.9, 10.1, 11.1, 12.1,");
  lines.push_back("  2, 1.D-5, -2.5D+3, 3., 4., 5., 6.,");
  lines.push_back("  3, 0.333333333333, 1., 2., 3., 4., 5., 6., 7., 8.");
  lines.push_back("C2 = CURVE / 0, 5.");
  // An order of 0 is not valid(), but its axes have the length the order asks for, so writing it
  // raises no message.
  lines.push_back("C3 = CURVE / 1, 0., 1., 0");
  lines.push_back("E = END");
  vdaFile original;
  auto r = read_text(original, records(lines));
  EXPECT_EQ(original.diagnostics().size(), 0);
  auto first = write_text(original);
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(first.messages, "");
  vdaFile copy;
  read_text(copy, first.text);
  EXPECT_EQ(copy.diagnostics().size(), 0);
  for (const char* name : {"C1", "C2", "C3"}) {
    SCOPED_TRACE(name);
    vdaCurve* a = as_curve(original.find(name));
    vdaCurve* b = as_curve(copy.find(name));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->num_segments(), b->num_segments());
    for (int i = 0; i < a->num_segments(); ++i) {
      const vdaCurveSegment& s = a->segment(i);
      const vdaCurveSegment& t = b->segment(i);
      EXPECT_EQ(s.order(), t.order());
      EXPECT_EQ(s.start_parameter(), t.start_parameter());
      EXPECT_EQ(s.end_parameter(), t.end_parameter());
      EXPECT_EQ(values(s.x_coeffs()), values(t.x_coeffs()));
      EXPECT_EQ(values(s.y_coeffs()), values(t.y_coeffs()));
      EXPECT_EQ(values(s.z_coeffs()), values(t.z_coeffs()));
    }
  }
  // Writing the copy must give the same text again, which also covers names and layout that the
  // loop above does not compare.
  EXPECT_EQ(write_text(copy).text, first.text);
}

TEST_F(CurveSegmentEdit, DefaultsAndCopies) {
  vdaCurveSegment s;
  EXPECT_EQ(s.order(), -1);
  EXPECT_EQ(s.start_parameter(), std::numeric_limits<double>::lowest());
  EXPECT_EQ(s.end_parameter(), std::numeric_limits<double>::lowest());
  EXPECT_EQ(s.x_coeffs().size(), 0);
  EXPECT_EQ(s.valid(), 0);

  vdaCurveSegment t = segment(2, 0.0, 1.0, {{1, 2, 3}, {4, 5, 6}});
  vdaCurveSegment& alias = t;
  t = alias;  // assignment to itself keeps the content
  EXPECT_EQ(t.order(), 2);
  EXPECT_EQ(t.coeffs(1), giPoint3(4, 5, 6));
  vdaCurveSegment u(t);
  t.set_coeffs(0, giPoint3(9, 9, 9));
  EXPECT_EQ(u.coeffs(0), giPoint3(1, 2, 3));  // a copy owns its arrays
}

TEST_F(CurveSegmentEdit, SetOrderGrowsWithZerosAndCuts) {
  vdaCurveSegment s;
  s.set_coeffs(1, giPoint3(1, 2, 3));  // index 0 is added as 0
  EXPECT_EQ(s.order(), -1);            // the order is not changed
  EXPECT_EQ(s.coeffs(0), giPoint3());
  EXPECT_EQ(s.coeffs(1), giPoint3(1, 2, 3));
  s.set_order(4);
  // The axis was 0, 2 after the call for index 1, and order 4 adds two zeros behind it. Existing
  // values keep their index.
  EXPECT_EQ(values(s.y_coeffs()), (std::vector<double>{0, 2, 0, 0}));
  s.set_order(1);
  EXPECT_EQ(values(s.z_coeffs()), (std::vector<double>{0}));
  s.set_order(-1);  // kept as given; no coefficients
  EXPECT_EQ(s.order(), -1);
  EXPECT_EQ(s.x_coeffs().size(), 0);
  EXPECT_EQ(s.z_coeffs().size(), 0);
  s.set_coeffs(-1, giPoint3(1, 1, 1));
  EXPECT_EQ(s.x_coeffs().size(), 0);
}

TEST_F(CurveSegmentEdit, SetOrderBringsEveryAxisToTheOrder) {
  // A truncated read leaves the axes of different lengths.
  vdaFile file;
  read_text(file, records({"C = CURVE / 1, 0., 1., 3, 1., 2., 3., 4.", "E = END"}));
  vdaCurve* c = as_curve(file.find("C"));
  ASSERT_NE(c, nullptr);
  vdaCurveSegment s = c->segment(0);
  EXPECT_EQ(s.y_coeffs().size(), 1);
  // The order is 3 already, but the call still has work to do: it extends y from one value and z
  // from none. A shortcut for an unchanged order would leave them short.
  s.set_order(3);
  EXPECT_EQ(values(s.x_coeffs()), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(values(s.y_coeffs()), (std::vector<double>{4, 0, 0}));
  EXPECT_EQ(values(s.z_coeffs()), (std::vector<double>{0, 0, 0}));
}

TEST_F(CurveSegmentEdit, SetSegmentCopiesFromItsOwnArrayAndIgnoresNegativeSlots) {
  vdaFile file;
  // Declared after the file, the curve is destroyed before it.
  vdaCurve c;
  c.set_segment(0, segment(2, 0.0, 1.0, {{1, 2, 3}, {4, 5, 6}}));
  // Each append may move the array the argument lives in.
  for (int i = 1; i < 40; ++i) c.set_segment(c.num_segments(), c.segment(0));
  ASSERT_EQ(c.num_segments(), 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(c.segment(i).coeffs(1), giPoint3(4, 5, 6)) << i;
  // Index 45 with 40 segments present opens a gap of five slots. The argument lies in the same
  // array, so it must survive the growth.
  c.set_segment(45, c.segment(3));  // slots 40 to 44 are default segments
  ASSERT_EQ(c.num_segments(), 46);
  EXPECT_EQ(c.segment(42).order(), -1);
  EXPECT_EQ(c.segment(45).order(), 2);
  c.set_segment(-1, c.segment(0));
  EXPECT_EQ(c.num_segments(), 46);
  // Reserving affects room only and never the number of segments; a negative amount changes
  // nothing either.
  c.segments_reserve(100);
  EXPECT_EQ(c.num_segments(), 46);
  c.segments_reserve(-5);
  EXPECT_EQ(c.num_segments(), 46);
}


// A curve that was read holds all its segments' coefficients in one block.
// Every way a host changes, copies or assigns such a curve leaves each
// segment with its own values and the block freed once (a block freed too
// early or twice is caught by the sanitizers).
std::vector<std::vector<double>> all_coefficients(const vdaCurve& c) {
  std::vector<std::vector<double>> out;
  for (int i = 0; i < c.num_segments(); ++i) {
    std::vector<double> v;
    // The axes are joined in statement order and at their actual lengths, so a curve just read
    // gives back the list it was read from, and a short axis shows as missing values and not as
    // zeros.
    for (coRealView axis : {c.segment(i).x_coeffs(), c.segment(i).y_coeffs(), c.segment(i).z_coeffs()})
      v.insert(v.end(), axis.begin(), axis.end());
    out.push_back(v);
  }
  return out;
}

TEST_F(CurveSegmentEdit, ACurveReadIntoOneBlockChangesAndCopiesLikeAnyOther) {
  const std::string text = records({"C = CURVE / 3, 0., 1., 2., 3., 2, 1., 2., 3., 4., 5., 6.,",
                                    " 3, 11., 12., 13., 14., 15., 16., 17., 18., 19.,",
                                    " 4, 21., 22., 23., 24., 25., 26., 27., 28., 29., 30., 31., 32.", "E = END"});
  const std::vector<std::vector<double>> read = {
      {1, 2, 3, 4, 5, 6}, {11, 12, 13, 14, 15, 16, 17, 18, 19}, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}};
  const std::vector<double> edited = {7, 0, 8, 0, 9, 0};  // segment(2, 1, 1) below: 7, 8, 9 at index 0 of order 2
  const vdaCurveSegment replacement = segment(2, 5., 6., {giPoint3(7, 8, 9)});
  struct Case {
    const char* what;
    // Each edit gets a freshly read curve and returns one that has to live on after the first is
    // deleted, so a row that changes the curve in place returns a copy of it.
    std::function<vdaCurve*(vdaCurve* c)> edit;  // gives the curve to look at; c is deleted after
    std::vector<std::vector<double>> expected;
  };
  const std::vector<Case> cases = {
      {"entity copy, original deleted", [](vdaCurve* c) { return new vdaCurve(*c); }, read},
      {"assigned to another curve", [&](vdaCurve* c) {
         // The target already holds a segment, so the assignment has to drop old content as well
         // as take over the new.
         auto* other = new vdaCurve;
         other->set_segment(0, replacement);
         *other = *c;
         return other;
       }, read},
      {"assigned over", [&](vdaCurve* c) {
         // This curve ends with the lambda, before the result is looked at, so the assignment must
         // have given *c coefficients of its own.
         vdaCurve other;
         other.set_segment(0, replacement);
         *c = other;
         return new vdaCurve(*c);
       }, {edited}},
      {"one segment replaced", [&](vdaCurve* c) {
         c->set_segment(1, replacement);
         return new vdaCurve(*c);
       }, {read[0], edited, read[2]}},
      {"grown past its end", [&](vdaCurve* c) {
         c->set_segment(3, replacement);
         return new vdaCurve(*c);
       }, {read[0], read[1], read[2], edited}},
      {"a segment set from another of its own", [](vdaCurve* c) {
         // Slot 0 grows from order 2 to order 4 and slot 2 then shrinks from 4 to 3. The first
         // copy must be complete before slot 2 changes, or slot 0 would change with it.
         c->set_segment(0, c->segment(2));
         c->set_segment(2, c->segment(1));
         return new vdaCurve(*c);
       }, {read[2], read[1], read[1]}},
      {"a segment copied out and edited", [](vdaCurve* c) {
         vdaCurveSegment s = c->segment(1);
         s.set_coeffs(0, giPoint3(99, 99, 99));
         // The copy is edited, grown past its order of 3 and moved twice. None of this may reach
         // the curve, so the row expects the values as read.
         s.set_order(5);
         vdaCurveSegment moved = std::move(s);
         vdaCurveSegment assigned;
         assigned = c->segment(0);
         assigned = std::move(moved);
         EXPECT_EQ(assigned.order(), 5);
         return new vdaCurve(*c);
       }, read},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vdaFile file;
    read_text(file, text);
    vdaCurve* original = as_curve(file.find("C"));
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(all_coefficients(*original), read);
    vdaCurve* result = c.edit(original);
    // The original goes before the comparison, so a result that still leaned on its block would
    // read freed memory.
    delete original;
    EXPECT_EQ(all_coefficients(*result), c.expected);
    delete result;
  }
}

// A statement that ends inside a segment keeps what arrived, in the block too.
TEST_F(CurveSegmentEdit, ACurveCutShortKeepsItsValuesInTheBlock) {
  vdaFile file;
  // The second segment needs nine values and gets two, both for x. The order stays 3 as read, so
  // order and axis lengths disagree until set_order is called.
  read_text(file, records({"C = CURVE / 2, 0., 1., 2., 2, 1., 2., 3., 4., 5., 6., 3, 11., 12.", "E = END"}));
  vdaCurve* c = as_curve(file.find("C"));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->num_segments(), 2);
  EXPECT_EQ(all_coefficients(*c), (std::vector<std::vector<double>>{{1, 2, 3, 4, 5, 6}, {11, 12}}));
  EXPECT_EQ(c->segment(1).order(), 3);
  vdaCurve copy(*c);
  EXPECT_EQ(all_coefficients(copy), all_coefficients(*c));
}

}  // namespace
