/*
 * Reads, writes and builds a surface as a grid of nu by nv patches, each with two orders and one
 * coefficient list per axis. The statement gives each breakpoint once, while each patch stores its
 * own start and end: reading deals neighbouring breakpoints out to the patches, and writing
 * collects them from the first row and column, then compares the patches with them. The u index
 * runs fastest, for patches and coefficients alike. A grid with a zero count has no patches and
 * keeps its breakpoints in two lists instead.
 */
#include "vda/entities/vdaSurf.h"

#include <algorithm>
#include <utility>

#include "entities/statement_values.h"
#include "vda/host/resources.h"

const qvuTypeInfo* const vdaSurfParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaSurf::id("vdaSurf", vdaSurfParents);

using vda::read_count;
using vda::read_reals;
using vda::resize_array;

namespace {

// A grid with a count at 0 holds no patch, and the breakpoints it did not
// keep from reading are written from a default patch: up to this many,
// beyond which a hostile count would make up billions of values.
constexpr long long most_breakpoints_without_patches = 1000000;

// The product of two counts, or -1 when either is negative or the product
// leaves the int range.
int grid_count(int a, int b) {
  if (a < 0 || b < 0) return -1;
  // One factor is widened first so that the multiplication itself cannot overflow: 70000 by 70000
  // is 4900000000, too large for an int, and comes back as -1.
  return vda::derived_count(static_cast<long long>(a) * b);
}

}  // namespace

int vdaSurfPatch::coefficient_count() const noexcept { return grid_count(m_u_order, m_v_order); }

void vdaSurfPatch::set_order(int nu, int nv) {
  m_u_order = nu;
  m_v_order = nv;
  // Orders 3 and 4 give 12 coefficients per axis. A negative order empties the lists, while a
  // product beyond the int range leaves them as they are; the orders are stored in either case.
  const int size = nu < 0 || nv < 0 ? 0 : grid_count(nu, nv);
  if (size < 0) return;
  m_coeffs.resize_all(size);
}

void vdaSurfPatch::set_coeffs(int i, int j, const giPoint3& c) {
  if (i < 0 || j < 0) return;
  // The index depends on the u order, so set_order has to come first. With u order 4, i = 2 and j
  // = 1 give 2 + 4 * 1 = 6, and each axis then needs 7 values.
  const int k = vda::derived_count(i + static_cast<long long>(m_u_order) * j);
  if (k < 0) return;
  const int count = vda::derived_count(k + 1LL);
  if (count < 0) return;
  const giPoint3 value(c);
  for (int axis = 0; axis < 3; ++axis)
    if (m_coeffs.size(axis) < count && !m_coeffs.resize(axis, count)) return;
  m_coeffs.at(0, k) = value.x();
  m_coeffs.at(1, k) = value.y();
  m_coeffs.at(2, k) = value.z();
}

int vdaSurfPatch::valid() const noexcept {
  // Testing the orders first bounds the product below at 25 * 25 = 625, so a plain int
  // multiplication is enough.
  if (m_u_order < 2 || m_u_order > 25 || m_v_order < 2 || m_v_order > 25) return 0;
  const int count = m_u_order * m_v_order;
  for (int axis = 0; axis < 3; ++axis)
    if (m_coeffs.size(axis) != count) return 0;
  return m_u_start < m_u_end && m_v_start < m_v_end;
}

int vdaSurfPatch::read_data(vdaInStream& in, double u_start, double u_end, double v_start, double v_end) {
  m_u_start = u_start;
  m_u_end = u_end;
  m_v_start = v_start;
  m_v_end = v_end;
  // Negative orders are kept too, so that a report names them.
  int order = 0;
  if (!read_count(in, order)) return 0;
  m_u_order = order;
  // The local is reused for the v order; a negative u order returns before v is read.
  if (order < 0 || !read_count(in, order)) return 0;
  m_v_order = order;
  if (order < 0) return 0;
  const int count = coefficient_count();
  if (count < 0) return 0;
  // The && chain fixes the order: all values of axis 0, then axis 1, then axis 2, just as
  // write_data puts them out.
  return read_reals(in, count, m_coeffs, 0) && read_reals(in, count, m_coeffs, 1) && read_reals(in, count, m_coeffs, 2);
}

