#include "vda/write/vdaOutBuffer.h"

#include <charconv>
#include <cstring>
#include <ostream>

namespace {

// Moving error records allocates; without memory the records stay where they
// are rather than escape as an exception.
void move_errors(vdaIOErrorcoDynArr& from, vdaIOErrorcoDynArr& to) noexcept {
  try {
    vda_move_errors(from, to);
  } catch (...) {
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// vdaOutBufferPurger

vdaOutBufferPurger::vdaOutBufferPurger(std::ostream* destination) noexcept : m_destination(nullptr) {
  attach(destination);
}

vdaOutBufferPurger::~vdaOutBufferPurger() { release(); }

void vdaOutBufferPurger::attach(std::ostream* destination) noexcept {
  m_destination = destination;
  if (!m_destination) return;
  // With exceptions enabled a failing write would throw through the library,
  // and a second throw from a destructor while unwinding ends the host.
  m_saved_exceptions = m_destination->exceptions();
  try {
    m_destination->exceptions(std::ios_base::goodbit);
  } catch (...) {
  }
}

void vdaOutBufferPurger::release() noexcept {
  if (!m_destination) return;
  flush();
  // Restoring the mask on a failed stream throws by the stream's own rules;
  // the mask is back in place all the same, and the host sees the state.
  try {
    m_destination->exceptions(m_saved_exceptions);
  } catch (...) {
  }
  m_destination = nullptr;
}

int vdaOutBufferPurger::purge(vdaOutBuffer& buffer) noexcept {
  if (m_destination) {
    try {
      m_destination->write(buffer.m_record, vdaOutBuffer::record_length + 1);
    } catch (...) {
      m_destination->setstate(std::ios_base::badbit);
    }
  }
  return stream_valid();
}

int vdaOutBufferPurger::flush() noexcept {
  if (m_destination) {
    try {
      m_destination->flush();
    } catch (...) {
      m_destination->setstate(std::ios_base::badbit);
    }
  }
  return stream_valid();
}

void vdaOutBufferPurger::set_destination(std::ostream* destination) noexcept {
  release();
  attach(destination);
}

int vdaOutBufferPurger::reset() const noexcept { return m_errors.empty() ? 1 : 0; }

void vdaOutBufferPurger::collect_errors(vdaIOErrorcoDynArr& list) noexcept { move_errors(m_errors, list); }

int vdaOutBufferPurger::stream_valid() noexcept {
  // No destination at all is reported like a stream gone bad: nothing of the
  // record arrives anywhere.
  const bool bad = !m_destination || m_destination->bad();
  const bool failed = bad || m_destination->fail();
  if (bad) set_error(vdaIOStreamBad);
  if (failed) {
    set_error(vdaIOStreamFailure);
    m_failed = 1;
    return 0;
  }
  return 1;
}

void vdaOutBufferPurger::set_error(vdaIOErrorCode code) noexcept {
  try {
    vda_note_error(m_errors, code);
  } catch (...) {
    // Out of memory for an error record: the sticky failure flag still holds.
  }
}

// ---------------------------------------------------------------------------
// vdaOutBufferFormatter

int vdaOutBufferFormatter::format(vdaOutBuffer& buffer) noexcept {
  ++m_record_counter;
  if (m_record_counter > max_sequence_number) {
    m_record_counter = max_sequence_number + 1;  // never wraps around
    set_error(vdaIONumberingExhausted);
    m_overflow = 1;
    return 0;
  }
  // "%8d": right-aligned in columns 73 to 80 over the blanks already there.
  char digits[8];
  const auto result = std::to_chars(digits, digits + sizeof digits, m_record_counter);
  const std::size_t count = static_cast<std::size_t>(result.ptr - digits);
  std::memcpy(buffer.m_record + vdaOutBuffer::record_length - count, digits, count);
  return 1;
}

int vdaOutBufferFormatter::reset() noexcept {
  if (m_overflow) return 0;
  m_errors.clear();
  return 1;
}

void vdaOutBufferFormatter::collect_errors(vdaIOErrorcoDynArr& list) noexcept { move_errors(m_errors, list); }

void vdaOutBufferFormatter::set_error(vdaIOErrorCode code) noexcept {
  try {
    vda_note_error(m_errors, code);
  } catch (...) {
    // The overflow flag blocks the buffer whether or not the record exists.
  }
}

// ---------------------------------------------------------------------------
// vdaOutBuffer

vdaOutBuffer::vdaOutBuffer(std::ostream* destination) noexcept
    : m_purger(destination), m_cursor(m_record), m_text_end(m_record + text_length) {
  clean_buffer();
  m_record[record_length] = '\n';
}

vdaOutBuffer::~vdaOutBuffer() { new_line(); }

void vdaOutBuffer::append_at_edge(const char* text, int n) noexcept {
  if (m_blocked || n <= 0) return;
  if (n > free_space()) n = free_space();
  const bool reaches_comment_mark = m_cursor < m_record + 2 && m_cursor + n >= m_record + 2;
  std::memcpy(m_cursor, text, static_cast<std::size_t>(n));
  if (reaches_comment_mark && m_record[0] == '$' && m_record[1] == '$') m_comment_start = 1;
  *this += static_cast<unsigned int>(n);
}

void vdaOutBuffer::advance_to_edge(unsigned int n) noexcept {
  if (m_blocked) return;
  if (n >= static_cast<unsigned int>(free_space())) {
    prepare_for_next_line();
    return;
  }
  m_cursor += n;
}

void vdaOutBuffer::new_line() noexcept {
  if (holds_text()) prepare_for_next_line();
}

int vdaOutBuffer::reset() noexcept {
  if (!m_blocked) return 1;
  int successes = 0;
  count_bools(m_purger.reset(), successes);
  count_bools(m_formatter.reset(), successes);
  if (successes != 2) return 0;
  m_blocked = 0;
  return 1;
}

void vdaOutBuffer::set_destination(std::ostream* destination) noexcept {
  new_line();
  m_purger.set_destination(destination);
}

int vdaOutBuffer::finish() noexcept {
  new_line();
  if (!m_purger.flush()) m_blocked = 1;
  return m_purger.all_written() && !m_formatter.overflowed() ? 1 : 0;
}

void vdaOutBuffer::position(int& line, int& column) const noexcept {
  m_formatter.position(line);
  column = static_cast<int>(m_cursor - m_record);
}

void vdaOutBuffer::collect_errors(vdaIOErrorcoDynArr& list) noexcept {
  m_formatter.collect_errors(list);
  m_purger.collect_errors(list);
}

void vdaOutBuffer::clean_buffer() noexcept { std::memset(m_record, ' ', record_length); }

void vdaOutBuffer::prepare_for_next_line() noexcept {
  m_cursor = m_record;
  // Both always run: a record past the numbering limit is still written.
  int successes = 0;
  count_bools(m_formatter.format(*this), successes);
  count_bools(m_purger.purge(*this), successes);
  clean_buffer();
  if (successes != 2) m_blocked = 1;
}

void vdaOutBuffer::count_bools(int flag, int& count) noexcept {
  if (flag) ++count;
}
