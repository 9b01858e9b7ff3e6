// Symbol visibility for libvda_occt: only what carries VDA_CONVERT_API is
// exported.
#ifndef VDA_CONVERT_VDACONVERTEXPORT_H
#define VDA_CONVERT_VDACONVERTEXPORT_H

#if defined(_WIN32)
#  if defined(VDA_CONVERT_BUILDING_LIBRARY)
#    define VDA_CONVERT_API __declspec(dllexport)
#  else
#    define VDA_CONVERT_API __declspec(dllimport)
#  endif
#else
#  define VDA_CONVERT_API __attribute__((visibility("default")))
#endif

#endif
