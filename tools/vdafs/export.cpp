// vdafs export: meshes and polylines of a file as OBJ, STL, PLY or glTF;
// of many files, each into a directory under its own stem.
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <ostream>
#include <thread>

#include "geom_commands.h"

namespace vdafs {

namespace {

// Turns the input files into mesh files, one output for each input. run_export settles the format,
// the output names and the split of cores before anything is read, then hands the files to
// export_file through for_each_file. There one vdaMeshAhead object both reads the file and later
// writes its meshes, so the two steps share its work. Each file gives back a status and whether
// its output was written, and the largest status becomes the exit status.
const char* const format_names = ".obj, .stl, .ply, .glb or .gltf";

// The extension a format is written under in a directory of outputs.
const char* extension_of(vdaMeshFormat format) {
  // Both STL kinds leave the switch for the shared return, since binary and ASCII STL have the
  // same extension.
  switch (format) {
    case vdaMeshObj: return "obj";
    case vdaMeshPly: return "ply";
    case vdaMeshGlb: return "glb";
    case vdaMeshGltf: return "gltf";
    case vdaMeshStl:
    case vdaMeshStlAscii: break;
  }
  return "stl";
}

// An output that names a directory: written as such, or one that exists.
bool names_directory(const std::string& output) {
  // The slash alone decides, so a folder that does not exist is still taken as one here and is
  // refused later by run_export instead of becoming a file name.
  if (!output.empty() && output.back() == '/') return true;
  struct stat info {};
  return ::stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The input's file name without its folder and its last extension.
std::string stem_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last extension goes: "in/part.v2.vda" gives "part.v2". A dot in first place is kept,
  // so ".vda" stays ".vda" and the stem is not empty.
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Exports one read file to `output`; the exit status for it.
int export_file(const Options& options, const std::string& path, const std::string& output, vdaMeshFormat format,
                int threads, bool& written) {
  // Set before the read, so the early return for an unreadable file also leaves it false.
  written = false;
  int status;
  vdaExportOptions exporting = export_options(options, path);
  // Replaces whatever count export_options set, because only run_export knows how many files share
  // the cores.
  exporting.threads = threads;
  // Faces are meshed on the other cores while later statements are read.
  vdaMeshAhead ahead(format, exporting, mesh_ahead_budget(path));
  FileHandle file = read_for_output(options, path, status,
                                    [&](vdaFile& into, std::istream& in) { return ahead.read(into, in, std::cerr); });
  if (!file) return status;
  vdaExportReport report;
  std::string error;
  const bool ok = write_atomically(
                      output, [&](std::ostream& out) { return ahead.export_mesh(*file, out, report); }, error) != 0;
  written = ok;
  report_left_out(path, report.refused, "not exported");
  if (!ok) {
    std::cerr << "vdafs: " << output << ": " << (error.empty() ? "the write failed" : error) << '\n';
    return status_problems;
  }
  // Said even under --quiet, since geometry is missing from the output; the exit status is not
  // changed by it.
  if (report.not_in_format)
    std::cerr << "vdafs: " << display_name(path) << ": " << report.not_in_format
              << " curves and points left out: STL holds triangles only\n";
  if (!options.quiet) {
    if (report.coarse)
      std::cerr << "vdafs: " << display_name(path) << ": " << report.coarse
                << " entities hit a cap and are coarser than the tolerance\n";
    std::cout << output << ": " << report.triangles << " triangles";
    if (format != vdaMeshStl && format != vdaMeshStlAscii)
      std::cout << ", " << report.polylines << " polylines, " << report.points << " points";
    std::cout << " (tolerance " << report.tolerance << ")\n";
  }
  // Refused entities make the status status_problems although the output exists, so a file can
  // count as written and still fail the run.
  return report.refused.empty() ? status : status_problems;
}

}  // namespace

// Asks for the affinity mask first, so a process confined to 2 of 16 cores gets 2. The call can
// fail where the machine has more CPUs than cpu_set_t holds; hardware_concurrency then stands in,
// and its 0 for "unknown" becomes 1.
int machine_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

int run_export(const Options& options) {
  const GeomOptions& g = options.geom;
  if (options.output.empty()) {
    std::cerr << "vdafs: export needs -o OUT (" << format_names << "), or -o DIR/ with --format for "
              << (options.files.size() > 1 ? "several files" : "a folder of outputs")
              << "\n(see `vdafs export --help`)\n";
    return status_unreadable;
  }
  vdaMeshFormat given = vdaMeshStl;
  // The dot is added because vda_mesh_format_of is given names with an extension: "ply" is looked
  // up as ".ply".
  if (!g.format.empty() && !vda_mesh_format_of("." + g.format, given)) {
    std::cerr << "vdafs: --format " << g.format << ": one of obj, stl, ply, glb or gltf\n";
    return status_unreadable;
  }
  // Several inputs always need a folder, even when the -o name looks like a file; the folder must
  // already exist, as none is created here.
  const bool to_directory = options.files.size() > 1 || names_directory(options.output);
  vdaMeshFormat format = given;
  std::vector<std::string> outputs;
  if (!to_directory) {
    if (!vda_mesh_format_of(options.output, format)) {
      std::cerr << "vdafs: " << options.output << ": the format comes from the extension: " << format_names << '\n';
      return status_unreadable;
    }
    if (!g.format.empty() && format != given) {
      std::cerr << "vdafs: " << options.output << ": the extension names another format than --format " << g.format
                << '\n';
      return status_unreadable;
    }
    outputs.push_back(options.output);
  } else {
    if (g.format.empty()) {
      std::cerr << "vdafs: export into a folder needs --format (obj, stl, ply, glb or gltf)\n";
      return status_unreadable;
    }
    struct stat info {};
    if (::stat(options.output.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      std::cerr << "vdafs: " << options.output << ": no such folder (with several files -o names the folder of the outputs)\n";
      return status_unreadable;
    }
    // Every output is named and checked before the first is written.
    std::map<std::string, std::string> by_stem;
    const std::string folder = options.output.back() == '/' ? options.output : options.output + "/";
    for (const std::string& input : options.files) {
      if (input == "-") {
        std::cerr << "vdafs: standard input has no name to give its output; export it alone with -o FILE\n";
        return status_unreadable;
      }
      const std::string stem = stem_of(input);
      // emplace leaves an existing entry alone, so `earlier` is the first input with this stem:
      // a/part.vda and b/part.vda would both become part.stl. The same path given twice is caught
      // here too.
      const auto [earlier, fresh] = by_stem.emplace(stem, input);
      if (!fresh) {
        std::cerr << "vdafs: " << input << " and " << earlier->second << " would both be exported as " << folder << stem
                  << '.' << extension_of(format) << "; export them into different folders\n";
        return status_unreadable;
      }
      outputs.push_back(folder + stem + '.' + extension_of(format));
      Options one = options;
      one.output = outputs.back();
      // The check reads the output from the options, hence the copy that carries this file's
      // output; a nonzero result is the exit status.
      if (const int refused = refuse_input_as_output(one)) return refused;
    }
  }
  // Done only after the --format comparison and the naming, which work with plain vdaMeshStl; for
  // other formats the ASCII option has no effect.
  if (format == vdaMeshStl && g.ascii) format = vdaMeshStlAscii;

  // One file: -j is its meshing threads. Several: -j files at a time, the
  // cores shared among them.
  const int cores = machine_cores();
  const bool several = options.files.size() > 1;
  const int files_at_once = several ? std::max(1, options.jobs) : 1;
  // With 8 cores and -j 3, each file gets 8 / 3 = 2 threads; with -j 16 the quotient 0 is raised
  // to 1. A single file without a positive -j takes all cores.
  const int threads = several ? std::max(1, cores / files_at_once) : options.jobs > 0 ? options.jobs : cores;
  std::map<std::string, std::size_t> index;
  // The callback receives only a path, so this leads back to its place in `outputs`. Paths are
  // unique here, as repeated ones share a stem and were refused above.
  for (std::size_t k = 0; k < options.files.size(); ++k) index.emplace(options.files[k], k);
  int written = 0;
  int worst = status_ok;
  const auto tallies =
      for_each_file(options.files, files_at_once, false, [&](const std::string& path, bool) {
        FileTally tally;
        const std::string& output = outputs[index.at(path)];
        tally.status = export_file(options, path, output, format, threads, tally.written);
        return tally;
      });
  for (const FileTally& tally : tallies) {
    // Relies on the worse status having the larger number.
    worst = std::max(worst, tally.status);
    written += tally.written;
  }
  if (several && !options.quiet) std::cout << options.files.size() << " files, " << written << " written\n";
  return worst;
}

}  // namespace vdafs
