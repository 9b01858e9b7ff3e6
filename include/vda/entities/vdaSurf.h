// vdaSurf: the SURF statement, a piecewise polynomial surface on a grid of
// nu by nv patches.
//
// A surface holds its patches by value, patch (i, j) at index i + nu * j, so
// the u index runs fastest in storage as in the statement. Each patch keeps
// its two orders, the four global parameters it spans and its coefficients,
// the three axes in one block; the two breakpoint vectors of the statement are spread over
// the patches on reading and rebuilt from the first row and column on
// writing. A grid without patches has nowhere to spread them, so it keeps
// them as read. Nothing is evaluated or normalised.
#ifndef VDA_ENTITIES_VDASURF_H
#define VDA_ENTITIES_VDASURF_H

#include <limits>

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/host/containers.h"
#include "vda/host/geometry.h"

class vdaSurf;

/// One polynomial patch of a surface.
class VDA_API vdaSurfPatch {
 public:
  /// Both orders -1 (not set), the four parameters the lowest finite
  /// double, no coefficients.
  vdaSurfPatch() = default;
  vdaSurfPatch(const vdaSurfPatch&) = default;
  vdaSurfPatch& operator=(const vdaSurfPatch&) = default;
  ~vdaSurfPatch() = default;

  int u_order() const noexcept { return m_u_order; }
  int v_order() const noexcept { return m_v_order; }
  double u_start_parameter() const noexcept { return m_u_start; }
  double u_end_parameter() const noexcept { return m_u_end; }
  double v_start_parameter() const noexcept { return m_v_start; }
  double v_end_parameter() const noexcept { return m_v_end; }
  /// Coefficient (i, j) of the three axes, index i + u order * j of each
  /// array; the index must be below the array lengths (not checked).
  giPoint3 coeffs(int i, int j) const {
    const int k = i + m_u_order * j;
    return giPoint3(m_coeffs.at(0, k), m_coeffs.at(1, k), m_coeffs.at(2, k));
  }
  /// One axis of the coefficients, valid until the patch changes.
  coRealView x_coeffs() const noexcept { return m_coeffs.axis(0); }
  coRealView y_coeffs() const noexcept { return m_coeffs.axis(1); }
  coRealView z_coeffs() const noexcept { return m_coeffs.axis(2); }

  /// Sets both orders and brings each axis array to nu * nv entries (none
  /// when an order is negative): new entries are 0, cutting keeps the
  /// storage. A product past the int range leaves the arrays as they are.
  void set_order(int nu, int nv);
  /// Stores c at index i + u order * j of the three arrays, growing them
  /// with zeros when they are too short; the orders are not changed. A
  /// negative i or j, or an index outside the int range, does nothing.
  void set_coeffs(int i, int j, const giPoint3& c);
  void set_u_parameters(double start, double end) noexcept {
    m_u_start = start;
    m_u_end = end;
  }
  void set_v_parameters(double start, double end) noexcept {
    m_v_start = start;
    m_v_end = end;
  }
  /// Non-zero when both orders lie in 2 .. 25, each array holds exactly
  /// u order * v order values, u start < u end and v start < v end.
  /// Reading and writing never ask.
  int valid() const noexcept;

 protected:
  /// The patch's orders and coefficients; the parameters come from the
  /// surface's breakpoint vectors.
  int read_data(vdaInStream& in, double u_start, double u_end, double v_start, double v_end);
  /// The two orders, then the coefficients; a negative order or arrays that
  /// do not hold u order * v order values stop the statement after the
  /// orders, with 0.
  int write_data(vdaOutStream& out) const;

 private:
  friend class vdaSurf;

  /// u order * v order, or -1 when an order is negative or the product
  /// leaves the int range.
  int coefficient_count() const noexcept;

  int m_u_order = -1;
  int m_v_order = -1;
  double m_u_start = std::numeric_limits<double>::lowest();
  double m_u_end = std::numeric_limits<double>::lowest();
  double m_v_start = std::numeric_limits<double>::lowest();
  double m_v_end = std::numeric_limits<double>::lowest();
  coAxisArrays<3> m_coeffs;  // x, y, z
};

using vdaSurfPatchcoDynArr = coDynArr<vdaSurfPatch>;

/// SURF: nu by nv patches sharing nu+1 u and nv+1 v breakpoints.
class VDA_API vdaSurf : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaSurf)
 public:
  /// 0 by 0, no patches.
  vdaSurf() = default;

  int num_patches_in_u() const noexcept { return m_nu; }
  int num_patches_in_v() const noexcept { return m_nv; }
  /// Patch (i, j); its index must be below num_patches (not checked).
  const vdaSurfPatch& patch(int i, int j) const { return m_patches[patch_index(i, j)]; }
  /// The patches actually held, which a host may have left short of nu * nv.
  int num_patches() const noexcept { return m_patches.size(); }
  /// Patch by storage index; i must be below num_patches (not checked).
  const vdaSurfPatch& patch_at(int i) const { return m_patches[i]; }
  /// Breakpoints of a grid without patches (a count at 0), as read; empty
  /// otherwise. The writer writes them back in place of the default
  /// patch's parameters.
  const doublecoDynArr& grid_breakpoints_u() const noexcept { return m_grid_u; }
  const doublecoDynArr& grid_breakpoints_v() const noexcept { return m_grid_v; }
  /// Stores both counts and makes room for nu * nv patches; creates and
  /// removes none. Set the counts first: the grid index depends on nu.
  /// New counts drop the breakpoints kept from reading, which no longer
  /// fit them.
  void set_num_patches(int nu, int nv);
  /// Copies p into grid slot i + nu * j, first extending the array with
  /// default patches when needed. A negative i or j, or a slot outside the
  /// int range, does nothing.
  void set_patch(int i, int j, const vdaSurfPatch& p);

 protected:
  /// i + nu * j.
  int patch_index(int i, int j) const noexcept { return static_cast<int>(i + static_cast<long long>(m_nu) * j); }
  int read_data(vdaInStream& in) override;
  /// The counts, the breakpoints from row 0 and column 0, then every patch.
  /// A grid without patches (a count at 0) writes the breakpoints it kept
  /// from reading, and the parameters of a default patch for any it lacks,
  /// up to a million of those.
  /// 0 when the statement will not read back as the surface stands: a patch
  /// array that does not hold nu * nv patches, a patch that cannot be
  /// written, or a grid without patches and over a million breakpoints stops
  /// the statement there; parameters that disagree with the written
  /// breakpoints are lost (the stream notes which).
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  /// The breakpoints of a grid with a count at 0, after its counts.
  int write_grid_without_patches(vdaOutStream& out, int width, int precision) const;

  static vdaFactory mytype;
  int m_nu = 0;
  int m_nv = 0;
  vdaSurfPatchcoDynArr m_patches;
  doublecoDynArr m_grid_u;
  doublecoDynArr m_grid_v;
};

extern VDA_API const qvuTypeInfo* const vdaSurfParents[];

#endif
