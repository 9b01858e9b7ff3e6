// Transformations: TMAT, an affine map of space, and TLIST, which names a
// TMAT and the entities it applies to.
//
// The library carries both statements and never applies a transformation.
// A matrix is not checked for being orthonormal or invertible, and the
// entities a list names may be of any type.
#ifndef VDA_ENTITIES_VDATRANSFORMS_H
#define VDA_ENTITIES_VDATRANSFORMS_H

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/core/vdaObjectPtr.h"
#include "vda/host/geometry.h"

/// TMAT: the 3x3 matrix row by row, then the translation.
class VDA_API vdaTmat : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaTmat)
 public:
  /// The identity.
  vdaTmat() = default;
  ~vdaTmat() override = default;

  /// The homogeneous matrix of p -> M p + t, with t in column 3.
  const giXform3& matrix() const noexcept { return m_transformation; }
  void set_matrix(const giXform3& transformation) noexcept;

 protected:
  /// Overwrites every entry: row 3 becomes (0, 0, 0, 1), the tag 11. 0 when
  /// the statement has ended before its last value.
  int read_data(vdaInStream& in) override;
  /// All twelve values in the parametric precision. Row 3 has no place in
  /// the statement: when it is not (0, 0, 0, 1) the result is 0, so the file
  /// reports the entity as not written faithfully.
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  static vdaFactory mytype;
  giXform3 m_transformation;
};

/// TLIST: the name of a TMAT, a count, and the names of the elements.
class VDA_API vdaTlist : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaTlist)
 public:
  vdaTlist() = default;
  ~vdaTlist() override = default;

  const vdaObjectPtr& transform() const noexcept { return m_transform; }
  void set_transform(const vdaObjectPtr& p) { m_transform = p; }

  int num_elements() const noexcept { return m_elements.size(); }
  /// Element i; i must be below num_elements (not checked).
  const vdaObjectPtr& element(int i) const { return m_elements[i]; }
  /// Grows the list to i + 1 when needed (new entries null); a negative
  /// index does nothing.
  void set_element(int i, const vdaObjectPtr& p);

 protected:
  /// 0 for a negative count, with the transform already set, and for a
  /// statement that ends before its elements do.
  int read_data(vdaInStream& in) override;
  /// Null or pending references are written as empty names, so every
  /// element keeps its place and reads back as a null reference.
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;
  /// 1 for a null reference or one to a point, point set, point-vector set,
  /// circle, curve, surface, curve on surface, face, topology or group;
  /// nothing calls it.
  int check_type(const vdaObjectPtr& p) const;

 private:
  static vdaFactory mytype;
  vdaObjectPtr m_transform;
  vdaObjectPtrcoDynArr m_elements;
};

extern VDA_API const qvuTypeInfo* const vdaTmatParents[];
extern VDA_API const qvuTypeInfo* const vdaTlistParents[];

#endif
