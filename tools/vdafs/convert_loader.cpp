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

int run_convert(const Options& options) {
  const std::string folder = executable_folder();
  std::string tried;
  // Beside the tool in the build tree, then where the install puts it.
  for (const std::string& place : {folder + VDAFS_CONVERT_MODULE_NAME,
                                   folder + VDAFS_CONVERT_MODULE_INSTALLED "/" VDAFS_CONVERT_MODULE_NAME}) {
    if (::access(place.c_str(), F_OK) != 0) continue;
    void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      std::cerr << "vdafs: convert is not available: " << ::dlerror() << '\n';
      return status_unreadable;
    }
    auto entry = reinterpret_cast<vdafs_convert_entry>(::dlsym(module, VDAFS_CONVERT_ENTRY));
    if (!entry) {
      std::cerr << "vdafs: convert is not available: " << place << " has no " VDAFS_CONVERT_ENTRY "\n";
      return status_unreadable;
    }
    // The module stays loaded: Open CASCADE keeps state until the process ends.
    return entry(&options);
  }
  std::cerr << "vdafs: convert is not available: this vdafs was built without Open CASCADE\n";
  return status_unreadable;
}

}  // namespace vdafs
