// Structural entities without geometry: sets, groups and unknown statements.
//
// A set's membership is not written in its BEGINSET statement: the reader
// gives each set the statements between its BEGINSET and ENDSET, and the
// writer conveys it through statement order. A group lists its members.
#ifndef VDA_ENTITIES_VDASETS_H
#define VDA_ENTITIES_VDASETS_H

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/core/vdaObjectPtr.h"
#include "vda/core/vdaUnknown.h"
#include "vda/host/qvoabs.h"

/// BEGINSET: opens a set; its elements are the statements up to its ENDSET.
class VDA_API vdaBeginSet : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaBeginSet)
 public:
  vdaBeginSet() = default;

  /// One past the highest index ever assigned.
  int num_elements() const noexcept { return m_elements.size(); }
  /// Element i; i must be below num_elements (not checked).
  const vdaObjectPtr& element(int i) const { return m_elements[i]; }
  /// Grows the elements to i + 1 when needed (new entries null); a negative
  /// index does nothing.
  void set_element(int i, const vdaObjectPtr& p);
  /// The same, taking over `p`'s registration: the member never holds a
  /// second one, so its record needs no room for one.
  void set_element(int i, vdaObjectPtr&& p);

 protected:
  int read_data(vdaInStream& in) override;
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  static vdaFactory mytype;
  vdaObjectPtrcoPageArr m_elements;
};

/// ENDSET: closes the innermost open set. Its statement carries the name of
/// the set it closes, which is kept as the begin-set name; the entity itself
/// keeps an automatic name.
class VDA_API vdaEndSet : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaEndSet)
 public:
  vdaEndSet() = default;

  const utString& begin_set_name() const noexcept { return m_begin_set_name; }
  void set_begin_set_name(const utString& name) { m_begin_set_name = name; }

 protected:
  /// Writes the begin-set name, or the entity's own name when it is empty.
  void write_name(vdaOutStream& out) override;
  int read_data(vdaInStream& in) override;
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;

 private:
  static vdaFactory mytype;
  utString m_begin_set_name;
};

/// GROUP: a count and the names of its members.
class VDA_API vdaGroup : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaGroup)
 public:
  vdaGroup() = default;

  int num_elements() const noexcept { return m_elements.size(); }
  /// Element i; i must be below num_elements (not checked).
  const vdaObjectPtr& element(int i) const { return m_elements[i]; }
  /// Grows the array to i + 1 when needed (new entries null); a negative
  /// index does nothing.
  void set_element(int i, const vdaObjectPtr& p);
  /// The same, taking over `p`'s registration.
  void set_element(int i, vdaObjectPtr&& p);
  /// Makes room for n elements without changing num_elements.
  void elements_reserve(int n) { m_elements.reserve(n); }

 protected:
  int read_data(vdaInStream& in) override;
  /// Null or pending members are written as empty names, so the count holds
  /// and they read back as null members.
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;
  /// 1 for a null reference or a geometric entity or group; nothing calls it.
  int check_type(const vdaObjectPtr& p) const;

 private:
  static vdaFactory mytype;
  vdaObjectPtrcoDynArr m_elements;
};

extern VDA_API const qvuTypeInfo* const vdaBeginSetParents[];
extern VDA_API const qvuTypeInfo* const vdaEndSetParents[];
extern VDA_API const qvuTypeInfo* const vdaGroupParents[];

#endif
