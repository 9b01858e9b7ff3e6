// A file that goes lets the references its entities hold into one another go
// without telling either side. What lies outside it (a host's reference, an
// entity of another file, a prototype) is told exactly as before: it reads as
// null afterwards. A skip in the wrong place is a write through a freed
// address, which the sanitizers catch; here it shows too as a wrong count or
// a reference that still designates something.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/test_entity.h"
#include "support/records.h"

using vdatest::as;
using vdatest::read_text;
using vdatest::records;

namespace {

// Sets around sets, a group of members before and after it, a pending
// member (LATER is never declared) and a second group over the same points.
const std::string layered = records({"H = HEADER / 0", "L = BEGINSET", "P1 = POINT / 1.,2.,3.", "P2 = POINT / 4.,5.,6.",
                                     "S1 = PSET / 2,1.,1.,1.,2.,2.,2.", "G = GROUP / 5,P1,P2,S1,LATER,P3", "M = BEGINSET",
                                     "P3 = POINT / 7.,8.,9.", "G2 = GROUP / 2,P1,P3", "M = ENDSET", "L = ENDSET",
                                     "H = END"});

void expect_null(const vdaObjectPtr& reference, const char* what) {
  EXPECT_EQ(reference(), nullptr) << what;
  EXPECT_FALSE(reference.pending()) << what;
  EXPECT_EQ(reference.pending_name(), "") << what;
}

// Row: whether a group of the file becomes a prototype before the file goes
// (it outlives the file, so whatever it holds must be told then).
class TeardownFromOutside : public ::testing::TestWithParam<bool> {};

TEST_P(TeardownFromOutside, WhatLivesOnReadsNullAndWhatItHeldIsLetGo) {
  const bool group_becomes_prototype = GetParam();
  auto* doomed = new vdaFile;
  ASSERT_EQ(read_text(*doomed, layered).result, 1);
  auto* g = as<vdaGroup>(doomed->find("G"));
  auto* g2 = as<vdaGroup>(doomed->find("G2"));
  vdaObject* p1 = doomed->find("P1");
  vdaObject* p3 = doomed->find("P3");
  ASSERT_TRUE(g && g2 && p1 && p3);
  ASSERT_TRUE(g->element(3).pending());

  // A host's references: to entities, by name, copies of members (one pending).
  vdaObjectPtr to_p1(p1), by_name(utString("P2")), member_copy(g->element(2)), pending_copy(g->element(3));
  vdaObjectPtr to_group(g), to_set(doomed->find("L"));
  ASSERT_EQ(by_name(), doomed->find("P2"));
  ASSERT_TRUE(pending_copy.pending());

  // Another file: its group holds members of the doomed file and one of its
  // own, and the doomed file's group holds one of its entities.
  vdaFile other;
  auto* own_point = new vdaPoint;
  auto* outside = new vdaGroup;
  outside->set_element(0, vdaObjectPtr(p1));
  outside->set_element(1, vdaObjectPtr(own_point));
  g->set_element(5, vdaObjectPtr(own_point));
  // A prototype made in the other file holds a member of the doomed one.
  auto* prototype = new vdaGroup;
  prototype->set_element(0, vdaObjectPtr(p3));
  vdaFactory registration(group_becomes_prototype ? "TEARDOWN_A" : "TEARDOWN_B", prototype);
  std::unique_ptr<vdaFactory> doomed_prototype;
  if (group_becomes_prototype) doomed_prototype = std::make_unique<vdaFactory>("TEARDOWN_G2", g2);
  ASSERT_EQ(own_point->num_references(), 2);
  ASSERT_EQ(prototype->element(0)(), p3);
  delete doomed;

  for (const vdaObjectPtr* r : {&to_p1, &by_name, &member_copy, &pending_copy, &to_group, &to_set})
    expect_null(*r, "a host's reference");
  expect_null(outside->element(0), "another file's member");
  EXPECT_EQ(outside->element(1)(), own_point);
  EXPECT_EQ(own_point->num_references(), 1);  // the doomed group let go of its member
  expect_null(prototype->element(0), "a prototype's member");
  if (group_becomes_prototype) {
    // The group lives on, detached, holding only null members.
    ASSERT_EQ(g2->num_elements(), 2);
    expect_null(g2->element(0), "the surviving group's member");
    expect_null(g2->element(1), "the surviving group's member");
    EXPECT_EQ(g2->num_references(), 0);
  }
  // Everything that lived on can still be assigned and destroyed.
  to_p1 = vdaObjectPtr(own_point);
  EXPECT_EQ(own_point->num_references(), 2);
  member_copy = pending_copy;
  expect_null(member_copy, "an assigned reference");
  delete outside;
  EXPECT_EQ(own_point->num_references(), 1);
}

INSTANTIATE_TEST_SUITE_P(FileTeardown, TeardownFromOutside, ::testing::Bool());

// A layered file like the small generated kind: sets of points, point sets
// and curves with a group of the layer's curves and the layer before's.
std::string layers_file(int layers) {
  std::vector<std::string> texts = {"H = HEADER / 0"};
  for (int l = 0; l < layers; ++l) {
    const std::string n = std::to_string(l);
    texts.push_back("L" + n + " = BEGINSET");
    texts.push_back("P" + n + " = POINT / 1.,2.," + n + ".");
    texts.push_back("S" + n + " = PSET / 2,1.,1.,1.,2.,2.," + n + ".");
    texts.push_back("C" + n + " = CURVE / 1,0.,1.,2,0.,1.,0.,1.,0.," + n + ".");
    texts.push_back("G" + n + " = GROUP / " + (l ? "3,C" + n + ",P" + n + ",C" + std::to_string(l - 1) : "2,C0,P0"));
    texts.push_back("L" + n + " = ENDSET");
  }
  texts.push_back("H = END");
  return records(texts);
}

std::vector<const vdaObjectPtr*> members_of(vdaObject* e) {
  std::vector<const vdaObjectPtr*> members;
  if (auto* g = as<vdaGroup>(e))
    for (int i = 0; i < g->num_elements(); ++i) members.push_back(&g->element(i));
  if (auto* s = as<vdaBeginSet>(e))
    for (int i = 0; i < s->num_elements(); ++i) members.push_back(&s->element(i));
  return members;
}

// A host deletes entities one by one in any order, holders and members
// alike, then lets the file go: every reference follows the model after each
// step, and the host's references read null at the end.
TEST(FileTeardown, EntitiesDeletedOneByOneInAnyOrderThenTheFile) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto* file = new vdaFile;
    ASSERT_EQ(read_text(*file, layers_file(8)).result, 1);
    std::vector<vdaObject*> alive = vdatest::entities(*file);
    std::vector<std::unique_ptr<vdaObjectPtr>> held;
    std::vector<vdaObject*> designated;
    for (vdaObject* e : alive) {
      held.push_back(std::make_unique<vdaObjectPtr>(e));
      designated.push_back(e);
    }
    std::mt19937 random(seed);
    std::shuffle(alive.begin(), alive.end(), random);
    const std::size_t deleted = alive.size() * (seed % 3 + 1) / 4;  // a quarter, half or three quarters
    for (std::size_t k = 0; k < deleted; ++k) {
      vdaObject* gone = alive[k];
      delete gone;
      for (std::size_t i = 0; i < held.size(); ++i) {
        if (designated[i] == gone) designated[i] = nullptr;
        ASSERT_EQ((*held[i])(), designated[i]) << "reference " << i << " after " << k + 1 << " deletions";
      }
      for (std::size_t j = k + 1; j < alive.size(); ++j)
        for (const vdaObjectPtr* member : members_of(alive[j]))
          ASSERT_TRUE((*member)() == nullptr ||
                      std::find(alive.begin() + static_cast<std::ptrdiff_t>(k) + 1, alive.end(), (*member)()) !=
                          alive.end())
              << alive[j]->name() << " holds a deleted entity";
    }
    // What is left holds and is held as read; a host's reference more each.
    for (std::size_t j = deleted; j < alive.size(); ++j) {
      int held_by_file = 0;
      for (std::size_t i = deleted; i < alive.size(); ++i)
        for (const vdaObjectPtr* member : members_of(alive[i])) held_by_file += (*member)() == alive[j];
      EXPECT_EQ(alive[j]->num_references(), held_by_file + 1) << alive[j]->name();
    }
    delete file;
    for (const auto& reference : held) expect_null(*reference, "a host's reference after the file");
  }
}

