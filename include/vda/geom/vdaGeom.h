// Everything libvda_geom exports.
#ifndef VDA_GEOM_VDAGEOM_H
#define VDA_GEOM_VDAGEOM_H

#include "vda/geom/vdaEvaluate.h"
#include "vda/geom/vdaGeomCheck.h"
#include "vda/geom/vdaGeomOutput.h"
#include "vda/geom/vdaMeshExport.h"
#include "vda/geom/vdaPlacement.h"
#include "vda/geom/vdaSvgRender.h"
#include "vda/geom/vdaTessellate.h"

#endif
