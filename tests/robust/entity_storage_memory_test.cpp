// A file's entities take their blocks from chunks of the file: a host that
// makes and deletes entities for long reuses the blocks it gave back, and
// a file of a few entities costs a page, not a chunk per size.
#include <gtest/gtest.h>

#include <vector>

#include "robust/alloc_counter.h"
#include "vda/vda.h"

namespace {

TEST(EntityStorageMemory, BlocksGivenBackAreTakenAgain) {
  vdaFile file;
  auto churn = [] {
    std::vector<vdaObject*> made;
    for (int i = 0; i < 2000; ++i) made.push_back(i % 2 ? static_cast<vdaObject*>(new vdaPoint) : new vdaCurve);
    for (vdaObject* e : made) delete e;
  };
  churn();
  const std::size_t after_first = vdatest::live_bytes();
  for (int round = 0; round < 50; ++round) churn();
  // The file's slots and names come back too; a few pages of slack at most.
  EXPECT_LE(vdatest::live_bytes(), after_first + 16 * 1024);
}

TEST(EntityStorageMemory, AFileOfAFewEntitiesStaysSmall) {
  // Returns the bytes each file took while all of them lived.
  auto files_of_few_entities = [] {
    const std::size_t before = vdatest::live_bytes();
    std::vector<vdaFile*> files;
    for (int i = 0; i < 200; ++i) {
      files.push_back(new vdaFile);
      new vdaPoint;
      new vdaCurve;
      new vdaGroup;
    }
    const std::size_t per_file = (vdatest::live_bytes() - before) / files.size();
    for (vdaFile* f : files) delete f;
    return per_file;
  };
  EXPECT_LT(files_of_few_entities(), 12 * 1024u);  // a page of entities and the file's own tables
  const std::size_t after_first = vdatest::live_bytes();  // the system's list of files has grown
  files_of_few_entities();
  EXPECT_LE(vdatest::live_bytes(), after_first);  // every chunk went with its file
}

}  // namespace
