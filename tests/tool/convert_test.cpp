// vdafs convert on the examples, through the real Open CASCADE: what it
// writes reads back, what it leaves out is named at its statement, and it
// never writes over its input or from a broken read.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/records.h"
#include "tool/tool_support.h"
#include "vda/vda.h"

using vdatest::example;
using vdatest::records;
using vdatest::exists;
using vdatest::run_vdafs;
using vdatest::ScratchDir;

namespace {

// Open CASCADE's console output stays inside the report: every line the
// tool prints is its own.
void expect_only_own_lines(const vdatest::ToolRun& run, const std::string& what) {
  // The loop runs zero times on empty output, so a silent run passes. rfind with start position 0
  // can match only at the beginning of the line, which makes it a prefix test.
  std::istringstream err(run.err);
  for (std::string line; std::getline(err, line);)
    EXPECT_EQ(line.rfind("vdafs: ", 0), 0u) << what << ": a line not the tool's on standard error: " << line;
  // Standard output is held to a looser rule than standard error: a line passes when it holds " ->
  // " anywhere, as both "IN (VDA-FS) -> OUT" and "1 FACE -> face" do.
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);)
    EXPECT_TRUE(line.find(" -> ") != std::string::npos) << what << ": a line not the summary's: " << line;
}

// What the library itself finds in a file, so that a test need not rely on what the tool reported
// about it.
struct ReadBack {
  bool read = false;
  int errors = 0;
  int faces = 0;
  // A set drops repeats: count() gives 0 or 1 and proves that a name is present, not that it is
  // unique.
  std::set<std::string> names;
};

// Reads in the test's own process. A path that cannot be opened still goes through file.read, so
// callers that care must check `read` before trusting the counts.
ReadBack read_back(const std::string& path) {
  ReadBack back;
  std::ifstream in(path, std::ios::binary);
  vdaFile file;
  std::ostringstream messages;
  back.read = file.read(in, messages) != 0;
  // Diagnostics of lower severity are passed over, so errors == 0 does not mean that the read had
  // nothing to say.
  for (const vdaDiagnostic& d : file.diagnostics().entries())
    if (d.severity() == vdaSeverityError) ++back.errors;
  // The iterator is advanced before it is first used, so a file without entities leaves the loop
  // before it() is called.
  vdaFileIT it(&file, 0);
  while (++it) {
    back.names.insert(it()->name().str());
    // Faces are counted by keyword and not by name, so two faces of one name would still count as
    // two.
    if (it()->keyword().str() == "FACE") ++back.faces;
  }
  return back;
}

#ifdef VDAFS_WITH_OCCT
// Expands to nothing, so the test body simply goes on.
#define NEEDS_OCCT()
#else
// GTEST_SKIP returns from the function it stands in. The macro therefore belongs directly in the
// body of a TEST, as its first statement; in a helper it would leave only the helper.
#define NEEDS_OCCT() GTEST_SKIP() << "vdafs was built without Open CASCADE (libocct-*-dev): convert is not available"
#endif

// One way out to a shape file and back. `example` has no ".vda", and `extension` both names the
// shape file and chooses its format, so "holed_plate" with "igs" gives holed_plate.igs.
struct Trip {
  const char* example;
  const char* extension;
  int faces;
  std::vector<std::string> left_out;  // place, keyword, name and code, as standard error names them
  // Need not be complete: names beyond these pass, and an empty list checks no name at all.
  std::vector<std::string> names;     // names the shape file carries back
};

