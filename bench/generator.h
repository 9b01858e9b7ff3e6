// A generator of large VDA-FS files for the benchmarks: a header, then
// parts of a smooth SURF, a closed CONS loop on it, its CURVE and the FACE
// it bounds, with orders 4 to 10 and reals at 7 and 12 significant digits,
// plus points and point sets. The layout follows the writer's rules, so the
// file reads back without notes, and the output is the same for the same
// size.
#ifndef VDA_BENCH_GENERATOR_H
#define VDA_BENCH_GENERATOR_H

#include <cstdint>
#include <ostream>

namespace vdabench {

/// Writes about `megabytes` MiB to `out`; returns the bytes written.
std::uint64_t generate_file(std::ostream& out, double megabytes);

}  // namespace vdabench

#endif
