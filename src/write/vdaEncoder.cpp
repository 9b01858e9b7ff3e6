#include "vda/write/vdaEncoder.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "vda/host/qvoabs.h"
#include "vda/host/resources.h"

// ---------------------------------------------------------------------------
// vdaEncoder

void vdaEncoder::append_string(utString& text) noexcept {
  try {
    m_items.append(text);
  } catch (...) {
  }
}

void vdaEncoder::append_text(const char* text, int n) noexcept {
  try {
    m_items.append(utString(text, static_cast<std::size_t>(n)));
  } catch (...) {
  }
}

void vdaEncoder::append_converted(const utString& text, charcoDynArr& converted) noexcept {
  try {
    qvaString(text).convert(qvaStringOutputBytes, converted);
  } catch (...) {
    converted.clear();
  }
  // The converter ends the bytes with a zero; a zero inside the text is kept.
  int n = converted.size();
  if (n > 0 && converted[n - 1] == '\0') --n;
  append_text(n > 0 ? converted.data() : "", n);
}

// ---------------------------------------------------------------------------
// vdaIntEncoder

void vdaIntEncoder::encode(int value) noexcept {
  char area[12];  // "-2147483648" and room to spare
  const auto result = std::to_chars(area, area + sizeof area, value);
  append_text(area, static_cast<int>(result.ptr - area));
}

// ---------------------------------------------------------------------------
// vdaDoubleEncoder

namespace {

// Puts the digits of std::to_chars's general form into the written form:
// "e" becomes "D" with at least three exponent digits, a point is always
// present, "inf" and "nan" are upper-cased as the C library's "G" gives
// them, and a negative zero loses its sign. Grows the text by at most two
// characters.
int to_written_form(char* text, int length) noexcept {
  char* const end = text + length;
  char* const exponent = static_cast<char*>(std::memchr(text, 'e', static_cast<std::size_t>(length)));
  char* const mantissa_end = exponent ? exponent : end;
  const bool has_point = std::memchr(text, '.', static_cast<std::size_t>(mantissa_end - text)) != nullptr;

  char* out = mantissa_end;
  if (exponent) {
    const char sign = exponent[1];
    char digits[8];
    const int digit_count = static_cast<int>(end - (exponent + 2));
    std::memcpy(digits, exponent + 2, static_cast<std::size_t>(digit_count));
    if (!has_point) *out++ = '.';
    *out++ = 'D';
    *out++ = sign;
    for (int i = digit_count; i < 3; ++i) *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(digit_count));
    out += digit_count;
  } else {
    for (char* c = text; c != end; ++c)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    if (!has_point) *out++ = '.';
  }
  int written = static_cast<int>(out - text);
  if (written == 3 && std::memcmp(text, "-0.", 3) == 0) {
    std::memcpy(text, "0.", 2);
    written = 2;
  }
  return written;
}

// True when the general-form text stands for a number beyond the largest
// double, which would read back as infinity.
bool reads_back_infinite(const char* text, int length) noexcept {
  double parsed = 0.0;
  const auto result = std::from_chars(text, text + length, parsed);
  return result.ec == std::errc::result_out_of_range;
}

// The general form of `value` (|value| near the largest double) at
// `precision` digits, cut toward zero instead of rounded. Such a value has
// decimal exponent 308, always past the precisions that can overflow, so the
// exponent style applies.
int general_form_toward_zero(double value, int precision, char* text, int room) noexcept {
  // Every digit of a double this large lies before the point: 309 of them.
  char exact[vdaDoubleEncoder::work_area_size];
  const auto result = std::to_chars(exact, exact + sizeof exact, value, std::chars_format::scientific, 308);
  if (result.ec != std::errc()) return 0;
  const char* in = exact;
  char* out = text;
  if (*in == '-') *out++ = *in++;
  *out++ = *in++;  // the leading digit
  ++in;            // the point
  const int fraction_digits = precision > 1 ? precision - 1 : 0;
  if (fraction_digits > 0) {
    char* const point = out;
    *out++ = '.';
    std::memcpy(out, in, static_cast<std::size_t>(fraction_digits));
    out += fraction_digits;
    while (out[-1] == '0') --out;
    if (out - 1 == point) --out;
  }
  const char* const exponent = static_cast<const char*>(std::memchr(in, 'e', static_cast<std::size_t>(result.ptr - in)));
  const int exponent_length = static_cast<int>(result.ptr - exponent);
  if ((out - text) + exponent_length > room) return 0;
  std::memcpy(out, exponent, static_cast<std::size_t>(exponent_length));
  return static_cast<int>(out - text) + exponent_length;
}

}  // namespace

int vdaDoubleEncoder::format_real(double value, int precision, char (&area)[work_area_size]) noexcept {
  if (precision < 0) precision = 0;
  if (precision > max_precision) precision = max_precision;
  // Leave room for the two characters the written form may add. At the
  // highest precision the general form needs under 780 characters.
  char* const last = area + work_area_size - 2;
  auto result = std::to_chars(area, last, value, std::chars_format::general, precision);
  if (result.ec != std::errc()) result = std::to_chars(area, last, value);  // shortest form; cannot fail
  int length = static_cast<int>(result.ptr - area);

  // Rounding can carry a value just below the largest double past it (the
  // lowest double at 10 digits gives -1.797693135e+308); such text would
  // read back as infinity, so those values are cut toward zero instead.
  if (std::isfinite(value) && std::fabs(value) > 1.0e308 && reads_back_infinite(area, length)) {
    const int cut = general_form_toward_zero(value, precision, area, static_cast<int>(last - area));
    if (cut > 0) length = cut;
  }
  return to_written_form(area, length);
}

vdaDoubleEncoder::vdaDoubleEncoder() {
  push_format(qvo_option(qvoOptDoubleFieldWidth), qvo_option(qvoOptDoubleGeometricPrecision));
}

void vdaDoubleEncoder::encode(double value) noexcept {
  char area[work_area_size];
  append_text(area, format_real(value, precision(), area));
}

void vdaDoubleEncoder::push_format(int width, int precision) noexcept {
  if (width < 0) width = qvoOptDoubleFieldWidth.default_value();
  if (width > max_width) width = max_width;
  if (precision < 0) precision = qvoOptDoubleGeometricPrecision.default_value();
  if (precision > max_precision) precision = max_precision;
  try {
    m_formats.insert_first(vdaDoubleFormat{width, precision, generate_format_string(width, precision)});
  } catch (...) {
    // Without memory the previous format stays in use.
  }
}

void vdaDoubleEncoder::pop_format() noexcept {
  if (m_formats.size() > 1) m_formats.remove_first();
}

const vdaDoubleFormat& vdaDoubleEncoder::top() const noexcept {
  if (!m_formats.empty()) return m_formats.first();
  // Only reached when the default format could not be stored for lack of
  // memory.
  static const vdaDoubleFormat fallback{10, 7, utString("%-10.7G")};
  return fallback;
}

utString vdaDoubleEncoder::generate_format_string(int width, int precision) {
  utString text("%-");
  text << width << '.' << precision << 'G';
  return text;
}

// ---------------------------------------------------------------------------
// vdaNameEncoder, vdaStrEncoder

void vdaNameEncoder::encode(utString& name) noexcept { append_converted(name, m_converted); }

void vdaStrEncoder::encode(const utString& text) noexcept { append_converted(text, m_converted); }
