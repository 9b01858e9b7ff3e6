#include "vda/core/vdaObjectManager.h"

vdaObjectManager::~vdaObjectManager() {
  for (int location = 0; location < m_references.size(); ++location) {
    vdaObjectPtr* reference = m_references[location];
    reference->set_manager(nullptr);
    reference->set_manager_location(-1);
  }
}

void vdaObjectManager::ReferenceList::append(vdaObjectPtr* entry) {
  if (m_capacity == 0 && m_size < in_place) {
    m_few[m_size] = entry;
  } else if (m_capacity == 0 || m_size == m_capacity) {
    const int capacity = m_capacity ? 2 * m_capacity : 2 * in_place;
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
  const int location = m_references.size();
  m_references.append(reference);
  reference->set_manager_location(location);
  reference->set_manager(this);
}

void vdaObjectManager::delete_pointer(vdaObjectPtr* reference) {
  const int location = reference->location();
  const int last = m_references.size() - 1;
  if (location != last) {
    vdaObjectPtr* moved = m_references[last];
    m_references[location] = moved;
    moved->set_manager_location(location);
  }
  m_references.remove_last();
}

void vdaObjectManager::take_references(vdaObjectManager& from) {
  if (&from == this) return;
  if (m_references.size() == 0) {
    // The usual case, an entity taking a placeholder's references: the list
    // moves whole and every reference keeps its location.
    m_references.swap(from.m_references);
    for (int location = 0; location < m_references.size(); ++location) m_references[location]->set_manager(this);
    from.m_references.clear();
    return;
  }
  for (int location = 0; location < from.m_references.size(); ++location) add_pointer(from.m_references[location]);
  from.m_references.clear();
}

int vdaObjectManagerIT::operator++() {
  if (m_manager && m_index + 1 < m_manager->m_references.size()) {
    ++m_index;
    return 1;
  }
  m_index = -1;
  return 0;
}

vdaObjectPtr* vdaObjectManagerIT::operator()() const noexcept {
  if (!m_manager || m_index < 0 || m_index >= m_manager->m_references.size()) return nullptr;
  return m_manager->m_references[m_index];
}
