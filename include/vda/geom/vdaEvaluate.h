// Evaluation of the polynomial entities in double precision.
//
// Each evaluator copies what it can evaluate out of its entity once, so a
// host can evaluate many points without touching the entity again. A piece
// is evaluable when its order lies in 1 .. vda_geom_max_order, its
// coefficient lists hold what the order promises, every value is finite and
// its parameter interval is finite and not empty; other pieces are left out
// and counted. Parameters outside the range are clamped to it.
#ifndef VDA_GEOM_VDAEVALUATE_H
#define VDA_GEOM_VDAEVALUATE_H

#include <vector>

#include "vda/entities/vdaEntities.h"
#include "vda/geom/vdaGeomExport.h"
#include "vda/host/geometry.h"

namespace vdageom {
struct EvaluatorAccess;  // the library's own tessellation, inlined
}

/// The highest order evaluated; higher orders are outside what files carry
/// and would make every point cost more than the whole statement.
constexpr int vda_geom_max_order = 25;

/// CURVE: segment i covers [t_i, t_i+1] with the local parameter
/// u = (t - t_i) / (t_i+1 - t_i) and P(u) = sum a_k u^k per axis.
class VDA_GEOM_API vdaCurveEvaluator {
 public:
  explicit vdaCurveEvaluator(const vdaCurve& curve);

  /// Evaluable segments, in parameter order.
  int num_segments() const noexcept { return static_cast<int>(m_segments.size()); }
  /// Segments of the entity that were left out.
  int num_skipped() const noexcept { return m_skipped; }
  double start_parameter() const noexcept;
  double end_parameter() const noexcept;
  /// Point and dP/dt at the global parameter t; 0 when nothing is evaluable.
  int evaluate(double t, giPoint3& point, giVector3* derivative = nullptr) const;

  /// Segment i's global interval and its index in the entity.
  double segment_start(int i) const { return m_segments[i].t0; }
  double segment_end(int i) const { return m_segments[i].t1; }
  int segment_source(int i) const { return m_segments[i].source; }
  int segment_order(int i) const { return m_segments[i].order; }
  /// Point and dP/du at the local parameter u of segment i.
  void evaluate_segment(int i, double u, giPoint3& point, giVector3* derivative = nullptr) const;
  /// An upper bound of |d2P/du2| over u in [0, 1] on segment i.
  double second_derivative_bound(int i) const;

 private:
  struct Segment {
    double t0, t1;
    int order, offset, source;
  };
  int locate(double t) const;
  std::vector<Segment> m_segments;
  std::vector<double> m_coeffs;  // x, y, z of coefficient k, segment after segment
  int m_skipped = 0;
};

/// SURF: patch (i, j) covers [s_i, s_i+1] x [t_j, t_j+1]; with u and v
/// normalised over it, S = sum_p sum_q a[p + Ku q] u^p v^q, the u index
/// running fastest. The breakpoints are those of grid row 0 (in u) and
/// column 0 (in v), as the statement writes them.
class VDA_GEOM_API vdaSurfEvaluator {
 public:
  explicit vdaSurfEvaluator(const vdaSurf& surf);

  int num_patches_in_u() const noexcept { return m_nu; }
  int num_patches_in_v() const noexcept { return m_nv; }
  /// 1 when the breakpoints are finite and non-decreasing and at least one
  /// patch is evaluable.
  int usable() const noexcept { return m_usable; }
  /// Patches of the grid that were left out.
  int num_skipped() const noexcept { return m_skipped; }
  const std::vector<double>& u_breakpoints() const noexcept { return m_u; }
  const std::vector<double>& v_breakpoints() const noexcept { return m_v; }
  double u_min() const { return m_u.front(); }
  double u_max() const { return m_u.back(); }
  double v_min() const { return m_v.front(); }
  double v_max() const { return m_v.back(); }

  /// Point and the partial derivatives by the global parameters at (s, t),
  /// clamped to the domain; 0 when the point falls in a patch left out.
  int evaluate(double s, double t, giPoint3& point, giVector3* ds = nullptr, giVector3* dt = nullptr) const;
  /// The unit normal dS/ds x dS/dt at (s, t); 0 when it has no direction.
  int normal(double s, double t, giVector3& normal) const;
  /// Point and unit normal in one evaluation; the normal is (0, 0, 0) when
  /// it has no direction, the result 0 when the point cannot be evaluated.
  int point_and_normal(double s, double t, giPoint3& point, giVector3& normal) const;

  /// Whether patch (i, j) is evaluable.
  int patch_usable(int i, int j) const;
  /// Point and local partial derivatives at (u, v) in [0, 1]^2 of patch (i, j).
  void evaluate_patch(int i, int j, double u, double v, giPoint3& point, giVector3* du = nullptr,
                      giVector3* dv = nullptr) const;
  /// Upper bounds over the patch of |S_uu|, |S_uv| and |S_vv| in local parameters.
  void second_derivative_bounds(int i, int j, double& uu, double& uv, double& vv) const;
  /// The patch column whose interval holds s (clamped), skipping empty ones.
  int locate_u(double s) const;
  int locate_v(double t) const;

 private:
  friend struct vdageom::EvaluatorAccess;
  struct Patch {
    int ku = 0, kv = 0, offset = -1;  // offset -1: left out
    double uu = 0, uv = 0, vv = 0;    // second-derivative bounds
  };
  std::vector<double> m_u, m_v;
  std::vector<Patch> m_patches;  // i + nu * j
  std::vector<double> m_coeffs;  // x, y, z of coefficient p + ku * q
  int m_nu = 0, m_nv = 0, m_skipped = 0, m_usable = 0;
};

/// CONS: (u, v)(tau) per segment, normalised over its breakpoints as for
/// CURVE; u and v are global parameters of the basis surface.
class VDA_GEOM_API vdaConsEvaluator {
 public:
  explicit vdaConsEvaluator(const vdaCons& cons);

  int num_segments() const noexcept { return static_cast<int>(m_segments.size()); }
  int num_skipped() const noexcept { return m_skipped; }
  double start_parameter() const noexcept;
  double end_parameter() const noexcept;
  /// (u, v) and d(u, v)/dtau at tau; 0 when nothing is evaluable.
  int evaluate(double tau, giPoint2& uv, giPoint2* derivative = nullptr) const;
  double segment_start(int i) const { return m_segments[i].t0; }
  double segment_end(int i) const { return m_segments[i].t1; }
  int segment_source(int i) const { return m_segments[i].source; }
  int segment_order(int i) const { return m_segments[i].order; }
  /// (u, v) and d(u, v)/dw at the local parameter w in [0, 1] of segment i.
  void evaluate_segment(int i, double w, giPoint2& uv, giPoint2* derivative = nullptr) const;
  /// The parameter of the 3-D curve at tau: the CONS range maps affinely
  /// onto the entity's start and end parameters (start > end: reversed).
  double curve_parameter(double tau) const noexcept;

 private:
  friend struct vdageom::EvaluatorAccess;
  struct Segment {
    double t0, t1;
    int order, offset, source;
  };
  int locate(double t) const;
  std::vector<Segment> m_segments;
  std::vector<double> m_coeffs;  // u, v of coefficient k
  double m_s1, m_s2;
  int m_skipped = 0;
};

/// CIRCLE: C + r (cos phi V + sin phi W), phi in degrees.
VDA_GEOM_API giPoint3 vda_circle_point(const vdaCircle& circle, double degrees) noexcept;
/// 1 when every value of the circle is finite.
VDA_GEOM_API int vda_circle_usable(const vdaCircle& circle) noexcept;

#endif
