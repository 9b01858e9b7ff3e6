// Every entity class of the library.
#ifndef VDA_ENTITIES_VDAENTITIES_H
#define VDA_ENTITIES_VDAENTITIES_H

#include "vda/entities/vdaSets.h"

#endif
