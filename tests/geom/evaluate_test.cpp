#include <gtest/gtest.h>

#include "geom/geom_support.h"

using namespace geomtest;

namespace {

vdaCurveSegment segment(std::vector<giPoint3> coeffs, double t0, double t1) {
  vdaCurveSegment s;
  s.set_order(static_cast<int>(coeffs.size()));
  for (std::size_t k = 0; k < coeffs.size(); ++k) s.set_coeffs(static_cast<int>(k), coeffs[k]);
  s.set_parameters(t0, t1);
  return s;
}

double distance(const giPoint3& a, const giPoint3& b) { return std::hypot(a.x() - b.x(), a.y() - b.y(), a.z() - b.z()); }

// Distance of p from the polyline.
double polyline_distance(const std::vector<giPoint3>& line, const giPoint3& p) {
  double best = 1e300;
  for (std::size_t k = 0; k + 1 < line.size(); ++k) {
    const giPoint3& a = line[k];
    const giPoint3& b = line[k + 1];
    const double dx = b.x() - a.x(), dy = b.y() - a.y(), dz = b.z() - a.z();
    const double len2 = dx * dx + dy * dy + dz * dz;
    double s = len2 > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy + (p.z() - a.z()) * dz) / len2 : 0;
    s = std::max(0.0, std::min(1.0, s));
    best = std::min(best, distance(p, giPoint3(a.x() + s * dx, a.y() + s * dy, a.z() + s * dz)));
  }
  return best;
}

}  // namespace