// What each example loses on the way out: STEP keeps assemblies, with the
// members that faces carry represented by their faces; IGES and BREP keep
// none. The names of faces, curves and points come back from STEP and IGES.
const std::vector<Trip>& trips() {
  // Built on the first call and kept until the program ends, so the reference returned stays valid
  // for the loop over it.
  static const std::vector<Trip> table = {
      {"holed_plate", "step", 1, {}, {"F1", "WASHER", "RIB", "CENTRE", "BOLTS", "G1"}},
      {"holed_plate", "igs", 1, {":55:1: GROUP G1 left out (no-assemblies)"}, {"F1", "WASHER", "RIB", "CENTRE", "BOLTS"}},
      {"holed_plate", "brep", 1, {":55:1: GROUP G1 left out (no-assemblies)"}, {}},
      {"bracket", "stp", 1, {}, {"P1", "P2", "PS1", "F1", "CI1", "SET1", "G1"}},
      {"bracket", "iges", 1, {":25:1: BEGINSET SET1 left out (no-assemblies)", ":37:1: GROUP G1 left out (no-assemblies)"},
       {"P1", "P2", "PS1", "F1", "CI1"}},
      {"bracket", "brep", 1, {":25:1: BEGINSET SET1 left out (no-assemblies)", ":37:1: GROUP G1 left out (no-assemblies)"}, {}},
      // The TLIST's placed copies come back as faces of their own.
      {"assembly", "step", 4, {}, {"FA", "FB", "PS1", "C1", "TL1", "G1"}},
      {"assembly", "igs", 2,
       {":40:1: TLIST TL1 left out (no-assemblies)", ":41:1: GROUP G1 left out (no-assemblies)", ":39:1: TMAT TM1 left out (tmat-unused)"},
       {"PS1", "C1"}},
      {"assembly", "brep", 2,
       {":40:1: TLIST TL1 left out (no-assemblies)", ":41:1: GROUP G1 left out (no-assemblies)", ":39:1: TMAT TM1 left out (tmat-unused)"},
       {}},
      // A closed TOP is a solid: STEP names its faces and the CURVEs along
      // its edges; IGES names the solid only.
      {"barrel", "step", 4, {}, {"SHELL1", "SHELL2", "BOTTOM", "LID", "BOTTOM1", "BOTTOM2", "TOP1", "TOP2", "SEAM1", "SEAM2", "SEAMS"}},
      {"barrel", "igs", 4, {}, {"SEAMS"}},
      {"barrel", "brep", 4, {}, {}},
  };
  return table;
}

// One point and one curve, which the standard input test counts as "2 converted". The curve has
// one segment over 0 to 1 with two coefficients per coordinate: x = 0 + 10t, y = 0, z = 5.
std::string small_part() {
  return records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.", "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,5.,0.", "H = END"});
}

}  // namespace

TEST(ToolConvert, EachExampleGoesOutAndComesBackInEveryFormat) {
  NEEDS_OCCT();
  ::umask(022);
  for (const Trip& t : trips()) {
    const std::string what = std::string(t.example) + "." + t.extension;
    SCOPED_TRACE(what);
    // A fresh folder for each row, so the back.vda of one row cannot stand in for one that the
    // next row failed to write.
    ScratchDir dir;
    const std::string input = example(std::string(t.example) + ".vda");
    const std::string shapes = dir.file(what);
    auto out = run_vdafs({"convert", input, shapes});
    expect_only_own_lines(out, what);
    // Anything left out gives 1, as export does; nothing left out, 0.
    EXPECT_EQ(out.status, t.left_out.empty() ? 0 : 1) << out.err;
    // The format name after the output's path is left open, since it differs between the rows; the
    // test stops at the parenthesis.
    EXPECT_EQ(out.out.rfind(input + " (VDA-FS) -> " + shapes + " (", 0), 0u) << out.out;
    EXPECT_NE(out.out.find(std::to_string(t.left_out.size()) + " left out (tolerance "), std::string::npos) << out.out;
    EXPECT_NE(out.out.find(" FACE -> face"), std::string::npos) << out.out;
    for (const std::string& named : t.left_out)
      EXPECT_NE(out.err.find("vdafs: " + input + named + ": "), std::string::npos) << named << "\n" << out.err;
    // The checks below need the file. A failed ASSERT returns from the whole test, so the
    // remaining rows are not run either.
    ASSERT_TRUE(exists(shapes));
    struct stat info {};
    ASSERT_EQ(::stat(shapes.c_str(), &info), 0);
    // A new file asked for with 0666 under umask 022 gets 0644. The umask belongs to the process
    // and is inherited by the program it starts; a file left at 0600 would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "the permissions of a new file under umask 022";

    const std::string back = dir.file("back.vda");
    // The way back uses the -o form, where the way out gave OUT as an operand. It must exit with 0
    // even for rows that lost entities on the way out, as those are no longer in the shape file.
    auto in = run_vdafs({"convert", shapes, "-o", back});
    expect_only_own_lines(in, what + " back");
    EXPECT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.out.rfind(shapes + " (", 0), 0u) << in.out;
    const ReadBack read = read_back(back);
    EXPECT_TRUE(read.read);
    EXPECT_EQ(read.errors, 0);
    // An exact count, so an added face fails as a lost one does. It describes the file that came
    // back: assembly gives 4 through STEP and 2 through IGES.
    EXPECT_EQ(read.faces, t.faces);
    for (const std::string& name : t.names) EXPECT_EQ(read.names.count(name), 1u) << name;
    EXPECT_EQ(run_vdafs({"check", back}).status, 0);
  }
}

