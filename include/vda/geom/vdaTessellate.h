// Polylines and triangle meshes to a chord tolerance: the largest distance
// of a segment or triangle from the true geometry.
//
// Curves and surfaces are subdivided from bounds of their second
// derivatives, so the tolerance holds for every segment and triangle, not
// only at sample points; curves on surfaces, whose composition has no cheap
// bound, are subdivided until every chord fits at its midpoint and quarter
// points. Every
// output is capped (points per polyline, cells, boundary points and
// triangles per face): a cap that bites gives a coarser result and the
// status vdaTessCoarse, never unbounded work.
//
// A trimmed face is meshed in the (u, v) of its surface on a grid that
// holds every patch seam: cells wholly inside become two triangles, cells
// the boundary crosses are cut by an even-odd sweep into strips between the
// boundary and the cell's sides, each triangulated from its own vertices,
// so loop orientation never matters. Vertices are shared along every seam
// inside the face, no triangle leaves the region and the mesh follows the
// boundary within the tolerance. Where a loop runs along a CURVE (the 3-D
// curve of its CONS), its vertices there are the points of that CURVE's
// polyline and nothing between them, so faces along the same CURVE meet
// vertex for vertex and a closed part's mesh has no open edge.
#ifndef VDA_GEOM_VDATESSELLATE_H
#define VDA_GEOM_VDATESSELLATE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vda/geom/vdaEvaluate.h"
#include "vda/geom/vdaGeomExport.h"

struct vdaTessOptions {
  double tolerance = 0.01;               ///< chord tolerance, model units; default 0.01
  /// Points of one polynomial segment (CURVE or CONS); default 128. A
  /// segment that needs more at the tolerance is no shape a file carries.
  int max_segment_points = 128;
  /// Cells of one patch; default 512. A patch curved one way may use them
  /// all across; one curved both ways (about 22 x 22) reaches the tolerance
  /// while its radii of curvature exceed L^2 / (2048 tolerances) for its
  /// size L: 500 mm for a 100 mm patch at 0.01, twice that inside a trimmed
  /// face, whose triangles get half the tolerance.
  int max_patch_cells = 512;
  int max_curve_points = 1 << 16;        ///< points of one polyline; default 65536
  int max_face_cells = 1 << 18;          ///< grid cells of one face or surface; default 262144
  int max_boundary_points = 1 << 18;     ///< boundary points of one face; default 262144
  int max_face_triangles = 1 << 20;      ///< triangles of one face or surface; default 1048576
  bool normals = true;                   ///< evaluate vertex normals; default true
};

enum vdaTessStatus {
  vdaTessDone = 0,    ///< made to the tolerance
  vdaTessCoarse = 1,  ///< made, but a cap kept part of it from the tolerance
  vdaTessEmpty = 2,   ///< nothing to make (no evaluable piece, an empty region)
  vdaTessRefused = 3  ///< the entity cannot be made (see the reason)
};

struct vdaPolyline {
  std::vector<giPoint3> points;
};

/// Triangles with per-vertex positions, unit normals (zero where the
/// surface has no normal) and surface parameters. Triangles run
/// counter-clockwise in (u, v), so they face along dS/ds x dS/dt.
struct vdaMesh {
  std::vector<giPoint3> positions;
  std::vector<giVector3> normals;
  std::vector<giPoint2> parameters;
  std::vector<int> triangles;  ///< three vertex indices per triangle
  int num_triangles() const noexcept { return static_cast<int>(triangles.size() / 3); }
  void clear() noexcept {
    positions.clear();
    normals.clear();
    parameters.clear();
    triangles.clear();
  }
};

/// Makes a mesh fit to export: vertices closer than `weld_distance` become
/// one (the first met keeps its normal and parameters), then triangles with
/// a repeated corner, those thinner than `weld_distance` and the second of
/// two over the same corners go. Unused vertices stay. Returns the
/// triangles dropped. The meshers call it with a millionth of the tolerance.
VDA_GEOM_API int vda_clean_mesh(vdaMesh& mesh, double weld_distance);

/// Evaluators built once per entity, for work that meets an entity many
/// times (a surface trimmed by many faces, a CONS in many loops). Entries
/// are keyed by the entity's address: clear the cache when an entity it has
/// seen changes or is deleted.
class VDA_GEOM_API vdaGeomCache {
 public:
  vdaGeomCache();
  ~vdaGeomCache();
  vdaGeomCache(const vdaGeomCache&) = delete;
  vdaGeomCache& operator=(const vdaGeomCache&) = delete;
  const vdaSurfEvaluator& surf(const vdaSurf& surf);
  const vdaConsEvaluator& cons(const vdaCons& cons);
  const vdaCurveEvaluator& curve(const vdaCurve& curve);
  void clear();

