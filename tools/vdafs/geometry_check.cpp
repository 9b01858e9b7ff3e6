// What the geometry subcommands share, and check --geometry.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>

#include "geom_commands.h"
#include "json.h"

namespace vdafs {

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
  const double requested = options.geom.tolerance;
  return run_check_with(options, [requested](const vdaFile& file, std::vector<Finding>& found) {
    std::vector<vdaGeomIssue> shapes;
    vda_check_shapes(file, vda_working_tolerance(file, requested), shapes);
    for (const vdaGeomIssue& s : shapes) found.push_back({s.sequence, 0, false, s.note, s.code, s.message});
  });
}

}  // namespace vdafs
