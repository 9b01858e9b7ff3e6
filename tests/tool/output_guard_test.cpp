// What the writing subcommands refuse, and what they say about what they
// leave out: the input is never harmed, a broken read writes nothing unless
// asked, every entity left out is named.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/records.h"
#include "tool/tool_support.h"

using vdatest::records;
using vdatest::exists;
using vdatest::run_vdafs;
using vdatest::ScratchDir;

namespace {

// The smallest part with something for every writer: a point and a curve. The curve has one
// segment over 0 to 1 and order 2, so its coefficients 0, 10 and 0, 0 and 5, 0 make the line from
// (0, 0, 5) to (10, 0, 5).
std::string small_part() {
  return records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.", "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,5.,0.", "H = END"});
}

// A file cut inside the CURVE statement of record 3: no END either.
std::string cut_inside_a_statement() {
  // Order 2 promises two coefficients for each of x, y and z, six in all, but only 0. and 10. are
  // there. The tests expect the error at column 27, where the last value present, 10., starts.
  return records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.", "C1 = CURVE / 1,0.,1.,2,0.,10.,"});
}

// Record 3 numbered 1: the read stops there, P2 and the END are lost.
std::string sequence_error() {
  // The tests expect this error at column 73, the first column of the sequence field, and not at
  // the statement in front of it.
  return records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3."}) + vdatest::record("P2 = POINT / 4.,5.,6.", 1) +
         vdatest::record("H = END", 4);
}

// A subcommand that takes -o, paired with a file extension it accepts.
struct Writer {
  const char* command;
  const char* extension;  // of the output the command writes
};
// The extension matters: render refuses an output that is not SVG, and export is told its format
// by the output's name alone. A command added here runs through both refusal tests below.
const Writer writers[] = {{"rewrite", "vda"}, {"dump", "json"}, {"fix", "vda"}, {"export", "obj"}, {"render", "svg"}};

}  // namespace

TEST(ToolNeverTheInput, AnOutputNamingAnInputIsRefusedAndTheInputKept) {
  for (const Writer& w : writers) {
    ScratchDir dir;
    // The input gets the extension of the output, although it holds VDA-FS text. Otherwise render
    // would turn down the name in.vda for its extension, and the test would never reach the
    // comparison with the input.
    const std::string ext = w.extension;
    const std::string input = dir.write("in." + ext, small_part());
    const std::string symlink = dir.file("link." + ext), hard = dir.file("hard." + ext);
    // Both links lead to the input but differ in kind: a symbolic link can be resolved to the
    // input's path, while a hard link is an equal second name that only the identity of the file
    // gives away.
    ASSERT_EQ(::symlink(input.c_str(), symlink.c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), hard.c_str()), 0);
    struct Target {
      const char* what;
      std::string path;
    } const targets[] = {{"same path", input},
                         {"symbolic link", symlink},
                         {"hard link", hard},
                         {"another path", dir.path() + "/./in." + ext}};
    for (const Target& t : targets) {
      auto run = run_vdafs({w.command, input, "-o", t.path});
      // Status, message and content are checked separately, because a command could report the
      // refusal after it had already emptied the file.
      EXPECT_EQ(run.status, 2) << w.command << ", " << t.what << "\n" << run.err;
      EXPECT_NE(run.err.find(t.path + " is the input " + input + "; vdafs never changes its input"), std::string::npos)
          << w.command << ", " << t.what << "\n" << run.err;
      EXPECT_EQ(vdatest::slurp(input), small_part()) << w.command << ", " << t.what;
    }
    // lstat looks at the link itself where stat would follow it. A writer that replaced the link
    // by a regular file would leave the input's bytes intact and pass the checks above.
    struct stat link_info {};
    ASSERT_EQ(::lstat(symlink.c_str(), &link_info), 0);
    EXPECT_TRUE(S_ISLNK(link_info.st_mode)) << w.command;
  }
}

// `vdafs rewrite - -o part.vda < part.vda`: standard input is that very file.
TEST(ToolNeverTheInput, AnOutputThatIsTheFileOnStandardInputIsRefused) {
  for (const Writer& w : writers) {
    ScratchDir dir;
    const std::string input = dir.write(std::string("in.") + w.extension, small_part());
    // The command is given no input path here, only an open standard input, so it has to recognise
    // the file from the descriptor. The message therefore names the input <stdin>.
    auto run = vdatest::run_vdafs_reading({w.command, "-", "-o", input}, input);
    EXPECT_EQ(run.status, 2) << w.command << "\n" << run.err;
    EXPECT_NE(run.err.find(input + " is the input <stdin>; vdafs never changes its input"), std::string::npos)
        << w.command << "\n" << run.err;
    EXPECT_EQ(vdatest::slurp(input), small_part()) << w.command;
  }
}

