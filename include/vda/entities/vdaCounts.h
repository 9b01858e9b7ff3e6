// Helpers for statements that carry counts.
//
// A count read from a file is untrusted: readers reserve a bounded amount up
// front and let arrays grow as values actually arrive, and they stop starting
// elements once the statement has ended. Counts derived from counts are
// computed in 64 bits.
#ifndef VDA_ENTITIES_VDACOUNTS_H
#define VDA_ENTITIES_VDACOUNTS_H

#include <climits>

namespace vda {

/// Elements reserved up front for a count read from a file. Small: a
/// statement of one record may promise a thousand elements and hold one,
/// and a file may hold a million such statements; arrays grow geometrically
/// past it as elements arrive. Eight elements of the largest kind (a surface
/// patch, 112 bytes) and the breakpoints read with them stay within what one
/// record of input may cost.
constexpr int initial_reservation(long long count) noexcept {
  return count <= 0 ? 0 : count < 8 ? static_cast<int>(count) : 8;
}

/// A derived count (n + 1, nu * nv, ...) as an int, or -1 when it is negative
/// or does not fit an int.
constexpr int derived_count(long long count) noexcept {
  return count < 0 || count > INT_MAX ? -1 : static_cast<int>(count);
}

}  // namespace vda

#endif
