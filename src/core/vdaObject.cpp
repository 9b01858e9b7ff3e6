/*
 * Gives entities their memory, their place in a file and the frame of their statement. A new
 * entity brings the system on line and registers with the current file; questions about its name,
 * owner and references then go to its record, m_record. Reading and writing a statement wrap
 * read_data and write_data, which handle only the values.
 */
#include "vda/core/vdaObject.h"

#include "core/entity_storage.h"

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaFile.h"
#include "vda/core/vdaObjectManager.h"
#include "vda/core/vdaObjectSystem.h"
#include "vda/write/vdaOutStream.h"

namespace {
const qvuTypeInfo* const no_parents[] = {nullptr};
}  // namespace

const qvuTypeInfo vdaObject::id("vdaObject", no_parents);

void* vdaObject::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return vda::EntityStorage::take_for(nullptr, size);
}

void* vdaObject::operator new(std::size_t size) {
  if (void* block = operator new(size, std::nothrow)) return block;
  throw std::bad_alloc();
}

// An entity aligned beyond the usual takes the global allocator's block.
void* vdaObject::operator new(std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }

void* vdaObject::operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return ::operator new(size, alignment, std::nothrow);
}

void vdaObject::operator delete(void* block, std::size_t size) noexcept {
  if (!block) return;
  // The size must be the one the block was taken with, since it alone decides whether the block
  // goes to the global allocator or back to the entity storage.
  if (size > vda::EntityStorage::largest_block)
    ::operator delete(block);
  else
    vda::EntityStorage::give_back(block, size);
}

void vdaObject::operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept {
  ::operator delete(block, alignment);
}

void vdaObject::operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  ::operator delete(block, alignment);
}

void vdaObject::operator delete(void* block, const std::nothrow_t&) noexcept {
  // Only for a constructor that threw right after its block was taken, in
  // the file that was current then and still is.
  if (!block) return;
  vdaFile* file = nullptr;
  try {
    file = &vdaObjectSystem::file();
  } catch (...) {
    return;  // no file could be had: the block stays where it is
  }
  // No size is known here, so the storage is asked whether it holds the block; one it does not
  // hold goes to the global allocator.
  if (!file->m_entity_storage || !file->m_entity_storage->give_back_if_held(block)) ::operator delete(block);
}

vdaObject::vdaObject() {
  vdaObjectSystem::initialize_system();
  vdaObjectSystem::object_created(this);
}

// Nothing is copied at this level: the copy registers as a new entity in the current file, with a
// record of its own.
vdaObject::vdaObject(const vdaObject&) : vdaObject() {}

vdaObject::~vdaObject() {
  // A prototype whose file has gone belongs to none. The record, destroyed
  // after this, turns the references that are left into null ones.
  if (vdaFile* owner = m_record.file()) owner->object_deleted(this);
}

int vdaObject::typeof(const qvuTypeInfo& type) const { return id.childof(type); }

const qvuTypeInfo& vdaObject::objtype() const { return id; }

int vdaObject::isa(const qvuTypeInfo& type) const { return id == type; }

const utString& vdaObject::name() const { return m_record.system_name(); }

// An entity without an owner answers with the current file, which this call may have to create.
vdaFile& vdaObject::file() const {
  vdaFile* owner = m_record.file();
  return owner ? *owner : vdaObjectSystem::file();
}

int vdaObject::num_references() const { return m_record.num_references(); }

void vdaObject::rename(const utString& new_name) const {
  if (vdaFile* owner = m_record.file()) owner->rename_object(name(), new_name);
}

utString vdaObject::keyword() const {
  utString text;
  type_name(text);
  return text;
}

vdaObject* vdaObject::create(const utString& keyword) { return vdaFactory::make_one(keyword); }

void vdaObject::read(vdaInStream& in) { read_statement(in); }

// The entity is marked visited even when read_data fails; the caller learns of the failure from
// the result alone.
int vdaObject::read_statement(vdaInStream& in) {
  const int result = read_data(in);
  m_record.set_visited(1);
  return result;
}

void vdaObject::write_name(vdaOutStream& out) {
  utString declaration = name();
  out.write_name_declaration(declaration);
}

void vdaObject::write(vdaOutStream& out) { write_statement(out); }

// Delimiters are off for the name and the type keyword and must be on again before write_data puts
// out the values.
int vdaObject::write_statement(vdaOutStream& out) {
  out.use_delimiter(0);
  write_name(out);
  utString keyword;
  type_name(keyword);
  out.write_type(keyword);
  out.use_delimiter(1);
  return write_data(out);
}
