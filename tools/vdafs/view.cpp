// vdafs view: one HTML page that shows the part in 3-D and works offline.
#include <iostream>
#include <ostream>
#include <sstream>

#include "geom_commands.h"
#include "vda/geom/vdaMeshExport.h"
#include "view_page.h"

namespace vdafs {

// The checks on the build and the options come before the input is opened, so a wrong output name
// costs no reading or meshing. Only the first input file is used.
int run_view(const Options& options) {
  if (!view_page_available()) {
    std::cerr << "vdafs: view is unavailable: " << view_page_unavailable_reason() << '\n';
    return status_unreadable;
  }
  const std::string& path = options.files.front();
  if (options.output.empty()) {
    std::cerr << "vdafs: view needs -o OUT.html\n(see `vdafs view --help`)\n";
    return status_unreadable;
  }
  if (!has_extension(options.output, {"html", "htm"})) {
    std::cerr << "vdafs: " << options.output << ": view writes an HTML page; name the output .html\n";
    return status_unreadable;
  }
  int status;
  const vdaExportOptions exporting = export_options(options, path);
  // Faces are meshed on the other cores while later statements are read.
  vdaMeshAhead ahead(vdaMeshGlb, exporting, mesh_ahead_budget(path));
  // The lambda routes the reading through `ahead`, so the export below can use the meshes it made
  // meanwhile. `status` has no initial value: both returns that use it rely on this call having
  // set it.
  FileHandle file = read_for_output(options, path, status,
                                    [&](vdaFile& into, std::istream& in) { return ahead.read(into, in, std::cerr); });
  if (!file) return status;
  vdaExportReport report;
  std::ostringstream glb;
  if (!ahead.export_mesh(*file, glb, report)) {
    std::cerr << "vdafs: " << display_name(path) << ": the part could not be meshed (memory ran out)\n";
    return status_problems;
  }
  std::string error;
  // The page is built inside the callback, and the stream's state is its result, so a short write
  // counts as a failure.
  const bool ok = write_atomically(
                      options.output,
                      [&](std::ostream& out) {
                        const std::string page = view_page(*file, glb.str(), display_name(path));
                        out.write(page.data(), static_cast<std::streamsize>(page.size()));
                        return static_cast<bool>(out);
                      },
                      error) != 0;
  // Entities that could not be meshed are reported even when the write failed.
  report_left_out(path, report.refused, "not shown");
  if (!ok) {
    std::cerr << "vdafs: " << options.output << ": " << (error.empty() ? "the write failed" : error) << '\n';
    return status_problems;
  }
  if (!options.quiet)
    std::cout << options.output << ": " << report.triangles << " triangles, " << report.polylines << " polylines, "
              << report.points << " points (tolerance " << report.tolerance << ", three.js "
              << view_page_three_version() << ")\n";
  // Refused entities turn the result into status_problems although a page was written; otherwise
  // the status from reading stands.
  return report.refused.empty() ? status : status_problems;
}

}  // namespace vdafs
