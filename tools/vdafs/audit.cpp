// vdafs audit: one row per file of the folders walked, in walk order, as
// the files are done.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "archive.h"
#include "audit_row.h"
#include "progress.h"
#include "tree_walk.h"
#include "worker_pool.h"

namespace vdafs {

// --- the report --------------------------------------------------------------

bool report_format(const std::string& path, bool& json) {
  // The last dot counts only if no slash follows it: "out.d/report" has no extension and is
  // refused. Case is ignored, so "A.CSV" is CSV.
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  json = ext == "json";
  return ext == "json" || ext == "csv";
}

bool StreamedReport::open(const std::string& path, bool json, const std::string& csv_header, std::string& error) {
  m_json = json;
  struct stat info {};
  // A missing path passes, as stat then fails; only something that exists and is not a regular
  // file is refused, since the final rename would replace it.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = "not a regular file, which a report replaces";
    return false;
  }
  if (!m_file.open(path, error)) return false;
  if (json) m_file.stream() << '[';
  else m_file.stream() << csv_header << '\n';
  return true;
}

void StreamedReport::add(const std::string& row) {
  std::ostream& out = m_file.stream();
  // The separator goes before a JSON row because the last row must have no comma after it. Two
  // rows give "[", newline, row, comma, newline, row; finish then adds the closing bracket on its
  // own line, or "[]" when there were no rows.
  if (m_json) out << (m_rows ? ",\n" : "\n");
  out << row;
  if (!m_json) out << '\n';
  m_rows = true;
}

bool StreamedReport::finish(std::string& error) {
  if (m_json) m_file.stream() << (m_rows ? "\n]\n" : "]\n");
  return m_file.commit(error);
}

// --- audit -------------------------------------------------------------------

std::string walk_task(const WalkEntry& e) {
  const char kind = e.kind == WalkEntry::file ? 'F' : e.kind == WalkEntry::skipped ? 'S' : 'U';
  // A zero byte cannot occur in a POSIX path, so it separates path and reason without escaping.
  return std::string(1, kind) + e.path + '\0' + e.reason;
}

void split_task(const std::string& task, char& kind, std::string& path, std::string& reason) {
  kind = task.empty() ? 'U' : task[0];
  const std::size_t zero = task.find('\0', 1);
  // The length leaves out the kind letter: in "F/a" plus a zero byte the zero is at 3, so 2
  // characters are taken from position 1.
  path = task.substr(1, zero == std::string::npos ? std::string::npos : zero - 1);
  reason = zero == std::string::npos ? std::string() : task.substr(zero + 1);
}

bool refuse_overlapping_paths(const std::vector<std::string>& roots, const std::string& output, const char* what) {
  std::vector<std::string> resolved;
  for (const std::string& root : roots) resolved.push_back(resolved_path(root));
  for (std::size_t i = 0; i < roots.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // Tested both ways round, as either root may be the one that holds the other.
      if (lies_within(resolved[i], resolved[j]) || lies_within(resolved[j], resolved[i])) {
        std::cerr << "vdafs: " << roots[i] << " and " << roots[j]
                  << " overlap: their files would be listed twice\n";
        return true;
      }
    }
    // A report inside a root would put its temporary file into the tree while that tree is being
    // walked.
    if (!output.empty() && lies_within(resolved_path(output), resolved[i])) {
      std::cerr << "vdafs: " << what << ' ' << output << " lies in " << roots[i]
                << ", which is read; choose a place outside it\n";
      return true;
    }
  }
  return false;
}

namespace {

// Walks the trees once just to count them. They may change before the real walk, so the total
// serves the progress bar only.
std::uint64_t count_entries(const std::vector<std::string>& roots) {
  TreeWalks walks(roots);
  WalkEntry entry;
  std::uint64_t count = 0;
  while (walks.next(entry)) ++count;
  return count;
}

}  // namespace

std::uint64_t entries_to_show(const std::vector<std::string>& roots) {
  return FilesProgress::shown() ? count_entries(roots) : 0;
}

int run_audit(const Options& options) {
  bool json = false;
  if (options.report.empty() || !report_format(options.report, json)) {
    std::cerr << "vdafs: audit needs --report FILE.csv or --report FILE.json\n(see `vdafs audit --help`)\n";
    return status_unreadable;
  }
  // Comes before the report is opened, so that a refused run leaves no temporary file in a folder
  // to be read.
  if (refuse_overlapping_paths(options.files, options.report, "the report")) return status_unreadable;
  StreamedReport report;
  std::string error;
  // Opened before the walk, so a report that cannot be written stops the run before time goes into
  // reading files.
  if (!report.open(options.report, json, audit_csv_header(), error)) {
    std::cerr << "vdafs: " << options.report << ": " << error << '\n';
    return status_problems;
  }
  FilesProgress progress("audit", entries_to_show(options.files));
  TreeWalks walks(options.files);
  std::map<std::string, std::uint64_t> per_status;
  std::uint64_t rows = 0;
  const int jobs = std::max(1, options.jobs);

  WorkerPoolCalls calls;
  // Skipped entries and folders that cannot be listed become tasks too, so they get their rows in
  // the same sequence as the files.
  calls.next = [&](std::string& task) {
    WalkEntry entry;
    if (!walks.next(entry)) return false;
    task = walk_task(entry);
    return true;
  };
  // Runs in a worker process, so changes to variables here would not reach the parent; the
  // returned string carries everything back. Its first line is the status, the rest is the
  // finished row.
  calls.work = [json](const std::string& task) {
    char kind;
    std::string path, reason;
    split_task(task, kind, path, reason);
    const AuditRow row = kind == 'F' ? audit_file(path) : kind == 'S' ? skipped_row(path, reason)
                                                                      : stopped_row(path, reason);
    return row.status + '\n' + (json ? audit_json(row) : audit_csv(row));
  };
  // Turns work that did not complete into an ordinary row in the same form, so the file still
  // appears in the report and in the totals.
  calls.lost = [json](const std::string& task, const std::string& why) {
    char kind;
    std::string path, reason;
    split_task(task, kind, path, reason);
    const AuditRow row = stopped_row(path, "the work on this file stopped: " + why);
    return row.status + '\n' + (json ? audit_json(row) : audit_csv(row));
  };
  calls.take = [&](const std::string&, const std::string& result) {
    // Splits at the first line feed only; a quoted CSV field further on may hold line feeds of its
    // own.
    const std::size_t end = result.find('\n');
    ++per_status[result.substr(0, end)];
    report.add(result.substr(end + 1));
    ++rows;
    progress.step();
  };
  run_in_workers(jobs, rows_window(jobs), calls, options.timeout);

  // The bar is cleared first so that the messages below start on a clean line.
  progress.erase();
  if (!report.finish(error)) {
    std::cerr << "vdafs: " << options.report << ": " << error << '\n';
    return status_problems;
  }
  std::cout << rows << (rows == 1 ? " row" : " rows");
  // A fixed list keeps the order steady, and a status that never occurred is created by the map as
  // 0.
  for (const char* status : {"clean", "repairable", "problems", "unreadable", "skipped"})
    std::cout << ", " << per_status[status] << ' ' << status;
  std::cout << "; report " << options.report << '\n';
  // Skipped entries are left out of the sum, so they do not change the exit status.
  const bool all_clean = per_status["repairable"] + per_status["problems"] + per_status["unreadable"] == 0;
  return all_clean ? status_ok : status_problems;
}

}  // namespace vdafs
