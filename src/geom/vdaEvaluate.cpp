/*
 * Evaluates piecewise polynomial curves, surfaces and curves in a surface's (u, v) plane, plus
 * circles. Each constructor copies the pieces that pass its tests into one flat coefficient array,
 * where a piece is found by its offset, and counts the others as skipped. To evaluate a global
 * parameter, the code clamps it to the covered range, finds the piece by binary search, maps it to
 * a local parameter in [0, 1] and applies Horner's rule. Derivatives are then divided by the
 * piece's width; calls that name a piece directly use the local parameter throughout.
 */
#include "vda/geom/vdaEvaluate.h"

#include <algorithm>
#include <cmath>

#include "geom_math.h"
#include "grid.h"

using vdageom::V3;

namespace {

// The list must hold at least count values. The constructors test size() earlier in the same &&
// chain, so a list that is too short never gets here.
bool all_finite(coRealView values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// The upper limit also bounds ku * kv, the coefficient count of a surface patch.
bool order_evaluable(int order) { return order >= 1 && order <= vda_geom_max_order; }

// The strict t0 < t1 gives every stored piece a width above zero, by which evaluate later divides.
bool interval_evaluable(double t0, double t1) { return std::isfinite(t0) && std::isfinite(t1) && t0 < t1; }

// Value and derivative of sum c[k * stride] u^k by Horner's rule.
inline void horner(const double* c, int order, int stride, double u, double& value, double& derivative) {
  double v = 0, d = 0;
  for (int k = order - 1; k >= 0; --k) {
    // d has to be updated before v, because it needs the value from the previous step. With
    // coefficients 1, 2, 3 and u = 2, v runs 3, 8, 17 and d runs 0, 3, 14, which are 1 + 2u + 3u^2
    // and 2 + 6u at 2.
    d = d * u + v;
    v = v * u + c[k * stride];
  }
  value = v;
  derivative = d;
}

// Declared early for the surface constructor. The definition further down is in another unnamed
// namespace block, which within one source file is the same namespace.
void patch_bounds(const double* coeffs, int ku, int kv, double& uu, double& uv, double& vv);

double clamp(double t, double lo, double hi) { return t < lo ? lo : (t > hi ? hi : t); }

// Index of the last interval whose start is <= t, among intervals sorted by
// start; 0 when t lies before the first.
template <class Seq>
int locate_in(const Seq& segments, double t) {
  // With starts 0, 1, 2, 3 and t = 1.5, mid = 2 fails and sets hi = 1, then mid = 1 passes and the
  // result is 1. An empty sequence also gives 0, which is then no valid index, so callers test for
  // emptiness first.
  int lo = 0, hi = static_cast<int>(segments.size()) - 1;
  while (lo < hi) {
    // Rounding up is what ends the loop: with hi = lo + 1, rounding down would give mid = lo, and
    // lo = mid would change nothing.
    const int mid = (lo + hi + 1) / 2;
    if (segments[static_cast<std::size_t>(mid)].t0 <= t)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

}  // namespace

// --- CURVE -------------------------------------------------------------------

vdaCurveEvaluator::vdaCurveEvaluator(const vdaCurve& curve) {
  for (int i = 0; i < curve.num_segments(); ++i) {
    const vdaCurveSegment& s = curve.segment(i);
    const int k = s.order();
    // The tests build on one another: the order must be in range before it is compared with sizes,
    // and the sizes before coefficients are read. The last test keeps the starts ascending, as the
    // binary search needs; gaps and overlaps between segments are let through.
    const bool ok = order_evaluable(k) && s.x_coeffs().size() >= k && s.y_coeffs().size() >= k &&
                    s.z_coeffs().size() >= k && all_finite(s.x_coeffs(), k) && all_finite(s.y_coeffs(), k) &&
                    all_finite(s.z_coeffs(), k) && interval_evaluable(s.start_parameter(), s.end_parameter()) &&
                    (m_segments.empty() || s.start_parameter() >= m_segments.back().t0);
    if (!ok) {
      ++m_skipped;
      continue;
    }
    // The offset is the array's size before this segment's coefficients are added. The source
    // index i is kept because skipped segments make the stored numbering differ from the curve's
    // own.
    m_segments.push_back({s.start_parameter(), s.end_parameter(), k, static_cast<int>(m_coeffs.size()), i});
    // Coefficients are stored as x, y, z triples per power, so power k of a segment starts at
    // offset + 3 * k.
    for (int c = 0; c < k; ++c) {
      m_coeffs.push_back(s.x_coeffs()[c]);
      m_coeffs.push_back(s.y_coeffs()[c]);
      m_coeffs.push_back(s.z_coeffs()[c]);
    }
  }
}

// Without segments the range reads as [0, 0].
double vdaCurveEvaluator::start_parameter() const noexcept { return m_segments.empty() ? 0 : m_segments.front().t0; }
double vdaCurveEvaluator::end_parameter() const noexcept { return m_segments.empty() ? 0 : m_segments.back().t1; }

int vdaCurveEvaluator::locate(double t) const { return locate_in(m_segments, t); }

// Here u is the local parameter, 0 at the segment's start and 1 at its end, and the derivative is
// with respect to u. Neither i nor u is checked.
void vdaCurveEvaluator::evaluate_segment(int i, double u, giPoint3& point, giVector3* derivative) const {
  const Segment& s = m_segments[static_cast<std::size_t>(i)];
  const double* c = m_coeffs.data() + s.offset;
  // Horner's rule on the three axes at once, so the multiplications do not
  // wait on one another; the derivative only when asked for.
  double x = 0, y = 0, z = 0;
  if (!derivative) {
    for (int k = s.order - 1; k >= 0; --k) {
      const double* ck = c + 3 * k;
      x = x * u + ck[0];
      y = y * u + ck[1];
      z = z * u + ck[2];
    }
    point = giPoint3(x, y, z);
    return;
  }
  double dx = 0, dy = 0, dz = 0;
  for (int k = s.order - 1; k >= 0; --k) {
    const double* ck = c + 3 * k;
    // The derivative sums take x, y and z as the previous step left them, so these three lines
    // must stay ahead of the value updates.
    dx = dx * u + x;
    dy = dy * u + y;
    dz = dz * u + z;
    x = x * u + ck[0];
    y = y * u + ck[1];
    z = z * u + ck[2];
  }
  point = giPoint3(x, y, z);
  *derivative = giVector3(dx, dy, dz);
}

// Returns 0 and leaves the outputs alone when there are no segments. A t in a gap between two
// segments belongs to the earlier one and is clamped to its end; a t on a shared boundary belongs
// to the later one.
int vdaCurveEvaluator::evaluate(double t, giPoint3& point, giVector3* derivative) const {
  if (m_segments.empty()) return 0;
  t = clamp(t, start_parameter(), end_parameter());
  const int i = locate(t);
  const Segment& s = m_segments[static_cast<std::size_t>(i)];
  const double width = s.t1 - s.t0;
  evaluate_segment(i, clamp((t - s.t0) / width, 0, 1), point, derivative);
  // This is the chain rule for u = (t - t0) / width. On a segment from 10 to 14, t = 11 gives u =
  // 0.25, and a local derivative of 8 becomes 2 per unit of t.
  if (derivative) *derivative = giVector3(derivative->x() / width, derivative->y() / width, derivative->z() / width);
  return 1;
}

// Bounds the length of the second derivative by the local parameter over [0, 1]. There each power
// of u is at most 1, so k * (k - 1) * |c_k| bounds a term. For x coefficients c_2 = 1 and c_3 = -2
// this gives 2 + 12 = 14, while the true maximum is 10.
double vdaCurveEvaluator::second_derivative_bound(int i) const {
  const Segment& s = m_segments[static_cast<std::size_t>(i)];
  double bx = 0, by = 0, bz = 0;
  // Starts at 2 because constant and linear terms have no second derivative; orders 1 and 2
  // therefore give 0.
  for (int k = 2; k < s.order; ++k) {
    const double w = static_cast<double>(k) * (k - 1);
    bx += w * std::fabs(m_coeffs[static_cast<std::size_t>(s.offset + 3 * k)]);
    by += w * std::fabs(m_coeffs[static_cast<std::size_t>(s.offset + 3 * k + 1)]);
    bz += w * std::fabs(m_coeffs[static_cast<std::size_t>(s.offset + 3 * k + 2)]);
  }
  return std::sqrt(bx * bx + by * by + bz * bz);
}

// --- SURF --------------------------------------------------------------------

vdaSurfEvaluator::vdaSurfEvaluator(const vdaSurf& surf) {
  const int nu = surf.num_patches_in_u(), nv = surf.num_patches_in_v();
  const long long count = static_cast<long long>(nu) * nv;
  // The product is formed in long long so that it cannot overflow int. The test also makes sure
  // that patch(0, 0) exists before the breakpoints are read from it.
  if (nu <= 0 || nv <= 0 || surf.num_patches() < count) {
    m_skipped = surf.num_patches();
    return;
  }
  // The breakpoints as the statement writes them: row 0 and column 0.
  m_u.push_back(surf.patch(0, 0).u_start_parameter());
  // nu patches give nu + 1 breakpoints, so patch i covers m_u[i] to m_u[i + 1]. These shared
  // values define the grid; the parameter ranges of patches in other rows and columns are not
  // read.
  for (int i = 0; i < nu; ++i) m_u.push_back(surf.patch(i, 0).u_end_parameter());
  m_v.push_back(surf.patch(0, 0).v_start_parameter());
  for (int j = 0; j < nv; ++j) m_v.push_back(surf.patch(0, j).v_end_parameter());
  // Equal neighbours are accepted here and only make the patches between them unusable. A
  // decreasing or non-finite value rules out the whole surface, since the breakpoints are searched
  // by bisection. The -1 is a temporary mark, turned into 0 below.
  for (std::size_t k = 0; k < m_u.size(); ++k)
    if (!std::isfinite(m_u[k]) || (k > 0 && m_u[k] < m_u[k - 1])) m_usable = -1;
  for (std::size_t k = 0; k < m_v.size(); ++k)
    if (!std::isfinite(m_v[k]) || (k > 0 && m_v[k] < m_v[k - 1])) m_usable = -1;
  if (m_usable < 0 || m_u.front() == m_u.back() || m_v.front() == m_v.back()) {
    m_usable = 0;
    m_skipped = static_cast<int>(count);
    m_u.clear();
    m_v.clear();
    return;
  }
  m_nu = nu;
  m_nv = nv;
  // Skipped patches keep their slot too, so that (i, j) always maps to i + nu * j.
  m_patches.resize(static_cast<std::size_t>(count));
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      const vdaSurfPatch& p = surf.patch(i, j);
      const int ku = p.u_order(), kv = p.v_order();
      const bool orders = order_evaluable(ku) && order_evaluable(kv);
      const int n = orders ? ku * kv : 0;
      // The strict breakpoint tests drop patches of zero width, for which evaluate would divide by
      // zero.
      const bool ok = orders && p.x_coeffs().size() >= n && p.y_coeffs().size() >= n && p.z_coeffs().size() >= n &&
                      all_finite(p.x_coeffs(), n) && all_finite(p.y_coeffs(), n) && all_finite(p.z_coeffs(), n) &&
                      m_u[static_cast<std::size_t>(i)] < m_u[static_cast<std::size_t>(i) + 1] &&
                      m_v[static_cast<std::size_t>(j)] < m_v[static_cast<std::size_t>(j) + 1];
      if (!ok) {
        ++m_skipped;
        continue;
      }
      Patch& patch = m_patches[static_cast<std::size_t>(i) + static_cast<std::size_t>(nu) * j];
      patch.ku = ku;
      patch.kv = kv;
      // A stored patch gets an offset of 0 or more; patch_usable takes a negative one to mean that
      // nothing was stored.
      patch.offset = static_cast<int>(m_coeffs.size());
      for (int c = 0; c < n; ++c) {
        m_coeffs.push_back(p.x_coeffs()[c]);
        m_coeffs.push_back(p.y_coeffs()[c]);
        m_coeffs.push_back(p.z_coeffs()[c]);
      }
      // The bounds are computed once here, and second_derivative_bounds merely hands them out.
      patch_bounds(m_coeffs.data() + patch.offset, ku, kv, patch.uu, patch.uv, patch.vv);
      // One stored patch is enough to make the surface usable, so callers must still ask
      // patch_usable about a particular one.
      m_usable = 1;
    }
  }
}

// Indices outside the grid count as unusable, which lets callers ask about a neighbour without
// testing for the border.
int vdaSurfEvaluator::patch_usable(int i, int j) const {
  if (i < 0 || j < 0 || i >= m_nu || j >= m_nv) return 0;
  return m_patches[static_cast<std::size_t>(i) + static_cast<std::size_t>(m_nu) * j].offset >= 0;
}

namespace {
// The patch interval holding t in breakpoints b: the last non-empty one
// whose start is <= t; an empty one only when all are.
int locate_breakpoint(const std::vector<double>& b, double t) {
  const int n = static_cast<int>(b.size()) - 1;
  // upper_bound finds the first breakpoint above t, and the interval starts one before it. For
  // breakpoints 0, 1, 1, 2 and t = 1 that is index 3, so i = 2, the interval from 1 to 2, and the
  // empty one is passed over.
  auto it = std::upper_bound(b.begin(), b.end(), t);
  int i = static_cast<int>(it - b.begin()) - 1;
  i = std::max(0, std::min(i, n - 1));
  // Past the end, or on an empty interval: step back to a non-empty one.
  while (i > 0 && b[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(i) + 1]) --i;
  while (i < n - 1 && b[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(i) + 1]) ++i;
  return i;
}
}  // namespace

int vdaSurfEvaluator::locate_u(double s) const { return locate_breakpoint(m_u, s); }
int vdaSurfEvaluator::locate_v(double t) const { return locate_breakpoint(m_v, t); }

void vdaSurfEvaluator::evaluate_patch(int i, int j, double u, double v, giPoint3& point, giVector3* du,
                                      giVector3* dv) const {
  vdageom::EvaluatorAccess::patch_point(*this, i, j, u, v, point, du, dv);
}

// Returns 0 for non-finite parameters, an unusable surface or a patch that was skipped; no
// neighbouring patch is used instead. Finite parameters outside the range are moved to its edge.
int vdaSurfEvaluator::evaluate(double s, double t, giPoint3& point, giVector3* ds, giVector3* dt) const {
  if (m_usable != 1 || !std::isfinite(s) || !std::isfinite(t)) return 0;
  s = clamp(s, u_min(), u_max());
  t = clamp(t, v_min(), v_max());
  const int i = locate_u(s), j = locate_v(t);
  if (!patch_usable(i, j)) return 0;
  const double s0 = m_u[static_cast<std::size_t>(i)], ws = m_u[static_cast<std::size_t>(i) + 1] - s0;
  const double t0 = m_v[static_cast<std::size_t>(j)], wt = m_v[static_cast<std::size_t>(j) + 1] - t0;
  evaluate_patch(i, j, clamp((s - s0) / ws, 0, 1), clamp((t - t0) / wt, 0, 1), point, ds, dt);
  if (ds) *ds = giVector3(ds->x() / ws, ds->y() / ws, ds->z() / ws);
  if (dt) *dt = giVector3(dt->x() / wt, dt->y() / wt, dt->z() / wt);
  return 1;
}

// Returns 1 as soon as the point is known, even if no normal could be found; the normal is then
// the zero vector, which normal() turns into a 0 result.
int vdaSurfEvaluator::point_and_normal(double s, double t, giPoint3& point, giVector3& normal) const {
  giVector3 ds, dt;
  normal = giVector3();
  if (!evaluate(s, t, point, &ds, &dt)) return 0;
  V3 n = vdageom::cross(vdageom::v3(ds), vdageom::v3(dt));
  double len = vdageom::norm(n);
  if (!(len > 0) || !std::isfinite(len)) {
    // A pole or a degenerate edge: the normal a little inside is the limit.
    const double hs = (u_max() - u_min()) * 1e-6, ht = (v_max() - v_min()) * 1e-6;
    // Steps a millionth of the range in both directions, backwards where a forward step would
    // leave the range. For u from 0 to 10 and s = 10, hs is 1e-5 and s2 = 10 - 1e-5.
    const double s2 = s + (s + hs <= u_max() ? hs : -hs), t2 = t + (t + ht <= v_max() ? ht : -ht);
    // The point already found at (s, t) must stay; only the derivatives of the second evaluation
    // are wanted.
    giPoint3 unused;
    if (!evaluate(s2, t2, unused, &ds, &dt)) return 1;
    n = vdageom::cross(vdageom::v3(ds), vdageom::v3(dt));
    len = vdageom::norm(n);
    if (!(len > 0) || !std::isfinite(len)) return 1;
  }
  normal = vdageom::vector((1 / len) * n);
  return 1;
}

int vdaSurfEvaluator::normal(double s, double t, giVector3& n) const {
  giPoint3 p;
  if (!point_and_normal(s, t, p, n)) return 0;
  return n.x() != 0 || n.y() != 0 || n.z() != 0;
}

// Expects a valid (i, j). The bounds refer to the patch's local parameters.
void vdaSurfEvaluator::second_derivative_bounds(int i, int j, double& uu, double& uv, double& vv) const {
  const Patch& p = m_patches[static_cast<std::size_t>(i) + static_cast<std::size_t>(m_nu) * j];
  uu = p.uu;
  uv = p.uv;
  vv = p.vv;
}

namespace {
// Bounds over [0, 1]^2 of |S_uu|, |S_uv| and |S_vv|: each term's factor
// times its coefficient's size, summed per axis.
void patch_bounds(const double* coeffs, int ku, int kv, double& uu, double& uv, double& vv) {
  double buu[3] = {0, 0, 0}, buv[3] = {0, 0, 0}, bvv[3] = {0, 0, 0};
  for (int q = 0; q < kv; ++q) {
    for (int r = 0; r < ku; ++r) {
      // The u power runs fastest: the term u^r v^q is triple r + ku * q.
      const double* c = coeffs + 3 * (r + ku * q);
      const double wuu = static_cast<double>(r) * (r - 1), wuv = static_cast<double>(r) * q,
                   wvv = static_cast<double>(q) * (q - 1);
      for (int axis = 0; axis < 3; ++axis) {
        const double a = std::fabs(c[axis]);
        buu[axis] += wuu * a;
        buv[axis] += wuv * a;
        bvv[axis] += wvv * a;
      }
    }
  }
  auto length = [](const double* b) { return std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]); };
  uu = length(buu);
  uv = length(buv);
  vv = length(bvv);
}
}  // namespace

