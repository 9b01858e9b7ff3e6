/*
 * Runs the vdafs command line tool on small VDA-FS files with known damage and checks exit status,
 * output streams and the files left on disk. One table of statements is the common ground: the
 * first test writes it out damaged in different ways, and each repaired file must then pass check
 * and show no difference from the undamaged one under diff. The later tests hold fix to the output
 * of rewrite where nothing needs repair, and cover damage it only reports, its refusal to
 * overwrite its input, and input it cannot read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/records.h"
#include "tool/tool_support.h"

using vdatest::example;
using vdatest::record;
using vdatest::records;
using vdatest::run_vdafs;
using vdatest::ScratchDir;

namespace {

// The statements every broken file below means, one record each.
const std::vector<std::string> texts = {
    "H = HEADER / 0",
    "P1 = POINT / 1.,2.,3.",
    "C1 = CURVE / 1,0.,1.,2,0.,1.,",
    "0.,1.,0.,0.",
    "G1 = GROUP / 2,P1,C1",
    "H = END",
};

std::string good_file() { return records(texts); }

// Puts the lines end to end without adding sequence numbers. What record() returns already carries
// its line end, so such lines are joined with an empty end; a second one would put an empty line
// after every record.
std::string joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

// Pads with blanks up to width; resize would also cut a longer text, so callers pass short ones.
// At width 80 the columns 73 to 80 are there but blank, which has to be reported as no number, not
// as a damaged one.
std::string padded(const std::string& text, std::size_t width) {
  std::string line = text;
  line.resize(width, ' ');
  return line;
}

// stat follows symbolic links, so a link whose target is gone counts as not existing.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// One row per kind of damage: the broken file, the repair fix must list
// for it, and then the file it writes must be clean and mean the same.
TEST(ToolFix, RepairsEachKindOfBrokenFile) {
  struct Row {
    const char* what;
    std::string text;
    std::vector<std::string> repairs;  // ":LINE: fixed: ..." lines, after the file name
  };
  std::vector<std::string> free_form = texts;
  std::vector<std::string> padded_lines;
  for (const std::string& t : texts) padded_lines.push_back(padded(t, 80));
  std::vector<std::string> out_of_order;
  for (std::size_t i = 0; i < texts.size(); ++i) out_of_order.push_back(record(texts[i], i == 3 ? 2 : int(i) + 1));
  std::string tabs = good_file();
  // A record is 80 characters and a line end, so offset 81 starts the second one. The 22 new
  // characters replace the 21 of the POINT statement and one blank, which keeps the sequence
  // number in columns 73 to 80.
  tabs.replace(81, 22, "P1\t=\tPOINT\t/\t1.,\t2.,3.");  // within the record's text area
  std::string damaged = good_file();
  // Offset 2 * 81 + 72 is column 73 of the third record. The eight characters fill the sequence
  // field exactly, with a letter O among the digits; the message quotes them without the blanks
  // around them.
  damaged.replace(2 * 81 + 72, 8, "  00O03 ");
  std::string one_character = record(texts[0], 1) + record("P1 = POINT / 1.,2.,", 2) + "3\n";
  for (std::size_t i = 2; i < texts.size(); ++i) one_character += record(texts[i], int(i) + 2);
  std::string no_line_ends;
  // Leaving out each 81st character, the line end, turns six records into one line of 480
  // characters.
  for (std::size_t i = 0; i < good_file().size(); i += 81) no_line_ends += good_file().substr(i, 80);
  // The third line has 23 characters, 60 blanks and 17 more, 100 in all: its columns 73 to 80 are
  // blank and the values go on behind them.
  const std::string long_lines = joined({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.",
                                         "C1 = CURVE / 1,0.,1.,2," + std::string(60, ' ') + "0.,1.,0.,1.,0.,0.",
                                         "G1 = GROUP / 2,P1,C1", "H = END"});

  // In the last row four whole records and the 20 characters of the GROUP statement make 340
  // characters, hence 5 records. The row with an empty list expects fix to print nothing.
  const Row rows[] = {
      {"lines without sequence numbers", joined(free_form),
       {":1: fixed: no sequence number in columns 73 to 80; taken as text and numbered anew (lines 1 to 6)"}},
      {"lines padded without numbers", joined(padded_lines),
       {":1: fixed: no sequence number in columns 73 to 80; taken as text and numbered anew (lines 1 to 6)"}},
      {"free-form CRLF lines", joined(free_form, "\r\n"),
       {":1: fixed: no sequence number in columns 73 to 80; taken as text and numbered anew (lines 1 to 6)"}},
      {"a line longer than 80 characters", long_lines,
       {":1: fixed: no sequence number in columns 73 to 80; taken as text and numbered anew (lines 1 to 3)",
        ":3: fixed: line of 100 characters split into 2 records",
        ":4: fixed: no sequence number in columns 73 to 80; taken as text and numbered anew (lines 4 to 5)"}},
      {"sequence numbers out of order", joined(out_of_order, ""),
       {":4: fixed: sequence number 2 out of order after 3; renumbered"}},
      {"tabs outside names", tabs, {":2: fixed: tab characters outside names replaced by blanks"}},
      {"missing END", records(std::vector<std::string>(texts.begin(), texts.end() - 1)),
       {":5: fixed: END statement added after the last statement"}},
      {"damaged sequence field", damaged, {":3: fixed: sequence field \"00O03\" is not a number; renumbered"}},
      {"a line of one character", one_character,
       {":3: fixed: no sequence number in columns 73 to 80; taken as text and numbered anew"}},
      {"records without line ends and a comment after them", no_line_ends + "$$ done", {}},
      {"records without line ends and text after them", no_line_ends.substr(0, 4 * 80) + "G1 = GROUP / 2,P1,C1",
       {":1: fixed: line of 340 characters split into 5 records", ":1: fixed: END statement added after the last statement"}},
  };
  ScratchDir dir;
  const std::string good = dir.write("good.vda", good_file());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string broken = dir.write("broken.vda", row.text);
    const std::string fixed = dir.file("fixed.vda");
    // The rows share one output name; without this a fix that wrote nothing could pass on the file
    // of the row before.
    std::remove(fixed.c_str());

    auto check = run_vdafs({"check", broken});
    if (!row.repairs.empty()) {
      EXPECT_NE(check.status, 0) << check.out;
      EXPECT_NE(check.err.find("`vdafs fix` repairs this"), std::string::npos) << check.out << check.err;
    }

    auto fix = run_vdafs({"fix", broken, "-o", fixed});
    EXPECT_EQ(fix.status, 0) << fix.err;
    // Standard error is compared as a whole, so a repair that is missing, extra or out of order
    // fails the row.
    std::string expected;
    for (const std::string& line : row.repairs) expected += broken + line + "\n";
    EXPECT_EQ(fix.err, expected);
    EXPECT_EQ(fix.out, "");
    EXPECT_EQ(vdatest::slurp(broken), row.text) << "the input changed";

    auto after = run_vdafs({"check", fixed});
    EXPECT_EQ(after.status, 0) << after.out;
    // A file that passes check could still have lost a statement or a value; only the comparison
    // with the undamaged file shows that the meaning was kept.
    auto same = run_vdafs({"diff", good, fixed});
    EXPECT_EQ(same.status, 0) << same.out;
  }
}

TEST(ToolFix, WellFormedFilesComeOutAsLosslessRewriteWritesThem) {
  ScratchDir dir;
  std::vector<std::string> files = {example("bracket.vda"), example("assembly.vda")};
  // Gaps in the numbering, comments, blank records and CRLF need no repair.
  std::string gaps;
  int sequence = 0;
  for (const std::string& text : texts) {
    // The numbers run 10, 20 and so on to 60: they have to rise, but not by one.
    sequence += 10;
    gaps += record(text, sequence);
    if (sequence == 20) gaps += "$$ a comment\n" + std::string(80, ' ') + "\n\n";
  }
  files.push_back(dir.write("gaps.vda", gaps));
  std::string crlf;
  for (std::size_t i = 0; i < good_file().size(); i += 81) crlf += good_file().substr(i, 80) + "\r\n";
  files.push_back(dir.write("crlf.vda", crlf));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    auto fix = run_vdafs({"fix", file});
    EXPECT_EQ(fix.status, 0) << fix.err;
    EXPECT_EQ(fix.err, "");
    auto rewrite = run_vdafs({"rewrite", "--lossless", file});
    EXPECT_EQ(fix.out, rewrite.out);
  }
}

TEST(ToolFix, WhatCannotBeRepairedIsListedAsCheckListsItAtTheInputLine) {
  ScratchDir dir;
  const std::string path = dir.write(
      "bad.vda", joined({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.", "W1 = WIDGET / 1,2", "PS1 = PSET / 5,1.,2.,3.",
                         "C1 = CURVE / 1,1.,1.,2,0.,1.,0.,1.,0.,1.", "H = END"}));
  const std::string out = dir.file("out.vda");
  // The places count lines and columns of the input. PSET announces 5 points but gives three
  // values, and column 22 is where the last of them, 3., starts. The CURVE has the breakpoints 1.
  // and 1., which do not increase.
  auto fix = run_vdafs({"fix", path, "-o", out});
  EXPECT_EQ(fix.status, 1);
  for (const std::string expected :
       {":1: fixed: no sequence number", ":3:1: warning: unknown keyword \"WIDGET\"",
        ":4:22: error: PSET PS1: the statement ends before the values its counts promise", ":5:1: error: CURVE C1: "})
    EXPECT_NE(fix.err.find(path + expected), std::string::npos) << expected << "\n" << fix.err;
  EXPECT_NE(fix.err.find("breakpoints not increasing"), std::string::npos) << fix.err;
  // PS1 is cut short: nothing is written unless asked for.
  EXPECT_NE(fix.err.find(path + ":4:22: the read reported an error: PSET PS1"), std::string::npos) << fix.err;
  EXPECT_FALSE(exists(out));
  // The option lifts the stop on writing, not the verdict: the status stays 1.
  auto kept_going = run_vdafs({"fix", path, "-o", out, "--keep-going"});
  EXPECT_EQ(kept_going.status, 1);
  EXPECT_NE(vdatest::slurp(out).find("P1 = POINT / 1.,2.,3."), std::string::npos);

  // A tab inside a name belongs to the name, and a keyword that holds one
  // is no keyword: neither is guessed at.
  const std::string names = dir.write("names.vda", records({"H = HEADER / 0", "N\t1 = POINT / 1.,2.,3.",
                                                             "G1 = GROUP / 1,N\t1", "P2 = POI\tNT / 1.,2.,3.", "H = END"}));
  // An unknown keyword is a warning, so it gives status 1 but does not hold back the output as a
  // read error does; no --keep-going is needed here.
  auto kept = run_vdafs({"fix", names});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.out.find("N\t1 = POINT"), std::string::npos) << kept.out;
  EXPECT_NE(kept.out.find("G1 = GROUP / 1,N\t1"), std::string::npos) << kept.out;
  EXPECT_NE(kept.err.find(":4:1: warning: unknown keyword \"POI\tNT\""), std::string::npos) << kept.err;
}

TEST(ToolFix, NeverChangesItsInputAndWritesAtomically) {
  ScratchDir dir;
  const std::string text = joined(texts);
  const std::string path = dir.write("in.vda", text);
  auto same = run_vdafs({"fix", path, "-o", path});
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("never changes its input"), std::string::npos) << same.err;
  const std::string link = dir.file("link.vda");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(run_vdafs({"fix", path, "-o", link}).status, 2);
  EXPECT_EQ(vdatest::slurp(path), text);

  auto to_stdout = run_vdafs({"fix", path});
  EXPECT_EQ(to_stdout.status, 0);
  // Rewriting what fix printed must give the same text again, so its output is already in the form
  // rewrite produces.
  EXPECT_EQ(to_stdout.out, run_vdafs({"rewrite", "-"}, to_stdout.out).out);
  EXPECT_EQ(vdatest::slurp(path), text);

  // A failed write gives 1, not the 2 of a refused output, and the directories on the way are not
  // created.
  auto nowhere = run_vdafs({"fix", path, "-o", dir.file("no/such/dir/out.vda")});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_FALSE(exists(dir.file("no")));

  auto piped = run_vdafs({"fix", "-"}, text);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, to_stdout.out);
  EXPECT_EQ(piped.err.rfind("<stdin>:1: fixed: ", 0), 0u) << piped.err;
}

TEST(ToolFix, UnreadableInputs) {
  ScratchDir dir;
  auto missing = run_vdafs({"fix", dir.file("missing.vda")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("missing.vda"), std::string::npos);
  auto empty = run_vdafs({"fix", dir.write("empty.vda", "\n\n   \n$$ only a comment\n")});
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find("holds no VDA-FS record"), std::string::npos) << empty.err;
  auto directory = run_vdafs({"fix", dir.path()});
  EXPECT_EQ(directory.status, 2);
  // Neither file has to exist: the message shows that the number of arguments is what gets
  // refused.
  auto two = run_vdafs({"fix", "a.vda", "b.vda"});
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("takes one FILE"), std::string::npos);
}
