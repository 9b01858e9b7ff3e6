// vdafs convert-all: the folder tree of DIR mirrored under OUT, each file
// converted by the conversion module in a worker process, one row each.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>

#include "archive.h"
#include "convert_module.h"
#include "convert_row.h"
#include "progress.h"
#include "worker_pool.h"

namespace vdafs {

namespace {

// Makes the folders of `path` from the top down, as mkdir makes one level per call: "a/b/c" gives
// "a", "a/b", then "a/b/c" when no slash is left. The search starts at 1, so the leading slash of
// an absolute path gives no empty name. A name that exists already counts as made; on any other
// failure errno is left for the caller's message.
bool make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

// Needs two entries in `files`: the tree to read and OUT. The refusals and the loading of the
// module come before the first write, so a run they stop has made neither a folder nor a report.
int run_convert_all(const Options& options) {
  const std::string& root = options.files[0];
  const std::string& out = options.files[1];
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) {
    std::cerr << "vdafs: " << root << ": " << std::strerror(errno) << '\n';
    return status_unreadable;
  }
  if (!S_ISDIR(info.st_mode)) {
    std::cerr << "vdafs: " << root << ": not a folder; `vdafs convert` converts one file\n";
    return status_unreadable;
  }
  // A run must never walk its own output, nor write where its inputs lie.
  if (refuse_overlapping_paths({root}, out, "OUT")) return status_unreadable;
  // The opposite nesting: with DIR /d/in and OUT /d, the input in/p.vda below DIR would have its
  // output placed in /d/in, among the inputs.
  if (lies_within(resolved_path(root), resolved_path(out))) {
    std::cerr << "vdafs: " << root << " lies in OUT " << out
              << ": an output could replace an input; choose an OUT outside it\n";
    return status_unreadable;
  }
  // Stays false without a report; the rows are then still rendered as CSV, but `take` drops them.
  bool json = false;
  if (!options.report.empty()) {
    if (!report_format(options.report, json)) {
      std::cerr << "vdafs: --report takes FILE.csv or FILE.json\n(see `vdafs convert-all --help`)\n";
      return status_unreadable;
    }
    if (refuse_overlapping_paths({root}, options.report, "the report")) return status_unreadable;
  }
  std::string why;
  auto convert_one = reinterpret_cast<vdafs_convert_file_entry>(convert_module_entry(VDAFS_CONVERT_FILE_ENTRY, why));
  if (!convert_one) {
    std::cerr << "vdafs: convert-all is not available: " << why << '\n';
    return status_unreadable;
  }
  // OUT is made before the report is opened, so a report placed directly in OUT finds its folder.
  if (!make_folders(out)) {
    std::cerr << "vdafs: " << out << ": cannot make the folder: " << std::strerror(errno) << '\n';
    return status_problems;
  }
  StreamedReport report;
  std::string error;
  if (!options.report.empty() && !report.open(options.report, json, convert_csv_header(), error)) {
    std::cerr << "vdafs: " << options.report << ": " << error << '\n';
    return status_problems;
  }
  const std::vector<std::string> roots{root};
  FilesProgress progress("convert-all", entries_to_show(roots));
  TreeWalks walks(roots);
  const std::string to = options.to;
  std::map<std::string, std::uint64_t> per_status;
  std::uint64_t rows = 0;
  bool any_left_out = false;
  const int jobs = std::max(1, options.jobs);

  // A task is the walk's, the output's path after a second zero byte.
  auto target_of = [](const std::string& task) {
    // Starts at 1 because byte 0 is the kind letter. A missing first zero must end the search
    // here: npos + 1 wraps to 0 and would scan the task from its start.
    const std::size_t first = task.find('\0', 1);
    const std::size_t second = first == std::string::npos ? first : task.find('\0', first + 1);
    return second == std::string::npos ? std::string() : task.substr(second + 1);
  };
  // Cuts the output's path off before split_task sees the task, so it cannot end up in the reason.
  // A task without a second zero is passed whole.
  auto source_of = [](const std::string& task, char& kind, std::string& reason) {
    std::string path;
    const std::size_t first = task.find('\0', 1);
    const std::size_t second = first == std::string::npos ? first : task.find('\0', first + 1);
    split_task(task.substr(0, second), kind, path, reason);
    return path;
  };
  // The worker's answer: the status (+ when entities were left out), what
  // standard error says of the file (nothing for a file done whole), the row.
  auto rendered = [json](const ConvertRow& row) {
    std::string said;
    if ((row.status != "converted" && row.status != "skipped") || row.left_out > 0 ||
        (row.status == "skipped" && row.target.empty()))
      said = row.source + ": " + row.status + ": " + row.reason;
    // The answer is split at its first two newlines, so the message may hold none; the row comes
    // last and may.
    std::replace(said.begin(), said.end(), '\n', ' ');
    return row.status + (row.left_out > 0 ? "+" : "") + '\n' + said + '\n' +
           (json ? convert_json(row) : convert_csv(row));
  };

