#include "vda/entities/vdaCurve.h"

#include <algorithm>
#include <initializer_list>

#include "entities/statement_values.h"
#include "vda/host/resources.h"

const qvuTypeInfo* const vdaCurveParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaCurve::id("vdaCurve", vdaCurveParents);

using vda::read_count;
using vda::read_reals;
using vda::resize_array;
using vda::write_reals;

void vdaCurveSegment::set_order(int n) {
  m_order = n;
  m_coeffs.resize_all(n);
}

void vdaCurveSegment::set_coeffs(int i, const giPoint3& c) {
  if (i < 0) return;
  const int count = vda::derived_count(i + 1LL);
  if (count < 0) return;
  const giPoint3 value(c);
  for (int axis = 0; axis < 3; ++axis)
    if (m_coeffs.size(axis) < count && !m_coeffs.resize(axis, count)) return;
  m_coeffs.at(0, i) = value.x();
  m_coeffs.at(1, i) = value.y();
  m_coeffs.at(2, i) = value.z();
}

int vdaCurveSegment::valid() const noexcept {
  if (m_order < 2 || m_order > 25) return 0;
  for (int axis = 0; axis < 3; ++axis)
    if (m_coeffs.size(axis) != m_order) return 0;
  return m_start < m_end;
}

int vdaCurveSegment::read_data(vdaInStream& in, double start, double end) {
  m_start = start;
  m_end = end;
  int order = 0;
  if (!read_count(in, order)) return 0;
  m_order = order;  // a negative order too, so that a report names it
  if (order < 0) return 0;
  return read_reals(in, order, m_coeffs, 0) && read_reals(in, order, m_coeffs, 1) && read_reals(in, order, m_coeffs, 2);
}

int vdaCurveSegment::write_data(vdaOutStream& out) const {
  const int width = qvo_option(qvoOptDoubleFieldWidth);
  const int precision = qvo_option(qvoOptDoubleParametricPrecision);
  // Arrays shorter than the order (a truncated or hostile statement) are
  // written up to the longest of them, the others padded with 0: nothing
  // held is dropped, and the size follows the data, never a hostile order.
  const int supplied = std::min(m_order, std::max({m_coeffs.size(0), m_coeffs.size(1), m_coeffs.size(2)}));
  out.write_integer(m_order < 0 ? m_order : supplied);
  const int count = supplied < 0 ? 0 : supplied;
  out.push_double_format(width, precision);
  for (int axis = 0; axis < 3; ++axis) write_reals(out, m_coeffs.axis(axis), count);
  out.pop_double_format();
  // A negative order reads back as a failed segment; arrays of another
  // length than the order do not read back as they are.
  if (m_order < 0) return 0;
  return m_coeffs.size(0) == m_order && m_coeffs.size(1) == m_order && m_coeffs.size(2) == m_order;
}

void vdaCurve::segments_reserve(int n) { m_segments.reserve(n); }

void vdaCurve::set_segment(int i, const vdaCurveSegment& s) {
  if (i < 0) return;
  try {
    const vdaCurveSegment copy(s);  // s may be a segment that growing moves
    if (m_segments.size() <= i && !resize_array(m_segments, i + 1LL)) return;
    m_segments[i] = copy;
  } catch (...) {
    // Out of memory while copying coefficients: the slot keeps what it had.
  }
}

int vdaCurve::read_data(vdaInStream& in) {
  int n = 0;
  if (!read_count(in, n) || n < 0) return 0;
  m_segments.clear();
  const int breakpoints = vda::derived_count(n + 1LL);
  if (breakpoints < 0) return 0;
  if (!m_segments.reserve(vda::initial_reservation(n))) return 0;
  doublecoDynArr par;
  if (!read_reals(in, breakpoints, par)) return 0;
  for (int i = 0; i < n; ++i) {
    if (in.statement_ended()) return 0;
    m_segments.append(vdaCurveSegment());
    if (!m_segments[i].read_data(in, par[i], par[i + 1])) return 0;
  }
  return 1;
}

int vdaCurve::write_data(vdaOutStream& out) {
  const int width = qvo_option(qvoOptDoubleFieldWidth);
  const int precision = qvo_option(qvoOptDoubleParametricPrecision);
  const vdaCurveSegmentcoDynArr& segments = m_segments;
  const int n = segments.size();
  out.write_integer(n);
  out.push_double_format(width, precision);
  out.write_double(n > 0 ? segments[0].start_parameter() : vdaCurveSegment().start_parameter());
  for (const vdaCurveSegment& s : segments) out.write_double(s.end_parameter());
  out.pop_double_format();
  int faithful = vda::check_breakpoints_agree(out, segments);
  for (const vdaCurveSegment& s : segments)
    if (!s.write_data(out)) faithful = 0;
  return faithful;
}

void vdaCurve::type_name(utString& keyword) const { keyword = "CURVE"; }
