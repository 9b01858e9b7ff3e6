/*
 * Raises a double to an integer power by repeated squaring, and gives the largest int and double.
 */
#include "vda/host/utMath.h"

#include <limits>

double utMath::pow(double x, int n) noexcept {
  // The magnitude is held unsigned so that -INT_MIN does not overflow.
  unsigned int magnitude = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
  double result = 1.0;
  double base = x;
  // For n = 5, binary 101, the result takes x, skips x^2 and takes x^4.
  while (magnitude != 0) {
    if (magnitude & 1u) result *= base;
    magnitude >>= 1;
    if (magnitude != 0) base *= base;
  }
  return n < 0 ? 1.0 / result : result;
}

int utMath::max_int() noexcept { return std::numeric_limits<int>::max(); }

double utMath::max_double() noexcept { return std::numeric_limits<double>::max(); }
