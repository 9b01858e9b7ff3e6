// VDA-FS entities to Open CASCADE shapes.
//
// Geometry comes from vda_geom's evaluators, which decide what a CURVE,
// SURF or CONS means and which of its pieces can be evaluated; the
// coefficients of the pieces they accept are changed to the Bernstein basis
// here, exactly up to rounding. What cannot be made (pieces left out,
// degenerate edges, loops that do not close, collapsed patches) is reported
// and never handed to Open CASCADE.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepLib.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <Geom_Circle.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <ShapeFix_Face.hxx>
#include <ShapeFix_Solid.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "convert_support.h"
#include "vda/convert/vdaShapes.h"
#include "vda/entities/vdaEntities.h"
#include "vda/geom/vdaGeomOutput.h"
#include "vda/geom/vdaTessellate.h"

using vdaconvert::entry;

namespace {

// Converts VDA-FS CURVE, CONS and SURF entities into Open CASCADE B-splines with one knot span per
// segment or patch. The curve functions build an evaluator, refuse broken parameter ranges through
// pieces_contiguous, gather Bernstein poles in a PiecewiseBezier and construct the B-spline from
// them; surfaces do the same on a two-dimensional pole grid. Joints where neighbours disagree are
// averaged, and functions with a seam_gap argument return the size of the disagreement. The global
// functions catch exceptions and answer with a null handle and a reason, while curve_runs lets
// exceptions through to its caller.
std::string name_of(const vdaObject& e) { return e.name().str(); }

// Poles of a piecewise polynomial in n dimensions, the pieces' Bernstein
// forms laid end to end; a pole two pieces share becomes their mean.
struct PiecewiseBezier {
  // Starts at one, so a constant segment of order 1 is raised to a line with two equal poles.
  int dims = 3, degree = 1;
  std::vector<double> knots;   // the breakpoints
  std::vector<double> poles;   // dims values per pole
  double seam_gap = 0;

