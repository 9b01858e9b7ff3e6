// The page of `vdafs view`: one HTML file that shows a part in 3-D offline.
#ifndef VDAFS_VIEW_PAGE_H
#define VDAFS_VIEW_PAGE_H

#include <string>

#include "vda/vda.h"

namespace vdafs {

/// False when the build had no three.js to embed.
bool view_page_available();
const char* view_page_unavailable_reason();
const char* view_page_three_version();

/// The page of `file` whose meshes are `glb`, titled by the header's project
/// and part, else `fallback_title`. Empty when the page is unavailable.
std::string view_page(const vdaFile& file, const std::string& glb, const std::string& fallback_title);

}  // namespace vdafs

#endif
