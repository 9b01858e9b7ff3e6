// What the tessellation shares inside the library: the parameter grid a
// surface is meshed on (every patch seam is a grid line, and each patch
// column and row is cut evenly into as many cells as its second-derivative
// bounds need for the tolerance) and the lookup of its lines, the
// evaluators' sums inline for the inner loops, the samples of a CONS, and
// the tolerance used when none is given.
#ifndef VDA_SRC_GEOM_GRID_H
#define VDA_SRC_GEOM_GRID_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "geom_math.h"
#include "vda/geom/vdaEvaluate.h"
#include "vda/geom/vdaTessellate.h"

namespace vdageom {

struct Grid {
  std::vector<double> u, v;        // grid lines, increasing
  std::vector<int> u_patch, v_patch;  // patch column (row) of each cell column (row)
  bool coarse = false;              // a cap kept the grid from the tolerance
  int columns() const { return static_cast<int>(u.size()) - 1; }
  int rows() const { return static_cast<int>(v.size()) - 1; }
  double u_line(int k) const { return u[static_cast<std::size_t>(k)]; }
  double v_line(int k) const { return v[static_cast<std::size_t>(k)]; }
};

/// Grid line lookups along a loop: its points come one near the other, so
/// a search starts where the last one ended, a few steps before it falls
/// back to bisection.
class GridLines {
 public:
  explicit GridLines(const std::vector<double>& lines) : m_lines(lines) {}
  /// The first line above x.
  int above(double x) { return seek(x, [](double line, double v) { return line > v; }); }
  /// The first line at or above x.
  int at_or_above(double x) { return seek(x, [](double line, double v) { return line >= v; }); }
  double operator[](int k) const { return m_lines[static_cast<std::size_t>(k)]; }
  int size() const { return static_cast<int>(m_lines.size()); }

 private:
  template <class After>
  int seek(double x, After after) {
    const int n = size();
    int h = std::max(0, std::min(m_hint, n));
    for (int step = 0; step < 4; ++step) {
      if (h < n && !after((*this)[h], x)) {
        ++h;
      } else if (h > 0 && after((*this)[h - 1], x)) {
        --h;
      } else {
        return m_hint = h;
      }
    }
    auto it = std::partition_point(m_lines.begin(), m_lines.end(), [&](double line) { return !after(line, x); });
    return m_hint = static_cast<int>(it - m_lines.begin());
  }
  const std::vector<double>& m_lines;
  int m_hint = 0;
};

/// The tolerance asked for, or 0.01 where it is no positive number.
inline double positive_tolerance(double t) { return std::isfinite(t) && t > 0 ? t : 0.01; }

/// The grid over the patches that meet [u0, u1] x [v0, v1], for triangles
/// within `tolerance` of the surface, each patch asking for at most
/// `max_patch_cells`. 0 (with `why`) when even one cell per
/// patch would pass `max_cells`.
int build_grid(const vdaSurfEvaluator& surf, double tolerance, int max_cells, int max_patch_cells, double u0,
               double u1, double v0, double v1, Grid& grid, std::string* why);

/// The evaluators' sums, inline here for the tessellation's inner loops;
/// vdaSurfEvaluator::evaluate_patch and vdaConsEvaluator::evaluate_segment
/// are these same sums.
struct EvaluatorAccess {
  static void patch_point(const vdaSurfEvaluator& surf, int i, int j, double u, double v, giPoint3& point,
                          giVector3* du = nullptr, giVector3* dv = nullptr) {
    double row[3 * vda_geom_max_order], drow[3 * vda_geom_max_order];
    const int kv = patch_rows(surf, i, j, u, du || dv, row, drow);
    rows_point(kv, row, drow, v, point, du, dv);
  }

  /// The first half of patch_point: each v row q of patch (i, j) as a
  /// polynomial in u, every axis at once, so the multiplications do not
  /// wait on one another (with its u derivative when `derivatives`); the
  /// patch's v order. Points along one u share these.
  static int patch_rows(const vdaSurfEvaluator& surf, int i, int j, double u, bool derivatives, double* row,
                        double* drow) {
    const vdaSurfEvaluator::Patch& p = surf.m_patches[static_cast<std::size_t>(i) + static_cast<std::size_t>(surf.m_nu) * j];
    const double* c = surf.m_coeffs.data() + p.offset;
    for (int q = 0; q < p.kv; ++q) {
      const double* r = c + 3 * p.ku * q;
      double x = 0, y = 0, z = 0, dx = 0, dy = 0, dz = 0;
      for (int k = p.ku - 1; k >= 0; --k) {
        if (derivatives) {
          dx = dx * u + x;
          dy = dy * u + y;
          dz = dz * u + z;
        }
        x = x * u + r[3 * k];
        y = y * u + r[3 * k + 1];
        z = z * u + r[3 * k + 2];
      }
      row[3 * q] = x;
      row[3 * q + 1] = y;
      row[3 * q + 2] = z;
      drow[3 * q] = dx;
      drow[3 * q + 1] = dy;
      drow[3 * q + 2] = dz;
    }
    return p.kv;
  }

