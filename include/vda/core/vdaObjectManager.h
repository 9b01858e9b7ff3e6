// vdaObjectManager: the bookkeeping record of one entity in its file, and the
// placeholder that stands for a name references wait for.
#ifndef VDA_CORE_VDAOBJECTMANAGER_H
#define VDA_CORE_VDAOBJECTMANAGER_H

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
  /// Unregisters `reference` in constant time.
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
  int visited() const noexcept { return m_visited; }
  void set_visited(int visited) noexcept { m_visited = visited; }
  int validated() const noexcept { return m_validated; }
  void set_validated(int validated) noexcept { m_validated = validated; }
  int num_references() const noexcept { return m_reference_count; }

 private:
  friend class vdaObjectManagerIT;
  friend class vdaObjectPtr;
  friend class vdaFile;

  int m_visited = 0;
  int m_validated = 0;
  vdaObject* m_object = nullptr;
  vdaFile* m_file = nullptr;
  int m_system_location = -1;
  utString m_system_name;
  vdaObjectPtrcoDynArrPtrcoPtrcoDynArr m_references;
  intcoStack m_free_locations;
  int m_reference_count = 0;
  // A factory prototype: kept alive and hidden from every walk of its file.
  bool m_prototype = false;
  // A placeholder made while reading: the record and column of the first
  // reference to its name, for the report when nothing declares it.
  vdaPlace m_first_reference;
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