int vdaSurfPatch::write_data(vdaOutStream& out) const {
  const int width = qvo_option(qvoOptDoubleFieldWidth);
  const int precision = qvo_option(qvoOptDoubleParametricPrecision);
  out.write_integer(m_u_order);
  out.write_integer(m_v_order);
  const int count = coefficient_count();
  // Returning before the format is pushed means there is nothing to pop on this path.
  if (count < 0 || m_coeffs.size(0) != count || m_coeffs.size(1) != count || m_coeffs.size(2) != count) return 0;
  out.push_double_format(width, precision);
  for (int axis = 0; axis < 3; ++axis)
    for (double value : m_coeffs.axis(axis)) out.write_double(value);
  out.pop_double_format();
  return 1;
}

void vdaSurf::set_num_patches(int nu, int nv) {
  // Kept breakpoints belong to the counts they were read with, so a changed grid drops them.
  if (nu != m_nu || nv != m_nv) {
    m_grid_u.clear();
    m_grid_v.clear();
  }
  m_nu = nu;
  m_nv = nv;
  const int count = grid_count(nu, nv);
  if (count > 0) m_patches.reserve(count);
}

void vdaSurf::set_patch(int i, int j, const vdaSurfPatch& p) {
  if (i < 0 || j < 0) return;
  // The index uses m_nu, so set_num_patches has to come first. With 3 patches along u, i = 1 and j
  // = 2 give slot 1 + 3 * 2 = 7, and a shorter array grows to 8.
  const int k = vda::derived_count(i + static_cast<long long>(m_nu) * j);
  if (k < 0) return;
  try {
    const vdaSurfPatch copy(p);  // p may be a patch that growing moves
    if (m_patches.size() <= k && !resize_array(m_patches, k + 1LL)) return;
    m_patches[k] = copy;
  } catch (...) {
    // Out of memory while copying coefficients: the slot keeps what it had.
  }
}

int vdaSurf::read_data(vdaInStream& in) {
  int nu = 0;
  if (!read_count(in, nu) || nu < 0) return 0;
  m_nu = nu;
  int nv = 0;
  if (!read_count(in, nv) || nv < 0) return 0;
  m_nv = nv;
  m_patches.clear();
  m_grid_u.clear();
  m_grid_v.clear();
  const int count = grid_count(nu, nv);
  // A row of n patches has n + 1 breakpoints; the sum is done in long long because n may be the
  // largest int.
  const int u_breakpoints = vda::derived_count(nu + 1LL);
  const int v_breakpoints = vda::derived_count(nv + 1LL);
  if (count < 0 || u_breakpoints < 0 || v_breakpoints < 0) return 0;
  if (!m_patches.reserve(vda::initial_reservation(count))) return 0;
  doublecoDynArr u, v;
  const int read_whole = read_reals(in, u_breakpoints, u) && read_reals(in, v_breakpoints, v);
  if (count == 0) {
    // No patch to spread them over: keep what arrived, so writing gives it back.
    m_grid_u = std::move(u);
    m_grid_v = std::move(v);
    return read_whole;
  }
  if (!read_whole) return 0;
  int slot = 0;
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      if (in.statement_ended()) return 0;
      // A patch is added only when the statement has more to give. One that ends between patches
      // leaves fewer than nu * nv, which write_data refuses.
      m_patches.append(vdaSurfPatch());
      // Neighbours share a breakpoint: u values 0, 1, 3 give one patch from 0 to 1 and the next
      // from 1 to 3.
      if (!m_patches[slot++].read_data(in, u[i], u[i + 1], v[j], v[j + 1])) return 0;
    }
  }
  return 1;
}

