// Reads arbitrary bytes as a VDA-FS file, then writes what was read.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vdafuzz::silence_library();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  vdaFile file;
  file.read(in, std::cerr);
  std::ostringstream out;
  file.write(out, std::cerr);
  vdaDiagnosticList problems;
  vda_check_geometry(file, problems);
  return 0;
}
