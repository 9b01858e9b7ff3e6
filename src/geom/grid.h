// The parameter grid a surface is meshed on: every patch seam is a grid
// line, and each patch column and row is cut evenly into as many cells as
// its second-derivative bounds need for the tolerance.
#ifndef VDA_SRC_GEOM_GRID_H
#define VDA_SRC_GEOM_GRID_H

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

/// Point and unit normal of the surface at the global (s, t), evaluated in
/// patch (i, j) whatever its neighbours hold. 0 when the patch is left out
/// or the point is not finite.
int evaluate_in_patch(const vdaSurfEvaluator& surf, int i, int j, double s, double t, giPoint3& point,
                      giVector3& normal, bool want_normal = true);

}  // namespace vdageom

#endif