int vdaSurf::write_data(vdaOutStream& out) {
  const int width = qvo_option(qvoOptDoubleFieldWidth);
  const int precision = qvo_option(qvoOptDoubleParametricPrecision);
  out.write_integer(m_nu);
  out.write_integer(m_nv);
  const int count = grid_count(m_nu, m_nv);
  if (count < 0 || m_patches.size() != count) return 0;
  if (count == 0) return write_grid_without_patches(out, width, precision);

  const vdaSurfPatchcoDynArr& patches = m_patches;
  auto grid = [&](int i, int j) -> const vdaSurfPatch& { return patches[patch_index(i, j)]; };
  out.push_double_format(width, precision);
  // The first start and then each end make m_nu + 1 values, the number read_data expects; v is
  // done the same way down column 0.
  out.write_double(grid(0, 0).u_start_parameter());
  for (int i = 0; i < m_nu; ++i) out.write_double(grid(i, 0).u_end_parameter());
  out.write_double(grid(0, 0).v_start_parameter());
  for (int j = 0; j < m_nv; ++j) out.write_double(grid(0, j).v_end_parameter());
  out.pop_double_format();

  for (int k = 0; k < count; ++k)
    if (!patches[k].write_data(out)) return 0;

  // Only row 0 carries u breakpoints and column 0 v breakpoints: any other
  // parameter is rebuilt from them on reading.
  for (int j = 0; j < m_nv; ++j) {
    for (int i = 0; i < m_nu; ++i) {
      const vdaSurfPatch& p = patches[patch_index(i, j)];
      const double u_start = i == 0 ? grid(0, 0).u_start_parameter() : grid(i - 1, 0).u_end_parameter();
      const double u_end = grid(i, 0).u_end_parameter();
      const double v_start = j == 0 ? grid(0, 0).v_start_parameter() : grid(0, j - 1).v_end_parameter();
      const double v_end = grid(0, j).v_end_parameter();
      // The comparison is exact, because the reader will give each patch precisely the written
      // values. In a 2 by 2 grid whose row 0 runs 0, 1, 2 in u, patch (1, 1) must span 1 to 2; if
      // it holds 1 to 3, the note names patch 4 and both ranges.
      const bool u_agrees = p.u_start_parameter() == u_start && p.u_end_parameter() == u_end;
      if (u_agrees && p.v_start_parameter() == v_start && p.v_end_parameter() == v_end) continue;
      // When both directions disagree, u is the one reported.
      const char axis = u_agrees ? 'v' : 'u';
      utString reason("breakpoints disagree: patch ");
      reason << (patch_index(i, j) + 1) << " lies at " << axis << ' '
             << (u_agrees ? p.v_start_parameter() : p.u_start_parameter()) << " to "
             << (u_agrees ? p.v_end_parameter() : p.u_end_parameter()) << " where the written " << axis
             << " breakpoints give " << (u_agrees ? v_start : u_start) << " to " << (u_agrees ? v_end : u_end);
      out.note_lossy(reason.c_str());
      // The whole statement is already out by now; the 0 and the note report that reading it back
      // would change this patch. The first mismatch ends the search.
      return 0;
    }
  }
  return 1;
}

int vdaSurf::write_grid_without_patches(vdaOutStream& out, int width, int precision) const {
  const long long u_count = m_nu + 1LL;
  const long long v_count = m_nv + 1LL;
  // Counts only the values missing from the kept lists, so breakpoints that were read in full pass
  // whatever their number. Counts 0 and 2000000 with nothing kept would need 1 + 2000001 made-up
  // values and are refused.
  const long long made_up = std::max(0LL, u_count - m_grid_u.size()) + std::max(0LL, v_count - m_grid_v.size());
  if (made_up > most_breakpoints_without_patches) {
    out.note_lossy("a grid without patches whose counts ask for over a million breakpoints: written as its counts");
    return 0;
  }
  const double none = vdaSurfPatch().u_start_parameter();
  out.push_double_format(width, precision);
  for (const auto& [kept, wanted] : {std::pair{&m_grid_u, u_count}, std::pair{&m_grid_v, v_count}})
    for (long long k = 0; k < wanted; ++k) out.write_double(k < kept->size() ? (*kept)[static_cast<int>(k)] : none);
  out.pop_double_format();
  return 1;
}

void vdaSurf::type_name(utString& keyword) const { keyword = "SURF"; }
