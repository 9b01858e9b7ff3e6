/*
 * Writes pairs of small VDA-FS files into a scratch folder, runs the tool's diff command on them
 * and compares exit status, standard output and standard error with what is expected. A test
 * typically builds its texts with file_of, hands them to diff_texts and takes the printed lines
 * apart with lines_of, or with differences, which drops the closing summary. The exit status
 * carries the verdict: 0 for files that agree, 1 for files that differ, 2 for input or arguments
 * that diff cannot work with.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/records.h"
#include "tool/tool_support.h"

using vdatest::example;
using vdatest::records;
using vdatest::run_vdafs;
using vdatest::ScratchDir;

namespace {

// A file of the statements between a bare header and the END, each long
// statement continued on further records after a comma.
std::string file_of(const std::vector<std::string>& statements) {
  std::vector<std::string> all = {"H = HEADER / 0"};
  for (std::string text : statements) {
    // A record holds statement text in its first 72 columns, so longer text must be split. curve3
    // has 89 characters and becomes two records of 70 and 19.
    while (text.size() > 72) {
      // The search starts at index 71, so the comma found is at most the 72nd character, and
      // adding 1 keeps it on the record it ends. In curve3 that comma is at index 69, which gives
      // a cut of 70. Each text over 72 characters needs a comma among its first 72: without one,
      // npos + 1 wraps to 0 and the loop never gets shorter text.
      const std::size_t cut = text.rfind(',', 71) + 1;
      all.push_back(text.substr(0, cut));
      text.erase(0, cut);
    }
    all.push_back(text);
  }
  all.push_back("H = END");
  return records(all);
}

// A final newline yields no extra entry, so back() is the last line of text. Empty text gives an
// empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The difference lines of a diff's output, without the summary.
std::vector<std::string> differences(const std::string& out) {
  std::vector<std::string> lines = lines_of(out);
  // A run that fails may print nothing, and pop_back on an empty vector is undefined, hence the
  // test before it.
  if (!lines.empty()) lines.pop_back();
  return lines;
}

// Both files get the same two names on each call, so a test that calls this repeatedly with one
// ScratchDir relies on write putting the new text in place of the old. The options follow the two
// file names.
vdatest::ToolRun diff_texts(const ScratchDir& dir, const std::string& a, const std::string& b,
                            std::vector<std::string> options = {}) {
  std::vector<std::string> args = {"diff", dir.write("a.vda", a), dir.write("b.vda", b)};
  args.insert(args.end(), options.begin(), options.end());
  return run_vdafs(args);
}

// Changes the first occurrence only. A pattern that is not found fails the test, since the two
// files would then be equal by accident, and the text comes back unchanged because replace at npos
// would throw.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Three segments of order 2 over the breakpoints 0 to 3, each given as its order and then the x, y
// and z coefficients. The last one has x = 2 + 1.25 t, so 1.25 is "segment 3: x coefficient 2". It
// is the only 1.25 in the text, which lets replaced find it.
const std::string curve3 =
    "C12 = CURVE / 3,0.,1.,2.,3.,2,0.,1.,0.,0.,0.,0.,2,1.,1.,0.,0.,0.,0.,2,2.,1.25,0.,0.,0.,0.";
// One patch of order 2 by 2 over the unit square: x = 100 s, y = 50 t, z = 0.
const std::string surface = "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,100.,0.,0.,0.,0.,50.,0.,0.,0.,0.,0.";
const std::string surface2 = "S2 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,90.,0.,0.,0.,0.,50.,0.,0.,0.,0.,0.";
// One segment of order 2 from (0, 0, 0) to (1, 1, 0).
const std::string curve = "C1 = CURVE / 1,0.,1.,2,0.,1.,0.,1.,0.,0.";
// Names its SURF and its CURVE, then a range, the breakpoints and one segment in the surface's
// parameters: u = t, v = 0. The two names are the references the table swaps or leaves out.
const std::string cons = "K1 = CONS / S1,C1,0.,1.,1,0.,1.,2,0.,1.,0.,0.";

}  // namespace

// One row per kind of value: the statements of A and of B, and exactly the
// lines diff must print for them.
TEST(ToolDiff, ReportsEachKindOfValueThatDiffers) {
  // The statements in a and b go without header and END, which file_of adds. The expected lines
  // are compared as a whole, so an extra line or another order fails too.
  struct Row {
    const char* what;
    std::vector<std::string> a, b;
    std::vector<std::string> expected;
  };
  // Several rows also pin down what is not printed. Raising an order from 2 to 3 gives the order
  // line alone, without the coefficients that come with it. A PSET that grows from 2 to 3 points
  // gives the count and the changes in the points both have. In the last row C1 becomes C7, and
  // K1, which now names C7, gets no line of its own.
  const Row rows[] = {
      {"coefficient beyond the tolerance", {curve3}, {replaced(curve3, "1.25", "1.2500001")},
       {"C12: segment 3: x coefficient 2: 1.25 -> 1.2500001"}},
      {"order and with it the coefficients", {curve}, {"C1 = CURVE / 1,0.,1.,3,0.,1.,0.,0.,1.,0.,0.,0.,0."},
       {"C1: segment 1: order: 2 -> 3"}},
      {"breakpoint", {curve}, {"C1 = CURVE / 1,0.,2.,2,0.,1.,0.,1.,0.,0."}, {"C1: segment 1: end: 1 -> 2"}},
      {"segment count", {curve}, {"C1 = CURVE / 2,0.,1.,2.,2,0.,1.,0.,1.,0.,0.,2,1.,1.,1.,1.,0.,0."},
       {"C1: segment count: 1 -> 2"}},
      {"point count and coordinates", {"PS1 = PSET / 2,1.,2.,3.,4.,5.,6."}, {"PS1 = PSET / 3,1.,2.,3.,4.,5.,7.,8.,9.,9."},
       {"PS1: point count: 2 -> 3", "PS1: point 2: z: 6 -> 7"}},
      {"keyword", {"X1 = POINT / 1.,2.,3."}, {"X1 = PSET / 1,1.,2.,3."}, {"X1: keyword: POINT -> PSET"}},
      {"point", {"P1 = POINT / 1.,2.,3."}, {"P1 = POINT / 1.,2.5,3."}, {"P1: point: y: 2 -> 2.5"}},
      {"circle", {"CI1 = CIRCLE / 50.,25.,0.,10.,1.,0.,0.,0.,1.,0.,0.,360."},
       {"CI1 = CIRCLE / 50.,25.,0.,12.,1.,0.,0.,0.,1.,0.,0.,180."},
       {"CI1: radius: 10 -> 12", "CI1: end angle: 360 -> 180"}},
      {"surface patch coefficient", {surface}, {replaced(surface, "0.,100.", "0.,100.5")},
       {"S1: patch 1: x coefficient 2: 100 -> 100.5"}},
      {"breakpoints of grids without patches", {"S3 = SURF / 3,0,0.,1.,2.,3.,0.", "S4 = SURF / 0,2,0.,1.,2.,3."},
       {"S3 = SURF / 3,0,0.,1.,2.,4.,0.", "S4 = SURF / 0,2,0.,1.,2.5,3."},
       {"S3: u breakpoint 4: 3 -> 4", "S4: v breakpoint 2: 2 -> 2.5"}},
      {"curve on surface and its references", {surface, surface2, curve, cons},
       {surface, surface2, curve, "K1 = CONS / S2,,0.,1.,1,0.,1.,2,0.,1.,0.,0."},
       {"K1: surface: S1 -> S2", "K1: curve: C1 -> (none)"}},
      {"face boundary piece", {surface, curve, cons, "F1 = FACE / S1,1,1,K1,0.,1."},
       {surface, curve, cons, "F1 = FACE / S1,1,1,K1,0.,0.5"}, {"F1: boundary 1: piece 1: end: 1 -> 0.5"}},
      {"topology continuity", {surface, curve, cons, "F1 = FACE / S1,1,1,K1,0.,1.", "T1 = TOP / 1,F1,1,K1,0.,1.,F1,1,K1,0.,1.,1"},
       {surface, curve, cons, "F1 = FACE / S1,1,1,K1,0.,1.", "T1 = TOP / 1,F1,1,K1,0.,1.,F1,1,K1,0.,1.,2"},
       {"T1: pair 1: continuity: 1 -> 2"}},
      {"point-vector set", {"M1 = MDI / 1,10.,10.,0.,0.,0.,1."}, {"M1 = MDI / 1,10.,10.,0.,0.,1.,0."},
       {"M1: vector 1: y: 0 -> 1", "M1: vector 1: z: 1 -> 0"}},
      {"transformation", {"TM1 = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0."},
       {"TM1 = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,5.,0."}, {"TM1: translation: y: 0 -> 5"}},
      {"group members", {"P1 = POINT / 1.,2.,3.", "P2 = POINT / 1.,2.,4.", "G1 = GROUP / 2,P1,P2"},
       {"P1 = POINT / 1.,2.,3.", "P2 = POINT / 1.,2.,4.", "G1 = GROUP / 2,P2,P1"}, {"G1: members in another order"}},
      {"group member replaced", {"P1 = POINT / 1.,2.,3.", "P2 = POINT / 1.,2.,4.", "G1 = GROUP / 2,P1,P2"},
       {"P1 = POINT / 1.,2.,3.", "P2 = POINT / 1.,2.,4.", "G1 = GROUP / 2,P1,P1"},
       {"G1: member P2 removed", "G1: member P1 added"}},
      {"set members", {"S = BEGINSET", "P1 = POINT / 1.,2.,3.", "S = ENDSET", "P2 = POINT / 1.,2.,4."},
       {"S = BEGINSET", "P1 = POINT / 1.,2.,3.", "P2 = POINT / 1.,2.,4.", "S = ENDSET"}, {"S: member P2 added"}},
      {"list of transformed elements",
       {"TM1 = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0.", "P1 = POINT / 1.,2.,3.", "TL1 = TLIST / TM1,1,P1"},
       {"TM1 = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0.", "P1 = POINT / 1.,2.,3.", "TL1 = TLIST / ,1,P1"},
       {"TL1: transform: TM1 -> (none)"}},
      {"added, removed and in between", {"P1 = POINT / 1.,2.,3.", "P2 = POINT / 1.,2.,4."},
       {"P1 = POINT / 1.,2.,3.", "P5 = POINT / 5.,5.,5.", "P3 = POINT / 9.,9.,9."},
       {"P5: added (POINT)", "P3: added (POINT)", "P2: removed (POINT)"}},
      {"undeclared names told apart", {surface, "K1 = CONS / S1,NOSUCH,0.,1.,1,0.,1.,2,0.,1.,0.,0."},
       {surface, "K1 = CONS / S1,OTHER,0.,1.,1,0.,1.,2,0.,1.,0.,0."},
       {"K1: curve: NOSUCH (undeclared) -> OTHER (undeclared)"}},
      {"undeclared name and none", {"P1 = POINT / 1.,2.,3.", "TL1 = TLIST / NOSUCH,1,P1"},
       {"P1 = POINT / 1.,2.,3.", "TL1 = TLIST / ,1,P1"}, {"TL1: transform: NOSUCH (undeclared) -> (none)"}},
      {"undeclared group members", {"P1 = POINT / 1.,2.,3.", "G1 = GROUP / 2,P1,NOSUCH"},
       {"P1 = POINT / 1.,2.,3.", "G1 = GROUP / 2,P1,OTHER"},
       {"G1: member NOSUCH (undeclared) removed", "G1: member OTHER (undeclared) added"}},
      {"renamed, references follow the rename", {surface, curve, cons}, {surface, "C7 = CURVE / 1,0.,1.,2,0.,1.,0.,1.,0.,0.",
                                                                         "K1 = CONS / S1,C7,0.,1.,1,0.,1.,2,0.,1.,0.,0."},
       {"C1: renamed to C7 (CURVE)"}},
  };
  ScratchDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto run = diff_texts(dir, file_of(row.a), file_of(row.b));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(differences(run.out), row.expected) << run.out;
    // Names that no statement declares, such as NOSUCH, are values to compare here and bring no
    // message on standard error.
    EXPECT_EQ(run.err, "");
  }
}

TEST(ToolDiff, HeaderFieldsAndRenamedHeader) {
  const std::string base = vdatest::slurp(example("bracket.vda"));
  // The replacements are as wide as the text they replace, so the columns of the records do not
  // shift. "libvda project" with four blanks and "libvda project AG" with one both take 18
  // characters.
  std::string changed = replaced(base, "NAME               : libvda project    ",
                                 "NAME               : libvda project AG ");
  changed = replaced(changed, "TOLERANCE          : 0.01  ", "TOLERANCE          : 0.015 ");
  // HEADER and END carry the same name, so a rename has to change both.
  changed = replaced(changed, "PART1 = HEADER", "PART2 = HEADER");
  changed = replaced(changed, "PART1 = END  ", "PART2 = END  ");
  ScratchDir dir;
  auto run = diff_texts(dir, base, changed);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> expected = {"PART1: renamed to PART2 (HEADER)",
                                             "PART1: sender: company: \"libvda project\" -> \"libvda project AG\"",
                                             "PART1: linear tolerance: 0.01 -> 0.015"};
  EXPECT_EQ(differences(run.out), expected) << run.out;
  // The first figure counts lines, the others count statements: the company and the tolerance are
  // two lines but one changed header, which is counted as renamed as well.
  EXPECT_EQ(lines_of(run.out).back(), "3 differences: 0 added, 0 removed, 1 renamed, 1 changed");
}

// Layout, sequence numbers and the spelling of numbers are no difference.
TEST(ToolDiff, LayoutAndNumberSpellingAreNoDifference) {
  ScratchDir dir;
  const std::string a = file_of({"P1 = POINT / 1.5,100.,-0.", "G1 = GROUP / 1,P1", curve3});
  std::string b;
  int sequence = 0;
  // The same values as in a, spelled and broken differently: 1D2 is 100., 20.D-1 is 2., 125.D-2 is
  // 1.25, and 0.0 stands against -0., so the sign of a zero must not count.
  for (const char* text : {"H =HEADER/0", "$$ a comment", "P1=POINT/  1.5D+00 , 1D2 ,", "0.0", "G1 = GROUP / 1,",
                           "   P1", "C12 = CURVE / 3, 0.0, 1.0, 2.0, 3.0, 2, 0., 1.0E0, 0., 0., 0., 0., 2,",
                           "1., 1., 0., 0., 0., 0., 2, 20.D-1, 125.D-2, 0., 0., 0., 0.", "H = END"}) {
    sequence += 10;
    // A comment line goes in as it is, without passing through record, while statements get
    // sequence numbers that rise in steps of 10.
    b += text[0] == '$' ? std::string(text) + "\n" : vdatest::record(text, sequence);
  }
  // Puts a line of 80 blanks between two statements.
  b.insert(b.find("G1 = GROUP"), std::string(80, ' ') + "\n");
  auto run = diff_texts(dir, a, b);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "no differences\n");

  // The same undeclared name on both sides is the same value.
  const std::string undeclared = file_of({"P1 = POINT / 1.,2.,3.", "G1 = GROUP / 2,P1,NOSUCH"});
  auto same = diff_texts(dir, undeclared, undeclared);
  EXPECT_EQ(same.status, 0) << same.out;

  // An example and its rewrite in another precision agree within the tolerance.
  const std::string lossless = run_vdafs({"rewrite", example("assembly.vda"), "--lossless"}).out;
  auto rewritten = diff_texts(dir, vdatest::slurp(example("assembly.vda")), lossless);
  EXPECT_EQ(rewritten.status, 0) << rewritten.out;
}

TEST(ToolDiff, ToleranceIsRelative) {
  ScratchDir dir;
  const std::string a = file_of({"P1 = POINT / 1000000.,1.,0."});
  const std::string b = file_of({"P1 = POINT / 1000000.0001,1.0000000000001,0."});
  auto standard = diff_texts(dir, a, b);
  EXPECT_EQ(standard.status, 0) << standard.out;  // 1e-10 and 1e-13 relative
  // With a tolerance of 0 even a difference of 1e-13 is reported, and the values are printed with
  // enough digits to tell them apart.
  auto strict = diff_texts(dir, a, b, {"--tolerance", "0"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(differences(strict.out),
            (std::vector<std::string>{"P1: point: x: 1000000 -> 1000000.0001", "P1: point: y: 1 -> 1.0000000000001"}));
  // 1.2500001 is off by 1e-7 on 1.25, or 8e-8 relative: under the 1e-6 given here, but over the
  // default, as the first row of the table above shows.
  auto loose = diff_texts(dir, file_of({curve3}), file_of({replaced(curve3, "1.25", "1.2500001")}),
                          {"--tolerance", "1e-6"});
  EXPECT_EQ(loose.status, 0) << loose.out;
  // A zero differs from any other value, however small.
  auto zero = diff_texts(dir, file_of({"P1 = POINT / 0.,0.,0."}), file_of({"P1 = POINT / 1D-300,0.,0."}));
  // Relative to the larger value, 1D-300 against 0 is a difference of the whole value, so its tiny
  // size does not help.
  EXPECT_EQ(zero.status, 1);
}

// Statements are matched by name and not by place: P1 and P3 stand in the opposite order in b, yet
// the lines follow a, with what b adds at the end. P2 and P4 hold different coordinates, so they
// count as removed and added and not as a rename.
TEST(ToolDiff, OutputFollowsTheFirstFileAndEndsWithASummary) {
  ScratchDir dir;
  const std::string a = file_of({"P1 = POINT / 1.,1.,1.", "P2 = POINT / 2.,2.,2.", "P3 = POINT / 3.,3.,3."});
  const std::string b = file_of({"P3 = POINT / 3.,3.,4.", "P4 = POINT / 4.,4.,4.", "P1 = POINT / 1.,1.,2."});
  auto run = diff_texts(dir, a, b);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> expected = {"P1: point: z: 1 -> 2", "P2: removed (POINT)", "P3: point: z: 3 -> 4",
                                             "P4: added (POINT)",
                                             "4 differences: 1 added, 1 removed, 0 renamed, 2 changed"};
  EXPECT_EQ(lines_of(run.out), expected) << run.out;
}

TEST(ToolDiff, JsonSaysTheSame) {
  ScratchDir dir;
  auto run = diff_texts(dir, file_of({curve3, "P1 = POINT / 1.,2.,3."}),
                        file_of({replaced(curve3, "1.25", "1.2500001"), "P9 = POINT / 1.,2.,3."}), {"--json"});
  EXPECT_EQ(run.status, 1);
  // Looks for fragments and does not parse the JSON, so the order of the members is free but the
  // blank after each colon is not. P1 and P9 hold the same point, which makes the pair a rename.
  for (const char* expected :
       {"\"equal\": false", "\"renamed\": 1", "\"changed\": 1", "\"entity\": \"C12\"", "\"keyword\": \"CURVE\"",
        "\"kind\": \"changed\"", "\"value\": \"segment 3: x coefficient 2\"", "\"from\": 1.25", "\"to\": 1.2500001",
        "\"kind\": \"renamed\"", "\"to\": \"P9\""})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  auto equal = diff_texts(dir, file_of({curve3}), file_of({curve3}), {"--json"});
  EXPECT_EQ(equal.status, 0);
  EXPECT_NE(equal.out.find("\"equal\": true"), std::string::npos) << equal.out;
  EXPECT_NE(equal.out.find("\"differences\": []"), std::string::npos) << equal.out;
}

// Status 2 keeps a comparison that could not be made apart from one that found differences.
TEST(ToolDiff, UnreadableFilesAndBadArguments) {
  ScratchDir dir;
  const std::string good = dir.write("good.vda", file_of({"P1 = POINT / 1.,2.,3."}));
  auto missing = run_vdafs({"diff", good, dir.file("missing.vda")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("missing.vda"), std::string::npos);
  EXPECT_EQ(missing.out, "");
  auto empty = run_vdafs({"diff", dir.write("empty.vda", ""), good});
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find("holds no VDA-FS record"), std::string::npos) << empty.err;
  // A read cut short would show every later statement as removed.
  std::string cut = records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3."}) + "P2 = POINT / 1.,2.,3.\n";
  auto stopped = run_vdafs({"diff", good, dir.write("cut.vda", cut)});
  EXPECT_EQ(stopped.status, 2);
  EXPECT_NE(stopped.err.find("vdafs fix"), std::string::npos) << stopped.err;
  // The second argument of run_vdafs is what the tool reads from standard input, named by "-".
  auto from_stdin = run_vdafs({"diff", good, "-"}, file_of({"P1 = POINT / 1.,2.,3."}));
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;

  // The file named in these commands is readable, so the status of 2 comes from the arguments
  // alone.
  struct Bad {
    std::vector<std::string> args;
    const char* says;
  } const bad[] = {
      {{"diff", good}, "diff takes two FILEs"},
      {{"diff", good, good, good}, "diff takes two FILEs"},
      {{"diff", good, good, "--tolerance", "-1"}, "--tolerance"},
      {{"diff", good, good, "--tolerance", "1,5"}, "--tolerance"},
      {{"diff", good, good, "--tolerance"}, "--tolerance"},
      {{"diff", good, good, "-o", "x"}, "unknown option '-o'"},
  };
  for (const Bad& b : bad) {
    auto run = run_vdafs(b.args);
    EXPECT_EQ(run.status, 2) << b.says;
    EXPECT_NE(run.err.find(b.says), std::string::npos) << run.err;
  }
}
