/*
 * Turns one VDA-FS file into STEP, IGES or VDA-FS and records the outcome in a row. convert_file
 * checks the format, opens the input and settles whether an existing output may stay; then, under
 * the library lock, convert_open_file reads the descriptor, writes into a working folder and
 * renames the result over the target. The row's status is set before the steps that can fail, so
 * an early return needs to add just the reason.
 */
#include "convert_row.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "audit_row.h"
#include "precision.h"
#include "vda/convert/vdaConvert.h"
#include "vda/vda.h"

namespace vdafs {

namespace {

// Strictly newer: equal times count as not newer, so with resume such a file is converted again.
// Nanoseconds decide only when the seconds are equal.
bool newer(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                              : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Makes every missing folder above `path`; false with `reason` set.
bool make_parent_folders(const std::string& path, std::string& reason) {
  // The search starts at 1 so that the leading slash of an absolute path does not yield an empty
  // folder name. For "/a/b/c.step" this makes "/a", then "/a/b"; the last part is the file and is
  // not made.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    // EEXIST is no failure: the folder may have been there before, or another process may have
    // made it a moment ago.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      reason = "cannot make the folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string place(const vdaDiagnostic& d) {
  return std::to_string(d.line) + ":" + std::to_string(d.column + 1) + ": " + d.message().str();
}

// The entities left out, named: the first few with their reasons.
std::string left_out_text(const std::vector<vdaConvertEntry>& left_out) {
  std::string text;
  std::size_t shown = 0;
  for (const vdaConvertEntry& e : left_out) {
    // The fourth entry is replaced by a count: with five left out, three are named and the text
    // ends in "and 2 more".
    if (shown++ == 3) {
      text += "; and " + std::to_string(left_out.size() - 3) + " more";
      break;
    }
    text += (text.empty() ? "left out: " : "; ") + e.keyword + (e.name.empty() ? "" : " ") + e.name;
    if (e.line > 0) text += " at " + std::to_string(e.line) + ':' + std::to_string(e.column + 1);
    text += " (" + std::string(e.code) + "): " + e.detail;
  }
  return text;
}

// The conversion itself, through the working folder; the row's status and reason.
void convert_open_file(ConvertRow& row, int fd) {
  vdaMessageRedirect silenced;  // what the read and the write met is in their lists
  vdaFile file;
  int connected = 0;
  std::uint64_t records = 0;
  // A return here or for a file without records keeps the status the row starts with,
  // "unreadable".
  if (!read_descriptor(fd, file, connected, records, row.reason)) return;
  const vdaDiagnosticcoDynArr& met = file.diagnostics().entries();
  if (!connected) {
    row.reason = !met.empty() && met[0].kind != vdaDiagNoRecord ? place(met[0]) : "holds no VDA-FS record";
    return;
  }
  // A partial read would be converted as if it were the whole part.
  for (const vdaDiagnostic& d : met) {
    if (d.severity() != vdaSeverityError) continue;
    row.status = "failed";
    row.reason = "the read reported an error at " + place(d) + "; nothing written";
    return;
  }
  // Folders are made only for a file that is converted.
  row.status = "failed";
  const std::string working = partial_folder(row.target);
  if (!make_parent_folders(row.target, row.reason)) return;
  remove_partial_folder(row.target);  // of an attempt that was stopped
  // This must create the folder itself: if the removal above could not clear an old one, mkdir
  // fails and nothing is written among stale files.
  if (::mkdir(working.c_str(), 0700) != 0) {
    row.reason = "cannot make the working folder " + working + ": " + std::strerror(errno);
    return;
  }
  const std::size_t slash = row.target.rfind('/');
  const std::string written = working + "/" + (slash == std::string::npos ? row.target : row.target.substr(slash + 1));
  if (row.to == "vda") {
    PrecisionScope lossless(Precision::lossless_reals());
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    const bool ok = out && file.write(out, out) != 0;
    // Closed before the check because the last buffered bytes are written here, and a full disk
    // may show only now.
    out.close();
    if (!ok || out.fail()) {
      row.reason = "the write failed";
      for (const vdaDiagnostic& d : file.write_diagnostics().entries()) row.reason += "; " + d.message().str();
      return;
    }
    row.converted = static_cast<std::uint64_t>(file.num_entities());
  } else {
    vdaConvertOptions options;
    vdaConvertReport report;
    const bool ok = vda_write_shape_file(file, written, row.to == "step" ? vdaShapeStep : vdaShapeIges, options, report);
    row.converted = report.converted.size();
    row.approximated = report.approximated.size();
    row.left_out = report.left_out.size();
    // The counts are already in the row, so a failed conversion still reports them.
    if (!ok || !report.ok()) {
      row.reason = "the conversion failed";
      for (const std::string& error : report.errors) row.reason += "; " + error;
      return;
    }
    // Entities left out do not fail the file; the reason stays empty when there are none.
    row.reason = left_out_text(report.left_out);
  }
  // Working folder and target share a parent folder, so the rename replaces an older target in one
  // step and a reader never sees half a file.
  if (std::rename(written.c_str(), row.target.c_str()) != 0) {
    row.reason = std::string("cannot put the output in place: ") + std::strerror(errno);
    return;
  }
  row.status = "converted";
}

}  // namespace

ConvertRow convert_file(const std::string& source, const std::string& target, const std::string& to,
                        bool resume) noexcept {
  ConvertRow row;
  try {
    row.source = source;
    row.target = target;
    row.to = to;
    if (to != "step" && to != "iges" && to != "vda") {
      row.status = "failed";
      row.reason = "converts to step, iges or vda, not " + to;
      return row;
    }
    FileDescriptor input(open_regular_file(source, row.size, row.reason));
    if (input.fd < 0) return row;
    struct stat source_info {}, target_info {};
    // The source's time comes from the open descriptor, the same file that would be read. A
    // missing target or a failed stat leads to a conversion, not a skip.
    if (resume && ::fstat(input.fd, &source_info) == 0 && ::stat(target.c_str(), &target_info) == 0 &&
        S_ISREG(target_info.st_mode) && newer(target_info, source_info)) {
      row.status = "skipped";
      row.reason = "the output is newer than the input";
      return row;
    }
    {
      // Held for the whole read and write, and released before the working folder is cleaned up.
      const std::lock_guard<std::mutex> lock(library_lock());
      convert_open_file(row, input.fd);
    }
    remove_partial_folder(target);
  } catch (const std::bad_alloc&) {
    // The function is noexcept, so an exception leaving it would end the process; this handler and
    // the next turn it into a failed row.
    row.status = "failed";
    row.reason = "out of memory";
    remove_partial_folder(target);
  } catch (...) {
    row.status = "failed";
    row.reason = "the conversion failed";
    remove_partial_folder(target);
  }
  return row;
}

}  // namespace vdafs
