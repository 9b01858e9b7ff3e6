// A one-line progress bar on standard error for long reads, driven by the
// library's line-read callback. It shows only when standard error is a
// terminal and the file is large, and is erased when the read is done.
#ifndef VDAFS_PROGRESS_H
#define VDAFS_PROGRESS_H

#include <cstdint>
#include <string>

namespace vdafs {

class ReadProgress {
 public:
  /// `total_bytes` 0 for an input of unknown size (standard input). The
  /// library calls back after every record only while the bar shows or the
  /// records are counted (`count_records`).
  ReadProgress(const std::string& label, std::uint64_t total_bytes, bool quiet, bool count_records);
  ~ReadProgress();
  ReadProgress(const ReadProgress&) = delete;
  ReadProgress& operator=(const ReadProgress&) = delete;

  /// Records loaded so far by a read that shows the bar or counts them.
  static std::uint64_t records() noexcept;

 private:
  static void on_record();
  void draw(bool final);

  std::string m_label;
  std::uint64_t m_total_bytes;
  bool m_visible;
  double m_start;
};

/// A one-line bar for a run over many files (audit, convert-all): files
/// done of the total, and files per second. Shown only when standard error
/// is a terminal; erased at the end.
class FilesProgress {
 public:
  /// `total` 0 when not known.
  FilesProgress(const std::string& label, std::uint64_t total);
  ~FilesProgress();
  FilesProgress(const FilesProgress&) = delete;
  FilesProgress& operator=(const FilesProgress&) = delete;

  /// Whether the bar shows: a caller counts the files first only then.
  static bool shown() noexcept;
  void set_total(std::uint64_t total) noexcept { m_total = total; }
  /// One more file done.
  void step();
  /// Erases the bar so that a line can be said; the next step draws it again.
  void erase();

 private:
  std::string m_label;
  std::uint64_t m_total, m_done = 0;
  bool m_visible;
  double m_start, m_drawn = 0;
  bool m_shown_now = false;
};

}  // namespace vdafs

#endif
