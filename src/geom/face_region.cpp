// A face's region in (u, v): its loops, sampled from the CONS of its
// boundaries, and which parts of a parameter line lie inside them by the
// even-odd rule within the outer loop.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "geom_math.h"
#include "grid.h"
#include "vda/geom/vdaTessellate.h"

namespace {

struct Crossing {
  double x;
  bool outer;
};

// The crossings of the loops with the line y = c (or x = c when `vertical`),
// each edge counted on the half-open range [min, max) of the other
// coordinate, so a vertex on the line counts once or twice as the loop
// passes or turns there.
void crossings(const vdaFaceRegion& region, double c, bool vertical, std::vector<Crossing>& out) {
  out.clear();
  for (std::size_t l = 0; l < region.loops.size(); ++l) {
    const auto& loop = region.loops[l];
    const std::size_t n = loop.size();
    for (std::size_t k = 0; k < n; ++k) {
      const giPoint2& p = loop[k];
      const giPoint2& q = loop[(k + 1) % n];
      const double py = vertical ? p.x() : p.y(), qy = vertical ? q.x() : q.y();
      const double px = vertical ? p.y() : p.x(), qx = vertical ? q.y() : q.x();
      if (py == qy) continue;
      const double lo = std::min(py, qy), hi = std::max(py, qy);
      if (!(c >= lo && c < hi)) continue;
      out.push_back({px + (c - py) / (qy - py) * (qx - px), l == 0});
    }
  }
  std::sort(out.begin(), out.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
}

void intervals(const vdaFaceRegion& region, double c, bool vertical, std::vector<double>& pairs) {
  pairs.clear();
  std::vector<Crossing> cs;
  crossings(region, c, vertical, cs);
  bool all = false, outer = false;
  for (std::size_t k = 0; k + 1 < cs.size(); ++k) {
    all = !all;
    if (cs[k].outer) outer = !outer;
    if (all && outer && cs[k + 1].x > cs[k].x) {
      pairs.push_back(cs[k].x);
      pairs.push_back(cs[k + 1].x);
    }
  }
}

// The loop of one boundary as it is built, with where it runs along CURVEs.
struct LoopBuilder {
  std::vector<giPoint2> uv;
  vdaLoopCurvePoints curve;
  bool any_curve = false;

  // A point of the loop, with its CURVE's point where it is one;
  // `continues` when the edge to it runs along that CURVE's polyline.
  void add(const giPoint2& p, const giPoint3* on_curve, bool continues) {
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return;
    if (!uv.empty() && uv.back() == p) {
      // Pieces meet here: the first one's point stays, unless only the
      // second one's is a CURVE's.
      if (on_curve && !curve.on_curve.back()) {
        curve.on_curve.back() = 1;
        curve.points.back() = *on_curve;
        any_curve = true;
      }
      return;
    }
    if (continues && !uv.empty()) curve.along_curve.back() = 1;
    uv.push_back(p);
    curve.on_curve.push_back(on_curve ? 1 : 0);
    curve.points.push_back(on_curve ? *on_curve : giPoint3());
    curve.along_curve.push_back(0);
    any_curve = any_curve || on_curve;
  }
  void close() {
    // The last point is the first again: the edge into it closes the loop.
    while (uv.size() > 1 && uv.back() == uv.front()) {
      if (curve.on_curve.back() && !curve.on_curve.front()) {
        curve.on_curve.front() = 1;
        curve.points.front() = curve.points.back();
      }
      uv.pop_back();
      curve.on_curve.pop_back();
      curve.points.pop_back();
      curve.along_curve.pop_back();
    }
  }
};

// The polyline of a CURVE, each segment's points found when a piece first
// runs along it.
class CurvePolyline {
 public:
  CurvePolyline(const vdaCurveEvaluator& curve, double tolerance, int max_segment_points)
      : m_curve(curve), m_tolerance(tolerance), m_max(max_segment_points),
        m_segments(static_cast<std::size_t>(curve.num_segments())) {}
  const std::vector<double>& segment(int i) {
    std::vector<double>& u = m_segments[static_cast<std::size_t>(i)];
    if (u.empty()) vdageom::curve_segment_samples(m_curve, i, m_tolerance, m_max, u, m_coarse);
    return u;
  }
  bool coarse() const { return m_coarse; }

 private:
  const vdaCurveEvaluator& m_curve;
  double m_tolerance;
  int m_max;
  bool m_coarse = false;
  std::vector<std::vector<double>> m_segments;
};

// A piece whose CONS has a CURVE: the points of the CURVE's polyline
// between the piece's ends, in the piece's direction, each placed in
// (u, v) by the CONS at the parameter the affine map between the two
// ranges gives. The ends are the polyline's points where they fall on them
// (to a rounding), else the CURVE's points there. False when the ranges
// cannot be mapped, a point cannot be evaluated, there are more than
// `budget` points, or a point of the CURVE lies farther than `off` from
// the CONS's point on the surface at the same parameter: a CURVE that
// parts from its CONS, or runs along it at other parameters, would pull
// the mesh off the surface.
bool curve_piece(const vdaCurveEvaluator& curve, CurvePolyline& polyline, const vdaConsEvaluator& cons,
                 const vdaSurfEvaluator& surf, double from, double to, long long budget, double off,
                 std::vector<vdageom::CurveSample>& samples, std::vector<giPoint2>& uv) {
  samples.clear();
  uv.clear();
  const double c0 = cons.start_parameter(), c1 = cons.end_parameter();
  if (!(c1 > c0)) return false;
  from = std::max(c0, std::min(c1, from));
  to = std::max(c0, std::min(c1, to));
  const double s1 = cons.curve_parameter(c0), s2 = cons.curve_parameter(c1);
  if (from == to || !std::isfinite(s1) || !std::isfinite(s2) || s1 == s2) return false;
  const double ta = cons.curve_parameter(from), tb = cons.curve_parameter(to);
  const double lo = std::min(ta, tb), hi = std::max(ta, tb), near = 1e-9 * std::fabs(s2 - s1);
  const int n = curve.num_segments();
  int i = 0;
  for (int step = n; step > 0; step /= 2)  // the first segment that reaches lo
    while (i + step <= n && curve.segment_end(i + step - 1) < lo - near) i += step;
  for (; i < n && curve.segment_start(i) <= hi + near; ++i) {
    const std::vector<double>& at_u = polyline.segment(i);
    const double t0 = curve.segment_start(i), t1 = curve.segment_end(i);
    for (std::size_t k = 0; k < at_u.size(); ++k) {
      const bool last = k + 1 == at_u.size();
      if (last && i + 1 < n) continue;  // the next segment's start stands for it, whichever way a face runs
      vdageom::CurveSample c{last ? t1 : t0 + (t1 - t0) * at_u[k], {}};
      if (c.t < lo - near) continue;
      if (c.t > hi + near) break;
      if (static_cast<long long>(samples.size()) + 2 > budget) return false;
      curve.evaluate_segment(i, at_u[k], c.p);
      samples.push_back(c);
    }
  }
  auto at = [&](double t) {
    vdageom::CurveSample c{t, {}};
    curve.evaluate(t, c.p);
    return c;
  };
  if (samples.empty() || std::fabs(samples.front().t - lo) > near) samples.insert(samples.begin(), at(lo));
  if (samples.size() < 2 || std::fabs(samples.back().t - hi) > near) samples.push_back(at(hi));
  const bool forward = ta <= tb;
  if (!forward) std::reverse(samples.begin(), samples.end());
  vdageom::SurfPoints on_surface(surf);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const giPoint3& p = samples[k].p;
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z())) return false;
    const double tau = k == 0 ? from : k + 1 == samples.size() ? to : c0 + (samples[k].t - s1) / (s2 - s1) * (c1 - c0);
    giPoint2 q;
    giPoint3 there;
    if (!cons.evaluate(tau, q) || !std::isfinite(q.x()) || !std::isfinite(q.y())) return false;
    if (!on_surface.evaluate(q.x(), q.y(), there) || !(vdageom::norm(vdageom::v3(there) - vdageom::v3(p)) <= off))
      return false;
    uv.push_back(q);
  }
  return true;
}

}  // namespace

