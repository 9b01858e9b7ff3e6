/*
 * Tells whether a type is, or descends from, another by searching null-terminated parent lists
 * depth first.
 */
#include "vda/host/qvuTypeInfo.h"

int qvuTypeInfo::childof(const qvuTypeInfo& ancestor) const noexcept {
  if (this == &ancestor) return 1;
  if (!m_parents) return 0;
  for (const qvuTypeInfo* const* parent = m_parents; *parent; ++parent) {
    if ((*parent)->childof(ancestor)) return 1;
  }
  return 0;
}
