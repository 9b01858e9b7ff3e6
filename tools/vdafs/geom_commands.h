// The geometry subcommands of vdafs (export, render, check --geometry) and
// what they share.
#ifndef VDAFS_GEOM_COMMANDS_H
#define VDAFS_GEOM_COMMANDS_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "commands.h"
#include "vda/geom/vdaGeom.h"

namespace vdafs {

int run_export(const Options& options);
/// The cores this process may run on (its affinity mask), at least 1.
int machine_cores();
int run_render(const Options& options);
/// One offline HTML page that shows the part in 3-D.
int run_view(const Options& options);
/// VDA-FS to and from STEP, IGES and BREP; says it is not available when
/// the tool was built without Open CASCADE.
int run_convert(const Options& options);
/// `check` with the geometric findings added as warnings.
int run_check_geometry(const Options& options);

/// Names on standard error each --only keyword and --names name that no
/// entity of the file has, setting `status` to status_problems; false when
/// the selection takes no entity at all (there is nothing to write).
bool check_selection(const std::string& path, const vdaFile& file, const vdaEntityFilter& filter, int& status);

/// Reads `path` for a subcommand that writes what it read: null, with
/// `status` the exit status, when it cannot be read, when the read reported
/// an error and --keep-going is not given, or when the selection takes no
/// entity; otherwise the file, with `status` status_problems where a read
/// error or a selection that missed was named.
/// `reader` reads the file as load() takes it.
FileHandle read_for_output(const Options& options, const std::string& path, int& status,
                           const FileReader& reader = {});

/// What the meshes made while `path` is read may hold (vdaMeshAhead).
std::size_t mesh_ahead_budget(const std::string& path);

/// The export options the command line gives, for the file at `path`.
vdaExportOptions export_options(const Options& options, const std::string& path);

/// True when `path` ends in one of `extensions` (lower case, without the
/// dot), in any case.
bool has_extension(const std::string& path, std::initializer_list<const char*> extensions);

/// Reports on standard error the entities an export or a picture left out.
void report_left_out(const std::string& path, const std::vector<vdaOutputProblem>& left_out, const char* what);

}  // namespace vdafs

#endif
