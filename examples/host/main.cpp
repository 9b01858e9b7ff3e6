// A small host of libvda: reads a file, lists its curves, moves every point
// by an offset, and writes the file back.
//
//   vda_host_example IN.vda OUT.vda
#include <fstream>
#include <iostream>

#include "vda/vda.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vda_host_example IN.vda OUT.vda\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  vdaFile file;
  if (!in || !file.read(in, std::cerr)) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 2;
  }
  std::cout << argv[1] << ": " << file.num_entities() << " entities\n";

  // Walk the curves: the iterator visits only entities of the given type.
  vdaFileTypeIT curves(&file, vdaCurve::id);
  while (++curves) {
    const auto* curve = static_cast<const vdaCurve*>(curves());
    std::cout << "  curve " << curve->name().c_str() << ": " << curve->num_segments() << " segments\n";
  }

  // Edit: move every point 10 units along x.
  vdaFileTypeIT points(&file, vdaPoint::id);
  while (++points) {
    auto* point = static_cast<vdaPoint*>(points());
    giPoint3 p = point->point();
    p.x() += 10.0;
    point->set_point(p);
  }

  std::ofstream out(argv[2], std::ios::binary);
  if (!file.write(out, std::cerr)) {
    std::cerr << argv[2] << ": the write failed\n";
    return 1;
  }
  return 0;
}
