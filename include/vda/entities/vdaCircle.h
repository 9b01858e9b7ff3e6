// CIRCLE: a circular arc in space, given by its centre, radius, two vectors
// V and W spanning its plane, and start and end angles.
//
// The values are carried as they are: the plane vectors are not
// orthogonalised, the angles are neither converted nor range-checked, and a
// radius that is not positive is kept.
#ifndef VDA_ENTITIES_VDACIRCLE_H
#define VDA_ENTITIES_VDACIRCLE_H

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/host/geometry.h"

class VDA_API vdaCircle : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaCircle)
 public:
  /// Every coordinate, the radius and both angles at the lowest finite
  /// double, the mark of a circle nobody filled in.
  vdaCircle();
  ~vdaCircle() override = default;

  const giPoint3& centre() const noexcept { return m_centre; }
  double radius() const noexcept { return m_radius; }
  const giVector3& plane_v() const noexcept { return m_plane_v; }
  const giVector3& plane_w() const noexcept { return m_plane_w; }
  double start_angle() const noexcept { return m_start_angle; }
  double end_angle() const noexcept { return m_end_angle; }

  void set_centre(const giPoint3& centre) noexcept { m_centre = centre; }
  void set_radius(double radius) noexcept { m_radius = radius; }
  /// The first argument becomes V, the second W.
  void set_plane(const giVector3& v, const giVector3& w) noexcept;
  void set_angular_limits(double start, double end) noexcept;

 protected:
  /// Sets every field from what arrives; 0 when the statement has ended
  /// before its last value.
  int read_data(vdaInStream& in) override;
  /// The angles in the parametric precision, everything else in the
  /// geometric one.
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  static vdaFactory mytype;
  giPoint3 m_centre;
  double m_radius;
  // W is held before V; the statement and set_plane take V first.
  giVector3 m_plane_w;
  giVector3 m_plane_v;
  double m_start_angle;
  double m_end_angle;
};

extern VDA_API const qvuTypeInfo* const vdaCircleParents[];

#endif
