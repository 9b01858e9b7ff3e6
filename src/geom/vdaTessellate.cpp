#include "vda/geom/vdaTessellate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geom_math.h"
#include "grid.h"

using vdageom::V3;

// --- cache -------------------------------------------------------------------

vdaGeomCache::vdaGeomCache() = default;
vdaGeomCache::~vdaGeomCache() = default;

const vdaSurfEvaluator& vdaGeomCache::surf(const vdaSurf& s) {
  auto& slot = m_surfs[&s];
  if (!slot) slot = std::make_unique<vdaSurfEvaluator>(s);
  return *slot;
}
const vdaConsEvaluator& vdaGeomCache::cons(const vdaCons& c) {
  auto& slot = m_cons[&c];
  if (!slot) slot = std::make_unique<vdaConsEvaluator>(c);
  return *slot;
}
const vdaCurveEvaluator& vdaGeomCache::curve(const vdaCurve& c) {
  auto& slot = m_curves[&c];
  if (!slot) slot = std::make_unique<vdaCurveEvaluator>(c);
  return *slot;
}
void vdaGeomCache::clear() {
  m_surfs.clear();
  m_cons.clear();
  m_curves.clear();
}

namespace {

double positive_tolerance(double t) { return std::isfinite(t) && t > 0 ? t : 0.01; }

// Pieces for a chord error of at most `tolerance` on a span whose second
// derivative is bounded by `bound`: the error of a chord is bound h^2 / 8.
long long pieces_for(double bound, double tolerance) {
  if (!(bound > 0)) return 1;
  const double n = std::ceil(std::sqrt(bound / (8 * tolerance)));
  if (!std::isfinite(n) || n > 1e9) return 1000000000LL;
  return std::max(1LL, static_cast<long long>(n));
}

void push_point(std::vector<giPoint3>& points, const giPoint3& p) {
  if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z())) return;
  if (!points.empty() && points.back() == p) return;
  points.push_back(p);
}

}  // namespace

// --- polylines ---------------------------------------------------------------

vdaTessStatus vda_curve_polyline(const vdaCurveEvaluator& curve, const vdaTessOptions& options, vdaPolyline& out) {
  out.points.clear();
  const int n = curve.num_segments();
  if (n == 0) return vdaTessEmpty;
  const double tol = positive_tolerance(options.tolerance);
  std::vector<long long> pieces(static_cast<std::size_t>(n));
  long long total = 1;
  vdaTessStatus status = vdaTessDone;
  const long long per_segment = std::max(1, options.max_segment_points - 1);
  for (int i = 0; i < n; ++i) {
    long long& p = pieces[static_cast<std::size_t>(i)];
    p = pieces_for(curve.second_derivative_bound(i), tol);
    if (p > per_segment) {
      p = per_segment;
      status = vdaTessCoarse;
    }
    total += p;
  }
  const long long cap = std::max(2, options.max_curve_points);
  if (total > cap) {
    const double f = static_cast<double>(cap - 1) / static_cast<double>(total);
    for (auto& p : pieces) p = std::max(1LL, static_cast<long long>(static_cast<double>(p) * f));
    status = vdaTessCoarse;
  }
  for (int i = 0; i < n; ++i) {
    const long long m = pieces[static_cast<std::size_t>(i)];
    for (long long k = 0; k <= m; ++k) {
      giPoint3 p;
      curve.evaluate_segment(i, static_cast<double>(k) / static_cast<double>(m), p);
      push_point(out.points, p);
    }
  }
  return out.points.empty() ? vdaTessEmpty : status;
}

