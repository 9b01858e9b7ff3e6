// Options of the geometry subcommands, what they share, and check --geometry.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>

#include "geom_commands.h"
#include "json.h"

namespace vdafs {

GeomOptions& geom_options() {
  static GeomOptions options;
  return options;
}

namespace {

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
    vdaEntityFilter& filter = geom_options().filter;
    if (arg == "--only") {
      filter.keywords.clear();  // the last --only holds
      filter.add_keywords(text);
    } else {
      filter.names.clear();
      filter.add_names(text);
    }
    return 1;
  }
  if (arg == "--apply-transforms" && (exporting || rendering)) return geom_options().apply_transforms = true, 1;
  if (arg == "--ascii" && exporting) return geom_options().ascii = true, 1;
  if (arg == "--shaded" && rendering) return geom_options().shaded = true, 1;
  if (arg == "--view" && rendering) {
    const char* text = value();
    if (!text || !vda_render_view_of(text, geom_options().view))
      return error = "--view takes iso, front, top or side", -1;
    return 1;
  }
  if (arg == "--size" && rendering) {
    const char* text = value();
    int w = 0, h = 0;
    char x = 0, rest = 0;
    if (!text || std::sscanf(text, "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w < vda_render_min_side ||
        h < vda_render_min_side || w > vda_render_max_side || h > vda_render_max_side)
      return error = "--size takes WIDTHxHEIGHT in pixels, 50 to 20000 each", -1;
    geom_options().width = w;
    geom_options().height = h;
    return 1;
  }
  return 0;
}

bool check_selection(const std::string& path, const vdaFile& file, const vdaEntityFilter& filter, int& status) {
  std::set<std::string> keywords, names;
  bool any = false;
  vdaFileIT it(&file, 0);
  while (++it) {
    keywords.insert(it()->keyword().str());
    names.insert(it()->name().str());
    any = any || filter.accepts(*it());
  }
  auto name_missing = [&](const std::vector<std::string>& wanted, const std::set<std::string>& present,
                          const char* option, const char* what) {
    for (const std::string& item : wanted) {
      if (present.count(item)) continue;
      std::cerr << "vdafs: " << display_name(path) << ": " << option << ' ' << item << ": no entity " << what
                << '\n';
      status = status_problems;
    }
  };
  name_missing(filter.keywords, keywords, "--only", "has that keyword");
  name_missing(filter.names, names, "--names", "has that name");
  if (!any) {
    std::cerr << "vdafs: " << display_name(path) << ": the selection takes no entity; nothing written\n";
    status = status_problems;
  }
  return any;
}

void report_left_out(const std::string& path, const std::vector<vdaOutputProblem>& left_out, const char* what) {
  for (const vdaOutputProblem& p : left_out)
    std::cerr << "vdafs: " << display_name(path) << ":" << p.sequence << ": " << p.keyword << " " << p.name << " "
              << what << ": " << p.reason << '\n';
}

// --- check --geometry --------------------------------------------------------

int run_check_geometry(const Options& options) {
  return run_check_with(options, [](const vdaFile& file, std::vector<Finding>& found) {
    std::vector<vdaGeomIssue> shapes;
    vda_check_shapes(file, vda_working_tolerance(file, geom_options().tolerance), shapes);
    for (const vdaGeomIssue& s : shapes) found.push_back({s.sequence, 0, false, s.note, s.code, s.message});
  });
}

}  // namespace vdafs
