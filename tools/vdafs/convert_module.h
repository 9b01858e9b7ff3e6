// The conversion module: `vdafs convert` lives in a shared module linked to
// Open CASCADE, loaded by the tool only when that subcommand runs.
#ifndef VDAFS_CONVERT_MODULE_H
#define VDAFS_CONVERT_MODULE_H

#include "commands.h"
#include "convert_row.h"

/// The file name of the module, found beside the tool in the build tree
/// and in the tool's library folder once installed.
#define VDAFS_CONVERT_MODULE_NAME "vdafs_convert.so"

/// The module's one entry point, looked up by this name.
extern "C" {
using vdafs_convert_entry = int (*)(const vdafs::Options*);
}
#define VDAFS_CONVERT_ENTRY "vdafs_convert_main"

/// The conversion of one file of convert-all, and its row.
extern "C" {
using vdafs_convert_file_entry = void (*)(const char* source, const char* target, const char* to, int resume,
                                          vdafs::ConvertRow* row);
}
#define VDAFS_CONVERT_FILE_ENTRY "vdafs_convert_file"

namespace vdafs {
/// The module's entry `name`, the module loaded on first use; null with
/// `why` set when this vdafs has no module or the module lacks it.
void* convert_module_entry(const char* name, std::string& why);
}  // namespace vdafs

#endif
