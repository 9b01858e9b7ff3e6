/*
 * Makes entities from a keyword by asking the prototype registered under it, or a vdaUnknown when
 * there is none. All factory objects share one static table, created by the first registering
 * constructor and deleted with the last factory.
 */
#include "vda/core/vdaFactory.h"

#include "vda/core/vdaFile.h"
#include "vda/core/vdaObject.h"
#include "vda/core/vdaUnknown.h"

utStringvdaObjectcoTablePtrcoPtrcoTable* vdaFactory::m_type_object_table = nullptr;
int vdaFactory::m_ref_count = 0;

vdaFactory::vdaFactory() noexcept { ++m_ref_count; }

// A copy counts too, since its destructor will count down.
vdaFactory::vdaFactory(const vdaFactory&) noexcept { ++m_ref_count; }

vdaFactory::vdaFactory(const utString& keyword, vdaObject* prototype) {
  if (!m_type_object_table) m_type_object_table = new utStringvdaObjectcoTablePtrcoPtrcoTable;
  ++m_ref_count;
  if (!prototype) return;
  // Every prototype is kept out of reach, whether its keyword wins or not.
  prototype->file().hide_prototype(prototype);
  // The first prototype registered for a keyword stays; later ones do not replace it.
  if (!m_type_object_table->member(keyword)) (*m_type_object_table)[keyword] = prototype;
}

vdaFactory::~vdaFactory() {
  if (--m_ref_count > 0) return;
  delete m_type_object_table;
  m_type_object_table = nullptr;
}

vdaObject* vdaFactory::make_one(const utString& keyword) {
  if (m_type_object_table) {
    if (vdaObject* const* prototype = m_type_object_table->find(keyword)) return (*prototype)->make_one();
  }
  return new vdaUnknown;
}

const vdaObject* vdaFactory::prototype(const utString& keyword) {
  if (!m_type_object_table) return nullptr;
  vdaObject* const* prototype = m_type_object_table->find(keyword);
  return prototype ? *prototype : nullptr;
}
