// What the audit of an archive says about one file: one row of the report,
// computed and rendered in one place for `vdafs audit`, `vdafs convert-all`
// and the Python module. Nothing here throws: a file that cannot be read is
// a row that says so.
#ifndef VDAFS_AUDIT_ROW_H
#define VDAFS_AUDIT_ROW_H

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class vdaFile;

namespace vdafs {

/// One problem the row lists, placed as editors read it.
struct RowProblem {
  int line = 0;    ///< of the file, from 1; 0 for none
  int column = 0;  ///< from 1; 0 with no line
  std::string severity;  ///< "error" or "warning"
  std::string code;      ///< the stable name of the diagnostic code
  std::string message;
};

/// The statuses of an audit row.
///  clean      the read met no problem;
///  repairable problems, every one of which `vdafs fix` repairs (it would exit 0);
///  problems   problems that `vdafs fix` leaves;
///  unreadable the file cannot be opened, holds no VDA-FS record that fix
///             could make one of, or its work stopped (the reason says which);
///  skipped    not a regular file that was read: a symbolic link, which the
///             walk never follows (the reason says where it points).
struct AuditRow {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t records = 0;  ///< 80-column records read
  std::string status = "unreadable";
  std::string reason;         ///< why unreadable or skipped; empty otherwise
  std::string system, date;   ///< the header's generating system and creation date
  std::vector<std::pair<std::string, std::uint64_t>> keywords;  ///< entities per keyword, by keyword
  std::uint64_t errors = 0, warnings = 0;  ///< problems per severity, those past the list's cap too
  std::vector<RowProblem> first_problems;  ///< the first few, in file order
  bool fix_repairs = false;   ///< `vdafs fix` would repair every problem
};

/// The number of problems a row lists.
constexpr std::size_t row_problems_listed = 3;

/// Audits one file: reads it, counts and checks it, and tries fix's repair
/// in memory when it has problems. Never throws; bounded as the reader is.
AuditRow audit_file(const std::string& path) noexcept;
/// The row of something the walk does not read (status "skipped").
AuditRow skipped_row(const std::string& path, const std::string& reason);
/// The row of a file whose work stopped (a worker that died on it).
AuditRow stopped_row(const std::string& path, const std::string& reason);

/// The CSV header line and one row as a CSV line (RFC 4180 quoting, no line end).
std::string audit_csv_header();
std::string audit_csv(const AuditRow& row);
/// One row as one JSON object on one line.
std::string audit_json(const AuditRow& row);

/// Closes the descriptor it holds.
struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
};

/// Opens a regular file to read, without waiting on a FIFO; its size. -1
/// with `reason` set when it cannot be opened or is no regular file.
int open_regular_file(const std::string& path, std::uint64_t& size, std::string& reason) noexcept;
/// Reads the open file `fd` from its start into `file`; `connected` as
/// vdaFile::read gives it, `records` the records loaded. False, with
/// `reason`, when the input failed.
bool read_descriptor(int fd, vdaFile& file, int& connected, std::uint64_t& records, std::string& reason);

/// The library keeps its current file per process: work on files from
/// several threads of one process takes this lock.
std::mutex& library_lock() noexcept;

/// One CSV field, quoted where it holds a comma, a quote or a line break.
std::string csv_field(const std::string& text);
/// A header field as one line of text: trailing blanks dropped, bytes
/// outside printable ASCII as \xNN.
std::string header_field_text(std::string text);

}  // namespace vdafs

#endif
