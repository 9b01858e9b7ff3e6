#include "vda/write/vdaEncoder.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "vda/host/qvoabs.h"
#include "vda/host/resources.h"

// ---------------------------------------------------------------------------
// vdaEncoder

void vdaEncoder::append_string(utString& text) noexcept {
  try {
    if (m_count < m_items.size())
      m_items[m_count] = text;
    else
      m_items.append(text);
    ++m_count;
  } catch (...) {
  }
}

void vdaEncoder::append_text(const char* text, int n) noexcept {
  try {
    if (m_count < m_items.size())
      m_items[m_count].assign(text, static_cast<std::size_t>(n));
    else
      m_items.append(utString(text, static_cast<std::size_t>(n)));
    ++m_count;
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
// them, and a negative zero loses its sign unless `keep_negative_zero`.
// Grows the text by at most two characters.
int to_written_form(char* text, int length, bool keep_negative_zero = false) noexcept {
  char* const end = text + length;
  // The general form's exponent is "e", a sign and two or three digits, so
  // its letter stands fourth or fifth from the end.
  char* exponent = nullptr;
  if (length >= 4 && end[-4] == 'e')
    exponent = end - 4;
  else if (length >= 5 && end[-5] == 'e')
    exponent = end - 5;
  char* const mantissa_end = exponent ? exponent : end;
  const bool has_point = std::memchr(text, '.', static_cast<std::size_t>(mantissa_end - text)) != nullptr;
  // Letters other than the exponent's come only in "inf" and "nan".
  bool letters = false;
  if (length > 0) {
    const char lead = text[0] == '-' && length > 1 ? text[1] : text[0];
    letters = lead >= 'a' && lead <= 'z';
  }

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
    if (letters)
      for (char* c = text; c != end; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    if (!has_point) *out++ = '.';
  }
  int written = static_cast<int>(out - text);
  if (!keep_negative_zero && written == 3 && std::memcmp(text, "-0.", 3) == 0) {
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

#if defined(__SIZEOF_INT128__)

__extension__ typedef unsigned __int128 wide_uint;  // GCC and Clang on 64-bit hosts

// Powers of five that fit 64 bits: 5^0 to 5^27.
constexpr std::uint64_t powers_of_five[] = {
    1ull,                   5ull,                   25ull,                  125ull,
    625ull,                 3125ull,                15625ull,               78125ull,
    390625ull,              1953125ull,             9765625ull,             48828125ull,
    244140625ull,           1220703125ull,          6103515625ull,          30517578125ull,
    152587890625ull,        762939453125ull,        3814697265625ull,       19073486328125ull,
    95367431640625ull,      476837158203125ull,     2384185791015625ull,    11920928955078125ull,
    59604644775390625ull,   298023223876953125ull,  1490116119384765625ull, 7450580596923828125ull};

constexpr std::uint64_t powers_of_ten[] = {
    1ull,           10ull,           100ull,           1000ull,           10000ull,           100000ull,
    1000000ull,     10000000ull,     100000000ull,     1000000000ull,     10000000000ull,     100000000000ull,
    1000000000000ull, 10000000000000ull, 100000000000000ull, 1000000000000000ull};

// floor(b * log10(2)) for the binary exponents of the values handled here;
// 78913 / 2^18 is log10(2) within 1e-6.
int floor_log10_of_power_of_two(int b) noexcept {
  return b >= 0 ? (b * 78913) >> 18 : -((-b * 78913 + (1 << 18) - 1) >> 18);
}

// The general form of a normal double at `precision` (1 to 15) significant
// digits, as to_chars gives it; 0 when the value lies outside the range
// handled here (about 1e-16 to 1e15 at 12 digits), and to_chars must do it.
//
// A double is m * 2^e exactly, m below 2^53. Scaled by 10^s so that it has
// `precision` digits before the point, it is m * 5^s * 2^(e+s): with s at
// most 27 the product m * 5^s fits 128 bits, and the shift by e+s, rounded
// to nearest with ties to even, gives the digits exactly, as the general
// conversion rounds them. That is integer work of a few dozen instructions
// where to_chars spends several hundred.
int general_form_exact(double value, int precision, char* text) noexcept {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;  // value = m * 2^e
  // The decimal exponent X of the value is k or k + 1, k = floor(log10(2^b))
  // for its binary exponent b.
  const int k = floor_log10_of_power_of_two(e + 52);
  const std::uint64_t top = powers_of_ten[precision];
  std::uint64_t digits = 0;
  int s = precision - 1 - k;
  for (;;) {
    if (s < 0 || s > 27) return 0;
    const wide_uint scaled = static_cast<wide_uint>(m) * powers_of_five[s];
    const int shift = -(e + s);  // above 0 for every normal double scaled to 15 digits or fewer
    if (shift <= 0 || shift >= 128) return 0;
    digits = static_cast<std::uint64_t>(scaled >> shift);
    const wide_uint rest = scaled & ((static_cast<wide_uint>(1) << shift) - 1);
    const wide_uint half = static_cast<wide_uint>(1) << (shift - 1);
    if (rest > half || (rest == half && (digits & 1) != 0)) ++digits;
    if (digits < top) break;
    --s;  // one digit too many: the exponent is one higher, or rounding carried
  }
  // Digits that round to a power of ten ("1000...") may belong to the
  // exponent below as well; such values, and any k above X, go to to_chars.
  if (digits <= top / 10) return 0;
  const int exponent = precision - 1 - s;

  char d[16];
  for (int i = precision - 1; i >= 0; --i) {
    d[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  int count = precision;
  while (count > 1 && d[count - 1] == '0') --count;  // the general form drops trailing zeros

  char* out = text;
  if (negative) *out++ = '-';
  if (exponent < -4 || exponent >= precision) {
    *out++ = d[0];
    if (count > 1) {
      *out++ = '.';
      for (int i = 1; i < count; ++i) *out++ = d[i];
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
  } else if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = exponent; i < -1; ++i) *out++ = '0';
    for (int i = 0; i < count; ++i) *out++ = d[i];
  } else {
    for (int i = 0; i <= exponent; ++i) *out++ = d[i];
    if (count > exponent + 1) {
      *out++ = '.';
      for (int i = exponent + 1; i < count; ++i) *out++ = d[i];
    }
  }
  return static_cast<int>(out - text);
}

#else

int general_form_exact(double, int, char*) noexcept { return 0; }

#endif

}  // namespace

int vdaDoubleEncoder::format_real(double value, int precision, char (&area)[work_area_size]) noexcept {
  if (precision < 0) precision = 0;
  if (precision > max_precision) precision = max_precision;
  // Leave room for the two characters the written form may add. At the
  // highest precision the general form needs under 780 characters.
  char* const last = area + work_area_size - 2;
  // Precision 0 means 1, as in the C library.
  int length = 0;
  if (precision <= 15 && std::isnormal(value)) length = general_form_exact(value, precision > 0 ? precision : 1, area);
  if (length == 0) {
    auto result = std::to_chars(area, last, value, std::chars_format::general, precision);
    if (result.ec != std::errc()) result = std::to_chars(area, last, value);  // shortest form; cannot fail
    length = static_cast<int>(result.ptr - area);
  }

  // Rounding can carry a value just below the largest double past it (the
  // lowest double at 10 digits gives -1.797693135e+308); such text would
  // read back as infinity, so those values are cut toward zero instead.
  if (std::isfinite(value) && std::fabs(value) > 1.0e308 && reads_back_infinite(area, length)) {
    const int cut = general_form_toward_zero(value, precision, area, static_cast<int>(last - area));
    if (cut > 0) length = cut;
  }
  return to_written_form(area, length);
}

// The decimal exponent at which the lossless form turns to the exponent
// style, as "%.17G" does: the layout of the 17-digit form that the lossless
// mode replaced, with only the surplus digits gone.
constexpr int lossless_plain_limit = 17;

int vdaDoubleEncoder::format_real_lossless(double value, char (&area)[work_area_size]) noexcept {
  if (!std::isfinite(value)) return format_real(value, lossless_plain_limit, area);
  // The shortest digits that read back as the value, as d.ddde+XX.
  char shortest[40];
  const auto result = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
  if (result.ec != std::errc()) return format_real(value, lossless_plain_limit, area);
  const char* p = shortest;
  char* out = area;
  if (*p == '-') *out++ = *p++;
  char digits[20];
  int count = 0;
  for (; p != result.ptr && *p != 'e'; ++p)
    if (*p != '.' && count < static_cast<int>(sizeof digits)) digits[count++] = *p;
  int exponent = 0;
  std::from_chars(p != result.ptr ? p + 1 + (p[1] == '+') : p, result.ptr, exponent);

  if (exponent < -4 || exponent >= lossless_plain_limit) {
    // The exponent style as the general form has it; the written form adds
    // the point and "D".
    const int length = static_cast<int>(result.ptr - shortest);
    std::memcpy(area, shortest, static_cast<std::size_t>(length));
    return to_written_form(area, length, true);
  }
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = exponent; i < -1; ++i) *out++ = '0';
    for (int i = 0; i < count; ++i) *out++ = digits[i];
  } else {
    for (int i = 0; i <= exponent; ++i) *out++ = i < count ? digits[i] : '0';
    if (count > exponent + 1) {
      *out++ = '.';
      for (int i = exponent + 1; i < count; ++i) *out++ = digits[i];
    }
  }
  return to_written_form(area, static_cast<int>(out - area), true);
}

vdaDoubleEncoder::vdaDoubleEncoder() : m_lossless(qvo_option(qvoOptDoubleLossless) ? 1 : 0) {
  push_format(qvo_option(qvoOptDoubleFieldWidth), qvo_option(qvoOptDoubleGeometricPrecision));
}

int vdaDoubleEncoder::format(double value, char (&area)[work_area_size]) const noexcept {
  return m_lossless ? format_real_lossless(value, area) : format_real(value, precision(), area);
}

void vdaDoubleEncoder::encode(double value) noexcept {
  char area[work_area_size];
  append_text(area, format(value, area));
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
