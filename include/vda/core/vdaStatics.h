// The library's load-time objects: the object system and the keyword globals.
//
// They are all defined in one translation unit, in the order they depend on
// each other (object system, keywords, factory registrations, message
// stream), so that order holds whatever the linker does; identities are
// constant-initialised and exist before any of them.
#ifndef VDA_CORE_VDASTATICS_H
#define VDA_CORE_VDASTATICS_H

#include "vda/core/vdaObjectSystem.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"

extern VDA_API vdaObjectSystem the_static_system;

extern VDA_API utString header_name;
extern VDA_API utString point_name;
extern VDA_API utString pset_name;
extern VDA_API utString mdi_name;
extern VDA_API utString circle_name;
extern VDA_API utString curve_name;
extern VDA_API utString surf_name;
extern VDA_API utString cons_name;
extern VDA_API utString face_name;
extern VDA_API utString top_name;
extern VDA_API utString group_name;
extern VDA_API utString tmat_name;
extern VDA_API utString tlist_name;
extern VDA_API utString beginset_name;
extern VDA_API utString endset_name;

#endif