  /// The v order of patch (i, j): how many rows patch_rows writes.
  static int patch_order_v(const vdaSurfEvaluator& surf, int i, int j) {
    return surf.m_patches[static_cast<std::size_t>(i) + static_cast<std::size_t>(surf.m_nu) * j].kv;
  }

  /// The second half: the rows as a polynomial in v.
  static void rows_point(int kv, const double* row, const double* drow, double v, giPoint3& point, giVector3* du,
                         giVector3* dv) {
    const bool derivatives = du || dv;
    double x = 0, y = 0, z = 0, ux = 0, uy = 0, uz = 0, vx = 0, vy = 0, vz = 0;
    for (int q = kv - 1; q >= 0; --q) {
      if (derivatives) {
        vx = vx * v + x;
        vy = vy * v + y;
        vz = vz * v + z;
        ux = ux * v + drow[3 * q];
        uy = uy * v + drow[3 * q + 1];
        uz = uz * v + drow[3 * q + 2];
      }
      x = x * v + row[3 * q];
      y = y * v + row[3 * q + 1];
      z = z * v + row[3 * q + 2];
    }
    point = giPoint3(x, y, z);
    if (du) *du = giVector3(ux, uy, uz);
    if (dv) *dv = giVector3(vx, vy, vz);
  }

  static void cons_point(const vdaConsEvaluator& cons, int i, double w, giPoint2& uv) {
    const vdaConsEvaluator::Segment& s = cons.m_segments[static_cast<std::size_t>(i)];
    const double* c = cons.m_coeffs.data() + s.offset;
    double a = 0, b = 0;
    for (int k = s.order - 1; k >= 0; --k) {
      a = a * w + c[2 * k];
      b = b * w + c[2 * k + 1];
    }
    uv = giPoint2(a, b);
  }
};

/// Points of a surface one near the other, as along a curve: the patch of
/// the last point is tried first. Points of vdaSurfEvaluator::evaluate,
/// without its search and its divisions.
class SurfPoints {
 public:
  explicit SurfPoints(const vdaSurfEvaluator& surf) : m_surf(surf) {}
  int evaluate(double s, double t, giPoint3& point) {
    if (m_surf.usable() != 1 || !std::isfinite(s) || !std::isfinite(t)) return 0;
    const auto& bu = m_surf.u_breakpoints();
    const auto& bv = m_surf.v_breakpoints();
    s = s < bu.front() ? bu.front() : (s > bu.back() ? bu.back() : s);
    t = t < bv.front() ? bv.front() : (t > bv.back() ? bv.back() : t);
    // The search finds the patch whose interval holds the point, half open.
    if (!(bu[static_cast<std::size_t>(m_i)] <= s && s < bu[static_cast<std::size_t>(m_i) + 1]) || m_inv_s == 0) {
      m_i = m_surf.locate_u(s);
      m_inv_s = 1 / (bu[static_cast<std::size_t>(m_i) + 1] - bu[static_cast<std::size_t>(m_i)]);
    }
    if (!(bv[static_cast<std::size_t>(m_j)] <= t && t < bv[static_cast<std::size_t>(m_j) + 1]) || m_inv_t == 0) {
      m_j = m_surf.locate_v(t);
      m_inv_t = 1 / (bv[static_cast<std::size_t>(m_j) + 1] - bv[static_cast<std::size_t>(m_j)]);
    }
    if (!m_surf.patch_usable(m_i, m_j)) return 0;
    double u = (s - bu[static_cast<std::size_t>(m_i)]) * m_inv_s, v = (t - bv[static_cast<std::size_t>(m_j)]) * m_inv_t;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    EvaluatorAccess::patch_point(m_surf, m_i, m_j, u, v, point);
    return 1;
  }

