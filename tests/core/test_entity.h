// A host-defined entity class for the registry tests.
#ifndef VDA_TESTS_CORE_TEST_ENTITY_H
#define VDA_TESTS_CORE_TEST_ENTITY_H

#include "vda/vda.h"

// Two minimal entities that differ in keyword and identity: reading and writing both return 1
// without using the stream, so a statement carries no values and what a test puts in `value` never
// reaches the text.
class TestEntity : public vdaObject {
  VDA_ENTITY_IDENTITY(TestEntity)
 public:
  int value = 0;

 protected:
  int read_data(vdaInStream&) override { return 1; }
  int write_data(vdaOutStream&) override { return 1; }
  void type_name(utString& keyword) const override { keyword = "MYKW"; }
};

class OtherEntity : public vdaObject {
  VDA_ENTITY_IDENTITY(OtherEntity)
 protected:
  int read_data(vdaInStream&) override { return 1; }
  int write_data(vdaOutStream&) override { return 1; }
  void type_name(utString& keyword) const override { keyword = "OTHER"; }
};

#endif