vdaTessStatus vda_circle_polyline(const vdaCircle& circle, const vdaTessOptions& options, vdaPolyline& out) {
  out.points.clear();
  if (!vda_circle_usable(circle)) return vdaTessEmpty;
  const double tol = positive_tolerance(options.tolerance);
  double sweep = circle.end_angle() - circle.start_angle();
  if (std::fabs(sweep) > 360) sweep = sweep > 0 ? 360 : -360;  // more turns draw the same
  const V3 v = vdageom::v3(circle.plane_v()), w = vdageom::v3(circle.plane_w());
  const double radius = std::fabs(circle.radius()) * std::max(vdageom::norm(v), vdageom::norm(w));
  long long n = 1;
  if (radius > tol) {
    // A chord over the angle a stays within r (1 - cos(a / 2)) of the arc.
    const double step = 2 * std::acos(1 - tol / radius) * (180 / 3.14159265358979323846);
    const double pieces = std::ceil(std::fabs(sweep) / step);
    n = pieces < 1e9 ? static_cast<long long>(pieces) : 1000000000LL;  // a step of 0 is a huge radius
  }
  vdaTessStatus status = vdaTessDone;
  const long long cap = std::max(2, options.max_curve_points);
  if (n + 1 > cap) {
    n = cap - 1;
    status = vdaTessCoarse;
  }
  n = std::max(1LL, n);
  for (long long k = 0; k <= n; ++k)
    push_point(out.points, vda_circle_point(circle, circle.start_angle() + sweep * static_cast<double>(k) / static_cast<double>(n)));
  return out.points.empty() ? vdaTessEmpty : status;
}

namespace {

// Bisects [from, to] of a CONS until the curve on the surface stays within
// `tolerance` of every chord, checked at the midpoint and quarter points.
class ConsSampler {
 public:
  ConsSampler(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf, double tolerance, int max_points,
              int per_segment)
      : m_cons(cons), m_surf(surf), m_tol(tolerance), m_max(std::max(2, max_points)),
        m_per_segment(std::max(2, per_segment)) {
    m_uv_tol = 1e-4 * std::max(1e-300, surf.usable() == 1 ? std::max(surf.u_max() - surf.u_min(), surf.v_max() - surf.v_min()) : 1.0);
  }

  struct Sample {
    double tau;
    giPoint2 uv;
    giPoint3 p;
    bool on_surface;
  };

  bool coarse() const { return m_coarse; }

  // Appends the samples from `from` to `to` (both included).
  void run(double from, double to, std::vector<Sample>& out) {
    const double lo = m_cons.start_parameter(), hi = m_cons.end_parameter();
    from = std::max(lo, std::min(hi, from));
    to = std::max(lo, std::min(hi, to));
    // Cut at every segment breakpoint between the two, then into order - 1
    // pieces per segment: the bisection then starts from spans a low-order
    // test can judge.
    std::vector<double> cuts{from};
    std::vector<int> budget;  // samples allowed in the span that starts at each cut
    const bool forward = to >= from;
    const int n = m_cons.num_segments();
    for (int k = 0; k < n; ++k) {
      const int i = forward ? k : n - 1 - k;
      const double a = m_cons.segment_start(i), b = m_cons.segment_end(i);
      const double s0 = std::max(std::min(from, to), a), s1 = std::min(std::max(from, to), b);
      if (!(s1 > s0)) continue;
      const int parts = std::max(1, std::min(8, m_cons.segment_order(i) - 1));
      for (int p = 0; p < parts; ++p) {
        const double f = static_cast<double>(p) / parts;
        const double t = forward ? s0 + (s1 - s0) * f : s1 - (s1 - s0) * f;
        if (t != cuts.back()) cuts.push_back(t);
        if (budget.size() < cuts.size()) budget.resize(cuts.size(), 2);
        budget[cuts.size() - 1] = std::max(2, m_per_segment / parts);
      }
    }
    if (to != cuts.back() || cuts.size() == 1) cuts.push_back(to);
    budget.resize(cuts.size(), std::max(2, m_per_segment / 8));
    if (cuts.size() > 1) budget[0] = std::max(budget[0], budget.size() > 1 ? budget[1] : 2);
    Sample first = sample(cuts.front());
    out.push_back(first);
    for (std::size_t k = 1; k < cuts.size(); ++k) {
      Sample next = sample(cuts[k]);
      refine(first, next, out, out.size() + static_cast<std::size_t>(budget[k - 1]));
      out.push_back(next);
      first = next;
    }
  }

