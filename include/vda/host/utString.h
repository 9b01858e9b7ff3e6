// utString: the text value used for every name, keyword and text field.
//
// A thin value type over std::string. A default-constructed string is
// "invalid": it is empty, and it compares equal only to another invalid
// string, so a field that was never set can be told from one set to "".
#ifndef VDA_HOST_UTSTRING_H
#define VDA_HOST_UTSTRING_H

#include <cstddef>
#include <string>
#include <string_view>

#include "vda/host/export.h"

/// Copy mode passed to containers' `become` and to one utString constructor.
enum utCopy { utCopyShallow = 0, utCopyDeep = 1 };

class VDA_API utString {
 public:
  utString() noexcept = default;
  utString(const char* text);  // NOLINT: implicit by design; null gives invalid
  utString(const char* text, std::size_t count);
  utString(const char* text, utCopy mode);
  utString(std::string text) noexcept;  // NOLINT: implicit by design
  utString(std::string_view text);      // NOLINT: implicit by design
  /// The text of `from` starting at `start` (clamped to its length).
  utString(const utString& from, int start);
  /// `count` characters of `from` starting at `start` (both clamped).
  utString(const utString& from, int start, int count);

  utString(const utString&) = default;
  utString(utString&&) noexcept = default;
  utString& operator=(const utString&) = default;
  utString& operator=(utString&&) noexcept = default;

  /// True for a default-constructed string that was never assigned text.
  bool invalid() const noexcept { return !m_valid; }
  int length() const noexcept { return static_cast<int>(m_text.size()); }
  bool empty() const noexcept { return m_text.empty(); }

  operator const char*() const noexcept { return m_text.c_str(); }  // NOLINT
  const char* c_str() const noexcept { return m_text.c_str(); }
  const std::string& str() const noexcept { return m_text; }
  std::string_view view() const noexcept { return m_text; }

  char& operator[](int i) { return m_text[static_cast<std::size_t>(i)]; }
  char operator[](int i) const { return m_text[static_cast<std::size_t>(i)]; }
  char& operator[](std::size_t i) { return m_text[i]; }
  char operator[](std::size_t i) const { return m_text[i]; }

  /// Byte-wise, case-sensitive; an invalid string equals only another one.
  bool operator==(const utString& other) const noexcept;
  bool operator!=(const utString& other) const noexcept { return !(*this == other); }
  bool operator==(const char* other) const noexcept;
  bool operator!=(const char* other) const noexcept { return !(*this == other); }
  /// Byte-wise ordering: <0, 0 or >0. Invalid strings sort before valid ones.
  int compare(const utString& other) const noexcept;

  /// Appending makes the string valid.
  utString& operator<<(const utString& text);
  utString& operator<<(const char* text);
  utString& operator<<(char c);
  /// The decimal digits of the value.
  utString& operator<<(int value);
  /// The shortest decimal text that reads back as the same double, in any
  /// locale ("0.001", "1e-07"); infinities and NaN as "inf", "-inf", "nan".
  utString& operator<<(double value);

  /// Makes the text the `count` characters at `text` (valid, even when
  /// empty), reusing the storage it holds.
  utString& assign(const char* text, std::size_t count);
  void clear() noexcept { m_text.clear(); }
  void reserve(int n) { if (n > 0) m_text.reserve(static_cast<std::size_t>(n)); }

 private:
  std::string m_text;
  bool m_valid = false;
};

/// utStringLit wraps a string literal; it is a plain utString here.
using utStringLit = utString;

#endif
