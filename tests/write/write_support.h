// Shared helpers of the writing tests: cutting output into records, and
// destinations that fail on purpose.
#ifndef VDA_TESTS_WRITE_SUPPORT_H
#define VDA_TESTS_WRITE_SUPPORT_H

#include <cstddef>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace write_test {

/// The records of written output, without their line feeds. Every record
/// must be 80 characters followed by one line feed; a violation shows up as
/// a record of another length.
inline std::vector<std::string> records(const std::string& output) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    result.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

/// Columns 1 to 72 of a record.
inline std::string text_area(const std::string& record) { return record.substr(0, 72); }

/// Columns 1 to 72 with trailing blanks removed.
inline std::string trimmed_text(const std::string& record) {
  std::string text = text_area(record);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

/// Accepts `limit` bytes, then refuses everything (or throws, when asked).
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(std::size_t limit, bool throws = false) : m_limit(limit), m_throws(throws) {}
  const std::string& received() const { return m_received; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize taken = 0;
    while (taken < n && m_received.size() < m_limit) m_received.push_back(s[taken++]);
    if (taken < n && m_throws) throw std::runtime_error("device full");
    return taken;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::string m_received;
  std::size_t m_limit;
  bool m_throws;
};

/// Discards everything, keeping the byte count and the last record.
class CountingBuf : public std::streambuf {
 public:
  std::size_t bytes() const { return m_bytes; }
  std::size_t writes() const { return m_writes; }
  const std::string& last_block() const { return m_last; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    m_bytes += static_cast<std::size_t>(n);
    ++m_writes;
    m_last.assign(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t m_bytes = 0;
  std::size_t m_writes = 0;
  std::string m_last;
};

}  // namespace write_test

#endif
