// Built instead of the conversion tests where Open CASCADE was not found,
// so that their absence shows in every test run.
#include <gtest/gtest.h>

TEST(Conversion, NeedsOpenCascade) {
  GTEST_SKIP() << "vda_occt was not built: Open CASCADE was not found "
                  "(scripts/install-deps.sh installs libocct-data-exchange-dev and libocct-modeling-algorithms-dev)";
}
