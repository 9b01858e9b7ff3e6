// Counts the bytes held through operator new, so that a test can bound the
// memory a read takes by the size of its input.
#ifndef VDA_TESTS_ROBUST_ALLOC_COUNTER_H
#define VDA_TESTS_ROBUST_ALLOC_COUNTER_H

#include <cstddef>

namespace vdatest {

/// Bytes currently held through operator new in this process.
std::size_t live_bytes() noexcept;
/// The highest live_bytes since the last reset_peak.
std::size_t peak_bytes() noexcept;
/// Starts a new peak from the bytes held now.
void reset_peak() noexcept;
/// Allocations made so far: a count of work that does not depend on time.
std::size_t allocations() noexcept;

}  // namespace vdatest

#endif