// Takes its examples from the folder and not from the table above, so a new example is covered
// without a new row, and must pass through STEP with nothing left out.
TEST(ToolConvert, EveryExampleGoesToStepAndBackWithExitZero) {
  NEEDS_OCCT();
  std::vector<std::string> names;
  const std::string folder = std::string(VDA_SOURCE_DIR) + "/examples";
  // A folder that cannot be opened leaves the list empty, which ends in the skip below and not in
  // a failure.
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // The size test must come first: for ".." size() - 4 would wrap around and compare would
      // throw. It also passes over a file named just ".vda".
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vda") == 0) names.push_back(name);
    }
    ::closedir(d);
  }
  if (names.empty()) GTEST_SKIP() << "no example in " << folder;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::string shapes = dir.file("part.step"), back = dir.file("back.vda");
    auto out = run_vdafs({"convert", example(name), shapes});
    EXPECT_EQ(out.status, 0) << out.err;
    // The parenthesis ties the match to a line naming an entity, such as "GROUP G1 left out
    // (no-assemblies)". The summary has similar words but goes to standard output.
    EXPECT_EQ(out.err.find(" left out ("), std::string::npos) << out.err;
    // The leading blank matters: without it "10 left out" would match too.
    EXPECT_NE(out.out.find(" 0 left out (tolerance "), std::string::npos) << out.out;
    auto in = run_vdafs({"convert", shapes, back});
    EXPECT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.err.find(" left out ("), std::string::npos) << in.err;
    EXPECT_EQ(run_vdafs({"check", back}).status, 0);
  }
}

// The chain is VDA-FS to STEP to IGES to VDA-FS. The middle step has no VDA-FS file on either
// side, yet it reports losses by entity keyword and name.
TEST(ToolConvert, AShapeFileConvertsToAnotherThroughEntities) {
  NEEDS_OCCT();
  ScratchDir dir;
  const std::string step = dir.file("part.step"), iges = dir.file("part.igs"), back = dir.file("back.vda");
  ASSERT_EQ(run_vdafs({"convert", example("bracket.vda"), step}).status, 0);
  auto run = run_vdafs({"convert", step, iges});
  // The groups read from STEP have no place in IGES: named at the shape file.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out.rfind(step + " (STEP) -> " + iges + " (IGES): ", 0), 0u) << run.out;
  // The path is followed by the entity at once, with no line and column, unlike ":37:1: GROUP G1"
  // when the same group is read from bracket.vda.
  EXPECT_NE(run.err.find("vdafs: " + step + ": GROUP G1 left out (no-assemblies): "), std::string::npos) << run.err;
  EXPECT_TRUE(exists(iges));
  ASSERT_EQ(run_vdafs({"convert", iges, back}).status, 0);
  const ReadBack read = read_back(back);
  EXPECT_EQ(read.faces, 1);
  EXPECT_EQ(read.names.count("F1"), 1u);
}

