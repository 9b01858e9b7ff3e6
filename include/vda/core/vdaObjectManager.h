// vdaObjectManager: the bookkeeping record of one entity in its file, and the
// placeholder that stands for a name references wait for.
//
// An entity's record lives inside the entity (a file of many small entities
// would otherwise pay an allocation per entity for it); a placeholder is
// allocated on its own, and hands its references over to the entity that
// declares its name.
#ifndef VDA_CORE_VDAOBJECTMANAGER_H
#define VDA_CORE_VDAOBJECTMANAGER_H

#include <cstdint>
#include <cstring>
#include <utility>

#include "vda/core/vdaObjectPtr.h"
#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"
#include "vda/io/vdaIOError.h"

class vdaFile;
class vdaObject;

class VDA_API vdaObjectManager {
 public:
  vdaObjectManager() = default;
  vdaObjectManager(const vdaObjectManager&) = delete;
  vdaObjectManager& operator=(const vdaObjectManager&) = delete;
  /// Makes every reference that still designates this record a null one.
  ~vdaObjectManager();

  /// Registers `reference` in constant time, reusing freed locations first.
  void add_pointer(vdaObjectPtr* reference);
  /// Unregisters `reference` in constant time; the others keep their
  /// locations.
  void delete_pointer(vdaObjectPtr* reference);
  /// Moves every reference of `from` over to this record (references keep
  /// their objects; only their registration changes).
  void take_references(vdaObjectManager& from);

  vdaObject* object() const noexcept { return m_object; }
  void set_object(vdaObject* object) noexcept { m_object = object; }
  vdaFile* file() const noexcept { return m_file; }
  void set_file(vdaFile* file) noexcept { m_file = file; }
  int system_location() const noexcept { return m_system_location; }
  void set_system_location(int location) noexcept { m_system_location = location; }
  const utString& system_name() const noexcept { return m_system_name; }
  void set_system_name(const utString& name) { m_system_name = name; }
  /// Flags: any non-zero value is kept as 1.
  int visited() const noexcept { return m_visited; }
  void set_visited(int visited) noexcept { m_visited = visited != 0; }
  int validated() const noexcept { return m_validated; }
  void set_validated(int validated) noexcept { m_validated = validated != 0; }
  int num_references() const noexcept { return m_reference_count; }

 private:
  friend class vdaObjectManagerIT;
  friend class vdaObjectPtr;
  friend class vdaFile;
  friend class vdaBeginSet;
  friend class vdaGroup;

  /// Marks `reference`, which lies in `holder`'s own storage, as held within
  /// the file when holder and target belong to the same file: when that
  /// file is destroyed, the two go together and skip telling each other.
  /// Anything else (a host's reference, one into another file, a
  /// prototype's) stays as it is and is told as always.
  static void hold_within(vdaObjectPtr& reference, const vdaObject& holder) noexcept;

  vdaObject* m_object = nullptr;
  vdaFile* m_file = nullptr;
  utString m_system_name;
  // A location is the registered reference, or, once freed, a free mark
  // (odd, so never a reference's address) holding the next free location:
  // the free list costs no storage of its own, and a registered reference
  // keeps its location, so a walk may let the current one go.
  static bool is_reference(const vdaObjectPtr* entry) noexcept {
    return entry && (reinterpret_cast<std::uintptr_t>(entry) & 1u) == 0;
  }
  // A registered reference held within the file carries this mark too, so
  // that its target, going with the file, passes it by unread.
  static constexpr std::uintptr_t held_within_mark = 2u;
  static vdaObjectPtr* entry_of(vdaObjectPtr* reference) noexcept {
    const std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(reference);
    return reinterpret_cast<vdaObjectPtr*>(reference->m_held_within ? bits | held_within_mark : bits);
  }
  static vdaObjectPtr* reference_of(vdaObjectPtr* entry) noexcept {
    return reinterpret_cast<vdaObjectPtr*>(reinterpret_cast<std::uintptr_t>(entry) & ~held_within_mark);
  }
  static bool held_within(const vdaObjectPtr* entry) noexcept {
    return (reinterpret_cast<std::uintptr_t>(entry) & held_within_mark) != 0;
  }
  // While a file is destroyed with its references held within skipped: its
  // location + 1 (0 otherwise), for the references that go with it.
  static thread_local int s_file_going;
  // Most entities have one or two references (a set and a group hold a
  // curve): they are held in place, and an array is allocated only for a
  // third.
  class ReferenceList {
   public:
    ReferenceList() noexcept : m_few{nullptr, nullptr} {}
    ReferenceList(const ReferenceList&) = delete;
    ReferenceList& operator=(const ReferenceList&) = delete;
    ~ReferenceList() { clear(); }
    int size() const noexcept { return m_size; }
    vdaObjectPtr*& operator[](int location) noexcept { return m_capacity ? m_many[location] : m_few[location]; }
    vdaObjectPtr* operator[](int location) const noexcept { return m_capacity ? m_many[location] : m_few[location]; }
    void append(vdaObjectPtr* entry);
    void clear() noexcept;
    void swap(ReferenceList& other) noexcept {
      // Whichever member is active, its bytes are what moves.
      unsigned char held[sizeof m_few];
      std::memcpy(held, &m_few, sizeof held);
      std::memcpy(&m_few, &other.m_few, sizeof held);
      std::memcpy(&other.m_few, held, sizeof held);
      std::swap(m_size, other.m_size);
      std::swap(m_capacity, other.m_capacity);
    }

   private:
    static constexpr int in_place = 2;
    union {
      vdaObjectPtr* m_few[in_place];  // while m_capacity is 0
      vdaObjectPtr** m_many;          // m_capacity entries
    };
    int m_size = 0;
    int m_capacity = 0;
  };
  ReferenceList m_references;
  int m_first_free = -1;
  int m_reference_count = 0;
  int m_system_location = -1;
  unsigned char m_visited = 0;
  unsigned char m_validated = 0;
  // A factory prototype: kept alive and hidden from every walk of its file.
  bool m_prototype = false;
  // The record goes with its whole file: references held within are passed by.
  bool m_going_with_file = false;
  // Its entity holds a reference held within, and its file lists it so.
  bool m_holds_within = false;
};

/// Walks the references registered with one manager, in index order.
class VDA_API vdaObjectManagerIT {
 public:
  explicit vdaObjectManagerIT(vdaObjectManager* manager) noexcept : m_manager(manager) {}
  /// Moves to the next registered reference; 0 when there is none.
  int operator++();
  /// The reference at the current index, or null.
  vdaObjectPtr* operator()() const noexcept;

 private:
  vdaObjectManager* m_manager;
  int m_index = -1;
};

#endif