TEST(CurveEvaluation, LineAndParabolaOnTheirBreakpoints) {
  vdaFile file;
  // Segment 1 over t in [2, 4]: the parabola (u, u^2, 0) in its local u;
  // segment 2 over [4, 5]: the line from (1, 1, 0) to (1, 3, 2).
  vdaCurve curve;
  curve.set_segment(0, segment({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 2, 4));
  curve.set_segment(1, segment({{1, 1, 0}, {0, 2, 2}}, 4, 5));
  vdaCurveEvaluator eval(curve);
  ASSERT_EQ(eval.num_segments(), 2);
  giPoint3 p;
  giVector3 d;
  ASSERT_TRUE(eval.evaluate(3, p, &d));  // u = 0.5
  EXPECT_DOUBLE_EQ(p.x(), 0.5);
  EXPECT_DOUBLE_EQ(p.y(), 0.25);
  // dP/dt = dP/du / (t_i+1 - t_i): (1, 2u) / 2.
  EXPECT_DOUBLE_EQ(d.x(), 0.5);
  EXPECT_DOUBLE_EQ(d.y(), 0.5);
  ASSERT_TRUE(eval.evaluate(4.25, p, &d));
  EXPECT_DOUBLE_EQ(p.y(), 1.5);
  EXPECT_DOUBLE_EQ(p.z(), 0.5);
  EXPECT_DOUBLE_EQ(d.y(), 2);
  // Outside the range the ends hold.
  ASSERT_TRUE(eval.evaluate(-10, p));
  EXPECT_EQ(p, giPoint3(0, 0, 0));

  const double tol = 1e-3;
  vdaTessOptions options;
  options.tolerance = tol;
  vdaPolyline line;
  ASSERT_EQ(vda_curve_polyline(eval, options, line), vdaTessDone);
  // The line needs no inner point; the parabola (P'' = 2) needs n with
  // 2 / (8 n^2) <= tol: 16 pieces.
  EXPECT_EQ(line.points.size(), 16u + 1 + 1);
  for (int k = 0; k <= 2000; ++k) {
    ASSERT_TRUE(eval.evaluate(2 + 3.0 * k / 2000, p));
    EXPECT_LE(polyline_distance(line.points, p), tol);
  }
}

TEST(CurveEvaluation, QuarterCircleAsACubicHasItsKnownError) {
  vdaFile file;
  // The usual cubic through (1, 0) and (0, 1) with tangent length
  // 4/3 tan(pi/8): its radius overshoots by at most 2.7253e-4.
  const double k = 4.0 / 3.0 * std::tan(pi / 8);
  const double bx[4] = {1, 1, k, 0}, by[4] = {0, k, 1, 1};
  auto power = [](const double* b) {
    return std::vector<double>{b[0], 3 * (b[1] - b[0]), 3 * (b[0] - 2 * b[1] + b[2]), -b[0] + 3 * b[1] - 3 * b[2] + b[3]};
  };
  const auto ax = power(bx), ay = power(by);
  vdaCurve curve;
  curve.set_segment(0, segment({{ax[0], ay[0], 0}, {ax[1], ay[1], 0}, {ax[2], ay[2], 0}, {ax[3], ay[3], 0}}, 0, 90));
  vdaCurveEvaluator eval(curve);
  double lo = 1e9, hi = -1e9;
  for (int n = 0; n <= 10000; ++n) {
    giPoint3 p;
    ASSERT_TRUE(eval.evaluate(90.0 * n / 10000, p));
    const double r = std::hypot(p.x(), p.y());
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_NEAR(lo, 1, 1e-12);
  EXPECT_NEAR(hi - 1, 2.7253e-4, 1e-7);
}

TEST(SurfEvaluation, BilinearPatchAndItsNormal) {
  vdaFile file;
  // S = (u, v, u v) over [0, 2] x [1, 3]: local u = s / 2, v = (t - 1) / 2.
  vdaSurf* surf = one_patch_surf(patch(2, 2, [](int p, int q) {
    return giPoint3(p == 1 && q == 0, p == 0 && q == 1, p == 1 && q == 1);
  }), 0, 2, 1, 3);
  vdaSurfEvaluator eval(*surf);
  ASSERT_EQ(eval.usable(), 1);
  giPoint3 p;
  giVector3 ds, dt, n;
  ASSERT_TRUE(eval.evaluate(0.6, 2.4, p, &ds, &dt));
  const double u = 0.3, v = 0.7;
  EXPECT_DOUBLE_EQ(p.x(), u);
  EXPECT_DOUBLE_EQ(p.y(), v);
  EXPECT_DOUBLE_EQ(p.z(), u * v);
  EXPECT_DOUBLE_EQ(ds.x(), 0.5);  // by the global parameter
  EXPECT_DOUBLE_EQ(ds.z(), v / 2);
  EXPECT_DOUBLE_EQ(dt.z(), u / 2);
  ASSERT_TRUE(eval.normal(0.6, 2.4, n));
  const double len = std::sqrt(u * u + v * v + 1);
  EXPECT_NEAR(n.x(), -v / len, 1e-15);
  EXPECT_NEAR(n.y(), -u / len, 1e-15);
  EXPECT_NEAR(n.z(), 1 / len, 1e-15);
}

TEST(SurfEvaluation, CoefficientsRunUFastest) {
  vdaFile file;
  // u order 2, v order 3: index p + 2 q. A single 1 at index 2 is the term
  // v (p = 0, q = 1), at index 1 the term u, at index 4 the term v^2.
  struct Row {
    int index;
    double expected;  // at u = 0.5, v = 0.25
  } const rows[] = {{1, 0.5}, {2, 0.25}, {3, 0.125}, {4, 0.0625}, {5, 0.03125}};
  for (const Row& r : rows) {
    vdaSurf* surf = one_patch_surf(patch(2, 3, [&](int p, int q) { return giPoint3(p + 2 * q == r.index, 0, 0); }));
    vdaSurfEvaluator eval(*surf);
    giPoint3 pt;
    ASSERT_TRUE(eval.evaluate(0.5, 0.25, pt));
    EXPECT_DOUBLE_EQ(pt.x(), r.expected) << "index " << r.index;
  }
}

TEST(ConsEvaluation, ParametersAndTheReversedCurveMap) {
  vdaFile file;
  vdaSurf* surf = stretched_plane(1, 1, 0);
  vdaCons* cons = polygon_cons(surf, {{1, 1}, {3, 2}, {3, 5}}, false);  // tau in [0, 2]
  cons->set_parameters(10, 4);  // the 3-D curve runs from 10 down to 4
  vdaConsEvaluator eval(*cons);
  giPoint2 uv, d;
  ASSERT_TRUE(eval.evaluate(0.5, uv, &d));
  EXPECT_EQ(uv, giPoint2(2, 1.5));
  EXPECT_EQ(d, giPoint2(2, 1));
  ASSERT_TRUE(eval.evaluate(1.5, uv));
  EXPECT_EQ(uv, giPoint2(3, 3.5));
  EXPECT_DOUBLE_EQ(eval.curve_parameter(0), 10);
  EXPECT_DOUBLE_EQ(eval.curve_parameter(2), 4);
  EXPECT_DOUBLE_EQ(eval.curve_parameter(0.5), 8.5);
  // A piece run backwards starts at its first parameter.
  vdaSurfEvaluator s(*surf);
  std::vector<giPoint2> back;
  vda_cons_uv_polyline(eval, s, 1.5, 0.25, 0.01, 1000, back);
  ASSERT_GE(back.size(), 3u);
  EXPECT_EQ(back.front(), giPoint2(3, 3.5));
  EXPECT_EQ(back.back(), giPoint2(1.5, 1.25));
  EXPECT_NE(std::find(back.begin(), back.end(), giPoint2(3, 2)), back.end());  // the corner is kept
}

TEST(CircleEvaluation, DegreesFromStartToEnd) {
  vdaFile file;
  vdaCircle c;
  c.set_centre(giPoint3(10, 20, 0));
  c.set_radius(5);
  c.set_plane(giVector3(0, 1, 0), giVector3(0, 0, 1));
  c.set_angular_limits(90, 180);
  const giPoint3 p = vda_circle_point(c, 90);
  EXPECT_NEAR(p.x(), 10, 1e-12);
  EXPECT_NEAR(p.y(), 20, 1e-12);
  EXPECT_NEAR(p.z(), 5, 1e-12);
  vdaTessOptions options;
  options.tolerance = 1e-3;
  vdaPolyline line;
  ASSERT_EQ(vda_circle_polyline(c, options, line), vdaTessDone);
  EXPECT_NEAR(line.points.back().y(), 15, 1e-12);
  for (std::size_t k = 0; k + 1 < line.points.size(); ++k) {
    const giPoint3& a = line.points[k];
    const giPoint3& b = line.points[k + 1];
    // The chord's midpoint is the farthest from the arc.
    const double my = 0.5 * (a.y() + b.y()) - 20, mz = 0.5 * (a.z() + b.z());
    EXPECT_LE(5 - std::hypot(my, mz), 1e-3);
  }
}
