// vdaCurve: the CURVE statement, a piecewise polynomial space curve.
//
// A curve holds its segments by value. Each segment keeps its own order, the
// two global parameters it spans and its coefficients, the three axes in one
// block; the
// breakpoint vector of the statement is spread over the segments on reading
// and rebuilt from them on writing. Nothing is evaluated or normalised: the
// coefficients come back exactly as listed.
#ifndef VDA_ENTITIES_VDACURVE_H
#define VDA_ENTITIES_VDACURVE_H

#include <limits>

#include "vda/core/vdaEntityArray.h"
#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/host/containers.h"
#include "vda/host/geometry.h"

class vdaCurve;

/// One polynomial segment of a curve.
class VDA_API vdaCurveSegment {
 public:
  /// Order -1 (not set), both parameters the lowest finite double, no
  /// coefficients.
  vdaCurveSegment() = default;
  /// A copy holds its coefficients on its own.
  vdaCurveSegment(const vdaCurveSegment& other);
  vdaCurveSegment(vdaCurveSegment&& other) noexcept;
  vdaCurveSegment& operator=(const vdaCurveSegment& other);
  vdaCurveSegment& operator=(vdaCurveSegment&& other) noexcept;
  ~vdaCurveSegment() { let_go_of_shared(); }

  /// Coefficients per axis (degree + 1); -1 when not set.
  int order() const noexcept { return m_order; }
  double start_parameter() const noexcept { return m_start; }
  double end_parameter() const noexcept { return m_end; }
  /// Coefficient i of the three axes as one point; i must be below the
  /// array lengths (not checked).
  giPoint3 coeffs(int i) const { return giPoint3(m_coeffs.at(0, i), m_coeffs.at(1, i), m_coeffs.at(2, i)); }
  /// One axis of the coefficients, valid until the segment changes.
  coRealView x_coeffs() const noexcept { return m_coeffs.axis(0); }
  coRealView y_coeffs() const noexcept { return m_coeffs.axis(1); }
  coRealView z_coeffs() const noexcept { return m_coeffs.axis(2); }

  /// Sets the order and brings each axis array to n entries (none for a
  /// negative n): new entries are 0, cutting keeps the storage.
  void set_order(int n);
  /// Stores c at index i of the three arrays, growing them with zeros when
  /// they are too short; the order is not changed. A negative i does nothing.
  void set_coeffs(int i, const giPoint3& c);
  void set_parameters(double start, double end) noexcept {
    m_start = start;
    m_end = end;
  }
  /// Non-zero when 2 <= order <= 25, each array holds exactly `order`
  /// values and start < end. Reading and writing never ask.
  int valid() const noexcept;

 protected:
  /// The segment's order and coefficients; the parameters come from the
  /// curve's breakpoint vector. 0 for a negative order, which is kept.
  int read_data(vdaInStream& in, double start, double end);
  /// The order, then `order` reals per axis. 0 when the statement will not
  /// read back as the segment stands: a negative order, or arrays that do
  /// not hold exactly `order` values (missing ones are written as 0).
  int write_data(vdaOutStream& out) const;

 private:
  friend class vdaCurve;

  /// Forgets coefficients that lie in the curve's block (the curve frees it).
  void let_go_of_shared() noexcept {
    if (m_shared) m_coeffs.forget();
    m_shared = false;
  }
  /// Copies coefficients that lie in the curve's block into a block of the
  /// segment's own, before they change. 0 when memory runs out.
  int own_coefficients() noexcept;

  int m_order = -1;
  // The coefficients lie in the block of the curve that holds the segment.
  bool m_shared = false;
  double m_start = std::numeric_limits<double>::lowest();
  double m_end = std::numeric_limits<double>::lowest();
  coAxisArrays<3> m_coeffs;  // x, y, z
};

using vdaCurveSegmentcoDynArr = coDynArr<vdaCurveSegment>;

/// CURVE: n segments sharing n+1 breakpoints.
///
/// A curve that was read holds the coefficients of all its segments in one
/// block; a segment set later holds its own.
class VDA_API vdaCurve : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaCurve)
 public:
  vdaCurve() = default;
  vdaCurve(const vdaCurve&) = default;
  vdaCurve& operator=(const vdaCurve& other);
  ~vdaCurve() override { drop_segments(); }

  int num_segments() const noexcept { return m_segments.size(); }
  /// Segment i, from 0; i must be below num_segments (not checked).
  const vdaCurveSegment& segment(int i) const { return m_segments[i]; }
  /// Makes room for n segments without changing num_segments.
  void segments_reserve(int n);
  /// Copies s into slot i, first extending the curve with default segments
  /// when i is not below num_segments. A negative i does nothing.
  void set_segment(int i, const vdaCurveSegment& s);

 protected:
  int read_data(vdaInStream& in) override;
  /// The breakpoints are segment 0's start followed by every segment's end.
  /// 0 when a segment does not write faithfully or a segment's start differs
  /// from its predecessor's end (that start cannot be written; the stream
  /// notes which).
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  // Either every segment's coefficients lie in one block, which begins with
  // segment 0's, or each segment holds its own: the block's address needs
  // no member of its own.
  const double* shared_block() const noexcept {
    return !m_segments.empty() && m_segments[0].m_shared ? m_segments[0].m_coeffs.axis(0).data() : nullptr;
  }
  /// Moves every segment's coefficients into one block; where the memory
  /// cannot be had, each keeps its own.
  void share_one_block() noexcept;
  /// Removes every segment, and the block.
  void drop_segments() noexcept;

  static vdaFactory mytype;
  vdaEntityArray<vdaCurveSegment> m_segments;
};

extern VDA_API const qvuTypeInfo* const vdaCurveParents[];

#endif
