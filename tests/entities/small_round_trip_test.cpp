// A file of many small entities, as a wireframe export holds them, built
// through the accessors and written by our own writer, reads back with the
// same names (automatic ones included), references and values, and writes
// back byte for byte the same.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"

using vdatest::as;
using vdatest::entities;
using vdatest::read_text;
using vdatest::write_text;

namespace {

// Values the writer's digits hold exactly, so "the same" is exact equality.
double value(int layer, int k) { return layer * 4.0 + k * 0.125 - 17.5; }

// Builds a segment over [start, start + 1]. Callers pass the segment's index as start, so the
// segments of a curve join end to end.
vdaCurveSegment segment(int order, double start, int layer, int k) {
  vdaCurveSegment s;
  s.set_order(order);
  s.set_parameters(start, start + 1.0);
  // For layer 0, k 2 and i 1 the coefficient is (-17.125, -17.375, 0.5): x rises with i while y
  // falls, so exchanged axes would show.
  for (int i = 0; i < order; ++i) s.set_coeffs(i, giPoint3(value(layer, k + i), value(layer, k - i), 0.5 * i));
  return s;
}

// Every third entity keeps its automatic name; every fourth layer's set too.
void build_layers(int layers) {
  std::vector<vdaCurve*> previous_curves;
  for (int layer = 0; layer < layers; ++layer) {
    // The set is created before its members and the ENDSET after them, because the order of
    // creation is the order in which they are written.
    auto* set = new vdaBeginSet;
    if (layer % 4 != 0) set->rename(("L" + std::to_string(layer)).c_str());
    std::vector<vdaObject*> members;
    std::vector<vdaCurve*> curves;
    for (int k = 0; k < 12; ++k) {
      vdaObject* made = nullptr;
      if (k % 3 == 0) {
        auto* p = new vdaPoint;
        p->set_point(giPoint3(value(layer, k), value(layer, -k), 1.0));
        made = p;
      } else if (k % 3 == 1) {
        auto* ps = new vdaPset;
        // The sizes differ from set to set: 3, 6, 4 and 2 points for k 1, 4, 7 and 10.
        for (int i = 0; i < 2 + k % 5; ++i) ps->set_point(i, giPoint3(value(layer, i), value(layer, k), -2.0));
        made = ps;
      } else {
        auto* c = new vdaCurve;
        // Only k with remainder 2 gets here, so each curve has three segments. Their orders are 2,
        // 3 and 4, in a sequence that depends on k.
        const int segments = 1 + k % 3;
        for (int i = 0; i < segments; ++i) c->set_segment(i, segment(2 + (k + i) % 3, i, layer, k));
        curves.push_back(c);
        made = c;
      }
      // Leaves the curves of even layers unnamed, four per layer; points and point sets are named
      // in all layers.
      if (k % 3 != 2 || layer % 2) made->rename(("E" + std::to_string(layer) + "_" + std::to_string(k)).c_str());
      members.push_back(made);
    }
    auto* group = new vdaGroup;
    int n = 0;
    // A group refers to its own layer's four curves first. From layer 1 on, the four of the
    // previous layer follow, which gives references reaching back into an earlier set.
    for (vdaCurve* c : curves) group->set_element(n++, vdaObjectPtr(c));
    for (vdaCurve* c : previous_curves) group->set_element(n++, vdaObjectPtr(c));  // the layer before's too
    members.push_back(group);
    for (int i = 0; i < static_cast<int>(members.size()); ++i) set->set_element(i, vdaObjectPtr(members[i]));
    auto* end = new vdaEndSet;
    // The ENDSET refers to its set by name, so the set must have its final name by now.
    end->set_begin_set_name(set->name());
    previous_curves = curves;
  }
}

// The entities of two files are different objects, so references can only be compared by name. For
// anything but a group or a set the list is empty.
std::vector<std::string> member_names(const vdaObject* e) {
  std::vector<std::string> names;
  if (const auto* g = as<vdaGroup>(const_cast<vdaObject*>(e)))
    for (int i = 0; i < g->num_elements(); ++i) names.push_back(vda_reference_name(g->element(i)).str());
  if (const auto* s = as<vdaBeginSet>(const_cast<vdaObject*>(e)))
    for (int i = 0; i < s->num_elements(); ++i) names.push_back(vda_reference_name(s->element(i)).str());
  return names;
}

// The class of a selects the comparison and b is cast to the same class without a check, so
// callers must first make sure that both have the same keyword.
void expect_same_values(vdaObject* a, vdaObject* b) {
  if (auto* p = as<vdaPoint>(a)) {
    EXPECT_EQ(p->point(), as<vdaPoint>(b)->point());
  } else if (auto* ps = as<vdaPset>(a)) {
    auto* other = as<vdaPset>(b);
    // The sizes have to agree before the loop, since it indexes both sets by the size of the
    // first.
    ASSERT_EQ(ps->num_points(), other->num_points());
    for (int i = 0; i < ps->num_points(); ++i) EXPECT_EQ(ps->point(i), other->point(i)) << i;
  } else if (auto* c = as<vdaCurve>(a)) {
    auto* other = as<vdaCurve>(b);
    ASSERT_EQ(c->num_segments(), other->num_segments());
    for (int i = 0; i < c->num_segments(); ++i) {
      const vdaCurveSegment& s = c->segment(i);
      const vdaCurveSegment& t = other->segment(i);
      ASSERT_EQ(s.order(), t.order()) << i;
      EXPECT_EQ(s.start_parameter(), t.start_parameter()) << i;
      EXPECT_EQ(s.end_parameter(), t.end_parameter()) << i;
      for (int k = 0; k < s.order(); ++k) EXPECT_EQ(s.coeffs(k), t.coeffs(k)) << i << " " << k;
    }
  } else if (auto* e = as<vdaEndSet>(a)) {
    EXPECT_EQ(e->begin_set_name(), as<vdaEndSet>(b)->begin_set_name());
  }
  EXPECT_EQ(member_names(a), member_names(b));
}

TEST(SmallRoundTrip, NamesReferencesAndValuesComeBackAndTheBytesStay) {
  vdaFile built;
  // The function is given no file: its entities go to the one declared just before, so the second
  // file is declared only after the first has been written.
  build_layers(40);
  const vdatest::WriteResult first = write_text(built);
  ASSERT_EQ(first.result, 1) << first.messages;

  vdaFile read;
  const vdatest::ReadResult back = read_text(read, first.text);
  ASSERT_EQ(back.result, 1);
  EXPECT_TRUE(read.diagnostics().entries().empty()) << back.messages;

  std::vector<vdaObject*> written = entities(built), came_back;
  for (vdaObject* e : entities(read))
    if (!e->isa(vdaHeader::id)) came_back.push_back(e);  // the writer gave the built file its header
  // The loop below pairs the entities by position, so the numbers have to match first.
  ASSERT_EQ(came_back.size(), written.size());
  int automatic = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(written[i]->name().str());
    // Fatal on purpose: the cast in expect_same_values relies on it.
    ASSERT_EQ(came_back[i]->keyword(), written[i]->keyword());
    if (!written[i]->isa(vdaEndSet::id)) EXPECT_EQ(came_back[i]->name(), written[i]->name());  // an ENDSET's own name is not written
    automatic += written[i]->name().str()[0] == 'V';
    expect_same_values(written[i], came_back[i]);
  }
  // The 20 even layers give 80 unnamed curves, the 40 groups have no given name, and 10 sets keep
  // theirs automatic: 130 before any ENDSET is counted.
  EXPECT_GT(automatic, 100);  // automatic names were written and read as declared ones

  const vdatest::WriteResult second = write_text(read);
  ASSERT_EQ(second.result, 1) << second.messages;
  EXPECT_EQ(second.text, first.text);
}

}  // namespace
