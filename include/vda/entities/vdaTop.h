// vdaTop: the TOP statement, which records which pairs of surface entities
// meet along which curves, and with what continuity.
//
// Each surface pair has two linked surfaces and a continuity code; a linked
// surface names its basis entity (a face or a surface) and lists the
// trimmed curves along which it meets the other side. Nothing is checked:
// not the curves, not that the sides match, not the types named.
#ifndef VDA_ENTITIES_VDATOP_H
#define VDA_ENTITIES_VDATOP_H

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/core/vdaObjectPtr.h"
#include "vda/entities/vdaFace.h"
#include "vda/host/containers.h"

/// The continuity codes of a surface pair. Any int may be stored, so that
/// codes read from a file are kept as they were.
enum vdaSurfContinuity : int {
  vdaSurfContinuityC0 = 0,  ///< the sides meet in position
  vdaSurfContinuityC1 = 1,  ///< and in tangent
  vdaSurfContinuityC2 = 2   ///< and in curvature
};

/// One side of a surface pair: its basis entity and the pieces along which
/// it meets the other side.
class VDA_API vdaLinkedSurf {
 public:
  /// Null reference, no pieces.
  vdaLinkedSurf() = default;
  vdaLinkedSurf(const vdaLinkedSurf& other) = default;
  /// Assigning a side to itself keeps it.
  vdaLinkedSurf& operator=(const vdaLinkedSurf& other);
  ~vdaLinkedSurf() = default;

  const vdaObjectPtr& basis_entity() const noexcept { return m_basis_entity; }
  void set_basis_entity(const vdaObjectPtr& entity) { m_basis_entity = entity; }

  int num_trimmed_curves() const noexcept { return m_trimmed_curves.size(); }
  /// Piece i; i must be below num_trimmed_curves (not checked).
  const vdaTrimmedCurve& trimmed_curve(int i) const { return m_trimmed_curves[i]; }
  /// Makes room for n pieces without changing num_trimmed_curves.
  void trimmed_curves_reserve(int n) { m_trimmed_curves.reserve(n); }
  /// Copies c into slot i, growing the array to i + 1 (new slots default
  /// pieces). A negative index does nothing.
  void set_trimmed_curve(int i, const vdaTrimmedCurve& c);
  /// Non-zero when there is at least one piece and every piece is valid.
  int valid() const;

 protected:
  friend class vdaSurfacePair;
  /// The basis entity's name, the piece count and the pieces; 0 for a
  /// negative count or pieces cut off by the end of the statement.
  int read_data(vdaInStream& in);
  /// The basis entity's current name (empty for none), the count, the pieces.
  int write_data(vdaOutStream& out);

 private:
  vdaObjectPtr m_basis_entity;
  vdaTrimmedCurvecoDynArr m_trimmed_curves;
};

/// Two linked surfaces and the continuity with which they meet.
class VDA_API vdaSurfacePair {
 public:
  /// Two default sides, continuity -2147483647 (no valid code).
  vdaSurfacePair() = default;
  vdaSurfacePair(const vdaSurfacePair& other) = default;
  vdaSurfacePair& operator=(const vdaSurfacePair& other) = default;
  ~vdaSurfacePair() = default;

  const vdaLinkedSurf& first_linked_surface() const noexcept { return m_first; }
  const vdaLinkedSurf& second_linked_surface() const noexcept { return m_second; }
  void set_first_linked_surface(const vdaLinkedSurf& side) { m_first = side; }
  void set_second_linked_surface(const vdaLinkedSurf& side) { m_second = side; }
  int continuity() const noexcept { return m_continuity; }
  void set_continuity(vdaSurfContinuity code) noexcept { m_continuity = code; }
  /// Non-zero when both sides are valid and 0 <= continuity <= 2.
  int valid() const;

 protected:
  friend class vdaTop;
  /// Both sides, then the continuity code as read (no range check).
  int read_data(vdaInStream& in);
  /// Both sides, then the code as stored.
  int write_data(vdaOutStream& out);

 private:
  vdaLinkedSurf m_first;
  vdaLinkedSurf m_second;
  int m_continuity = -2147483647;
};

using vdaSurfacePaircoDynArr = coDynArr<vdaSurfacePair>;

/// TOP: the pair count and the surface pairs.
class VDA_API vdaTop : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaTop)
 public:
  /// No pairs.
  vdaTop() = default;
  ~vdaTop() override;

  int num_surface_pairs() const noexcept { return m_surface_pairs.size(); }
  /// Pair i; i must be below num_surface_pairs (not checked).
  const vdaSurfacePair& surface_pair(int i) const { return m_surface_pairs[i]; }
  /// Copies p into slot i, growing the array to i + 1 (new slots default
  /// pairs). A negative index does nothing.
  void set_surface_pair(int i, const vdaSurfacePair& p);

 protected:
  int read_data(vdaInStream& in) override;
  /// Null or pending references are written as empty names, so the
  /// statement keeps its shape and they read back as null references.
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  static vdaFactory mytype;
  vdaSurfacePaircoDynArr m_surface_pairs;
};

extern VDA_API const qvuTypeInfo* const vdaTopParents[];

#endif
