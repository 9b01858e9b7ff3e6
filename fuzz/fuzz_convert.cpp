// Reads arbitrary bytes as a VDA-FS file, builds Open CASCADE shapes from
// whatever the reader accepted, and reads those shapes back: nothing may
// crash or escape as an exception, whatever the geometry.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include <XCAFApp_Application.hxx>

#include "fuzz_support.h"
#include "vda/convert/vdaShapes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vdafuzz::silence_library();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  vdaFile file;
  file.read(in, std::cerr);
  vdaConvertOptions options;
  vdaConvertReport report;
  Handle(TDocStd_Document) document;
  TopoDS_Shape shape;
  const bool built = vda_build_document(file, options, document, shape, report);
  if (built && !shape.IsNull()) {
    vdaFile back;  // current from here on
    vdaConvertReport back_report;
    if (!vda_read_shape(shape, back, options, back_report) && back_report.errors.empty()) __builtin_trap();
  }
  if (!built && report.errors.empty()) __builtin_trap();  // a failure always says why
  return 0;
}
