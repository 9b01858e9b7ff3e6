// The line repair behind `vdafs fix`: raw input lines in, clean 80-column
// records out, as a stream buffer the library reads from. It streams: it
// holds one block of input and less than two records of the current line,
// whatever the length of the line, plus a small map from records back to
// input lines for the reports.
#ifndef VDAFS_REPAIR_H
#define VDAFS_REPAIR_H

#include <cstdint>
#include <functional>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "vda/vda.h"

namespace vdafs {

/// One repair, at a line of the input (from 1).
struct Repair {
  std::uint64_t line = 0;
  std::string what;
};

/// Where a record handed out came from: input line (from 1) and the column
/// of its first character in that line (from 0).
struct RecordOrigin {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

/// Whether a record's text (72 columns) begins a statement: a lone "=" in
/// columns 3 to 40.
bool begins_statement(const char* text);

/// Hands out the records of a raw input numbered 1, 2, 3, ...:
/// - a line whose columns 73 to 80 hold a sequence number is a record; its
///   text is kept and the number checked for order;
/// - a line whose columns 73 to 80 hold a damaged sequence field (digits
///   among letters or blanks, nothing that text would hold) is a record
///   whose number is replaced;
/// - any other line is text: cut into records of at most 72 columns at the
///   last delimiter before column 73;
/// - a line of several 80-column records (a file without line ends) yields
///   them one by one;
/// - tabs that cannot belong to a name become blanks;
/// - empty, blank and comment lines are dropped, as the reader drops them.
/// Each repair is reported once, in input order, through `report`.
class RecordRepair : public std::streambuf {
 public:
  using Report = std::function<void(const Repair&)>;

  RecordRepair(std::istream& in, Report report);
  RecordRepair(const RecordRepair&) = delete;
  RecordRepair& operator=(const RecordRepair&) = delete;

  /// The input place of the record numbered `sequence` (as handed out).
  RecordOrigin origin(long long sequence) const;
  /// Lines read so far.
  std::uint64_t lines() const noexcept { return m_line; }
  /// The input failed before its end (an I/O error, not the end).
  bool input_failed() const noexcept { return m_input_failed; }
  /// More records than eight columns can number; the rest was not handed out.
  bool exhausted() const noexcept { return m_exhausted; }
  /// A record that begins a statement has been handed out.
  bool statement_seen() const noexcept { return m_statement_seen; }
  /// A NUL byte was read: no text file holds one.
  bool binary_seen() const noexcept { return m_binary_seen; }

  /// The highest number a sequence field holds.
  static constexpr long long max_sequence = 99999999;

 protected:
  int_type underflow() override;

 private:
  enum class Mode { undecided, records, text };

  bool produce();
  bool produce_from_line();
  void start_line();
  void finish_line();
  int next_byte();
  int peek_byte();
  bool refill();
  void fill(std::size_t want);
  void fill_text();
  std::uint64_t skip_blanks();
  void consume(std::size_t n);
  void drain_line();
  bool emit(const char* text, std::size_t length, std::uint64_t column);
  bool emit_text();
  bool starts_records(const char* field, const long* number) const;
  void clean_tabs();
  void follow_statements();
  void note(std::uint64_t line, std::string what);
  void flush_run();

  std::istream& m_in;
  Report m_report;

  std::vector<char> m_block;
  std::size_t m_pos = 0, m_end = 0;
  bool m_input_done = false;
  bool m_input_failed = false;
  bool m_binary_seen = false;

  // The current line: the characters not yet handed out, at most a little
  // over one record, and whether the line ends after them.
  std::string m_window;
  bool m_line_done = true;
  bool m_in_line = false;
  std::uint64_t m_line = 0;
  std::uint64_t m_line_length = 0;   // characters of the line read so far
  std::uint64_t m_window_column = 0; // column of m_window[0] in the line
  std::uint64_t m_collapsed = 0;     // blanks dropped after column 73 of the window
  Mode m_mode = Mode::undecided;
  bool m_after_comment = false;
  std::uint64_t m_line_records = 0;
  std::uint64_t m_line_text_records = 0;
  bool m_line_tabs = false;

  // The records handed out.
  char m_record[81];
  long long m_sequence = 0;
  bool m_exhausted = false;
  bool m_statement_seen = false;
  bool m_have_input_sequence = false;
  long m_last_input_sequence = 0;
  bool m_in_header = false;  // inside the fixed-width text of a HEADER

  struct Anchor {
    long long sequence;
    std::uint64_t line;
    std::uint64_t column;
  };
  std::vector<Anchor> m_anchors;

  // A run of consecutive lines without sequence numbers, reported as one.
  bool m_run = false;
  bool m_run_broken = false;
  std::uint64_t m_run_first = 0, m_run_last = 0;
};

/// What `vdafs fix` still reports of a file it read through its repair: the
/// file's problems, but for the missing END, which fix writes.
struct FixLeaves {
  std::vector<vdaDiagnostic> problems;
  bool adds_end = false;  // the file had no END
};
FixLeaves problems_fix_leaves(const vdaFile& file);

/// Whether `vdafs fix` writes the file read through `repair` (`connected` as
/// vdaFile::read returned it) with nothing left to report: its exit status 0.
bool fix_repairs_all(const RecordRepair& repair, const vdaFile& file, bool connected);

}  // namespace vdafs

#endif