 private:
  Sample sample(double tau) {
    Sample s{tau, {}, {}, false};
    m_cons.evaluate(tau, s.uv);
    s.on_surface = m_surf.evaluate(s.uv.x(), s.uv.y(), s.p) && std::isfinite(s.p.x()) && std::isfinite(s.p.y()) &&
                   std::isfinite(s.p.z());
    return s;
  }

  bool fits(const Sample& a, const Sample& b, const Sample& m) const {
    if (a.on_surface && b.on_surface && m.on_surface)
      return vdageom::segment_distance(vdageom::v3(m.p), vdageom::v3(a.p), vdageom::v3(b.p)) <= m_tol;
    const V3 ua{a.uv.x(), a.uv.y(), 0}, ub{b.uv.x(), b.uv.y(), 0}, um{m.uv.x(), m.uv.y(), 0};
    return vdageom::segment_distance(um, ua, ub) <= m_uv_tol;
  }

  // Appends the samples strictly between a and b, in order.
  void refine(const Sample& a, const Sample& b, std::vector<Sample>& out, std::size_t limit) {
    struct Span {
      Sample a, b;
      int depth;
      bool last;  // its right end is b, which the caller writes
    };
    std::vector<Span> stack{{a, b, 0, true}};
    while (!stack.empty()) {
      const Span s = stack.back();
      stack.pop_back();
      const double tm = 0.5 * (s.a.tau + s.b.tau);
      const Sample m = sample(tm);
      bool ok = fits(s.a, s.b, m) && fits(s.a, s.b, sample(0.5 * (s.a.tau + tm))) &&
                fits(s.a, s.b, sample(0.5 * (tm + s.b.tau)));
      if (!ok && (s.depth >= 24 || out.size() + stack.size() + 2 > static_cast<std::size_t>(m_max) ||
                  out.size() + stack.size() + 2 > limit ||
                  !(tm != s.a.tau && tm != s.b.tau))) {
        m_coarse = true;
        ok = true;
      }
      if (ok) {
        if (!s.last) out.push_back(s.b);
        continue;
      }
      // The right half waits below the left one, so samples come out in order.
      stack.push_back({m, s.b, s.depth + 1, s.last});
      stack.push_back({s.a, m, s.depth + 1, false});
    }
  }

  const vdaConsEvaluator& m_cons;
  const vdaSurfEvaluator& m_surf;
  double m_tol, m_uv_tol;
  int m_max, m_per_segment;
  bool m_coarse = false;
};

}  // namespace

namespace vdageom {
// Shared with the face code: the samples of a CONS piece.
void cons_samples(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf, double from, double to,
                  double tolerance, int max_points, int per_segment, std::vector<giPoint2>& uv,
                  std::vector<giPoint3>* points, bool& coarse);
}

void vdageom::cons_samples(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf, double from, double to,
                           double tolerance, int max_points, int per_segment, std::vector<giPoint2>& uv,
                           std::vector<giPoint3>* points, bool& coarse) {
  ConsSampler sampler(cons, surf, tolerance, max_points, per_segment);
  std::vector<ConsSampler::Sample> samples;
  sampler.run(from, to, samples);
  coarse = coarse || sampler.coarse();
  for (const auto& s : samples) {
    uv.push_back(s.uv);
    if (points && s.on_surface) push_point(*points, s.p);
  }
}

vdaTessStatus vda_cons_uv_polyline(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf, double from, double to,
                                   double tolerance, int max_points, std::vector<giPoint2>& out) {
  out.clear();
  if (cons.num_segments() == 0 || !std::isfinite(from) || !std::isfinite(to)) return vdaTessEmpty;
  bool coarse = false;
  vdageom::cons_samples(cons, surf, from, to, positive_tolerance(tolerance), max_points, max_points, out, nullptr, coarse);
  return coarse ? vdaTessCoarse : vdaTessDone;
}

