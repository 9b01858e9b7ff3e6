// Places a user can go to: every diagnostic of a read names the line of the
// file (from 1) and the column (from 0) of its fault, and the record's
// sequence number where the record has one.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robust/bad_inputs.h"
#include "support/records.h"

using vdatest::read_text;
using vdatest::record;
using vdatest::records;

namespace {

// A row's expected places are compared field by field, and in list order, with the diagnostics a
// read leaves in its file. The line counts from 1 in the text given, the sequence is the number
// the record itself carries, or 0 where the diagnostic has none, and the column counts from 0.
struct Expected {
  const char* code;
  int line, sequence, column;
};

// Writes each entry as code@line/sequence:column, such as bad-sequence-field@22/0:72, so that a
// failed check shows the whole list and not just the entry that differs.
std::string describe(const vdaDiagnosticcoDynArr& list) {
  std::string text;
  for (const vdaDiagnostic& d : list)
    text += std::string(vda_diagnostic_code(d)) + "@" + std::to_string(d.line) + "/" + std::to_string(d.sequence) +
            ":" + std::to_string(d.column) + " ";
  return text;
}

// Twenty-one good records, then a record whose sequence field is damaged.
std::string broken_at_line_22() {
  std::vector<std::string> lines{"H = HEADER / 0"};
  for (int k = 1; k < 21; ++k) lines.push_back("P" + std::to_string(k) + " = POINT / 1.,2.,3.");
  std::string text = records(lines);
  // The statement has 40 characters, and 32 blanks bring it to column 72, where the sequence field
  // begins. The letter O stands among the digits at column 77, yet the fault is expected at 72,
  // the start of the field.
  text += std::string("C1 = CURVE / 1,0.,1.,2,1.,2.,3.,4.,5.,6.").append(32, ' ') + "00000O22\n";
  text += record("H = END", 23);
  return text;
}

TEST(Places, EachFaultIsPlacedWhereAUserFindsIt) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Expected> expected;
  };
  // The columns can be counted from the text: in "G1 = GROUP / 2,P1,NOWHERE" the values begin at
  // 13, P1 at 15 and NOWHERE at 18. The second use of NOWHERE, in G2, adds no entry. In the point
  // with 1.5x the field begins at 16 and the x stands at 19, the column expected.
  const Case cases[] = {
      {"a bad sequence field at line 22", broken_at_line_22(),
       {{"bad-sequence-field", 22, 0, 72}, {"lost-objects", 22, 0, 0}}},
      {"a missing END at the last line", records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3."}),
       {{"missing-end", 2, 0, 0}}},
      {"an unresolved reference where it is first used",
       records({"H = HEADER / 0", "G1 = GROUP / 2,P1,NOWHERE", "G2 = GROUP / 1,NOWHERE", "P1 = POINT / 1.,2.,3.",
                "H = END"}),
       {{"unresolved-reference", 2, 2, 18}}},
      {"an incomplete statement where its last value stands",
       records({"H = HEADER / 0", "PS1 = PSET / 3,1.,2.,3.,", "  4.,5.,6.", "H = END"}),
       {{"incomplete-statement", 3, 3, 8}}},
      {"a real not wholly a number at its first wrong character",
       records({"H = HEADER / 0", "P1 = POINT / 1.,1.5x,3.", "H = END"}), {{"bad-real", 2, 2, 19}}},
      {"an integer not wholly a number at its first wrong character",
       records({"H = HEADER / 0", "G1 = GROUP /  1z,P1", "P1 = POINT / 1.,2.,3.", "H = END"}),
       {{"bad-integer", 2, 2, 15}}},
      {"records numbered apart from their lines",
       "$$ a comment line\n" + record("H = HEADER / 0", 10) + record("W1 = WIDGET / 1", 20) + record("H = END", 30),
       {{"unknown-keyword", 3, 20, 0}}},
      // 85 characters: the last five make a record of their own, whose
      // sequence field lies past column 80 of the same line.
      {"a line longer than a record",
       records({"H = HEADER / 0"}) + record("P1 = POINT / 1.,2.,3.", 2).insert(80, "EXTRA") + record("H = END", 3),
       {{"bad-sequence-field", 2, 0, 152}, {"lost-objects", 3, 3, 0}}},
      {"a NUL byte at its own column",
       records({"H = HEADER / 0"}) + vdatest::record(std::string("P1 = POINT / 1.,2.,3.") + '\0', 2) +
           record("H = END", 3),
       {{"nul-byte", 2, 2, 21}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vdaFile file;
    read_text(file, c.text);
    const vdaDiagnosticcoDynArr& got = file.diagnostics().entries();
    // The sizes must agree before the loop indexes the list by the positions of the expected
    // entries. A mismatch ends the whole test, later rows included.
    ASSERT_EQ(static_cast<std::size_t>(got.size()), c.expected.size()) << describe(got);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const vdaDiagnostic& d = got[static_cast<int>(i)];
      EXPECT_STREQ(vda_diagnostic_code(d), c.expected[i].code) << describe(got);
      EXPECT_EQ(d.line, c.expected[i].line) << describe(got);
      EXPECT_EQ(d.sequence, c.expected[i].sequence) << describe(got);
      EXPECT_EQ(d.column, c.expected[i].column) << describe(got);
    }
  }
}

