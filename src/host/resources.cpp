/*
 * Defines integer options and the table holding their values. A key reads its value through the
 * table and remembers it with the table's stamp; every change to a table takes a new stamp, which
 * makes remembered values stale.
 */
#include "vda/host/resources.h"

const intcoResourceKey qvoOptDoubleFieldWidth("qvoOptDoubleFieldWidth", 10, 100);
const intcoResourceKey qvoOptDoubleGeometricPrecision("qvoOptDoubleGeometricPrecision", 7, 767);
const intcoResourceKey qvoOptDoubleParametricPrecision("qvoOptDoubleParametricPrecision", 12, 767);
const intcoResourceKey qvoOptDoubleLossless("qvoOptDoubleLossless", 0, 1);

coResourceTable::coResourceTable() { restore_defaults(); }

int coResourceTable::lookup_resource(const utString& key, int& value) const {
  return m_values.read(key, value);
}

void coResourceTable::set_resource(const utString& key, int value) {
  changed();
  m_values[key] = value;
}

void coResourceTable::remove_resource(const utString& key) {
  changed();
  m_values.remove(key);
}

// Only these four keys are written; values stored under other names stay as they are.
void coResourceTable::restore_defaults() {
  changed();
  for (const intcoResourceKey* key :
       {&qvoOptDoubleFieldWidth, &qvoOptDoubleGeometricPrecision, &qvoOptDoubleParametricPrecision,
        &qvoOptDoubleLossless}) {
    m_values[utString(key->name())] = key->default_value();
  }
}

void coResourceTable::changed() noexcept {
  // One count for all tables, so that a table built where another one died
  // never takes over its stamps.
  static unsigned long long last_stamp = 0;
  m_stamp = ++last_stamp;
}

// A missing or negative value gives the default, and one above the cap gives the cap: for a
// default of 10 and a cap of 100, -1 reads as 10 and 250 as 100. Only the last table read is
// remembered, so switching between tables looks the value up each time.
int intcoResourceKey::read(const coResourceTable* table) const {
  if (table != nullptr && table == m_cached_table && table->stamp() == m_cached_stamp) return m_cached_value;
  int value = 0;
  if (!table || !table->lookup_resource(utString(m_name), value) || value < 0)
    value = m_default;
  else if (value > m_cap)
    value = m_cap;
  if (table != nullptr) {
    m_cached_table = table;
    m_cached_stamp = table->stamp();
    m_cached_value = value;
  }
  return value;
}

coResourceTable* qvo_resource_table_inquire() {
  // Built on first use, so it exists whatever order the library's statics
  // are initialised in.
  static coResourceTable table;
  return &table;
}

int qvo_option(const intcoResourceKey& key) { return key.read(qvo_resource_table_inquire()); }
