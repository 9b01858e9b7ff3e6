/*
 * Sends printf-style output to a stream, and builds strings from counted bytes or converts them to
 * zero-terminated character arrays.
 */
#include "vda/host/qvoabs.h"

#include <cstdio>
#include <ostream>
#include <vector>

void qvoabsOutput::print(const char* category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(category, format, args);
  va_end(args);
}

qvoabsOutput::~qvoabsOutput() = default;

void qvoabsOstreamOutput::vprint(const char*, const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  // Formatting uses up an argument list, so the first pass works on a copy and args stays fresh
  // for a second.
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return;
  // The count leaves out the terminator: 511 characters fit, 512 take the heap buffer.
  if (static_cast<std::size_t>(needed) < sizeof small) {
    m_out->write(small, needed);
  } else {
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    m_out->write(large.data(), needed);
  }
  m_out->flush();
}

qvaString::qvaString(qvaStringInput, const char* bytes, int count)
    : m_text(bytes, count > 0 ? static_cast<std::size_t>(count) : 0) {}

void qvaString::convert(qvaStringOutput, charcoDynArr& out) const {
  out.clear();
  const int n = m_text.length();
  if (!out.reserve(n + 1)) return;
  for (int i = 0; i < n; ++i) out.append(m_text[i]);
  out.append('\0');
}