TEST(ToolConvert, OptionsReachTheConversion) {
  NEEDS_OCCT();
  ScratchDir dir;
  const std::string input = example("holed_plate.vda");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string says;  // on standard output, or on standard error for status 1
    // Looked for on standard output alone; empty means that there is nothing to look for.
    std::string not_said;
  } const cases[] = {
      {{"--tolerance", "0.5"}, 0, "(tolerance 0.5)", ""},
      {{"--only", "FACE"}, 0, "1 FACE -> face", "CIRCLE"},
      {{"--names", "RIB,CENTRE"}, 0, "1 CURVE -> bspline-edge", "FACE"},
      {{"--names", "RIB,NOSUCH"}, 1, input + ": --names NOSUCH: no entity has that name", ""},
      {{"--only", "NOSUCH"}, 1, input + ": the selection takes no entity; nothing written", ""},
  };
  for (const Case& c : cases) {
    const std::string output = dir.file("out.step");
    // All cases write to the same path, so what an earlier case left is removed first and each
    // starts without an output.
    std::remove(output.c_str());
    std::vector<std::string> args = {"convert", input, output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto run = run_vdafs(args);
    SCOPED_TRACE(c.options.back());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    // The guard is needed because find of an empty string succeeds at position 0, which would fail
    // the comparison with npos.
    if (!c.not_said.empty()) EXPECT_EQ(run.out.find(c.not_said), std::string::npos) << run.out;
  }
}

TEST(ToolConvert, RefusesAnOutputNamingTheInput) {
  NEEDS_OCCT();
  ScratchDir dir;
  const std::string step = dir.file("in.step");
  ASSERT_EQ(run_vdafs({"convert", example("bracket.vda"), step}).status, 0);
  // Kept to compare the contents after each attempt; an exit status alone would not show that the
  // input was left as it was.
  const std::string original = vdatest::slurp(step);
  const std::string symlink = dir.file("link.step");
  ASSERT_EQ(::symlink(step.c_str(), symlink.c_str()), 0);
  // The same file as operand, after -o, through a symbolic link and through "/./". In the last two
  // the paths differ as text, so comparing the strings would not find them equal.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"convert", step, step},
                                               std::vector<std::string>{"convert", step, "-o", step},
                                               std::vector<std::string>{"convert", step, symlink},
                                               std::vector<std::string>{"convert", step, dir.path() + "/./in.step"}}) {
    auto run = run_vdafs(args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_NE(run.err.find(" is the input " + step + "; vdafs never changes its input"), std::string::npos) << run.err;
    EXPECT_EQ(vdatest::slurp(step), original);
  }
}

