#include "vda/read/vdaBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <streambuf>

#include "read/digits.h"
#include "vda/read/vdaNumber.h"

namespace {

constexpr unsigned int record_columns = 80;
constexpr unsigned int text_columns = 72;
constexpr unsigned int sequence_columns = 8;

// What one read from the stream gave.
enum class RecordRead { record, skipped, failed };

// A look at the characters a stream buffer holds, without taking any: the
// buffer's own pointers are protected, but a member pointer formed through a
// derived class may be applied to any stream buffer.
class BufferView : public std::streambuf {
 public:
  static const char* next(const std::streambuf& buffer) noexcept { return (buffer.*(&BufferView::gptr))(); }
  static const char* end(const std::streambuf& buffer) noexcept { return (buffer.*(&BufferView::egptr))(); }
  /// Takes n characters the buffer holds, as sbumpc would one by one.
  static void take(std::streambuf& buffer, int n) noexcept { (buffer.*(&BufferView::gbump))(n); }
};

// The count of the last unformatted read (what gcount gives), which the
// standard library keeps in a protected member of the stream. Where that
// member's name is known, taking n held characters and setting the count
// to n leaves the stream as one ignore(n) of them does, without the sentry
// and the loop; elsewhere ignore does it.
class StreamView : public std::istream {
 public:
  static void take_counted(std::istream& in, std::streambuf& buffer, int n) {
#if defined(__GLIBCXX__)
    BufferView::take(buffer, n);
    in.*(&StreamView::_M_gcount) = n;
#else
    static_cast<void>(buffer);
    in.ignore(n);
#endif
  }
};

// A lone "=" in columns 3 to 40 begins a statement; runs such as "==" do not.
bool begins_statement(const char* record) noexcept {
  const char* const last = record + 40;
  for (const char* p = record + 2; p < last; ++p) {
    p = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(last - p)));
    if (p == nullptr) return false;
    if (p[-1] != '=' && p[1] != '=') return true;
  }
  return false;
}

// The sequence field as text_to_int reads it. The usual field, blanks and
// then digits, is read here at once; anything else goes the general way.
int read_sequence_field(const char* field, const char** end) noexcept {
  std::uint32_t value = 0;
  if (!vda::blanks_then_digits(field, value)) return vda::text_to_int(field, field + sequence_columns, end);
  *end = field + sequence_columns;
  return static_cast<int>(value);  // eight digits at most: no overflow
}

}  // namespace

// ---------------------------------------------------------------- filler

vdaBufferFiller::vdaBufferFiller(std::istream& in) noexcept
    : m_stream(&in), m_saved_exceptions(in.exceptions()) {
  try {
    in.exceptions(std::ios_base::goodbit);
  } catch (...) {
    // A zero mask cannot throw; nothing to do.
  }
}

vdaBufferFiller::~vdaBufferFiller() {
  // Restoring a mask that matches the current state (end of file) throws.
  try {
    m_stream->exceptions(m_saved_exceptions);
  } catch (...) {
  }
}

int vdaBufferFiller::get(vdaBuffer& buffer) noexcept {
  char* const record = buffer.m_record;
  for (;;) {
    switch (static_cast<RecordRead>(read_record(record))) {
      case RecordRead::record:
        return 1;
      case RecordRead::skipped:
        continue;
      case RecordRead::failed:
        stream_valid();
        std::memset(record, 0, record_columns);
        return 0;
    }
  }
}

