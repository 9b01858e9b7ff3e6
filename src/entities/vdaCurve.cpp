#include "vda/entities/vdaCurve.h"

#include <algorithm>
#include <initializer_list>
#include <new>
#include <utility>

#include "core/entity_storage.h"
#include "entities/statement_values.h"
#include "vda/host/resources.h"

const qvuTypeInfo* const vdaCurveParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaCurve::id("vdaCurve", vdaCurveParents);

using vda::read_count;
using vda::read_reals;
using vda::resize_array;
using vda::write_reals;

vdaCurveSegment::vdaCurveSegment(const vdaCurveSegment& other)
    : m_order(other.m_order), m_start(other.m_start), m_end(other.m_end), m_coeffs(other.m_coeffs) {}

vdaCurveSegment::vdaCurveSegment(vdaCurveSegment&& other) noexcept
    : m_order(other.m_order),
      m_shared(other.m_shared),
      m_start(other.m_start),
      m_end(other.m_end),
      m_coeffs(std::move(other.m_coeffs)) {
  other.m_shared = false;
}

vdaCurveSegment& vdaCurveSegment::operator=(const vdaCurveSegment& other) {
  if (this == &other) return *this;
  coAxisArrays<3> copy(other.m_coeffs);  // may throw: the segment stays as it was
  let_go_of_shared();
  m_coeffs.swap(copy);
  m_order = other.m_order;
  m_start = other.m_start;
  m_end = other.m_end;
  return *this;
}

vdaCurveSegment& vdaCurveSegment::operator=(vdaCurveSegment&& other) noexcept {
  if (this == &other) return *this;
  let_go_of_shared();
  m_coeffs = std::move(other.m_coeffs);
  m_shared = other.m_shared;
  other.m_shared = false;
  m_order = other.m_order;
  m_start = other.m_start;
  m_end = other.m_end;
  return *this;
}

int vdaCurveSegment::own_coefficients() noexcept {
  if (!m_shared) return 1;
  try {
    coAxisArrays<3> own(m_coeffs);
    m_coeffs.forget();
    m_coeffs.swap(own);
    m_shared = false;
    return 1;
  } catch (...) {
    return 0;
  }
}

void vdaCurveSegment::set_order(int n) {
  if (!own_coefficients()) return;
  m_order = n;
  m_coeffs.resize_all(n);
}

void vdaCurveSegment::set_coeffs(int i, const giPoint3& c) {
  if (i < 0 || !own_coefficients()) return;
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
  if (!own_coefficients()) return 0;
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

vdaCurve& vdaCurve::operator=(const vdaCurve& other) {
  if (this == &other) return *this;
  vdaObject::operator=(other);
  vdaEntityArray<vdaCurveSegment> copy(other.m_segments);  // may throw: the curve stays as it was
  drop_segments();
  m_segments = std::move(copy);
  return *this;
}

void vdaCurve::drop_segments() noexcept {
  double* block = const_cast<double*>(shared_block());
  std::size_t bytes = 0;
  if (block)
    for (const vdaCurveSegment& s : m_segments) bytes += 3 * sizeof(double) * static_cast<std::size_t>(s.m_coeffs.room());
  m_segments.clear();  // the segments let go of the block
  vda::EntityStorage::give_back_for(block, bytes);
}

void vdaCurve::share_one_block() noexcept {
  if (m_segments.empty() || shared_block()) return;
  std::size_t total = 0;
  for (const vdaCurveSegment& s : m_segments) total += 3 * static_cast<std::size_t>(s.m_coeffs.longest());
  if (total == 0) return;
  // From the file's chunks: freeing the file then frees no block of its own.
  double* block = static_cast<double*>(vda::EntityStorage::take_for(&file(), total * sizeof(double)));
  if (!block) return;
  std::size_t at = 0;
  for (vdaCurveSegment& s : m_segments) {
    const int room = s.m_coeffs.longest();
    s.m_coeffs.move_into(block + at);
    s.m_shared = true;
    at += 3 * static_cast<std::size_t>(room);
  }
}

void vdaCurve::segments_reserve(int n) { m_segments.reserve(n); }

void vdaCurve::set_segment(int i, const vdaCurveSegment& s) {
  if (i < 0) return;
  try {
    const vdaCurveSegment copy(s);  // s may be a segment that growing moves
    if (shared_block()) {
      // The segments take blocks of their own before one of them changes.
      vdaEntityArray<vdaCurveSegment> own(m_segments);
      drop_segments();
      m_segments = std::move(own);
    }
    if (m_segments.size() <= i && !resize_array(m_segments, i + 1LL)) return;
    m_segments[i] = copy;
  } catch (...) {
    // Out of memory while copying coefficients: the slot keeps what it had.
  }
}

int vdaCurve::read_data(vdaInStream& in) {
  int n = 0;
  if (!read_count(in, n) || n < 0) return 0;
  drop_segments();
  const int breakpoints = vda::derived_count(n + 1LL);
  if (breakpoints < 0) return 0;
  if (!m_segments.reserve(vda::initial_reservation(n))) return 0;
  doublecoDynArr par;
  if (!read_reals(in, breakpoints, par)) return 0;
  // Each segment reads into a block of its own, as its order comes only
  // with it; then they move into one, whether the statement was whole or not.
  int whole = 1;
  for (int i = 0; i < n && whole; ++i) {
    if (in.statement_ended()) {
      whole = 0;
      break;
    }
    m_segments.append(vdaCurveSegment());
    whole = m_segments[i].read_data(in, par[i], par[i + 1]);
  }
  share_one_block();
  return whole;
}

int vdaCurve::write_data(vdaOutStream& out) {
  const int width = qvo_option(qvoOptDoubleFieldWidth);
  const int precision = qvo_option(qvoOptDoubleParametricPrecision);
  const vdaEntityArray<vdaCurveSegment>& segments = m_segments;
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
