// Transformations as TLIST statements give them: each listed entity, or each
// member of a listed GROUP, is mapped by its TMAT, p -> M p + t. Nothing is
// applied unless a host asks for it.
#ifndef VDA_GEOM_VDAPLACEMENT_H
#define VDA_GEOM_VDAPLACEMENT_H

#include <unordered_map>

#include "vda/core/vdaFile.h"
#include "vda/geom/vdaGeomExport.h"
#include "vda/host/geometry.h"

class VDA_GEOM_API vdaPlacement {
 public:
  /// Collects the transformations of every TLIST of the file; an entity
  /// named by several lists keeps the first in slot order.
  explicit vdaPlacement(const vdaFile& file);
  /// The transformation of the entity, or null when none applies.
  const giXform3* find(const vdaObject* entity) const;
  /// The entity's transformation, else that of `fallback` (a face's basis
  /// surface), or null.
  const giXform3* find(const vdaObject* entity, const vdaObject* fallback) const {
    const giXform3* x = find(entity);
    return x || !fallback ? x : find(fallback);
  }
  bool empty() const noexcept { return m_map.empty(); }

 private:
  std::unordered_map<const vdaObject*, const giXform3*> m_map;
};

/// M p + t.
VDA_GEOM_API giPoint3 vda_transform_point(const giXform3& xform, const giPoint3& p) noexcept;
/// M v.
VDA_GEOM_API giVector3 vda_transform_vector(const giXform3& xform, const giVector3& v) noexcept;
/// The unit normal after the map, by the cofactors of M: it stays normal
/// under shear and scaling, and keeps the side that dS/ds x dS/dt of the
/// mapped surface points to, mirrors included, so triangles keep their
/// vertex order. (0, 0, 0) when it has no direction.
VDA_GEOM_API giVector3 vda_transform_normal(const giXform3& xform, const giVector3& n) noexcept;

#endif
