// Options of the geometry subcommands, what they share, and check --geometry.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "geom_commands.h"
#include "json.h"

namespace vdafs {

GeomOptions& geom_options() {
  static GeomOptions options;
  return options;
}

namespace {

std::vector<std::string> split_list(const std::string& text, bool upper) {
  std::vector<std::string> out;
  std::string item;
  for (std::size_t k = 0; k <= text.size(); ++k) {
    const char c = k < text.size() ? text[k] : ',';
    if (c == ',') {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else if (c != ' ') {
      item += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  return out;
}

bool parse_positive(const char* text, double& value) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);  // an option, not file data
  if (end == text || *end || !(v > 0) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace

int parse_geom_option(const std::string& command, int& i, int argc, char** argv, Options& options,
                      std::string& error) {
  const std::string arg = argv[i];
  const bool exporting = command == "export", rendering = command == "render", checking = command == "check";
  auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
  if ((arg == "-o" || arg == "--output") && (exporting || rendering)) {
    const char* out = value();
    if (!out) return error = "-o needs a file name", -1;
    options.output = out;
    return 1;
  }
  if (arg == "--tolerance" && (exporting || rendering || checking)) {
    const char* text = value();
    double t = 0;
    if (!text || !parse_positive(text, t)) return error = "--tolerance needs a positive length", -1;
    geom_options().tolerance = t;
    return 1;
  }
  if (arg == "--geometry" && checking) return geom_options().geometry = true, 1;
  if ((arg == "--only" || arg == "--names") && (exporting || rendering)) {
    const char* text = value();
    if (!text) return error = arg + " needs a comma-separated list", -1;
    (arg == "--only" ? geom_options().only : geom_options().names) = split_list(text, arg == "--only");
    return 1;
  }
  if (arg == "--apply-transforms" && (exporting || rendering)) return geom_options().apply_transforms = true, 1;
  if (arg == "--ascii" && exporting) return geom_options().ascii = true, 1;
  if (arg == "--shaded" && rendering) return geom_options().shaded = true, 1;
  if (arg == "--view" && rendering) {
    const char* text = value();
    const std::string view = text ? text : "";
    if (view != "iso" && view != "front" && view != "top" && view != "side")
      return error = "--view takes iso, front, top or side", -1;
    geom_options().view = view;
    return 1;
  }
  if (arg == "--size" && rendering) {
    const char* text = value();
    int w = 0, h = 0;
    char x = 0, rest = 0;
    if (!text || std::sscanf(text, "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w < 50 ||
        h < 50 || w > 20000 || h > 20000)
      return error = "--size takes WIDTHxHEIGHT in pixels, 50 to 20000 each", -1;
    geom_options().width = w;
    geom_options().height = h;
    return 1;
  }
  return 0;
}

double working_tolerance(const vdaFile& file) {
  if (geom_options().tolerance > 0) return geom_options().tolerance;
  vdaFileTypeIT it(&file, vdaHeader::id);
  if (++it) {
    const double t = static_cast<vdaHeader*>(it())->linear_tolerance();
    if (t > 0 && std::isfinite(t)) return t;
  }
  return 0.01;
}

bool selected(const vdaObject& entity) {
  const GeomOptions& g = geom_options();
  if (!g.only.empty() && std::find(g.only.begin(), g.only.end(), entity.keyword().str()) == g.only.end()) return false;
  if (!g.names.empty() && std::find(g.names.begin(), g.names.end(), entity.name().str()) == g.names.end()) return false;
  return true;
}

std::set<const vdaObject*> trimmed_surfaces(const vdaFile& file) {
  std::set<const vdaObject*> out;
  vdaFileTypeIT faces(&file, vdaFace::id);
  while (++faces)
    if (vdaObject* s = static_cast<vdaFace*>(faces())->basis_surface()()) out.insert(s);
  return out;
}

// --- check --geometry --------------------------------------------------------

int run_check_geometry(const Options& options) {
  return run_check_with(options, [](const vdaFile& file, std::vector<Finding>& found) {
    std::vector<vdaGeomIssue> shapes;
    vda_check_shapes(file, working_tolerance(file), shapes);
    for (const vdaGeomIssue& s : shapes) found.push_back({s.sequence, 0, false, s.code, s.message});
  });
}

}  // namespace vdafs
