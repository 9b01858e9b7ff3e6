// vdafs convert: VDA-FS to and from STEP, IGES and BREP through vda_occt.
// Built as a module of its own that the tool loads only when `convert`
// runs, so every other subcommand starts without Open CASCADE's libraries.
#include <cctype>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "convert_module.h"
#include "geom_commands.h"
#include "vda/convert/vdaConvert.h"

namespace vdafs {

namespace {

const char* format_name(vdaShapeFormat format) {
  switch (format) {
    case vdaShapeStep: return "STEP";
    case vdaShapeIges: return "IGES";
    case vdaShapeBrep: return "BREP";
  }
  return "?";
}

bool names_vda(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "vda" || ext == "vdafs";
}

// One side of a conversion as the summary names it: "part.step (STEP)".
struct Side {
  std::string path;
  std::string format;
};

// Standard error names every entity approximated or left out, at its
// statement where it has one, with the report's code.
void name_entries(const std::string& path, const std::vector<vdaConvertEntry>& entries, const char* what) {
  for (const vdaConvertEntry& e : entries) {
    std::cerr << "vdafs: " << display_name(path);
    if (e.line > 0) std::cerr << ':' << e.line << ':' << e.column + 1;
    std::cerr << ": " << e.keyword << (e.name.empty() ? "" : " ") << e.name << ' ' << what << " (" << e.code
              << "): " << e.detail << '\n';
  }
}

// Open CASCADE's own lines, each marked as such; said only when a
// conversion failed, where they may tell why.
void relay_occt_messages(const std::string& messages) {
  std::istringstream lines(messages);
  int shown = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (++shown > 20) {
      std::cerr << "vdafs: Open CASCADE: (more lines left out)\n";
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cerr << "vdafs: Open CASCADE: " << line << '\n';
  }
}

// What one stage (a read of a shape file, or a write of one) reported:
// the names of what it left out and approximated on standard error, its
// failures, and on standard output, unless quiet, what became what.
void report_stage(const Side& from, const Side& to, const vdaConvertReport& report, bool quiet) {
  name_entries(from.path, report.approximated, "approximated");
  name_entries(from.path, report.left_out, "left out");
  for (const std::string& error : report.errors) std::cerr << "vdafs: " << error << '\n';
  if (!report.ok()) relay_occt_messages(report.occt_messages);
  if (quiet) return;
  std::map<std::pair<std::string, std::string>, std::size_t> became;
  for (const vdaConvertEntry& e : report.converted) ++became[{e.keyword, e.code}];
  std::cout << display_name(from.path) << " (" << from.format << ") -> " << to.path << " (" << to.format
            << "): " << report.converted.size() << " converted, " << report.approximated.size()
            << " approximated, " << report.left_out.size() << " left out (tolerance " << report.tolerance << ")\n";
  for (const auto& [what, count] : became)
    std::cout << "  " << count << ' ' << what.first << " -> " << what.second << '\n';
}

}  // namespace

int convert_with_occt(const Options& options) {
  const std::string& input = options.files.front();
  const std::string& output = options.output;
  if (output.empty()) {
    std::cerr << "vdafs: convert needs OUT: vdafs convert IN OUT, or -o OUT\n(see `vdafs convert --help`)\n";
    return status_unreadable;
  }
  vdaShapeFormat from_format = vdaShapeStep, to_format = vdaShapeStep;
  const bool from_shapes = input != "-" && vda_shape_format_of(input, from_format);
  const bool to_shapes = vda_shape_format_of(output, to_format);
  if (!to_shapes && !names_vda(output)) {
    std::cerr << "vdafs: " << output
              << ": the format comes from the extension: .vda, .stp/.step, .igs/.iges or .brep\n";
    return status_unreadable;
  }
  if (!from_shapes && !to_shapes) {
    std::cerr << "vdafs: " << output << ": both sides are VDA-FS; `vdafs rewrite` writes a file anew\n";
    return status_unreadable;
  }
  const vdaEntityFilter& filter = options.geom.filter;
  if (!to_shapes && (!filter.keywords.empty() || !filter.names.empty())) {
    std::cerr << "vdafs: --only and --names choose the entities of a VDA-FS input; " << display_name(input)
              << " is a shape file, and all of it is converted\n";
    return status_unreadable;
  }
  vdaConvertOptions conversion;
  conversion.tolerance = options.geom.tolerance;
  conversion.filter = filter;
  const Side source{input, from_shapes ? format_name(from_format) : "VDA-FS"};
  const Side target{output, to_shapes ? format_name(to_format) : "VDA-FS"};

  int status = status_ok;
  FileHandle file;
  if (from_shapes) {
    file.reset(new vdaFile);
    vdaConvertReport read;
    const bool whole = vda_read_shape_file(input, from_format, *file, conversion, read);
    // Read into VDA-FS entities first; the shape file for a shape output is
    // written from those, as a VDA-FS input would be.
    report_stage(source, target, read, options.quiet || to_shapes);
    if (!read.left_out.empty()) status = status_problems;
    if (!whole) {
      if (file->num_entities() == 0) return status_unreadable;
      if (!options.keep_going) {
        std::cerr << "vdafs: " << display_name(input)
                  << ": the read reported an error; nothing written (--keep-going writes what was read)\n";
        return status_problems;
      }
      std::cerr << "vdafs: " << display_name(input) << ": the read reported an error; writing what was read\n";
      status = status_problems;
    }
  } else {
    LoadedFile loaded = load(input, options.quiet);
    if (!loaded.error.empty()) {
      std::cerr << "vdafs: " << display_name(input) << ": " << loaded.error << '\n';
      return status_unreadable;
    }
    // A partial read would be converted as if it were the whole part.
    if (stop_at_read_error(*loaded.file, input, options.keep_going, status)) return status_problems;
    if (!check_selection(input, *loaded.file, filter, status)) return status;
    file = std::move(loaded.file);
  }

  if (!to_shapes) {
    // Every real as the double Open CASCADE gave.
    const int written = write_canonical(*file, output, Precision::lossless_reals());
    return written != status_ok ? written : status;
  }
  vdaConvertReport written;
  const bool ok = vda_write_shape_file(*file, output, to_format, conversion, written);
  report_stage(source, target, written, options.quiet);
  if (!ok || !written.ok() || !written.left_out.empty()) status = status_problems;
  return status;
}

}  // namespace vdafs

extern "C" __attribute__((visibility("default"))) int vdafs_convert_main(const vdafs::Options* options) {
  return vdafs::convert_with_occt(*options);
}

extern "C" __attribute__((visibility("default"))) void vdafs_convert_file(const char* source, const char* target,
                                                                         const char* to, int resume,
                                                                         vdafs::ConvertRow* row) {
  *row = vdafs::convert_file(source, target, to, resume != 0);
}
