// Small numeric helpers.
#ifndef VDA_HOST_UTMATH_H
#define VDA_HOST_UTMATH_H

#include "vda/host/export.h"

class VDA_API utMath {
 public:
  /// x to the integer power n, any int n including INT_MIN, by repeated
  /// squaring on the magnitude of n: at most 32 multiplications.
  static double pow(double x, int n) noexcept;
  static int min(int a, int b) noexcept { return a < b ? a : b; }
  static int max(int a, int b) noexcept { return a > b ? a : b; }
  /// The largest int.
  static int max_int() noexcept;
  /// The largest finite double.
  static double max_double() noexcept;
};

#endif