  // Adds piece i (poles i * degree .. (i + 1) * degree) from its power
  // coefficients per axis.
  void add_piece(int i, const std::vector<const double*>& axes, int order) {
    // Pieces must come in rising i, after `poles` has been sized, because the first pole of piece
    // i is compared with what piece i - 1 left there. With degree 3, piece 0 fills poles 0 to 3
    // and piece 1 fills 3 to 6, so they share pole 3.
    std::vector<double> b(static_cast<std::size_t>(degree) + 1);
    double gap2 = 0;
    for (int d = 0; d < dims; ++d) {
      vdaconvert::power_to_bezier(axes[static_cast<std::size_t>(d)], order, degree, b.data());
      for (int k = 0; k <= degree; ++k) {
        double& slot = poles[static_cast<std::size_t>((i * degree + k) * dims + d)];
        if (k == 0 && i > 0) {
          // Squares add up over the axes, so the gap is a distance between points, and the old
          // value must be read before the mean replaces it. Values 1.0 and 1.2 on one axis give a
          // gap of 0.2 and a pole at 1.1.
          gap2 += (slot - b[0]) * (slot - b[0]);
          slot = 0.5 * (slot + b[0]);
        } else {
          slot = b[static_cast<std::size_t>(k)];
        }
      }
    }
    seam_gap = std::max(seam_gap, std::sqrt(gap2));
  }
};

// End knots get degree + 1 so the curve starts and ends on its outer poles; inner knots get
// degree, which promises no more than C0 at a joint. Two pieces of degree 3 give 4, 3, 4, whose
// sum 11 is the 7 poles plus the degree plus 1.
void mults_for(int pieces, int degree, TColStd_Array1OfInteger& mults) {
  for (int i = 1; i <= pieces + 1; ++i) mults(i) = (i == 1 || i == pieces + 1) ? degree + 1 : degree;
}

// A B-spline has one unbroken knot range, so a skipped, absent or detached segment rules it out.
// `why` is set on refusal only, and its segment numbers count from one.
template <class Evaluator>
bool pieces_contiguous(const Evaluator& ev, std::string& why) {
  if (ev.num_skipped()) {
    why = std::to_string(ev.num_skipped()) + " segment(s) cannot be evaluated";
    return false;
  }
  if (ev.num_segments() == 0) {
    why = "no segment can be evaluated";
    return false;
  }
  for (int i = 1; i < ev.num_segments(); ++i) {
    // Compared exactly: the shared breakpoint is stored once, as the start of the later segment,
    // so a difference would move the end of the earlier one.
    if (ev.segment_start(i) != ev.segment_end(i - 1)) {
      why = "segment " + std::to_string(i + 1) + " does not start where segment " + std::to_string(i) + " ends";
      return false;
    }
  }
  return true;
}

void set_why(std::string* out, const std::string& why) {
  if (out) *out = why;
}

// Segments first .. last - 1 of the evaluator (all when last < 0).
PiecewiseBezier curve_poles(const vdaCurveEvaluator& ev, const vdaCurve& curve, int first = 0, int last = -1) {
  if (last < 0) last = ev.num_segments();
  PiecewiseBezier pb;
  pb.dims = 3;
  // The highest order in the run sets the common degree: orders 2 and 4 give degree 3, and two
  // segments then need 2 * 3 + 1 = 7 poles.
  for (int i = first; i < last; ++i) pb.degree = std::max(pb.degree, ev.segment_order(i) - 1);
  const int n = last - first;
  pb.poles.assign(static_cast<std::size_t>((n * pb.degree + 1) * 3), 0.0);
  for (int i = first; i < last; ++i) {
    // The evaluator may have passed over segments, so its index is mapped back before the entity
    // is asked for coefficients.
    const vdaCurveSegment& s = curve.segment(ev.segment_source(i));
    pb.add_piece(i - first, {s.x_coeffs().data(), s.y_coeffs().data(), s.z_coeffs().data()}, ev.segment_order(i));
    pb.knots.push_back(ev.segment_start(i));
  }
  pb.knots.push_back(ev.segment_end(last - 1));
  return pb;
}

// The curve in the parameter tau with t = alpha tau + beta.
Handle(Geom_BSplineCurve) make_curve(const PiecewiseBezier& pb, double alpha, double beta) {
  const int n = static_cast<int>(pb.knots.size()) - 1, np = n * pb.degree + 1;
  TColgp_Array1OfPnt poles(1, np);
  TColStd_Array1OfReal knots(1, n + 1);
  TColStd_Array1OfInteger mults(1, n + 1);
  // A negative alpha turns the direction round while knots must still rise, so poles and knots are
  // both read from the back. With alpha -2 and beta 10 the knots 0, 4, 10 become 0, 3, 5.
  const bool reversed = alpha < 0;
  for (int k = 0; k < np; ++k) {
    const int src = reversed ? np - 1 - k : k;
    const double* p = pb.poles.data() + 3 * src;
    poles(k + 1) = gp_Pnt(p[0], p[1], p[2]);
  }
  for (int i = 0; i <= n; ++i) {
    const double t = pb.knots[static_cast<std::size_t>(reversed ? n - i : i)];
    knots(i + 1) = (alpha == 1 && beta == 0) ? t : (t - beta) / alpha;
  }
  mults_for(n, pb.degree, mults);
  return new Geom_BSplineCurve(poles, knots, mults, pb.degree);
}

}  // namespace

// On success `why` is left untouched and seam_gap, if given, receives the largest joint gap. The
// B-spline keeps the CURVE's own parameter, as alpha is 1 and beta 0.
Handle(Geom_BSplineCurve) vda_curve_bspline(const vdaCurve& curve, std::string* why, double* seam_gap) {
  try {
    const vdaCurveEvaluator ev(curve);
    std::string reason;
    if (!pieces_contiguous(ev, reason)) {
      set_why(why, reason);
      return nullptr;
    }
    const PiecewiseBezier pb = curve_poles(ev, curve);
    if (seam_gap) *seam_gap = pb.seam_gap;
    return make_curve(pb, 1, 0);
  } catch (...) {
    set_why(why, vdaconvert::describe_current_exception());
    return nullptr;
  }
}

