// What the fuzz targets share: the library's reports go nowhere.
#ifndef VDA_FUZZ_SUPPORT_H
#define VDA_FUZZ_SUPPORT_H

#include "vda/vda.h"

namespace vdafuzz {

class Silence : public qvoabsOutput {
 public:
  void vprint(const char*, const char*, va_list) override {}
};

inline void silence_library() {
  static Silence silence;
  vda_stream.set_error_stream(&silence);
  vda_stream.set_output_stream(&silence);
}

}  // namespace vdafuzz

#endif
