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

using vdageom::positive_tolerance;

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

// --- cleaning ----------------------------------------------------------------

namespace {

// Open addressing over a power-of-two table; a slot holds an index or -1.
std::size_t table_size(std::size_t entries) {
  std::size_t size = 16;
  while (size < 2 * entries) size *= 2;
  return size;
}

std::size_t mix(std::uint64_t x, std::uint64_t y, std::uint64_t z) {
  std::uint64_t h = x * 0x9E3779B97F4A7C15ull;
  h ^= y * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  h ^= z * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// The block of 4 cells along an axis that cell n lies in: the floor of
// n / 4, as the arithmetic shift of a two's complement number gives it.
long long block_index(long long n) { return n >> 2; }

// Which regions of 16 x 16 x 16 cells have a representative in or next to
// them, by a bit per hashed region: most vertices lie far from any other,
// and a clear bit tells so at one look-up. A set bit may be another
// region's; the search then decides.
class NearFilter {
 public:
  explicit NearFilter(std::size_t entries) : m_bits(table_size(16 * entries) / 64, 0), m_mask(table_size(16 * entries) - 1) {}
  // Whether a representative in cell c could be one of its neighbours.
  bool may_hold(long long x, long long y, long long z) const {
    const std::size_t b = bit(region(x), region(y), region(z));
    return (m_bits[b / 64] >> (b % 64)) & 1;
  }
  // A representative in cell c: every region a neighbour of c lies in.
  void add(long long x, long long y, long long z) {
    for (long long rx = region(x - 1); rx <= region(x + 1); ++rx)
      for (long long ry = region(y - 1); ry <= region(y + 1); ++ry)
        for (long long rz = region(z - 1); rz <= region(z + 1); ++rz) {
          const std::size_t b = bit(rx, ry, rz);
          m_bits[b / 64] |= std::uint64_t(1) << (b % 64);
        }
  }

 private:
  static long long region(long long n) { return n >> 4; }
  std::size_t bit(long long x, long long y, long long z) const {
    return mix(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), static_cast<std::uint64_t>(z)) & m_mask;
  }
  std::vector<std::uint64_t> m_bits;
  std::size_t m_mask;
};

// Each vertex's representative: the first vertex within `weld` of it met
// when the 27 cells of side `weld` around it are searched in order, each
// cell newest first. The search runs over blocks of 4 x 4 x 4 cells, so
// one to 8 look-ups (3.4 on average) cover the 27 cells; a cell holds one
// representative as a rule, a block at most 64.
std::vector<int> weld_vertices(const std::vector<giPoint3>& points, double weld) {
  const std::size_t n = points.size();
  std::vector<int> rep(n);
  for (std::size_t k = 0; k < n; ++k) rep[k] = static_cast<int>(k);
  if (!(weld > 0) || !std::isfinite(weld)) return rep;
  struct Cell {
    long long x, y, z;
  };
  std::vector<Cell> cell(n);
  std::vector<int> next_in_block(n, -1);
  const std::size_t size = table_size(n), mask = size - 1;
  std::vector<int> first_in_block(size, -1);
  NearFilter near(n);
  auto block_of = [&](const Cell& c) { return Cell{block_index(c.x), block_index(c.y), block_index(c.z)}; };
  auto slot_of = [&](const Cell& b) -> int& {
    std::size_t s = mix(static_cast<std::uint64_t>(b.x), static_cast<std::uint64_t>(b.y), static_cast<std::uint64_t>(b.z)) & mask;
    for (;; s = (s + 1) & mask) {
      const int j = first_in_block[s];
      if (j < 0) return first_in_block[s];
      const Cell o = block_of(cell[static_cast<std::size_t>(j)]);
      if (o.x == b.x && o.y == b.y && o.z == b.z) return first_in_block[s];
    }
  };
  const double limit = 1e15;  // beyond this a cell index would not fit
  for (std::size_t k = 0; k < n; ++k) {
    const giPoint3& p = points[k];
    const double cx = std::floor(p.x() / weld), cy = std::floor(p.y() / weld), cz = std::floor(p.z() / weld);
    if (!(std::fabs(cx) < limit && std::fabs(cy) < limit && std::fabs(cz) < limit)) continue;
    const Cell c{static_cast<long long>(cx), static_cast<long long>(cy), static_cast<long long>(cz)};
    cell[k] = c;
    // The earliest cell in search order wins, then the newest in that cell.
    int found = -1, found_rank = 27;
    const bool search = near.may_hold(c.x, c.y, c.z);
    for (long long bx = block_index(c.x - 1); search && bx <= block_index(c.x + 1); ++bx)
      for (long long by = block_index(c.y - 1); by <= block_index(c.y + 1); ++by)
        for (long long bz = block_index(c.z - 1); bz <= block_index(c.z + 1); ++bz) {
          for (int j = slot_of({bx, by, bz}); j >= 0; j = next_in_block[static_cast<std::size_t>(j)]) {
            const Cell& o = cell[static_cast<std::size_t>(j)];
            const long long dx = o.x - c.x, dy = o.y - c.y, dz = o.z - c.z;
            if (dx < -1 || dx > 1 || dy < -1 || dy > 1 || dz < -1 || dz > 1) continue;
            const int rank = static_cast<int>((dx + 1) * 9 + (dy + 1) * 3 + (dz + 1));
            if (rank > found_rank || (rank == found_rank && j < found)) continue;
            const giPoint3& q = points[static_cast<std::size_t>(j)];
            if (std::fabs(q.x() - p.x()) <= weld && std::fabs(q.y() - p.y()) <= weld && std::fabs(q.z() - p.z()) <= weld) {
              found = j;
              found_rank = rank;
            }
          }
        }
    if (found >= 0) {
      rep[k] = found;
      continue;
    }
    int& head = slot_of(block_of(c));
    next_in_block[k] = head;
    head = static_cast<int>(k);
    near.add(c.x, c.y, c.z);
  }
  return rep;
}

// Triangles by their sorted corners: a triangle already held is a twin.
class CornerSets {
 public:
  explicit CornerSets(std::size_t triangles) : m_slots(table_size(triangles), Corners{-1, -1, -1}) {}
  bool insert(int a, int b, int c) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t s = mix(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b), static_cast<std::uint64_t>(c)) & mask;
    for (;; s = (s + 1) & mask) {
      Corners& slot = m_slots[s];
      if (slot.a < 0) {
        slot = {a, b, c};
        return true;
      }
      if (slot.a == a && slot.b == b && slot.c == c) return false;
    }
  }

 private:
  struct Corners {
    int a, b, c;
  };
  std::vector<Corners> m_slots;
};

