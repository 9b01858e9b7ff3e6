// Eight decimal digits read as one word: the bulk of a real's digits, and a
// record's sequence field.
#ifndef VDA_SRC_READ_DIGITS_H
#define VDA_SRC_READ_DIGITS_H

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

}  // namespace vda

#endif
