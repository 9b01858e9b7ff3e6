// Locale-independent number conversion for the text of a file.
//
// The C conversions follow the process's locale: under a locale whose
// decimal separator is a comma, strtod reads "1.5" as 1. These functions
// read what strtod and strtol read in the "C" locale, whatever locale the
// host has set, never allocate for the text of a record, and throw nothing.
#ifndef VDA_READ_VDANUMBER_H
#define VDA_READ_VDANUMBER_H

#include <system_error>

#include "vda/host/export.h"

namespace vda {

/// Where a conversion stopped and how it went, as `std::from_chars` says it.
struct real_result {
  const char* ptr;
  std::errc ec;
};

/// Reads a real from [first, last) as `text_to_double` does, reporting as
/// `std::from_chars` does. `ptr` is one past the last character used.
/// `ec` is `std::errc()` for a number a double holds (subnormals included),
/// `std::errc::result_out_of_range` for a number beyond the doubles: `value`
/// is then what the number is read as, plus or minus infinity when it is too
/// large and zero when it is too small but not zero. Spelled-out infinities
/// ("INF") are in range. With no number at all `ec` is
/// `std::errc::invalid_argument`, `ptr` is `first` and `value` is left alone.
VDA_API real_result read_real(const char* first, const char* last, double& value) noexcept;

/// Reads a real from the text [first, last) as strtod does in the "C"
/// locale: leading white space (blank, \t, \n, \v, \f, \r), an optional sign,
/// digits with an optional ".", an optional exponent; "INF", "INFINITY",
/// "NAN" and "NAN(...)" in any case; hexadecimal forms ("0x1.8p3"). "D" and
/// "d" are also taken as the exponent letter of a decimal number
/// ("1.5D+03" is 1500); an exponent letter with no digits after it is not
/// part of the number.
///
/// The result is the correctly rounded value of the text. Out of range it is
/// what strtod gives: plus or minus infinity, zero or a subnormal.
/// `*end` (when `end` is not null) receives one past the last character
/// used, or `first` when no number was found; the result is then 0.0.
/// The text needs no terminating zero.
VDA_API double text_to_double(const char* first, const char* last, const char** end) noexcept;

/// Reads a base-10 integer from [first, last) as strtol does in the "C"
/// locale: leading white space, an optional "+" or "-", then digits. Values
/// beyond the int range give INT_MAX or INT_MIN (all digits are used).
/// `*end` (when `end` is not null) receives one past the last character
/// used, or `first` when no number was found; the result is then 0.
VDA_API int text_to_int(const char* first, const char* last, const char** end) noexcept;

}  // namespace vda

#endif
