// A generator of large VDA-FS files for the benchmarks, of two kinds.
// "parts": a header, then parts of a smooth SURF, a closed CONS loop on it,
// its CURVE and the FACE it bounds, with orders 4 to 10 and reals at 7 and
// 12 significant digits, plus points and point sets. "small": many small
// entities, as a CAD system's wireframe export looks: POINTs, short PSETs,
// CURVEs of one to three short segments, a GROUP of each layer's curves and
// a BEGINSET/ENDSET around each layer. The layout follows the writer's
// rules, so the file reads back without notes, and the output is the same
// for the same size and kind.
#ifndef VDA_BENCH_GENERATOR_H
#define VDA_BENCH_GENERATOR_H

#include <cstdint>
#include <ostream>
#include <string>

namespace vdabench {

enum class FileKind { parts, wireframe };

/// The kind's name on the command line: "parts" or "small".
const char* kind_name(FileKind kind);
/// Reads a kind's name; false for an unknown one.
bool parse_kind(const std::string& text, FileKind& kind);

/// Writes about `megabytes` MiB of the kind to `out`; returns the bytes
/// written.
std::uint64_t generate_file(std::ostream& out, double megabytes, FileKind kind = FileKind::parts);

}  // namespace vdabench

#endif