namespace vdaconvert {

// Cuts the CURVE where consecutive segments lie further apart than the tolerance, instead of
// bridging the jump with an averaged pole. Four segments with a jump after the second give runs
// over segments 0 to 1 and 2 to 3. An empty result means the pieces were refused, with the reason
// in `why`.
std::vector<Handle(Geom_BSplineCurve)> curve_runs(const vdaCurve& curve, double tolerance, std::string& why) {
  std::vector<Handle(Geom_BSplineCurve)> runs;
  const vdaCurveEvaluator ev(curve);
  if (!pieces_contiguous(ev, why)) return runs;
  int first = 0;
  for (int i = 1; i <= ev.num_segments(); ++i) {
    // The position past the last segment counts as a split, which flushes the final run and keeps
    // the evaluation below from asking for a segment that does not exist.
    bool split = i == ev.num_segments();
    if (!split) {
      giPoint3 end, start;
      ev.evaluate_segment(i - 1, 1, end);
      ev.evaluate_segment(i, 0, start);
      const double dx = end.x() - start.x(), dy = end.y() - start.y(), dz = end.z() - start.z();
      split = std::sqrt(dx * dx + dy * dy + dz * dz) > tolerance;
    }
    if (split) {
      runs.push_back(make_curve(curve_poles(ev, curve, first, i), 1, 0));
      first = i;
    }
  }
  return runs;
}

}  // namespace vdaconvert

// Reparametrizes the CURVE behind a CONS to run in the CONS's parameter. The map is sampled at
// both ends and taken as linear: CONS 0..1 onto CURVE 2..6 gives alpha 4 and beta 2. The whole
// CURVE is converted, so one spanning 0..10 gets knots from -0.5 to 2, beyond the CONS's own
// range.
Handle(Geom_BSplineCurve) vda_cons_space_curve(const vdaCons& cons, std::string* why) {
  try {
    const vdaObject* target = cons.curve_3d()();
    if (!target || !target->isa(vdaCurve::id)) {
      set_why(why, "names no CURVE");
      return nullptr;
    }
    const vdaCurve& curve = static_cast<const vdaCurve&>(*target);
    const vdaCurveEvaluator ev(curve);
    std::string reason;
    if (!pieces_contiguous(ev, reason)) {
      set_why(why, "its CURVE " + name_of(curve) + ": " + reason);
      return nullptr;
    }
    const vdaConsEvaluator cev(cons);
    if (cev.num_segments() == 0) {
      set_why(why, "no segment can be evaluated");
      return nullptr;
    }
    const double tau0 = cev.start_parameter(), tau1 = cev.end_parameter();
    const double t0 = cev.curve_parameter(tau0), t1 = cev.curve_parameter(tau1);
    const double alpha = (t1 - t0) / (tau1 - tau0), beta = t0 - alpha * tau0;
    // Equal tau values divide by zero and show up as non-finite; equal t values give alpha 0, by
    // which make_curve would divide.
    if (!std::isfinite(alpha) || !std::isfinite(beta) || alpha == 0) {
      set_why(why, "its parameter map onto the CURVE is degenerate");
      return nullptr;
    }
    return make_curve(curve_poles(ev, curve), alpha, beta);
  } catch (...) {
    set_why(why, vdaconvert::describe_current_exception());
    return nullptr;
  }
}

