/*
 * Tests the vdafs program from outside: run_vdafs starts it with arguments and, where a test needs
 * it, text on standard input, and the tests compare the exit status, both output streams and
 * written files with what a user should see. Inputs are mostly statement texts that records turns
 * into numbered records, saved in a ScratchDir that goes when its test ends, so the tests share no
 * written files and can run in any order. Across the cases 0 means success, 1 means problems found
 * or output that could not be written, and 2 means bad usage or input that cannot be read.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "support/records.h"
#include "tool/tool_support.h"

using vdatest::example;
using vdatest::records;
using vdatest::run_vdafs;
using vdatest::ScratchDir;

namespace {

// A small well-formed file the tool has nothing to say about.
std::string clean_file() {
  // The count 1 matches the one name after it, P1 is declared, and END closes the file. Dropping
  // any of these would give check something to report, and the tests that expect status 0 or a
  // "clean" count would fail.
  return records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.", "G1 = GROUP / 1,P1", "H = END"});
}

// Lists the .vda files in the examples directory in whatever order readdir gives them, so callers
// must not rely on the order. A directory that cannot be opened gives an empty list, which the
// caller has to reject or its loop would pass without testing anything.
std::vector<std::string> example_files() {
  std::vector<std::string> files;
  const std::string dir = std::string(VDA_SOURCE_DIR) + "/examples";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      // The size test comes first because size() - 4 would wrap around for a shorter name and make
      // compare throw. It also leaves out a file called just ".vda".
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vda") == 0) files.push_back(dir + "/" + name);
    }
    ::closedir(d);
  }
  return files;
}

// Follows symbolic links, unlike vdatest::exists: a link whose target is gone counts as absent
// here.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

TEST(ToolUsage, HelpVersionAndBadArguments) {
  auto help = run_vdafs({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"info", "check", "rewrite", "dump"}) EXPECT_NE(help.out.find(command), std::string::npos);
  auto version = run_vdafs({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the very start, so this is a prefix test; the other
  // tests use the same idiom.
  EXPECT_EQ(version.out.rfind("vdafs ", 0), 0u);
  auto sub_help = run_vdafs({"help", "rewrite"});
  EXPECT_EQ(sub_help.status, 0);
  EXPECT_NE(sub_help.out.find("--lossless"), std::string::npos);

  // Each row must fail with status 2 and say why on standard error. The named files are not
  // created, so the complaint has to be about the arguments and not about a missing file. The
  // first row passes no arguments at all and expects the usage text.
  struct Bad {
    std::vector<std::string> args;
    const char* says;
  } const bad[] = {
      {{}, "Usage: vdafs"},
      {{"frobnicate", "x.vda"}, "unknown subcommand"},
      {{"check", "--frob", "x.vda"}, "unknown option '--frob'"},
      {{"check"}, "needs a FILE"},
      {{"rewrite", "a.vda", "b.vda"}, "takes one FILE"},
      {{"rewrite", "a.vda", "--geometric-precision", "many"}, "number of digits"},
      {{"rewrite", "a.vda", "-o"}, "--output: 1 required OUT missing"},
  };
  for (const Bad& b : bad) {
    auto run = run_vdafs(b.args);
    EXPECT_EQ(run.status, 2) << b.says;
    EXPECT_NE(run.err.find(b.says), std::string::npos) << run.err;
  }
}

TEST(ToolInfo, ShowsHeaderFieldsCountsAndProblems) {
  auto run = run_vdafs({"info", example("bracket.vda")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The fixed spacing and the closing newline pin the whole value: "0.1\n" would not match a
  // printed 0.12. CURVE, SURF and FACE are only looked for by name, without their counts.
  for (const char* expected : {"VDA-FS version       2.0\n", "sender company       libvda project\n",
                               "linear tolerance     0.01\n", "angular tolerance    0.1\n", "CURVE", "SURF",
                               "FACE", "sets                 1\n", "groups               1\n",
                               "problems             0\n"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

// What the header leaves out is said, and its bytes are shown as they are.
TEST(ToolInfo, ShowsOnlyWhatTheHeaderGivesAndEscapesItsBytes) {
  // Builds a file that is header only, with the count taken from the lines given: twenty lines
  // become "H = HEADER / 20", the lines themselves and "H = END", 22 records in all.
  const auto header = [](std::vector<std::string> lines) {
    std::vector<std::string> texts = {"H = HEADER / " + std::to_string(lines.size())};
    texts.insert(texts.end(), lines.begin(), lines.end());
    texts.push_back("H = END");
    return records(texts);
  };
  std::vector<std::string> twenty(20, "----");
  // The sender company is expected from the fourth header line, index 3. The byte 0x81 and the tab
  // must come out as the visible texts \x81 and \x09. In the literal, a hex escape runs on over
  // any hex digits that follow, and here the "l" ends it.
  twenty[3] = "NAME               : M\x81ller\tGmbH";
  std::vector<std::string> linear_only = twenty;
  linear_only.push_back("TOLERANCE          : 0.02");
  std::vector<std::string> both = linear_only;
  both.push_back("ANGULAR TOLERANCE  : 0.5");
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> expected;
  } const cases[] = {
      {"no header records", header({}), {"linear tolerance     not given\n", "angular tolerance    not given\n"}},
      {"twenty records", header(twenty),
       {"sender company       M\\x81ller\\x09GmbH\n", "linear tolerance     not given\n",
        "angular tolerance    not given\n"}},
      {"linear only", header(linear_only), {"linear tolerance     0.02\n", "angular tolerance    not given\n"}},
      {"both", header(both), {"linear tolerance     0.02\n", "angular tolerance    0.5\n"}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    auto run = run_vdafs({"info", dir.write("h.vda", c.text)});
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    for (const std::string& line : c.expected)
      EXPECT_NE(run.out.find(line), std::string::npos) << c.what << ": " << line << "\n" << run.out;
  }
}

TEST(ToolInfo, SeveralFilesAndStandardInput) {
  ScratchDir dir;
  const std::string good = dir.write("good.vda", clean_file());
  // Two of the three inputs can be read, the good file and "-", which stands for standard input.
  // The missing file raises the status to 2 but must not suppress the output for the others or the
  // closing count.
  auto run = run_vdafs({"info", good, "-", dir.file("missing.vda")}, clean_file());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("<stdin>"), std::string::npos);
  EXPECT_NE(run.out.find("3 files, 2 readable"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("missing.vda"), std::string::npos);
}

// One row per kind of problem: the file, and what check must say about it.
TEST(ToolCheck, ReportsEachKindOfProblemWithItsPlace) {
  struct Case {
    const char* what;
    std::string text;
    const char* expected;  // a part of the output line, place included
  };
  const std::string header = "H = HEADER / 0";
  std::string bad_field = records({header, "P1 = POINT / 1.,2.,3."});
  // Laid out by hand to get a sequence field with a letter in it. The statement takes 21
  // characters and the 51 blanks fill up to column 72, so "0000003A" lands in columns 73 to 80,
  // and the error is placed at column 73.
  bad_field += std::string("P2 = POINT / 1.,2.,3.") + std::string(51, ' ') + "0000003A\n";
  std::string out_of_order = records({header, "P1 = POINT / 1.,2.,3."});
  out_of_order += vdatest::record("P2 = POINT / 1.,2.,3.", 2);
  // The statement start takes 19 characters and the 49 blanks push "123" to columns 69 to 71, with
  // "45" opening the next record. The warning names column 20, directly after the last comma,
  // where the value's field begins, and not the column of its first digit.
  std::string split = vdatest::record(header, 1) +
                      vdatest::record("P1 = POINT / 1.,2.," + std::string(49, ' ') + "123", 2) +
                      vdatest::record("45", 3) + vdatest::record("H = END", 4);
  std::string one_character = records({header, "P1 = POINT / 1.,2.,3."}) + "X\n";
  // Columns count from 1 and point at the spot in question: in "G1 = GROUP / 1x,P1" the "x" is
  // character 15, and in "PS1 = PSET / 5,1.,2.,3." the last value starts at 22. Changing a
  // statement's text therefore means recounting its expected column.
  const Case cases[] = {
      {"bad sequence field", bad_field, ":3:73: error: bad sequence field"},
      {"sequence order", out_of_order, ":3:73: error: sequence number out of order; reading stopped [record 2]"},
      {"split value", split, ":2:20: warning: number split over two records"},
      {"embedded blank", records({header, "P1 = POINT / 1.,2 5,3.", "H = END"}), ":2:17: warning: blank inside a number"},
      {"bad integer", records({header, "G1 = GROUP / 1x,P1", "P1 = POINT / 1.,2.,3.", "H = END"}),
       ":2:15: warning: integer is not wholly a number"},
      {"stream failure", one_character, "input stream failure"},
      {"missing END", records({header, "P1 = POINT / 1.,2.,3."}), ":2:1: error: the file ends without its closing END"},
      {"unknown keyword", records({header, "W1 = WIDGET / 1,2", "H = END"}), ":2:1: warning: unknown keyword \"WIDGET\""},
      {"duplicate name", records({header, "P1 = POINT / 1.,2.,3.", "P1 = POINT / 4.,5.,6.", "H = END"}),
       ":3:1: warning: name P1 declared twice"},
      {"unresolved reference", records({header, "G1 = GROUP / 1,NOWHERE", "H = END"}), ":2:16: warning: reference to NOWHERE"},
      {"ENDSET without set", records({header, "S1 = ENDSET", "H = END"}), ":2:1: warning: ENDSET S1 without an open set"},
      {"BEGINSET never closed", records({header, "S1 = BEGINSET", "P1 = POINT / 1.,2.,3.", "H = END"}),
       ":2:1: error: BEGINSET S1 is never closed by an ENDSET"},
      {"count promising more", records({header, "PS1 = PSET / 5,1.,2.,3.", "H = END"}),
       ":2:22: error: PSET PS1: the statement ends before the values its counts promise"},
      {"curve order outside 2 to 25",
       records({header, "C1 = CURVE / 1,0.,1.,30,1.,2.,3.", "H = END"}), "CURVE C1: segment 1: order 30"},
      {"breakpoints not increasing",
       records({header, "C1 = CURVE / 1,1.,1.,2,0.,1.,0.,1.,0.,1.", "H = END"}), "breakpoints not increasing"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("case.vda", c.text);
    auto run = run_vdafs({"check", path});
    // Warnings and errors alike give status 1; the wording of the line is what tells them apart.
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.what << "\n" << run.out;
    // The expected text is only part of a line, so this also requires the output to open with the
    // file's path, with no summary or heading before the first problem.
    EXPECT_EQ(run.out.rfind(path + ":", 0), 0u) << c.what << "\n" << run.out;
  }
}

TEST(ToolCheck, EndAndEndSetNamesAreNoDuplicates) {
  ScratchDir dir;
  const std::string path =
      dir.write("sets.vda", records({"H = HEADER / 0", "S1 = BEGINSET", "P1 = POINT / 1.,2.,3.", "S1 = ENDSET", "H = END"}));
  auto run = run_vdafs({"check", path});
  EXPECT_EQ(run.status, 0) << run.out;
  // A single clean file prints nothing, not even a summary line, so a script can treat any output
  // as a finding.
  EXPECT_EQ(run.out, "");
}

TEST(ToolCheck, ExitStatusIsTheWorstAndJsonSaysTheSame) {
  ScratchDir dir;
  const std::string good = dir.write("good.vda", clean_file());
  const std::string bad = dir.write("bad.vda", records({"H = HEADER / 0", "W1 = WIDGET", "H = END"}));
  const std::string empty = dir.write("empty.vda", "");
  EXPECT_EQ(run_vdafs({"check", good}).status, 0);
  auto two = run_vdafs({"check", good, bad});
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.out.find("2 files, 1 clean, 1 problem"), std::string::npos) << two.out;
  // The order of severity shows in the steps: the clean file alone gives 0, adding the file with a
  // problem gives 1, and adding the empty one gives 2. The message about the empty file goes to
  // standard error, not among the findings.
  auto three = run_vdafs({"check", good, bad, empty});
  EXPECT_EQ(three.status, 2);
  EXPECT_NE(three.err.find("holds no VDA-FS record"), std::string::npos) << three.err;
  EXPECT_EQ(run_vdafs({"check", dir.file("nothing-here.vda")}).status, 2);

  auto json = run_vdafs({"check", "--json", bad});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out.front(), '[');
  EXPECT_NE(json.out.find("\"code\": \"unknown-keyword\""), std::string::npos) << json.out;
  // WIDGET is the second record, so its sequence number is 2.
  EXPECT_NE(json.out.find("\"sequence\": 2"), std::string::npos) << json.out;
  auto clean_json = run_vdafs({"check", "--json", good});
  EXPECT_EQ(clean_json.status, 0);
  EXPECT_EQ(clean_json.out.substr(0, 2), "[]");
}

TEST(ToolCheck, StandardInput) {
  auto run = run_vdafs({"check", "-"}, records({"H = HEADER / 0", "W1 = WIDGET", "H = END"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("<stdin>:2:1:", 0), 0u) << run.out;
}

TEST(ToolExamples, CheckCleanAndRewriteIsCanonical) {
  const std::vector<std::string> files = example_files();
  // Without this an empty or unreadable examples directory would let the loop below run zero times
  // and the test pass.
  ASSERT_FALSE(files.empty());
  ScratchDir dir;
  for (const std::string& file : files) {
    auto check = run_vdafs({"check", file});
    EXPECT_EQ(check.status, 0) << file << "\n" << check.out;
    auto once = run_vdafs({"rewrite", file});
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out, vdatest::slurp(file)) << file << " is not in the canonical layout";
    // The second rewrite takes the first one's output and not the example file, so it still tests
    // that rewriting settles after one pass when the comparison above has failed. It also sends
    // the text through standard input.
    auto twice = run_vdafs({"rewrite", "-"}, once.out);
    EXPECT_EQ(twice.out, once.out);
  }
}

TEST(ToolRewrite, PrecisionsAndLossless) {
  ScratchDir dir;
  const std::string path =
      dir.write("p.vda", records({"H = HEADER / 0", "P1 = POINT / 0.1234567890123456789,2.,3.", "H = END"}));
  // With no option the value is rounded to seven decimals: 0.1234567890123456789 becomes
  // 0.1234568. Three digits give 0.123. Lossless gives 17 significant digits, enough to restore
  // the same double, and not the 19 that were typed, because the number is held as a double.
  auto standard = run_vdafs({"rewrite", path});
  EXPECT_NE(standard.out.find("P1 = POINT / 0.1234568,2.,3."), std::string::npos) << standard.out;
  auto three = run_vdafs({"rewrite", path, "--geometric-precision", "3"});
  EXPECT_NE(three.out.find("P1 = POINT / 0.123,2.,3."), std::string::npos) << three.out;
  auto lossless = run_vdafs({"rewrite", path, "--lossless"});
  EXPECT_NE(lossless.out.find("P1 = POINT / 0.12345678901234568,"), std::string::npos) << lossless.out;
}

// A grid without patches keeps its breakpoints through every rewrite, and
// dump lists them.
TEST(ToolRewrite, GridWithoutPatchesKeepsItsBreakpoints) {
  ScratchDir dir;
  // A surface with n patches in a direction has n + 1 breakpoints there. S3 has 3 and 0 patches,
  // so four values in u (0 to 3) and one in v (0); S4 has 0 and 2, so one in u (0) and three in v
  // (1, 2, 3). With a zero in either count there are no patches to follow.
  const std::string path = dir.write(
      "g.vda", records({"H = HEADER / 0", "S3 = SURF / 3,0,0.,1.,2.,3.,0.", "S4 = SURF / 0,2,0.,1.,2.,3.", "H = END"}));
  for (std::vector<std::string> args : {std::vector<std::string>{"rewrite", path},
                                        std::vector<std::string>{"rewrite", path, "--lossless"}}) {
    SCOPED_TRACE(args.back());
    auto run = run_vdafs(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The blanks after the last value are part of the match: they show that the statement ends
    // there and that nothing was added after the breakpoints.
    for (const char* statement : {"S3 = SURF / 3,0,0.,1.,2.,3.,0.      ", "S4 = SURF / 0,2,0.,1.,2.,3.      "})
      EXPECT_NE(run.out.find(statement), std::string::npos) << statement << "\n" << run.out;
    // An exponent of 308 is at the upper end of the double range, far from any value in this
    // input, so finding one would mean a breakpoint had been made up.
    EXPECT_EQ(run.out.find("D+308"), std::string::npos) << run.out;
  }
  auto dump = run_vdafs({"dump", path});
  ASSERT_EQ(dump.status, 0) << dump.err;
  for (const char* expected :
       {"\"patches_in_v\": 0,\n    \"grid_breakpoints_u\": [\n      0,\n      1,\n      2,\n      3\n    ],\n"
        "    \"grid_breakpoints_v\": [\n      0\n    ],\n    \"patches\": []",
        "\"patches_in_v\": 2,\n    \"grid_breakpoints_u\": [\n      0\n    ],\n"
        "    \"grid_breakpoints_v\": [\n      1,\n      2,\n      3\n    ],\n    \"patches\": []"})
    EXPECT_NE(dump.out.find(expected), std::string::npos) << expected << "\n" << dump.out;
}

// Declared names equal to automatic ones and names no statement declares
// come out of a rewrite as they went in.
TEST(ToolRewrite, NamesAndUndeclaredReferencesSurvive) {
  ScratchDir dir;
  const std::string path = dir.write(
      "n.vda", records({"H = HEADER / 0", "V1 = POINT / 1.,2.,3.", "V2 = GROUP / 2,V1,NOSUCH", "H = END"}));
  const std::string out = dir.file("out.vda");
  auto run = run_vdafs({"rewrite", path, "-o", out});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = vdatest::statements(vdatest::slurp(out));
  // NOSUCH has to keep its name and its place in the list, and the group its count of 2, although
  // nothing declares it.
  EXPECT_EQ(lines, (std::vector<std::string>{"V1 = POINT / 1.,2.,3.", "V2 = GROUP / 2,V1,NOSUCH"}));
  auto check = run_vdafs({"check", out});
  EXPECT_EQ(check.out, out + ":26:19: warning: reference to NOSUCH, which no statement declares\n"
                             "1 file, 0 clean, 1 problem\n");
}

TEST(ToolRewrite, HeaderBytesOutsideAsciiSurvive) {
  ScratchDir dir;
  // The bytes 0xFC and 0xA7 must come back raw. Only info turns such bytes into visible escapes; a
  // rewrite that did so would change the data.
  const std::string company = "NAME               : M\xFCller Kunststoffteile \xA7 GmbH";
  const std::string path = dir.write(
      "h.vda", records({"H = HEADER / 4", "****", "VDAFS VERSION      : 2.0", "---", company, "H = END"}));
  auto run = run_vdafs({"rewrite", path});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(company), std::string::npos);
}

TEST(ToolRewrite, OutputAppearsOnlyWhenTheWriteSucceeded) {
  ScratchDir dir;
  const std::string path = dir.write("in.vda", clean_file());
  const std::string target = dir.file("out.vda");
  auto ok = run_vdafs({"rewrite", path, "-o", target});
  EXPECT_EQ(ok.status, 0) << ok.err;
  // Writing with -o must give the same bytes as writing to standard output.
  EXPECT_EQ(vdatest::slurp(target), run_vdafs({"rewrite", path}).out);

  // A destination that cannot be written: exit 1, no file, no leftovers.
  auto missing_dir = run_vdafs({"rewrite", path, "-o", dir.file("no/such/dir/out.vda")});
  EXPECT_EQ(missing_dir.status, 1);
  // The tool must not create missing parent directories on the way to a destination it cannot
  // write.
  EXPECT_FALSE(exists(dir.file("no")));
  // A device is written in place, never replaced by a regular file.
  struct stat before {};
  // /dev/full exists on Linux but not everywhere, so this part runs only where it is a character
  // device. Writes to it fail for lack of space, hence status 1, and the second stat shows that
  // the node was not swapped for a regular file.
  if (::stat("/dev/full", &before) == 0 && S_ISCHR(before.st_mode)) {
    auto to_full = run_vdafs({"rewrite", path, "-o", "/dev/full"});
    EXPECT_EQ(to_full.status, 1);
    struct stat after {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
  }
  auto to_null = run_vdafs({"rewrite", path, "-o", "/dev/null"});
  EXPECT_EQ(to_null.status, 0);
  // Through a symbolic link the linked file is replaced and the link stays.
  const std::string linked = dir.file("linked.vda");
  const std::string link = dir.file("link.vda");
  // The old text makes the replacement visible: the file behind the link must end up equal to the
  // target written earlier, while lstat, which does not follow links, must still find a link at
  // the other name.
  vdatest::spill(linked, "old");
  ASSERT_EQ(::symlink(linked.c_str(), link.c_str()), 0);
  EXPECT_EQ(run_vdafs({"rewrite", path, "-o", link}).status, 0);
  struct stat link_info {};
  ASSERT_EQ(::lstat(link.c_str(), &link_info), 0);
  EXPECT_TRUE(S_ISLNK(link_info.st_mode));
  EXPECT_EQ(vdatest::slurp(linked), vdatest::slurp(target));
}

TEST(ToolRewrite, UnreadableOrCutShortInputWritesNothing) {
  ScratchDir dir;
  auto run = run_vdafs({"rewrite", dir.write("empty.vda", ""), "-o", dir.file("out.vda")});
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(exists(dir.file("out.vda")));
  // A sequence error stops the read: writing what came before would drop
  // the rest of the file in silence.
  std::string text = records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3."});
  text += vdatest::record("P2 = POINT / 1.,2.,3.", 1) + vdatest::record("H = END", 9);
  auto cut = run_vdafs({"rewrite", dir.write("cut.vda", text), "-o", dir.file("out.vda")});
  // Status 1 here against 2 for the empty file: this input was read in part. Both runs share the
  // name out.vda, which works because the first must not have created it.
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("cut.vda:3:73: the read reported an error: sequence number out of order"), std::string::npos)
      << cut.err;
  EXPECT_NE(cut.err.find("nothing written"), std::string::npos) << cut.err;
  EXPECT_FALSE(exists(dir.file("out.vda")));
}

TEST(ToolDump, EntitiesWithValuesAndReferencesAsJson) {
  ScratchDir dir;
  const std::string path = dir.write(
      "d.vda", records({"H = HEADER / 0", "P1 = POINT / 0.1,-2.5D+003,3.", "G1 = GROUP / 2,P1,NOWHERE", "H = END"}));
  auto run = run_vdafs({"dump", path});
  ASSERT_EQ(run.status, 0) << run.err;
  // The D exponent has to be understood, so -2.5D+003 appears as -2500, and the undeclared NOWHERE
  // appears as null while P1 is given by name.
  for (const char* expected : {"\"name\": \"P1\"", "\"keyword\": \"POINT\"", "0.1", "-2500", "\"P1\"", "null",
                               "\"keyword\": \"GROUP\""})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  const std::string out = dir.file("d.json");
  EXPECT_EQ(run_vdafs({"dump", path, "-o", out}).status, 0);
  EXPECT_EQ(vdatest::slurp(out), run.out);
}

namespace {

// Each subcommand with options of its own, as its declaration gives them.
struct Declared {
  const char* command;
  std::vector<std::string> options;
};
// The table behind the help, manual page and unknown-option tests. An option is written as its
// name, one blank and its value as the help shows it; man_option splits at that blank. The tests
// look for what is listed here, so an option added to the tool goes unchecked until it is added
// here too.
const std::vector<Declared>& declared() {
  static const std::vector<Declared> table = {
      {"info", {"--quiet"}},
      {"check", {"--json", "--geometry", "--tolerance MM"}},
      {"rewrite", {"--output OUT", "--geometric-precision N", "--parametric-precision N", "--lossless", "--keep-going"}},
      {"export", {"--output OUT", "--tolerance MM", "--only KEYWORDS", "--names N1,N2", "--apply-transforms", "--ascii", "--keep-going"}},
      {"render", {"--output OUT", "--view iso|front|top|side", "--shaded", "--size WxH", "--tolerance MM", "--only KEYWORDS", "--keep-going"}},
      {"dump", {"--output OUT"}},
      {"diff", {"--tolerance REL", "--json"}},
      {"fix", {"--output OUT", "--keep-going"}},
  };
  return table;
}

std::string man_option(std::string option) {
  // troff: "--view iso|front" as \fB\-\-view\fR \fIiso|front\fR
  std::string out;
  // For an option without a value find gives npos, and substr(0, npos) then takes the whole text
  // as the name. Hyphens inside the name are escaped like the leading ones.
  const std::size_t blank = option.find(' ');
  const std::string name = option.substr(0, blank);
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return "\\fB" + out + "\\fR" + (blank == std::string::npos ? "" : " \\fI" + option.substr(blank + 1) + "\\fR");
}

}  // namespace

// `vdafs help SUB`, `vdafs SUB --help` and the manual page all come from the
// one declaration of each subcommand.
TEST(ToolInterface, HelpAndManualPageComeFromTheDeclarations) {
  const auto manual = run_vdafs({"--manual-page"});
  ASSERT_EQ(manual.status, 0);
  for (const Declared& d : declared()) {
    const auto help = run_vdafs({"help", d.command});
    const auto own = run_vdafs({d.command, "--help"});
    EXPECT_EQ(help.status, 0) << d.command;
    EXPECT_EQ(own.status, 0) << d.command;
    EXPECT_EQ(help.out, own.out) << d.command;
    EXPECT_NE(help.out.find(std::string("Usage: vdafs ") + d.command + " [OPTIONS]"), std::string::npos) << help.out;
    EXPECT_NE(manual.out.find(std::string(".SS \"vdafs ") + d.command + " [OPTIONS] FILE"), std::string::npos) << d.command;
    for (const std::string& option : d.options) {
      EXPECT_NE(help.out.find(option), std::string::npos) << d.command << " " << option << "\n" << help.out;
      EXPECT_NE(manual.out.find(man_option(option)), std::string::npos) << d.command << " " << option;
    }
  }
  // The page the build installs is the one the tool prints.
  const std::string built = std::string(VDAFS_PATH).substr(0, std::string(VDAFS_PATH).rfind('/')) + "/vdafs.1";
  EXPECT_EQ(vdatest::slurp(built), manual.out);
}

TEST(ToolInterface, UnknownOptionsAndBadValuesExit2PointingToTheSubcommandsHelp) {
  for (const Declared& d : declared()) {
    // The unknown option must be reported ahead of anything else wrong with the command, such as
    // the absent x.vda or, for diff, the lack of a second file.
    const auto run = run_vdafs({d.command, "--frob", "x.vda"});
    EXPECT_EQ(run.status, 2) << d.command;
    EXPECT_NE(run.err.find(std::string("unknown option '--frob' for ") + d.command + "\n(see `vdafs " + d.command +
                           " --help`)"),
              std::string::npos)
        << run.err;
  }
  // Several values sit just outside a limit: 768 digits where 767 is the most, a tolerance of 0
  // where it must be positive. "nan" is there because a test such as value <= 0 is false for it
  // and would let it through. The "-1" rows look only for the option's name, so the exact wording
  // is left open.
  struct Bad {
    std::vector<std::string> args;
    const char* says;
  } const bad[] = {
      {{"dump", "x.vda", "--lossless"}, "unknown option '--lossless' for dump\n(see `vdafs dump --help`)"},
      {{"rewrite", "x.vda", "--geometric-precision", "768"}, "--geometric-precision: needs a number of digits from 0 to 767"},
      {{"rewrite", "x.vda", "--parametric-precision", "-1"}, "--parametric-precision"},
      {{"check", "x.vda", "--tolerance", "0"}, "--tolerance: needs a positive length"},
      {{"export", "x.vda", "-o", "x.obj", "--tolerance", "nan"}, "--tolerance: needs a positive length"},
      {{"render", "x.vda", "-o", "x.svg", "--size", "10x10"}, "--size: takes WIDTHxHEIGHT in pixels, 50 to 20000 each"},
      {{"render", "x.vda", "-o", "x.svg", "--view", "below"}, "--view: takes iso, front, top or side"},
      {{"diff", "a.vda", "b.vda", "--tolerance", "-1"}, "--tolerance"},
      {{"help", "frobnicate"}, "unknown subcommand 'frobnicate'"},
  };
  for (const Bad& b : bad) {
    const auto run = run_vdafs(b.args);
    EXPECT_EQ(run.status, 2) << b.says;
    EXPECT_NE(run.err.find(b.says), std::string::npos) << b.says << "\n" << run.err;
  }
}

TEST(ToolInterface, BashCompletesSubcommandsAndTheirOwnOptions) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash to run the completion in";
  ScratchDir dir;
  const auto script = run_vdafs({"--bash-completion"});
  ASSERT_EQ(script.status, 0);
  const std::string path = dir.write("vdafs.bash", script.out);
  // The script installed beside the program must be the one it prints.
  EXPECT_EQ(vdatest::slurp(std::string(VDAFS_PATH) + ".bash"), script.out);
  struct Case {
    std::string words;  // the command line so far; the last word is completed
    std::string expected;
  } const cases[] = {
      {"vdafs re", "rewrite render"},
      {"vdafs rewrite --l", "--lossless"},
      {"vdafs render --s", "--shaded --size"},
      {"vdafs dump --l", ""},
      {"vdafs help fi", "fix"},
  };
  for (const Case& c : cases) {
    // Stands in for an interactive shell: it fills the variables bash would set, calls the
    // completion function directly and prints its answers on one line. For "vdafs re" there are
    // two words, so COMP_CWORD is 1, the index of the last. With no answers echo still prints a
    // newline, which the comparison below allows for.
    const std::string command = "source '" + path + "'; COMP_WORDS=(" + c.words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _vdafs; echo \"${COMPREPLY[*]}\"";
    const std::string out_path = dir.file("out");
    // The command goes through a file so that its quotes and dollar signs are not read by the
    // shell that std::system starts.
    ASSERT_EQ(std::system(("/bin/bash '" + dir.write("cmd.sh", command) + "' > '" + out_path + "'").c_str()), 0);
    EXPECT_EQ(vdatest::slurp(out_path), c.expected + "\n") << c.words;
  }
}

// A file typed by hand has no sequence numbers: check says so, at the field
// of its first record, and does not claim it holds no record.
TEST(ToolCheck, AFreeFormFileIsCalledSo) {
  ScratchDir dir;
  const std::string path = dir.write("typed.vda", "H = HEADER / 0\nP1 = POINT / 1.,2.,3.\nH = END\n");
  auto text = run_vdafs({"check", path});
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.out.rfind(path + ":1:73: error: no record has a sequence number in columns 73 to 80: a free-form file?", 0), 0u)
      << text.out << text.err;
  EXPECT_EQ(text.err.find("holds no VDA-FS record"), std::string::npos) << text.err;
  auto json = run_vdafs({"check", "--json", path});
  EXPECT_EQ(json.status, 2);
  // The same place in two conventions: the text output above says column 73, counted from 1, and
  // JSON says 72, counted from 0, while the line is 1 in both. Sequence 0 goes with a record that
  // has no number.
  for (const char* field : {"\"code\": \"no-sequence-numbers\"", "\"line\": 1", "\"sequence\": 0", "\"column\": 72"})
    EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;
}

// -j N works on N files at a time; what a user sees must not change.
TEST(ToolJobs, ManyFilesAtOnceGiveTheOutputAndStatusOfOneAtATime) {
  ScratchDir dir;
  const std::string good = dir.write("good.vda", clean_file());
  const std::string bad = dir.write("bad.vda", records({"H = HEADER / 0", "W1 = WIDGET", "H = END"}));
  const std::string cut = dir.write("cut.vda", records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.", "C1 = CURVE / 1,0.,1.,4"}));
  const std::string empty = dir.write("empty.vda", "");
  // Mixes clean, faulty, empty, cut short and missing files, with repeats, so that jobs end
  // differently and may finish out of order. "-" appears once because standard input can be read
  // through only once. The missing file is enough to make the status 2 for each command.
  const std::vector<std::string> files = {good, bad, "-", empty, cut, dir.file("missing.vda"), good, bad, good};
  struct Case {
    std::vector<std::string> command;
    int status;
  };
  const Case cases[] = {
      {{"check"}, 2},
      {{"check", "--json"}, 2},
      {{"check", "--geometry"}, 2},
      {{"info"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> one = c.command, four = c.command;
    one.insert(one.end(), {"-j", "1"});
    four.insert(four.end(), {"-j", "4"});
    one.insert(one.end(), files.begin(), files.end());
    four.insert(four.end(), files.begin(), files.end());
    const auto serial = run_vdafs(one, clean_file());
    const auto parallel = run_vdafs(four, clean_file());
    SCOPED_TRACE(c.command.front() + (c.command.size() > 1 ? " " + c.command[1] : ""));
    EXPECT_EQ(serial.status, c.status);
    EXPECT_EQ(parallel.status, c.status);
    // Both streams are compared byte for byte, so output must follow the order of the arguments
    // and not the order in which files were finished.
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.err, serial.err);
  }

  auto check = run_vdafs({"check", "-j", "3", good, bad, cut, good});
  // With no unreadable file in the list the worst status is 1 again, with several jobs as with
  // one.
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("4 files, 2 clean"), std::string::npos) << check.out;
  EXPECT_LT(check.out.find("bad.vda:2:"), check.out.find("cut.vda:"));

  // Elements of the files' JSON joined into one array: every file after one
  // with elements starts with a comma, and a clean file adds none.
  auto json = run_vdafs({"check", "--json", "-j", "4", bad, good, bad, empty});
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.out.substr(0, 6), "[\n  {\n");
  EXPECT_EQ(json.out.substr(json.out.size() - 7), "\n  }\n]\n");
  // The pattern has a two-blank indent, so it counts joins between elements at the top level only.
  // Two joins mean three elements: one for each mention of the bad file and one for the empty
  // file, with none from the clean one.
  std::size_t joins = 0;
  for (std::size_t at = json.out.find("},\n  {"); at != std::string::npos; at = json.out.find("},\n  {", at + 1)) ++joins;
  EXPECT_EQ(joins, 2u) << json.out;
  auto clean_json = run_vdafs({"check", "--json", "-j", "2", good, good});
  EXPECT_EQ(clean_json.out, "[]\n");

  // Zero jobs is refused as bad usage even though the file itself is clean.
  EXPECT_EQ(run_vdafs({"check", "-j", "0", good}).status, 2);
}
