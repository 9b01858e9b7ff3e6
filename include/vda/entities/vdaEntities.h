// Every entity class of the library.
#ifndef VDA_ENTITIES_VDAENTITIES_H
#define VDA_ENTITIES_VDAENTITIES_H

#include "vda/core/vdaObjectPtr.h"
#include "vda/entities/vdaCircle.h"
#include "vda/entities/vdaCons.h"
#include "vda/entities/vdaCurve.h"
#include "vda/entities/vdaFace.h"
#include "vda/entities/vdaHeader.h"
#include "vda/entities/vdaPoints.h"
#include "vda/entities/vdaSets.h"
#include "vda/entities/vdaSurf.h"
#include "vda/entities/vdaTop.h"
#include "vda/entities/vdaTransforms.h"

/// 1 for a null reference, or one that designates a point, point set,
/// point-vector set, circle, curve, surface, curve on surface, face,
/// topology or group: the entities a group or transformation list may hold.
VDA_API int vda_is_geometry_or_group(const vdaObjectPtr& p);

#endif