TEST(ToolNeverTheInput, DashAsOutputIsStandardOutput) {
  // "-o -" names standard output as "-" names standard input; no file "-"
  // appears where the command runs.
  const std::string stray = "-";
  ::unlink(stray.c_str());
  // A file named - is removed before the loop and after each command, so that one left by an
  // earlier run or an earlier command is not blamed on the next.
  for (const char* command : {"rewrite", "dump", "fix"}) {
    auto run = run_vdafs({command, "-", "-o", "-"}, small_part());
    EXPECT_EQ(run.status, 0) << command << ": " << run.err;
    EXPECT_NE(run.out.find("POINT"), std::string::npos) << command << ": " << run.out;
    EXPECT_FALSE(exists(stray)) << command << " wrote a file named -";
    ::unlink(stray.c_str());
  }
}

TEST(ToolNeverTheInput, RenderWritesOnlyWhatItsOutputNames) {
  ScratchDir dir;
  const std::string input = dir.write("in.vda", small_part());
  // A wrong extension, no extension, and a name that is merely the word svg without a dot: each
  // has to be refused before a file of that name appears.
  for (const char* name : {"x.png", "x", "svg"}) {
    auto run = run_vdafs({"render", input, "-o", dir.file(name)});
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_NE(run.err.find("render writes SVG only"), std::string::npos) << run.err;
    EXPECT_FALSE(exists(dir.file(name))) << name;
  }
  // The extension is compared without regard to case.
  EXPECT_EQ(run_vdafs({"render", input, "-o", dir.file("x.SVG")}).status, 0);
}

