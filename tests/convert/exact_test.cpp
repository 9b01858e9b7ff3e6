// Curves, surfaces and curves on surfaces become B-splines that equal them:
// sampled against vda_geom's evaluators, the one meaning of each entity.
#include <Geom2d_BSplineCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>

#include "convert_support.h"
#include "vda/convert/vdaShapes.h"

using namespace converttest;

namespace {

// Distance between a point of the B-spline and one of the evaluator, which use different point
// types.
double gap3(const gp_Pnt& p, const giPoint3& q) {
  return std::sqrt((p.X() - q.x()) * (p.X() - q.x()) + (p.Y() - q.y()) * (p.Y() - q.y()) + (p.Z() - q.z()) * (p.Z() - q.z()));
}

}  // namespace

// Builds one curve segment per degree over [0, 1], where the segment's own parameter and the
// spline's coincide, so both sides can be evaluated at the same u.
TEST(BasisChange, OneSegmentOfEveryDegreeBecomesItsBezierForm) {
  // Degrees 1 to 24, with coefficients of mixed sign and size: the
  // B-spline's de Casteljau against the evaluator's Horner.
  vdaFile file;
  for (int n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    vdaCurve curve;
    vdaCurveSegment seg;
    // The order counts coefficients, so it is one more than the degree.
    seg.set_order(n + 1);
    // The x coefficients run 1, -1, 0.6, -0.4 and so on, which makes terms cancel. The y
    // coefficients are 0, 1, 2 and up, so y grows to 300 at u = 1 for degree 24.
    for (int k = 0; k <= n; ++k) seg.set_coeffs(k, giPoint3((k % 2 ? -1.0 : 1.0) * (1.0 + k) / (1.0 + k * k), k, 1));
    seg.set_parameters(0, 1);
    curve.set_segment(0, seg);
    Handle(Geom_BSplineCurve) spline = vda_curve_bspline(curve);
    ASSERT_FALSE(spline.IsNull());
    EXPECT_EQ(spline->Degree(), n);
    // Two distinct knots mean a single span, with nothing inserted between the ends.
    EXPECT_EQ(spline->NbKnots(), 2);
    vdaCurveEvaluator ev(curve);
    for (double u : {0.0, 0.13, 0.5, 0.77, 1.0}) {
      giPoint3 p;
      ev.evaluate(u, p);
      // The tolerance grows with y, the largest coordinate at the high degrees: at y = 300 it is
      // 3e-10. Below 1 it stays at 1e-12.
      EXPECT_LE(gap3(spline->Value(u), p), 1e-12 * std::max(1.0, std::fabs(p.y()))) << "u " << u;
    }
  }
}

