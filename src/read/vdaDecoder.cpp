#include "vda/read/vdaDecoder.h"

#include <cstring>

#include "read/digits.h"
#include "vda/host/qvoabs.h"
#include "vda/read/vdaNumber.h"

namespace {

bool is_line_break(char c) noexcept { return c == '\n'; }
bool is_blank(char c) noexcept { return c == ' '; }

}  // namespace

// ---------------------------------------------------------------- base

vdaDecoder::vdaDecoder(int fast) noexcept
    : m_state(&vdaDecoder::frozen_state), m_action(&vdaDecoder::passive_decode), m_fast(fast) {}

vdaDecoder::~vdaDecoder() = default;

int vdaDecoder::decode_fast(const char*) noexcept { return 0; }

void vdaDecoder::accept_character(char c, int& more, int& used) noexcept {
  use_character(c);
  more = m_state != static_cast<State>(&vdaDecoder::frozen_state);
  used = 1;
}

void vdaDecoder::decode() noexcept { (this->*m_action)(); }

void vdaDecoder::collect_errors(vdaIOErrorcoDynArr& list) noexcept {
  list_presence();
  vda_move_errors(m_errors, list);
}

void vdaDecoder::list_presence() const noexcept {
  if (m_present_at < 0) return;
  const int at = m_present_at;
  m_present_at = -1;
  try {
    m_errors.append(vdaIOError(vdaIOValuePresent));
  } catch (...) {
    return;  // out of memory: the note is lost, as any other would be
  }
  for (int i = m_errors.size() - 1; i > at; --i) m_errors[i] = m_errors[i - 1];
  m_errors[at] = vdaIOError(vdaIOValuePresent);
}

int vdaDecoder::add_to_buffer(char c) noexcept {
  if (m_lost) return 0;
  const int size = m_buffer.size();
  // The storage is kept between values, so after the first few values a
  // decode allocates nothing; it grows geometrically, never per character.
  if (size > max_value_length ||
      (size == m_buffer.capacity() && !m_buffer.reserve(size < 16 ? 16 : 2 * static_cast<long long>(size)))) {
    m_lost = 1;
    set_error(vdaIOValueLost);
    return 0;
  }
  m_buffer.append(c);  // within the reserved capacity: cannot throw
  return 1;
}

void vdaDecoder::add_run_to_buffer(const char* text, int n) noexcept {
  // Within the room already reserved and the length limit, the characters
  // go in as a block; at the edges, one at a time as always.
  const int size = m_buffer.size();
  if (!m_lost && n > 0 && size + n <= m_buffer.capacity() && size + n - 1 <= max_value_length) {
    for (int i = 0; i < n; ++i) m_buffer.append(text[i]);  // within the reserved capacity: cannot throw
    return;
  }
  for (int i = 0; i < n; ++i) add_to_buffer(text[i]);
}

utString vdaDecoder::decode_string(const char* text, int length, int& ok) noexcept {
  try {
    return qvaString(qvaStringInputBytes, text, length).string();
  } catch (...) {
    ok = 0;
    return utString();
  }
}

void vdaDecoder::reset() noexcept {
  reset_buffer();
  reset_flags();
}

void vdaDecoder::reset_buffer() noexcept {
  m_buffer.clear();
  m_lost = 0;
}

// ---------------------------------------------------------------- numbers

vdaNumberDecoder::vdaNumberDecoder() noexcept : vdaDecoder(1) {}

void vdaNumberDecoder::start_slow_decode(Action conversion) noexcept {
  m_state = static_cast<State>(&vdaNumberDecoder::start_state);
  m_action = conversion;
  reset();
}

void vdaNumberDecoder::store_from(char c) noexcept {
  m_state = static_cast<State>(&vdaNumberDecoder::storing_state);
  storing_state(c);
}

void vdaNumberDecoder::start_state(char c) noexcept {
  if (is_line_break(c) || is_blank(c)) return;
  set_error(vdaIOValuePresent);
  store_from(c);
}

void vdaNumberDecoder::storing_state(char c) noexcept {
  if (is_line_break(c))
    m_state = static_cast<State>(&vdaNumberDecoder::split_line_state);
  else if (is_blank(c))
    m_state = static_cast<State>(&vdaNumberDecoder::embedded_blank_state);
  else
    add_to_buffer(c);
}

void vdaNumberDecoder::embedded_blank_state(char c) noexcept {
  if (is_line_break(c)) {
    m_state = static_cast<State>(&vdaNumberDecoder::embedded_split_state);
  } else if (!is_blank(c)) {
    set_error(vdaIOEmbeddedBlank);
    store_from(c);
  }
}

void vdaNumberDecoder::embedded_split_state(char c) noexcept {
  if (is_line_break(c) || is_blank(c)) return;
  set_error(vdaIOEmbeddedBlank);
  set_error(vdaIOSplitValue);
  store_from(c);
}

void vdaNumberDecoder::split_line_state(char c) noexcept {
  if (is_line_break(c)) return;
  if (is_blank(c)) {
    m_state = static_cast<State>(&vdaNumberDecoder::embedded_split_state);
    return;
  }
  set_error(vdaIOSplitValue);
  store_from(c);
}

// ---------------------------------------------------------------- integer

vdaIntDecoder::vdaIntDecoder() noexcept = default;

int vdaIntDecoder::decode_fast(const char* text) noexcept {
  const char* end = text;
  m_value = vda::text_to_int(text, text + std::strlen(text), &end);
  const int used = static_cast<int>(end - text);
  check_for_default(text, used);
  freeze_states();
  return used;
}

