#include "vda/core/vdaObjectManager.h"

vdaObjectManager::~vdaObjectManager() {
  if (m_reference_count == 0) return;
  for (vdaObjectPtr* reference : m_references) {
    if (!is_reference(reference)) continue;
    reference->set_manager(nullptr);
    reference->set_manager_location(-1);
  }
}

void vdaObjectManager::add_pointer(vdaObjectPtr* reference) {
  int location;
  if (m_first_free >= 0) {
    location = m_first_free;
    m_first_free = static_cast<int>(reinterpret_cast<std::uintptr_t>(m_references[location]) >> 1) - 1;
    m_references[location] = reference;
  } else {
    location = m_references.size();
    m_references.append(reference);
  }
  reference->set_manager_location(location);
  reference->set_manager(this);
  ++m_reference_count;
}

void vdaObjectManager::delete_pointer(vdaObjectPtr* reference) {
  const int location = reference->location();
  const std::uintptr_t free_mark = (static_cast<std::uintptr_t>(m_first_free + 1) << 1) | 1u;
  m_references[location] = reinterpret_cast<vdaObjectPtr*>(free_mark);
  m_first_free = location;
  --m_reference_count;
}

void vdaObjectManager::take_references(vdaObjectManager& from) {
  if (&from == this) return;
  for (vdaObjectPtr* reference : from.m_references) {
    if (is_reference(reference)) add_pointer(reference);
  }
  from.m_references.clear();
  from.m_first_free = -1;
  from.m_reference_count = 0;
}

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

vdaObjectPtr* vdaObjectManagerIT::operator()() const noexcept {
  if (!m_manager || m_index < 0 || m_index >= m_manager->m_references.size()) return nullptr;
  vdaObjectPtr* entry = m_manager->m_references[m_index];
  return vdaObjectManager::is_reference(entry) ? entry : nullptr;
}