// Twice the area over the longest side: the triangle's smallest height.
double smallest_height(const giPoint3& a, const giPoint3& b, const giPoint3& c) {
  using namespace vdageom;
  const V3 pa{a.x(), a.y(), a.z()}, pb{b.x(), b.y(), b.z()}, pc{c.x(), c.y(), c.z()};
  const V3 ab = pb - pa, ac = pc - pa, bc = pc - pb;
  const double longest = std::sqrt(std::max({dot(ab, ab), dot(ac, ac), dot(bc, bc)}));
  if (!(longest > 0)) return 0;
  return norm(cross(ab, ac)) / longest;
}

}  // namespace

int vda_clean_mesh(vdaMesh& mesh, double weld_distance) {
  const std::vector<int> rep = weld_vertices(mesh.positions, weld_distance);
  const int vertices = static_cast<int>(mesh.positions.size());
  CornerSets seen(mesh.triangles.size() / 3);
  std::size_t kept = 0;
  int dropped = 0;
  for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    int c[3];
    bool valid = true;
    for (int k = 0; k < 3; ++k) {
      const int i = mesh.triangles[t + static_cast<std::size_t>(k)];
      valid = valid && i >= 0 && i < vertices;
      c[k] = valid ? rep[static_cast<std::size_t>(i)] : -1;
    }
    bool keep = valid && c[0] != c[1] && c[1] != c[2] && c[0] != c[2];
    if (keep) {
      const double height = smallest_height(mesh.positions[static_cast<std::size_t>(c[0])],
                                            mesh.positions[static_cast<std::size_t>(c[1])],
                                            mesh.positions[static_cast<std::size_t>(c[2])]);
      keep = height > weld_distance && std::isfinite(height);
    }
    if (keep) {
      int s[3] = {c[0], c[1], c[2]};
      std::sort(s, s + 3);
      keep = seen.insert(s[0], s[1], s[2]);
    }
    if (!keep) {
      ++dropped;
      continue;
    }
    for (int k = 0; k < 3; ++k) mesh.triangles[kept++] = c[k];
  }
  mesh.triangles.resize(kept);
  return dropped;
}

// --- polylines ---------------------------------------------------------------

