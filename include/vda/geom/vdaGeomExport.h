// Symbol visibility for libvda_geom: only what carries VDA_GEOM_API is
// exported.
#ifndef VDA_GEOM_VDAGEOMEXPORT_H
#define VDA_GEOM_VDAGEOMEXPORT_H

#if defined(_WIN32)
#  if defined(VDA_GEOM_BUILDING_LIBRARY)
#    define VDA_GEOM_API __declspec(dllexport)
#  else
#    define VDA_GEOM_API __declspec(dllimport)
#  endif
#else
#  define VDA_GEOM_API __attribute__((visibility("default")))
#endif

#endif