TEST(ToolConvert, ABrokenReadWritesNothingUnlessKeptGoing) {
  NEEDS_OCCT();
  ScratchDir dir;
  // Cut inside the CURVE statement of record 3.
  const std::string cut = dir.write(
      "cut.vda", records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.", "C1 = CURVE / 1,0.,1.,2,0.,10.,"}));
  const std::string output = dir.file("out.step");
  auto stopped = run_vdafs({"convert", cut, output});
  EXPECT_EQ(stopped.status, 1);
  // Column 27 is where the last value, "10.", starts: "C1 = CURVE / " fills 13 columns and
  // "1,0.,1.,2,0.," the next 13. The curve needs six coefficients, two for each coordinate, and
  // the record holds two.
  EXPECT_NE(stopped.err.find(cut + ":3:27: the read reported an error: CURVE C1: the statement ends"), std::string::npos)
      << stopped.err;
  EXPECT_NE(stopped.err.find("nothing written"), std::string::npos) << stopped.err;
  // Also prepares the next run: since no file is here now, one found after --keep-going was
  // written by that run.
  EXPECT_FALSE(exists(output));

  // --keep-going changes what is written, not the verdict: the status stays 1, and the point read
  // before the cut is still converted.
  auto kept = run_vdafs({"convert", cut, output, "--keep-going"});
  EXPECT_EQ(kept.status, 1) << kept.err;
  EXPECT_NE(kept.err.find("written all the same"), std::string::npos) << kept.err;
  EXPECT_NE(kept.out.find("1 POINT -> vertex"), std::string::npos) << kept.out;
  EXPECT_TRUE(exists(output));

  // A shape file Open CASCADE cannot read: nothing to write at all.
  struct Bad {
    const char* name;
    const char* text;
  } const bad[] = {{"bad.step", "ISO-10303-21;\nthis is no STEP\n"}, {"bad.igs", "no IGES at all\n"},
                   {"bad.brep", "no BREP either\n"}, {"empty.step", ""}};
  // The extension selects the format and the contents do not fit it. back.vda is shared by the
  // cases, which works because each one checks that it was not made.
  for (const Bad& b : bad) {
    const std::string input = dir.write(b.name, b.text), back = dir.file("back.vda");
    auto run = run_vdafs({"convert", input, back});
    expect_only_own_lines(run, b.name);
    // Status 2, against 1 for the cut VDA-FS file above, where part of the input could still be
    // read.
    EXPECT_EQ(run.status, 2) << b.name << "\n" << run.err;
    EXPECT_NE(run.err.find("vdafs: " + input + ": not a "), std::string::npos) << run.err;
    EXPECT_FALSE(exists(back)) << b.name;
  }
  auto missing = run_vdafs({"convert", dir.file("missing.step"), dir.file("back.vda")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find(dir.file("missing.step") + ": cannot be opened"), std::string::npos) << missing.err;
}

TEST(ToolConvert, CommandLinesItRefuses) {
  NEEDS_OCCT();
  ScratchDir dir;
  const std::string vda = dir.write("in.vda", small_part());
  const std::string step = dir.file("in.step");
  // Makes a real STEP file for the case that gives --only with a shape input, so that the refusal
  // there is about the option and not about a missing file.
  ASSERT_EQ(run_vdafs({"convert", vda, step}).status, 0);
  struct Case {
    std::vector<std::string> args;
    const char* says;
    // A name within the scratch folder, or null for the case that names no output. Where two
    // outputs are given, it is the first.
    const char* not_written;
  } const cases[] = {
      {{"convert", vda}, "convert needs OUT", nullptr},
      {{"convert", vda, dir.file("out.txt")}, "the format comes from the extension: .vda, .stp/.step, .igs/.iges or .brep",
       "out.txt"},
      {{"convert", vda, dir.file("out.vda")}, "both sides are VDA-FS; `vdafs rewrite` writes a file anew", "out.vda"},
      {{"convert", step, dir.file("out.vda"), "--only", "FACE"}, "--only and --names choose the entities of a VDA-FS input",
       "out.vda"},
      {{"convert", vda, dir.file("a.step"), "-o", dir.file("b.step")}, "convert takes OUT or -o OUT, not both", "a.step"},
      {{"convert", vda, dir.file("a.step"), dir.file("b.step")}, "convert takes IN and OUT", "a.step"},
      {{"convert", vda, dir.file("out.step"), "--tolerance", "0"}, "--tolerance: needs a positive length", "out.step"},
  };
  for (const Case& c : cases) {
    auto run = run_vdafs(c.args);
    EXPECT_EQ(run.status, 2) << c.says << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    if (c.not_written) EXPECT_FALSE(exists(dir.file(c.not_written))) << c.says;
  }
}

TEST(ToolConvert, StandardInputIsVdaFs) {
  NEEDS_OCCT();
  ScratchDir dir;
  const std::string output = dir.file("out.brep");
  // "-" has no extension to tell a format from, so the input is taken as VDA-FS and the summary
  // calls it <stdin>.
  auto run = run_vdafs({"convert", "-", output}, small_part());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("<stdin> (VDA-FS) -> " + output + " (BREP): 2 converted, 0 approximated, 0 left out", 0), 0u)
      << run.out;
  EXPECT_TRUE(exists(output));
}

// The counterpart of NEEDS_OCCT: it runs in the build where the other convert tests are skipped,
// and is skipped where they run.
TEST(ToolConvert, SaysItIsNotAvailableWithoutOpenCascade) {
#ifdef VDAFS_WITH_OCCT
  GTEST_SKIP() << "vdafs was built with Open CASCADE: convert is available";
#else
  ScratchDir dir;
  // The input is valid and the output's extension is a known one, so nothing but the build is left
  // as a ground for refusal.
  auto run = run_vdafs({"convert", dir.write("in.vda", small_part()), dir.file("out.step")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("convert is not available: this vdafs was built without Open CASCADE"), std::string::npos)
      << run.err;
  EXPECT_FALSE(exists(dir.file("out.step")));
#endif
}
