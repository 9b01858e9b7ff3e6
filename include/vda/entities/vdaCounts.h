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

/// Elements reserved up front for a count read from a file.
constexpr int initial_reservation(long long count) noexcept {
  return count <= 0 ? 0 : count < 1024 ? static_cast<int>(count) : 1024;
}

/// A derived count (n + 1, nu * nv, ...) as an int, or -1 when it is negative
/// or does not fit an int.
constexpr int derived_count(long long count) noexcept {
  return count < 0 || count > INT_MAX ? -1 : static_cast<int>(count);
}

}  // namespace vda

#endif
