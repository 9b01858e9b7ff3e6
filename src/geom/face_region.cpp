// A face's region in (u, v): its loops, sampled from the CONS of its
// boundaries, and which parts of a parameter line lie inside them by the
// even-odd rule within the outer loop.
#include <algorithm>
#include <cmath>
#include <string>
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
  // Half the tolerance goes to the boundary, half to the triangles.
  const double tol = vdageom::positive_tolerance(options.tolerance) / 2;
  bool coarse = false;
  long long used = 0;
  std::vector<vdageom::ConsSample> samples;
  vdageom::ConsScratch scratch;
  for (int b = 0; b < face.num_boundaries(); ++b) {
    const vdaBoundary& boundary = face.boundary(b);
    std::vector<giPoint2> loop;
    giPoint3 first_point, last_point;
    bool have_first = false, have_last = false;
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
      samples.clear();
      vdageom::cons_samples(cons, surf, piece.start_parameter(), piece.end_parameter(), tol,
                            static_cast<int>(std::min<long long>(left, 1 << 30)), options.max_segment_points, samples,
                            scratch, coarse);
      used += static_cast<long long>(samples.size());
      if (samples.empty()) continue;
      const vdageom::ConsSample& start = samples.front();
      const vdageom::ConsSample& end = samples.back();
      if (have_last && start.on_surface)
        out.largest_gap = std::max(out.largest_gap, vdageom::norm(vdageom::v3(start.p) - vdageom::v3(last_point)));
      if (!have_first && start.on_surface) {
        first_point = start.p;
        have_first = true;
      }
      have_last = end.on_surface;
      last_point = end.p;
      if (loop.capacity() < loop.size() + samples.size()) loop.reserve(2 * (loop.size() + samples.size()));
      for (const vdageom::ConsSample& sample : samples) {
        const giPoint2& p = sample.uv;
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
        if (!loop.empty() && loop.back() == p) continue;
        loop.push_back(p);
      }
    }
    if (have_first && have_last)
      out.largest_gap = std::max(out.largest_gap, vdageom::norm(vdageom::v3(first_point) - vdageom::v3(last_point)));
    while (loop.size() > 1 && loop.back() == loop.front()) loop.pop_back();
    out.loops.push_back(std::move(loop));
  }
  if (out.loops.empty() || out.loops.front().size() < 3) return vdaTessEmpty;
  return coarse ? vdaTessCoarse : vdaTessDone;
}
