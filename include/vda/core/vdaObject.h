// vdaObject: the base of every entity (one statement of a VDA-FS file).
//
// An entity registers itself with the current file when it is constructed:
// the file gives it a slot and an automatic name "V<n>", kept in the
// entity's own bookkeeping record (vdaObjectManager). The file owns its entities; deleting an entity
// removes it from its file and turns every reference to it into a null one.
//
// Copying an entity makes a new entity of the current file, with its own
// slot, manager and automatic name and a copy of the original's data;
// references to the original stay with the original. Assignment copies data
// only: the target keeps its name, slot and references.
#ifndef VDA_CORE_VDAOBJECT_H
#define VDA_CORE_VDAOBJECT_H

#include <cstddef>
#include <new>

#include "vda/core/vdaObjectManager.h"
#include "vda/host/export.h"
#include "vda/host/qvuTypeInfo.h"
#include "vda/host/utString.h"

class vdaFile;
class vdaFactory;
class vdaInStream;
class vdaObjectSystem;
class vdaOutStream;

class VDA_API vdaObject {
 public:
  static const qvuTypeInfo id;

  vdaObject();
  vdaObject(const vdaObject& other);
  vdaObject& operator=(const vdaObject&) noexcept { return *this; }
  virtual ~vdaObject();

  /// An entity's block comes from its file's slabs, where a small entity
  /// costs no allocator header and freeing the file frees chunks, not
  /// entities; `delete` gives it back at any time, the file there or not.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void* operator new(std::size_t size, std::align_val_t alignment);
  static void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept;
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void* block, std::size_t size) noexcept;
  static void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept;
  static void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
  static void operator delete(void*, void*) noexcept {}

 protected:
  /// Writes the statement's name declaration (the entity's name).
  virtual void write_name(vdaOutStream& out);
  /// A new, default-constructed entity of the same class.
  virtual vdaObject* make_one() = 0;
  /// Reads the statement's parameters after the keyword; non-zero on success.
  virtual int read_data(vdaInStream& in) = 0;
  /// Writes the statement's parameters; non-zero on success.
  virtual int write_data(vdaOutStream& out) = 0;
  /// The statement keyword of the class.
  virtual void type_name(utString& keyword) const = 0;

 public:
  /// Kind-of test: the argument is this class's identity or an ancestor's.
  virtual int typeof(const qvuTypeInfo& type) const;
  virtual const qvuTypeInfo& objtype() const;
  /// Exact-class test.
  virtual int isa(const qvuTypeInfo& type) const;

  const utString& name() const;
  vdaFile& file() const;
  /// The number of references that designate this entity.
  int num_references() const;
  /// Renames the entity within its file; a name another entity of the file
  /// holds, or an empty name, changes nothing.
  void rename(const utString& new_name) const;
  /// The statement keyword (the same text `type_name` gives).
  utString keyword() const;

 protected:
  /// The reading template: `read_data`, then the entity counts as read.
  void read(vdaInStream& in);
  /// The writing template: name declaration, keyword, parameters.
  void write(vdaOutStream& out);
  static vdaObject* create(const utString& keyword);

 private:
  friend class vdaFactory;
  friend class vdaFile;
  friend class vdaObjectManager;
  friend class vdaObjectPtr;
  friend class vdaObjectSystem;

  /// The templates with the result of read_data / write_data.
  int read_statement(vdaInStream& in);
  int write_statement(vdaOutStream& out);

  vdaObjectManager* manager() const noexcept { return &m_record; }

  // Mutable: a const entity's record still takes references to it.
  mutable vdaObjectManager m_record;
};

/// Declares the members every entity class carries: its identity `id`, the
/// static `type()`, the identity tests and `make_one`.
#define VDA_ENTITY_IDENTITY(Class)                                                \
 public:                                                                          \
  static const qvuTypeInfo id;                                                    \
  static const qvuTypeInfo& type() { return id; }                                 \
  int typeof(const qvuTypeInfo& t) const override { return id.childof(t); }       \
  const qvuTypeInfo& objtype() const override { return id; }                      \
  int isa(const qvuTypeInfo& t) const override { return id == t; }                \
                                                                                  \
 protected:                                                                       \
  vdaObject* make_one() override { return new Class; }                            \
                                                                                  \
 private:

#endif
