// The entity of a statement whose keyword no class registered: what the
// factory makes when it knows no better, so it belongs with the factory.
#ifndef VDA_CORE_VDAUNKNOWN_H
#define VDA_CORE_VDAUNKNOWN_H

#include "vda/core/vdaObject.h"
#include "vda/host/export.h"
#include "vda/host/qvoabs.h"
#include "vda/host/qvuTypeInfo.h"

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
