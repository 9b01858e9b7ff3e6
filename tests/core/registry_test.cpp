#include <algorithm>
#include <map>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/test_entity.h"

namespace {
const qvuTypeInfo* const test_entity_parents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo* const other_entity_parents[] = {&vdaObject::id, nullptr};
}  // namespace
const qvuTypeInfo TestEntity::id("TestEntity", test_entity_parents);
const qvuTypeInfo OtherEntity::id("OtherEntity", other_entity_parents);

namespace {

// Every test works in a fresh file of its own, which is current.
class Registry : public ::testing::Test {
 protected:
  vdaFile file;
};

std::vector<utString> names_in_slot_order(const vdaFile& f) {
  std::vector<utString> names;
  vdaFileIT it(&f, 0);
  while (++it) names.push_back(it()->name());
  return names;
}

TEST_F(Registry, NewEntitiesTakeSlotsAndAutomaticNames) {
  auto* a = new TestEntity;
  auto* b = new TestEntity;
  EXPECT_EQ(a->name(), "V0");
  EXPECT_EQ(b->name(), "V1");
  EXPECT_EQ(&a->file(), &file);
  EXPECT_EQ(a->num_references(), 0);
  EXPECT_EQ(file.num_entities(), 2);
}

TEST_F(Registry, DeletedSlotIsReusedMostRecentFirst) {
  std::vector<TestEntity*> entities;
  for (int i = 0; i < 4; ++i) entities.push_back(new TestEntity);
  delete entities[2];
  delete entities[1];
  auto* first_reuse = new TestEntity;
  auto* second_reuse = new TestEntity;
  EXPECT_EQ(file.entity_at(1), first_reuse);
  EXPECT_EQ(file.entity_at(2), second_reuse);
  EXPECT_EQ(first_reuse->name(), "V1");
  EXPECT_EQ(file.num_entities(), 4);
}

TEST_F(Registry, AutomaticNameSkipsTakenAndAwaitedNames) {
  auto* a = new TestEntity;
  a->rename("V1");               // slot 0 holds V1
  vdaObjectPtr waiting(utString("V2"));  // a reference waits for V2
  auto* b = new TestEntity;      // slot 1: V1 is taken, V2 is awaited
  EXPECT_NE(b->name(), "V1");
  EXPECT_NE(b->name(), "V2");
  EXPECT_TRUE(waiting.pending());
  auto* c = new TestEntity;
  EXPECT_NE(c->name(), b->name());
}

TEST_F(Registry, AutomaticNamesAfterCollisionsStayCheap) {
  // Declared names V100000..V199999 would make a slot-based search rescan
  // them for every new entity; the per-file counter walks past them once.
  std::vector<TestEntity*> declared;
  for (int i = 0; i < 100000; ++i) {
    auto* e = new TestEntity;
    utString name("V");
    name << (100000 + i);
    e->rename(name);
    declared.push_back(e);
  }
  for (int i = 0; i < 3; ++i) new TestEntity;  // slots 100000.. collide
  EXPECT_EQ(file.entity_at(100000)->name(), "V200000");
  EXPECT_EQ(file.entity_at(100001)->name(), "V200001");
  EXPECT_EQ(file.entity_at(100002)->name(), "V200002");
  auto* reused_slot = declared[5];
  delete reused_slot;
  auto* fresh = new TestEntity;  // slot 5: "V5" is free again
  EXPECT_EQ(fresh->name(), "V5");
}

TEST_F(Registry, RenameRules) {
  auto* a = new TestEntity;
  auto* b = new TestEntity;
  a->rename("P1");
  EXPECT_EQ(a->name(), "P1");
  b->rename("P1");  // taken: nothing changes
  EXPECT_EQ(b->name(), "V1");
  a->rename("P1");  // its own name
  EXPECT_EQ(a->name(), "P1");
  a->rename("");  // an empty name changes nothing
  EXPECT_EQ(a->name(), "P1");
  EXPECT_EQ(file.find("P1"), a);
  EXPECT_EQ(file.find("V0"), nullptr);
}

// The name table under a long mix of creations, renames and deletions,
// growing many times and closing gaps as names leave: after every step each
// name designates exactly its entity, and a name that left designates none.
TEST_F(Registry, NamesFindTheirEntitiesThroughCreationRenameAndDeletion) {
  std::map<std::string, TestEntity*> model;
  std::vector<std::string> gone;
  std::mt19937 random(18);
  auto check_all = [&](int step) {
    for (const auto& [name, entity] : model) ASSERT_EQ(file.find(name.c_str()), entity) << name << " at step " << step;
    for (const std::string& name : gone)
      if (!model.count(name)) ASSERT_EQ(file.find(name.c_str()), nullptr) << name << " at step " << step;
  };
  for (int step = 0; step < 6000; ++step) {
    const int action = static_cast<int>(random() % 10);
    if (action < 5 || model.empty()) {
      auto* e = new TestEntity;
      const std::string name = "N" + std::to_string(random() % 4000);
      e->rename(name.c_str());
      if (e->name() == name.c_str()) {
        model[name] = e;
      } else {
        ASSERT_TRUE(model.count(name)) << name;  // only a taken name is refused
        model[e->name().str()] = e;
      }
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      gone.push_back(it->first);
      if (action < 8) {
        delete it->second;
        model.erase(it);
      } else {
        TestEntity* e = it->second;
        const std::string name = "R" + std::to_string(step);
        model.erase(it);
        e->rename(name.c_str());
        ASSERT_EQ(e->name(), name.c_str());
        model[name] = e;
      }
    }
    if (step % 500 == 0) check_all(step);
  }
  check_all(6000);
  EXPECT_EQ(file.num_entities(), static_cast<int>(model.size()));
}

TEST_F(Registry, ReferencesByNameResolveOrWait) {
  auto* a = new TestEntity;
  a->rename("S1");
  vdaObjectPtr backward(utString("S1"));
  EXPECT_EQ(backward(), a);
  EXPECT_EQ(a->num_references(), 1);

  vdaObjectPtr forward1(utString("S9"));
  vdaObjectPtr forward2(utString("S9"));
  vdaObjectPtr copy_of_pending(forward1);
  EXPECT_TRUE(forward1.pending());
  EXPECT_EQ(forward1(), nullptr);
  EXPECT_TRUE(forward1 == vdaObjectPtr());  // pending equals null

  auto* b = new TestEntity;
  b->rename("S9");
  EXPECT_EQ(forward1(), b);
  EXPECT_EQ(forward2(), b);
  EXPECT_EQ(copy_of_pending(), b);
  EXPECT_EQ(b->num_references(), 3);

  vdaObjectPtr by_automatic_name(utString("V0"));  // nobody holds V0 now
  EXPECT_TRUE(by_automatic_name.pending());
  auto* c = new TestEntity;  // slot 2: V2
  vdaObjectPtr to_c(utString("V2"));
  EXPECT_EQ(to_c(), c);
}

TEST_F(Registry, EmptyNameGivesNullReferenceWithoutPlaceholder) {
  vdaObjectPtr empty(utString(""));
  EXPECT_FALSE(empty.pending());
  EXPECT_EQ(empty(), nullptr);
  auto* a = new TestEntity;
  a->rename("");
  EXPECT_EQ(empty(), nullptr);
}

TEST_F(Registry, TakeoverKeepsExistingReferencesAndOwnFlags) {
  auto* s1 = new TestEntity;
  s1->rename("S1");
  vdaObjectPtr existing(s1);
  vdaObjectPtr waiting(utString("S9"));
  vdaObjectSystem::reentrant_start();  // clear flags, then mark s1 visited
  vdaObjectSystem::reentrant_end();
  s1->rename("S9");
  EXPECT_EQ(existing(), s1);  // not nulled
  EXPECT_EQ(waiting(), s1);
  EXPECT_EQ(s1->num_references(), 2);
  EXPECT_EQ(s1->name(), "S9");
  EXPECT_EQ(file.find("S1"), nullptr);
  // The placeholder is gone: a new reference by name resolves at once.
  vdaObjectPtr later(utString("S9"));
  EXPECT_EQ(later(), s1);
}

TEST_F(Registry, DeletionNullsEveryReference) {
  auto* a = new TestEntity;
  vdaObjectPtr r1(a), r2(a);
  vdaObjectPtr r3(r1);
  EXPECT_EQ(a->num_references(), 3);
  delete a;
  for (const vdaObjectPtr* r : {&r1, &r2, &r3}) {
    EXPECT_EQ((*r)(), nullptr);
    EXPECT_TRUE(*r == vdaObjectPtr());
    EXPECT_FALSE(static_cast<void*>(*r));
  }
  r1 = r2;  // assigning null references is harmless
}

TEST_F(Registry, SelfAssignmentKeepsOneRegistration) {
  auto* a = new TestEntity;
  vdaObjectPtr r(a);
  vdaObjectPtr& alias = r;
  r = alias;
  EXPECT_EQ(a->num_references(), 1);
  vdaObjectPtr other(a);
  r = other;  // same target: still one registration each
  EXPECT_EQ(a->num_references(), 2);
}

TEST_F(Registry, ReferencesSurviveContainerGrowthAndMoves) {
  auto* a = new TestEntity;
  vdaObjectPtrcoDynArr refs;
  for (int i = 0; i < 1000; ++i) refs[i] = vdaObjectPtr(a);  // storage moves many times
  EXPECT_EQ(a->num_references(), 1000);
  vdaObjectPtrcoStack stack;
  for (int i = 0; i < 100; ++i) stack.insert_first(vdaObjectPtr(a));
  EXPECT_EQ(a->num_references(), 1100);
  delete a;
  for (const vdaObjectPtr& r : refs) EXPECT_EQ(r(), nullptr);
  EXPECT_EQ(stack.first()(), nullptr);
}

// Deleting the entity walks its record's references: a freed location walked
// as a reference would write through a stale address (caught by the sanitizers).
TEST_F(Registry, FreedReferenceLocationsAreReusedAndNeverWalked) {
  auto* a = new TestEntity;
  std::vector<std::unique_ptr<vdaObjectPtr>> refs;
  refs.push_back(std::make_unique<vdaObjectPtr>(a));
  refs[0].reset();  // the only one leaves
  EXPECT_EQ(a->num_references(), 0);
  for (int i = 0; i < 10; ++i) refs.push_back(std::make_unique<vdaObjectPtr>(a));
  for (int i : {1, 5, 6, 10}) refs[i].reset();  // the first, inner ones and the last
  EXPECT_EQ(a->num_references(), 6);
  for (int i = 0; i < 3; ++i) refs.push_back(std::make_unique<vdaObjectPtr>(a));  // into freed locations
  vdaObjectPtr moved(std::move(*refs[2]));
  refs[2].reset();
  EXPECT_EQ(moved(), a);
  EXPECT_EQ(a->num_references(), 9);
  auto* b = new TestEntity;
  b->rename("B");
  vdaObjectPtr waiting(utString("A"));
  a->rename("A");  // the placeholder takes a's references over
  EXPECT_EQ(a->num_references(), 10);
  EXPECT_EQ(waiting(), a);
  delete a;
  EXPECT_EQ(moved(), nullptr);
  EXPECT_EQ(waiting(), nullptr);
  for (const auto& r : refs) {
    if (r) EXPECT_EQ((*r)(), nullptr);
  }
}

TEST_F(Registry, ManyWaitingNamesResolveWhileOthersAreDeclared) {
  // Declarations between the references leave taken entries behind, and
  // the index is rebuilt many times over: every name still finds its own.
  const int count = 5000;
  std::vector<vdaObjectPtr> refs;
  refs.reserve(count);
  std::vector<TestEntity*> declared;
  for (int i = 0; i < count; ++i) {
    refs.emplace_back(utString(("W" + std::to_string(i)).c_str()));
    if (i % 3 == 0) {
      auto* entity = new TestEntity;
      entity->rename(("W" + std::to_string(i / 2)).c_str());
      declared.push_back(entity);
    }
  }
  for (int i = 0; i < count; ++i) {
    const vdaObject* found = file.find(("W" + std::to_string(i)).c_str());
    EXPECT_EQ(refs[i](), found) << i;
    EXPECT_EQ(refs[i].pending(), found == nullptr) << i;
    if (!found) EXPECT_EQ(refs[i].pending_name(), ("W" + std::to_string(i)).c_str());
  }
  // A later declaration still resolves a waiting name.
  auto* last = new TestEntity;
  last->rename(("W" + std::to_string(count - 1)).c_str());
  EXPECT_EQ(refs[count - 1](), last);
}

TEST_F(Registry, HashOfNullAndPendingReferencesIsTheNullHash) {
  vdaObjectPtr null_ref;
  vdaObjectPtr pending_ref(utString("NOBODY"));
  EXPECT_EQ(co_hash(null_ref), co_hash(pending_ref));
  EXPECT_EQ(co_hash(null_ref), co_hash_pointer(nullptr));
  auto* a = new TestEntity;
  EXPECT_EQ(co_hash(vdaObjectPtr(a)), co_hash_pointer(a));
}

TEST_F(Registry, IteratorsWalkSlotsInOrder) {
  auto* t1 = new TestEntity;
  auto* o1 = new OtherEntity;
  auto* t2 = new TestEntity;
  vdaObjectPtr ref_to_t2(t2);
  EXPECT_EQ(names_in_slot_order(file), (std::vector<utString>{"V0", "V1", "V2"}));

  std::vector<vdaObject*> unreferenced;
  vdaFileIT free_only(&file, 1);
  while (++free_only) unreferenced.push_back(free_only());
  EXPECT_EQ(unreferenced, (std::vector<vdaObject*>{t1, o1}));
  EXPECT_EQ(free_only(), nullptr);  // after the end

  std::vector<vdaObject*> tests;
  vdaFileTypeIT of_type(&file, TestEntity::id);
  while (++of_type) tests.push_back(of_type());
  EXPECT_EQ(tests, (std::vector<vdaObject*>{t1, t2}));
  vdaFileTypeIT of_base(&file, vdaObject::id);  // exact class only
  EXPECT_EQ(++of_base, 0);
}

TEST_F(Registry, EntityCopyIsANewEntityOfTheCurrentFile) {
  auto* original = new TestEntity;
  original->value = 7;
  original->rename("P1");
  vdaObjectPtr to_original(original);
  auto* copy = new TestEntity(*original);
  EXPECT_EQ(copy->value, 7);
  EXPECT_EQ(copy->name(), "V1");
  EXPECT_EQ(copy->num_references(), 0);
  EXPECT_EQ(to_original(), original);
  *copy = *original;  // data only: the copy keeps its own name
  EXPECT_EQ(copy->name(), "V1");
  EXPECT_EQ(file.num_entities(), 2);
}

TEST(Identity, IsaIsExactAndTypeofFollowsParents) {
  vdaFile file;
  TestEntity* e = new TestEntity;
  EXPECT_TRUE(e->isa(TestEntity::id));
  EXPECT_TRUE(e->typeof(TestEntity::id));
  EXPECT_TRUE(e->typeof(vdaObject::id));
  EXPECT_FALSE(e->isa(vdaObject::id));
  EXPECT_FALSE(e->typeof(OtherEntity::id));
  EXPECT_EQ(&e->objtype(), &TestEntity::id);
  EXPECT_EQ(&TestEntity::type(), &TestEntity::id);
}

TEST(Factory, MakesByExactKeywordAndKeepsFirstRegistration) {
  vdaFile file;
  vdaFactory registration("MYKW", new TestEntity);
  vdaFactory duplicate("MYKW", new OtherEntity);
  EXPECT_EQ(file.num_entities(), 0);  // prototypes are not part of the file

  vdaObject* made = vdaFactory::make_one("MYKW");
  EXPECT_TRUE(made->isa(TestEntity::id));
  EXPECT_EQ(made->name(), "V2");  // slots 0 and 1 hold the prototypes
  EXPECT_TRUE(vdaFactory::make_one("mykw")->isa(vdaUnknown::id));
  EXPECT_TRUE(vdaFactory::make_one("END")->isa(vdaUnknown::id));
  EXPECT_EQ(file.num_entities(), 3);
  EXPECT_EQ(names_in_slot_order(file), (std::vector<utString>{"V2", "V3", "V4"}));
}

TEST(Factory, PrototypesOutliveTheirFile) {
  auto* file = new vdaFile;
  vdaFactory registration("LATEKW", new TestEntity);
  vdaObjectPtr cannot_reach(utString("V0"));  // the prototype's name is not visible
  EXPECT_TRUE(cannot_reach.pending());
  delete file;  // the prototype is detached, not deleted
  vdaFile other;
  vdaObject* made = vdaFactory::make_one("LATEKW");
  EXPECT_TRUE(made->isa(TestEntity::id));
  EXPECT_EQ(&made->file(), &other);
}

TEST(Factory, EveryFactoryObjectCounts) {
  vdaFile file;
  {
    vdaFactory registration("COUNTED", new TestEntity);
    vdaFactory plain;
    vdaFactory copied(registration);
  }
  // The library's own registrations keep the table alive.
  vdaFactory again("COUNTED2", new TestEntity);
  EXPECT_TRUE(vdaFactory::make_one("COUNTED2")->isa(TestEntity::id));
}

TEST(ObjectSystem, NewestFileIsCurrentAndDestroyingItFallsBack) {
  vdaFilecoDynArrPtrcoPtrcoDynArr before;
  vdaObjectSystem::get_all_files(before);
  auto* a = new vdaFile;
  auto* b = new vdaFile;
  EXPECT_EQ(&vdaObjectSystem::file(), b);
  auto* in_b = new TestEntity;
  EXPECT_EQ(&in_b->file(), b);
  vdaObjectSystem::set_current_file(*a);
  auto* in_a = new TestEntity;
  EXPECT_EQ(&in_a->file(), a);
  vdaObjectSystem::set_current_file(*b);
  delete b;  // the lowest remaining location becomes current
  vdaFilecoDynArrPtrcoPtrcoDynArr all;
  vdaObjectSystem::get_all_files(all);
  EXPECT_EQ(&vdaObjectSystem::file(), all[0]);
  delete a;
}

TEST(ObjectSystem, FreshFileWhenNoneIsLeft) {
  vdaFilecoDynArrPtrcoPtrcoDynArr all;
  vdaObjectSystem::get_all_files(all);
  for (vdaFile* f : all) delete f;  // the first file included
  auto* e = new TestEntity;  // must not crash: a fresh file comes on line
  vdaObjectPtr by_name(utString("ANY"));
  EXPECT_TRUE(by_name.pending());
  vdaObjectSystem::get_all_files(all);
  ASSERT_EQ(all.size(), 1);
  EXPECT_EQ(&e->file(), all[0]);
  EXPECT_EQ(&vdaObjectSystem::file(), all[0]);
}

struct RecordingOutput : qvoabsOutput {
  std::string category, text;
  void vprint(const char* c, const char* format, va_list args) override {
    category = c;
    char buffer[256];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    text += buffer;
  }
};

TEST(Messages, GoToAttachedOutputsOrStandardStreams) {
  EXPECT_EQ(&get_vda_stream(), &vda_stream);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  vda_print_message("normal %d\n", 1);
  vda_print_error_message("error %s\n", "two");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "normal 1\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error two\n");

  RecordingOutput normal, errors;
  vda_stream.set_output_stream(&normal);
  vda_stream.set_error_stream(&errors);
  vda_print_message("n=%d", 3);
  vda_print_error_message("e=%s", "x");
  vda_stream.set_output_stream(nullptr);
  vda_stream.set_error_stream(nullptr);
  EXPECT_EQ(normal.category, "vda");
  EXPECT_EQ(normal.text, "n=3");
  EXPECT_EQ(errors.text, "e=x");
}

}  // namespace