  WorkerPoolCalls calls;
  calls.next = [&](std::string& task) {
    WalkEntry entry;
    if (!walks.next(entry)) return false;
    std::string target;
    if (entry.kind == WalkEntry::file) {
      // For "a/b/p.stp", `below` is "a/b/" and `name` is "p.stp"; a file at the top has an empty
      // `below`. Both `below` and `folder` keep their final slash.
      const std::size_t slash = entry.relative.rfind('/');
      const std::string below = slash == std::string::npos ? std::string() : entry.relative.substr(0, slash + 1);
      const std::string name = entry.relative.substr(below.size());
      const std::string folder = entry.path.substr(0, entry.path.size() - name.size());
      std::string taken_by;
      const std::vector<std::string>& siblings = walks.sibling_names();
      // The binary search holds only while the sibling names are sorted by std::string's own
      // order.
      auto in_folder = [&siblings](const std::string& n) { return std::binary_search(siblings.begin(), siblings.end(), n); };
      const std::string output = convert_output_name(folder, name, to, in_folder, taken_by);
      if (output.empty()) {
        // Never two inputs into one output: this one is named, not converted.
        entry.reason = "not converted: " + taken_by + ", beside it, has the names its output could take; rename one of them";
        // The reason is set first so that walk_task packs it; then X replaces the kind letter. No
        // output path is added, so target_of gives an empty string and `work` makes a "failed"
        // row.
        task = "X" + walk_task(entry).substr(1);
        return true;
      }
      target = out + "/" + below + output;
    }
    // A char, not the literal "\0", which would append nothing. An entry that is no file ends in
    // this zero byte, with an empty target.
    task = walk_task(entry) + '\0' + target;
    return true;
  };
  calls.work = [&](const std::string& task) {
    char kind;
    std::string reason;
    const std::string source = source_of(task, kind, reason);
    const std::string target = target_of(task);
    ConvertRow row;
    // Only kind F reaches the module, with resume on; the other kinds just become rows that carry
    // the walk's reason.
    if (kind == 'F') convert_one(source.c_str(), target.c_str(), to.c_str(), 1, &row);
    else row = convert_row_of(source, target, to, kind == 'S' ? "skipped" : kind == 'X' ? "failed" : "unreadable", reason);
    return rendered(row);
  };
  calls.lost = [&](const std::string& task, const std::string& how) {
    char kind;
    std::string reason;
    const std::string source = source_of(task, kind, reason);
    const std::string target = target_of(task);
    // What the stopped worker wrote is never taken for an output.
    if (!target.empty()) remove_partial_folder(target);
    return rendered(convert_row_of(source, target, to, "failed", "the conversion stopped: " + how));
  };
  // Undoes `rendered`: for "converted\n\nROW", `end` is 9 and `said_end` 10, so the message is
  // empty and the row starts at 11.
  calls.take = [&](const std::string&, const std::string& result) {
    const std::size_t end = result.find('\n');
    const std::size_t said_end = result.find('\n', end + 1);
    std::string status = result.substr(0, end);
    // The plus is taken off before counting, so "converted+" counts as converted and affects only
    // the exit status.
    if (!status.empty() && status.back() == '+') {
      status.pop_back();
      any_left_out = true;
    }
    ++per_status[status];
    const std::string said = result.substr(end + 1, said_end - end - 1);
    if (!said.empty()) {
      progress.erase();
      std::cerr << "vdafs: " << said << '\n';
    }
    if (!options.report.empty()) report.add(result.substr(said_end + 1));
    ++rows;
    progress.step();
  };
  run_in_workers(jobs, rows_window(jobs), calls, options.timeout);

  progress.erase();
  if (!options.report.empty() && !report.finish(error)) {
    std::cerr << "vdafs: " << options.report << ": " << error << '\n';
    return status_problems;
  }
  std::cout << rows << (rows == 1 ? " row" : " rows");
  // A status no row had is created here with a count of 0, so the summary has the same four counts
  // in every run.
  for (const char* status : {"converted", "skipped", "failed", "unreadable"})
    std::cout << ", " << per_status[status] << ' ' << status;
  if (!options.report.empty()) std::cout << "; report " << options.report;
  std::cout << '\n';
  // Skipped files do not spoil the result, but a single converted file with entities left out
  // does.
  const bool all_done = per_status["failed"] + per_status["unreadable"] == 0 && !any_left_out;
  return all_done ? status_ok : status_problems;
}

}  // namespace vdafs
