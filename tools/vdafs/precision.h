// The digits reals are written with: what a command asks for, and a scope
// that sets it in the library's options while a file is written.
#ifndef VDAFS_PRECISION_H
#define VDAFS_PRECISION_H

#include "vda/vda.h"

namespace vdafs {

/// The significant digits of geometric and parametric reals (-1: the
/// library's own), or the fewest that read back as the same double.
struct Precision {
  int geometric = -1, parametric = -1;
  /// Every real with the fewest digits that read back as the same double.
  bool lossless = false;
  static Precision lossless_reals() { return {-1, -1, true}; }
};

/// Sets the precision options and the lossless mode for the life of the
/// object, and puts back what was there.
class PrecisionScope {
 public:
  explicit PrecisionScope(const Precision& precision) {
    coResourceTable* table = qvo_resource_table_inquire();
    m_geometric = qvo_option(qvoOptDoubleGeometricPrecision);
    m_parametric = qvo_option(qvoOptDoubleParametricPrecision);
    m_lossless = qvo_option(qvoOptDoubleLossless);
    if (precision.geometric >= 0) table->set_resource(qvoOptDoubleGeometricPrecision.name(), precision.geometric);
    if (precision.parametric >= 0) table->set_resource(qvoOptDoubleParametricPrecision.name(), precision.parametric);
    if (precision.lossless) table->set_resource(qvoOptDoubleLossless.name(), 1);
  }
  ~PrecisionScope() {
    coResourceTable* table = qvo_resource_table_inquire();
    table->set_resource(qvoOptDoubleGeometricPrecision.name(), m_geometric);
    table->set_resource(qvoOptDoubleParametricPrecision.name(), m_parametric);
    table->set_resource(qvoOptDoubleLossless.name(), m_lossless);
  }
  PrecisionScope(const PrecisionScope&) = delete;
  PrecisionScope& operator=(const PrecisionScope&) = delete;

 private:
  int m_geometric, m_parametric, m_lossless;
};

}  // namespace vdafs

#endif
