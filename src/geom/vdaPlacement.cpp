/*
 * Records which transform applies to which entity, and applies transforms to points, vectors and
 * normals. The constructor walks the file's lists once and stores the address of each matrix
 * rather than a copy, so the matrices must outlive the placement. find() then answers from that
 * map, with null for an entity that no list places, and the free functions do the arithmetic for a
 * transform the caller has in hand.
 */
#include "vda/geom/vdaPlacement.h"

#include <cmath>

#include "geom_math.h"
#include "vda/entities/vdaEntities.h"

vdaPlacement::vdaPlacement(const vdaFile& file) {
  vdaFileTypeIT lists(&file, vdaTlist::id);
  while (++lists) {
    const auto* list = static_cast<const vdaTlist*>(lists());
    vdaObject* target = list->transform()();
    if (!target || !target->isa(vdaTmat::id)) continue;
    const giXform3* xform = &static_cast<const vdaTmat*>(target)->matrix();
    for (int i = 0; i < list->num_elements(); ++i) {
      vdaObject* e = list->element(i)();
      if (!e) continue;
      // emplace leaves an existing entry alone, so when two lists name the same entity the first
      // one read wins.
      m_map.emplace(e, xform);
      // A listed group places its members; nested groups one level deep
      // would need a walk with a visited set, and files do not nest them.
      if (e->isa(vdaGroup::id)) {
        const auto* group = static_cast<const vdaGroup*>(e);
        for (int k = 0; k < group->num_elements(); ++k)
          if (vdaObject* member = group->element(k)()) m_map.emplace(member, xform);
      }
    }
  }
}

const giXform3* vdaPlacement::find(const vdaObject* entity) const {
  auto it = m_map.find(entity);
  return it == m_map.end() ? nullptr : it->second;
}

giPoint3 vda_transform_point(const giXform3& x, const giPoint3& p) noexcept {
  const giMatrix4& m = x.matrix();
  return giPoint3(m(0, 0) * p.x() + m(0, 1) * p.y() + m(0, 2) * p.z() + m(0, 3),
                  m(1, 0) * p.x() + m(1, 1) * p.y() + m(1, 2) * p.z() + m(1, 3),
                  m(2, 0) * p.x() + m(2, 1) * p.y() + m(2, 2) * p.z() + m(2, 3));
}

giVector3 vda_transform_vector(const giXform3& x, const giVector3& v) noexcept {
  const giMatrix4& m = x.matrix();
  return giVector3(m(0, 0) * v.x() + m(0, 1) * v.y() + m(0, 2) * v.z(),
                   m(1, 0) * v.x() + m(1, 1) * v.y() + m(1, 2) * v.z(),
                   m(2, 0) * v.x() + m(2, 1) * v.y() + m(2, 2) * v.z());
}

giVector3 vda_transform_normal(const giXform3& x, const giVector3& n) noexcept {
  const giMatrix4& m = x.matrix();
  // The cofactor matrix maps normals as the inverse transpose does, up to
  // the determinant's factor, and needs no inverse.
  auto c = [&](int r, int k) {
    // Cyclic indices carry the cofactor's sign: c(0, 1) is m12 * m20 - m10 * m22. Scaling x by 2
    // turns the normal (1, 1, 0) into (1, 2, 0) before it is made unit length.
    const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    return m(r1, k1) * m(r2, k2) - m(r1, k2) * m(r2, k1);
  };
  vdageom::V3 out{c(0, 0) * n.x() + c(0, 1) * n.y() + c(0, 2) * n.z(), c(1, 0) * n.x() + c(1, 1) * n.y() + c(1, 2) * n.z(),
                  c(2, 0) * n.x() + c(2, 1) * n.y() + c(2, 2) * n.z()};
  const double len = vdageom::norm(out);
  // A singular matrix can give length zero; the negated test stops NaN too.
  if (!(len > 0) || !std::isfinite(len)) return giVector3();
  return vdageom::vector((1 / len) * out);
}
