// The line buffer: the bottom layer of reading.
//
// A vdaBuffer holds one 80-column record of the input and a cursor into it.
// Its filler pulls records from the host's stream and drops comment and
// blank records; its checker checks each record's sequence field and tells
// whether the record begins a new statement. When a record begins a
// statement, or loading or checking fails, the buffer freezes: it puts a zero
// character at the cursor and stops moving, so every decoder sees the end of
// its text there without knowing about records.
#ifndef VDA_READ_VDABUFFER_H
#define VDA_READ_VDABUFFER_H

#include <cstddef>
#include <istream>

#include "vda/host/export.h"
#include "vda/io/vdaIOError.h"

class vdaBuffer;

/// Reads raw records from the stream into the buffer's record area.
///
/// For its lifetime the filler clears the stream's exception mask, so that a
/// host stream with exceptions switched on never throws out of a read; the
/// destructor puts the mask back.
class VDA_API vdaBufferFiller {
 public:
  explicit vdaBufferFiller(std::istream& in) noexcept;
  virtual ~vdaBufferFiller();
  vdaBufferFiller(const vdaBufferFiller&) = delete;
  vdaBufferFiller& operator=(const vdaBufferFiller&) = delete;

  /// Reads the next record that is neither comment nor blank into the
  /// buffer; 1 on success, 0 when nothing could be read (the record area is
  /// then all zero characters).
  int get(vdaBuffer& buffer) noexcept;
  /// 0 while a stream code (8, 9, 10) is uncollected, else 1; keeps the list.
  int reset() const noexcept;
  /// Appends the noted records in order and empties the filler's list.
  void collect_errors(vdaIOErrorcoDynArr& list) noexcept;
  /// The line of the file (from 1) on which the last record read began, and
  /// the column of that line (from 0) at which it began: a line longer than
  /// a record gives several records. A failed read keeps them.
  int record_line() const noexcept { return m_record_line; }
  int record_start_column() const noexcept { return m_record_start_column; }
  /// The column within the last record of its first NUL byte; -1 for none.
  int nul_column() const noexcept { return m_nul_column; }

 private:
  VDA_LOCAL static void single_string(char* text, unsigned int n) noexcept;
  VDA_LOCAL static int buffer_empty(const char* text, unsigned int n) noexcept;
  VDA_LOCAL static int comment_line(const char* text) noexcept;
  VDA_LOCAL int read_record(char* record) noexcept;
  VDA_LOCAL static std::ptrdiff_t rest_length(const char* next, std::ptrdiff_t held) noexcept;
  VDA_LOCAL int take_held_record(char* record, unsigned int& stored);
  VDA_LOCAL unsigned int read_rest(char* text);
  VDA_LOCAL int stream_valid() noexcept;
  VDA_LOCAL void set_error(vdaIOErrorCode code) noexcept;
  /// Counts a line feed or carriage return met where a record should begin.
  VDA_LOCAL void pass_line_end(char c) noexcept;

  std::istream* m_stream;
  vdaIOErrorcoDynArr m_errors;
  int m_line_feeds = 0;          // line feeds read so far
  int m_characters_on_line = 0;  // characters read since the last line feed
  int m_record_line = 0;
  int m_record_start_column = 0;
  int m_pending_line = 0;
  int m_pending_start_column = 0;
  int m_nul_column = -1;
  std::ios_base::iostate m_saved_exceptions;
};

/// Checks each record the filler delivers: sequence field, order, and
/// whether the record begins a new statement.
class VDA_API vdaBufferChecker {
 public:
  vdaBufferChecker() noexcept = default;

  /// Checks the buffer's record; 1 when it passed every check. `length`
  /// receives 73, the characters the decoders may see (text and line feed).
  int check(vdaBuffer& buffer, int& length) noexcept;
  /// 0 once a sequence error was noted (for good); else empties the list, 1.
  int reset() noexcept;
  /// The sequence number of the last record read; a failed load keeps it.
  void position(int& line) const noexcept { line = m_last_number; }
  /// The sequence number of the last record read; 0 when its field held none.
  int sequence() const noexcept { return m_last_readable ? m_last_number : 0; }
  /// Records checked so far, and those whose sequence field held a number.
  int records_checked() const noexcept { return m_records_checked; }
  int records_numbered() const noexcept { return m_records_numbered; }
  /// Appends the noted records in order and empties the checker's list.
  void collect_errors(vdaIOErrorcoDynArr& list) noexcept;
  /// 1 once a sequence error was noted.
  int fatal() const noexcept { return m_fatal; }
  /// Runs the statement-start test again on the last checked record and
  /// notes the new statement again; 1 when the record begins a statement.
  int recheck_new_entity() noexcept;

 private:
  VDA_LOCAL void cache_buffer_attribs(vdaBuffer& buffer) noexcept;
  VDA_LOCAL int check_syntax(int& number) noexcept;
  VDA_LOCAL int check_line_number(int& number) noexcept;
  VDA_LOCAL int check_semantics(int number) noexcept;
  VDA_LOCAL int check_line_number_sequence(int number) noexcept;
  VDA_LOCAL int check_new_entity() noexcept;
  VDA_LOCAL void set_error(vdaIOErrorCode code) noexcept;
  static void count_bools(int flag, int& count) noexcept { count += flag != 0; }

