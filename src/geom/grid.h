// The parameter grid a surface is meshed on: every patch seam is a grid
// line, and each patch column and row is cut evenly into as many cells as
// its second-derivative bounds need for the tolerance.
#ifndef VDA_SRC_GEOM_GRID_H
#define VDA_SRC_GEOM_GRID_H

#include <cmath>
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
};

/// The grid over the patches that meet [u0, u1] x [v0, v1], for triangles
/// within `tolerance` of the surface, each patch asking for at most
/// `max_patch_cells`. 0 (with `why`) when even one cell per
/// patch would pass `max_cells`.
int build_grid(const vdaSurfEvaluator& surf, double tolerance, int max_cells, int max_patch_cells, double u0,
               double u1, double v0, double v1, Grid& grid, std::string* why);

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
    m_surf.evaluate_patch(m_i, m_j, u, v, point);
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

/// Point and unit normal of the surface at the global (s, t), evaluated in
/// patch (i, j) whatever its neighbours hold. 0 when the patch is left out
/// or the point is not finite.
int evaluate_in_patch(const vdaSurfEvaluator& surf, int i, int j, double s, double t, giPoint3& point,
                      giVector3& normal, bool want_normal = true);

}  // namespace vdageom

#endif
