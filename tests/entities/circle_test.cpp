// CIRCLE: the twelve values in their two precisions, the untouched circle,
// the V/W order, and options read at every write.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"

using vdatest::read_text;
using vdatest::records;
using vdatest::text_areas;
using vdatest::write_text;
using vdatest::statement;

namespace {

// Builds circles in a vdaFile, writes them as text and checks the exact statement, the values a
// second file reads from it, or both. make_circle fills a circle through its setters; as_circle
// turns a lookup by name into a typed pointer, null when the name is absent or belongs to another
// class, so tests assert it before use. The numeric options live outside the files, so tests that
// compare written digits hold a DefaultOptions first.
vdaCircle* as_circle(vdaObject* e) { return e && e->isa(vdaCircle::id) ? static_cast<vdaCircle*>(e) : nullptr; }


// A vdaFile must exist before the call: the new circle joins the current file, which is how
// write_text(file) finds it without being handed it. Callers leave it to the file and do not
// delete it.
vdaCircle* make_circle(const char* name, giPoint3 centre, double radius, giVector3 v, giVector3 w, double start,
                       double end) {
  auto* c = new vdaCircle;
  c->rename(name);
  c->set_centre(centre);
  c->set_radius(radius);
  c->set_plane(v, w);
  c->set_angular_limits(start, end);
  return c;
}

// Puts the numeric options back however a test ends.
struct DefaultOptions {
  // Restored on entry as well, so an option changed by an earlier test cannot alter the digits
  // expected here.
  DefaultOptions() { qvo_resource_table_inquire()->restore_defaults(); }
  ~DefaultOptions() { qvo_resource_table_inquire()->restore_defaults(); }
};

TEST(Circle, StatementIsWrittenAsTheFormatGivesIt) {
  DefaultOptions options;
  vdaFile file;
  make_circle("C1", {10, 20, 0}, 5, {1, 0, 0}, {0, 1, 0}, 0, 90);
  make_circle("C2", {0, 0, 0}, 1, {1, 0, 0}, {0, 1, 0}, 45, 120);
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(statement(w.text, "C1"), std::vector<std::string>{"C1 = CIRCLE / 10.,20.,0.,5.,1.,0.,0.,0.,1.,0.,0.,90."});
  EXPECT_EQ(statement(w.text, "C2"), std::vector<std::string>{"C2 = CIRCLE / 0.,0.,0.,1.,1.,0.,0.,0.,1.,0.,45.,120."});
}

// Nobody filled it in: ten geometric and two parametric lowest doubles, each
// value whole on its record with the "," left at the record's end.
TEST(Circle, UntouchedCircleWritesTheLowestDoubleOverSeveralRecords) {
  DefaultOptions options;
  vdaFile file;
  auto* c = new vdaCircle;
  c->rename("C0");
  const double lowest = std::numeric_limits<double>::lowest();
  EXPECT_EQ(c->radius(), lowest);
  EXPECT_EQ(c->start_angle(), lowest);
  EXPECT_EQ(c->end_angle(), lowest);
  EXPECT_EQ(c->centre(), giPoint3(lowest, lowest, lowest));
  EXPECT_EQ(c->plane_v(), giVector3(lowest, lowest, lowest));
  EXPECT_EQ(c->plane_w(), giVector3(lowest, lowest, lowest));

  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.messages, "");
  // Geometric values keep 7 significant digits and parametric ones 12. Both cuts round towards
  // zero here (1.79769313486|23), so the text still stands for a finite double.
  const std::string g = "-1.797693D+308";
  const std::string p = "-1.79769313486D+308";
  // The first record takes 14 characters of opening and three values of 15 with their commas, 59
  // in all; a fourth would make 74, more than the 72 of the full record in the precision test
  // below.
  EXPECT_EQ(statement(w.text, "C0"), (std::vector<std::string>{
                                         "C0 = CIRCLE / " + g + "," + g + "," + g + ",",
                                         g + "," + g + "," + g + "," + g + ",",
                                         g + "," + g + "," + g + "," + p + ",",
                                         p,
                                     }));
  // And it reads back as it was, the lowest double being finite.
  vdaFile again;
  read_text(again, w.text);
  vdaCircle* back = as_circle(again.find("C0"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(again.diagnostics().size(), 0);
  // Digits dropped in writing stay lost: the radius returns with seven and the angle with twelve,
  // so neither equals the lowest double any more.
  EXPECT_DOUBLE_EQ(back->radius(), -1.797693e308);
  EXPECT_DOUBLE_EQ(back->end_angle(), -1.79769313486e308);
}

TEST(Circle, PlaneTakesVFirstAndWritesItFirst) {
  DefaultOptions options;
  vdaFile file;
  const giVector3 a(1, 2, 3), b(4, 5, 6);
  vdaCircle* c = make_circle("C", {0, 0, 0}, 1, a, b, 0, 1);
  EXPECT_EQ(c->plane_v(), a);
  EXPECT_EQ(c->plane_w(), b);
  EXPECT_EQ(statement(write_text(file).text, "C"),
            std::vector<std::string>{"C = CIRCLE / 0.,0.,0.,1.,1.,2.,3.,4.,5.,6.,0.,1."});
  // If the getters return references, storing the first vector before copying the second would
  // leave both equal to b; the swap has to come out complete.
  c->set_plane(c->plane_w(), c->plane_v());  // arguments from the circle itself
  EXPECT_EQ(c->plane_v(), b);
  EXPECT_EQ(c->plane_w(), a);
}

TEST(Circle, StatementIsReadInOrder) {
  vdaFile file;
  // One statement spans three records, blanks around values do not count, and D marks the
  // exponent: -3.D1 is -30 and 2.7D+02 is 270.
  auto r =
      read_text(file, records({"C = CIRCLE / 1.,2.,3., 4.5,", "  1.,0.,0., 0.,1.,0.,", "  -3.D1, 2.7D+02", "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(file.diagnostics().size(), 0);
  vdaCircle* c = as_circle(file.find("C"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->centre(), giPoint3(1, 2, 3));
  EXPECT_EQ(c->radius(), 4.5);
  EXPECT_EQ(c->plane_v(), giVector3(1, 0, 0));
  EXPECT_EQ(c->plane_w(), giVector3(0, 1, 0));
  EXPECT_EQ(c->start_angle(), -30.0);
  EXPECT_EQ(c->end_angle(), 270.0);
  EXPECT_EQ(c->keyword(), "CIRCLE");
  EXPECT_EQ(&c->objtype(), &vdaCircle::type());
  // typeof also accepts a base class, while isa wants the exact class, which is the test as_circle
  // makes.
  EXPECT_TRUE(c->typeof(vdaObject::id));
  EXPECT_FALSE(c->isa(vdaObject::id));
}

// Negative radius and odd plane vectors are carried as given; a statement
// cut short sets what arrived, zero for the rest, and is reported.
TEST(Circle, ValuesAreCarriedAndShortStatementsReported) {
  vdaFile file;
  read_text(file, records({"C = CIRCLE / 0.,0.,0., -2., 3.,3.,3., 3.,3.,3., 400., -400.", "S = CIRCLE / 1., 2.,",
                           "  3., 4.", "N = CIRCLE / 0.,0.,0.,1.,1.,0.,0.,0.,1.,0.,0.,1.", "E = END"}));
  vdaCircle* c = as_circle(file.find("C"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->radius(), -2.0);
  EXPECT_EQ(c->plane_v(), c->plane_w());
  EXPECT_EQ(c->start_angle(), 400.0);
  EXPECT_EQ(c->end_angle(), -400.0);
  vdaCircle* s = as_circle(file.find("S"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->centre(), giPoint3(1, 2, 3));
  EXPECT_EQ(s->radius(), 4.0);
  // S gives four of its twelve values; the other eight become zero, not the lowest double that an
  // untouched circle holds.
  EXPECT_EQ(s->plane_v(), giVector3(0, 0, 0));
  EXPECT_EQ(s->end_angle(), 0.0);
  ASSERT_EQ(file.diagnostics().size(), 1);
  EXPECT_EQ(file.diagnostics().entries()[0].kind, vdaDiagIncompleteStatement);
  EXPECT_EQ(file.diagnostics().entries()[0].name, "S");
  EXPECT_NE(as_circle(file.find("N")), nullptr);
}

// Only the angles take the parametric precision, which is read again at
// every write.
TEST(Circle, AnglesTakeTheParametricPrecisionOfTheMoment) {
  DefaultOptions options;
  vdaFile file;
  make_circle("C", {1.0 / 3, 0, 0}, 2.0 / 3, {1, 0, 0}, {0, 1, 0}, 1.0 / 3, 2.0 / 3);
  EXPECT_EQ(statement(write_text(file).text, "C"),
            (std::vector<std::string>{"C = CIRCLE / 0.3333333,0.,0.,0.6666667,1.,0.,0.,0.,1.,0.,0.333333333333,",
                                      "0.666666666667"}));
  // Nothing in the circle changes between the two writes. With three digits the angles shrink to
  // 0.333 and 0.667 and the statement fits one record again, while centre and radius keep their
  // seven.
  qvo_resource_table_inquire()->set_resource("qvoOptDoubleParametricPrecision", 3);
  EXPECT_EQ(statement(write_text(file).text, "C"),
            std::vector<std::string>{"C = CIRCLE / 0.3333333,0.,0.,0.6666667,1.,0.,0.,0.,1.,0.,0.333,0.667"});
}

TEST(Circle, WriteReadRoundTripKeepsBothPrecisions) {
  DefaultOptions options;
  vdaFile file;
  make_circle("C", {123.456789, -9.87654321e-5, 3e10}, 0.1234567891, {0.6, 0.8, 1e-9}, {-0.8, 0.6, 0}, 12.3456789012345,
              359.999999999999);
  auto w = write_text(file);
  ASSERT_EQ(w.result, 1);
  vdaFile again;
  read_text(again, w.text);
  EXPECT_EQ(again.diagnostics().size(), 0);
  vdaCircle* c = as_circle(again.find("C"));
  ASSERT_NE(c, nullptr);
  // The bound is relative: half a unit of the last digit for a number starting with 1. The radius
  // 0.1234567891 is written 0.1234568, a relative error of about 9e-8, which passes for 7 digits
  // (5e-7) and fails for 9 (5e-9).
  auto close = [](double expected, double got, double digits) {
    return std::fabs(got - expected) <= 0.5 * std::pow(10.0, 1 - digits) * std::fabs(expected);
  };
  EXPECT_TRUE(close(123.456789, c->centre().x(), 7));
  EXPECT_TRUE(close(-9.87654321e-5, c->centre().y(), 7));
  EXPECT_TRUE(close(3e10, c->centre().z(), 7));
  EXPECT_TRUE(close(0.1234567891, c->radius(), 7));
  EXPECT_FALSE(close(0.1234567891, c->radius(), 9));  // geometric, not parametric
  EXPECT_TRUE(close(0.6, c->plane_v().x(), 7) && close(1e-9, c->plane_v().z(), 7));
  EXPECT_TRUE(close(-0.8, c->plane_w().x(), 7) && close(0.6, c->plane_w().y(), 7));
  EXPECT_TRUE(close(12.3456789012345, c->start_angle(), 12));
  EXPECT_FALSE(close(12.3456789012345, c->start_angle(), 14));
  EXPECT_TRUE(close(359.999999999999, c->end_angle(), 12));
  // Values already rounded must produce the same digits again, so the whole text is compared, not
  // only the circle's statement.
  EXPECT_EQ(write_text(again).text, w.text);
}

}  // namespace
