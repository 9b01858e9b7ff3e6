// An entity's points, segments and coefficients lie in blocks of a file's
// chunks: the file current when they grew, which need not be the entity's.
// A chunk lives as long as a block in it does, so each order of the files
// going leaves every value readable until its entity goes (the sanitizers
// see a chunk freed early as a use after free).
#include <string>

#include <gtest/gtest.h>

#include "support/records.h"

using vdatest::as;
using vdatest::read_text;
using vdatest::records;

namespace {

vdaCurveSegment linear(double start) {
  vdaCurveSegment s;
  s.set_order(2);
  s.set_parameters(start, start + 1.0);
  s.set_coeffs(0, giPoint3(start, 1.0, 2.0));
  s.set_coeffs(1, giPoint3(3.0, start, 4.0));
  return s;
}

// Row: whether the file the blocks grew in goes before the entities' file.
class BlocksAcrossFiles : public ::testing::TestWithParam<bool> {};

TEST_P(BlocksAcrossFiles, ValuesStayUntilTheirEntityGoes) {
  const bool grown_in_goes_first = GetParam();
  auto* home = new vdaFile;
  ASSERT_EQ(read_text(*home, records({"H = HEADER / 0", "S = PSET / 2,1.,2.,3.,4.,5.,6.",
                                      "C = CURVE / 1,0.,1.,2,0.,1.,2.,3.,4.,5.", "H = END"}))
                .result,
            1);
  auto* pset = as<vdaPset>(home->find("S"));
  auto* curve = as<vdaCurve>(home->find("C"));
  ASSERT_TRUE(pset && curve);
  auto* grown_in = new vdaFile;  // current from now on: the blocks that grow come from it
  for (int i = 2; i < 40; ++i) pset->set_point(i, giPoint3(i, -i, 0.5 * i));
  for (int i = 1; i < 12; ++i) curve->set_segment(i, linear(i));
  auto* copy = new vdaCurve(*curve);  // an entity of the current file, blocks and all
  if (grown_in_goes_first) {
    delete grown_in;  // takes the copy with it
    grown_in = nullptr;
  }
  ASSERT_EQ(pset->num_points(), 40);
  EXPECT_EQ(pset->point(1), giPoint3(4.0, 5.0, 6.0));
  EXPECT_EQ(pset->point(39), giPoint3(39.0, -39.0, 19.5));
  ASSERT_EQ(curve->num_segments(), 12);
  EXPECT_EQ(curve->segment(0).coeffs(1), giPoint3(1.0, 3.0, 5.0));
  EXPECT_EQ(curve->segment(11).coeffs(1), giPoint3(3.0, 11.0, 4.0));
  if (grown_in) {
    EXPECT_EQ(copy->segment(11).coeffs(0), giPoint3(11.0, 1.0, 2.0));
    delete home;  // the copy, in the other file, keeps its own blocks
    EXPECT_EQ(copy->segment(0).coeffs(1), giPoint3(1.0, 3.0, 5.0));
    delete grown_in;
  } else {
    delete home;
  }
}

INSTANTIATE_TEST_SUITE_P(EntityBlocks, BlocksAcrossFiles, ::testing::Bool());

}  // namespace