void vdageom::curve_segment_samples(const vdaCurveEvaluator& curve, int i, double tolerance, int max_points,
                                    std::vector<double>& out, bool& coarse) {
  // Spans wait on a stack as their right ends, left to right from the top;
  // a span that fails is cut into as many even parts as its worst
  // deviation says a curve bending like it needs, as for a CONS.
  const double tol = positive_tolerance(tolerance);
  const int cap = std::max(2, max_points);
  auto at = [&](double u) {
    giPoint3 p;
    curve.evaluate_segment(i, u, p);
    return vdageom::v3(p);
  };
  struct Span {
    double u;
    V3 p;
    int depth;
  };
  std::vector<Span> stack;
  out.assign(1, 0.0);
  V3 left = at(0);
  const int parts = std::max(1, std::min(8, curve.segment_order(i) - 1));
  for (int k = parts; k >= 1; --k) {
    const double u = static_cast<double>(k) / parts;
    stack.push_back({u, at(u), 0});
  }
  while (!stack.empty()) {
    const Span right = stack.back();
    const double a = out.back(), b = right.u, m = 0.5 * (a + b);
    const V3 d = right.p - left;
    const double len2 = dot(d, d), inv = len2 > 0 ? 1 / len2 : 0;
    const V3 pm = at(m), q1 = at(0.5 * (a + m)), q3 = at(0.5 * (m + b));
    double worst = 0;
    for (const V3& q : {pm, q1, q3}) {
      const double e = segment_distance2(q, left, d, inv) / (tol * tol);
      if (!(e <= worst)) worst = e;  // NaN stays
    }
    bool ok = worst <= 1;
    if (!ok && (right.depth >= 24 || static_cast<int>(out.size() + stack.size()) >= cap || !(m > a && m < b))) {
      coarse = true;
      ok = true;
    }
    stack.pop_back();
    if (ok) {
      out.push_back(b);
      left = right.p;
      continue;
    }
    const double want = std::isfinite(worst) ? std::ceil(std::sqrt(std::sqrt(worst)) * 1.1) : 2;
    const int room = cap - static_cast<int>(out.size() + stack.size());
    const int n = std::max(2, std::min({static_cast<int>(std::min(want, 256.0)), room + 1, 256}));
    stack.push_back({b, right.p, right.depth + 1});
    for (int k = n - 1; k >= 1; --k) {
      const double u = a + (b - a) * (static_cast<double>(k) / n);
      stack.push_back({u, at(u), right.depth + 1});
    }
  }
  out.back() = 1;
}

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

// Subdivides [from, to] of a CONS until the curve on the surface stays
// within `tolerance` of every chord, checked at the midpoint and quarter
// points. A span that fails is cut into as many even parts as its worst
// deviation says a curve bending like it needs (the deviation of a chord
// grows with the square of its length), and each part is checked again:
// close to the fewest points, with the same test on every chord.
class ConsSampler {
 public:
  using Sample = vdageom::ConsSample;

  ConsSampler(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf, double tolerance, int max_points,
              int per_segment, vdageom::ConsScratch& scratch)
      : m_cons(cons), m_point(surf), m_tol(tolerance), m_max(std::max(2, max_points)),
        m_per_segment(std::max(2, per_segment)), m_stack(scratch.stack), m_depth(scratch.depth) {
    const double uv_tol = 1e-4 * std::max(1e-300, surf.usable() == 1 ? std::max(surf.u_max() - surf.u_min(), surf.v_max() - surf.v_min()) : 1.0);
    m_inv_tol2 = 1 / (m_tol * m_tol);
    m_inv_uv_tol2 = 1 / (uv_tol * uv_tol);
  }

  bool coarse() const { return m_coarse; }

