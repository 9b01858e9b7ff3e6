/*
 * Reads, writes and checks a face: a basis surface and a list of boundaries, each a run of trimmed
 * curves with a basis curve and two parameters. Reading and writing both go down from face to
 * boundary to piece with the same field order, and a 0 from a lower level is passed straight up.
 * Surface and curves are kept as handles built from the names in the statement.
 */
#include "vda/entities/vdaFace.h"

#include "vda/entities/vdaCounts.h"
#include "vda/host/resources.h"
#include "vda/host/utMath.h"
#include "vda/read/vdaInStream.h"
#include "vda/write/vdaOutStream.h"

const qvuTypeInfo* const vdaFaceParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaFace::id("vdaFace", vdaFaceParents);

// ---------------------------------------------------------------- trimmed curve

vdaTrimmedCurve::vdaTrimmedCurve() : m_start(-utMath::max_double()), m_end(-utMath::max_double()) {}

// The constructor gives both ends the same value, so a piece never filled in fails here even once
// it has a curve. A start above the end passes, as equality alone is refused.
int vdaTrimmedCurve::valid() const { return m_basis_curve() != nullptr && m_start != m_end; }

int vdaTrimmedCurve::read_data(vdaInStream& in) {
  utString name;
  in.read_name_reference(name);
  m_basis_curve = vdaObjectPtr(name);
  in.read_double(m_start);
  in.read_double(m_end);
  return 1;
}

int vdaTrimmedCurve::write_data(vdaOutStream& out) {
  const int width = qvo_option(qvoOptDoubleFieldWidth);
  const int precision = qvo_option(qvoOptDoubleParametricPrecision);
  utString curve = vda_reference_name(m_basis_curve);
  out.write_name_reference(curve);
  // The parametric format covers these two numbers only; popping it gives the caller back its own
  // format.
  out.push_double_format(width, precision);
  out.write_double(m_start);
  out.write_double(m_end);
  out.pop_double_format();
  return 1;
}

// ---------------------------------------------------------------- boundary

vdaBoundary& vdaBoundary::operator=(const vdaBoundary& other) {
  if (this == &other) return *this;
  m_curve_segments.clear();
  // The old pieces are gone by now, so a failed reservation leaves this boundary empty.
  if (!m_curve_segments.reserve(other.m_curve_segments.size())) return *this;
  for (const vdaTrimmedCurve& piece : other.m_curve_segments) m_curve_segments.append(piece);
  return *this;
}

void vdaBoundary::set_curve_segment(int i, const vdaTrimmedCurve& c) {
  if (i < 0) return;
  try {
    const vdaTrimmedCurve copy(c);  // c may be a piece of this array, which growing moves
    m_curve_segments[i] = copy;
  } catch (...) {
  }
}

int vdaBoundary::valid() const {
  if (m_curve_segments.empty()) return 0;
  for (const vdaTrimmedCurve& piece : m_curve_segments)
    if (!piece.valid()) return 0;
  return 1;
}

int vdaBoundary::read_data(vdaInStream& in) {
  int k = 0;
  in.read_integer(k);
  if (k < 0) return 0;
  if (!m_curve_segments.reserve(vda::initial_reservation(k))) return 0;
  for (int j = 0; j < k; ++j) {
    // If the count says 4 but the statement ends after two pieces, this returns 0 at j = 2 and
    // those two stay.
    if (in.statement_ended()) return 0;
    if (!m_curve_segments[j].read_data(in)) return 0;
  }
  return 1;
}

int vdaBoundary::write_data(vdaOutStream& out) {
  out.write_integer(num_curve_segments());
  for (vdaTrimmedCurve& piece : m_curve_segments)
    if (!piece.write_data(out)) return 0;
  return 1;
}

// ---------------------------------------------------------------- face

vdaFace::~vdaFace() = default;

void vdaFace::set_boundary(int i, const vdaBoundary& b) {
  if (i < 0) return;
  // No exception leaves this setter. The copy is made before the slot is touched, so if copying
  // throws, the list is unchanged.
  try {
    const vdaBoundary copy(b);  // b may be a boundary of this face, which growing moves
    m_boundaries[i] = copy;
  } catch (...) {
  }
}

int vdaFace::read_data(vdaInStream& in) {
  utString name;
  in.read_name_reference(name);
  m_basis_surface = vdaObjectPtr(name);
  int m = 0;
  in.read_integer(m);
  if (m < 0) return 0;
  if (!m_boundaries.reserve(vda::initial_reservation(m))) return 0;
  for (int i = 0; i < m; ++i) {
    if (in.statement_ended()) return 0;
    if (!m_boundaries[i].read_data(in)) return 0;
  }
  return 1;
}

int vdaFace::write_data(vdaOutStream& out) {
  utString surface = vda_reference_name(m_basis_surface);
  out.write_name_reference(surface);
  out.write_integer(num_boundaries());
  for (vdaBoundary& b : m_boundaries)
    if (!b.write_data(out)) return 0;
  return 1;
}

void vdaFace::type_name(utString& keyword) const { keyword = "FACE"; }
