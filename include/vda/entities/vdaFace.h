// vdaFace: the FACE statement, a trimmed region of a surface.
//
// A face names its basis surface and lists boundaries; each boundary is a
// chain of trimmed curves, and each trimmed curve names a curve entity and
// the parameter interval of it that the piece uses. The trimmed curve is
// shared with the linked surfaces of TOP. Nothing is checked: not closure,
// not that pieces meet, not the types of the named entities.
#ifndef VDA_ENTITIES_VDAFACE_H
#define VDA_ENTITIES_VDAFACE_H

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/core/vdaObjectPtr.h"
#include "vda/host/containers.h"

/// One curve piece: a basis curve and the interval of its parameter used.
class VDA_API vdaTrimmedCurve {
 public:
  /// Null reference, both parameters the lowest finite double.
  vdaTrimmedCurve();
  vdaTrimmedCurve(const vdaTrimmedCurve& other) = default;
  vdaTrimmedCurve& operator=(const vdaTrimmedCurve& other) = default;
  ~vdaTrimmedCurve() = default;

  const vdaObjectPtr& basis_curve() const noexcept { return m_basis_curve; }
  void set_basis_curve(const vdaObjectPtr& curve) { m_basis_curve = curve; }
  double start_parameter() const noexcept { return m_start; }
  double end_parameter() const noexcept { return m_end; }
  /// Start may exceed end: the piece then runs against the curve.
  void set_parameters(double start, double end) noexcept {
    m_start = start;
    m_end = end;
  }
  /// Non-zero when the reference designates an entity and start != end.
  int valid() const;

 protected:
  friend class vdaBoundary;
  friend class vdaLinkedSurf;
  /// A name and two reals; a piece never fails to read.
  int read_data(vdaInStream& in);
  /// The basis curve's current name (empty for none), then the two
  /// parameters in the parametric precision.
  int write_data(vdaOutStream& out);

 private:
  vdaObjectPtr m_basis_curve;
  double m_start;
  double m_end;
};

using vdaTrimmedCurvecoDynArr = coDynArr<vdaTrimmedCurve>;

/// One boundary of a face: its pieces in chain order.
class VDA_API vdaBoundary {
 public:
  vdaBoundary() = default;
  vdaBoundary(const vdaBoundary& other) = default;
  /// Assigning a boundary to itself keeps its pieces.
  vdaBoundary& operator=(const vdaBoundary& other);
  ~vdaBoundary() = default;

  int num_curve_segments() const noexcept { return m_curve_segments.size(); }
  /// Piece i; i must be below num_curve_segments (not checked).
  const vdaTrimmedCurve& curve_segment(int i) const { return m_curve_segments[i]; }
  /// Makes room for n pieces without changing num_curve_segments.
  void curve_segments_reserve(int n) { m_curve_segments.reserve(n); }
  /// Copies c into slot i, growing the array to i + 1 (new slots default
  /// pieces). A negative index does nothing.
  void set_curve_segment(int i, const vdaTrimmedCurve& c);
  /// Non-zero when there is at least one piece and every piece is valid.
  int valid() const;

 protected:
  friend class vdaFace;
  /// The piece count and the pieces; 0 for a negative count or pieces cut
  /// off by the end of the statement.
  int read_data(vdaInStream& in);
  int write_data(vdaOutStream& out);

 private:
  vdaTrimmedCurvecoDynArr m_curve_segments;
};

using vdaBoundarycoDynArr = coDynArr<vdaBoundary>;

/// FACE: the basis surface, the boundary count and the boundaries.
class VDA_API vdaFace : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaFace)
 public:
  /// Null reference, no boundaries.
  vdaFace() = default;
  ~vdaFace() override;

  const vdaObjectPtr& basis_surface() const noexcept { return m_basis_surface; }
  void set_basis_surface(const vdaObjectPtr& surface) { m_basis_surface = surface; }

  int num_boundaries() const noexcept { return m_boundaries.size(); }
  /// Boundary i; i must be below num_boundaries (not checked).
  const vdaBoundary& boundary(int i) const { return m_boundaries[i]; }
  /// Makes room for n boundaries; the count grows only through set_boundary.
  void set_num_boundaries(int n) { m_boundaries.reserve(n); }
  /// Copies b into slot i, growing the array to i + 1 (new slots empty
  /// boundaries). A negative index does nothing.
  void set_boundary(int i, const vdaBoundary& b);

 protected:
  int read_data(vdaInStream& in) override;
  /// Null or pending references are written as empty names, so the
  /// statement keeps its shape and they read back as null references.
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  static vdaFactory mytype;
  vdaObjectPtr m_basis_surface;
  vdaBoundarycoDynArr m_boundaries;
};

extern VDA_API const qvuTypeInfo* const vdaFaceParents[];

#endif