 private:
  std::map<const vdaObject*, std::unique_ptr<vdaSurfEvaluator>> m_surfs;
  std::map<const vdaObject*, std::unique_ptr<vdaConsEvaluator>> m_cons;
  std::map<const vdaObject*, std::unique_ptr<vdaCurveEvaluator>> m_curves;
};

/// Where a loop runs along a CURVE (the 3-D curve of a CONS it is made
/// of): the loop's points there are the points of the CURVE's polyline,
/// and their mesh vertices take the CURVE's points in space, so every face
/// along the same CURVE has the same vertices along it.
struct vdaLoopCurvePoints {
  /// Per loop point: 1 when it is a point of a CURVE's polyline.
  std::vector<char> on_curve;
  /// Per loop point: that point in space (unused where on_curve is 0).
  std::vector<giPoint3> points;
  /// Per loop edge k to k + 1: 1 when it joins two neighbouring points of
  /// one CURVE's polyline, so no mesh vertex may lie inside it.
  std::vector<char> along_curve;
};

/// The region of a face in its surface's (u, v): closed loops (the last
/// point joins the first), loop 0 the outer one. A point is inside when it
/// lies inside the outer loop and inside an odd number of loops.
struct VDA_GEOM_API vdaFaceRegion {
  std::vector<std::vector<giPoint2>> loops;
  /// Empty, or one per loop: where it runs along CURVEs.
  std::vector<vdaLoopCurvePoints> curve_points;
  /// Largest gap met between consecutive pieces of a loop, in model units.
  double largest_gap = 0;
  /// True when the face had no boundary and stands for its whole surface.
  bool whole_surface = false;

  int contains(double u, double v) const;
  /// Sorted pairs (start, end) of the u intervals inside at v.
  void intervals_at_v(double v, std::vector<double>& pairs) const;
  /// Sorted pairs of the v intervals inside at u.
  void intervals_at_u(double u, std::vector<double>& pairs) const;
};

VDA_GEOM_API vdaTessStatus vda_curve_polyline(const vdaCurveEvaluator& curve, const vdaTessOptions& options,
                                              vdaPolyline& out);
/// The arc from the start to the end angle.
VDA_GEOM_API vdaTessStatus vda_circle_polyline(const vdaCircle& circle, const vdaTessOptions& options,
                                               vdaPolyline& out);
/// The CONS over its whole range, mapped onto `surf`.
VDA_GEOM_API vdaTessStatus vda_cons_polyline(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf,
                                             const vdaTessOptions& options, vdaPolyline& out);
/// The CONS between two parameters in (u, v), run backwards when from > to,
/// refined until it follows the curve on `surf` within `tolerance`.
VDA_GEOM_API vdaTessStatus vda_cons_uv_polyline(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf,
                                                double from, double to, double tolerance, int max_points,
                                                std::vector<giPoint2>& out);

/// The whole surface.
VDA_GEOM_API vdaTessStatus vda_surf_mesh(const vdaSurfEvaluator& surf, const vdaTessOptions& options, vdaMesh& out);

/// The face's loops: every boundary's pieces (CONS, from, to) chained in
/// order. A piece whose CONS has an evaluable CURVE as its 3-D curve is
/// given by that CURVE's polyline at half the tolerance (the boundary's
/// share), its parameters mapped onto the CONS; other pieces are sampled
/// along the CONS on the surface. Refused when the basis surface is no
/// usable SURF or a piece names no evaluable CONS; `why` then says which.
VDA_GEOM_API vdaTessStatus vda_face_region(const vdaFace& face, vdaGeomCache& cache, const vdaTessOptions& options,
                                           vdaFaceRegion& out, std::string* why = nullptr);
/// The part of the surface inside the region.
VDA_GEOM_API vdaTessStatus vda_region_mesh(const vdaSurfEvaluator& surf, const vdaFaceRegion& region,
                                           const vdaTessOptions& options, vdaMesh& out);
/// vda_face_region, then vda_region_mesh.
VDA_GEOM_API vdaTessStatus vda_face_mesh(const vdaFace& face, vdaGeomCache& cache, const vdaTessOptions& options,
                                         vdaMesh& out, std::string* why = nullptr);

/// `per_direction` iso-parameter lines of the surface in each direction at
/// evenly spaced parameters, clipped to the region when one is given.
VDA_GEOM_API vdaTessStatus vda_iso_lines(const vdaSurfEvaluator& surf, const vdaFaceRegion* region,
                                         int per_direction, const vdaTessOptions& options,
                                         std::vector<vdaPolyline>& out);

#endif