// A reference held within that a host moves, copies and reassigns keeps its
// registration straight: the group's array grows (its members move), a
// member is replaced by one into another file and back.
TEST(FileTeardown, MembersThatMoveAndChangeStillGoWithTheFile) {
  vdaFile keeper;
  auto* outsider = new vdaPoint;
  auto* file = new vdaFile;
  ASSERT_EQ(read_text(*file, layers_file(3)).result, 1);
  auto* g = as<vdaGroup>(file->find("G1"));
  vdaObject* p2 = file->find("P2");
  ASSERT_TRUE(g && p2);
  for (int i = 3; i < 40; ++i) g->set_element(i, vdaObjectPtr(p2));  // the array moves several times
  g->set_element(0, vdaObjectPtr(outsider));
  g->set_element(1, g->element(5));  // a member copied from the same array
  vdaObjectPtr host_copy(g->element(2));
  EXPECT_EQ(p2->num_references(), 38 + 2);  // the group's 38, G2's and the set L2's
  EXPECT_EQ(outsider->num_references(), 1);
  delete file;
  EXPECT_EQ(outsider->num_references(), 0);
  expect_null(host_copy, "a host's copy of a member");
}

// Entities of a host class: one aligned beyond the usual and one larger
// than the blocks the file keeps take the global allocator's, and go with
// their file or alone all the same.
struct alignas(64) WideEntity : TestEntity {
  double lanes[8] = {};
};
struct LargeEntity : TestEntity {
  char bytes[2000] = {};
};

