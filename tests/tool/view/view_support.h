// What the glTF and page tests need from outside: node with the viewer's
// npm packages, and Chromium. Each test skips, saying why, without them.
#ifndef VDA_TESTS_TOOL_VIEW_VIEW_SUPPORT_H
#define VDA_TESTS_TOOL_VIEW_VIEW_SUPPORT_H

#include <unistd.h>

#include <string>

#include "tool/tool_support.h"

namespace vdatest {

inline bool executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

inline std::string viewer_dir() { return VDA_VIEWER_DIR; }

/// Empty when node and the npm package `package` are there, else why not.
inline std::string missing_node_package(const std::string& package) {
  if (!executable(VDA_NODE_PATH)) return "node is not installed (scripts/install-deps.sh installs it)";
  if (!exists(viewer_dir() + "/node_modules/" + package + "/package.json"))
    return "npm package " + package + " is not installed (scripts/install-deps.sh runs npm ci)";
  return "";
}

}  // namespace vdatest

#endif
