// Decimal digits read fast: eight digits as one word (the bulk of a real's
// digits, and a record's sequence field), and the usual real converted
// exactly in line. The general conversion is text_to_double.
#ifndef VDA_SRC_READ_DIGITS_H
#define VDA_SRC_READ_DIGITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vda {

/// The value of the eight characters at p when all are digits; false, with
/// `value` untouched, when any is not.
inline bool eight_digits(const char* p, std::uint32_t& value) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t block = 0;
  std::memcpy(&block, p, 8);
  // Every byte is a digit: none falls below '0' nor above '9'.
  if (((block + 0x4646464646464646u) | (block - 0x3030303030303030u)) & 0x8080808080808080u) return false;
  block -= 0x3030303030303030u;
  block = (block * 10) + (block >> 8);  // pairs of digits
  block = (((block & 0x000000FF000000FFu) * 0x000F424000000064u) +
           (((block >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >> 32;
  value = static_cast<std::uint32_t>(block);
  return true;
#else
  std::uint32_t sum = 0;
  for (int i = 0; i < 8; ++i) {
    const unsigned int d = static_cast<unsigned int>(p[i] - '0');
    if (d > 9) return false;
    sum = sum * 10 + d;
  }
  value = sum;
  return true;
#endif
}

/// The value of a sequence field of eight characters, blanks then at least
/// one digit, as "%8d" writes a number; false for any other field.
inline bool blanks_then_digits(const char* field, std::uint32_t& value) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t block = 0;
  std::memcpy(&block, field, 8);
  // A blank (0x20) lacks the 0x10 bit that every digit has; setting it
  // turns a blank into '0', so the field reads as its digits.
  const std::uint64_t lacking = (~block & 0x1010101010101010u) >> 4;  // 1 in each such byte
  const std::uint64_t zeroed = block | 0x1010101010101010u;
  // Those bytes must have been blanks, not another character that the bit
  // turns into a digit, and they must lead: the low bytes on this order.
  const std::uint64_t leading = lacking * 0xFF;
  if ((block & (lacking * 0x0F)) != 0 || (leading & (leading + 1)) != 0 || leading == ~std::uint64_t{0})
    return false;
  char digits[8];
  std::memcpy(digits, &zeroed, 8);
  return eight_digits(digits, value);
#else
  int first = 0;
  while (first < 8 && field[first] == ' ') ++first;
  if (first == 8) return false;
  char digits[8];
  std::memset(digits, '0', static_cast<std::size_t>(first));
  std::memcpy(digits + first, field + first, static_cast<std::size_t>(8 - first));
  return eight_digits(digits, value);
#endif
}

// Powers of ten that a double holds exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/// Appends the run of digits at p to the integer; returns the end of the
/// run. Eight digits at a time where eight are there: the fraction of a
/// real written at 12 digits is usually one such block and a short tail.
inline const char* append_digits(const char* p, const char* last, std::uint64_t& value) noexcept {
  for (std::uint32_t block = 0; last - p >= 8 && eight_digits(p, block); p += 8) value = value * 100000000u + block;
  for (unsigned int d; p != last && (d = static_cast<unsigned int>(*p - '0')) <= 9; ++p) value = value * 10 + d;
  return p;
}

/// Most reals of a file are decimals such as "-523.456789012" or, when
/// small, "8.41161363046D-005". When their digits form an integer no greater
/// than 2^53 and the point and the exponent together scale it by an exact
/// power of ten, one multiplication or division of exact operands gives the
/// correctly rounded value, the very double from_chars gives. This reads
/// such a real from [first, last) as text_to_double reads it (leading white
/// space, a sign, digits with a point, an exponent letter E, e, D or d with
/// up to four digits): true with the value and the end of the number; false,
/// touching nothing, for any other text, which text_to_double then reads.
inline bool read_exact_real(const char* first, const char* last, double& value, const char*& end) noexcept {
  const char* digits = first;
  while (digits != last && (*digits == ' ' || (*digits >= '\t' && *digits <= '\r'))) ++digits;
  bool negative = false;
  if (digits != last && (*digits == '+' || *digits == '-')) {
    negative = *digits == '-';
    ++digits;
  }
  // A hexadecimal number begins as a decimal "0" would.
  if (digits != last && *digits == '0' && last - digits > 1 && (digits[1] == 'x' || digits[1] == 'X')) return false;
  // More than 19 digits may wrap the integer around; such a text is refused
  // below whatever the integer became.
  std::uint64_t mantissa = 0;
  const char* p = append_digits(digits, last, mantissa);
  const std::ptrdiff_t whole = p - digits;
  std::ptrdiff_t fraction = 0;
  if (p != last && *p == '.') {
    const char* const point = ++p;
    p = append_digits(p, last, mantissa);
    fraction = p - point;
  }
  if (whole + fraction == 0 || whole + fraction > 19 || mantissa > (std::uint64_t{1} << 53)) return false;
  std::ptrdiff_t scale = -fraction;
  if (p != last && (*p == 'e' || *p == 'E' || *p == 'D' || *p == 'd')) {
    const char* q = p + 1;
    const bool negative_exponent = q != last && *q == '-';
    if (q != last && (*q == '+' || *q == '-')) ++q;
    const char* const exponent_digits = q;
    std::ptrdiff_t exponent = 0;
    // Four digits tell every exponent the exact scale can take.
    const char* const most = last - q > 4 ? q + 4 : last;
    for (; q != most && static_cast<unsigned int>(*q - '0') <= 9; ++q) exponent = exponent * 10 + (*q - '0');
    // A letter without digits, or an exponent too long to be exact here.
    if (q == exponent_digits || (q != last && static_cast<unsigned int>(*q - '0') <= 9)) return false;
    scale += negative_exponent ? -exponent : exponent;
    p = q;
  } else if (p != last && *p == '.') {
    return false;  // a second point: the general conversion decides
  }
  if (scale < -22 || scale > 22) return false;
  double exact = static_cast<double>(mantissa);
  if (scale < 0) exact /= exact_powers_of_ten[-scale];
  else if (scale > 0) exact *= exact_powers_of_ten[scale];
  // The sign is applied to the exact magnitude, as from_chars reads it.
  value = negative ? -exact : exact;
  end = p;
  return true;
}

}  // namespace vda

#endif