// --- CONS --------------------------------------------------------------------

vdaConsEvaluator::vdaConsEvaluator(const vdaCons& cons) : m_s1(cons.start_parameter()), m_s2(cons.end_parameter()) {
  for (int i = 0; i < cons.num_segments(); ++i) {
    const vdaConsSegment& s = cons.segment(i);
    const int k = s.order();
    const bool ok = order_evaluable(k) && s.u_coeffs().size() >= k && s.v_coeffs().size() >= k &&
                    all_finite(s.u_coeffs(), k) && all_finite(s.v_coeffs(), k) &&
                    interval_evaluable(s.start_parameter(), s.end_parameter()) &&
                    (m_segments.empty() || s.start_parameter() >= m_segments.back().t0);
    if (!ok) {
      ++m_skipped;
      continue;
    }
    m_segments.push_back({s.start_parameter(), s.end_parameter(), k, static_cast<int>(m_coeffs.size()), i});
    // Coefficients are stored as u, v pairs, so each coordinate is read with stride 2, v starting
    // one further on.
    for (int c = 0; c < k; ++c) {
      m_coeffs.push_back(s.u_coeffs()[c]);
      m_coeffs.push_back(s.v_coeffs()[c]);
    }
  }
}

double vdaConsEvaluator::start_parameter() const noexcept { return m_segments.empty() ? 0 : m_segments.front().t0; }
double vdaConsEvaluator::end_parameter() const noexcept { return m_segments.empty() ? 0 : m_segments.back().t1; }
int vdaConsEvaluator::locate(double t) const { return locate_in(m_segments, t); }

