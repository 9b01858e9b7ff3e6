/*
 * Gathers formatted messages in a string, or turns the error stream to another output while a
 * redirect lives. Nested redirects must end in reverse order, as each puts back the output it
 * found.
 */
#include "vda/core/vdaMessages.h"

#include <cstdarg>
#include <cstdio>

#include "vda/core/vdaObjectSystem.h"

namespace {

class Discard : public qvoabsOutput {
 public:
  void vprint(const char*, const char*, va_list) override {}
};

Discard discard;

}  // namespace

void vdaMessageText::vprint(const char*, const char* format, va_list args) {
  // Measured first, so that no message is cut.
  va_list measure;
  // The measuring pass uses up its list, so it gets a copy and args stays whole for the second
  // pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return;
  const std::size_t start = m_text.size();
  m_text.resize(start + static_cast<std::size_t>(length) + 1);
  std::vsnprintf(&m_text[start], static_cast<std::size_t>(length) + 1, format, args);
  m_text.resize(start + static_cast<std::size_t>(length));
}

vdaMessageRedirect::vdaMessageRedirect(qvoabsOutput* output) noexcept : m_previous(vda_stream.error_stream()) {
  vda_stream.set_error_stream(output ? output : &discard);
}

vdaMessageRedirect::~vdaMessageRedirect() { vda_stream.set_error_stream(m_previous); }