// Walks each part three times, for curves, surfaces and curves on surfaces, and compares each
// B-spline with the evaluator at sampled parameters. The permitted error scales with the part,
// plus half of any gap the conversion reports.
TEST(Exactness, EveryCurveSurfaceAndConsOfEveryPartEqualsItsEvaluator) {
  for (const Part& part : parts()) {
    SCOPED_TRACE(part.label);
    auto file = read_text(part.text);
    // part_size() returns at least 1, so the bound never drops below 1e-12. A part with a diagonal
    // of 500 gets 5e-10.
    const double size = part_size(*file), bound = 1e-12 * size;
    int checked = 0;
    for (const vdaCurve* c : all_of<vdaCurve>(*file)) {
      SCOPED_TRACE(c->name().str());
      double seam = 0;
      Handle(Geom_BSplineCurve) spline = vda_curve_bspline(*c, nullptr, &seam);
      ASSERT_FALSE(spline.IsNull());
      vdaCurveEvaluator ev(*c);
      for (int i = 0; i < ev.num_segments(); ++i)
        for (int s = 0; s <= 10; ++s) {
          // The spline takes the curve's overall parameter, the evaluator the segment's own from 0
          // to 1. Samples 0 and 10 are the segment's ends, so an inner joint is compared from both
          // sides.
          const double t = ev.segment_start(i) + (ev.segment_end(i) - ev.segment_start(i)) * s / 10;
          giPoint3 p;
          ev.evaluate_segment(i, s / 10.0, p);
          // Segments that part meet in the middle of their gap.
          EXPECT_LE(gap3(spline->Value(t), p), bound + 0.5 * seam) << "segment " << i << " u " << s / 10.0;
        }
      ++checked;
    }
    for (const vdaSurf* s : all_of<vdaSurf>(*file)) {
      SCOPED_TRACE(s->name().str());
      double seam = 0;
      Handle(Geom_BSplineSurface) spline = vda_surf_bspline(*s, nullptr, &seam);
      ASSERT_FALSE(spline.IsNull());
      vdaSurfEvaluator ev(*s);
      const auto& ub = ev.u_breakpoints();
      const auto& vb = ev.v_breakpoints();
      for (int i = 0; i < ev.num_patches_in_u(); ++i)
        for (int j = 0; j < ev.num_patches_in_v(); ++j)
          for (int a = 0; a <= 6; ++a)
            for (int b = 0; b <= 6; ++b) {
              // Breakpoints i and i + 1 enclose patch i. With a = 3 the spline is asked halfway
              // between them and the evaluator at 0.5 within the patch.
              const double u = ub[i] + (ub[i + 1] - ub[i]) * a / 6, v = vb[j] + (vb[j + 1] - vb[j]) * b / 6;
              giPoint3 p;
              ev.evaluate_patch(i, j, a / 6.0, b / 6.0, p);
              EXPECT_LE(gap3(spline->Value(u, v), p), bound + 0.5 * seam) << "patch " << i << "," << j;
            }
      ++checked;
    }
    for (const vdaCons* k : all_of<vdaCons>(*file)) {
      SCOPED_TRACE(k->name().str());
      double seam = 0, space_seam = 0;
      Handle(Geom2d_BSplineCurve) plane = vda_cons_bspline(*k, nullptr, &seam);
      ASSERT_FALSE(plane.IsNull());
      vdaConsEvaluator ev(*k);
      Handle(Geom_BSplineCurve) space = vda_cons_space_curve(*k);
      const vdaObject* target = k->curve_3d()();
      // Both directions count: a space curve must exist when a CURVE is referenced and must be
      // null when none is.
      ASSERT_EQ(space.IsNull(), !target) << "a CONS with a CURVE has its space curve";
      // Called just for the gap it reports; the spline it returns is dropped. The space curve is
      // built from this CURVE, so it may miss by the same half gap.
      if (target) vda_curve_bspline(static_cast<const vdaCurve&>(*target), nullptr, &space_seam);
      for (int s = 0; s <= 40; ++s) {
        const double tau = ev.start_parameter() + (ev.end_parameter() - ev.start_parameter()) * s / 40;
        giPoint2 uv;
        ev.evaluate(tau, uv);
        // These are surface parameters, not lengths in space, so the tolerance follows the size of
        // the coordinate itself instead of the part.
        EXPECT_NEAR(plane->Value(tau).X(), uv.x(), 1e-12 * std::max(1.0, std::fabs(uv.x())) + 0.5 * seam);
        EXPECT_NEAR(plane->Value(tau).Y(), uv.y(), 1e-12 * std::max(1.0, std::fabs(uv.y())) + 0.5 * seam);
        if (space.IsNull()) continue;
        giPoint3 p;
        // The CONS parameter has to be mapped to the CURVE's own before the CURVE can be
        // evaluated.
        vdaCurveEvaluator(static_cast<const vdaCurve&>(*target)).evaluate(ev.curve_parameter(tau), p);
        EXPECT_LE(gap3(space->Value(tau), p), bound + 0.5 * space_seam) << "tau " << tau;
      }
      ++checked;
    }
    // Without this a part that yielded no entities would pass with nothing compared.
    EXPECT_GT(checked, 0);
  }
}

namespace {

// Builds a segment from its power coefficients, constant term first. Their number sets the order,
// so four make a cubic; t0 and t1 place it on the curve's parameter.
vdaCurveSegment segment(std::vector<giPoint3> coeffs, double t0, double t1) {
  vdaCurveSegment s;
  s.set_order(static_cast<int>(coeffs.size()));
  for (std::size_t k = 0; k < coeffs.size(); ++k) s.set_coeffs(static_cast<int>(k), coeffs[k]);
  s.set_parameters(t0, t1);
  return s;
}

}  // namespace

