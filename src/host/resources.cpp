#include "vda/host/resources.h"

const intcoResourceKey qvoOptDoubleFieldWidth("qvoOptDoubleFieldWidth", 10, 100);
const intcoResourceKey qvoOptDoubleGeometricPrecision("qvoOptDoubleGeometricPrecision", 7, 767);
const intcoResourceKey qvoOptDoubleParametricPrecision("qvoOptDoubleParametricPrecision", 12, 767);

coResourceTable::coResourceTable() { restore_defaults(); }

int coResourceTable::lookup_resource(const utString& key, int& value) const {
  return m_values.read(key, value);
}

void coResourceTable::set_resource(const utString& key, int value) { m_values[key] = value; }

void coResourceTable::remove_resource(const utString& key) { m_values.remove(key); }

void coResourceTable::restore_defaults() {
  for (const intcoResourceKey* key :
       {&qvoOptDoubleFieldWidth, &qvoOptDoubleGeometricPrecision, &qvoOptDoubleParametricPrecision}) {
    m_values[utString(key->name())] = key->default_value();
  }
}

int intcoResourceKey::read(const coResourceTable* table) const {
  int value = 0;
  if (!table || !table->lookup_resource(utString(m_name), value) || value < 0) return m_default;
  return value > m_cap ? m_cap : value;
}

coResourceTable* qvo_resource_table_inquire() {
  // Built on first use, so it exists whatever order the library's statics
  // are initialised in.
  static coResourceTable table;
  return &table;
}

int qvo_option(const intcoResourceKey& key) { return key.read(qvo_resource_table_inquire()); }