// Reads one line into the record area and classifies it.
int vdaBufferFiller::read_record(char* record) noexcept {
  unsigned int stored = 0;
  try {
    const int taken = take_held_record(record, stored);
    if (taken == 0) {
      char first = '\0';
      // A failed get goes straight to the stream check: at the end of the
      // input, column 1 may still hold the previous line's characters.
      if (!m_stream->get(first)) return static_cast<int>(RecordRead::failed);
      // A line end where a record should begin: an empty line, or the line
      // end after a full record.
      if (first == '\n' || first == '\r') {
        pass_line_end(first);
        return static_cast<int>(RecordRead::skipped);
      }
      record[0] = first;
      stored = 1 + read_rest(record + 1);
    } else if (taken < 0) {
      return static_cast<int>(RecordRead::skipped);
    }
  } catch (...) {
    try {
      m_stream->setstate(std::ios_base::badbit);
    } catch (...) {
    }
    return static_cast<int>(RecordRead::failed);
  }
  // Where the record began, kept only for a record actually delivered.
  m_pending_line = m_line_feeds + 1;
  m_pending_start_column = m_characters_on_line;
  m_characters_on_line += static_cast<int>(stored);
  const std::ios_base::iostate state = m_stream->rdstate();
  if (state & std::ios_base::badbit) return static_cast<int>(RecordRead::failed);
  // Completeness goes by the characters stored: the library sets the
  // end-of-file bit while storing the 80th character of a final record.
  if (stored < record_columns && (state & std::ios_base::eofbit))
    return static_cast<int>(RecordRead::failed);
  // The second get stored nothing: the line holds one character.
  const bool one_character = (state & std::ios_base::failbit) != 0;
  if (one_character) m_stream->clear(state & ~std::ios_base::failbit);
  // A NUL byte cannot be told from the buffer's own terminator.
  bool nul_seen = false;
  m_nul_column = -1;
  for (char* nul = static_cast<char*>(std::memchr(record, 0, stored)); nul != nullptr;
       nul = static_cast<char*>(std::memchr(nul, 0, stored - static_cast<unsigned int>(nul - record)))) {
    if (!nul_seen) m_nul_column = static_cast<int>(nul - record);
    *nul = ' ';
    nul_seen = true;
  }
  if (nul_seen) set_error(vdaIONulCharacter);
  // A line of one blank, or of one NUL read as a blank, is a blank record.
  if (one_character && record[0] != ' ') set_error(vdaIOStreamFailure);
  if (stored < record_columns) single_string(record + stored, record_columns - stored);
  if (buffer_empty(record, record_columns) || comment_line(record)) return static_cast<int>(RecordRead::skipped);
  m_record_line = m_pending_line;
  m_record_start_column = m_pending_start_column;
  return static_cast<int>(RecordRead::record);
}

// How many of the `held` characters at `next` `get(text, 80)` stores: up to
// 79, stopping before a line feed; -1 when the held characters do not show
// where it stops (it would meet the end of what the buffer holds).
std::ptrdiff_t vdaBufferFiller::rest_length(const char* next, std::ptrdiff_t held) noexcept {
  constexpr std::ptrdiff_t most = record_columns - 1;
  if (held <= 0) return -1;
  const void* const line_feed = std::memchr(next, '\n', static_cast<std::size_t>(held < most ? held : most));
  if (line_feed != nullptr) return static_cast<const char*>(line_feed) - next;
  return held > most ? most : -1;  // the character after them is held too: no end of input met
}

// A record taken straight from the characters the stream's buffer holds,
// when they show where it ends: 1 with the record stored, -1 when the
// buffer held only line ends where a record should begin (taken), 0 when
// the stream must be read. The first character is taken as get(char&)
// takes it, the rest is copied and passed over as one counted read, so the
// stream is left where get(char&) and get(text, 80) leave it, with the same
// state and count.
int vdaBufferFiller::take_held_record(char* record, unsigned int& stored) {
  std::streambuf* const source = m_stream->rdbuf();
  if (source == nullptr || !m_stream->good()) return 0;
  const char* next = BufferView::next(*source);
  if (next == nullptr) return 0;
  const char* const end = BufferView::end(*source);
  // The line ends before the record: the one after the last record, and
  // empty lines.
  const char* const first = next;
  while (next != end && (*next == '\n' || *next == '\r')) pass_line_end(*next++);
  if (next != first) {
    BufferView::take(*source, static_cast<int>(next - first));
    if (next == end) return -1;
  }
  const std::ptrdiff_t held = end - next;
  if (held <= 0) return 0;
  const std::ptrdiff_t count = rest_length(next + 1, held - 1);
  if (count < 0) return 0;
  std::memcpy(record, next, static_cast<std::size_t>(count) + 1);
  record[count + 1] = '\0';
  BufferView::take(*source, 1);
  StreamView::take_counted(*m_stream, *source, static_cast<int>(count));
  if (count == 0) m_stream->setstate(std::ios_base::failbit);  // get(text, 80) stored nothing
  stored = 1 + static_cast<unsigned int>(count);
  return 1;
}

