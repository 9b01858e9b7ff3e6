// The output record buffer: lays text into 80-column records, numbers each
// finished record and writes it to the host's stream in one block.
//
// A record is columns 1 to 72 of text, columns 73 to 80 holding the sequence
// number ("%8d"), and one line feed. Where text goes is the engine's business;
// the buffer only ends records when they are full or when asked to. After a
// stream failure or when numbers run out the buffer blocks and drops all text
// until `reset` succeeds.
//
// Nothing here throws: the destination's exception mask is cleared while a
// buffer writes to it and restored afterwards.
#ifndef VDA_WRITE_VDAOUTBUFFER_H
#define VDA_WRITE_VDAOUTBUFFER_H

#include <cstddef>
#include <cstring>
#include <ios>
#include <iosfwd>

#include "vda/host/export.h"
#include "vda/io/vdaIOError.h"

class vdaOutBuffer;

/// Writes finished records to the destination and watches its state.
class VDA_API vdaOutBufferPurger {
 public:
  /// `destination` is not owned; its exception mask is saved and cleared.
  explicit vdaOutBufferPurger(std::ostream* destination) noexcept;
  /// Flushes the destination and restores its exception mask.
  virtual ~vdaOutBufferPurger();
  vdaOutBufferPurger(const vdaOutBufferPurger&) = delete;
  vdaOutBufferPurger& operator=(const vdaOutBufferPurger&) = delete;

  /// Writes the buffer's record and its line feed; 1 while the stream is good.
  int purge(vdaOutBuffer& buffer) noexcept;
  /// Flushes the destination; 1 while the stream is good.
  int flush() noexcept;
  /// Flushes and releases the current destination, then takes `destination`.
  void set_destination(std::ostream* destination) noexcept;
  /// 1 when no error is waiting to be collected; the list is kept.
  int reset() const noexcept;
  /// 1 while every record so far reached the stream in full.
  int all_written() const noexcept { return !m_failed; }
  /// Moves this component's error records to `list`.
  void collect_errors(vdaIOErrorcoDynArr& list) noexcept;

 private:
  VDA_LOCAL int stream_valid() noexcept;
  VDA_LOCAL void set_error(vdaIOErrorCode code) noexcept;
  VDA_LOCAL void attach(std::ostream* destination) noexcept;
  VDA_LOCAL void release() noexcept;

  std::ostream* m_destination;
  vdaIOErrorcoDynArr m_errors;
  std::ios_base::iostate m_saved_exceptions = std::ios_base::goodbit;
  int m_failed = 0;  // sticky: some record or flush did not reach the stream
};

/// Numbers finished records and enforces the numbering limit.
class VDA_API vdaOutBufferFormatter {
 public:
  /// The highest sequence number; column 73 always stays blank.
  static constexpr int max_sequence_number = 9999999;

  vdaOutBufferFormatter() noexcept = default;
  ~vdaOutBufferFormatter() = default;

  /// Writes the next sequence number into columns 73 to 80; 0 past the limit.
  int format(vdaOutBuffer& buffer) noexcept;
  /// 0 once numbering has run out (for good); otherwise drops its errors.
  int reset() noexcept;
  /// The number of records numbered so far, the last sequence number.
  void position(int& line) const noexcept { line = m_record_counter; }
  /// 1 once numbering has run past the limit.
  int overflowed() const noexcept { return m_overflow; }
  /// Moves this component's error records to `list`.
  void collect_errors(vdaIOErrorcoDynArr& list) noexcept;

 private:
  VDA_LOCAL void set_error(vdaIOErrorCode code) noexcept;

  int m_record_counter = 0;
  int m_overflow = 0;
  vdaIOErrorcoDynArr m_errors;
};

/// The record being filled, with a cursor into its text area.
class VDA_API vdaOutBuffer {
 public:
  static constexpr int record_length = 80;
  static constexpr int text_length = 72;

  /// Starts record 1 on `destination` (not owned).
  explicit vdaOutBuffer(std::ostream* destination) noexcept;
  /// Ends a record that holds text; the purger then flushes the destination.
  ~vdaOutBuffer();
  vdaOutBuffer(const vdaOutBuffer&) = delete;
  vdaOutBuffer& operator=(const vdaOutBuffer&) = delete;

  /// Copies n characters to the cursor and moves on as `operator+=` does.
  /// More than `free_space()` characters are cut to what fits.
  void append(const char* text, int n) noexcept {
    // Most text lands past column 2 and leaves the record unfinished.
    if (!m_blocked && n > 0 && n < free_space() && m_cursor - m_record >= 2) {
      std::memcpy(m_cursor, text, static_cast<std::size_t>(n));
      m_cursor += n;
      return;
    }
    append_at_edge(text, n);
  }
  /// Moves the cursor n columns on, leaving them blank; ends a full record.
  /// Columns past the text area are not carried into the next record.
  void operator+=(unsigned int n) noexcept {
    if (!m_blocked && n < static_cast<unsigned int>(free_space())) {
      m_cursor += n;
      return;
    }
    advance_to_edge(n);
  }
  /// Ends the current record if it holds text; never writes an empty record.
  void new_line() noexcept;
  /// Unblocks when both components allow it; 1 when the buffer is usable.
  int reset() noexcept;
  /// Ends a record that holds text, then switches to `destination`.
  void set_destination(std::ostream* destination) noexcept;
  /// Ends a record that holds text and flushes; 1 only when every record so
  /// far reached the stream in full, numbered, and the stream is still good.
  int finish() noexcept;

  /// line: records ended so far; column: cursor offset from column 1.
  void position(int& line, int& column) const noexcept;
  /// Columns left in the text area.
  int free_space() const noexcept { return static_cast<int>(m_text_end - m_cursor); }
  int max_space() const noexcept { return text_length; }
  int capacity() const noexcept { return record_length; }
  /// Where the next character goes.
  char* operator()() const noexcept { return m_cursor; }
  /// 1 while text is being dropped after a failure.
  int blocked() const noexcept { return m_blocked; }
  /// 1 when text put a "$$" into columns 1 and 2 since the last call, which
  /// makes a reader skip that record as a comment; clears the note.
  int take_comment_start() noexcept {
    const int noted = m_comment_start;
    m_comment_start = 0;
    return noted;
  }

  /// Moves the formatter's error records to `list`, then the purger's.
  void collect_errors(vdaIOErrorcoDynArr& list) noexcept;

 private:
  friend class vdaOutBufferPurger;
  friend class vdaOutBufferFormatter;

  VDA_LOCAL void clean_buffer() noexcept;
  VDA_LOCAL void prepare_for_next_line() noexcept;
  // What append and operator+= do when the record ends, the text reaches
  // columns 1 and 2, or the buffer is blocked.
  void append_at_edge(const char* text, int n) noexcept;
  void advance_to_edge(unsigned int n) noexcept;
  VDA_LOCAL static void count_bools(int flag, int& count) noexcept;
  int holds_text() const noexcept { return m_cursor != m_record; }

  vdaOutBufferPurger m_purger;
  vdaOutBufferFormatter m_formatter;
  char* m_cursor;
  char* m_text_end;
  int m_blocked = 0;
  int m_comment_start = 0;
  // The line feed sits after the 80 columns, so a record and its line end
  // reach the stream as one write.
  char m_record[record_length + 1];
};

#endif
