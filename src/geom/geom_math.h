// Small vector helpers shared by the geometry sources.
#ifndef VDA_SRC_GEOM_GEOM_MATH_H
#define VDA_SRC_GEOM_GEOM_MATH_H

#include <cmath>

#include "vda/host/geometry.h"

namespace vdageom {

struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double norm(V3 a) { return std::sqrt(dot(a, a)); }
inline bool finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
inline V3 v3(const giPoint3& p) { return {p.x(), p.y(), p.z()}; }
inline V3 v3(const giVector3& p) { return {p.x(), p.y(), p.z()}; }
inline giPoint3 point(V3 a) { return giPoint3(a.x, a.y, a.z); }
inline giVector3 vector(V3 a) { return giVector3(a.x, a.y, a.z); }

/// Distance of p from the segment a-b.
inline double segment_distance(V3 p, V3 a, V3 b) {
  const V3 d = b - a;
  const double len2 = dot(d, d);
  double s = len2 > 0 ? dot(p - a, d) / len2 : 0;
  s = s < 0 ? 0 : (s > 1 ? 1 : s);
  return norm(p - (a + s * d));
}

/// Squared distance of p from the segment from a along d, with inverse =
/// 1 / (d . d), or 0 for a segment of no length.
inline double segment_distance2(V3 p, V3 a, V3 d, double inverse) {
  double s = dot(p - a, d) * inverse;
  s = s < 0 ? 0 : (s > 1 ? 1 : s);
  const V3 e = p - (a + s * d);
  return dot(e, e);
}

}  // namespace vdageom

#endif
