/*
 * Implements the entities that open a set, close a set and group other entities. The two set
 * statements carry no values, so their read and write methods simply succeed, and a begin set gets
 * its elements through set_element. A group reads and writes its members as a count followed by
 * names. In both containers an element is first stored in its slot and then passed to hold_within
 * together with its container.
 */
#include "vda/entities/vdaSets.h"

#include <utility>

#include "vda/core/vdaFile.h"
#include "vda/entities/vdaCounts.h"
#include "vda/entities/vdaEntities.h"
#include "vda/read/vdaInStream.h"
#include "vda/write/vdaOutStream.h"

const qvuTypeInfo* const vdaBeginSetParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo* const vdaEndSetParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo* const vdaGroupParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaBeginSet::id("vdaBeginSet", vdaBeginSetParents);
const qvuTypeInfo vdaEndSet::id("vdaEndSet", vdaEndSetParents);
const qvuTypeInfo vdaGroup::id("vdaGroup", vdaGroupParents);

void vdaBeginSet::set_element(int i, const vdaObjectPtr& p) {
  if (i < 0) return;
  m_elements[i] = p;  // elements never move, so p stays where it is while the set grows
  // This takes the slot, not p, so it has to follow the assignment.
  vdaObjectManager::hold_within(m_elements[i], *this);
}

void vdaBeginSet::set_element(int i, vdaObjectPtr&& p) {
  if (i < 0) return;
  m_elements[i] = std::move(p);
  vdaObjectManager::hold_within(m_elements[i], *this);
}

int vdaBeginSet::read_data(vdaInStream&) { return 1; }

int vdaBeginSet::write_data(vdaOutStream&) { return 1; }

void vdaBeginSet::type_name(utString& keyword) const { keyword = "BEGINSET"; }

void vdaEndSet::write_name(vdaOutStream& out) {
  // An end set is written under the name of the set it closes; its own name serves only when none
  // was recorded.
  utString declared = m_begin_set_name.empty() ? name() : m_begin_set_name;
  out.write_name_declaration(declared);
}

int vdaEndSet::read_data(vdaInStream&) { return 1; }

int vdaEndSet::write_data(vdaOutStream&) { return 1; }

void vdaEndSet::type_name(utString& keyword) const { keyword = "ENDSET"; }

// Group elements can move when the array grows, unlike those of a begin set, hence the extra local
// handle in both overloads.
void vdaGroup::set_element(int i, const vdaObjectPtr& p) {
  if (i < 0) return;
  vdaObjectPtr copy(p);  // p may live in the array that is about to grow
  m_elements[i] = std::move(copy);
  vdaObjectManager::hold_within(m_elements[i], *this);
}

void vdaGroup::set_element(int i, vdaObjectPtr&& p) {
  if (i < 0) return;
  vdaObjectPtr held(std::move(p));  // p too may live in the array
  m_elements[i] = std::move(held);
  vdaObjectManager::hold_within(m_elements[i], *this);
}

int vdaGroup::read_data(vdaInStream& in) {
  int n = 0;
  in.read_integer(n);
  if (n < 0) return 0;
  if (!m_elements.reserve(vda::initial_reservation(n))) return 0;
  utString member;
  for (int i = 0; i < n; ++i) {
    // With a count of 5 and three names given, the loop stops at i = 3 and returns 0; the three
    // members stay.
    if (in.statement_ended()) return 0;
    in.read_name_reference(member);
    m_elements[i] = vdaObjectPtr(member);
    vdaObjectManager::hold_within(m_elements[i], *this);
  }
  return 1;
}

int vdaGroup::write_data(vdaOutStream& out) {
  out.write_integer(num_elements());
  for (const vdaObjectPtr& member : m_elements) {
    utString member_name = vda_reference_name(member);
    out.write_name_reference(member_name);
  }
  return 1;
}

void vdaGroup::type_name(utString& keyword) const { keyword = "GROUP"; }

// An empty handle passes as well, because vda_is_geometry_or_group accepts it.
int vdaGroup::check_type(const vdaObjectPtr& p) const { return vda_is_geometry_or_group(p); }