TEST(Places, AFileWithoutSequenceNumbersIsSaidToBeFreeForm) {
  struct Case {
    const char* what;
    std::string text;
    const char* code;
    int line;
  };
  const Case cases[] = {
      {"free-form lines", "H = HEADER / 0\nP1 = POINT / 1.,2.,3.\nH = END\n", "no-sequence-numbers", 1},
      {"free-form after a comment", "$$ made by hand\nH = HEADER / 0\nH = END\n", "no-sequence-numbers", 2},
      // Only the first record lacks its number: that record's fault.
      {"one unnumbered record", std::string("H = HEADER / 0\n") + record("H = END", 2), "bad-sequence-field", 1},
      {"nothing but comments", "$$ nothing\n", "no-record", 1},
      {"empty", "", "no-record", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vdaFile file;
    std::istringstream in(c.text);
    EXPECT_EQ(file.read(in, std::cerr), 0);
    // The one entry stands for the whole failure: no missing-end or lost-objects may come with it.
    ASSERT_EQ(file.diagnostics().size(), 1) << describe(file.diagnostics().entries());
    const vdaDiagnostic& d = file.diagnostics().entries()[0];
    EXPECT_STREQ(vda_diagnostic_code(d), c.code);
    EXPECT_EQ(d.line, c.line);
    // The column is 72 counted from 0, while the message says 73 because it counts from 1 for the
    // user.
    if (std::string(c.code) == "no-sequence-numbers") {
      EXPECT_EQ(d.column, 72);
      EXPECT_NE(d.message().str().find("no record has a sequence number in columns 73 to 80: a free-form file?"),
                std::string::npos);
    }
  }
}

// Nothing a read reports is without a line: not the broken files of the
// robustness table, not the example files.
TEST(Places, NoReportOfABrokenFileIsWithoutALine) {
  for (const vdatest::BadInput& row : vdatest::broken_files()) {
    SCOPED_TRACE(row.what);
    vdaFile file;
    read_text(file, row.text);
    // Lines count from 1, so a 0 here would be a diagnostic that was never given its place.
    for (const vdaDiagnostic& d : file.diagnostics().entries())
      EXPECT_GT(d.line, 0) << vda_diagnostic_code(d) << ": " << describe(file.diagnostics().entries());
  }
  for (const char* name : {"bracket.vda", "assembly.vda", "holed_plate.vda"}) {
    SCOPED_TRACE(name);
    // Opened as binary so that the reader gets the line ends as they are stored, on every
    // platform.
    std::ifstream in(std::string(VDA_SOURCE_DIR "/examples/") + name, std::ios::binary);
    ASSERT_TRUE(in);
    vdaFile file;
    ASSERT_EQ(file.read(in, std::cerr), 1);
    vdaDiagnosticcoDynArr problems;
    // The list filled here also takes in faults of the geometry, which the read's own diagnostics
    // need not hold, so the check on lines covers both kinds.
    vda_file_problems(file, problems);
    for (const vdaDiagnostic& d : problems) EXPECT_GT(d.line, 0) << vda_diagnostic_code(d);
  }
}

}  // namespace
