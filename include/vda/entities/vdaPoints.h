// Point entities: a single point, a point set, and a point-vector set.
//
// The library carries the coordinates as read or set: it neither normalises
// vectors nor removes duplicate points.
#ifndef VDA_ENTITIES_VDAPOINTS_H
#define VDA_ENTITIES_VDAPOINTS_H

#include "vda/core/vdaEntityArray.h"
#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/host/geometry.h"

/// POINT: x, y, z.
class VDA_API vdaPoint : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaPoint)
 public:
  /// At (0, 0, 0).
  vdaPoint() = default;
  ~vdaPoint() override = default;

  const giPoint3& point() const noexcept { return m_point; }
  void set_point(const giPoint3& p) noexcept { m_point = p; }

 protected:
  /// 0 when the statement has ended before its last value.
  int read_data(vdaInStream& in) override;
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  static vdaFactory mytype;
  giPoint3 m_point;
};

/// PSET: a count, then x, y, z of each point.
class VDA_API vdaPset : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaPset)
 public:
  vdaPset() = default;
  ~vdaPset() override = default;

  int num_points() const noexcept { return m_points.size(); }
  /// Point i; i must be below num_points (not checked).
  const giPoint3& point(int i) const { return m_points[i]; }
  /// Grows the set to i + 1 points when needed (new points at the origin);
  /// a negative index does nothing.
  void set_point(int i, const giPoint3& p);

 protected:
  /// 0 for a negative count, which reads nothing more, and for a statement
  /// that ends before its points do; the points that arrived are kept.
  int read_data(vdaInStream& in) override;
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  static vdaFactory mytype;
  vdaEntityArray<giPoint3> m_points;
};

/// MDI: a count, then each point followed by its vector.
class VDA_API vdaMDI : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaMDI)
 public:
  vdaMDI() = default;
  ~vdaMDI() override = default;

  /// The number of pairs: the length of the vector list.
  int num_point_vector() const noexcept { return m_vectors.size(); }
  /// The length of the point list; reading and set_point_vector keep it
  /// equal to num_point_vector.
  int num_points() const noexcept { return m_points.size(); }
  /// Point i; no range check.
  const giPoint3& point(int i) const { return m_points[i]; }
  /// Vector i; no range check.
  const giVector3& vector(int i) const { return m_vectors[i]; }
  /// Stores the pair at index i, growing each list that is shorter than
  /// i + 1 (new entries zero); a negative index does nothing.
  void set_point_vector(int i, const giPoint3& p, const giVector3& v);

 protected:
  /// As vdaPset's; a pair cut short is still read whole (missing values
  /// zero), so the lists keep the same length.
  int read_data(vdaInStream& in) override;
  /// Lists of unequal length have no statement form: nothing is written
  /// after the keyword and the result is 0, so the file reports the entity.
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  // Lists of unequal length cannot be built through the interface; the
  // tests reach them through this probe to check the writer's guard.
  friend struct vdaMDIProbe;
  static vdaFactory mytype;
  giPoint3coDynArr m_points;
  giVector3coDynArr m_vectors;
};

extern VDA_API const qvuTypeInfo* const vdaPointParents[];
extern VDA_API const qvuTypeInfo* const vdaPsetParents[];
extern VDA_API const qvuTypeInfo* const vdaMDIParents[];

#endif
