// vdafs audit and vdafs convert-all: whole folders of files, in worker
// processes, one row per file in a report written as it goes.
#ifndef VDAFS_ARCHIVE_H
#define VDAFS_ARCHIVE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "tree_walk.h"

namespace vdafs {

int run_audit(const Options& options);
int run_convert_all(const Options& options);

/// A report streamed row by row into a temporary file beside its path and
/// renamed into place by finish(): a stopped run leaves the report that
/// was there before. CSV has a header line; JSON is one array, a row a line.
class StreamedReport {
 public:
  /// False, with `error`, when `path` is no regular file or no temporary
  /// file can be made.
  bool open(const std::string& path, bool json, const std::string& csv_header, std::string& error);
  void add(const std::string& row);
  /// False, with `error`, when a write failed or the rename did.
  bool finish(std::string& error);
  bool json() const noexcept { return m_json; }

 private:
  AtomicFile m_file;
  bool m_json = false;
  bool m_rows = false;
};

/// A task for a worker: 'F' a file to work on, 'S' an entry not read (its
/// reason kept), 'U' a folder that cannot be listed; then the path.
std::string walk_task(const WalkEntry& entry);
void split_task(const std::string& task, char& kind, std::string& path, std::string& reason);

/// Refuses, on standard error, roots that overlap (their files would be
/// listed twice) and an output (`what`) that lies in a root.
bool refuse_overlapping_paths(const std::vector<std::string>& roots, const std::string& output, const char* what);

/// The entries the walks of `roots` will give, counted only when the
/// progress bar shows (0 otherwise).
std::uint64_t entries_to_show(const std::vector<std::string>& roots);

/// Whether a report path names JSON (.json) or CSV (.csv); false for another.
bool report_format(const std::string& path, bool& json);

}  // namespace vdafs

#endif
