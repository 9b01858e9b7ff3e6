// What reading and writing report, and where: each fault once, at its
// record and column, in words that state it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"
#include "vda/entities/vdaValidity.h"

using vdatest::read_text;
using vdatest::record;
using vdatest::records;
using vdatest::write_text;

namespace {

// A code and where it stands: the line of the file (from 1) and the column
// (from 0).
struct Place {
  // Points at the code's text without copying it, so codes are compared by content and not by
  // address.
  const char* code;
  int line;
  int column;
};

// Keeps the order of the list and leaves out the sequence number, which the tests here do not
// compare.
std::vector<Place> places(const vdaDiagnosticcoDynArr& list) {
  std::vector<Place> out;
  for (const vdaDiagnostic& d : list) out.push_back({vda_diagnostic_code(d), d.line, d.column});
  return out;
}

std::string describe(const std::vector<Place>& list) {
  std::string text;
  for (const Place& p : list) text += std::string(p.code) + "@" + std::to_string(p.line) + ":" + std::to_string(p.column) + " ";
  return text;
}

// Takes a bare list, so it serves both a file's own diagnostics and the list that
// vda_file_problems fills. The size check returns from this helper alone: the calling test goes on
// after a mismatch, and must check the size itself before it indexes the list.
void expect_places(const vdaDiagnosticcoDynArr& list, const std::vector<Place>& expected) {
  const std::vector<Place> got = places(list);
  ASSERT_EQ(got.size(), expected.size()) << describe(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_STREQ(got[i].code, expected[i].code) << describe(got);
    EXPECT_EQ(got[i].line, expected[i].line) << describe(got);
    EXPECT_EQ(got[i].column, expected[i].column) << describe(got);
  }
}

TEST(ReadReports, ASequenceFaultIsReportedOnceHoweverMuchFollowsIt) {
  const std::string long_line = std::string(100000, 'x') + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<Place> expected;
  };
  const Case cases[] = {
      // Loaded 80 columns at a time, a 100 KB line is 1 250 records with
      // bad fields; reading stops at the first.
      {"one line of 100 KB",
       record("H = HEADER / 0", 1) + long_line + record("H = END", 3),
       {{"bad-sequence-field", 2, 72}, {"lost-objects", 3, 0}}},
      {"bad fields after an out-of-order number",
       records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3."}) + record("P2 = POINT / 1.,2.,3.", 1) + long_line +
           record("H = END", 9),
       {{"sequence-order", 3, 72}, {"lost-objects", 3, 0}}},
      {"numbers falling twice",
       record("H = HEADER / 0", 5) + record("P1 = POINT / 1.,2.,3.", 4) + record("P2 = POINT / 1.,2.,3.", 3) +
           record("H = END", 2),
       {{"sequence-order", 2, 72}, {"lost-objects", 2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vdaFile file;
    read_text(file, c.text);
    expect_places(file.diagnostics().entries(), c.expected);
  }
}

TEST(ReadReports, AHeaderCountBeyondItsRecordsIsAnIncompleteStatement) {
  struct Case {
    std::vector<std::string> lines;
    bool incomplete;
  };
  const Case cases[] = {
      {{"H = HEADER / 2000000000", "VDAFS VERSION      : 2.0", "H = END"}, true},
      {{"H = HEADER / 3", "VDAFS VERSION      : 2.0", "P1 = POINT / 1.,2.,3.", "H = END"}, true},
      {{"H = HEADER / 2", "*", "VDAFS VERSION      : 2.0", "H = END"}, false},
      {{"H = HEADER / 0", "H = END"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    vdaFile file;
    read_text(file, records(c.lines));
    // At its last text record, the last value there is.
    if (c.incomplete)
      expect_places(file.diagnostics().entries(), {{"incomplete-statement", 2, 0}});
    else
      EXPECT_EQ(file.diagnostics().size(), 0);
  }
  // The records that are there are still read.
  vdaFile file;
  // The count is far beyond the two text records given, yet the version must still be taken from
  // the second of them.
  read_text(file, records({"H = HEADER / 2000000000", "*", "VDAFS VERSION      : 2.0", "H = END"}));
  auto* header = file.find("H");
  ASSERT_NE(header, nullptr);
  ASSERT_TRUE(header->isa(vdaHeader::id));
  // Compares the first three characters, so that whatever follows the number in the field does not
  // matter.
  EXPECT_EQ(static_cast<vdaHeader*>(header)->vda_version().str().substr(0, 3), "2.0");
}

TEST(ReadReports, ANegativeOrderIsReportedAsItWasRead) {
  struct Case {
    std::string statement;
    std::string detail;
    int last_value;
  };
  // The last value is the negative order itself: the curve's values begin at column 13 and -4
  // stands at 21, while the coefficients after it are not counted as read. In the third row the u
  // order -2 at 28 ends the statement, although a v order follows at 31; in the fourth the u order
  // 2 is good and the v order -5 at 30 ends it.
  const Case cases[] = {
      {"C1 = CURVE / 1,0.,1.,-4,1.,2.,3.", "segment 1: order -4 outside 2 to 25", 21},
      {"C1 = CONS / S1,S1,0.,1.,1,0.,1.,-3,1.,2.", "segment 1: order -3 outside 2 to 25", 32},
      {"C1 = SURF / 1,1,0.,1.,0.,1.,-2,2,1.", "patch 1: u order -2 outside 2 to 25", 28},
      {"C1 = SURF / 1,1,0.,1.,0.,1.,2,-5,1.", "patch 1: v order -5 outside 2 to 25", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    vdaFile file;
    read_text(file, records({"H = HEADER / 0", "S1 = GROUP / 0", c.statement, "H = END"}));
    vdaDiagnosticcoDynArr problems;
    vda_file_problems(file, problems);
    // Cut short where its last value stands; invalid where it begins.
    expect_places(problems, {{"incomplete-statement", 3, c.last_value}, {"invalid-geometry", 3, 0}});
    // The size is checked again because a mismatch inside expect_places does not stop this test,
    // and the index 1 needs two entries.
    if (problems.size() == 2) EXPECT_EQ(problems[1].detail.str(), c.detail);
  }
}

TEST(ReadReports, ANumberOutOfRangeIsReportedAtItsOwnColumn) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<Place> expected;
    const char* message;
  };
  // A value too large for a double is read as infinity and one too small as 0. In the third row
  // two blanks follow the comma, so the number stands at 21 and not at 19, where its field begins.
  // The last row holds the limits that must pass unreported: the smallest and the largest double,
  // and a zero whose exponent alone is out of range.
  const Case cases[] = {
      {{"P1 = POINT / 1.D400,2.,3."}, {{"number-out-of-range", 2, 13}}, "number out of range (read as infinity)"},
      {{"P1 = POINT / 1.,-1.E999,3."}, {{"number-out-of-range", 2, 16}}, "number out of range (read as infinity)"},
      {{"P1 = POINT / 1.,2.,  1.D-400"}, {{"number-out-of-range", 2, 21}}, "number out of range (read as 0)"},
      // The field begins on one record, the number on the next.
      {{"P1 = POINT / 1.,2.,", "  1.D+4000"}, {{"number-out-of-range", 3, 2}}, "number out of range (read as infinity)"},
      // A number split over two records is read whole, then found too large.
      {{"P1 = POINT / 1.,2.,1.D", "999"},
       {{"embedded-blank", 2, 19}, {"split-value", 2, 19}, {"number-out-of-range", 2, 19}},
       "number out of range (read as infinity)"},
      {{"P1 = POINT / 5.D-324,0.D-999,1.7976931348623157D+308"}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    std::vector<std::string> lines{"H = HEADER / 0"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.push_back("H = END");
    vdaFile file;
    read_text(file, records(lines));
    expect_places(file.diagnostics().entries(), c.expected);
    if (c.expected.empty()) continue;
    // The range fault is the last entry: the split number is first reported for its blank and its
    // split, and its size is judged once it is whole.
    const vdaDiagnostic& last = file.diagnostics().entries()[file.diagnostics().size() - 1];
    EXPECT_EQ(last.message().str(), c.message);
    EXPECT_EQ(last.severity(), vdaSeverityError);
  }
}

// Gives null both for a name the file does not hold and for an entity of another type, so the cast
// is made only after the type is known.
template <class T>
T* entity(vdaFile& file, const char* name) {
  vdaObject* e = file.find(name);
  return e && e->isa(T::id) ? static_cast<T*>(e) : nullptr;
}

TEST(WriteReports, AStartThatDisagreesWithTheBreakpointsIsNamed) {
  struct Case {
    std::string statement;
    // A plain function pointer is enough, as the lambdas below capture nothing. Each changes one
    // start in the entity after the read.
    void (*shift)(vdaFile&);
    std::string message;
  };
  // Neighbours share one written breakpoint, so a start that differs from the end before it has no
  // place in the statement. The breakpoints 0, 1, 2 make segments 0 to 1 and 1 to 2; moving the
  // second start to 1.5 leaves a gap, and 0.75 in the CONS row makes an overlap. Segments and
  // patches count from 0 in the calls and from 1 in the messages.
  const Case cases[] = {
      {"C = CURVE / 2,0.,1.,2.,1,1.,2.,3.,1,4.,5.,6.",
       [](vdaFile& f) {
         auto* c = entity<vdaCurve>(f, "C");
         vdaCurveSegment s = c->segment(1);
         s.set_parameters(1.5, 2.0);
         // The change was made on a local segment, so it must be set back to reach the curve.
         c->set_segment(1, s);
       },
       "Entity C (CURVE) was not written faithfully: breakpoints disagree: segment 2 starts at 1.5 where segment 1 "
       "ends at 1.\n"},
      {"C = CONS / S1,S1,0.,2.,2,0.,1.,2.,1,1.,2.,1,3.,4.",
       [](vdaFile& f) {
         auto* c = entity<vdaCons>(f, "C");
         vdaConsSegment s = c->segment(1);
         s.set_parameters(0.75, 2.0);
         c->set_segment(1, s);
       },
       "Entity C (CONS) was not written faithfully: breakpoints disagree: segment 2 starts at 0.75 where segment 1 "
       "ends at 1.\n"},
      {"C = SURF / 2,1,0.,1.,2.,0.,1.,1,1,1.,2.,3.,1,1,4.,5.,6.",
       [](vdaFile& f) {
         auto* s = entity<vdaSurf>(f, "C");
         // The indices are u first, then v: (1, 0) is the second patch along u, and (0, 1) in the
         // next row the second along v. Both are patch 2 in the messages.
         vdaSurfPatch p = s->patch(1, 0);
         p.set_u_parameters(1.5, 2.0);
         s->set_patch(1, 0, p);
       },
       "Entity C (SURF) was not written faithfully: breakpoints disagree: patch 2 lies at u 1.5 to 2 where the "
       "written u breakpoints give 1 to 2.\n"},
      {"C = SURF / 1,2,0.,1.,0.,1.,2.,1,1,1.,2.,3.,1,1,4.,5.,6.",
       [](vdaFile& f) {
         auto* s = entity<vdaSurf>(f, "C");
         vdaSurfPatch p = s->patch(0, 1);
         p.set_v_parameters(1.25, 2.0);
         s->set_patch(0, 1, p);
       },
       "Entity C (SURF) was not written faithfully: breakpoints disagree: patch 2 lies at v 1.25 to 2 where the "
       "written v breakpoints give 1 to 2.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    vdaFile file;
    read_text(file, records({"H = HEADER / 0", "S1 = GROUP / 0", c.statement, "H = END"}));
    ASSERT_EQ(file.diagnostics().size(), 0);
    // Writing once before the shift shows that the failure below comes from the moved start and
    // not from the statement as read.
    EXPECT_EQ(write_text(file).result, 1);  // as read, every start agrees
    c.shift(file);
    auto w = write_text(file);
    EXPECT_EQ(w.result, 0);
    // The whole text is compared, so a second message for the same entity would fail the test as
    // well.
    EXPECT_EQ(w.messages, c.message);
  }
}

}  // namespace