vdaTessStatus vda_cons_polyline(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf,
                                const vdaTessOptions& options, vdaPolyline& out) {
  out.points.clear();
  if (cons.num_segments() == 0 || surf.usable() != 1) return vdaTessEmpty;
  bool coarse = false;
  std::vector<giPoint2> uv;
  vdageom::cons_samples(cons, surf, cons.start_parameter(), cons.end_parameter(), positive_tolerance(options.tolerance),
                        options.max_curve_points, options.max_segment_points, uv, &out.points, coarse);
  if (out.points.empty()) return vdaTessEmpty;
  return coarse ? vdaTessCoarse : vdaTessDone;
}

// --- grid --------------------------------------------------------------------

int vdageom::evaluate_in_patch(const vdaSurfEvaluator& surf, int i, int j, double s, double t, giPoint3& point,
                               giVector3& normal, bool want_normal) {
  if (!surf.patch_usable(i, j)) return 0;
  const auto& bu = surf.u_breakpoints();
  const auto& bv = surf.v_breakpoints();
  const double s0 = bu[static_cast<std::size_t>(i)], ws = bu[static_cast<std::size_t>(i) + 1] - s0;
  const double t0 = bv[static_cast<std::size_t>(j)], wt = bv[static_cast<std::size_t>(j) + 1] - t0;
  double u = (s - s0) / ws, v = (t - t0) / wt;
  u = u < 0 ? 0 : (u > 1 ? 1 : u);
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  giVector3 du, dv;
  if (!want_normal) {
    surf.evaluate_patch(i, j, u, v, point);
    normal = giVector3();
    return finite(v3(point));
  }
  surf.evaluate_patch(i, j, u, v, point, &du, &dv);
  if (!finite(v3(point))) return 0;
  V3 n = cross(v3(du), v3(dv));
  double len = norm(n);
  if (!(len > 0) || !std::isfinite(len)) {
    // A pole or a collapsed edge: the normal just inside is the limit.
    const double u2 = u + (u < 0.5 ? 1e-6 : -1e-6), v2 = v + (v < 0.5 ? 1e-6 : -1e-6);
    giPoint3 unused;
    surf.evaluate_patch(i, j, u2, v2, unused, &du, &dv);
    n = cross(v3(du), v3(dv));
    len = norm(n);
  }
  normal = len > 0 && std::isfinite(len) ? vector((1 / len) * n) : giVector3();
  return 1;
}