  // Appends the samples from `from` to `to` (both included).
  void run(double from, double to, std::vector<Sample>& out) {
    const double lo = m_cons.start_parameter(), hi = m_cons.end_parameter();
    from = std::max(lo, std::min(hi, from));
    to = std::max(lo, std::min(hi, to));
    // Cut at every segment breakpoint between the two, then into order - 1
    // pieces per segment: the subdivision then starts from spans a
    // low-order test can judge. A segment's point budget is shared by its
    // pieces.
    const bool forward = to >= from;
    const int n = m_cons.num_segments();
    const std::size_t start = out.size();
    out.push_back(sample(from));
    std::size_t base = out.size();  // where the current segment's points begin
    int segment = -1;               // the segment the spans lie in
    double last = from;
    auto span_to = [&](double t) {
      if (t == last) return;
      const Sample next = sample(t);
      const std::size_t limit = std::min(base + static_cast<std::size_t>(m_per_segment), start + static_cast<std::size_t>(m_max));
      refine(out.back(), next, segment, out, limit);
      out.push_back(next);
      last = t;
    };
    for (int k = 0; k < n; ++k) {
      const int i = forward ? k : n - 1 - k;
      const double a = m_cons.segment_start(i), b = m_cons.segment_end(i);
      const double s0 = std::max(std::min(from, to), a), s1 = std::min(std::max(from, to), b);
      if (!(s1 > s0)) continue;
      const int parts = std::max(1, std::min(8, m_cons.segment_order(i) - 1));
      for (int p = 0; p < parts; ++p) {
        const double f = static_cast<double>(p) / parts;
        span_to(forward ? s0 + (s1 - s0) * f : s1 - (s1 - s0) * f);
        if (p == 0) {  // the spans from here on lie in segment i
          base = out.size();
          segment = i;
        }
      }
    }
    span_to(to);
  }

 private:
  Sample sample(double tau) {
    Sample s{tau, {}, {}, false};
    m_cons.evaluate(tau, s.uv);
    return on_surface(s);
  }
  // Inside segment i, which starts at t0 and is 1 / inverse long.
  Sample sample_in(int i, double t0, double inverse, double tau) {
    Sample s{tau, {}, {}, false};
    double w = (tau - t0) * inverse;
    w = w < 0 ? 0 : (w > 1 ? 1 : w);
    vdageom::EvaluatorAccess::cons_point(m_cons, i, w, s.uv);
    return on_surface(s);
  }
  Sample on_surface(Sample s) {
    s.on_surface = m_point.evaluate(s.uv.x(), s.uv.y(), s.p) && std::isfinite(s.p.x()) && std::isfinite(s.p.y()) &&
                   std::isfinite(s.p.z());
    return s;
  }

  // How far the samples stray from the chord a-b, squared and in units of
  // what is allowed: in space on the surface, else in (u, v).
  double excess2(const Sample& a, const Sample& b, const Sample* const* ms, int count) const {
    double worst = 0;
    const bool space = a.on_surface && b.on_surface;
    const V3 pa = space ? vdageom::v3(a.p) : V3{a.uv.x(), a.uv.y(), 0};
    const V3 pb = space ? vdageom::v3(b.p) : V3{b.uv.x(), b.uv.y(), 0};
    const V3 d = pb - pa;
    const double len2 = vdageom::dot(d, d), inv = len2 > 0 ? 1 / len2 : 0;
    const V3 ua{a.uv.x(), a.uv.y(), 0}, du{b.uv.x() - a.uv.x(), b.uv.y() - a.uv.y(), 0};
    const double ulen2 = vdageom::dot(du, du), uinv = ulen2 > 0 ? 1 / ulen2 : 0;
    for (int k = 0; k < count; ++k) {
      const Sample& m = *ms[k];
      double e;
      if (space && m.on_surface) {
        e = vdageom::segment_distance2(vdageom::v3(m.p), pa, d, inv) * m_inv_tol2;
      } else {
        e = vdageom::segment_distance2(V3{m.uv.x(), m.uv.y(), 0}, ua, du, uinv) * m_inv_uv_tol2;
      }
      if (!(e <= worst)) worst = e;  // NaN stays
    }
    return worst;
  }

