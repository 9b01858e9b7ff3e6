// Builders of test input: 80-column records and whole files, streams that
// fail, and readers kept alive together with their input.
#ifndef VDA_TESTS_READ_READ_SUPPORT_H
#define VDA_TESTS_READ_READ_SUPPORT_H

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "vda/read/vdaBuffer.h"
#include "vda/io/vdaIOError.h"
#include "vda/read/vdaInStream.h"

namespace vdatest {

/// The text padded with blanks (or cut) to 72 columns, then `field`.
inline std::string record_with_field(std::string_view text, std::string_view field) {
  std::string record(text.substr(0, 72));
  record.resize(72, ' ');
  record += field;
  return record;
}

/// An 80-column record: the text in columns 1 to 72, "%8d" of the number.
inline std::string record(std::string_view text, int sequence) {
  char field[16];
  std::snprintf(field, sizeof field, "%8d", sequence);
  return record_with_field(text, field);
}

/// The lines joined, each followed by `line_end`.
inline std::string lines(std::initializer_list<std::string> records, std::string_view line_end = "\n") {
  std::string text;
  for (const std::string& r : records) {
    text += r;
    text += line_end;
  }
  return text;
}

/// The codes of a list of error records, as a set.
inline std::set<int> codes(const vdaIOErrorcoDynArr& list) {
  std::set<int> result;
  for (const vdaIOError& error : list) result.insert(error.error_type());
  return result;
}

/// What the buffer's filler and checker noted since the last collection.
inline std::set<int> collect(vdaBuffer& buffer) {
  vdaIOErrorcoDynArr list;
  buffer.collect_errors(list);
  return codes(list);
}

/// The text area of the buffer's current record (columns 1 to 72), whatever
/// the cursor; a frozen record shows its zero character as "\0".
inline std::string text_area(const vdaBuffer& buffer) {
  int line = 0, column = 0;
  buffer.position(line, column);
  return std::string(buffer() - column, 72);
}

/// Owns the input text's stream, so that a reader built after it (as the
/// second base or a member) can refer to it.
struct InputText {
  explicit InputText(std::string text) : in(std::move(text)) {}
  std::istringstream in;
};

/// A line buffer on a text.
struct BufferOn : InputText {
  explicit BufferOn(std::string text) : InputText(std::move(text)), buffer(in) {}
  vdaBuffer buffer;
};

/// An input stream on a text.
struct StreamOn : InputText {
  explicit StreamOn(std::string text) : InputText(std::move(text)), stream(in) {}
  vdaInStream stream;

  /// The codes noted since the last read (the stream's own query).
  std::set<int> noted() { return codes(stream.errors()); }
  int column() const {
    int line = 0, column = 0;
    stream.position(line, column);
    return column;
  }
  int line() const {
    int line = 0, column = 0;
    stream.position(line, column);
    return line;
  }
};

/// A stream buffer that delivers its text and then fails hard, as a
/// decompressing stream does on a corrupt archive: the istream catches the
/// exception and sets its bad bit.
class FailingStreamBuffer : public std::streambuf {
 public:
  explicit FailingStreamBuffer(std::string text) : m_text(std::move(text)) {
    setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("corrupt archive"); }

 private:
  std::string m_text;
};

/// Counts the calls of the process-wide line-read callback while it lives.
class CallbackCounter {
 public:
  CallbackCounter() {
    calls() = 0;
    vdaBuffer::set_line_read_callback(&count);
  }
  ~CallbackCounter() { vdaBuffer::set_line_read_callback(nullptr); }
  CallbackCounter(const CallbackCounter&) = delete;
  CallbackCounter& operator=(const CallbackCounter&) = delete;

  int value() const { return calls(); }

 private:
  static int& calls() {
    static int n = 0;
    return n;
  }
  static void count() { ++calls(); }
};

// Hands out its text a few characters at a time, so that a record often
// lies across two fillings; or, with a size of 0, keeps no buffer at all and
// gives every character through uflow.
class TrickleBuffer : public std::streambuf {
 public:
  TrickleBuffer(std::string text, std::size_t size) : m_text(std::move(text)), m_size(size) {}
  /// The characters taken from the stream so far.
  std::size_t taken() const { return m_offset + static_cast<std::size_t>(gptr() - eback()); }

 protected:
  int_type underflow() override {
    if (m_size == 0) return m_offset < m_text.size() ? traits_type::to_int_type(m_text[m_offset]) : traits_type::eof();
    m_offset += static_cast<std::size_t>(egptr() - eback());
    if (m_offset >= m_text.size()) {
      setg(nullptr, nullptr, nullptr);
      return traits_type::eof();
    }
    const std::size_t n = std::min(m_size, m_text.size() - m_offset);
    setg(&m_text[m_offset], &m_text[m_offset], &m_text[m_offset] + n);
    return traits_type::to_int_type(*gptr());
  }
  int_type uflow() override {
    if (m_size != 0) return std::streambuf::uflow();
    return m_offset < m_text.size() ? traits_type::to_int_type(m_text[m_offset++]) : traits_type::eof();
  }

 private:
  std::string m_text;
  std::size_t m_size;
  std::size_t m_offset = 0;
};

}  // namespace vdatest

#endif