// Follows the same steps as the curve's evaluate: tau is clamped, and the derivative is per unit
// of tau.
int vdaConsEvaluator::evaluate(double tau, giPoint2& uv, giPoint2* derivative) const {
  if (m_segments.empty() || !std::isfinite(tau)) return 0;
  tau = clamp(tau, start_parameter(), end_parameter());
  const int i = locate(tau);
  const Segment& s = m_segments[static_cast<std::size_t>(i)];
  const double width = s.t1 - s.t0;
  const double u = clamp((tau - s.t0) / width, 0, 1);
  if (!derivative) {
    vdageom::EvaluatorAccess::cons_point(*this, i, u, uv);
    return 1;
  }
  const double* c = m_coeffs.data() + s.offset;
  double a, b, da, db;
  horner(c, s.order, 2, u, a, da);
  horner(c + 1, s.order, 2, u, b, db);
  uv = giPoint2(a, b);
  *derivative = giPoint2(da / width, db / width);
  return 1;
}

// Takes the local parameter w without clamping it, and leaves the derivative per unit of w.
void vdaConsEvaluator::evaluate_segment(int i, double w, giPoint2& uv, giPoint2* derivative) const {
  if (!derivative) {
    vdageom::EvaluatorAccess::cons_point(*this, i, w, uv);
    return;
  }
  const Segment& s = m_segments[static_cast<std::size_t>(i)];
  const double* c = m_coeffs.data() + s.offset;
  double a, b, da, db;
  horner(c, s.order, 2, w, a, da);
  horner(c + 1, s.order, 2, w, b, db);
  uv = giPoint2(a, b);
  *derivative = giPoint2(da, db);
}

