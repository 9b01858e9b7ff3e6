// vdaFactory: the process-wide table from statement keyword to prototype.
//
// Constructing a vdaFactory with a keyword and a prototype registers the
// keyword (the first registration of a keyword wins). Every vdaFactory
// object counts itself, default-constructed and copied ones too; the table
// goes away with the last of them.
//
// Prototypes are kept alive and out of reach: a prototype keeps the slot it
// was given in its file (the library's own take V0 to V14 in the first file),
// but its name is not in the file's name table, iterators, `num_entities`,
// reads, writes and tidy-ups pass it by, and destroying its file does not
// delete it: it lives on, detached, until the library is unloaded. So
// `make_one` never uses a deleted prototype.
#ifndef VDA_CORE_VDAFACTORY_H
#define VDA_CORE_VDAFACTORY_H

#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"

class vdaObject;

using utStringvdaObjectcoTablePtrcoPtrcoTable = coTable<vdaObject*>;

class VDA_API vdaFactory {
 public:
  vdaFactory() noexcept;
  /// Registers `prototype` under `keyword` (exact, case-sensitive).
  vdaFactory(const utString& keyword, vdaObject* prototype);
  vdaFactory(const vdaFactory& other) noexcept;
  vdaFactory& operator=(const vdaFactory&) noexcept { return *this; }
  ~vdaFactory();

  /// A new entity for the keyword, registered with the current file; a
  /// vdaUnknown for a keyword no class registered.
  static vdaObject* make_one(const utString& keyword);
  /// The registered prototype of a keyword, or null (for inspection only).
  static const vdaObject* prototype(const utString& keyword);

 private:
  static utStringvdaObjectcoTablePtrcoPtrcoTable* m_type_object_table;
  static int m_ref_count;
};

#endif
