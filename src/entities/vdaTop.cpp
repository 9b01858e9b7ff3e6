/*
 * Reads, writes and checks a list of surface pairs. Each pair has two sides and a continuity
 * number, and each side names a basis entity and carries a counted run of trimmed curves. The work
 * passes from entity to pair to side to curve, in the same order for reading and writing, and a 0
 * from a lower level ends the levels above at once.
 */
#include "vda/entities/vdaTop.h"

#include "vda/entities/vdaCounts.h"
#include "vda/read/vdaInStream.h"
#include "vda/write/vdaOutStream.h"

const qvuTypeInfo* const vdaTopParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaTop::id("vdaTop", vdaTopParents);

// ---------------------------------------------------------------- linked surface

vdaLinkedSurf& vdaLinkedSurf::operator=(const vdaLinkedSurf& other) {
  if (this == &other) return *this;
  m_basis_entity = other.m_basis_entity;
  m_trimmed_curves.clear();
  // The basis entity has been taken over and the old curves dropped by now, so a failed
  // reservation leaves a side with its new entity and no curves.
  if (!m_trimmed_curves.reserve(other.m_trimmed_curves.size())) return *this;
  for (const vdaTrimmedCurve& piece : other.m_trimmed_curves) m_trimmed_curves.append(piece);
  return *this;
}

void vdaLinkedSurf::set_trimmed_curve(int i, const vdaTrimmedCurve& c) {
  if (i < 0) return;
  // Nothing thrown here reaches the caller, and a copy that throws leaves the array untouched.
  try {
    const vdaTrimmedCurve copy(c);  // c may be a piece of this array, which growing moves
    m_trimmed_curves[i] = copy;
  } catch (...) {
  }
}

// Judges the trimmed curves alone: there must be at least one, and each must have a curve and two
// different parameters.
int vdaLinkedSurf::valid() const {
  if (m_trimmed_curves.empty()) return 0;
  for (const vdaTrimmedCurve& piece : m_trimmed_curves)
    if (!piece.valid()) return 0;
  return 1;
}

int vdaLinkedSurf::read_data(vdaInStream& in) {
  utString name;
  in.read_name_reference(name);
  m_basis_entity = vdaObjectPtr(name);
  int k = 0;
  in.read_integer(k);
  if (k < 0) return 0;
  if (!m_trimmed_curves.reserve(vda::initial_reservation(k))) return 0;
  for (int j = 0; j < k; ++j) {
    // With a count of 3 and a single curve given, this returns 0 at j = 1, and the pair and the
    // entity then return 0 too.
    if (in.statement_ended()) return 0;
    if (!m_trimmed_curves[j].read_data(in)) return 0;
  }
  return 1;
}

int vdaLinkedSurf::write_data(vdaOutStream& out) {
  utString entity = vda_reference_name(m_basis_entity);
  out.write_name_reference(entity);
  out.write_integer(num_trimmed_curves());
  for (vdaTrimmedCurve& piece : m_trimmed_curves)
    if (!piece.write_data(out)) return 0;
  return 1;
}

// ---------------------------------------------------------------- surface pair

int vdaSurfacePair::valid() const {
  // Continuity may be 0, 1 or 2, and both sides must hold valid curves.
  return m_first.valid() && m_second.valid() && m_continuity >= 0 && m_continuity <= 2;
}

int vdaSurfacePair::read_data(vdaInStream& in) {
  if (!m_first.read_data(in)) return 0;
  if (!m_second.read_data(in)) return 0;
  // The number is stored as it comes. Its range is left to valid(), so a value such as 5 is kept
  // and written back unchanged.
  in.read_integer(m_continuity);
  return 1;
}

int vdaSurfacePair::write_data(vdaOutStream& out) {
  // A side that fails ends the pair here, before the second side and the continuity are written.
  if (!m_first.write_data(out)) return 0;
  if (!m_second.write_data(out)) return 0;
  out.write_integer(m_continuity);
  return 1;
}

// ---------------------------------------------------------------- entity

vdaTop::~vdaTop() = default;

void vdaTop::set_surface_pair(int i, const vdaSurfacePair& p) {
  if (i < 0) return;
  // As in the curve setter, the copy comes before the slot is touched and exceptions stay inside.
  try {
    const vdaSurfacePair copy(p);  // p may be a pair of this entity, which growing moves
    m_surface_pairs[i] = copy;
  } catch (...) {
  }
}

int vdaTop::read_data(vdaInStream& in) {
  int m = 0;
  in.read_integer(m);
  if (m < 0) return 0;
  if (!m_surface_pairs.reserve(vda::initial_reservation(m))) return 0;
  for (int i = 0; i < m; ++i) {
    // Checked before each pair, so a count larger than the pairs given ends the loop instead of
    // filling the list with empty pairs.
    if (in.statement_ended()) return 0;
    if (!m_surface_pairs[i].read_data(in)) return 0;
  }
  return 1;
}

int vdaTop::write_data(vdaOutStream& out) {
  out.write_integer(num_surface_pairs());
  for (vdaSurfacePair& p : m_surface_pairs)
    if (!p.write_data(out)) return 0;
  return 1;
}

void vdaTop::type_name(utString& keyword) const { keyword = "TOP"; }
