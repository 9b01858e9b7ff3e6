// The host's resource table and the numeric output options.
//
// The table maps option names to integers and starts out holding the three
// options at their defaults; a host changes them at run time with
// `set_resource` (or removes one with `remove_resource`). Every read goes
// through `intcoResourceKey::read`, which bounds the value: a missing key or a
// negative value gives the option's default, a value above its cap gives the
// cap. The caps change no valid output: a double has at most 767 significant
// digits, and the field width never shows because trailing blanks are removed.
#ifndef VDA_HOST_RESOURCES_H
#define VDA_HOST_RESOURCES_H

#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"

class VDA_API coResourceTable {
 public:
  coResourceTable();
  coResourceTable(const coResourceTable&) = delete;
  coResourceTable& operator=(const coResourceTable&) = delete;

  /// 1 and the value when the key is present, 0 otherwise.
  int lookup_resource(const utString& key, int& value) const;
  void set_resource(const utString& key, int value);
  void remove_resource(const utString& key);
  /// Puts the numeric options back to their defaults.
  void restore_defaults();
  /// Changes with every change of the table's values, and no two tables of
  /// the process ever share one.
  unsigned long long stamp() const noexcept { return m_stamp; }

 private:
  void changed() noexcept;

  utStringintcoTable m_values;
  unsigned long long m_stamp = 0;
};

class VDA_API intcoResourceKey {
 public:
  constexpr intcoResourceKey(const char* name, int default_value, int cap) noexcept
      : m_name(name), m_default(default_value), m_cap(cap) {}
  intcoResourceKey(const intcoResourceKey&) = delete;
  intcoResourceKey& operator=(const intcoResourceKey&) = delete;

  /// The option's bounded value in `table` (the default for a null table).
  int read(const coResourceTable* table) const;

  const char* name() const noexcept { return m_name; }
  int default_value() const noexcept { return m_default; }
  int cap() const noexcept { return m_cap; }

 private:
  const char* m_name;
  int m_default;
  int m_cap;
  // The last value read, and the table and stamp it was read from: entities
  // ask for their options once per segment or patch.
  mutable const coResourceTable* m_cached_table = nullptr;
  mutable unsigned long long m_cached_stamp = 0;
  mutable int m_cached_value = 0;
};

/// The process's resource table; never null.
VDA_API coResourceTable* qvo_resource_table_inquire();

/// Field width of written reals: default 10, cap 100.
extern VDA_API const intcoResourceKey qvoOptDoubleFieldWidth;
/// Significant digits of geometric reals: default 7, cap 767.
extern VDA_API const intcoResourceKey qvoOptDoubleGeometricPrecision;
/// Significant digits of parametric reals: default 12, cap 767.
extern VDA_API const intcoResourceKey qvoOptDoubleParametricPrecision;

/// Lossless reals: 0 (default) or 1, capped at 1. While it is 1 when a
/// write starts, every real of that write, geometric and parametric alike,
/// is written with the fewest digits that read back as the very same double
/// ("0.1", "-0.", "5.D-324"), whatever the two precision options say. Select
/// it with `qvo_resource_table_inquire()->set_resource(
/// qvoOptDoubleLossless.name(), 1)`, or per stream with
/// `vdaOutStream::set_lossless_reals`.
extern VDA_API const intcoResourceKey qvoOptDoubleLossless;

/// Reads one option from the process's table: `qvo_option(qvoOptDoubleFieldWidth)`.
VDA_API int qvo_option(const intcoResourceKey& key);

#endif
