// What the geometry subcommands share, and check --geometry.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <utility>

#include "geom_commands.h"
#include "json.h"

namespace vdafs {

// Loads one input for a command that will write something from it. A null handle tells the caller
// to stop and return `status`. A handle that is not null can still come with status_problems, set
// by check_selection() when some --only or --names item met nothing, so the caller must carry that
// status on and not reset it.
FileHandle read_for_output(const Options& options, const std::string& path, int& status, const FileReader& reader) {
  status = status_ok;
  LoadedFile loaded = load(path, options.quiet, false, reader);
  if (!loaded.error.empty()) {
    std::cerr << "vdafs: " << display_name(path) << ": " << loaded.error << '\n';
    status = status_unreadable;
    return nullptr;
  }
  // A partial read would be written as if it were the whole part.
  if (stop_at_read_error(*loaded.file, path, options.keep_going, status)) {
    status = status_problems;
    return nullptr;
  }
  if (!check_selection(path, *loaded.file, options.geom.filter, status)) return nullptr;
  // The handle is a member of `loaded`, which a return statement does not move from by itself.
  return std::move(loaded.file);
}

std::size_t mesh_ahead_budget(const std::string& path) {
  // Twice the input holds every mesh of a file of parts, and stays well
  // within what a hostile input may make us allocate.
  const std::uint64_t twice = 2 * file_size(path);
  // Half of the largest size_t caps the doubled size before the cast, so a 64-bit figure is not
  // cut short where size_t has 32 bits.
  const std::uint64_t most = std::numeric_limits<std::size_t>::max() / 2;
  return static_cast<std::size_t>(std::max<std::uint64_t>(vdaMeshAhead::default_budget, std::min(twice, most)));
}

vdaExportOptions export_options(const Options& options, const std::string& path) {
  vdaExportOptions exporting;
  exporting.tolerance = options.geom.tolerance;
  exporting.filter = options.geom.filter;
  exporting.apply_transforms = options.geom.apply_transforms;
  exporting.source = display_name(path);
  exporting.threads = options.jobs;
  return exporting;
}

// Compares what follows the last dot, lowered in ASCII only, so `extensions` must be lower case
// and without the dot. A.STL gives stl; parts.d/a has no extension, because a slash follows its
// last dot.
bool has_extension(const std::string& path, std::initializer_list<const char*> extensions) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* e : extensions)
    if (ext == e) return true;
  return false;
}

bool check_selection(const std::string& path, const vdaFile& file, const vdaEntityFilter& filter, int& status) {
  if (filter.keywords.empty() && filter.names.empty()) return true;
  // What each wanted keyword and name met, looked up by the entity's.
  std::map<std::string, bool> keywords, names;
  for (const std::string& k : filter.keywords) keywords[k] = false;
  for (const std::string& n : filter.names) names[n] = false;
  bool any = false;
  vdaFileIT it(&file, 0);
  while (++it) {
    if (auto k = keywords.find(it()->keyword().str()); k != keywords.end()) k->second = true;
    if (auto n = names.find(it()->name().str()); n != names.end()) n->second = true;
    // Asks the filter itself, since the two maps record keywords and names apart and cannot tell
    // whether one entity meets the whole selection.
    any = any || filter.accepts(*it());
  }
  auto name_missing = [&](const std::map<std::string, bool>& wanted, const char* option, const char* what) {
    for (const auto& [item, met] : wanted) {
      if (met) continue;
      std::cerr << "vdafs: " << display_name(path) << ": " << option << ' ' << item << ": no entity " << what
                << '\n';
      // A missed item changes the status but not the return value: the entities that do match are
      // still written.
      status = status_problems;
    }
  };
  name_missing(keywords, "--only", "has that keyword");
  name_missing(names, "--names", "has that name");
  if (!any) {
    std::cerr << "vdafs: " << display_name(path) << ": the selection takes no entity; nothing written\n";
    status = status_problems;
  }
  return any;
}

void report_left_out(const std::string& path, const std::vector<vdaOutputProblem>& left_out, const char* what) {
  for (const vdaOutputProblem& p : left_out) {
    // At the statement's line and column, as every other message names a place.
    const vdaPlace at = p.entity ? p.entity->file().statement_place(p.entity) : vdaPlace{};
    std::cerr << "vdafs: " << display_name(path);
    if (at.line > 0) std::cerr << ':' << at.line << ':' << at.column + 1;
    else if (p.sequence > 0) std::cerr << ':' << p.sequence;
    std::cerr << ": " << p.keyword << " " << p.name << " " << what << ": " << p.reason << '\n';
  }
}

// --- check --geometry --------------------------------------------------------

int run_check_geometry(const Options& options) {
  const double requested = options.geom.tolerance;
  // Just the requested number is captured; the working tolerance is worked out anew for each file,
  // because it depends on the file as well.
  return run_check_with(options, [requested](const vdaFile& file, std::vector<Finding>& found) {
    std::vector<vdaGeomIssue> shapes;
    vda_check_shapes(file, vda_working_tolerance(file, requested), shapes);
    for (const vdaGeomIssue& s : shapes) {
      // An issue carries its entity's name and no line, so the place is looked up through the
      // file.
      const vdaPlace at = file.statement_place(file.find(utString(s.name)));
      found.push_back({at.line, s.sequence, at.column, false, s.note, s.code, s.message});
    }
  });
}

}  // namespace vdafs
