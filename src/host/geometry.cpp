/*
 * Holds a 4x4 matrix, the identity at first, and a transform pairing one with a type tag. Writing
 * an entry through the accessor resets the tag to general, since the old type may no longer fit.
 */
#include "vda/host/geometry.h"

giMatrix4::giMatrix4() noexcept {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m_entries[r][c] = r == c ? 1.0 : 0.0;
}

bool giMatrix4::operator==(const giMatrix4& o) const noexcept {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m_entries[r][c] != o.m_entries[r][c]) return false;
  return true;
}

void giXform3::become(utCopy, const giXform3& other) noexcept {
  m_matrix = other.m_matrix;
  m_type = other.m_type;
}

giXform3Acc giXform3::access() noexcept { return giXform3Acc(*this); }

void giXform3Acc::set_matrix_value(int row, int column, double value) noexcept {
  m_xform->m_matrix(row, column) = value;
  m_xform->m_type = giXformGeneral;
}