// Uses the same pole layout and averaging as the space curve with two values per pole, so the gap
// is measured in surface parameters, not in model units.
Handle(Geom2d_BSplineCurve) vda_cons_bspline(const vdaCons& cons, std::string* why, double* seam_gap) {
  try {
    const vdaConsEvaluator ev(cons);
    std::string reason;
    if (!pieces_contiguous(ev, reason)) {
      set_why(why, reason);
      return nullptr;
    }
    PiecewiseBezier pb;
    pb.dims = 2;
    for (int i = 0; i < ev.num_segments(); ++i) pb.degree = std::max(pb.degree, ev.segment_order(i) - 1);
    const int n = ev.num_segments(), np = n * pb.degree + 1;
    pb.poles.assign(static_cast<std::size_t>(np * 2), 0.0);
    for (int i = 0; i < n; ++i) {
      const vdaConsSegment& s = cons.segment(ev.segment_source(i));
      pb.add_piece(i, {s.u_coeffs().data(), s.v_coeffs().data()}, ev.segment_order(i));
      pb.knots.push_back(ev.segment_start(i));
    }
    pb.knots.push_back(ev.segment_end(n - 1));
    if (seam_gap) *seam_gap = pb.seam_gap;
    TColgp_Array1OfPnt2d poles(1, np);
    for (int k = 0; k < np; ++k) poles(k + 1) = gp_Pnt2d(pb.poles[2 * static_cast<std::size_t>(k)], pb.poles[2 * static_cast<std::size_t>(k) + 1]);
    TColStd_Array1OfReal knots(1, n + 1);
    TColStd_Array1OfInteger mults(1, n + 1);
    for (int i = 0; i <= n; ++i) knots(i + 1) = pb.knots[static_cast<std::size_t>(i)];
    mults_for(n, pb.degree, mults);
    return new Geom2d_BSplineCurve(poles, knots, mults, pb.degree);
  } catch (...) {
    set_why(why, vdaconvert::describe_current_exception());
    return nullptr;
  }
}

