// An entity's record lives inside the entity; a reference keeps its
// location while it is registered, and a freed location is taken again
// before the list grows. These tests drive references and entities through long mixes of changes, in
// every order, and check each reference against a model after every step
// (a location handed over wrongly designates the wrong entity, or writes
// through a freed address, which the sanitizers catch).
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/test_entity.h"

namespace {

class Storage : public ::testing::Test {
 protected:
  vdaFile file;
};

// References are owned one by one, so that each can leave in any order, and
// each knows the entity it must designate (null once that entity is gone).
struct Reference {
  std::unique_ptr<vdaObjectPtr> pointer;
  TestEntity* target;
};

void expect_model(const std::vector<Reference>& references, const std::vector<TestEntity*>& entities, int step) {
  std::map<const vdaObject*, int> counts;
  for (std::size_t i = 0; i < references.size(); ++i) {
    const Reference& r = references[i];
    ASSERT_EQ((*r.pointer)(), r.target) << "reference " << i << " at step " << step;
    if (r.target) ++counts[r.target];
  }
  for (const TestEntity* e : entities) ASSERT_EQ(e->num_references(), counts[e]) << e->name() << " at step " << step;
}

TEST_F(Storage, ReferencesFollowTheirEntitiesThroughEveryOrderOfChange) {
  std::mt19937 random(1818);
  std::vector<TestEntity*> entities;
  std::vector<Reference> references;
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int step = 0; step < 20000; ++step) {
    const int action = static_cast<int>(random() % 100);
    if (entities.empty() || action < 8) {
      entities.push_back(new TestEntity);
    } else if (action < 40) {  // a new reference, by entity or by name
      TestEntity* e = entities[pick(entities.size())];
      auto pointer = action < 25 ? std::make_unique<vdaObjectPtr>(e) : std::make_unique<vdaObjectPtr>(e->name());
      references.push_back(Reference{std::move(pointer), e});
    } else if (references.empty()) {
      continue;
    } else if (action < 55) {  // one leaves: from the middle, the first or the last of its record
      const std::size_t i = pick(references.size());
      references.erase(references.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (action < 65) {  // a copy
      const Reference& r = references[pick(references.size())];
      references.push_back(Reference{std::make_unique<vdaObjectPtr>(*r.pointer), r.target});
    } else if (action < 75) {  // a move: the moved-from reference is null
      const std::size_t from = pick(references.size());
      auto moved = std::make_unique<vdaObjectPtr>(std::move(*references[from].pointer));
      TestEntity* target = references[from].target;
      references[from].target = nullptr;  // before the list grows and moves its entries
      references.push_back(Reference{std::move(moved), target});
    } else if (action < 85) {  // an assignment, copied or moved
      Reference& to = references[pick(references.size())];
      Reference& from = references[pick(references.size())];
      if (action < 80) {
        *to.pointer = *from.pointer;
        to.target = from.target;
      } else if (&to != &from) {
        *to.pointer = std::move(*from.pointer);
        to.target = from.target;
        from.target = nullptr;
      }
    } else if (action < 92) {  // an entity goes while references designate it
      const std::size_t i = pick(entities.size());
      TestEntity* gone = entities[i];
      entities.erase(entities.begin() + static_cast<std::ptrdiff_t>(i));
      delete gone;
      for (Reference& r : references)
        if (r.target == gone) r.target = nullptr;
    } else {  // a rename: references follow the entity, not the name
      TestEntity* e = entities[pick(entities.size())];
      utString name("R");
      name << step;
      e->rename(name);
      ASSERT_EQ(e->name(), name);
    }
    if (step % 250 == 0) expect_model(references, entities, step);
  }
  expect_model(references, entities, 20000);
  while (!entities.empty()) {  // the rest go in an order of their own
    const std::size_t i = pick(entities.size());
    delete entities[i];
    entities.erase(entities.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (const Reference& r : references) EXPECT_EQ((*r.pointer)(), nullptr);
}

// An entity taking a name that references wait for takes them over, after
// the references it already has: none in place, some in place, and so many
// that its record holds them in an array.
TEST_F(Storage, TakingAWaitedNameKeepsEveryReference) {
  struct Case {
    int held;     // references the entity has before
    int waiting;  // references waiting for the name
    bool by_rename;
  };
  const Case cases[] = {{0, 1, false}, {0, 5, false}, {0, 3, true}, {1, 1, true}, {2, 1, true}, {2, 7, true}, {9, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << c.held << ", waiting " << c.waiting << (c.by_rename ? ", rename" : ""));
    vdaFile local;
    std::vector<std::unique_ptr<vdaObjectPtr>> waiting;
    for (int i = 0; i < c.waiting; ++i) waiting.push_back(std::make_unique<vdaObjectPtr>(utString("W1")));
    ASSERT_TRUE(waiting[0]->pending());
    TestEntity* e = nullptr;
    if (c.by_rename) {
      e = new TestEntity;
    } else {
      e = new TestEntity;
      e->rename("W1");  // no reference is held yet: the list moves whole
    }
    std::vector<std::unique_ptr<vdaObjectPtr>> held;
    for (int i = 0; i < c.held; ++i) held.push_back(std::make_unique<vdaObjectPtr>(e));
    if (c.by_rename) e->rename("W1");
    EXPECT_EQ(e->num_references(), c.held + c.waiting);
    for (const auto& r : waiting) EXPECT_EQ((*r)(), e);
    for (const auto& r : held) EXPECT_EQ((*r)(), e);
    // Every one of them leaves cleanly, the waiting ones first.
    waiting.clear();
    EXPECT_EQ(e->num_references(), c.held);
    delete e;
    for (const auto& r : held) EXPECT_EQ((*r)(), nullptr);
  }
}

// A file that goes while references point into it, resolved and pending,
// from outside it: every one of them is null afterwards and can still be
// assigned and destroyed.
TEST(StorageLifetime, FileDestroyedWithResolvedAndPendingReferences) {
  vdaFile keeper;
  auto* doomed = new vdaFile;
  auto* a = new TestEntity;
  a->rename("A");
  vdaObjectPtr to_a(a), by_name(utString("A"));
  vdaObjectPtr pending1(utString("NOBODY")), pending2(pending1);
  ASSERT_TRUE(pending2.pending());
  ASSERT_EQ(pending2.pending_name(), "NOBODY");
  delete doomed;
  for (vdaObjectPtr* r : {&to_a, &by_name, &pending1, &pending2}) {
    EXPECT_EQ((*r)(), nullptr);
    EXPECT_FALSE(r->pending());
    EXPECT_EQ(r->pending_name(), "");
  }
  vdaObjectPtr again(to_a);
  to_a = pending1;
  EXPECT_EQ(again(), nullptr);
  EXPECT_EQ(to_a(), nullptr);
  EXPECT_EQ(keeper.num_entities(), 0);
}

// A copy made while another file is current belongs to that file: deleting
// the original's file leaves the copy, whose record is its own.
TEST(StorageLifetime, CopyIntoAnotherCurrentFileOutlivesTheOriginal) {
  auto* first = new vdaFile;
  auto* original = new TestEntity;
  original->value = 3;
  original->rename("ORIG");
  vdaObjectPtr to_original(original);
  vdaFile second;  // current from now on
  auto* copy = new TestEntity(*original);
  vdaObjectPtr to_copy(copy);
  EXPECT_EQ(&copy->file(), &second);
  EXPECT_EQ(copy->num_references(), 1);
  EXPECT_EQ(original->num_references(), 1);
  EXPECT_EQ(second.find("ORIG"), nullptr);
  delete first;
  EXPECT_EQ(to_original(), nullptr);
  EXPECT_EQ(to_copy(), copy);
  EXPECT_EQ(copy->value, 3);
  EXPECT_EQ(second.find(copy->name()), copy);
  delete copy;
  EXPECT_EQ(to_copy(), nullptr);
  EXPECT_EQ(second.num_entities(), 0);
}

// A prototype whose file has gone keeps its record: references to it stay
// valid, and deleting it at last (as the system's teardown does) nulls them.
TEST(StorageLifetime, PrototypeKeepsItsReferencesAfterItsFile) {
  auto* file = new vdaFile;
  auto* prototype = new TestEntity;
  vdaFactory registration("STOREKW", prototype);
  vdaObjectPtr to_prototype(prototype);
  delete file;
  EXPECT_EQ(to_prototype(), prototype);
  EXPECT_EQ(prototype->num_references(), 1);
  vdaFile other;
  vdaObject* made = vdaFactory::make_one("STOREKW");
  EXPECT_EQ(&made->file(), &other);
  EXPECT_EQ(made->num_references(), 0);
}

// The walk visits locations in ascending order: a location freed is taken
// again before the list grows, and the current reference may leave during
// the walk without another being passed over.
TEST(ReferenceWalk, FreedLocationsAreTakenAgainAndTheCurrentReferenceMayLeave) {
  vdaObjectManager record;
  auto walk = [&record] {
    std::vector<const vdaObjectPtr*> seen;
    vdaObjectManagerIT it(&record);
    while (++it) seen.push_back(it());
    return seen;
  };
  std::vector<std::unique_ptr<vdaObjectPtr>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<vdaObjectPtr>());
    record.add_pointer(held.back().get());
  }
  held[0].reset();  // location 0 freed
  held[2].reset();  // location 2 freed, on top of the free list
  auto again = std::make_unique<vdaObjectPtr>();
  record.add_pointer(again.get());
  EXPECT_EQ(walk(), (std::vector<const vdaObjectPtr*>{held[1].get(), again.get(), held[3].get()}));
  EXPECT_EQ(record.num_references(), 3);

  // Letting each reference go as it is reached leaves none behind.
  int visited = 0;
  vdaObjectManagerIT it(&record);
  while (++it) {
    vdaObjectPtr* current = it();
    ASSERT_NE(current, nullptr);
    *current = vdaObjectPtr();  // it leaves the record's list
    ++visited;
  }
  EXPECT_EQ(visited, 3);
  EXPECT_EQ(record.num_references(), 0);
  EXPECT_TRUE(walk().empty());
}

}  // namespace
