/*
 * Checks the basic types that the VDA code builds on: strings, integer powers, growing arrays, a
 * table, a stack, type records, output options, text conversion and transforms. Most cases sit at
 * an edge, such as an unset string, an index past the end or an extreme exponent. The tests build
 * their own objects, except that the option bounds are tested on the table qvo_option reads, which
 * is therefore reset at the end.
 */
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include <new>

#include "vda/vda.h"

TEST(utString, InvalidEqualsOnlyInvalid) {
  utString unset;
  EXPECT_TRUE(unset.invalid());
  // Unset is a state of its own: two unset strings are equal, but an unset one differs from the
  // empty string.
  EXPECT_EQ(unset, utString());
  EXPECT_NE(unset, utString(""));
  EXPECT_FALSE(utString("").invalid());
  EXPECT_EQ(utString("P1"), "P1");
  EXPECT_NE(utString("P1"), utString("p1"));
}

TEST(utString, SubstringsClampAndAppend) {
  utString s("VDAFS VERSION      : 2.0");
  // The number is a start offset: the colon is at 19, a blank at 20 and the version at 21. A start
  // past the end gives an empty string, and too long a length stops at the end.
  EXPECT_EQ(utString(s, 21), "2.0");
  EXPECT_EQ(utString(s, 0, 5), "VDAFS");
  EXPECT_EQ(utString(s, 100), "");
  EXPECT_EQ(utString(s, 0, 1000), s);
  utString name("V");
  name << 42;
  EXPECT_EQ(name, "V42");
  utString unset;
  // Appending nothing still turns an unset string into a valid, empty one.
  unset << "";
  EXPECT_FALSE(unset.invalid());
}

TEST(utString, DoubleAppendReadsBack) {
  for (double value : {0.0, 0.001, 0.1, 1e-7, 123456789.125, -2.5, 1.0 / 3.0}) {
    utString text;
    text << value;
    // The comparison is exact on purpose: six significant digits would bring 123456789.125 back as
    // 123457000.
    EXPECT_EQ(std::strtod(text, nullptr), value) << text.c_str();
  }
}

TEST(utMath, PowCoversEveryExponent) {
  EXPECT_EQ(utMath::pow(2.0, 10), 1024.0);
  EXPECT_EQ(utMath::pow(2.0, -2), 0.25);
  EXPECT_EQ(utMath::pow(5.0, 0), 1.0);
  // INT_MIN has no positive counterpart in int, so the exponent cannot simply be negated. It is
  // even and INT_MAX is odd, which gives the signs for -1; for 10 the results run down to zero and
  // up to infinity.
  EXPECT_EQ(utMath::pow(1.0, INT_MIN), 1.0);
  EXPECT_EQ(utMath::pow(-1.0, INT_MIN), 1.0);
  EXPECT_EQ(utMath::pow(-1.0, INT_MAX), -1.0);
  EXPECT_EQ(utMath::pow(10.0, INT_MIN), 0.0);
  EXPECT_TRUE(std::isinf(utMath::pow(10.0, INT_MAX)));
  EXPECT_EQ(utMath::max_int(), INT_MAX);
  EXPECT_EQ(utMath::max_double(), std::numeric_limits<double>::max());
}

TEST(coDynArr, IndexingPastEndExtendsWithValueInitialisedElements) {
  doublecoDynArr values;
  // Writing index 3 of an empty array makes the size 4, with elements 0 to 2 set to zero.
  values[3] = 1.5;
  ASSERT_EQ(values.size(), 4);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_EQ(values[3], 1.5);
  EXPECT_EQ(values.reserve(-1), 1);
  // 2^62 doubles would take 2^65 bytes, more than a 64-bit size can count; the refusal leaves the
  // array as it was.
  EXPECT_EQ(values.reserve(1LL << 62), 0);  // cannot, and says so
  EXPECT_EQ(values.size(), 4);
}

TEST(coPageArr, ElementsNeverMove) {
  coPageArr<int> pages;
  pages[0] = 7;
  // Held across the growth to 5001 elements, this pointer would dangle if growing moved the
  // storage.
  const int* first = &pages[0];
  pages[5000] = 9;
  EXPECT_EQ(first, &pages[0]);
  EXPECT_EQ(pages.size(), 5001);
  EXPECT_EQ(pages[256], 0);
}

