/*
 * Implements a string that carries a valid flag beside its text, so that a string made from a null
 * pointer differs from an empty one. Assigning or appending sets the flag, even when the pointer
 * given is null.
 */
#include "vda/host/utString.h"

#include <charconv>
#include <cmath>
#include <cstring>

utString::utString(const char* text) : m_valid(text != nullptr) {
  if (text) m_text = text;
}

utString::utString(const char* text, std::size_t count) : m_valid(true) {
  if (text) m_text.assign(text, count);
}

utString::utString(const char* text, utCopy) : utString(text) {}

utString::utString(std::string text) noexcept : m_text(std::move(text)), m_valid(true) {}

utString::utString(std::string_view text) : m_text(text), m_valid(true) {}

utString::utString(const utString& from, int start) : m_valid(true) {
  const int n = from.length();
  if (start < 0) start = 0;
  if (start < n) m_text.assign(from.m_text, static_cast<std::size_t>(start), std::string::npos);
}

// A negative start moves to 0 without shortening count, and a count past the end stops there: from
// "abcdef", (-2, 3) gives "abc" and (4, 10) gives "ef".
utString::utString(const utString& from, int start, int count) : m_valid(true) {
  const int n = from.length();
  if (start < 0) start = 0;
  if (count <= 0 || start >= n) return;
  m_text.assign(from.m_text, static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

bool utString::operator==(const utString& other) const noexcept {
  if (m_valid != other.m_valid) return false;
  return m_text == other.m_text;
}

bool utString::operator==(const char* other) const noexcept {
  if (!other) return !m_valid;
  // strcmp stops at the first zero byte, so the lengths are compared too; otherwise text with an
  // embedded zero would equal its own beginning.
  return m_valid && std::strcmp(m_text.c_str(), other) == 0 && std::strlen(other) == m_text.size();
}

int utString::compare(const utString& other) const noexcept {
  // An invalid string sorts before every valid one, the empty string included.
  if (m_valid != other.m_valid) return m_valid ? 1 : -1;
  return m_text.compare(other.m_text);
}

utString& utString::assign(const char* text, std::size_t count) {
  if (text)
    m_text.assign(text, count);
  else
    m_text.clear();
  m_valid = true;
  return *this;
}

utString& utString::operator<<(const utString& text) {
  m_valid = true;
  m_text += text.m_text;
  return *this;
}

utString& utString::operator<<(const char* text) {
  m_valid = true;
  if (text) m_text += text;
  return *this;
}

utString& utString::operator<<(char c) {
  m_valid = true;
  m_text += c;
  return *this;
}

utString& utString::operator<<(int value) {
  // The longest 32-bit int, -2147483648, takes 11 characters.
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  m_valid = true;
  m_text.append(digits, result.ptr);
  return *this;
}

utString& utString::operator<<(double value) {
  m_valid = true;
  // NaN is written by hand so that its sign or payload never shows in the text.
  if (std::isnan(value)) {
    m_text += "nan";
    return *this;
  }
  char digits[40];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 gives "0.1".
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  m_text.append(digits, result.ptr);
  return *this;
}
