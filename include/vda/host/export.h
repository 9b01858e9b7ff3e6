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

// For private members of exported classes that only the library's own code
// calls (never an inline function of a public header): hidden, they are
// called directly and can be inlined, where an exported function is called
// through the symbol table and never inlined. Windows exports a class whole.
#if defined(_WIN32)
#  define VDA_LOCAL
#else
#  define VDA_LOCAL __attribute__((visibility("hidden")))
#endif

#endif
