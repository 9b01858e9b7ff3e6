// The page of `vdafs view` and the three.js it inlines, embedded at build
// time (tools/vdafs/viewer/embed.cmake).
#ifndef VDAFS_VIEWER_ASSETS_H
#define VDAFS_VIEWER_ASSETS_H

namespace vdafs::viewer_assets {

extern const char* const page;          ///< the HTML template
extern const char* const viewer;        ///< the page's script, a module
extern const char* const three_core;    ///< three.js, build/three.core.js
extern const char* const three_module;  ///< three.js, build/three.module.js
extern const char* const orbit_controls;
extern const char* const three_version;

}  // namespace vdafs::viewer_assets

#endif
