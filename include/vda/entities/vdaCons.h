// vdaCons: the CONS statement, a curve lying on a surface, given as a
// piecewise polynomial in the surface's parameter plane.
//
// Each segment holds one coefficient list for u and one for v, so its
// coefficients are plane points. The statement names a basis surface and an
// associated space curve; neither reference is typed or checked. Breakpoints
// are kept per segment (start and end parameter) and rebuilt into one vector
// when written. All reals of the statement carry the parametric precision.
#ifndef VDA_ENTITIES_VDACONS_H
#define VDA_ENTITIES_VDACONS_H

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/core/vdaObjectPtr.h"
#include "vda/host/containers.h"
#include "vda/host/geometry.h"

/// One segment of a curve on a surface: an order, its parameter interval and
/// the u and v coefficients, index 0 first.
class VDA_API vdaConsSegment {
 public:
  /// Order 0, both parameters the lowest finite double, no coefficients.
  vdaConsSegment();
  vdaConsSegment(const vdaConsSegment& other) = default;
  vdaConsSegment& operator=(const vdaConsSegment& other) = default;
  ~vdaConsSegment() = default;

  int order() const noexcept { return m_order; }
  double start_parameter() const noexcept { return m_start; }
  double end_parameter() const noexcept { return m_end; }
  /// Coefficient i as the plane point (u[i], v[i]); i must be below both
  /// array lengths (not checked).
  giPoint2 coeffs(int i) const { return giPoint2(m_coeffs.at(0, i), m_coeffs.at(1, i)); }
  /// One axis of the coefficients, valid until the segment changes.
  coRealView u_coeffs() const noexcept { return m_coeffs.axis(0); }
  coRealView v_coeffs() const noexcept { return m_coeffs.axis(1); }

  /// Keeps n as given; both arrays are cut or grown (new entries 0) to n
  /// entries, or to none when n is negative.
  void set_order(int n);
  /// Stores (u[i], v[i]), growing a short array to i + 1 entries (new ones
  /// 0); the order is unchanged. A negative index does nothing.
  void set_coeffs(int i, const giPoint2& c);
  void set_parameters(double start, double end) noexcept {
    m_start = start;
    m_end = end;
  }
  /// Non-zero when 2 <= order <= 25, both arrays hold exactly order values
  /// and start < end.
  int valid() const;

 protected:
  friend class vdaCons;
  /// The segment's order and coefficients; start and end come from the
  /// statement's breakpoints. 0 for a negative order (which is kept) or
  /// coefficients cut off by the end of the statement.
  int read_data(vdaInStream& in, double start, double end);
  /// The order and `order` reals of u, then of v. When the arrays cannot
  /// supply them the order written is what both can supply (0 for a
  /// negative order), so the statement still reads back whole; the result
  /// is then 0, as the segment will not read back as it was.
  int write_data(vdaOutStream& out);

 private:
  int m_order = 0;
  double m_start;
  double m_end;
  coAxisArrays<2> m_coeffs;  // u, v
};

using vdaConsSegmentcoDynArr = coDynArr<vdaConsSegment>;

/// CONS: basis surface, 3-D curve, a parameter pair, the segment count, the
/// breakpoints and each segment's order and coefficients.
class VDA_API vdaCons : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaCons)
 public:
  /// Null references, both parameters the lowest finite double, no segments.
  vdaCons();
  ~vdaCons() override;

  const vdaObjectPtr& basis_surface() const noexcept { return m_basis_surface; }
  const vdaObjectPtr& curve_3d() const noexcept { return m_curve_3d; }
  void set_basis_surface(const vdaObjectPtr& surface) { m_basis_surface = surface; }
  void set_curve_3d(const vdaObjectPtr& curve) { m_curve_3d = curve; }

  /// The statement's own parameter pair; the library does not interpret it.
  double start_parameter() const noexcept { return m_start; }
  double end_parameter() const noexcept { return m_end; }
  void set_parameters(double start, double end) noexcept {
    m_start = start;
    m_end = end;
  }

  int num_segments() const noexcept { return m_segments.size(); }
  /// Segment i; i must be below num_segments (not checked).
  const vdaConsSegment& segment(int i) const { return m_segments[i]; }
  /// Makes room for n segments without changing num_segments.
  void segments_reserve(int n) { m_segments.reserve(n); }
  /// Copies s into slot i, growing the array to i + 1 (new slots default
  /// segments). A negative index does nothing.
  void set_segment(int i, const vdaConsSegment& s);

 protected:
  int read_data(vdaInStream& in) override;
  /// Null or pending references are written as empty names, so the
  /// statement keeps its shape and they read back as null references.
  /// 0 when a segment does not write faithfully or a segment's start differs
  /// from its predecessor's end (that start cannot be written; the stream
  /// notes which).
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  static vdaFactory mytype;
  vdaObjectPtr m_basis_surface;
  vdaObjectPtr m_curve_3d;
  double m_start;
  double m_end;
  vdaConsSegmentcoDynArr m_segments;
};

extern VDA_API const qvuTypeInfo* const vdaConsParents[];

#endif