int vdageom::build_grid(const vdaSurfEvaluator& surf, double tolerance, int max_cells, int max_patch_cells, double u0,
                        double u1, double v0, double v1, Grid& grid, std::string* why) {
  grid = Grid();
  const auto& bu = surf.u_breakpoints();
  const auto& bv = surf.v_breakpoints();
  const int nu = surf.num_patches_in_u(), nv = surf.num_patches_in_v();
  // The patch columns and rows that meet the range.
  int i0 = surf.locate_u(u0), i1 = surf.locate_u(u1);
  int j0 = surf.locate_v(v0), j1 = surf.locate_v(v1);
  while (i0 > 0 && bu[static_cast<std::size_t>(i0)] >= u0 && bu[static_cast<std::size_t>(i0)] > bu.front()) --i0;
  while (j0 > 0 && bv[static_cast<std::size_t>(j0)] >= v0 && bv[static_cast<std::size_t>(j0)] > bv.front()) --j0;
  i1 = std::min(i1, nu - 1);
  j1 = std::min(j1, nv - 1);
  std::vector<long long> cu(static_cast<std::size_t>(nu), 0), rv(static_cast<std::size_t>(nv), 0);
  const long long limit = 1 << 12;  // cells per patch and direction
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      if (!(bu[static_cast<std::size_t>(i)] < bu[static_cast<std::size_t>(i) + 1]) ||
          !(bv[static_cast<std::size_t>(j)] < bv[static_cast<std::size_t>(j) + 1]))
        continue;
      long long a = 1, b = 1;
      if (surf.patch_usable(i, j)) {
        double uu, uv, vv;
        surf.second_derivative_bounds(i, j, uu, uv, vv);
        if (!std::isfinite(uu) || !std::isfinite(uv) || !std::isfinite(vv)) {
          a = b = std::max(1LL, static_cast<long long>(std::sqrt(std::max(1, max_patch_cells))));
          grid.coarse = true;
        } else {
          // Linear interpolation over a triangle inside a cell of hu x hv
          // errs by at most (uu hu^2 + 2 uv hu hv + vv hv^2) / 8: the Taylor
          // remainder is half the second derivative times the barycentric
          // spread of the corners, which is at most hu^2 / 4 in u, hv^2 / 4
          // in v and hu hv / 4 across.
          double fa = std::max(1.0, std::ceil(std::sqrt(uu / (8 * tolerance))));
          double fb = std::max(1.0, std::ceil(std::sqrt(vv / (8 * tolerance))));
          for (int round = 0; round < 4; ++round) {
            const double e = 0.125 * (uu / (fa * fa) + 2 * uv / (fa * fb) + vv / (fb * fb));
            if (e <= tolerance) break;
            const double f = std::sqrt(e / tolerance) * 1.01;
            fa = std::ceil(fa * f);
            fb = std::ceil(fb * f);
          }
          fa = std::min(fa, static_cast<double>(limit));
          fb = std::min(fb, static_cast<double>(limit));
          // Past the patch's cap both directions shrink alike, so a long
          // thin fillet keeps its shape.
          const double cap = std::max(1, max_patch_cells);
          if (fa * fb > cap) {
            const double f = std::sqrt(cap / (fa * fb));
            fa = std::max(1.0, std::floor(fa * f));
            fb = std::max(1.0, std::floor(fb * f));
            grid.coarse = true;
          }
          a = static_cast<long long>(fa);
          b = static_cast<long long>(fb);
        }
      }
      cu[static_cast<std::size_t>(i)] = std::max(cu[static_cast<std::size_t>(i)], a);
      rv[static_cast<std::size_t>(j)] = std::max(rv[static_cast<std::size_t>(j)], b);
    }
  }
  auto sum = [](const std::vector<long long>& c, int a, int b) {
    long long s = 0;
    for (int k = a; k <= b; ++k) s += c[static_cast<std::size_t>(k)];
    return s;
  };
  long long cols = sum(cu, i0, i1), rows = sum(rv, j0, j1);
  const long long cap = std::max(1, max_cells);
  if (cols == 0 || rows == 0) return 1;  // nothing but empty patches
  if (static_cast<double>(cols) * static_cast<double>(rows) > static_cast<double>(cap)) {
    grid.coarse = true;
    const double f = std::sqrt(static_cast<double>(cap) / (static_cast<double>(cols) * static_cast<double>(rows)));
    for (int i = i0; i <= i1; ++i)
      if (cu[static_cast<std::size_t>(i)] > 0)
        cu[static_cast<std::size_t>(i)] = std::max(1LL, static_cast<long long>(static_cast<double>(cu[static_cast<std::size_t>(i)]) * f));
    for (int j = j0; j <= j1; ++j)
      if (rv[static_cast<std::size_t>(j)] > 0)
        rv[static_cast<std::size_t>(j)] = std::max(1LL, static_cast<long long>(static_cast<double>(rv[static_cast<std::size_t>(j)]) * f));
    cols = sum(cu, i0, i1);
    rows = sum(rv, j0, j1);
    if (static_cast<double>(cols) * static_cast<double>(rows) > 2.0 * static_cast<double>(cap)) {
      if (why) *why = "more patches than the cell cap allows";
      return 0;
    }
  }
  // Every patch's start and its even cuts; a cell belongs to the patch of
  // the line it starts at.
  auto lines = [](const std::vector<double>& b, const std::vector<long long>& c, int a, int z, std::vector<double>& out,
                  std::vector<int>& patch) {
    double last_end = 0;
    for (int k = a; k <= z; ++k) {
      const long long n = c[static_cast<std::size_t>(k)];
      if (n == 0) continue;
      const double s0 = b[static_cast<std::size_t>(k)], s1 = b[static_cast<std::size_t>(k) + 1];
      for (long long m = 0; m < n; ++m) {
        const double s = m == 0 ? s0 : s0 + (s1 - s0) * (static_cast<double>(m) / static_cast<double>(n));
        if (!out.empty() && s <= out.back()) continue;
        out.push_back(s);
        patch.push_back(k);
      }
      last_end = s1;
    }
    if (!out.empty() && last_end > out.back()) {
      out.push_back(last_end);
    } else if (!out.empty()) {
      out.pop_back();
      patch.pop_back();
      if (out.empty() || last_end > out.back()) out.push_back(last_end);
    }
  };
  lines(bu, cu, i0, i1, grid.u, grid.u_patch);
  lines(bv, rv, j0, j1, grid.v, grid.v_patch);
  return 1;
}

