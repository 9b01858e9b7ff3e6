// Message streams and string conversion.
//
// A qvoabsStream carries two optional outputs, normal and error; a host
// attaches its own qvoabsOutput objects to route the library's messages.
// qvoabsOstreamOutput is a ready-made output onto a std::ostream.
#ifndef VDA_HOST_QVOABS_H
#define VDA_HOST_QVOABS_H

#include <cstdarg>
#include <iosfwd>
#include <utility>

#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"

/// The stream type named in the library's signatures.
using utOstream = std::ostream;

class VDA_API qvoabsOutput {
 public:
  /// Formats with printf rules and hands the text to `vprint`.
  virtual void print(const char* category, const char* format, ...);
  /// Receives one message: its category ("vda") and a printf format.
  virtual void vprint(const char* category, const char* format, va_list args) = 0;
  virtual ~qvoabsOutput();
};

/// Writes each message's formatted text to a std::ostream; the category is
/// not shown.
class VDA_API qvoabsOstreamOutput : public qvoabsOutput {
 public:
  explicit qvoabsOstreamOutput(utOstream& out) noexcept : m_out(&out) {}
  void vprint(const char* category, const char* format, va_list args) override;

 private:
  utOstream* m_out;
};

class VDA_API qvoabsStream {
 public:
  constexpr qvoabsStream() noexcept = default;
  qvoabsStream(const qvoabsStream&) = delete;
  qvoabsStream& operator=(const qvoabsStream&) = delete;

  /// The attached outputs, or null; the stream does not own them.
  qvoabsOutput* output_stream() const noexcept { return m_output; }
  qvoabsOutput* error_stream() const noexcept { return m_error; }
  void set_output_stream(qvoabsOutput* output) noexcept { m_output = output; }
  void set_error_stream(qvoabsOutput* output) noexcept { m_error = output; }

 private:
  qvoabsOutput* m_output = nullptr;
  qvoabsOutput* m_error = nullptr;
};

/// Input forms of the string converter: 0 takes bytes as they stand.
enum qvaStringInput { qvaStringInputBytes = 0 };
/// Output forms: 0 gives the bytes as they stand.
enum qvaStringOutput { qvaStringOutputBytes = 0 };

/// Converts between the host's strings and the bytes of a file. Both forms 0
/// keep every byte, including bytes outside ASCII.
class VDA_API qvaString {
 public:
  explicit qvaString(const utString& text) : m_text(text) {}
  qvaString(qvaStringInput form, const char* bytes, int count);

  /// Fills `out` with the converted bytes followed by a zero character.
  void convert(qvaStringOutput form, charcoDynArr& out) const;
  utString string() const& { return m_text; }
  /// A converter about to go away hands its text over instead of copying it.
  utString string() && { return std::move(m_text); }

 private:
  utString m_text;
};

#endif