// Columns 2 to 80, exactly as `get(text, 80)` reads them: up to 79
// characters, stopping before a line feed, which stays in the stream; a
// line feed at once stores nothing and sets the fail bit. That call takes
// one character at a time. When the stream's buffer already shows where it
// will stop, the same characters are taken with one `read`, which leaves
// the stream, its state and its count as `get` leaves them.
unsigned int vdaBufferFiller::read_rest(char* text) {
  const std::streambuf* const source = m_stream->rdbuf();
  const char* const next = source != nullptr ? BufferView::next(*source) : nullptr;
  const std::ptrdiff_t count = next != nullptr ? rest_length(next, BufferView::end(*source) - next) : -1;
  if (count < 0) {
    m_stream->get(text, record_columns);
    return static_cast<unsigned int>(m_stream->gcount());
  }
  m_stream->read(text, count);
  text[count] = '\0';
  if (count == 0) m_stream->setstate(std::ios_base::failbit);
  return static_cast<unsigned int>(m_stream->gcount());
}

void vdaBufferFiller::pass_line_end(char c) noexcept {
  if (c == '\n') {
    ++m_line_feeds;
    m_characters_on_line = 0;
  } else {
    ++m_characters_on_line;
  }
}

int vdaBufferFiller::reset() const noexcept {
  return !(vda_has_error(m_errors, vdaIOStreamBad) || vda_has_error(m_errors, vdaIOEndOfInput) ||
           vda_has_error(m_errors, vdaIOStreamFailure));
}

void vdaBufferFiller::collect_errors(vdaIOErrorcoDynArr& list) noexcept { vda_move_errors(m_errors, list); }

void vdaBufferFiller::single_string(char* text, unsigned int n) noexcept { std::memset(text, ' ', n); }

int vdaBufferFiller::buffer_empty(const char* text, unsigned int n) noexcept {
  for (unsigned int i = 0; i < n; ++i)
    if (text[i] != ' ') return 0;
  return 1;
}

int vdaBufferFiller::comment_line(const char* text) noexcept { return text[0] == '$' && text[1] == '$'; }

int vdaBufferFiller::stream_valid() noexcept {
  const std::ios_base::iostate state = m_stream->rdstate();
  const bool end = (state & std::ios_base::eofbit) != 0;
  const bool bad = (state & std::ios_base::badbit) != 0;
  const bool fail = (state & std::ios_base::failbit) != 0;
  if (end) set_error(vdaIOEndOfInput);
  if (bad) set_error(vdaIOStreamBad);
  if (bad || (fail && !end)) set_error(vdaIOStreamFailure);
  // A bad stream delivers nothing more: for every reader waiting for a new
  // statement or the end, the input has ended.
  if (bad) set_error(vdaIOEndOfInput);
  return state == std::ios_base::goodbit;
}

void vdaBufferFiller::set_error(vdaIOErrorCode code) noexcept { vda_note_error(m_errors, code); }

// ---------------------------------------------------------------- checker

int vdaBufferChecker::check(vdaBuffer& buffer, int& length) noexcept {
  cache_buffer_attribs(buffer);
  length = 0;
  // A failed load cleared the record (a record read from the stream never
  // holds a zero character): it has no number to read or to order, and the
  // place of the failure stays the last record actually read.
  if (m_record[text_columns] == '\0') {
    // Noted even after an earlier sequence fault: the end of the input always
    // leaves this code, which readers take as the end.
    vda_note_error(m_errors, vdaIOBadSequenceField);
    m_fatal = 1;
    m_record[text_columns] = '\n';
    length = static_cast<int>(text_columns) + 1;
    return 0;
  }
  int number = 0;
  int passed = 0;
  const int readable = check_syntax(number);
  m_last_readable = readable;
  ++m_records_checked;
  m_records_numbered += readable;
  count_bools(readable, passed);
  // Only a number actually read is put in order: a malformed field is
  // refused once, as malformed. The statement start is looked for always.
  count_bools(readable ? check_semantics(number) : check_new_entity(), passed);
  m_last_number = number;
  m_record[text_columns] = '\n';
  length = static_cast<int>(text_columns) + 1;
  return passed == 2;
}

int vdaBufferChecker::reset() noexcept {
  if (m_fatal) return 0;
  m_errors.clear();
  return 1;
}