int vdaFaceRegion::contains(double u, double v) const {
  std::vector<double> pairs;
  intervals(*this, v, false, pairs);
  for (std::size_t k = 0; k + 1 < pairs.size(); k += 2)
    if (u >= pairs[k] && u <= pairs[k + 1]) return 1;
  return 0;
}

void vdaFaceRegion::intervals_at_v(double v, std::vector<double>& pairs) const { intervals(*this, v, false, pairs); }
void vdaFaceRegion::intervals_at_u(double u, std::vector<double>& pairs) const { intervals(*this, u, true, pairs); }

vdaTessStatus vda_face_region(const vdaFace& face, vdaGeomCache& cache, const vdaTessOptions& options,
                              vdaFaceRegion& out, std::string* why) {
  out = vdaFaceRegion();
  auto refuse = [&](const std::string& reason) {
    if (why) *why = reason;
    out.loops.clear();
    return vdaTessRefused;
  };
  vdaObject* basis = face.basis_surface()();
  if (!basis || !basis->isa(vdaSurf::id)) return refuse("its basis surface is no SURF");
  const vdaSurfEvaluator& surf = cache.surf(*static_cast<vdaSurf*>(basis));
  if (surf.usable() != 1) return refuse("its SURF has no evaluable patch");
  if (face.num_boundaries() == 0) {
    out.whole_surface = true;
    out.loops.push_back({{surf.u_min(), surf.v_min()}, {surf.u_max(), surf.v_min()}, {surf.u_max(), surf.v_max()},
                         {surf.u_min(), surf.v_max()}});
    return vdaTessDone;
  }
  long long pieces = 0;
  for (int b = 0; b < face.num_boundaries(); ++b) pieces += face.boundary(b).num_curve_segments();
  const long long budget = std::max(16, options.max_boundary_points);
  if (pieces > budget) return refuse("more boundary pieces than the boundary cap allows");
  // Half the tolerance goes to the boundary, half to the triangles. A
  // CURVE is followed where it stays within a tenth of the tolerance of its
  // CONS on the surface.
  const double tol = vdageom::positive_tolerance(options.tolerance) / 2;
  const double off_curve = tol / 5;
  bool coarse = false;
  long long used = 0;
  std::vector<vdageom::ConsSample> samples;
  vdageom::ConsScratch scratch;
  // The polyline of each CURVE met, shared by the pieces along it.
  std::map<const vdaCurveEvaluator*, CurvePolyline> polylines;
  std::vector<vdageom::CurveSample> on_curve;
  std::vector<giPoint2> on_curve_uv;
  bool any_curve = false;
  for (int b = 0; b < face.num_boundaries(); ++b) {
    const vdaBoundary& boundary = face.boundary(b);
    LoopBuilder loop;
    giPoint3 first_point, last_point;
    bool have_first = false, have_last = false;
    auto ends = [&](const giPoint3& start, bool start_ok, const giPoint3& end, bool end_ok) {
      if (have_last && start_ok) out.largest_gap = std::max(out.largest_gap, vdageom::norm(vdageom::v3(start) - vdageom::v3(last_point)));
      if (!have_first && start_ok) {
        first_point = start;
        have_first = true;
      }
      have_last = end_ok;
      last_point = end;
    };
    for (int k = 0; k < boundary.num_curve_segments(); ++k) {
      const vdaTrimmedCurve& piece = boundary.curve_segment(k);
      vdaObject* curve = piece.basis_curve()();
      auto where = [&] { return "boundary " + std::to_string(b + 1) + " piece " + std::to_string(k + 1); };
      if (!curve || !curve->isa(vdaCons::id)) return refuse(where() + " names no CONS");
      const vdaConsEvaluator& cons = cache.cons(*static_cast<vdaCons*>(curve));
      if (cons.num_segments() == 0) return refuse(where() + ": its CONS has no evaluable segment");
      if (!std::isfinite(piece.start_parameter()) || !std::isfinite(piece.end_parameter()))
        return refuse(where() + ": parameters are not finite");
      const long long left = std::max(2LL, budget - used - (pieces - k - 1));
      vdaObject* space = static_cast<vdaCons*>(curve)->curve_3d()();
      if (space && space->isa(vdaCurve::id)) {
        const vdaCurveEvaluator& along = cache.curve(*static_cast<vdaCurve*>(space));
        auto found = polylines.find(&along);
        if (found == polylines.end())
          found = polylines.emplace(&along, CurvePolyline(along, tol, options.max_segment_points)).first;
        if (along.num_segments() > 0 && curve_piece(along, found->second, cons, surf, piece.start_parameter(),
                                                    piece.end_parameter(), left, off_curve, on_curve, on_curve_uv)) {
          coarse = coarse || found->second.coarse();
          used += static_cast<long long>(on_curve.size());
          ends(on_curve.front().p, true, on_curve.back().p, true);
          for (std::size_t j = 0; j < on_curve.size(); ++j) loop.add(on_curve_uv[j], &on_curve[j].p, j > 0);
          continue;
        }
      }
      samples.clear();
      vdageom::cons_samples(cons, surf, piece.start_parameter(), piece.end_parameter(), tol,
                            static_cast<int>(std::min<long long>(left, 1 << 30)), options.max_segment_points, samples,
                            scratch, coarse);
      used += static_cast<long long>(samples.size());
      if (samples.empty()) continue;
      ends(samples.front().p, samples.front().on_surface, samples.back().p, samples.back().on_surface);
      if (loop.uv.capacity() < loop.uv.size() + samples.size()) loop.uv.reserve(2 * (loop.uv.size() + samples.size()));
      for (const vdageom::ConsSample& sample : samples) loop.add(sample.uv, nullptr, false);
    }
    if (have_first && have_last)
      out.largest_gap = std::max(out.largest_gap, vdageom::norm(vdageom::v3(first_point) - vdageom::v3(last_point)));
    loop.close();
    any_curve = any_curve || loop.any_curve;
    out.loops.push_back(std::move(loop.uv));
    out.curve_points.push_back(std::move(loop.curve));
  }
  if (!any_curve) out.curve_points.clear();
  if (out.loops.empty() || out.loops.front().size() < 3) return vdaTessEmpty;
  return coarse ? vdaTessCoarse : vdaTessDone;
}