// Maps tau linearly from the segments' range to m_s1..m_s2. If the segments cover 0 to 4 and m_s1,
// m_s2 are 10 and 20, tau = 1 gives 12.5. An empty evaluator gives m_s1, which avoids a division
// by zero.
double vdaConsEvaluator::curve_parameter(double tau) const noexcept {
  const double t1 = start_parameter(), t2 = end_parameter();
  if (!(t2 > t1)) return m_s1;
  return m_s1 + (tau - t1) / (t2 - t1) * (m_s2 - m_s1);
}

// --- CIRCLE ------------------------------------------------------------------

giPoint3 vda_circle_point(const vdaCircle& c, double degrees) noexcept {
  const double phi = degrees * (3.14159265358979323846 / 180.0);
  const double cs = std::cos(phi), sn = std::sin(phi), r = c.radius();
  const giVector3& v = c.plane_v();
  const giVector3& w = c.plane_w();
  return giPoint3(c.centre().x() + r * (cs * v.x() + sn * w.x()), c.centre().y() + r * (cs * v.y() + sn * w.y()),
                  c.centre().z() + r * (cs * v.z() + sn * w.z()));
}

// Only the size of the numbers is tested: a zero or negative radius passes, and so do V and W that
// are not orthonormal.
int vda_circle_usable(const vdaCircle& c) noexcept {
  const double values[] = {c.centre().x(), c.centre().y(), c.centre().z(), c.radius(),        c.plane_v().x(),
                           c.plane_v().y(), c.plane_v().z(), c.plane_w().x(), c.plane_w().y(), c.plane_w().z(),
                           c.start_angle(), c.end_angle()};
  for (double v : values)
    if (!std::isfinite(v) || std::fabs(v) > 1e300) return 0;
  return 1;
}
