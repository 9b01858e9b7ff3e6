/*
 * Keeps the list of references that point at one entity, or at a placeholder for it. A slot holds
 * either a reference or a free mark, and a reference knows its slot, so leaving takes no search.
 * When the record is destroyed, the references still listed become null, except those held within
 * a file that goes as a whole, which are skipped.
 */
#include "vda/core/vdaObjectManager.h"

#include "vda/core/vdaFile.h"
#include "vda/core/vdaObject.h"

// Compared with m_held_within, which is a file's system location plus 1, so 0 matches no held
// reference.
thread_local int vdaObjectManager::s_file_going = 0;

vdaObjectManager::~vdaObjectManager() {
  if (m_reference_count == 0) return;
  for (int location = 0; location < m_references.size(); ++location) {
    vdaObjectPtr* entry = m_references[location];
    if (!is_reference(entry)) continue;
    // Held within the file that goes: its holder has gone or goes too, and
    // will not ask.
    if (m_going_with_file && held_within(entry)) continue;
    vdaObjectPtr* reference = reference_of(entry);
    reference->set_manager(nullptr);
    reference->set_manager_location(-1);
    reference->m_held_within = 0;
  }
}

void vdaObjectManager::hold_within(vdaObjectPtr& reference, const vdaObject& holder) noexcept {
  vdaObjectManager* target = reference.m_manager;
  vdaObjectManager& holder_record = holder.m_record;
  vdaFile* file = holder_record.m_file;
  if (!target || reference.m_held_within || !file || target->m_file != file) return;
  // A prototype outlives its file; whatever it holds or is held by is told.
  if (holder_record.m_prototype || target->m_prototype || file->system_location() < 0) return;
  if (!holder_record.m_holds_within) {
    try {
      file->m_holder_slots.push_back(holder_record.m_system_location);
      holder_record.m_holds_within = true;
    } catch (...) {
      file->m_tell_when_going = true;  // unlisted, it could go after what it holds
    }
  }
  // The plus 1 keeps 0 free to mean not held: the file at location 0 gives 1.
  reference.m_held_within = file->system_location() + 1;
  // Entered again now that m_held_within is set: the destructor tests the entry itself, as the
  // holder and its reference may have gone by then.
  target->m_references[reference.m_location] = entry_of(&reference);
  file->m_holds_within = true;
}

void vdaObjectManager::ReferenceList::append(vdaObjectPtr* entry) {
  if (m_capacity == 0 && m_size < in_place) {
    m_few[m_size] = entry;
  } else if (m_capacity == 0 || m_size == m_capacity) {
    const int capacity = m_capacity ? 2 * m_capacity : 2 * in_place;
    // Allocated before anything changes, so a failed new leaves the list as it was.
    vdaObjectPtr** many = new vdaObjectPtr*[static_cast<std::size_t>(capacity)];
    for (int i = 0; i < m_size; ++i) many[i] = (*this)[i];
    if (m_capacity) delete[] m_many;
    m_many = many;
    m_capacity = capacity;
    m_many[m_size] = entry;
  } else {
    m_many[m_size] = entry;
  }
  ++m_size;
}

void vdaObjectManager::ReferenceList::clear() noexcept {
  if (m_capacity) delete[] m_many;
  m_few[0] = m_few[1] = nullptr;
  m_size = 0;
  m_capacity = 0;
}

void vdaObjectManager::add_pointer(vdaObjectPtr* reference) {
  int location;
  if (m_first_free >= 0) {
    location = m_first_free;
    m_first_free = static_cast<int>(reinterpret_cast<std::uintptr_t>(m_references[location]) >> 1) - 1;
    m_references[location] = entry_of(reference);
  } else {
    location = m_references.size();
    m_references.append(entry_of(reference));
  }
  reference->set_manager_location(location);
  reference->set_manager(this);
  ++m_reference_count;
}

void vdaObjectManager::delete_pointer(vdaObjectPtr* reference) {
  const int location = reference->location();
  // A free slot stores the next free location as an odd number, (next + 1) * 2 + 1. Freeing slot 2
  // and then slot 5 of a full list stores 1 in slot 2 and 7 in slot 5; the next add_pointer takes
  // slot 5 and shifts 7 down to 3, less 1, so slot 2 is the new head.
  const std::uintptr_t free_mark = (static_cast<std::uintptr_t>(m_first_free + 1) << 1) | 1u;
  m_references[location] = reinterpret_cast<vdaObjectPtr*>(free_mark);
  m_first_free = location;
  --m_reference_count;
}

void vdaObjectManager::take_references(vdaObjectManager& from) {
  if (&from == this) return;
  if (m_reference_count == 0) {
    // The usual case, an entity taking a placeholder's references: the list
    // moves whole, free marks and all, and every reference keeps its location.
    m_references.clear();
    m_references.swap(from.m_references);
    m_first_free = from.m_first_free;
    m_reference_count = from.m_reference_count;
    for (int location = 0; location < m_references.size(); ++location)
      if (is_reference(m_references[location])) reference_of(m_references[location])->set_manager(this);
  } else {
    for (int location = 0; location < from.m_references.size(); ++location)
      if (is_reference(from.m_references[location])) add_pointer(reference_of(from.m_references[location]));
  }
  // Emptied so that the destructor of the old record does not null the references that moved.
  from.m_references.clear();
  from.m_first_free = -1;
  from.m_reference_count = 0;
}

// Returns 1 at the next live slot. At the end the index falls back to -1, so one more step starts
// over.
int vdaObjectManagerIT::operator++() {
  if (m_manager) {
    const int n = m_manager->m_references.size();
    for (int i = m_index + 1; i < n; ++i) {
      if (vdaObjectManager::is_reference(m_manager->m_references[i])) {
        m_index = i;
        return 1;
      }
    }
  }
  m_index = -1;
  return 0;
}

// Gives null when the slot was freed since the last step.
vdaObjectPtr* vdaObjectManagerIT::operator()() const noexcept {
  if (!m_manager || m_index < 0 || m_index >= m_manager->m_references.size()) return nullptr;
  vdaObjectPtr* entry = m_manager->m_references[m_index];
  return vdaObjectManager::is_reference(entry) ? vdaObjectManager::reference_of(entry) : nullptr;
}
