/*
 * Builds the audit row of one file and writes rows as CSV or JSON. audit_file opens the path once
 * and works on that descriptor: a first read gathers records, header data, keywords and
 * diagnostics, and if anything was found a second read through RecordRepair tells whether fix
 * would mend the file. The record counter belongs to the thread but the callback feeding it to the
 * whole process, so the reads run under library_lock. Errors and exceptions end up as the reason
 * in a row, not as a failure of the caller.
 */
#include "audit_row.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>

#include "json.h"
#include "repair.h"
#include "vda/read/vdaBuffer.h"
#include "vda/vda.h"

namespace vdafs {

namespace {

// Records loaded by this thread's read. The callback is one for the whole
// process; it is set before each read (under library_lock) and never
// switched off here, so reads in other threads count on in their own
// counters.
thread_local std::uint64_t t_records = 0;
void count_record() { ++t_records; }

// An input over an open descriptor, so that the file checked to be regular
// is the file read (a FIFO opened by name would wait for a writer).
class DescriptorInput : public std::streambuf {
 public:
  // The descriptor is borrowed: this class does not close it, so its owner must outlive the reads.
  explicit DescriptorInput(int fd) : m_fd(fd) {}
  // A stream sees end of input both at the end of the file and on a read error; this tells them
  // apart.
  bool failed() const noexcept { return m_failed; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n;
    // A signal can interrupt read before any byte arrives; that is no error, so the call is
    // repeated.
    do n = ::read(m_fd, m_block, sizeof m_block);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      m_failed = n < 0;
      return traits_type::eof();
    }
    setg(m_block, m_block, m_block + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int m_fd;
  bool m_failed = false;
  char m_block[1 << 16];
};

// Reads `in` into `file` and returns the records loaded; `connected` as
// vdaFile::read gives it.
std::uint64_t read_counting(vdaFile& file, std::istream& in, int& connected) {
  // Set before the counter is cleared and the read begins; a load before this point would go
  // uncounted or to another callback.
  vdaBuffer::set_line_read_callback(&count_record);
  t_records = 0;
  std::ostringstream unused;
  connected = file.read(in, unused);
  // The last load of a read that reached the end met the end, not a record.
  bool stopped_early = false;
  for (const vdaDiagnostic& d : file.diagnostics().entries()) stopped_early = stopped_early || d.kind == vdaDiagLostObjects;
  // A read that found no record read none.
  std::uint64_t records = connected ? t_records : 0;
  // Example: 101 loads in a read that reached the end are 100 records, while 40 loads in a read
  // that stopped early stay 40.
  if (connected && !stopped_early && records > 0) --records;
  return records;
}

// What `vdafs fix` does to the file, in memory: whether it would write it
// with nothing left to report (its exit status 0).
bool fix_repairs_file(int fd) {
  // The first read left the offset further on in the file, and this one must see it from the
  // start.
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  DescriptorInput raw(fd);
  std::istream raw_in(&raw);
  // Reads from raw_in and hands repaired records to the stream below; the empty callback ignores
  // the single repairs, as only the outcome matters. Each object here refers to the one before it,
  // so the order of declaration must stay.
  RecordRepair repair(raw_in, [](const Repair&) {});
  std::istream records(&repair);
  vdaFile file;
  int connected = 0;
  read_counting(file, records, connected);
  // A failed read looks like a shorter file, which might seem repairable, so it is ruled out
  // first.
  return !raw.failed() && fix_repairs_all(repair, file, connected != 0);
}

RowProblem row_problem(const vdaDiagnostic& d) {
  RowProblem p;
  p.line = d.line;
  // Diagnostics count columns from 0 and rows from 1: column 4 of a line becomes 5. Without a line
  // the column is 0, meaning no place.
  p.column = d.line > 0 ? d.column + 1 : 0;
  p.severity = vda_severity_name(d.severity());
  p.code = vda_diagnostic_code(d);
  p.message = d.message().str();
  return p;
}

void audit_open_file(AuditRow& row, int fd) {
  bool readable = false;
  bool has_problems = false;
  {
    vdaMessageRedirect silenced;  // what the read met is in its diagnostics
    vdaFile file;
    int connected = 0;
    // On a read error the status keeps its initial value and read_descriptor has set the reason;
    // nothing is judged from a partial read.
    if (!read_descriptor(fd, file, connected, row.records, row.reason)) return;
    // Refers into file, so it is valid only inside this block.
    const vdaDiagnosticcoDynArr& met = file.diagnostics().entries();
    if (!connected) {
      // A file that would not connect is explained by its first diagnostic, such as "3:1: " and
      // the message, unless that one only says that no record was found.
      row.reason = !met.empty() && met[0].kind != vdaDiagNoRecord
                       ? std::to_string(met[0].line) + ":" + std::to_string(met[0].column + 1) + ": " +
                             met[0].message().str()
                       : "holds no VDA-FS record";
    }
    readable = connected != 0;
    vdaFileTypeIT headers(&file, vdaHeader::id);
    // The iterator stands before the first element until it is advanced; only the first header is
    // used.
    if (++headers) {
      utString company, contact, telephone, address, system, date, sending_file;
      static_cast<vdaHeader*>(headers())->sender_data(company, contact, telephone, address, system, date, sending_file);
      row.system = header_field_text(system.str());
      row.date = header_field_text(date.str());
    }
    // A sorted map, so the keywords come out in the same order whatever their order in the file.
    std::map<std::string, std::uint64_t> per_keyword;
    vdaFileIT it(&file, 0);
    while (++it) ++per_keyword[it()->keyword().str()];
    row.keywords.assign(per_keyword.begin(), per_keyword.end());
    vdaDiagnosticcoDynArr found;
    vda_file_problems(file, found);
    // An unreadable start has its one placed fault, which the list holds.
    if (!connected && found.empty() && !met.empty() && met[0].kind != vdaDiagNoRecord) found.append(met[0]);
    for (const vdaDiagnostic& d : found) {
      // The conditional picks the counter itself, not a copy. Each problem is counted here, but
      // only the first row_problems_listed are kept with their text.
      ++(d.severity() == vdaSeverityError ? row.errors : row.warnings);
      if (row.first_problems.size() < row_problems_listed) row.first_problems.push_back(row_problem(d));
    }
    // Past the reader's cap only the count is kept, not the severity.
    row.errors += static_cast<std::uint64_t>(file.diagnostics().dropped());
    // Taken while file still exists. Diagnostics dropped past the cap count as problems even when
    // the list is empty.
    has_problems = !found.empty() || file.diagnostics().dropped() > 0;
  }
  // A clean file needs no second read.
  if (readable && !has_problems) {
    row.status = "clean";
    return;
  }
  // Read again through fix's repair, the first file freed already.
  vdaMessageRedirect silenced;
  // Also tried for a file that did not connect: if the repair mends its start, it is repairable
  // and not unreadable.
  row.fix_repairs = fix_repairs_file(fd);
  if (row.fix_repairs) row.status = "repairable";
  else row.status = readable ? "problems" : "unreadable";
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  // A failed open leaves -1, which must not be closed; 0 is a valid descriptor.
  if (fd >= 0) ::close(fd);
}

std::mutex& library_lock() noexcept {
  // A local static is created on first use, and the language makes that creation safe between
  // threads.
  static std::mutex lock;
  return lock;
}

int open_regular_file(const std::string& path, std::uint64_t& size, std::string& reason) noexcept {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_CLOEXEC keeps the descriptor
  // out of programs started later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  // Asks the descriptor and not the path, so a file swapped in after the open cannot pass the
  // check for another.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
    ::close(fd);
    return -1;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode was wanted for the open only; the reads that follow should wait for data as
  // usual.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// False means the descriptor could not be rewound or read. Bad content still gives true and shows
// in `connected` and the file's diagnostics.
bool read_descriptor(int fd, vdaFile& file, int& connected, std::uint64_t& records, std::string& reason) {
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    reason = std::string("cannot read from the start: ") + std::strerror(errno);
    return false;
  }
  DescriptorInput raw(fd);
  std::istream in(&raw);
  records = read_counting(file, in, connected);
  if (raw.failed()) {
    reason = std::string("the read failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

AuditRow audit_file(const std::string& path) noexcept {
  AuditRow row;
  try {
    row.path = path;
    FileDescriptor file;
    file.fd = open_regular_file(path, row.size, row.reason);
    if (file.fd < 0) return row;
    // Taken only after the open, so a slow open holds up no other thread, and held over both reads
    // because the callback is shared.
    const std::lock_guard<std::mutex> lock(library_lock());
    audit_open_file(row, file.fd);
  } catch (const std::bad_alloc&) {
    // Drops whatever was filled in before the exception, so the row does not mix half-gathered
    // counts with the reason.
    row = AuditRow{};
    row.path = path;
    row.reason = "out of memory";
  } catch (...) {
    row = AuditRow{};
    row.path = path;
    row.reason = "the audit failed";
  }
  return row;
}

AuditRow skipped_row(const std::string& path, const std::string& reason) {
  AuditRow row;
  row.path = path;
  row.status = "skipped";
  row.reason = reason;
  return row;
}

// Leaves the status at its initial value, as audit_file does when a file cannot be opened.
AuditRow stopped_row(const std::string& path, const std::string& reason) {
  AuditRow row;
  row.path = path;
  row.reason = reason;
  return row;
}

std::string header_field_text(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII passes; other bytes are written as an escape, so 0xE4 becomes \xe4. The
    // buffer of 5 holds the backslash, the x, two digits and the closing zero.
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out;
}

std::string csv_field(const std::string& text) {
  // Quotes are added only where a comma, quote or line break needs them, and inner quotes are
  // doubled: a,"b" becomes "a,""b""".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

namespace {

std::string problem_text(const RowProblem& p) {
  std::string text;
  if (p.line > 0) text = std::to_string(p.line) + ":" + std::to_string(p.column) + ": ";
  return text + p.severity + ": " + p.code + ": " + p.message;
}

}  // namespace

std::string audit_csv_header() {
  // The names must stay in the order of the fields array in audit_csv; nothing else ties the two
  // together.
  return "path,size,records,status,reason,system,date,keywords,errors,warnings,first_problems,fix_repairs";
}

std::string audit_csv(const AuditRow& row) {
  // Lists are packed into one CSV field each: keywords as "CIRCLE=2;POINT=5", problems joined by "
  // | ".
  std::string keywords, problems;
  for (const auto& [keyword, count] : row.keywords)
    keywords += (keywords.empty() ? "" : ";") + keyword + "=" + std::to_string(count);
  for (const RowProblem& p : row.first_problems) problems += (problems.empty() ? "" : " | ") + problem_text(p);
  const std::string fields[] = {row.path,
                                std::to_string(row.size),
                                std::to_string(row.records),
                                row.status,
                                row.reason,
                                row.system,
                                row.date,
                                keywords,
                                std::to_string(row.errors),
                                std::to_string(row.warnings),
                                problems,
                                row.fix_repairs ? "yes" : "no"};
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : ",") + csv_field(field);
  return line;
}

std::string audit_json(const AuditRow& row) {
  std::ostringstream text;
  JsonWriter json(text, false);
  json.begin_object();
  json.key("path").string(row.path);
  json.key("size").number(static_cast<long long>(row.size));
  json.key("records").number(static_cast<long long>(row.records));
  json.key("status").string(row.status);
  json.key("reason").string(row.reason);
  json.key("system").string(row.system);
  json.key("date").string(row.date);
  // Keywords stay an object and problems an array here, where CSV flattens both into text. A line
  // and column of 0 mean that a problem has no place.
  json.key("keywords").begin_object();
  for (const auto& [keyword, count] : row.keywords) json.key(keyword).number(static_cast<long long>(count));
  json.end_object();
  json.key("errors").number(static_cast<long long>(row.errors));
  json.key("warnings").number(static_cast<long long>(row.warnings));
  json.key("first_problems").begin_array();
  for (const RowProblem& p : row.first_problems) {
    json.begin_object();
    json.key("line").number(static_cast<long long>(p.line));
    json.key("column").number(static_cast<long long>(p.column));
    json.key("severity").string(p.severity);
    json.key("code").string(p.code);
    json.key("message").string(p.message);
    json.end_object();
  }
  json.end_array();
  json.key("fix_repairs").boolean(row.fix_repairs);
  json.end_object();
  return text.str();
}

}  // namespace vdafs
