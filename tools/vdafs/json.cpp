/*
 * Streams JSON to an ostream as the calls come in, keeping no document in memory, just a stack of
 * the open arrays and objects. Keys and values pass through before_value(), which sets commas and
 * line breaks from the top of that stack; the value right after key() stays on the key's line.
 * Each end call needs an open level, since it reads the top of the stack unchecked.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vdafs {

namespace {

// Length of a well-formed UTF-8 sequence starting at text[i], or 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  // A sequence that the end of the text cuts off counts as broken, which also keeps the loop below
  // within the text.
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (std::size_t n = utf8_length(text, i)) {
      out.append(text.substr(i, n));
      // The loop's own ++i steps over the last byte of the sequence.
      i += n - 1;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);  // a code-page byte as Latin-1
      out += escape;
    }
  }
  return out;
}

void JsonWriter::newline() {
  if (!m_pretty) return;
  m_out << '\n';
  for (std::size_t i = 0; i < m_levels.size(); ++i) m_out << "  ";
}

void JsonWriter::before_value() {
  if (m_after_key) {
    m_after_key = false;
    return;
  }
  if (m_levels.empty()) return;
  Level& level = m_levels.back();
  if (!level.empty) m_out << ',';
  level.empty = false;
  newline();
}

void JsonWriter::begin_object() {
  // Runs before the push, so that the comma belongs to the enclosing level.
  before_value();
  m_out << '{';
  m_levels.push_back({false, true});
}

void JsonWriter::end_object() {
  const bool empty = m_levels.back().empty;
  // Popped before newline(), so the closing brace is indented like the line that opened the
  // object.
  m_levels.pop_back();
  if (!empty) newline();
  m_out << '}';
  if (m_levels.empty() && m_pretty) m_out << '\n';
}

void JsonWriter::begin_array() {
  before_value();
  m_out << '[';
  m_levels.push_back({true, true});
}

void JsonWriter::end_array() {
  const bool empty = m_levels.back().empty;
  m_levels.pop_back();
  if (!empty) newline();
  m_out << ']';
  if (m_levels.empty() && m_pretty) m_out << '\n';
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  m_out << '"' << json_escape(name) << "\":" << (m_pretty ? " " : "");
  m_after_key = true;
  return *this;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  m_out << '"' << json_escape(text) << '"';
}

void JsonWriter::number(long long value) {
  before_value();
  char buffer[24];
  // to_chars() writes no terminator, hence the explicit length; the longest value,
  // -9223372036854775808, takes 20 of the 24 places.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  m_out.write(buffer, result.ptr - buffer);
}

void JsonWriter::number(double value) {
  before_value();
  if (!std::isfinite(value)) {
    m_out << "null";
    return;
  }
  char buffer[32];
  // Unlike stream output, to_chars() ignores the locale, so the decimal sign stays a point.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  m_out.write(buffer, result.ptr - buffer);
}

void JsonWriter::boolean(bool value) {
  before_value();
  m_out << (value ? "true" : "false");
}

void JsonWriter::null() {
  before_value();
  m_out << "null";
}

}  // namespace vdafs
