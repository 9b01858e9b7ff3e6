// `vdafs convert` from the tool's side: loads the conversion module on
// first use and hands it the parsed options.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>

#include "convert_module.h"
#include "geom_commands.h"

namespace vdafs {

namespace {

// The folder of the running executable, with its trailing slash.
std::string executable_folder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  const std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace

void* convert_module_entry(const char* name, std::string& why) {
  static void* module = nullptr;
  if (!module) {
    const std::string folder = executable_folder();
    // Beside the tool in the build tree, then where the install puts it.
    for (const std::string& place : {folder + VDAFS_CONVERT_MODULE_NAME,
                                     folder + VDAFS_CONVERT_MODULE_INSTALLED "/" VDAFS_CONVERT_MODULE_NAME}) {
      if (::access(place.c_str(), F_OK) != 0) continue;
      // The module stays loaded: Open CASCADE keeps state until the process ends.
      module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        why = ::dlerror();
        return nullptr;
      }
      break;
    }
    if (!module) {
      why = "this vdafs was built without Open CASCADE";
      return nullptr;
    }
  }
  void* entry = ::dlsym(module, name);
  if (!entry) why = std::string("the conversion module has no ") + name;
  return entry;
}

int run_convert(const Options& options) {
  std::string why;
  auto entry = reinterpret_cast<vdafs_convert_entry>(convert_module_entry(VDAFS_CONVERT_ENTRY, why));
  if (!entry) {
    std::cerr << "vdafs: convert is not available: " << why << '\n';
    return status_unreadable;
  }
  return entry(&options);
}

}  // namespace vdafs
