// Builds an entity graph from the fuzzer's bytes (points and groups, names
// that collide with each other and with automatic names, members earlier or
// later in the file or undeclared), writes it, reads it back and checks that
// every name and every reference survived and that a second write gives the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "support/name_graph.h"

namespace {

void require(bool condition, const char* what, const std::string& detail = {}) {
  if (!condition) {
    std::fprintf(stderr, "name property failed: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vdafuzz::silence_library();
  vdaFile built;
  vdagraph::Choices choices(data, size);
  vdagraph::build(built, choices);
  std::ostringstream first;
  require(built.write(first, std::cerr) == 1, "the write failed");

  vdaFile again;
  std::istringstream in(first.str());
  again.read(in, std::cerr);
  const std::string difference = vdagraph::first_difference(vdagraph::listing(built), vdagraph::listing(again));
  require(difference.empty(), "a name or reference changed:", difference);
  for (const vdaDiagnostic& d : again.diagnostics().entries())
    require(d.kind == vdaDiagUnresolvedReference, "the read back reported", vda_diagnostic_code(d));
  std::ostringstream second;
  again.write(second, std::cerr);
  require(second.str() == first.str(), "the second write differs from the first");
  return 0;
}