void vdaBufferChecker::collect_errors(vdaIOErrorcoDynArr& list) noexcept { vda_move_errors(m_errors, list); }

int vdaBufferChecker::recheck_new_entity() noexcept { return m_record != nullptr && !check_new_entity(); }

void vdaBufferChecker::cache_buffer_attribs(vdaBuffer& buffer) noexcept { m_record = buffer.m_record; }

int vdaBufferChecker::check_syntax(int& number) noexcept { return check_line_number(number); }

int vdaBufferChecker::check_line_number(int& number) noexcept {
  const char* const field = m_record + text_columns;
  const char* end = field;
  number = read_sequence_field(field, &end);
  if (end == field + sequence_columns) return 1;
  set_error(vdaIOBadSequenceField);
  return 0;
}

int vdaBufferChecker::check_semantics(int number) noexcept {
  int passed = 0;
  count_bools(check_line_number_sequence(number), passed);
  count_bools(check_new_entity(), passed);
  return passed == 2;
}

int vdaBufferChecker::check_line_number_sequence(int number) noexcept {
  if (number > m_last_number) return 1;
  set_error(vdaIOSequenceOrder);
  return 0;
}

int vdaBufferChecker::check_new_entity() noexcept {
  if (!begins_statement(m_record)) return 1;
  set_error(vdaIONewStatement);
  return 0;
}

void vdaBufferChecker::set_error(vdaIOErrorCode code) noexcept {
  const bool stops_reading = code == vdaIOBadSequenceField || code == vdaIOSequenceOrder;
  // Once reading has stopped, the records skipped to the end are no longer
  // checked as records: a line of 100 KB, loaded 80 columns at a time, is
  // one fault, not a thousand.
  if (stops_reading && m_fatal) return;
  vda_note_error(m_errors, code);
  if (stops_reading) m_fatal = 1;
}

// ---------------------------------------------------------------- buffer

void (*vdaBuffer::m_callback_fn)() = nullptr;

vdaBuffer::vdaBuffer(std::istream& in) noexcept : m_filler(in), m_cursor(m_record), m_end(m_record) {
  *this += 0;
}

vdaBuffer::~vdaBuffer() = default;

void vdaBuffer::advance_to_end(unsigned int n) noexcept {
  if (m_frozen) return;
  if (n >= static_cast<unsigned int>(m_end - m_cursor)) {
    get_next_line();  // what lay beyond the end is not carried over
    return;
  }
  m_cursor += n;
}

void vdaBuffer::freeze() noexcept {
  if (m_frozen) return;
  m_saved = *m_cursor;
  *m_cursor = '\0';
  m_frozen = 1;
}

int vdaBuffer::reset() noexcept {
  for (;;) {
    if (!m_frozen) return 1;
    int usable = 0;
    count_bools(m_filler.reset(), usable);
    count_bools(m_checker.reset(), usable);
    if (usable != 2) return 0;
    *m_cursor = m_saved;
    m_frozen = 0;
    if (m_cursor == m_record) return 1;
    get_next_line();  // frozen in mid-record by an outside call
  }
}

void vdaBuffer::skip_line() noexcept {
  // Frozen at the first record of the next statement: the current statement
  // has nothing left to skip.
  if (m_frozen && m_cursor == m_record && !m_checker.fatal() && m_filler.reset() &&
      m_checker.recheck_new_entity())
    return;
  get_next_line();
}

void vdaBuffer::collect_errors(vdaIOErrorcoDynArr& list) noexcept {
  m_filler.collect_errors(list);
  m_checker.collect_errors(list);
}

void vdaBuffer::get_next_line() noexcept {
  // Loading while frozen (skipping after a fatal error) keeps the freeze,
  // now at the new record's column 1.
  const int was_frozen = m_frozen;
  m_frozen = 0;
  m_cursor = m_record;
  int passed = 0;
  count_bools(m_filler.get(*this), passed);
  int length = 0;
  count_bools(m_checker.check(*this, length), passed);
  m_end = m_cursor + length;
  m_record_start = vdaPlace{m_checker.sequence(), m_filler.record_line(), m_filler.record_start_column()};
  if (passed != 2 || was_frozen) freeze();
  if (m_callback_fn != nullptr) {
    try {
      m_callback_fn();
    } catch (...) {
      // A host callback must not throw through the reader.
    }
  }
}
