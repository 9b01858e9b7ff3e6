#include "vda/entities/vdaPoints.h"

#include "entities/statement_values.h"

const qvuTypeInfo* const vdaPointParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo* const vdaPsetParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo* const vdaMDIParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaPoint::id("vdaPoint", vdaPointParents);
const qvuTypeInfo vdaPset::id("vdaPset", vdaPsetParents);
const qvuTypeInfo vdaMDI::id("vdaMDI", vdaMDIParents);

using vda::read_xyz;
using vda::write_xyz;

// ---------------------------------------------------------------------------
// vdaPoint

int vdaPoint::read_data(vdaInStream& in) { return read_xyz(in, m_point); }

int vdaPoint::write_data(vdaOutStream& out) {
  write_xyz(out, m_point);
  return 1;
}

void vdaPoint::type_name(utString& keyword) const { keyword = "POINT"; }

// ---------------------------------------------------------------------------
// vdaPset

void vdaPset::set_point(int i, const giPoint3& p) {
  if (i < 0) return;
  const giPoint3 copy(p);  // p may be a point of this set, moved when it grows
  m_points[i] = copy;
}

int vdaPset::read_data(vdaInStream& in) {
  int n = 0;
  in.read_integer(n);
  if (n < 0) return 0;
  m_points.clear();
  if (!m_points.reserve(vda::initial_reservation(n))) return 0;
  for (int i = 0; i < n; ++i) {
    if (in.statement_ended()) return 0;  // the count promised more than was given
    if (!read_xyz(in, m_points[i])) return 0;
  }
  return 1;
}

int vdaPset::write_data(vdaOutStream& out) {
  out.write_integer(num_points());
  for (const giPoint3& p : m_points) write_xyz(out, p);
  return 1;
}

void vdaPset::type_name(utString& keyword) const { keyword = "PSET"; }

// ---------------------------------------------------------------------------
// vdaMDI

void vdaMDI::set_point_vector(int i, const giPoint3& p, const giVector3& v) {
  if (i < 0) return;
  // Either argument may live in a list that is about to grow.
  const giPoint3 point_copy(p);
  const giVector3 vector_copy(v);
  m_points[i] = point_copy;
  m_vectors[i] = vector_copy;
}

int vdaMDI::read_data(vdaInStream& in) {
  int n = 0;
  in.read_integer(n);
  if (n < 0) return 0;
  m_points.clear();
  m_vectors.clear();
  const int room = vda::initial_reservation(n);
  if (!m_points.reserve(room) || !m_vectors.reserve(room)) return 0;
  // Both halves of a pair are read even when the statement ends inside it,
  // so the lists always keep the same length.
  for (int i = 0; i < n; ++i) {
    if (in.statement_ended()) return 0;
    const int point_complete = read_xyz(in, m_points[i]);
    const int vector_complete = read_xyz(in, m_vectors[i]);
    if (!point_complete || !vector_complete) return 0;
  }
  return 1;
}

int vdaMDI::write_data(vdaOutStream& out) {
  if (m_points.size() != m_vectors.size()) return 0;
  const giPoint3coDynArr& points = m_points;
  const giVector3coDynArr& vectors = m_vectors;
  out.write_integer(points.size());
  for (int i = 0; i < points.size(); ++i) {
    write_xyz(out, points[i]);
    write_xyz(out, vectors[i]);
  }
  return 1;
}

void vdaMDI::type_name(utString& keyword) const { keyword = "MDI"; }
