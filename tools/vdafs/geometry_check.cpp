// What the geometry subcommands share, and check --geometry.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>

#include "geom_commands.h"
#include "json.h"

namespace vdafs {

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
    any = any || filter.accepts(*it());
  }
  auto name_missing = [&](const std::map<std::string, bool>& wanted, const char* option, const char* what) {
    for (const auto& [item, met] : wanted) {
      if (met) continue;
      std::cerr << "vdafs: " << display_name(path) << ": " << option << ' ' << item << ": no entity " << what
                << '\n';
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
  for (const vdaOutputProblem& p : left_out)
    std::cerr << "vdafs: " << display_name(path) << ":" << p.sequence << ": " << p.keyword << " " << p.name << " "
              << what << ": " << p.reason << '\n';
}

// --- check --geometry --------------------------------------------------------

int run_check_geometry(const Options& options) {
  const double requested = options.geom.tolerance;
  return run_check_with(options, [requested](const vdaFile& file, std::vector<Finding>& found) {
    std::vector<vdaGeomIssue> shapes;
    vda_check_shapes(file, vda_working_tolerance(file, requested), shapes);
    for (const vdaGeomIssue& s : shapes) {
      const vdaPlace at = file.statement_place(file.find(utString(s.name)));
      found.push_back({at.line, s.sequence, at.column, false, s.note, s.code, s.message});
    }
  });
}

}  // namespace vdafs
