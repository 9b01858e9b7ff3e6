// vdaObjectPtr: a reference to an entity by its bookkeeping record.
//
// A reference is null, resolved (designates an entity) or pending (waits for
// an entity to declare a name). It registers its own address in its manager's
// list, so that deleting an entity, or an entity taking over a pending name,
// updates every reference at once. Copies and moves re-register in constant
// time; no reference is ever left pointing at freed memory.
#ifndef VDA_CORE_VDAOBJECTPTR_H
#define VDA_CORE_VDAOBJECTPTR_H

#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"

class vdaObject;
class vdaObjectManager;

class VDA_API vdaObjectPtr {
 public:
  /// A null reference.
  vdaObjectPtr() noexcept = default;
  /// A reference by name in the current file: resolved when an entity holds
  /// the name, pending otherwise. An empty name gives a null reference.
  explicit vdaObjectPtr(const utString& name);
  /// A reference to `entity`; null for a null entity.
  vdaObjectPtr(vdaObject* entity);  // NOLINT: implicit by design
  vdaObjectPtr(const vdaObjectPtr& other);
  vdaObjectPtr(vdaObjectPtr&& other) noexcept;
  ~vdaObjectPtr();
  vdaObjectPtr& operator=(const vdaObjectPtr& other);
  vdaObjectPtr& operator=(vdaObjectPtr&& other) noexcept;

  /// Compares the designated entities; null and pending count as null.
  int operator==(const vdaObjectPtr& other) const noexcept;
  int operator!=(const vdaObjectPtr& other) const noexcept { return !(*this == other); }
  /// The designated entity, or null for a null or pending reference.
  operator void*() const noexcept;
  vdaObject* operator->() const noexcept;
  vdaObject& operator*() const noexcept;
  vdaObject* operator()() const noexcept;

  /// 1 while the reference waits for a name.
  int pending() const noexcept;
  /// The name a pending reference waits for: the name it was read or built
  /// with, kept when no statement declared it. Empty for any other.
  const utString& pending_name() const noexcept;

 private:
  friend class vdaObjectManager;

  int location() const noexcept { return m_location; }
  void set_manager(vdaObjectManager* manager) noexcept { m_manager = manager; }
  void set_manager_location(int location) noexcept { m_location = location; }
  void leave() noexcept;

  vdaObjectManager* m_manager = nullptr;
  int m_location = -1;
  // Non-zero while the reference lies in an entity of the file it designates
  // into: that file's location + 1. When the file goes, such a reference and
  // its target go together, and neither tells the other (see
  // vdaObjectManager::hold_within).
  int m_held_within = 0;
};

/// Hash of a reference: the designated entity's address; null and pending
/// references hash as the null address, so equal references hash equal.
VDA_API unsigned int co_hash(const vdaObjectPtr& reference) noexcept;
/// The name writers put for a reference: the current name of the designated
/// entity, the awaited name of a pending one, and empty for a null one (the
/// statement keeps its shape and reads back as a null reference).
VDA_API utString vda_reference_name(const vdaObjectPtr& reference);
/// Hash of a pointer's bytes.
VDA_API unsigned int co_hash_pointer(const void* pointer) noexcept;

using vdaObjectPtrcoDynArr = coDynArr<vdaObjectPtr>;
using vdaObjectPtrcoPageArr = coPageArr<vdaObjectPtr>;
using vdaObjectPtrcoStack = coStack<vdaObjectPtr>;
using vdaObjectPtrcoDynArrPtrcoPtrcoDynArr = coDynArr<vdaObjectPtr*>;

#endif