  char* m_record = nullptr;
  int m_last_number = -2147483647;
  int m_last_readable = 0;
  int m_records_checked = 0;
  int m_records_numbered = 0;
  int m_fatal = 0;
  vdaIOErrorcoDynArr m_errors;
};

/// One record of the input with a cursor; loads the next record by itself
/// when the cursor passes the end of the text.
class VDA_API vdaBuffer {
 public:
  /// Builds filler and checker on the stream and loads the first record.
  explicit vdaBuffer(std::istream& in) noexcept;
  ~vdaBuffer();
  vdaBuffer(const vdaBuffer&) = delete;
  vdaBuffer& operator=(const vdaBuffer&) = delete;

  /// The columns of a record.
  int capacity() const noexcept { return record_columns; }
  /// The character at the cursor (zero while frozen).
  const char& operator*() const noexcept { return *m_cursor; }
  /// The cursor; the text runs to a zero character within the record area.
  const char* operator()() const noexcept { return m_cursor; }
  void operator++() noexcept { *this += 1; }
  /// Moves the cursor n characters on; reaching the end of the text loads
  /// the next record, with the cursor at its column 1. Nothing while frozen.
  void operator+=(unsigned int n) noexcept {
    if (!m_frozen && n < static_cast<unsigned int>(m_end - m_cursor)) {
      m_cursor += n;
      return;
    }
    advance_to_end(n);
  }
  /// Puts a zero character at the cursor and stops the cursor.
  void freeze() noexcept;
  /// Unfreezes; 1 when the buffer is usable, 0 when reading must stop.
  int reset() noexcept;
  /// Abandons the rest of the record and loads the next one. While frozen at
  /// a new statement it moves nothing and notes the new statement again,
  /// so that a caller that already collected that code finds it once more
  /// instead of losing the statement's first record.
  void skip_line() noexcept;
  /// line: the last sequence number; column: the cursor's offset, from 0.
  void position(int& line, int& column) const noexcept {
    m_checker.position(line);
    column = static_cast<int>(m_cursor - m_record);
  }
  /// Where the cursor stands: the record's sequence number, the line of the
  /// file and the column in that line.
  vdaPlace place() const noexcept { return record_place(static_cast<int>(m_cursor - m_record)); }
  /// Records checked so far, and those whose sequence field held a number.
  int records_checked() const noexcept { return m_checker.records_checked(); }
  int records_numbered() const noexcept { return m_checker.records_numbered(); }
  /// The place of a column of the current record.
  vdaPlace record_place(int column) const noexcept {
    return vdaPlace{m_record_start.sequence, m_record_start.line, m_record_start.column + column};
  }
  /// Where a noted code belongs: a sequence fault to the record's sequence
  /// field, a NUL byte to its own column, anything else to the cursor.
  vdaPlace place_of(vdaIOErrorCode code) const noexcept {
    if (code == vdaIOBadSequenceField || code == vdaIOSequenceOrder) return record_place(record_columns - 8);
    if (code == vdaIONulCharacter && m_filler.nul_column() >= 0) return record_place(m_filler.nul_column());
    return place();
  }
  /// Appends the filler's records, then the checker's, and empties both.
  void collect_errors(vdaIOErrorcoDynArr& list) noexcept;
  /// 1 while frozen: at a new statement, at the end of the input, or after
  /// a fatal error.
  int frozen() const noexcept { return m_frozen; }
  /// The characters in memory from the cursor to the end of the record
  /// (column 80); the character after them is always zero.
  unsigned int remaining() const noexcept {
    return static_cast<unsigned int>(m_record + record_columns - m_cursor);
  }

  /// Sets the function called after every load of a record, for all buffers
  /// of the process; null switches it off.
  static void set_line_read_callback(void (*callback)()) noexcept { m_callback_fn = callback; }

  /// The columns of a record: the most characters a cursor has before it.
  static constexpr int record_columns = 80;

 private:
  friend class vdaBufferFiller;
  friend class vdaBufferChecker;

  VDA_LOCAL void get_next_line() noexcept;
  // What operator+= does while frozen or when the cursor reaches the end.
  void advance_to_end(unsigned int n) noexcept;
  static void count_bools(int flag, int& count) noexcept { count += flag != 0; }

  static void (*m_callback_fn)();

  vdaBufferFiller m_filler;
  vdaBufferChecker m_checker;
  char* m_cursor;
  char* m_end;
  char m_saved = '\0';
  int m_frozen = 0;
  // Where the current record begins: its sequence number, its line and the
  // column of that line, as filler and checker gave them at its load. Every
  // value asks for its place, so it is kept at hand.
  vdaPlace m_record_start;
  char m_record[record_columns + 1] = {};
};

#endif