TEST(coPageArr, EveryIndexAcrossGrowingAndFullPagesIsItsOwnElement) {
  // Past the ends of the doubling pages (4, 8, ..., 256) and of full pages.
  coPageArr<int> pages;
  // Three full pages and eight elements of a fourth.
  const int last = 3 * coPageArr<int>::page_size + 7;
  std::vector<const int*> places;
  for (int i = 0; i <= last; ++i) {
    pages[i] = i;
    // Each address is taken before later elements are added, so the second loop notices a move at
    // any growth step.
    places.push_back(&pages[i]);
  }
  ASSERT_EQ(pages.size(), last + 1);
  const coPageArr<int>& read_only = pages;
  for (int i = 0; i <= last; ++i) {
    ASSERT_EQ(read_only[i], i);
    ASSERT_EQ(&read_only[i], places[static_cast<std::size_t>(i)]) << "element " << i << " moved";
  }
  const coPageArr<int> copy(pages);
  EXPECT_EQ(copy.size(), last + 1);
  // Pairs such as 3 and 4 or 255 and 256 lie on either side of a power of two, where an index
  // could land in the wrong page.
  for (int i : {0, 3, 4, 7, 8, 127, 128, 255, 256, 511, 512, last}) EXPECT_EQ(copy[i], i);
}

TEST(coTable, ExactKeys) {
  utStringintcoTable table;
  table[utString("P1")] = 3;
  int slot = -1;
  EXPECT_TRUE(table.read("P1", slot));
  EXPECT_EQ(slot, 3);
  EXPECT_FALSE(table.member("p1"));
  EXPECT_EQ(table.remove("P1"), 1);
  EXPECT_FALSE(table.member("P1"));
}

TEST(coStack, LastInFirstOut) {
  intcoStack stack;
  stack.insert_first(1);
  stack.insert_first(2);
  EXPECT_EQ(stack.first(), 2);
  stack.remove_first();
  EXPECT_EQ(stack.first(), 1);
  stack.remove_first();
  stack.remove_first();  // harmless on an empty stack
  EXPECT_TRUE(stack.empty());
}

namespace {
const qvuTypeInfo grand_id("Grand", nullptr);
// A parent list ends with a null pointer; a type without parents passes nullptr in place of a
// list.
const qvuTypeInfo* const parent_parents[] = {&grand_id, nullptr};
const qvuTypeInfo parent_id("Parent", parent_parents);
const qvuTypeInfo* const child_parents[] = {&parent_id, nullptr};
const qvuTypeInfo child_id("Child", child_parents);
}  // namespace

TEST(qvuTypeInfo, ChildofFollowsParents) {
  // A type counts as a child of itself, and the next check must climb two levels, from child
  // through parent to grand.
  EXPECT_TRUE(child_id.childof(child_id));
  EXPECT_TRUE(child_id.childof(grand_id));
  EXPECT_FALSE(grand_id.childof(child_id));
  EXPECT_TRUE(child_id == child_id);
  EXPECT_FALSE(child_id == parent_id);
  EXPECT_EQ(child_id.name(), "Child");
}

TEST(resources, OptionsAreBoundedWhenRead) {
  coResourceTable* table = qvo_resource_table_inquire();
  EXPECT_EQ(qvo_option(qvoOptDoubleFieldWidth), 10);
  EXPECT_EQ(qvo_option(qvoOptDoubleGeometricPrecision), 7);
  EXPECT_EQ(qvo_option(qvoOptDoubleParametricPrecision), 12);
  table->set_resource(qvoOptDoubleGeometricPrecision.name(), 3);
  EXPECT_EQ(qvo_option(qvoOptDoubleGeometricPrecision), 3);
  // A negative value falls back to the default of 7 instead of being raised to zero, while too
  // large a value is cut to the upper bound.
  table->set_resource(qvoOptDoubleGeometricPrecision.name(), -4);
  EXPECT_EQ(qvo_option(qvoOptDoubleGeometricPrecision), 7);
  table->set_resource(qvoOptDoubleGeometricPrecision.name(), INT_MAX);
  EXPECT_EQ(qvo_option(qvoOptDoubleGeometricPrecision), 767);
  table->remove_resource(qvoOptDoubleFieldWidth.name());
  EXPECT_EQ(qvo_option(qvoOptDoubleFieldWidth), 10);
  table->set_resource(qvoOptDoubleFieldWidth.name(), 1000);
  EXPECT_EQ(qvo_option(qvoOptDoubleFieldWidth), 100);
  // The settings live in the table, not in this test, so they are cleared for whatever reads the
  // options next.
  table->restore_defaults();
  EXPECT_EQ(qvo_option(qvoOptDoubleGeometricPrecision), 7);
  EXPECT_EQ(qvo_option(qvoOptDoubleFieldWidth), 10);
}