void vdaIntDecoder::reset_fast_decode() noexcept {
  m_value = 0;
  reset_flags();
}

void vdaIntDecoder::reset_slow_decode() noexcept {
  m_value = 0;
  start_slow_decode(static_cast<Action>(&vdaIntDecoder::active_decode));
}

void vdaIntDecoder::active_decode() noexcept {
  freeze_states();
  if (!add_to_buffer('\0')) return;  // the value was lost and noted
  const char* const text = buffer();
  const char* const last = text + buffer_length() - 1;
  const char* end = text;
  m_value = vda::text_to_int(text, last, &end);
  if (end != last) set_wrong_character(vdaIOBadInteger, static_cast<int>(end - text));
}

// ---------------------------------------------------------------- real

namespace {

// An exponent letter with nothing but a sign after it is consumed with an
// exponent of 0, as the fast mode does for "2.5D,".
const char* skip_bare_exponent(const char* end, const char* last) noexcept {
  if (end == last || !(*end == 'D' || *end == 'd' || *end == 'E' || *end == 'e')) return end;
  const char* p = end + 1;
  if (p != last && (*p == '+' || *p == '-')) ++p;
  return p == last ? last : end;
}

}  // namespace

vdaDoubleDecoder::vdaDoubleDecoder() noexcept = default;

int vdaDoubleDecoder::decode_fast(const char* text) noexcept {
  return decode_fast_within(text, text + std::strlen(text));
}

void vdaDoubleDecoder::convert(const char* text, const char* last, const char*& end) noexcept {
  m_value = 0.0;
  const vda::real_result result = vda::read_real(text, last, m_value);
  end = result.ptr;
  if (result.ec == std::errc::result_out_of_range) set_error(m_value == 0.0 ? vdaIORealUnderflow : vdaIORealOverflow);
}

int vdaDoubleDecoder::decode_fast_within(const char* text, const char* last) noexcept {
  const char* end = text;
  // The usual real is converted in line; it is never out of range.
  if (!vda::read_exact_real(text, last, m_value, end)) convert(text, last, end);
  // A "D" without exponent digits is consumed with an exponent of 0.
  if (end != text && end != last && (*end == 'D' || *end == 'd')) ++end;
  const int used = static_cast<int>(end - text);
  check_for_default(text, used);
  freeze_states();
  return used;
}

void vdaDoubleDecoder::reset_slow_decode() noexcept {
  m_value = 0.0;
  start_slow_decode(static_cast<Action>(&vdaDoubleDecoder::active_decode));
}

void vdaDoubleDecoder::active_decode() noexcept {
  freeze_states();
  if (!add_to_buffer('\0')) return;  // the value was lost and noted
  const char* const text = buffer();
  const char* const last = text + buffer_length() - 1;
  const char* end = text;
  convert(text, last, end);
  if (end != text) end = skip_bare_exponent(end, last);
  if (end != last) set_wrong_character(vdaIOBadReal, static_cast<int>(end - text));
}

// ---------------------------------------------------------------- text

vdaTextDecoder::vdaTextDecoder(int fast, int trim) noexcept : vdaDecoder(fast), m_trim(trim) {}

void vdaTextDecoder::reset_fast_decode() noexcept {
  m_value = utString();
  reset_flags();
}

void vdaTextDecoder::reset_slow_decode() noexcept {
  m_value = utString();
  m_state = static_cast<State>(&vdaTextDecoder::start_state);
  m_action = static_cast<Action>(&vdaTextDecoder::active_decode);
  reset();
}

void vdaTextDecoder::decode_run(const char* text, int n) noexcept {
  reset_slow_decode();
  // The start state passes over leading blanks; the first other character
  // notes the value, and from there on every character is stored.
  int first = 0;
  while (first < n && text[first] == ' ') ++first;
  if (first < n) {
    check_for_default(text, n - first);
    m_state = static_cast<State>(&vdaTextDecoder::storing_string_state);
    add_run_to_buffer(text + first, n - first);
  }
  decode();
}

void vdaTextDecoder::start_state(char c) noexcept {
  if (is_line_break(c) || is_blank(c)) return;
  set_error(vdaIOValuePresent);
  m_state = static_cast<State>(&vdaTextDecoder::storing_string_state);
  storing_string_state(c);
}

void vdaTextDecoder::storing_string_state(char c) noexcept {
  if (is_line_break(c)) return;  // a name continued on the next record
  if (c == '\0') {
    m_state = &vdaTextDecoder::frozen_state;
    return;
  }
  add_to_buffer(c);
}

void vdaTextDecoder::active_decode() noexcept {
  freeze_states();
  if (!add_to_buffer('\0')) return;  // the value was lost and noted
  int length = buffer_length() - 1;
  if (m_trim)
    while (length > 0 && buffer()[length - 1] == ' ') --length;
  int ok = 1;
  m_value = decode_string(buffer(), length, ok);
  if (!ok) set_error(vdaIOValueLost);
}

vdaStrDecoder::vdaStrDecoder() noexcept : vdaTextDecoder(1, 0) {}

int vdaStrDecoder::decode_fast(const char* text) noexcept {
  int ok = 1;
  m_value = decode_string(text, static_cast<int>(std::strlen(text)), ok);
  const int used = ok ? m_value.length() : 0;
  check_for_default(text, used);
  freeze_states();
  return used;
}

vdaNameDecoder::vdaNameDecoder() noexcept : vdaTextDecoder(0, 1) {}
