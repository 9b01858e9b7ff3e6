// vdafs render: an SVG picture of a file, fitted to the page.
#include <iostream>
#include <ostream>

#include "geom_commands.h"

namespace vdafs {

int run_render(const Options& options) {
  const std::string& path = options.files.front();
  if (options.output.empty()) {
    std::cerr << "vdafs: render needs -o OUT.svg\n(see `vdafs render --help`)\n";
    return status_unreadable;
  }
  // Both checks on the output name come before the read, so a wrong command line fails without
  // loading the file.
  if (!has_extension(options.output, {"svg"})) {
    std::cerr << "vdafs: " << options.output << ": render writes SVG only; name the output .svg\n";
    return status_unreadable;
  }
  const GeomOptions& g = options.geom;
  int status;
  // Sets status even when it returns a file; that value is kept and becomes the exit status of a
  // clean render.
  FileHandle file = read_for_output(options, path, status);
  if (!file) return status;
  vdaRenderOptions rendering;
  rendering.view = g.view;
  rendering.shaded = g.shaded;
  rendering.width = g.width;
  rendering.height = g.height;
  rendering.tolerance = g.tolerance;
  rendering.filter = g.filter;
  rendering.apply_transforms = g.apply_transforms;
  rendering.title = display_name(path);
  vdaRenderReport report;
  std::string error;
  // The lambda fills report while it writes, so report is read only after this call.
  const bool ok = write_atomically(
      options.output, [&](std::ostream& out) { return vda_render_svg(*file, out, rendering, report); },
      error);
  // Comes before the test of ok, so refused entities are reported even when the write failed.
  report_left_out(path, report.refused, "not drawn");
  if (!ok) {
    std::cerr << "vdafs: " << options.output << ": " << (error.empty() ? "the write failed" : error) << '\n';
    return status_problems;
  }
  if (!options.quiet)
    std::cout << options.output << ": " << report.drawn << " entities drawn"
              << (g.shaded ? ", " + std::to_string(report.shaded_triangles) + " shaded triangles" : std::string())
              << '\n';
  // A picture that lacks refused entities is still written, but the command then returns
  // status_problems in place of the status from the read.
  return report.refused.empty() ? status : status_problems;
}

}  // namespace vdafs
