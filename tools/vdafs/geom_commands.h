// The geometry subcommands of vdafs (export, render, check --geometry) and
// the options only they take.
#ifndef VDAFS_GEOM_COMMANDS_H
#define VDAFS_GEOM_COMMANDS_H

#include <string>
#include <vector>

#include "commands.h"
#include "vda/geom/vdaGeom.h"

namespace vdafs {

struct GeomOptions {
  double tolerance = -1;            // --tolerance; -1: the header's, else 0.01
  vdaEntityFilter filter;           // --only (keywords, upper case) and --names
  bool apply_transforms = false;    // --apply-transforms
  bool ascii = false;               // --ascii (STL)
  vdaRenderView view = vdaViewIso;  // --view
  bool shaded = false;              // --shaded
  int width = 800, height = 600;    // --size WxH
  bool geometry = false;            // check --geometry
};

GeomOptions& geom_options();

/// Takes the option at argv[i] (and its value) when it belongs to the
/// geometry subcommands: 1 when taken, 0 when not ours, -1 with `error`.
int parse_geom_option(const std::string& command, int& i, int argc, char** argv, Options& options,
                      std::string& error);

int run_export(const Options& options);
int run_render(const Options& options);
/// `check` with the geometric findings added as warnings.
int run_check_geometry(const Options& options);

/// Names on standard error each --only keyword and --names name that no
/// entity of the file has, setting `status` to status_problems; false when
/// the selection takes no entity at all (there is nothing to write).
bool check_selection(const std::string& path, const vdaFile& file, const vdaEntityFilter& filter, int& status);

/// Reports on standard error the entities an export or a picture left out.
void report_left_out(const std::string& path, const std::vector<vdaOutputProblem>& left_out, const char* what);

}  // namespace vdafs

#endif