// --- whole surface -----------------------------------------------------------

vdaTessStatus vda_surf_mesh(const vdaSurfEvaluator& surf, const vdaTessOptions& options, vdaMesh& out) {
  out.clear();
  if (surf.usable() != 1) return vdaTessEmpty;
  vdageom::Grid grid;
  const double tol = positive_tolerance(options.tolerance);
  const int max_cells = std::max(1, std::min(options.max_face_cells, options.max_face_triangles / 2));
  if (!vdageom::build_grid(surf, tol, max_cells, options.max_patch_cells, surf.u_min(), surf.u_max(), surf.v_min(),
                           surf.v_max(), grid, nullptr))
    return vdaTessRefused;
  const int nc = grid.columns(), nr = grid.rows();
  if (nc <= 0 || nr <= 0) return vdaTessEmpty;
  std::vector<int> ids(static_cast<std::size_t>(nc + 1) * static_cast<std::size_t>(nr + 1), -1);
  auto vertex = [&](int a, int b, int pi, int pj) -> int {
    int& id = ids[static_cast<std::size_t>(a) + static_cast<std::size_t>(nc + 1) * static_cast<std::size_t>(b)];
    if (id >= 0) return id;
    giPoint3 p;
    giVector3 n;
    if (!vdageom::evaluate_in_patch(surf, pi, pj, grid.u[static_cast<std::size_t>(a)], grid.v[static_cast<std::size_t>(b)], p, n,
                                    options.normals))
      return -1;
    id = static_cast<int>(out.positions.size());
    out.positions.push_back(p);
    out.normals.push_back(n);
    out.parameters.emplace_back(grid.u[static_cast<std::size_t>(a)], grid.v[static_cast<std::size_t>(b)]);
    return id;
  };
  for (int r = 0; r < nr; ++r) {
    for (int c = 0; c < nc; ++c) {
      const int pi = grid.u_patch[static_cast<std::size_t>(c)], pj = grid.v_patch[static_cast<std::size_t>(r)];
      if (!surf.patch_usable(pi, pj)) continue;
      const int a = vertex(c, r, pi, pj), b = vertex(c + 1, r, pi, pj), d = vertex(c + 1, r + 1, pi, pj),
                e = vertex(c, r + 1, pi, pj);
      if (a < 0 || b < 0 || d < 0 || e < 0) continue;
      out.triangles.insert(out.triangles.end(), {a, b, d, a, d, e});
    }
  }
  if (out.triangles.empty()) return vdaTessEmpty;
  return grid.coarse ? vdaTessCoarse : vdaTessDone;
}
