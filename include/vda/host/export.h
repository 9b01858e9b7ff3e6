// Symbol visibility for the shared library: only what carries VDA_API is
// exported, everything else stays hidden inside libvda.
#ifndef VDA_HOST_EXPORT_H
#define VDA_HOST_EXPORT_H

#if defined(_WIN32)
#  if defined(VDA_BUILDING_LIBRARY)
#    define VDA_API __declspec(dllexport)
#  else
#    define VDA_API __declspec(dllimport)
#  endif
#else
#  define VDA_API __attribute__((visibility("default")))
#endif

#endif
