/*
 * Decides whether a handle's entity counts as geometry or a group by testing it against a fixed
 * list of types.
 */
#include "vda/entities/vdaEntities.h"

int vda_is_geometry_or_group(const vdaObjectPtr& p) {
  const vdaObject* entity = p();
  // A handle that yields no entity is accepted, not refused.
  if (!entity) return 1;
  static const qvuTypeInfo* const accepted[] = {&vdaPoint::id, &vdaPset::id, &vdaMDI::id,  &vdaCircle::id,
                                                &vdaCurve::id, &vdaSurf::id, &vdaCons::id, &vdaFace::id,
                                                &vdaTop::id,   &vdaGroup::id};
  for (const qvuTypeInfo* type : accepted) {
    if (entity->isa(*type)) return 1;
  }
  return 0;
}