// Joins segments of different order into one spline, then maps a CONS onto that curve forwards,
// backwards and over just a part of it.
TEST(Exactness, MixedOrdersKnotsAndTheConsMapBothWays) {
  vdaFile file;
  auto* curve = new vdaCurve;
  // A line segment (order 2) followed by a cubic (order 4) that starts at its end.
  curve->set_segment(0, segment({{0, 0, 0}, {10, 0, 0}}, 2, 3));
  curve->set_segment(1, segment({{10, 0, 0}, {5, 5, 0}, {0, -3, 1}, {1, 0, 2}}, 3, 5));
  Handle(Geom_BSplineCurve) spline = vda_curve_bspline(*curve);
  ASSERT_FALSE(spline.IsNull());
  // The line is raised to the cubic's degree, because a B-spline has one degree for its whole
  // length.
  EXPECT_EQ(spline->Degree(), 3);
  ASSERT_EQ(spline->NbKnots(), 3);
  EXPECT_EQ(spline->Knot(1), 2);
  EXPECT_EQ(spline->Knot(2), 3);
  EXPECT_EQ(spline->Knot(3), 5);
  // A knot repeated as often as the degree guarantees only that the pieces meet; the direction may
  // change there, as it does between this line and cubic.
  EXPECT_EQ(spline->Multiplicity(2), 3);
  struct Case {
    double s1, s2;  // the CONS's map onto the curve
  };
  // Whole curve forwards, whole curve backwards, and a stretch that begins inside the line and
  // ends inside the cubic.
  const Case cases[] = {{2, 5}, {5, 2}, {2.5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s1);
    auto* cons = new vdaCons;
    vdaConsSegment seg;
    seg.set_order(2);
    seg.set_coeffs(0, giPoint2(0, 0));
    seg.set_coeffs(1, giPoint2(1, 0));
    seg.set_parameters(0, 1);
    cons->set_segment(0, seg);
    cons->set_curve_3d(vdaObjectPtr(curve));
    cons->set_parameters(c.s1, c.s2);
    Handle(Geom_BSplineCurve) space = vda_cons_space_curve(*cons);
    ASSERT_FALSE(space.IsNull());
    // The whole curve, [2, 5], in the CONS's parameter.
    const double a = (2 - c.s1) / (c.s2 - c.s1), b = (5 - c.s1) / (c.s2 - c.s1);
    // For the map 2.5 to 4, a is -1/3 and b is 5/3: the space curve reaches beyond the CONS's own
    // [0, 1]. For 5 to 2, a is 1 and b is 0, hence min and max.
    EXPECT_NEAR(space->FirstParameter(), std::min(a, b), 1e-15);
    EXPECT_NEAR(space->LastParameter(), std::max(a, b), 1e-15);
    vdaCurveEvaluator ev(*curve);
    for (double tau : {0.0, 0.3, 1.0}) {
      giPoint3 p;
      ev.evaluate(c.s1 + (c.s2 - c.s1) * tau, p);
      EXPECT_LE(gap3(space->Value(tau), p), 1e-12) << "tau " << tau;
    }
  }
}

// Each case must give a null spline and exactly the expected message, so rewording a message in
// the converter means changing it here. Messages count segments from 1, while set_segment() counts
// from 0. In the gap case the segments do meet in space, at (1, 0, 0); only their parameters,
// ending at 1 and starting at 2, leave a hole.
TEST(Exactness, WhatCannotBeEvaluatedGivesNoBSplineAndSaysWhy) {
  vdaFile file;
  struct Case {
    const char* label;
    std::vector<vdaCurveSegment> segments;
    const char* why;
  };
  vdaCurveSegment unfilled;  // order -1
  const Case cases[] = {
      {"no segment", {}, "no segment can be evaluated"},
      {"order not set", {unfilled}, "1 segment(s) cannot be evaluated"},
      {"gap in parameter", {segment({{0, 0, 0}, {1, 0, 0}}, 0, 1), segment({{1, 0, 0}, {1, 0, 0}}, 2, 3)},
       "segment 2 does not start where segment 1 ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vdaCurve curve;
    for (std::size_t i = 0; i < c.segments.size(); ++i) curve.set_segment(static_cast<int>(i), c.segments[i]);
    std::string why;
    EXPECT_TRUE(vda_curve_bspline(curve, &why).IsNull());
    EXPECT_EQ(why, c.why);
  }
}