TEST(FileTeardown, EntitiesOfEverySizeAndAlignmentComeAndGo) {
  auto* file = new vdaFile;
  std::vector<vdaObject*> made;
  for (int i = 0; i < 300; ++i) {
    auto* wide = new WideEntity;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
    made.push_back(wide);
    made.push_back(new LargeEntity);
    made.push_back(new TestEntity);
  }
  for (std::size_t i = 0; i < made.size(); i += 2) delete made[i];  // every other one by hand
  EXPECT_EQ(file->num_entities(), 450);
  auto* again = new TestEntity;  // takes a block given back
  again->value = 7;
  EXPECT_EQ(again->value, 7);
  delete file;
}

// A host's group that looks at its members as it goes, as a host class
// that writes a log of what it held would.
std::vector<std::string> seen_by_going_group;
struct LoggingGroup : vdaGroup {
  ~LoggingGroup() override {
    for (int i = 0; i < num_elements(); ++i)
      seen_by_going_group.push_back(element(i)() ? std::string(element(i)()->name().c_str()) : "null");
  }
};

// Members made before their group and after it: whichever way round, the
// group goes first and finds every member still there.
TEST(FileTeardown, AHoldersDestructorStillFindsWhatItHolds) {
  seen_by_going_group.clear();
  auto* file = new vdaFile;
  auto* before = new vdaPoint;
  before->rename(utString("BEFORE"));
  auto* group = new LoggingGroup;
  auto* after = new vdaPoint;
  after->rename(utString("AFTER"));
  group->set_element(0, vdaObjectPtr(before));
  group->set_element(1, vdaObjectPtr(after));
  auto* set = new vdaBeginSet;  // a second holder of the same members
  set->set_element(0, vdaObjectPtr(before));
  set->set_element(1, vdaObjectPtr(after));
  delete file;
  EXPECT_EQ(seen_by_going_group, (std::vector<std::string>{"BEFORE", "AFTER"}));
}

}  // namespace
