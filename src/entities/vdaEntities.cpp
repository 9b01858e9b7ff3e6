#include "vda/entities/vdaEntities.h"

int vda_is_geometry_or_group(const vdaObjectPtr& p) {
  const vdaObject* entity = p();
  if (!entity) return 1;
  return entity->isa(vdaGroup::id);
}