// A read remembers its value only as long as the table it came from stays
// unchanged; a table built where another one died is a different table.
TEST(resources, ReadsFollowEveryChangeOfTheirTable) {
  alignas(coResourceTable) unsigned char storage[sizeof(coResourceTable)];
  auto* first = new (storage) coResourceTable;
  first->set_resource(qvoOptDoubleParametricPrecision.name(), 5);
  EXPECT_EQ(qvoOptDoubleParametricPrecision.read(first), 5);
  EXPECT_EQ(qvoOptDoubleParametricPrecision.read(first), 5);
  first->set_resource(qvoOptDoubleParametricPrecision.name(), 6);
  EXPECT_EQ(qvoOptDoubleParametricPrecision.read(first), 6);
  first->~coResourceTable();
  // The second table has the address of the first, so a remembered value matched by address alone
  // would give 6 here instead of the default 12.
  auto* second = new (storage) coResourceTable;
  EXPECT_EQ(qvoOptDoubleParametricPrecision.read(second), 12);
  coResourceTable other;
  other.set_resource(qvoOptDoubleParametricPrecision.name(), 9);
  EXPECT_EQ(qvoOptDoubleParametricPrecision.read(&other), 9);
  // Reading another table in between must not leave its 9 behind for this one.
  EXPECT_EQ(qvoOptDoubleParametricPrecision.read(second), 12);
  EXPECT_EQ(qvoOptDoubleParametricPrecision.read(nullptr), 12);
  // Placement new took no memory from the heap, so the destructor is called directly and delete is
  // not used.
  second->~coResourceTable();
}

TEST(utString, AssignReusesAndMakesValid) {
  utString text;
  EXPECT_TRUE(text.invalid());
  text.assign("ABC", 2);
  EXPECT_FALSE(text.invalid());
  EXPECT_EQ(text, utString("AB"));
  text.assign(std::string(40, 'x').c_str(), 40);
  EXPECT_EQ(text.length(), 40);
  text.assign("", 0);
  EXPECT_FALSE(text.invalid());
  EXPECT_EQ(text, utString(""));
  // With a null pointer the length of 3 is ignored and the string ends up empty but valid.
  text.assign(nullptr, 3);
  EXPECT_EQ(text, utString(""));
}

TEST(qvoabs, OstreamOutputFormats) {
  std::ostringstream text;
  qvoabsOstreamOutput output(text);
  output.print("vda", "%s=%d\n", "n", 5);
  EXPECT_EQ(text.str(), "n=5\n");
  std::string long_text(2000, 'x');
  output.print("vda", "%s", long_text.c_str());
  // The 4 is "n=5" and its newline from the first print; all 2000 characters must follow uncut.
  EXPECT_EQ(text.str().size(), 4u + 2000u);
}

TEST(qvaString, KeepsEveryByte) {
  const char bytes[] = {'A', '\xE4', '\xFC', 'Z'};
  // The array has no terminating zero, so the length is passed; the output gets one added, hence
  // its size of 5.
  qvaString in(qvaStringInputBytes, bytes, 4);
  EXPECT_EQ(in.string().length(), 4);
  charcoDynArr out;
  qvaString(in.string()).convert(qvaStringOutputBytes, out);
  ASSERT_EQ(out.size(), 5);
  EXPECT_EQ(out[1], '\xE4');
  EXPECT_EQ(out[4], '\0');
  // A converter that goes away hands over the same text, bytes and all.
  const utString moved = qvaString(qvaStringInputBytes, bytes, 4).string();
  EXPECT_EQ(moved, in.string());
  EXPECT_EQ(in.string().length(), 4) << "a named converter keeps its text";
}

TEST(geometry, DefaultsAndAccess) {
  giPoint3 p;
  EXPECT_EQ(p, giPoint3(0, 0, 0));
  giXform3 xform;
  EXPECT_EQ(xform.type(), giXformIdentity);
  giXform3Acc acc = xform.access();
  EXPECT_EQ(acc.matrix_value(2, 2), 1.0);
  // The accessor writes through to xform, whose type changes from identity to general as a result.
  acc.set_matrix_value(0, 3, 10.0);
  EXPECT_EQ(xform.type(), giXformGeneral);
  giXform3 copy;
  copy.become(utCopyShallow, xform);
  EXPECT_EQ(copy.matrix()(0, 3), 10.0);
}
