/*
 * Points at an entity through the record that manages it, never directly. The reference stores
 * that record and its slot there, so the record can reach it when the entity goes or when its
 * references move to another record. A reference made from a name may be pending: it has a record,
 * but no entity yet.
 */
#include "vda/core/vdaObjectPtr.h"

#include "vda/core/vdaObject.h"
#include "vda/core/vdaObjectManager.h"
#include "vda/core/vdaObjectSystem.h"

vdaObjectPtr::vdaObjectPtr(const utString& name) {
  vdaObjectSystem::initialize_system();
  vdaObjectSystem::ptr_created(this, name);
}

vdaObjectPtr::vdaObjectPtr(vdaObject* entity) {
  if (!entity) return;
  vdaObjectSystem::initialize_system();
  entity->manager()->add_pointer(this);
}

vdaObjectPtr::vdaObjectPtr(const vdaObjectPtr& other) {
  if (other.m_manager) other.m_manager->add_pointer(this);
}

vdaObjectPtr::vdaObjectPtr(vdaObjectPtr&& other) noexcept
    : m_manager(other.m_manager), m_location(other.m_location), m_held_within(other.m_held_within) {
  if (m_manager) {
    // The slot is pointed at this object in place; nothing is allocated, which lets the move be
    // noexcept.
    m_manager->m_references[m_location] = vdaObjectManager::entry_of(this);
    other.m_manager = nullptr;
    other.m_location = -1;
    other.m_held_within = 0;
  }
}

vdaObjectPtr::~vdaObjectPtr() { leave(); }

void vdaObjectPtr::leave() noexcept {
  // Held within a file that goes: the target goes with it and does not ask.
  if (m_manager && !(m_held_within && m_held_within == vdaObjectManager::s_file_going))
    m_manager->delete_pointer(this);
  m_manager = nullptr;
  m_location = -1;
  m_held_within = 0;
}

vdaObjectPtr& vdaObjectPtr::operator=(const vdaObjectPtr& other) {
  if (this == &other) return *this;
  if (m_manager == other.m_manager && m_manager) return *this;  // already registered there
  // Leaving comes first: if add_pointer then runs out of memory, this reference is null rather
  // than half registered.
  leave();
  if (other.m_manager) other.m_manager->add_pointer(this);
  return *this;
}

vdaObjectPtr& vdaObjectPtr::operator=(vdaObjectPtr&& other) noexcept {
  if (this == &other) return *this;
  leave();
  m_manager = other.m_manager;
  m_location = other.m_location;
  m_held_within = other.m_held_within;
  if (m_manager) {
    m_manager->m_references[m_location] = vdaObjectManager::entry_of(this);
    other.m_manager = nullptr;
    other.m_location = -1;
    other.m_held_within = 0;
  }
  return *this;
}

// Entities are compared, not names, so null and pending references all count as equal.
int vdaObjectPtr::operator==(const vdaObjectPtr& other) const noexcept {
  return (*this)() == other();
}

vdaObjectPtr::operator void*() const noexcept { return (*this)(); }

vdaObject* vdaObjectPtr::operator->() const noexcept { return (*this)(); }

// The reference must be neither null nor pending here.
vdaObject& vdaObjectPtr::operator*() const noexcept { return *(*this)(); }

vdaObject* vdaObjectPtr::operator()() const noexcept { return m_manager ? m_manager->object() : nullptr; }

int vdaObjectPtr::pending() const noexcept { return m_manager && !m_manager->object(); }

const utString& vdaObjectPtr::pending_name() const noexcept {
  static const utString none("");
  return pending() ? m_manager->system_name() : none;
}

// Hashes the bytes of the pointer itself, not what it points at.
unsigned int co_hash_pointer(const void* pointer) noexcept { return co_hash(&pointer, sizeof pointer); }

// A pending reference hashes as a null one, so its hash can change when the entity arrives.
unsigned int co_hash(const vdaObjectPtr& reference) noexcept { return co_hash_pointer(reference()); }

utString vda_reference_name(const vdaObjectPtr& reference) {
  const vdaObject* target = reference();
  return target ? target->name() : reference.pending_name();
}