 private:
  const vdaSurfEvaluator& m_surf;
  int m_i = 0, m_j = 0;
  double m_inv_s = 0, m_inv_t = 0;  // of the patch widths, 0 before the first point
};

/// A point of a CONS: its parameter, its (u, v) and, when the surface can
/// be evaluated there, the point in space.
struct ConsSample {
  double tau;
  giPoint2 uv;
  giPoint3 p;
  bool on_surface;
};

/// Working memory of cons_samples, kept by a caller that makes many.
struct ConsScratch {
  std::vector<ConsSample> stack;
  std::vector<int> depth;
};

/// Appends the samples of the CONS from `from` to `to` (run backwards when
/// from > to), refined until every chord on `surf` fits `tolerance`, at
/// most `max_points` in all and `per_segment` per CONS segment; `coarse`
/// is set when a cap or the depth limit kept a chord from fitting.
void cons_samples(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf, double from, double to, double tolerance,
                  int max_points, int per_segment, std::vector<ConsSample>& out, ConsScratch& scratch, bool& coarse);

/// A point of a CURVE's polyline and its parameter.
struct CurveSample {
  double t;
  giPoint3 p;
};

/// Where segment i of a CURVE has the points of its polyline, in its local
/// parameter from 0 to 1: subdivided until every chord fits `tolerance` at
/// its midpoint and quarter points, at most `max_points`; `coarse` is set
/// when a cap kept a chord from fitting. Made from the CURVE alone, so
/// every face along it gets the same points.
void curve_segment_samples(const vdaCurveEvaluator& curve, int i, double tolerance, int max_points,
                           std::vector<double>& out, bool& coarse);

/// Point and unit normal of the surface at the global (s, t), evaluated in
/// patch (i, j) whatever its neighbours hold. 0 when the patch is left out
/// or the point is not finite.
struct PatchRows;
inline int evaluate_local(const vdaSurfEvaluator& surf, int i, int j, double u, double v, giPoint3& point,
                          giVector3& normal, bool want_normal, const PatchRows* rows = nullptr);

inline int evaluate_in_patch(const vdaSurfEvaluator& surf, int i, int j, double s, double t, giPoint3& point,
                             giVector3& normal, bool want_normal = true) {
  if (!surf.patch_usable(i, j)) return 0;
  const auto& bu = surf.u_breakpoints();
  const auto& bv = surf.v_breakpoints();
  const double s0 = bu[static_cast<std::size_t>(i)], ws = bu[static_cast<std::size_t>(i) + 1] - s0;
  const double t0 = bv[static_cast<std::size_t>(j)], wt = bv[static_cast<std::size_t>(j) + 1] - t0;
  return evaluate_local(surf, i, j, (s - s0) / ws, (t - t0) / wt, point, normal, want_normal);
}

/// A patch's rows at one local u, clamped (EvaluatorAccess::patch_rows),
/// kept for the points along that u; with their derivatives where normals
/// are made.
struct PatchRows {
  int kv;
  const double *row, *drow;
};

/// The same at the local (u, v) of patch (i, j), clamped to [0, 1]^2; the
/// patch must be usable. `rows`, when given, are the patch's at this u: the
/// point then costs the sum in v alone, its bits the same.
inline int evaluate_local(const vdaSurfEvaluator& surf, int i, int j, double u, double v, giPoint3& point,
                          giVector3& normal, bool want_normal, const PatchRows* rows) {
  u = u < 0 ? 0 : (u > 1 ? 1 : u);
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  giVector3 du, dv;
  if (!want_normal) {
    if (rows)
      EvaluatorAccess::rows_point(rows->kv, rows->row, rows->drow, v, point, nullptr, nullptr);
    else
      EvaluatorAccess::patch_point(surf, i, j, u, v, point);
    normal = giVector3();
    return finite(v3(point));
  }
  if (rows)
    EvaluatorAccess::rows_point(rows->kv, rows->row, rows->drow, v, point, &du, &dv);
  else
    EvaluatorAccess::patch_point(surf, i, j, u, v, point, &du, &dv);
  if (!finite(v3(point))) return 0;
  V3 n = cross(v3(du), v3(dv));
  double len = norm(n);
  if (!(len > 0) || !std::isfinite(len)) {
    // A pole or a collapsed edge: the normal just inside is the limit.
    const double u2 = u + (u < 0.5 ? 1e-6 : -1e-6), v2 = v + (v < 0.5 ? 1e-6 : -1e-6);
    giPoint3 unused;
    EvaluatorAccess::patch_point(surf, i, j, u2, v2, unused, &du, &dv);
    n = cross(v3(du), v3(dv));
    len = norm(n);
  }
  normal = len > 0 && std::isfinite(len) ? vector((1 / len) * n) : giVector3();
  return 1;
}

}  // namespace vdageom

#endif
