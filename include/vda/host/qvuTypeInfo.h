// qvuTypeInfo: a named run-time type identity with parent identities.
//
// Identities are constant-initialised (the constructor is constexpr and takes
// only addresses), so they exist before any dynamic initialisation runs and
// no load order between translation units can reach an unbuilt identity.
#ifndef VDA_HOST_QVUTYPEINFO_H
#define VDA_HOST_QVUTYPEINFO_H

#include "vda/host/export.h"
#include "vda/host/utString.h"

class VDA_API qvuTypeInfo {
 public:
  /// `parents` is a null-terminated array of parent identities; it is read
  /// only by later calls, so the parents need not be built yet.
  constexpr qvuTypeInfo(const char* name, const qvuTypeInfo* const* parents) noexcept
      : m_name(name), m_parents(parents) {}
  qvuTypeInfo(const qvuTypeInfo&) = delete;
  qvuTypeInfo& operator=(const qvuTypeInfo&) = delete;

  utString name() const { return utString(m_name); }
  const char* c_name() const noexcept { return m_name; }

  /// True exactly when both sides are the same identity.
  bool operator==(const qvuTypeInfo& other) const noexcept { return this == &other; }
  bool operator!=(const qvuTypeInfo& other) const noexcept { return this != &other; }

  /// True when `ancestor` is this identity or one reached through parents.
  int childof(const qvuTypeInfo& ancestor) const noexcept;

 private:
  const char* m_name;
  const qvuTypeInfo* const* m_parents;
};

#endif
