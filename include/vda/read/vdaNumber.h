// Locale-independent number conversion for the text of a file.
//
// The C conversions follow the process's locale: under a locale whose
// decimal separator is a comma, strtod reads "1.5" as 1. These functions
// read what strtod and strtol read in the "C" locale, whatever locale the
// host has set, never allocate for the text of a record, and throw nothing.
#ifndef VDA_READ_VDANUMBER_H
#define VDA_READ_VDANUMBER_H

#include "vda/host/export.h"

namespace vda {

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
