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

std::string shown_name(const std::string& path) { return path == "-" ? "<stdin>" : path; }

// --- check --geometry --------------------------------------------------------

namespace {

// A finding of either kind, in one list sorted by sequence.
struct Finding {
  int sequence, column;
  bool error;
  std::string code, message;
};

}  // namespace

int run_check_geometry(const Options& options) {
  int worst = status_ok;
  std::size_t total = 0, clean = 0;
  JsonWriter json(std::cout);
  if (options.json) json.begin_array();
  for (const std::string& path : options.files) {
    LoadedFile loaded = load(path, options.quiet);
    if (!loaded.error.empty()) {
      worst = status_unreadable;
      if (options.json) {
        json.begin_object();
        json.key("file").string(shown_name(path));
        json.key("sequence").number(0LL);
        json.key("column").number(0LL);
        json.key("severity").string("error");
        json.key("code").string("unreadable");
        json.key("message").string(loaded.error);
        json.end_object();
      } else {
        std::cerr << "vdafs: " << shown_name(path) << ": " << loaded.error << '\n';
      }
      continue;
    }
    std::vector<Finding> found;
    for (const vdaDiagnostic& d : problems(*loaded.file))
      found.push_back({d.sequence, d.column, d.severity() == vdaSeverityError, vda_diagnostic_code(d), d.message().str()});
    std::vector<vdaGeomIssue> shapes;
    vda_check_shapes(*loaded.file, working_tolerance(*loaded.file), shapes);
    for (const vdaGeomIssue& s : shapes) found.push_back({s.sequence, 0, false, s.code, s.message});
    std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) {
      const long long ka = a.sequence > 0 ? a.sequence : (1LL << 40), kb = b.sequence > 0 ? b.sequence : (1LL << 40);
      return ka < kb;
    });
    total += found.size();
    if (found.empty()) ++clean;
    if (!found.empty() && worst == status_ok) worst = status_problems;
    for (const Finding& f : found) {
      if (options.json) {
        json.begin_object();
        json.key("file").string(shown_name(path));
        json.key("sequence").number(static_cast<long long>(f.sequence));
        json.key("column").number(static_cast<long long>(f.column));
        json.key("severity").string(f.error ? "error" : "warning");
        json.key("code").string(f.code);
        json.key("message").string(f.message);
        json.end_object();
      } else {
        std::cout << shown_name(path) << ':' << f.sequence << ':' << f.column << ": " << (f.error ? "error" : "warning")
                  << ": " << f.message << '\n';
      }
    }
  }
  if (options.json) {
    json.end_array();
  } else if (options.files.size() > 1 || total > 0) {
    std::cout << options.files.size() << (options.files.size() == 1 ? " file, " : " files, ") << clean << " clean, "
              << total << (total == 1 ? " problem" : " problems") << '\n';
  }
  return worst;
}

}  // namespace vdafs
