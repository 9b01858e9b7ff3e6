// The read's observer: told each entity once its statement is read, in
// statement order, with what the rest of the read may still change.
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"

using vdatest::read_text;
using vdatest::records;

namespace {

struct Seen {
  std::string keyword, name;
  int line = 0;
  int set_elements = -1;  // of the innermost open BEGINSET, when the entity is in one
  int pending = -1;       // a FACE's basis surface: 1 while it waits for its name
};

const std::string fixture = records({
    "H = HEADER / 0",
    "SET1 = BEGINSET /",
    "F1 = FACE / S1,0",  // its SURF comes later
    "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,0.",
    "SET1 = ENDSET /",
    "X1 = FROB / 1",
    "F1 = FACE / S1,0",  // a name taken: V6 until the POINT declares it
    "V6 = POINT / 1.,2.,3.",
    "H = END",
});

}  // namespace

TEST(ReadObserver, ToldEachStatementInOrderOnceItIsRead) {
  vdaFile file;
  std::vector<Seen> seen;
  vdaBeginSet* open_set = nullptr;
  file.set_read_observer([&](const vdaObject& entity) {
    Seen s{entity.keyword().str(), entity.name().str(), file.statement_place(&entity).line};
    if (open_set) s.set_elements = open_set->num_elements();
    if (entity.isa(vdaBeginSet::id)) open_set = const_cast<vdaBeginSet*>(static_cast<const vdaBeginSet*>(&entity));
    if (entity.isa(vdaEndSet::id)) open_set = nullptr;
    if (entity.isa(vdaFace::id)) s.pending = static_cast<const vdaFace&>(entity).basis_surface().pending();
    seen.push_back(s);
  });
  ASSERT_EQ(read_text(file, fixture).result, 1);
  file.set_read_observer(nullptr);
  const Seen expected[] = {
      {"HEADER", "H", 1},        {"BEGINSET", "SET1", 2}, {"FACE", "F1", 3, 1, 1}, {"SURF", "S1", 4, 2},
      {"ENDSET", "V4", 5, 2},    {"UNKNOWN", "V5", 6},       {"FACE", "V6", 7, -1, 0}, {"POINT", "V6", 8},
      {"UNKNOWN", "V8", 9},
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen[k].keyword, expected[k].keyword);
    EXPECT_EQ(seen[k].line, expected[k].line) << "the place is known when the entity is told";
    EXPECT_EQ(seen[k].set_elements, expected[k].set_elements) << "the set holds the entity when it is told";
    EXPECT_EQ(seen[k].pending, expected[k].pending);
    if (k != 4 && k != 5 && k != 8) EXPECT_EQ(seen[k].name, expected[k].name);
  }
  // What the rest of the read changed: the forward reference designates
  // its SURF, the second face gave up V6, and the unknown statement is gone.
  vdaObject* first_face = file.find(utString("F1"));
  ASSERT_NE(first_face, nullptr);
  EXPECT_EQ(static_cast<vdaFace*>(first_face)->basis_surface()(), file.find(utString("S1")));
  EXPECT_EQ(file.find(utString("V5")), nullptr);
  vdaObject* point = file.find(utString("V6"));
  ASSERT_NE(point, nullptr);
  EXPECT_TRUE(point->isa(vdaPoint::id));
}

TEST(ReadObserver, OneThatThrowsIsDroppedAndTheReadGoesOn) {
  vdaFile plain;
  read_text(plain, fixture);
  vdaFile observed;
  int calls = 0;
  observed.set_read_observer([&](const vdaObject&) {
    if (++calls == 3) throw std::runtime_error("observer fault");
  });
  vdatest::ReadResult r;
  EXPECT_NO_THROW(r = read_text(observed, fixture));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(calls, 3) << "not told again after it threw";
  EXPECT_EQ(observed.num_entities(), plain.num_entities());
  EXPECT_EQ(observed.diagnostics().size(), plain.diagnostics().size());
  // A later read of the same file is not observed either.
  EXPECT_EQ(read_text(observed, fixture).result, 1);
  EXPECT_EQ(calls, 3);
}
