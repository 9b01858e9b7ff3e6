// Geometry value types: points, vectors and 3-D transformations.
//
// Defaults are value-initialised: points and vectors at (0, 0, 0), a
// transformation at the identity.
#ifndef VDA_HOST_GEOMETRY_H
#define VDA_HOST_GEOMETRY_H

#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"

class VDA_API giPoint3 {
 public:
  constexpr giPoint3() noexcept = default;
  constexpr giPoint3(double x, double y, double z) noexcept : m_x(x), m_y(y), m_z(z) {}
  double x() const noexcept { return m_x; }
  double y() const noexcept { return m_y; }
  double z() const noexcept { return m_z; }
  double& x() noexcept { return m_x; }
  double& y() noexcept { return m_y; }
  double& z() noexcept { return m_z; }
  bool operator==(const giPoint3& o) const noexcept { return m_x == o.m_x && m_y == o.m_y && m_z == o.m_z; }
  bool operator!=(const giPoint3& o) const noexcept { return !(*this == o); }

 private:
  double m_x = 0.0, m_y = 0.0, m_z = 0.0;
};

class VDA_API giPoint2 {
 public:
  constexpr giPoint2() noexcept = default;
  constexpr giPoint2(double x, double y) noexcept : m_x(x), m_y(y) {}
  double x() const noexcept { return m_x; }
  double y() const noexcept { return m_y; }
  double& x() noexcept { return m_x; }
  double& y() noexcept { return m_y; }
  bool operator==(const giPoint2& o) const noexcept { return m_x == o.m_x && m_y == o.m_y; }
  bool operator!=(const giPoint2& o) const noexcept { return !(*this == o); }

 private:
  double m_x = 0.0, m_y = 0.0;
};

class VDA_API giVector3 {
 public:
  constexpr giVector3() noexcept = default;
  constexpr giVector3(double x, double y, double z) noexcept : m_x(x), m_y(y), m_z(z) {}
  double x() const noexcept { return m_x; }
  double y() const noexcept { return m_y; }
  double z() const noexcept { return m_z; }
  double& x() noexcept { return m_x; }
  double& y() noexcept { return m_y; }
  double& z() noexcept { return m_z; }
  bool operator==(const giVector3& o) const noexcept { return m_x == o.m_x && m_y == o.m_y && m_z == o.m_z; }
  bool operator!=(const giVector3& o) const noexcept { return !(*this == o); }

 private:
  double m_x = 0.0, m_y = 0.0, m_z = 0.0;
};

using giPoint3coDynArr = coDynArr<giPoint3>;
using giPoint2coDynArr = coDynArr<giPoint2>;
using giVector3coDynArr = coDynArr<giVector3>;

/// The kind of a transformation, as its tag records it.
enum giXformType {
  giXformIdentity = 0,
  /// A transformation read whole from a file (matrix and translation).
  giXformAffine = 11,
  /// A transformation whose entries were set one by one.
  giXformGeneral = 12
};

/// 4x4 matrix of doubles, addressed (row, column) from 0.
class VDA_API giMatrix4 {
 public:
  giMatrix4() noexcept;  // the identity
  double& operator()(int row, int column) noexcept { return m_entries[row][column]; }
  double operator()(int row, int column) const noexcept { return m_entries[row][column]; }
  bool operator==(const giMatrix4& o) const noexcept;

 private:
  double m_entries[4][4];
};

class giXform3Acc;

/// A 3-D transformation: the homogeneous matrix of p -> M p + t and a tag.
class VDA_API giXform3 {
 public:
  giXform3() noexcept = default;
  /// Makes this transformation equal to `other`.
  void become(utCopy mode, const giXform3& other) noexcept;
  giXform3Acc access() noexcept;
  const giMatrix4& matrix() const noexcept { return m_matrix; }
  giXformType type() const noexcept { return m_type; }

 private:
  friend class giXform3Acc;
  giMatrix4 m_matrix;
  giXformType m_type = giXformIdentity;
};

/// Entry-level access to a giXform3.
class VDA_API giXform3Acc {
 public:
  explicit giXform3Acc(giXform3& xform) noexcept : m_xform(&xform) {}
  double matrix_value(int row, int column) const noexcept { return m_xform->m_matrix(row, column); }
  /// Stores one entry; the tag becomes giXformGeneral (12).
  void set_matrix_value(int row, int column, double value) noexcept;
  /// Marks the transformation as not the identity: tag giXformGeneral (12).
  void cancel_identity() noexcept { m_xform->m_type = giXformGeneral; }
  void set_type(giXformType type) noexcept { m_xform->m_type = type; }
  giXformType type() const noexcept { return m_xform->m_type; }
  giMatrix4& matrix() noexcept { return m_xform->m_matrix; }

 private:
  giXform3* m_xform;
};

#endif
