// Builders of test input: 80-column records and whole files.
#ifndef VDA_TESTS_READ_READ_SUPPORT_H
#define VDA_TESTS_READ_READ_SUPPORT_H

#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "vda/read/vdaIOError.h"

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

}  // namespace vdatest

#endif
