#include "vda/core/vdaObject.h"

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaFile.h"
#include "vda/core/vdaObjectManager.h"
#include "vda/core/vdaObjectSystem.h"
#include "vda/write/vdaOutStream.h"

namespace {
const qvuTypeInfo* const no_parents[] = {nullptr};
}  // namespace

const qvuTypeInfo vdaObject::id("vdaObject", no_parents);

vdaObject::vdaObject() {
  vdaObjectSystem::initialize_system();
  vdaObjectSystem::object_created(this);
}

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

int vdaObject::write_statement(vdaOutStream& out) {
  out.use_delimiter(0);
  write_name(out);
  utString keyword;
  type_name(keyword);
  out.write_type(keyword);
  out.use_delimiter(1);
  return write_data(out);
}
