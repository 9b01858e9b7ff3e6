// Test helpers: VDA-FS records from statement texts, and reading or writing
// a whole file in memory.
#ifndef VDA_TESTS_SUPPORT_RECORDS_H
#define VDA_TESTS_SUPPORT_RECORDS_H

#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vda/vda.h"

namespace vdatest {

/// One 80-column record: the text padded to 72 columns, then "%8d".
inline std::string record(const std::string& text, int sequence) {
  std::string line = text.substr(0, 72);
  line.resize(72, ' ');
  char field[16];
  std::snprintf(field, sizeof field, "%8d", sequence);
  return line + field + "\n";
}

/// Records numbered 1, 2, 3, ... from the given texts.
inline std::string records(std::initializer_list<std::string> texts) {
  std::string out;
  int sequence = 0;
  for (const std::string& text : texts) out += record(text, ++sequence);
  return out;
}

inline std::string records(const std::vector<std::string>& texts) {
  std::string out;
  int sequence = 0;
  for (const std::string& text : texts) out += record(text, ++sequence);
  return out;
}

/// A header statement with `count` text records.
inline std::vector<std::string> header_statement(const std::string& name = "HDR") {
  std::vector<std::string> lines{name + " = HEADER / 1", "VDAFS VERSION      : 2.0"};
  return lines;
}

/// Reads `text` into `file` (made current for the read), silencing and
/// returning what the library reported on its error output.
struct ReadResult {
  int result = 0;
  std::string messages;
};

/// The library's messages while it lives, kept whole.
class CapturedErrors {
 public:
  CapturedErrors() : m_redirect(&m_messages) {}
  const std::string& text() const noexcept { return m_messages.text(); }

 private:
  vdaMessageText m_messages;
  vdaMessageRedirect m_redirect;
};

inline ReadResult read_text(vdaFile& file, const std::string& text) {
  CapturedErrors errors;
  std::istringstream in(text);
  ReadResult result;
  result.result = file.read(in, std::cerr);
  result.messages = errors.text();
  return result;
}

struct WriteResult {
  int result = 0;
  std::string text;
  std::string messages;
};

inline WriteResult write_text(vdaFile& file) {
  CapturedErrors errors;
  std::ostringstream out;
  WriteResult result;
  result.result = file.write(out, std::cerr);
  result.text = out.str();
  result.messages = errors.text();
  return result;
}

/// The text areas (columns 1 to 72) of written records, trailing blanks removed.
inline std::vector<std::string> text_areas(const std::string& written) {
  std::vector<std::string> out;
  std::istringstream in(written);
  std::string line;
  while (std::getline(in, line)) {
    std::string text = line.substr(0, 72);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out.push_back(text);
  }
  return out;
}

/// Entities of a file in slot order.
inline std::vector<vdaObject*> entities(const vdaFile& file) {
  std::vector<vdaObject*> out;
  vdaFileIT it(&file, 0);
  while (++it) out.push_back(it());
  return out;
}

/// The records a file writes after its 24 header records, END excluded.
inline std::vector<std::string> statements(const std::string& written) {
  std::vector<std::string> lines = text_areas(written);
  if (lines.size() < 25) return {};
  return std::vector<std::string>(lines.begin() + 24, lines.end() - 1);
}

/// The records of the statement declared as `name`, up to the next statement.
inline std::vector<std::string> statement(const std::string& written, const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& line : text_areas(written)) {
    if (out.empty()) {
      if (line.rfind(name + " = ", 0) == 0) out.push_back(line);
    } else if (line.find('=') != std::string::npos) {
      break;
    } else {
      out.push_back(line);
    }
  }
  return out;
}

/// The entity as class T, or null when it is none or of another class.
template <class T>
T* as(vdaObject* e) {
  return e && e->isa(T::id) ? static_cast<T*>(e) : nullptr;
}

/// How many diagnostics of the kind the last read of the file made.
inline int count_kind(const vdaFile& file, vdaDiagnosticKind kind) {
  int n = 0;
  for (const vdaDiagnostic& d : file.diagnostics().entries()) n += d.kind == kind;
  return n;
}

inline std::vector<double> values(const doublecoDynArr& a) { return std::vector<double>(a.begin(), a.end()); }

/// A test fixture for tests that change the process-wide options: each test
/// leaves them at their defaults.
struct OptionsTest : ::testing::Test {
  void TearDown() override { qvo_resource_table_inquire()->restore_defaults(); }
  static void set_option(const intcoResourceKey& key, int value) {
    qvo_resource_table_inquire()->set_resource(key.name(), value);
  }
};

}  // namespace vdatest

#endif
