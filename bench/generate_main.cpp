// vda_generate SIZE_MB OUTPUT: writes a large VDA-FS file of smooth trimmed
// parts (see generator.cpp).
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "generator.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vda_generate SIZE_MB OUTPUT\n";
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  if (!out) {
    std::cerr << "vda_generate: cannot write " << argv[2] << "\n";
    return 1;
  }
  vdabench::generate_file(out, std::atof(argv[1]));
  out.close();
  return out ? 0 : 1;
}
