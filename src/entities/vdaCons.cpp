#include "vda/entities/vdaCons.h"

#include "entities/statement_values.h"

#include "vda/entities/vdaCounts.h"
#include "vda/host/resources.h"
#include "vda/host/utMath.h"
#include "vda/read/vdaInStream.h"
#include "vda/write/vdaOutStream.h"

const qvuTypeInfo* const vdaConsParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaCons::id("vdaCons", vdaConsParents);

using vda::read_reals;

namespace {

double lowest_double() noexcept { return -utMath::max_double(); }

}  // namespace

// ---------------------------------------------------------------- segment

vdaConsSegment::vdaConsSegment() : m_start(lowest_double()), m_end(lowest_double()) {}

void vdaConsSegment::set_order(int n) {
  m_order = n;
  // Out of memory leaves the arrays short, which the writer reports.
  m_coeffs.resize_all(n);
}

void vdaConsSegment::set_coeffs(int i, const giPoint2& c) {
  if (i < 0) return;
  const int count = vda::derived_count(i + 1LL);
  if (count < 0) return;
  const giPoint2 value(c);  // c may be a point of this segment's own coefficients
  for (int axis = 0; axis < 2; ++axis)
    if (m_coeffs.size(axis) < count && !m_coeffs.resize(axis, count)) return;
  m_coeffs.at(0, i) = value.x();
  m_coeffs.at(1, i) = value.y();
}

int vdaConsSegment::valid() const {
  return m_order >= 2 && m_order <= 25 && m_coeffs.size(0) == m_order && m_coeffs.size(1) == m_order && m_start < m_end;
}

int vdaConsSegment::read_data(vdaInStream& in, double start, double end) {
  m_start = start;
  m_end = end;
  int order = 0;
  in.read_integer(order);
  m_order = order;  // a negative order too, so that a report names it
  if (order < 0) return 0;
  return read_reals(in, order, m_coeffs, 0) && read_reals(in, order, m_coeffs, 1);
}

int vdaConsSegment::write_data(vdaOutStream& out) {
  const int width = qvo_option(qvoOptDoubleFieldWidth);
  const int precision = qvo_option(qvoOptDoubleParametricPrecision);
  // Only coefficients that exist are written, and the order with them, so
  // the statement still reads back whole; a changed order is reported.
  const int available = utMath::min(m_coeffs.size(0), m_coeffs.size(1));
  const int written = m_order < 0 ? 0 : utMath::min(m_order, available);
  out.write_integer(written);
  out.push_double_format(width, precision);
  for (int axis = 0; axis < 2; ++axis)
    for (int k = 0; k < written; ++k) out.write_double(m_coeffs.at(axis, k));
  out.pop_double_format();
  return written == m_order;
}

// ---------------------------------------------------------------- entity

vdaCons::vdaCons() : m_start(lowest_double()), m_end(lowest_double()) {}

vdaCons::~vdaCons() = default;

void vdaCons::set_segment(int i, const vdaConsSegment& s) {
  if (i < 0) return;
  try {
    const vdaConsSegment copy(s);  // s may be a segment of this array, which growing moves
    m_segments[i] = copy;
  } catch (...) {
  }
}

int vdaCons::read_data(vdaInStream& in) {
  utString name;
  in.read_name_reference(name);
  m_basis_surface = vdaObjectPtr(name);
  in.read_name_reference(name);
  m_curve_3d = vdaObjectPtr(name);
  in.read_double(m_start);
  in.read_double(m_end);

  int n = 0;
  in.read_integer(n);
  if (n < 0) return 0;
  const int num_breakpoints = vda::derived_count(static_cast<long long>(n) + 1);
  if (num_breakpoints < 0) return 0;
  if (!m_segments.reserve(vda::initial_reservation(n))) return 0;
  doublecoDynArr breakpoints;
  if (!read_reals(in, num_breakpoints, breakpoints)) return 0;
  if (n == 0) return 1;

  for (int i = 0; i < n; ++i) {
    if (in.statement_ended()) return 0;
    if (!m_segments[i].read_data(in, breakpoints[i], breakpoints[i + 1])) return 0;
  }
  return 1;
}

int vdaCons::write_data(vdaOutStream& out) {
  const int width = qvo_option(qvoOptDoubleFieldWidth);
  const int precision = qvo_option(qvoOptDoubleParametricPrecision);
  const int n = num_segments();
  utString surface = vda_reference_name(m_basis_surface);
  utString curve = vda_reference_name(m_curve_3d);
  out.write_name_reference(surface);
  out.write_name_reference(curve);

  out.push_double_format(width, precision);
  out.write_double(m_start);
  out.write_double(m_end);
  out.write_integer(n);
  out.write_double(n > 0 ? m_segments[0].start_parameter() : vdaConsSegment().start_parameter());
  for (const vdaConsSegment& s : m_segments) out.write_double(s.end_parameter());
  out.pop_double_format();
  int faithful = vda::check_breakpoints_agree(out, m_segments);

  // Every segment is written even after one that cannot be written as it
  // stands, so the count still matches what follows it.
  for (vdaConsSegment& s : m_segments)
    if (!s.write_data(out)) faithful = 0;
  return faithful;
}

void vdaCons::type_name(utString& keyword) const { keyword = "CONS"; }
