// vdafs render: an SVG picture of a file, fitted to the page.
#include <iostream>
#include <ostream>

#include "geom_commands.h"

namespace vdafs {

namespace {

bool names_svg(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "svg";
}

}  // namespace

int run_render(const Options& options) {
  const std::string& path = options.files.front();
  if (options.output.empty()) {
    std::cerr << "vdafs: render needs -o OUT.svg\n(see `vdafs render --help`)\n";
    return status_unreadable;
  }
  if (!names_svg(options.output)) {
    std::cerr << "vdafs: " << options.output << ": render writes SVG only; name the output .svg\n";
    return status_unreadable;
  }
  LoadedFile loaded = load(path, options.quiet);
  if (!loaded.error.empty()) {
    std::cerr << "vdafs: " << display_name(path) << ": " << loaded.error << '\n';
    return status_unreadable;
  }
  const GeomOptions& g = options.geom;
  int status = status_ok;
  // A partial read would be drawn as if it were the whole part.
  if (stop_at_read_error(*loaded.file, path, options.keep_going, status)) return status_problems;
  if (!check_selection(path, *loaded.file, g.filter, status)) return status;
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
  const bool ok = write_atomically(
      options.output, [&](std::ostream& out) { return vda_render_svg(*loaded.file, out, rendering, report); },
      error);
  report_left_out(path, report.refused, "not drawn");
  if (!ok) {
    std::cerr << "vdafs: " << options.output << ": " << (error.empty() ? "the write failed" : error) << '\n';
    return status_problems;
  }
  if (!options.quiet)
    std::cout << options.output << ": " << report.drawn << " entities drawn"
              << (g.shaded ? ", " + std::to_string(report.shaded_triangles) + " shaded triangles" : std::string())
              << '\n';
  return report.refused.empty() ? status : status_problems;
}

}  // namespace vdafs
