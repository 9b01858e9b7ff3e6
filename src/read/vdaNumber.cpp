#include "vda/read/vdaNumber.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <new>
#include <system_error>

#include "read/digits.h"

namespace vda {
namespace {

bool is_c_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_d_letter(char c) noexcept { return c == 'D' || c == 'd'; }
bool is_alnum(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Characters that can belong to any form strtod reads, hexadecimal and
// "NAN(...)" included: the rare path copies no more than this run.
bool is_number_char(char c) noexcept {
  return is_alnum(c) || c == '.' || c == '+' || c == '-' || c == '_' || c == '(' || c == ')';
}

const char* skip_c_space(const char* p, const char* last) noexcept {
  while (p != last && is_c_space(*p)) ++p;
  return p;
}
const char* skip_digits(const char* p, const char* last) noexcept {
  while (p != last && is_digit(*p)) ++p;
  return p;
}
const char* skip_mantissa(const char* p, const char* last) noexcept {
  while (p != last && (is_digit(*p) || *p == '.')) ++p;
  return p;
}

// The "C" locale object of the rare path, made once for the process.
locale_t c_locale() noexcept {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// A zero-terminated scratch text: on the stack for every number a record can
// hold, on the heap only for longer texts.
class ScratchText {
 public:
  /// Room for n characters and a terminator, or null when memory ran out.
  char* reserve(std::size_t n) noexcept {
    if (n < sizeof m_local) return m_local;
    m_heap.reset(new (std::nothrow) char[n + 1]);
    return m_heap.get();
  }

 private:
  char m_local[128];
  std::unique_ptr<char[]> m_heap;
};

// strtod on a zero-terminated copy of `text`, in the "C" locale. Returns the
// number of characters used (0 when no number was found).
std::size_t strtod_c(const char* text, double& value) noexcept {
  const locale_t locale = c_locale();
  if (locale == static_cast<locale_t>(nullptr)) {
    value = 0.0;
    return 0;
  }
  char* stop = nullptr;
  value = strtod_l(text, &stop, locale);
  return static_cast<std::size_t>(stop - text);
}

// Hexadecimal, infinities, NaN, and any text the fast path refused:
// strtod_l in the "C" locale on a copy of the number's characters.
double convert_rare(const char* first, const char* number, const char* last, const char** end) noexcept {
  const char* token_end = number;
  while (token_end != last && is_number_char(*token_end)) ++token_end;
  const std::size_t n = static_cast<std::size_t>(token_end - number);
  ScratchText scratch;
  char* text = scratch.reserve(n);
  double value = 0.0;
  std::size_t used = 0;
  if (text != nullptr) {
    std::memcpy(text, number, n);
    text[n] = '\0';
    used = strtod_c(text, value);
  }
  *end = used == 0 ? first : number + used;
  return used == 0 ? 0.0 : value;
}

// A decimal number whose mantissa [digits, mantissa_end) is followed by a "D"
// or "d" exponent with digits: converted with "e" in place of the letter, so
// that the value is the correctly rounded value of the whole text.
double convert_d_exponent(const char* first, const char* digits, const char* mantissa_end,
                          const char* exponent_sign, const char* exponent_digits,
                          const char* exponent_end, const char** end) noexcept {
  // An exponent of ten or more significant digits overflows or underflows
  // whatever the mantissa; clamping it keeps the copy short and the
  // conversion cheap for a text such as "1.D2000000000".
  const char* significant = exponent_digits;
  while (exponent_end - significant > 1 && *significant == '0') ++significant;
  const char* const clamped = "999999999";
  const bool clamp = exponent_end - significant > 9;
  const std::size_t exponent_length = clamp ? 9 : static_cast<std::size_t>(exponent_end - significant);

  const std::size_t mantissa_length = static_cast<std::size_t>(mantissa_end - digits);
  const std::size_t n = mantissa_length + 2 + exponent_length;
  ScratchText scratch;
  char* text = scratch.reserve(n);
  if (text == nullptr) {
    *end = first;
    return 0.0;
  }
  char* out = text;
  std::memcpy(out, digits, mantissa_length);
  out += mantissa_length;
  *out++ = 'e';
  if (exponent_sign != nullptr && *exponent_sign == '-') *out++ = '-';
  std::memcpy(out, clamp ? clamped : significant, exponent_length);
  out += exponent_length;
  *out = '\0';

  double value = 0.0;
  const std::from_chars_result fast = std::from_chars(text, out, value, std::chars_format::general);
  if (fast.ec == std::errc() && fast.ptr == out) {
    *end = exponent_end;
    return value;
  }
  // Out of range, or a mantissa that is not wholly a number ("1.2.3D5").
  const std::size_t used = strtod_c(text, value);
  if (used == 0) {
    *end = first;
    return 0.0;
  }
  *end = used == static_cast<std::size_t>(out - text) ? exponent_end : digits + used;
  return value;
}

}  // namespace

double text_to_double(const char* first, const char* last, const char** end) noexcept {
  const char* unused_end = nullptr;
  if (end == nullptr) end = &unused_end;
  double exact = 0.0;
  if (read_exact_real(first, last, exact, *end)) return exact;
  const char* const number = skip_c_space(first, last);
  const char* digits = number;
  bool negative = false;
  if (digits != last && (*digits == '+' || *digits == '-')) {
    negative = *digits == '-';
    ++digits;  // from_chars refuses a "+"; the sign is applied below, exactly
  }
  const bool decimal = digits != last && (is_digit(*digits) || *digits == '.') &&
                       !(*digits == '0' && last - digits > 1 && (digits[1] == 'x' || digits[1] == 'X'));
  if (!decimal) return convert_rare(first, number, last, end);

  const char* const mantissa_end = skip_mantissa(digits, last);
  if (mantissa_end != last && is_d_letter(*mantissa_end)) {
    const char* exponent = mantissa_end + 1;
    const char* sign = nullptr;
    if (exponent != last && (*exponent == '+' || *exponent == '-')) sign = exponent++;
    const char* const exponent_end = skip_digits(exponent, last);
    if (exponent_end != exponent) {
      const double value = convert_d_exponent(first, digits, mantissa_end, sign, exponent, exponent_end, end);
      return negative ? -value : value;
    }
    last = mantissa_end;  // a letter without digits is not part of the number
  }

  double value = 0.0;
  const std::from_chars_result fast = std::from_chars(digits, last, value, std::chars_format::general);
  if (fast.ec == std::errc()) {
    *end = fast.ptr;
    return negative ? -value : value;
  }
  // Out of range (from_chars leaves the value unset) or no number at all.
  return convert_rare(first, number, last, end);
}

namespace {

// True when the mantissa of the number text [p, last) has a digit that is
// not zero: such a number read as zero has underflowed.
bool mantissa_is_nonzero(const char* p, const char* last) noexcept {
  p = skip_c_space(p, last);
  if (p != last && (*p == '+' || *p == '-')) ++p;
  const bool hex = last - p > 1 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (hex) p += 2;
  for (; p != last; ++p) {
    const char c = *p;
    if (c == '.' || c == '0') continue;
    if (c >= '1' && c <= '9') return true;
    if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return true;
    return false;  // the exponent letter, or the end of the number
  }
  return false;
}

// True when the number text [p, last) is written with digits, not as a
// spelled-out infinity.
bool written_with_digits(const char* p, const char* last) noexcept {
  p = skip_c_space(p, last);
  if (p != last && (*p == '+' || *p == '-')) ++p;
  return p != last && (is_digit(*p) || *p == '.');
}

}  // namespace

real_result read_real(const char* first, const char* last, double& value) noexcept {
  const char* end = first;
  const double read = text_to_double(first, last, &end);
  if (end == first) return {first, std::errc::invalid_argument};
  value = read;
  // Only a zero or an infinity can be out of range, so the common number
  // pays two comparisons.
  if (read == 0.0 && mantissa_is_nonzero(first, end)) return {end, std::errc::result_out_of_range};
  if ((read == HUGE_VAL || read == -HUGE_VAL) && written_with_digits(first, end))
    return {end, std::errc::result_out_of_range};
  return {end, std::errc()};
}

int text_to_int(const char* first, const char* last, const char** end) noexcept {
  const char* unused_end = nullptr;
  if (end == nullptr) end = &unused_end;
  const char* const number = skip_c_space(first, last);
  const char* digits = number;
  if (digits != last && (*digits == '+' || *digits == '-')) ++digits;
  if (digits == last || !is_digit(*digits)) {
    *end = first;
    return 0;
  }
  // from_chars reads a "-" itself but refuses a "+".
  const bool negative = *number == '-';
  int value = 0;
  const std::from_chars_result result = std::from_chars(negative ? number : digits, last, value, 10);
  *end = result.ptr;
  if (result.ec == std::errc::result_out_of_range) return negative ? INT_MIN : INT_MAX;
  return value;
}

}  // namespace vda
