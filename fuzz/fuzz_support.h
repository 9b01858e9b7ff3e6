// What the fuzz targets share: the library's reports go nowhere.
#ifndef VDA_FUZZ_SUPPORT_H
#define VDA_FUZZ_SUPPORT_H

#include "vda/vda.h"

namespace vdafuzz {

inline void silence_library() {
  // For the whole run: what a target reads or writes is in the lists.
  static vdaMessageRedirect quiet;
  static class : public qvoabsOutput {
   public:
    void vprint(const char*, const char*, va_list) override {}
  } no_output;
  vda_stream.set_output_stream(&no_output);
}

}  // namespace vdafuzz

#endif
