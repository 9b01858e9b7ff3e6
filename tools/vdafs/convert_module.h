// The conversion module: `vdafs convert` lives in a shared module linked to
// Open CASCADE, loaded by the tool only when that subcommand runs.
#ifndef VDAFS_CONVERT_MODULE_H
#define VDAFS_CONVERT_MODULE_H

#include "commands.h"

/// The file name of the module, found beside the tool in the build tree
/// and in the tool's library folder once installed.
#define VDAFS_CONVERT_MODULE_NAME "vdafs_convert.so"

/// The module's one entry point, looked up by this name.
extern "C" {
using vdafs_convert_entry = int (*)(const vdafs::Options*);
}
#define VDAFS_CONVERT_ENTRY "vdafs_convert_main"

#endif
