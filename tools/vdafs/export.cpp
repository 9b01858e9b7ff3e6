// vdafs export: meshes and polylines of a file as OBJ, STL, PLY or glTF.
#include <iostream>
#include <ostream>

#include "geom_commands.h"

namespace vdafs {

int run_export(const Options& options) {
  const std::string& path = options.files.front();
  if (options.output.empty()) {
    std::cerr << "vdafs: export needs -o OUT (.obj, .stl, .ply, .glb or .gltf)\n(see `vdafs export --help`)\n";
    return status_unreadable;
  }
  vdaMeshFormat format;
  if (!vda_mesh_format_of(options.output, format)) {
    std::cerr << "vdafs: " << options.output << ": the format comes from the extension: .obj, .stl, .ply, .glb or .gltf\n";
    return status_unreadable;
  }
  const GeomOptions& g = options.geom;
  if (format == vdaMeshStl && g.ascii) format = vdaMeshStlAscii;
  int status;
  FileHandle file = read_for_output(options, path, status);
  if (!file) return status;
  const vdaExportOptions exporting = export_options(options, path);
  vdaExportReport report;
  std::string error;
  const bool ok = write_atomically(
                      options.output,
                      [&](std::ostream& out) { return vda_export_mesh(*file, format, out, exporting, report); },
                      error) != 0;
  report_left_out(path, report.refused, "not exported");
  if (!ok) {
    std::cerr << "vdafs: " << options.output << ": " << (error.empty() ? "the write failed" : error) << '\n';
    return status_problems;
  }
  if (report.not_in_format)
    std::cerr << "vdafs: " << display_name(path) << ": " << report.not_in_format
              << " curves and points left out: STL holds triangles only\n";
  if (!options.quiet) {
    if (report.coarse)
      std::cerr << "vdafs: " << display_name(path) << ": " << report.coarse
                << " entities hit a cap and are coarser than the tolerance\n";
    std::cout << options.output << ": " << report.triangles << " triangles";
    if (format != vdaMeshStl && format != vdaMeshStlAscii)
      std::cout << ", " << report.polylines << " polylines, " << report.points << " points";
    std::cout << " (tolerance " << report.tolerance << ")\n";
  }
  return report.refused.empty() ? status : status_problems;
}

}  // namespace vdafs
