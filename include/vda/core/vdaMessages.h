// Where the library's messages go while a host works: nowhere, or into a
// text kept whole. What a read or a write met is data (vdaFile::diagnostics,
// vdaFile::write_diagnostics); the messages are the same in prose.
#ifndef VDA_CORE_VDAMESSAGES_H
#define VDA_CORE_VDAMESSAGES_H

#include <string>

#include "vda/host/export.h"
#include "vda/host/qvoabs.h"

/// An output that keeps every message, whole and in order.
class VDA_API vdaMessageText : public qvoabsOutput {
 public:
  void vprint(const char* category, const char* format, va_list args) override;
  const std::string& text() const noexcept { return m_text; }

 private:
  std::string m_text;
};

/// For its lifetime, vda_stream's error output is `output`, or nothing at
/// all when it is null; then the output before it is back.
class VDA_API vdaMessageRedirect {
 public:
  explicit vdaMessageRedirect(qvoabsOutput* output = nullptr) noexcept;
  ~vdaMessageRedirect();
  vdaMessageRedirect(const vdaMessageRedirect&) = delete;
  vdaMessageRedirect& operator=(const vdaMessageRedirect&) = delete;

 private:
  qvoabsOutput* m_previous;
};

#endif