  // Appends the samples strictly between a and b, in order, while the
  // output stays below `limit`.
  void refine(const Sample& a, const Sample& b, int segment, std::vector<Sample>& out, std::size_t limit) {
    const double t0 = segment >= 0 ? m_cons.segment_start(segment) : 0;
    const double inverse = segment >= 0 ? 1 / (m_cons.segment_end(segment) - t0) : 0;
    auto at = [&](double tau) { return segment >= 0 ? sample_in(segment, t0, inverse, tau) : sample(tau); };
    // Spans wait on the stack as their right ends, each below the one to
    // its left; the left end of the top span is the last sample written.
    m_stack.clear();
    m_depth.clear();
    m_stack.push_back(b);
    m_depth.push_back(0);
    Sample left = a;
    while (!m_stack.empty()) {
      const Sample right = m_stack.back();
      const int depth = m_depth.back();
      const double tm = 0.5 * (left.tau + right.tau);
      const Sample m = at(tm);
      const Sample q1 = at(0.5 * (left.tau + tm)), q3 = at(0.5 * (tm + right.tau));
      const Sample* tests[3] = {&m, &q1, &q3};
      const double worst = excess2(left, right, tests, 3);
      bool ok = worst <= 1;  // NaN counts as no fit
      const std::size_t used = out.size() + m_stack.size();
      if (!ok && (depth >= 24 || used + 1 > limit || !(tm != left.tau && tm != right.tau))) {
        m_coarse = true;
        ok = true;
      }
      if (ok) {
        m_stack.pop_back();
        m_depth.pop_back();
        if (!m_stack.empty()) out.push_back(right);  // the last right end is b, which the caller writes
        left = right;
        continue;
      }
      // Parts for a chord error of the tolerance (the error of a chord grows
      // with the square of its length), a little more for the estimate's
      // slack; two or four when that is enough, as the samples made here
      // then serve; as many as the budget allows.
      const double want = std::isfinite(worst) ? std::ceil(std::sqrt(std::sqrt(worst)) * 1.1) : 2;
      const std::size_t room = limit > used ? limit - used : 0;
      int parts = want <= 2 ? 2 : want <= 4 ? 4 : static_cast<int>(std::min(want, 256.0));
      parts = std::max(2, std::min(parts, static_cast<int>(std::min<std::size_t>(room + 1, 256))));
      // The right part first, so the parts come off the stack in order.
      m_stack.pop_back();
      m_depth.pop_back();
      m_stack.push_back(right);
      m_depth.push_back(depth + 1);
      for (int k = parts - 1; k >= 1; --k) {
        // The samples already made at the midpoint and quarter points serve.
        if (k * 2 == parts)
          m_stack.push_back(m);
        else if (k * 4 == parts)
          m_stack.push_back(q1);
        else if (k * 4 == 3 * parts)
          m_stack.push_back(q3);
        else
          m_stack.push_back(at(left.tau + (right.tau - left.tau) * (static_cast<double>(k) / parts)));
        m_depth.push_back(depth + 1);
      }
    }
  }

  const vdaConsEvaluator& m_cons;
  vdageom::SurfPoints m_point;
  double m_tol, m_inv_tol2, m_inv_uv_tol2;
  int m_max, m_per_segment;
  bool m_coarse = false;
  std::vector<Sample>& m_stack;  // right ends of the spans still to check
  std::vector<int>& m_depth;
};

}  // namespace

void vdageom::cons_samples(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf, double from, double to,
                           double tolerance, int max_points, int per_segment, std::vector<ConsSample>& out,
                           ConsScratch& scratch, bool& coarse) {
  ConsSampler sampler(cons, surf, tolerance, max_points, per_segment, scratch);
  sampler.run(from, to, out);
  coarse = coarse || sampler.coarse();
}

vdaTessStatus vda_cons_uv_polyline(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf, double from, double to,
                                   double tolerance, int max_points, std::vector<giPoint2>& out) {
  out.clear();
  if (cons.num_segments() == 0 || !std::isfinite(from) || !std::isfinite(to)) return vdaTessEmpty;
  bool coarse = false;
  std::vector<vdageom::ConsSample> samples;
  vdageom::ConsScratch scratch;
  vdageom::cons_samples(cons, surf, from, to, positive_tolerance(tolerance), max_points, max_points, samples, scratch,
                        coarse);
  out.reserve(samples.size());
  for (const auto& s : samples) out.push_back(s.uv);
  return coarse ? vdaTessCoarse : vdaTessDone;
}

vdaTessStatus vda_cons_polyline(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf,
                                const vdaTessOptions& options, vdaPolyline& out) {
  out.points.clear();
  if (cons.num_segments() == 0 || surf.usable() != 1) return vdaTessEmpty;
  bool coarse = false;
  std::vector<vdageom::ConsSample> samples;
  vdageom::ConsScratch scratch;
  vdageom::cons_samples(cons, surf, cons.start_parameter(), cons.end_parameter(), positive_tolerance(options.tolerance),
                        options.max_curve_points, options.max_segment_points, samples, scratch, coarse);
  for (const auto& s : samples)
    if (s.on_surface) push_point(out.points, s.p);
  if (out.points.empty()) return vdaTessEmpty;
  return coarse ? vdaTessCoarse : vdaTessDone;
}

// --- grid --------------------------------------------------------------------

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
  vda_clean_mesh(out, tol * 1e-6);  // a patch edge drawn to a point gives flat triangles
  if (out.triangles.empty()) return vdaTessEmpty;
  return grid.coarse ? vdaTessCoarse : vdaTessDone;
}
