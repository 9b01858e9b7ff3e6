// vda_generate [--kind parts|small] SIZE_MB OUTPUT: writes a large VDA-FS
// file of smooth trimmed parts, or of many small wireframe entities (see
// generator.cpp).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "generator.h"

int main(int argc, char** argv) {
  vdabench::FileKind kind = vdabench::FileKind::parts;
  int first = 1;
  if (argc == 5 && std::string(argv[1]) == "--kind") {
    if (!vdabench::parse_kind(argv[2], kind)) {
      std::cerr << "vda_generate: unknown kind " << argv[2] << " (parts or small)\n";
      return 2;
    }
    first = 3;
  } else if (argc != 3) {
    std::cerr << "usage: vda_generate [--kind parts|small] SIZE_MB OUTPUT\n";
    return 2;
  }
  std::ofstream out(argv[first + 1], std::ios::binary);
  if (!out) {
    std::cerr << "vda_generate: cannot write " << argv[first + 1] << "\n";
    return 1;
  }
  vdabench::generate_file(out, std::atof(argv[first]), kind);
  out.close();
  return out ? 0 : 1;
}
