/*
 * Reads and writes the values of two kinds of statement: an affine matrix as twelve numbers, and a
 * transform reference followed by a counted list of element references. Reader and writer take the
 * values in the same order, so a change to one needs the same change in the other. Both readers
 * return 0 when the statement ends before its last value. References travel as names and are
 * turned into object pointers on reading.
 */
#include "vda/entities/vdaTransforms.h"

#include "vda/entities/vdaEntities.h"

#include "vda/entities/vdaCircle.h"
#include "vda/entities/vdaCounts.h"
#include "vda/entities/vdaPoints.h"
#include "vda/entities/vdaSets.h"
#include "vda/host/resources.h"
#include "vda/read/vdaInStream.h"
#include "vda/write/vdaOutStream.h"

const qvuTypeInfo* const vdaTmatParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo* const vdaTlistParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaTmat::id("vdaTmat", vdaTmatParents);
const qvuTypeInfo vdaTlist::id("vdaTlist", vdaTlistParents);

// ---------------------------------------------------------------------------
// vdaTmat

void vdaTmat::set_matrix(const giXform3& transformation) noexcept {
  m_transformation.become(utCopyShallow, transformation);
}

int vdaTmat::read_data(vdaInStream& in) {
  giXform3Acc entries = m_transformation.access();
  double value = 0.0;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      in.read_double(value);
      entries.set_matrix_value(row, column, value);
    }
  }
  // Every entry is set whatever arrives; a statement that ended before its
  // last value is still reported, which the stream alone would let pass.
  int complete = 1;
  // The last three values fill the fourth column. The end of the statement is tested just before
  // the twelfth value is read, because a full statement has also ended once that value is taken.
  for (int i = 0; i < 3; ++i) {
    if (i == 2) complete = !in.statement_ended();
    in.read_double(value);
    entries.set_matrix_value(i, 3, value);
    entries.set_matrix_value(3, i, 0.0);
  }
  entries.set_matrix_value(3, 3, 1.0);
  entries.set_type(giXformAffine);
  return complete;
}

int vdaTmat::write_data(vdaOutStream& out) {
  const int width = qvo_option(qvoOptDoubleFieldWidth);
  const int precision = qvo_option(qvoOptDoubleParametricPrecision);
  const giMatrix4& m = m_transformation.matrix();
  out.push_double_format(width, precision);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) out.write_double(m(row, column));
  }
  for (int row = 0; row < 3; ++row) out.write_double(m(row, 3));
  out.pop_double_format();
  // The bottom row is not written and reading sets it to 0, 0, 0, 1, so a matrix with m(3, 3) ==
  // 2.0 would not come back the same: its twelve values still go out, but the result is 0.
  const bool affine = m(3, 0) == 0.0 && m(3, 1) == 0.0 && m(3, 2) == 0.0 && m(3, 3) == 1.0;
  return affine ? 1 : 0;
}

void vdaTmat::type_name(utString& keyword) const { keyword = "TMAT"; }

// ---------------------------------------------------------------------------
// vdaTlist

void vdaTlist::set_element(int i, const vdaObjectPtr& p) {
  if (i < 0) return;
  const vdaObjectPtr copy(p);  // p may live in the array that is about to grow
  m_elements[i] = copy;
}

int vdaTlist::read_data(vdaInStream& in) {
  utString name;
  in.read_name_reference(name);
  m_transform = vdaObjectPtr(name);
  int n = 0;
  in.read_integer(n);
  if (n < 0) return 0;
  m_elements.clear();
  if (!m_elements.reserve(vda::initial_reservation(n))) return 0;
  for (int i = 0; i < n; ++i) {
    // With a count of 5 and only three names, elements 0 to 2 are stored and the read returns 0 at
    // i = 3.
    if (in.statement_ended()) return 0;  // the count promised more than was given
    in.read_name_reference(name);
    m_elements[i] = vdaObjectPtr(name);
  }
  return 1;
}

int vdaTlist::write_data(vdaOutStream& out) {
  utString name = vda_reference_name(m_transform);
  out.write_name_reference(name);
  out.write_integer(num_elements());
  for (const vdaObjectPtr& element : m_elements) {
    name = vda_reference_name(element);
    out.write_name_reference(name);
  }
  return 1;
}

void vdaTlist::type_name(utString& keyword) const { keyword = "TLIST"; }

int vdaTlist::check_type(const vdaObjectPtr& p) const { return vda_is_geometry_or_group(p); }
