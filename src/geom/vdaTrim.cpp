// Trimmed faces: the mesh of the part of a surface inside a face's loops,
// clipped to the surface's range and made on its grid (trim_mesher.h).
#include <algorithm>
#include <string>
#include <vector>

#include "grid.h"
#include "trim_mesher.h"
#include "vda/geom/vdaTessellate.h"

namespace {

// The loop is taken as closed, so the last point joins the first, and points on a side count as
// inside. Each side clips what the sides before it left; a loop with no part inside comes back
// empty. With x0 = 0 and the box (-1,0) (1,0) (1,1) (-1,1), the first edge adds (0,0), the third
// adds (0,1), and (1,0) and (1,1) are kept.
std::vector<giPoint2> clip_to_rectangle(const std::vector<giPoint2>& loop, double x0, double x1, double y0,
                                        double y1) {
  // Sutherland-Hodgman, one half-plane at a time. It keeps the winding of
  // every point inside the rectangle, so the even-odd region is the same.
  std::vector<giPoint2> in = loop, out;
  for (int side = 0; side < 4 && !in.empty(); ++side) {
    out.clear();
    auto inside = [&](const giPoint2& p) {
      switch (side) {
        case 0: return p.x() >= x0;
        case 1: return p.x() <= x1;
        case 2: return p.y() >= y0;
        default: return p.y() <= y1;
      }
    };
    // Called only when exactly one of p and q is inside, so the two differ in the tested
    // coordinate and the division is never by zero. The side's own value is stored rather than
    // interpolated, which puts the new point exactly on the rectangle.
    auto cut = [&](const giPoint2& p, const giPoint2& q) {
      if (side < 2) {
        const double x = side == 0 ? x0 : x1;
        const double t = (x - p.x()) / (q.x() - p.x());
        return giPoint2(x, p.y() + t * (q.y() - p.y()));
      }
      const double y = side == 2 ? y0 : y1;
      const double t = (y - p.y()) / (q.y() - p.y());
      return giPoint2(p.x() + t * (q.x() - p.x()), y);
    };
    for (std::size_t k = 0; k < in.size(); ++k) {
      const giPoint2& p = in[k];
      const giPoint2& q = in[(k + 1) % in.size()];
      const bool pi = inside(p), qi = inside(q);
      if (pi) out.push_back(p);
      if (pi != qi) out.push_back(cut(p, q));
    }
    in.swap(out);
  }
  return in;
}

}  // namespace

vdaTessStatus vda_region_mesh(const vdaSurfEvaluator& surf, const vdaFaceRegion& region, const vdaTessOptions& options,
                              vdaMesh& out) {
  out.clear();
  if (surf.usable() != 1) return vdaTessEmpty;
  if (region.whole_surface) return vda_surf_mesh(surf, options, out);
  if (region.loops.empty()) return vdaTessEmpty;
  std::vector<std::vector<giPoint2>> clipped;
  const double u0 = surf.u_min(), u1 = surf.u_max(), v0 = surf.v_min(), v1 = surf.v_max();
  // The box starts inside out, so the first points set it, and with no points it stays inverted
  // and fails the size test below.
  double x0 = u1, x1 = u0, y0 = v1, y1 = v0;
  bool inside = true;  // loops within the surface's range need no clipping
  for (const auto& loop : region.loops)
    for (const giPoint2& p : loop) {
      inside = inside && p.x() >= u0 && p.x() <= u1 && p.y() >= v0 && p.y() <= v1;
      x0 = std::min(x0, p.x());
      x1 = std::max(x1, p.x());
      y0 = std::min(y0, p.y());
      y1 = std::max(y1, p.y());
    }
  if (!inside) {
    // The first box took in points beyond the surface's range, so it is measured again from the
    // clipped loops; the grid must not be asked for more than the surface has.
    x0 = u1, x1 = u0, y0 = v1, y1 = v0;
    for (const auto& loop : region.loops) {
      clipped.push_back(clip_to_rectangle(loop, u0, u1, v0, v1));
      for (const giPoint2& p : clipped.back()) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
      }
    }
  }
  const std::vector<std::vector<giPoint2>>& loops = inside ? region.loops : clipped;
  // Only the first loop has to remain a polygon; a later one may have been clipped away. The
  // negated comparisons also catch a NaN bound.
  if (loops.front().size() < 3 || !(x1 > x0) || !(y1 > y0)) return vdaTessEmpty;
  vdageom::Grid grid;
  const double tol = vdageom::positive_tolerance(options.tolerance) / 2;
  // Two triangles are allowed for each cell: a cap of 1000 triangles permits at most 500 cells. At
  // least one cell is always allowed, even when a cap is zero.
  const int max_cells = std::max(1, std::min(options.max_face_cells, options.max_face_triangles / 2));
  if (!vdageom::build_grid(surf, tol, max_cells, options.max_patch_cells, x0, x1, y0, y1, grid, nullptr))
    return vdaTessRefused;
  if (grid.columns() <= 0 || grid.rows() <= 0) return vdaTessEmpty;
  vdageom::TrimMesher mesher(surf, grid, options);
  std::size_t points = 0;
  for (const auto& loop : loops) points += loop.size();
  mesher.reserve(points, grid);
  // Clipped loops have points of their own: they keep no CURVE's.
  const bool curves = inside && region.curve_points.size() == loops.size();
  // Short loops are skipped without renumbering, so curve_points stays matched by index. The first
  // loop has three points or more by now, so the one flagged by l == 0 is always added.
  for (std::size_t l = 0; l < loops.size(); ++l)
    if (loops[l].size() >= 2 && !mesher.add_loop(loops[l], l == 0, curves ? &region.curve_points[l] : nullptr))
      return vdaTessRefused;
  // The sweep needs all loops added, and triangulation runs only after a sweep that succeeded. A
  // failure may leave part of a mesh in out, so it is emptied.
  if (!mesher.sweep() || !mesher.triangulate(out)) {
    out.clear();
    return vdaTessRefused;
  }
  vda_clean_mesh(out, tol * 1e-6);  // boundary points on grid lines and pole rows give flat triangles
  if (out.triangles.empty()) return vdaTessEmpty;
  return grid.coarse ? vdaTessCoarse : vdaTessDone;
}

// Finds the face's region, then meshes it, and reports the worse of the two results: coarse loops
// turn a finished mesh into a coarse one, while an empty or refused mesh keeps its own status. The
// text in why is optional and is replaced here only when the mesh itself is refused.
vdaTessStatus vda_face_mesh(const vdaFace& face, vdaGeomCache& cache, const vdaTessOptions& options, vdaMesh& out,
                            std::string* why) {
  out.clear();
  vdaFaceRegion region;
  const vdaTessStatus loops = vda_face_region(face, cache, options, region, why);
  if (loops == vdaTessRefused || loops == vdaTessEmpty) return loops;
  const vdaSurfEvaluator& surf = cache.surf(*static_cast<vdaSurf*>(face.basis_surface()()));
  const vdaTessStatus mesh = vda_region_mesh(surf, region, options, out);
  if (mesh == vdaTessRefused && why) *why = "the trimmed region needs more than the caps allow";
  if (mesh == vdaTessDone && loops == vdaTessCoarse) return vdaTessCoarse;
  return mesh;
}