// Refuses holes and breakpoints that do not rise, finds common degrees, adds the patches onto one
// shared pole grid, then divides each pole by its number of contributions. Two patches in u by one
// in v, of degrees 3 and 1, share a grid of 7 by 2 poles. Here seam_gap is the largest difference
// in a single coordinate, not a distance.
Handle(Geom_BSplineSurface) vda_surf_bspline(const vdaSurf& surf, std::string* why, double* seam_gap) {
  try {
    const vdaSurfEvaluator ev(surf);
    const int nu = ev.num_patches_in_u(), nv = ev.num_patches_in_v();
    if (!ev.usable() || nu < 1 || nv < 1) {
      set_why(why, "no patch can be evaluated");
      return nullptr;
    }
    // A tensor-product grid cannot leave a cell empty, so one skipped patch refuses the whole
    // SURF.
    if (ev.num_skipped()) {
      set_why(why, std::to_string(ev.num_skipped()) + " patch(es) cannot be evaluated");
      return nullptr;
    }
    const std::vector<double>& ub = ev.u_breakpoints();
    const std::vector<double>& vb = ev.v_breakpoints();
    // The negated comparison refuses NaN breakpoints too.
    for (std::size_t i = 1; i < ub.size(); ++i)
      if (!(ub[i] > ub[i - 1])) {
        set_why(why, "the u breakpoints do not increase");
        return nullptr;
      }
    for (std::size_t j = 1; j < vb.size(); ++j)
      if (!(vb[j] > vb[j - 1])) {
        set_why(why, "the v breakpoints do not increase");
        return nullptr;
      }
    int du = 1, dv = 1;
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        du = std::max(du, surf.patch(i, j).u_order() - 1);
        dv = std::max(dv, surf.patch(i, j).v_order() - 1);
      }
    const int npu = nu * du + 1, npv = nv * dv + 1;
    // Sum and count of each pole's contributions: seams take the mean.
    std::vector<double> sum(static_cast<std::size_t>(npu) * npv * 3, 0.0);
    // Ends at 1 inside a patch, 2 on a seam and 4 where four patches meet.
    std::vector<int> count(static_cast<std::size_t>(npu) * npv, 0);
    std::vector<double> first(static_cast<std::size_t>(npu) * npv * 3, 0.0);
    double gap = 0;
    std::vector<double> a(static_cast<std::size_t>((du + 1) * (dv + 1))), rows(a.size()), b(a.size());
    std::vector<double> col(static_cast<std::size_t>(std::max(du, dv) + 1)), out(col.size());
    for (int j = 0; j < nv; ++j) {
      for (int i = 0; i < nu; ++i) {
        const vdaSurfPatch& p = surf.patch(i, j);
        const int ku = p.u_order(), kv = p.v_order();
        const coRealView axes[3] = {p.x_coeffs(), p.y_coeffs(), p.z_coeffs()};
        for (int d = 0; d < 3; ++d) {
          // Rows along u first, then columns along v.
          std::fill(a.begin(), a.end(), 0.0);
          // The source packs ku coefficients to a row, the work grid du + 1; cells beyond the
          // patch's own orders stay zero, which raises the degree without changing the shape.
          for (int q = 0; q < kv; ++q)
            for (int r = 0; r < ku; ++r) a[static_cast<std::size_t>(r + (du + 1) * q)] = axes[d][r + ku * q];
          for (int q = 0; q <= dv; ++q)
            vdaconvert::power_to_bezier(&a[static_cast<std::size_t>((du + 1) * q)], du + 1, du,
                                        &rows[static_cast<std::size_t>((du + 1) * q)]);
          for (int r = 0; r <= du; ++r) {
            for (int q = 0; q <= dv; ++q) col[static_cast<std::size_t>(q)] = rows[static_cast<std::size_t>(r + (du + 1) * q)];
            vdaconvert::power_to_bezier(col.data(), dv + 1, dv, out.data());
            for (int q = 0; q <= dv; ++q) b[static_cast<std::size_t>(r + (du + 1) * q)] = out[static_cast<std::size_t>(q)];
          }
          for (int q = 0; q <= dv; ++q)
            for (int r = 0; r <= du; ++r) {
              // Neighbours meet on one index along their seam: r = du of patch i is r = 0 of patch
              // i + 1, and likewise q along v.
              const std::size_t pole = static_cast<std::size_t>(i * du + r) + static_cast<std::size_t>(npu) * (j * dv + q);
              const double value = b[static_cast<std::size_t>(r + (du + 1) * q)];
              // Counted on the first axis alone; counting on y and z as well would make the mean
              // three times too small.
              if (d == 0) ++count[pole];
              if (count[pole] == 1) first[3 * pole + d] = value;
              else gap = std::max(gap, std::fabs(first[3 * pole + d] - value));
              sum[3 * pole + d] += value;
            }
        }
      }
    }
    if (seam_gap) *seam_gap = gap;
    TColgp_Array2OfPnt poles(1, npu, 1, npv);
    for (int q = 0; q < npv; ++q)
      for (int r = 0; r < npu; ++r) {
        const std::size_t pole = static_cast<std::size_t>(r) + static_cast<std::size_t>(npu) * q;
        // At least 1, since the patches cover the whole grid.
        const double c = count[pole];
        poles(r + 1, q + 1) = gp_Pnt(sum[3 * pole] / c, sum[3 * pole + 1] / c, sum[3 * pole + 2] / c);
      }
    TColStd_Array1OfReal uk(1, nu + 1), vk(1, nv + 1);
    TColStd_Array1OfInteger um(1, nu + 1), vm(1, nv + 1);
    for (int i = 0; i <= nu; ++i) uk(i + 1) = ub[static_cast<std::size_t>(i)];
    for (int j = 0; j <= nv; ++j) vk(j + 1) = vb[static_cast<std::size_t>(j)];
    mults_for(nu, du, um);
    mults_for(nv, dv, vm);
    return new Geom_BSplineSurface(poles, uk, vk, um, vm, du, dv);
  } catch (...) {
    set_why(why, vdaconvert::describe_current_exception());
    return nullptr;
  }
}
