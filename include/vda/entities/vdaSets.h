// Structural entities without geometry: unknown statements (and, with the
// file drivers, sets and groups).
#ifndef VDA_ENTITIES_VDASETS_H
#define VDA_ENTITIES_VDASETS_H

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/host/qvoabs.h"

/// A statement whose keyword no class registered. It exists only while a
/// file is read; a host-built one is written as "UNKNOWN" with no parameters.
class VDA_API vdaUnknown : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaUnknown)
 public:
  vdaUnknown() = default;

 protected:
  int read_data(vdaInStream& in) override;
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;
  /// Writes nothing.
  virtual void print_data(utOstream& out) const;
};

extern VDA_API const qvuTypeInfo* const vdaUnknownParents[];

#endif