// Every command that writes from a read, against the reads that reported an
// error: exit 1, the error's place, nothing written; --keep-going writes
// what was read and still exits 1.
TEST(ToolBrokenRead, WritesNothingUnlessKeptGoing) {
  // One row is a command, the extension of its output, the broken text and the message expected
  // right after the input's path. There is no row of fix with sequence_error(), because fix
  // renumbers such records and has no read error left to report. dump has its own test, since it
  // writes without being asked.
  struct Case {
    const char* command;
    const char* extension;
    std::string text;
    const char* says;  // the place and the error
  } const cases[] = {
      {"rewrite", "vda", cut_inside_a_statement(), ":3:27: the read reported an error: CURVE C1: the statement ends"},
      {"rewrite", "vda", sequence_error(), ":3:73: the read reported an error: sequence number out of order"},
      {"fix", "vda", cut_inside_a_statement(), ":3:27: the read reported an error: CURVE C1: the statement ends"},
      {"export", "obj", cut_inside_a_statement(), ":3:27: the read reported an error: CURVE C1: the statement ends"},
      {"export", "stl", sequence_error(), ":3:73: the read reported an error: sequence number out of order"},
      {"render", "svg", cut_inside_a_statement(), ":3:27: the read reported an error: CURVE C1: the statement ends"},
      {"render", "svg", sequence_error(), ":3:73: the read reported an error: sequence number out of order"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string input = dir.write("in.vda", c.text);
    const std::string output = dir.file(std::string("out.") + c.extension);
    // The first run goes without the option, while the output does not exist yet; in the other
    // order the file written under --keep-going would hide whether this run wrote one.
    auto stopped = run_vdafs({c.command, input, "-o", output});
    EXPECT_EQ(stopped.status, 1) << c.command << " " << c.says << "\n" << stopped.err;
    EXPECT_NE(stopped.err.find(input + c.says), std::string::npos) << c.command << "\n" << stopped.err;
    EXPECT_NE(stopped.err.find("nothing written"), std::string::npos) << c.command << "\n" << stopped.err;
    EXPECT_FALSE(exists(output)) << c.command << " " << c.says;

    // The same command again with only the option added, so the file that now appears is due to
    // it. The status stays 1: a script must be able to tell a partial result from a whole one.
    auto kept = run_vdafs({c.command, input, "-o", output, "--keep-going"});
    EXPECT_EQ(kept.status, 1) << c.command << " " << c.says << "\n" << kept.err;
    EXPECT_NE(kept.err.find("written all the same"), std::string::npos) << c.command << "\n" << kept.err;
    EXPECT_TRUE(exists(output)) << c.command << " " << c.says;
    EXPECT_EQ(vdatest::slurp(input), c.text);
  }
  // The rewrite of the cut file holds what was read, P1, and never a CURVE
  // of order 0.
  ScratchDir dir;
  // Without -o the rewrite goes to standard output, where its text can be searched directly.
  auto kept = run_vdafs({"rewrite", dir.write("cut.vda", cut_inside_a_statement()), "--keep-going"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.out.find("P1 = POINT / 1.,2.,3."), std::string::npos) << kept.out;
}

// dump shows what was read, also of a broken file, but never as a success.
TEST(ToolBrokenRead, DumpWritesWhatWasReadAndExitsOne) {
  struct Case {
    std::string text;
    const char* says;  // the place and the error
  } const cases[] = {
      {cut_inside_a_statement(), ":3:27: the read reported an error: CURVE C1: the statement ends"},
      {sequence_error(), ":3:73: the read reported an error: sequence number out of order"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string input = dir.write("in.vda", c.text);
    const std::string output = dir.file("out.json");
    // No --keep-going here: dump writes by default, and the message has to say that the dump holds
    // only what was read. P1 stands before the damage in both texts, so it must be in the output.
    auto run = run_vdafs({"dump", input, "-o", output});
    EXPECT_EQ(run.status, 1) << c.says << "\n" << run.err;
    EXPECT_NE(run.err.find(input + c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("; dumped what was read"), std::string::npos) << run.err;
    EXPECT_NE(vdatest::slurp(output).find("\"P1\""), std::string::npos) << c.says;

    // Once more without -o, because the status must not depend on where the output goes.
    auto to_stdout = run_vdafs({"dump", input});
    EXPECT_EQ(to_stdout.status, 1) << c.says << "\n" << to_stdout.err;
    EXPECT_NE(to_stdout.out.find("\"P1\""), std::string::npos) << c.says;
  }
}

TEST(ToolLeftOut, EveryEntityLeftOutIsNamed) {
  const std::string text = records({
      "H = HEADER / 0",
      "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,10.,0.,0.,0.,0.,10.,0.,0.,0.,0.,0.",
      "C0 = CURVE / 1,0.,1.,0",
      "K1 = CONS / S1,C0,0.,1.,1,0.,1.,2,0.,1.,0.,1.",
      "F1 = FACE / S1,1,1,K1,0.,1.",
      "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,5.,0.",
      "K2 = CONS / C1,C1,0.,1.,1,0.,1.,2,0.,1.,0.,1.",
      "H = END",
  });
  // An order no statement can hold: the read meets it cut short.
  const std::string huge_order =
      records({"H = HEADER / 0", "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,5.,0.",
               "CBIG = CURVE / 1,0.,1.,100000000,0.,10.,0.,0.,5.,0.", "H = END"});
  // Records numbered in tens: a place is the line and column, not the number.
  std::string in_tens;
  int line = 0;
  for (const char* statement : {"H = HEADER / 0", "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,5.,0.",
                                "K2 = CONS / C1,C1,0.,1.,1,0.,1.,2,0.,1.,0.,1.", "H = END"})
    in_tens += vdatest::record(statement, 10 * ++line);
  // Each entry of named is searched for right behind the input's path, so it has to start with the
  // place. Entries that end in a colon and a blank leave the reason open. In huge_order the order
  // asks for 100000000 coefficients per coordinate and six values follow in all; column 50 is
  // where the last of them starts.
  struct Case {
    const char* command;
    std::string text;
    const char* output;
    std::vector<std::string> named;  // place, keyword, name, what
  } const cases[] = {
      {"export", in_tens, "out.obj", {":3:1: CONS K2 not exported: its basis is no SURF"}},
      {"export", text, "out.obj", {":3:1: CURVE C0 not exported: ", ":5:1: FACE F1 not exported: ", ":7:1: CONS K2 not exported: its basis is no SURF"}},
      // F1's picture is its boundary line, which it has.
      {"render", text, "out.svg", {":3:1: CURVE C0 not drawn: ", ":7:1: CONS K2 not drawn: its basis is no SURF"}},
      {"export", huge_order, "out.obj", {":3:50: left out: CURVE CBIG: the statement ends before the values its counts promise"}},
      {"render", huge_order, "out.svg", {":3:50: left out: CURVE CBIG: the statement ends before the values its counts promise"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string input = dir.write("in.vda", c.text);
    // The option is needed for huge_order, whose read reports an error and would otherwise stop
    // the output. The status is 1 in the other cases too, as leaving out an entity counts as a
    // failure.
    auto run = run_vdafs({c.command, input, "-o", dir.file(c.output), "--keep-going"});
    EXPECT_EQ(run.status, 1) << c.command << "\n" << run.err;
    for (const std::string& named : c.named)
      EXPECT_NE(run.err.find(input + named), std::string::npos) << c.command << named << "\n" << run.err;
    // C1 is whole in each text, so it must not be reported. The blanks on both sides match the
    // form CURVE C1 not exported and pass over longer names.
    EXPECT_EQ(run.err.find(" C1 "), std::string::npos) << run.err;
    EXPECT_TRUE(exists(dir.file(c.output)));
  }
}

TEST(ToolLeftOut, ASelectionThatMatchesNothingIsAnError) {
  ScratchDir dir;
  const std::string input = dir.write("in.vda", small_part());
  // The part holds only the POINT P1 and the CURVE C1. In the third row both options match
  // something, but no entity satisfies both, so nothing is left to write. In the last row C1 is
  // written and the unknown name still makes the status 1.
  struct Case {
    std::vector<std::string> selection;
    const char* says;
    bool written;  // something matched
  } const cases[] = {
      {{"--only", "NOSUCH"}, ": --only NOSUCH: no entity has that keyword", false},
      {{"--names", "NOSUCH"}, ": --names NOSUCH: no entity has that name", false},
      {{"--only", "CURVE", "--names", "P1"}, ": the selection takes no entity; nothing written", false},
      {{"--names", "C1,NOSUCH"}, ": --names NOSUCH: no entity has that name", true},
  };
  for (const char* command : {"export", "render"}) {
    for (const Case& c : cases) {
      // The first letter tells export from render and picks an extension the command accepts.
      const std::string output = dir.file(std::string(command) + (command[0] == 'e' ? ".obj" : ".svg"));
      // The cases of one command share the output name. A file left by a case that writes would
      // make a case that must not write fail, whatever their order in the table.
      std::remove(output.c_str());
      std::vector<std::string> args = {command, input, "-o", output};
      args.insert(args.end(), c.selection.begin(), c.selection.end());
      auto run = run_vdafs(args);
      EXPECT_EQ(run.status, 1) << command << " " << c.says << "\n" << run.err;
      EXPECT_NE(run.err.find(input + c.says), std::string::npos) << command << "\n" << run.err;
      EXPECT_EQ(exists(output), c.written) << command << " " << c.says;
    }
  }
}

// Here leaving out is no failure: the format cannot hold P1 and C1, so the status is 0 and a
// single line gives their number instead of one line for each.
TEST(ToolLeftOut, StlSaysItHoldsNoCurvesOrPoints) {
  ScratchDir dir;
  auto run = run_vdafs({"export", dir.write("in.vda", small_part()), "-o", dir.file("out.stl")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(": 2 curves and points left out: STL holds triangles only"), std::string::npos) << run.err;
}

TEST(ToolFixValues, EveryRealReadsBackAsItself) {
  ScratchDir dir;
  // Reals that 7 or 12 digits would round.
  const std::string input = dir.write(
      "in.vda", records({"H = HEADER / 0", "P1 = POINT / 0.1234567890123456789,2.000000000001,-3.3333333333333335",
                         "C1 = CURVE / 1,0.,0.12345678901234,2,0.,10.,0.,0.,5.,0.", "H = END"}));
  // The first coordinate has more digits than a double can keep, so it comes back as the 17 digits
  // 0.12345678901234568, which read as the same double. The other values are expected with the
  // digits they came with.
  auto run = run_vdafs({"fix", input});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* kept : {"0.12345678901234568", "2.000000000001", "-3.3333333333333335", "0.12345678901234"})
    EXPECT_NE(run.out.find(kept), std::string::npos) << kept << "\n" << run.out;
  // Both read back as the same values: diff finds nothing at no tolerance.
  const std::string fixed = dir.write("fixed.vda", run.out);
  EXPECT_EQ(run_vdafs({"diff", input, fixed, "--tolerance", "0"}).status, 0);
}

TEST(ToolFixValues, InputWithoutAStatementWritesNothing) {
  ScratchDir dir;
  std::string binary;
  // The factor 37 is odd, so 256 steps in a row give each byte value once, and 4096 steps go
  // through them 16 times. The one value replaced is the equals sign, which first comes up at k =
  // 202; without it no line can look like a statement.
  for (int k = 0; k < 4096; ++k) binary += static_cast<char>((k * 37 + 11) % 256 == '=' ? 0 : (k * 37 + 11) % 256);
  // Text lines that look like statements to the record repair, with a NUL
  // among them, as in an executable's string table.
  std::string lookalike;
  // The NUL is appended as a string of length 1, because a literal would end at it and add
  // nothing.
  for (int k = 0; k < 300; ++k) lookalike += "  X = not a keyword\t" + std::to_string(k) + std::string(1, '\0') + "\n";
  for (const std::string& content : {binary, lookalike}) {
    const std::string output = dir.file("out.vda");
    // The output path is the same for both contents, which works only as long as neither run
    // writes it.
    auto run = run_vdafs({"fix", dir.write("blob.bin", content), "-o", output});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("holds no VDA-FS statement; nothing written"), std::string::npos) << run.err;
    // No list of repairs that were never written.
    EXPECT_EQ(run.err.find("fixed:"), std::string::npos) << run.err;
    EXPECT_FALSE(exists(output));
    // Nor does check send the user to a fix that refuses.
    auto check = run_vdafs({"check", dir.write("blob.bin", content)});
    EXPECT_EQ(check.err.find("`vdafs fix` repairs this"), std::string::npos) << check.err;
  }
}

TEST(ToolWriteFailure, EveryWriterSaysWhy) {
  struct stat info {};
  // On Linux this device fails each write for lack of space. A regular file of that name would
  // accept the data and make the test fail for no reason, hence the check for a character device.
  if (::stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) GTEST_SKIP() << "no /dev/full on this system";
  ScratchDir dir;
  const std::string input = dir.write("in.vda", small_part());
  // render cannot be tried this way, as it refuses a name that does not end in .svg.
  for (const char* command : {"dump", "rewrite", "fix"}) {
    auto run = run_vdafs({command, input, "-o", "/dev/full"});
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_NE(run.err.find("/dev/full: the write failed: No space left on device"), std::string::npos)
        << command << "\n" << run.err;
  }
  // Standard output on a full disk: what each command prints is lost, and
  // none may exit 0 for it (the reason is known only where the write failed).
  const std::vector<std::vector<std::string>> printers = {
      {"check", "--json", input}, {"info", input}, {"dump", input}, {"diff", input, input},
  };
  // The part is whole and diff compares it with itself, so the commands have no problem of their
  // own to report, and the status 1 can be put down to the failed write.
  for (const std::vector<std::string>& args : printers) {
    auto run = vdatest::run_vdafs_reading(args, input, "/dev/full");
    EXPECT_EQ(run.status, 1) << args[0] << " " << args[1] << "\n" << run.err;
    EXPECT_NE(run.err.find("vdafs: standard output: the write failed"), std::string::npos)
        << args[0] << " " << args[1] << "\n" << run.err;
  }
}

TEST(ToolCheck, PastTheListsCapEveryProblemIsCounted) {
  const int further = 7;
  std::vector<std::string> texts = {"H = HEADER / 0"};
  // Each of these statements has an unknown keyword and counts as one problem, 100007 in all. The
  // list stops at 100000, which leaves the 7 that the checks below look for.
  for (int k = 0; k < 100000 + further; ++k) texts.push_back("W" + std::to_string(k) + " = WIDGET");
  texts.push_back("H = END");
  ScratchDir dir;
  const std::string input = dir.write("many.vda", records(texts));
  auto run = run_vdafs({"check", input, "--quiet"});
  EXPECT_EQ(run.status, 1);
  // Only the list is capped. The line for the rest gives the difference, and the summary gives the
  // full number, so the two together show that counting went on past the cap.
  EXPECT_NE(run.out.find(input + ": 7 further problems not listed\n"), std::string::npos);
  EXPECT_NE(run.out.find("1 file, 0 clean, 100007 problems\n"), std::string::npos) << run.out.substr(run.out.size() - 200);
  // The same remainder in the JSON form, as an entry with its own code; the searched text includes
  // the line break and the indentation, so a change of layout fails here too.
  auto json = run_vdafs({"check", "--json", input, "--quiet"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"code\": \"not-listed\",\n    \"not_listed\": 7"), std::string::npos)
      << json.out.substr(json.out.size() - 300);
  auto info = run_vdafs({"info", input, "--quiet"});
  EXPECT_NE(info.out.find("problems             100007\n"), std::string::npos) << info.out;
}
