// Degenerate geometry is reported at its entity and left out, never handed
// to Open CASCADE; files Open CASCADE cannot read, and paths it cannot
// write, become errors in the report.
#include "convert_support.h"
#include "support/records.h"
#include "vda/convert/vdaShapes.h"

using namespace converttest;

namespace {

// A 10 x 10 square surface and the closed CONS around it, statements 2 to 4.
const std::vector<std::string> square = {
    "HDR = HEADER / 1",
    "VDAFS VERSION      : 2.0",
    "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,10.,0.,0.,0.,0.,10.,0.,0.,0.,0.,0.",
    "K1 = CONS / S1,,0.,4.,4,0.,1.,2.,3.,4.,2,0.,1.,0.,0.,2,1.,0.,0.,1.,",
    "2,1.,-1.,1.,0.,2,0.,0.,1.,-1.",
};

// The square takes the first five records, so the first string of `extra` is record 6 and the next
// ones count on from there. A statement written over two strings takes two records: in the case
// with S2, K4 and F4, these start at records 6, 7 and 9.
std::string with(std::vector<std::string> extra) {
  std::vector<std::string> lines = square;
  lines.insert(lines.end(), extra.begin(), extra.end());
  lines.push_back("HDR = END");
  return vdatest::records(lines);
}

// Name and code must both match, so an entity left out for another reason doesn't satisfy a case.
// The result points into `entries`, which must outlive it, and is null when nothing matches.
const vdaConvertEntry* find(const std::vector<vdaConvertEntry>& entries, const std::string& name, const char* code) {
  for (const vdaConvertEntry& e : entries)
    if (e.name == name && e.code == std::string(code)) return &e;
  return nullptr;
}

// Looks at the name alone: under which code the entity was converted doesn't matter here.
bool made(const vdaConvertReport& report, const std::string& name) {
  for (const vdaConvertEntry& e : report.converted)
    if (e.name == name) return true;
  return false;
}

}  // namespace

// Each case adds a few statements to the square, builds the document in memory and looks for one
// entry in `left_out`. That entry must name the entity, the reason and the record where its
// statement starts.
TEST(Degenerate, IsReportedAtItsStatementAndLeftOut) {
  struct Case {
    const char* label;
    std::vector<std::string> statements;  // from record 6 on
    const char* keyword;
    const char* name;
    const char* code;
    // Record of the entity that is reported, not of the piece that causes it. In the first case K2
    // is record 6 and the FACE that uses it is record 7, so 7 is expected.
    int sequence;
    bool entity_made;  // the entity is still converted, without the piece
  };
  // K1 runs from 0 to 4, one unit for each side of the square, and closes by itself. So F1 keeps a
  // whole boundary when its second piece is dropped, be it K2, whose coefficients are all zero, or
  // K1 taken from 2 to 2. K3 covers just the side from (0,0) to (1,0), so its loop stays open, and
  // F5 asks for K1 up to 9, past its end at 4. In the last case the matrix has 2 on its diagonal,
  // which doubles lengths and so is no rigid motion.
  const Case cases[] = {
      {"zero-length piece in a loop that closes",
       {"K2 = CONS / S1,,0.,1.,1,0.,1.,2,0.,0.,0.,0.", "F1 = FACE / S1,1,2,K1,0.,4.,K2,0.,1."},
       "FACE", "F1", "zero-length-edge", 7, true},
      {"piece of no length at all", {"F1 = FACE / S1,1,2,K1,0.,4.,K1,2.,2."}, "FACE", "F1", "zero-length-edge", 6, true},
      {"loop that does not close",
       {"K3 = CONS / S1,,0.,1.,1,0.,1.,2,0.,1.,0.,0.", "F2 = FACE / S1,1,1,K3,0.,1."},
       "FACE", "F2", "face-loop-open", 7, false},
      {"patch collapsed to a point", {"S2 = SURF / 1,1,0.,1.,0.,1.,2,2,5.,0.,0.,0.,5.,0.,0.,0.,5.,0.,0.,0."},
       "SURF", "S2", "patch-collapsed", 6, false},
      {"face on a collapsed patch",
       {"S2 = SURF / 1,1,0.,1.,0.,1.,2,2,5.,0.,0.,0.,5.,0.,0.,0.,5.,0.,0.,0.", "K4 = CONS / S2,,0.,1.,1,0.,1.,",
        "2,0.,1.,0.,0.", "F4 = FACE / S2,1,1,K4,0.,1."},
       "FACE", "F4", "patch-collapsed", 9, false},
      {"curve collapsed to a point", {"C9 = CURVE / 1,0.,1.,2,5.,0.,5.,0.,5.,0."}, "CURVE", "C9", "zero-length-edge", 6,
       false},
      {"circle of radius 0", {"CI = CIRCLE / 1.,2.,3.,0.,1.,0.,0.,0.,1.,0.,0.,360."}, "CIRCLE", "CI", "zero-length-edge", 6,
       false},
      {"circle whose V and W are parallel", {"CI = CIRCLE / 1.,2.,3.,4.,1.,0.,0.,2.,0.,0.,0.,360."}, "CIRCLE", "CI",
       "circle-degenerate", 6, false},
      {"face piece that names a CURVE", {"C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,0.,0.", "F3 = FACE / S1,1,1,C1,0.,1."},
       "FACE", "F3", "face-piece-not-cons", 7, false},
      {"piece outside its CONS", {"F5 = FACE / S1,1,1,K1,0.,9."}, "FACE", "F5", "piece-outside-cons", 6, false},
      {"CONS of no length that bounds no face", {"K2 = CONS / S1,,0.,1.,1,0.,1.,2,0.,0.,0.,0."}, "CONS", "K2",
       "zero-length-edge", 6, false},
      {"TMAT no TLIST applies", {"TM = TMAT / 1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0."}, "TMAT", "TM", "tmat-unused", 6, false},
      {"vector of no length", {"M1 = MDI / 1,1.,2.,3.,0.,0.,0."}, "MDI", "M1", "zero-length-edge", 6, true},
      {"TMAT that scales",
       {"F1 = FACE / S1,1,1,K1,0.,4.", "TM = TMAT / 2.,0.,0.,0.,2.,0.,0.,0.,2.,0.,0.,0.", "TL = TLIST / TM,1,F1"},
       "TLIST", "TL", "tmat-not-rigid", 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto file = read_text(with(c.statements));
    Handle(TDocStd_Document) doc;
    TopoDS_Shape shape;
    vdaConvertReport report;
    // The result is not tested, because what each case expects is read from the report.
    vda_build_document(*file, {}, doc, shape, report);
    const vdaConvertEntry* e = find(report.left_out, c.name, c.code);
    // Has to stop the test on null, since the checks that follow dereference the entry.
    ASSERT_NE(e, nullptr) << codes(report.left_out);
    EXPECT_EQ(e->keyword, c.keyword);
    EXPECT_EQ(e->sequence, c.sequence);
    // Records numbered in order from 1: the statement's line is its number.
    EXPECT_EQ(e->line, c.sequence);
    EXPECT_EQ(e->column, 0);
    // An entity can stand in both lists: F1 in the first case is converted, and also has an entry
    // in `left_out` for the piece it lost.
    EXPECT_EQ(made(report, c.name), c.entity_made) << codes(report.converted);
    // A report that holds errors must not also claim converted entities.
    EXPECT_TRUE(report.errors.empty() || report.converted.empty());
  }
}

// Goes through a BREP file and back to show that the face which lost K2 can still be written and
// read.
TEST(Degenerate, AFaceWithAPieceLeftOutIsStillAValidFace) {
  auto file = read_text(with({"K2 = CONS / S1,,0.,1.,1,0.,1.,2,0.,0.,0.,0.", "F1 = FACE / S1,1,2,K1,0.,4.,K2,0.,1."}));
  ScratchFolder folder;
  vdaConvertReport report;
  ASSERT_TRUE(vda_write_shape_file(*file, folder.path("f.brep"), vdaShapeBrep, {}, report));
  vdaFile back;
  vdaConvertReport in;
  ASSERT_TRUE(vda_read_shape_file(folder.path("f.brep"), vdaShapeBrep, back, {}, in));
  const auto faces = all_of<vdaFace>(back);
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_EQ(faces[0]->num_boundaries(), 1);
  // F1 was given two pieces, K1 from 0 to 4 and K2. One segment is expected back, because K1
  // carries all four sides in a single piece.
  EXPECT_EQ(faces[0]->boundary(0).num_curve_segments(), 1);
}

// The failing reads and the failing writes share one folder, so the listing at the end covers
// both.
TEST(Failures, BecomeErrorsInTheReportAndLeaveNoFile) {
  ScratchFolder folder;
  const std::string junk = folder.path("junk.txt");
  { std::ofstream(junk) << "ISO-10303-21;\nHEADER;\nthis is no STEP\n"; }
  struct ReadCase {
    const char* label;
    std::string path;
    vdaShapeFormat format;
    const char* occt_says;  // part of Open CASCADE's own message, captured
  };
  const ReadCase reads[] = {
      {"missing file", folder.path("none.step"), vdaShapeStep, ""},
      {"junk as STEP", junk, vdaShapeStep, ""},
      {"junk as IGES", junk, vdaShapeIges, ""},
      {"junk as BREP", junk, vdaShapeBrep, "version of the topology"},
  };
  for (const ReadCase& c : reads) {
    SCOPED_TRACE(c.label);
    vdaFile out;
    vdaConvertReport report;
    // Captures standard output around the read alone, so that text printed there instead of being
    // put in `occt_messages` fails the case.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(vda_read_shape_file(c.path, c.format, out, {}, report));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(report.errors.empty());
    // The first error has to contain the path, so that a user can tell which file failed.
    EXPECT_NE(report.errors.front().find(c.path), std::string::npos) << report.errors.front();
    EXPECT_NE(report.occt_messages.find(c.occt_says), std::string::npos) << report.occt_messages;
  }
  // A write that cannot succeed leaves the target as it was.
  auto file = read_text(with({"F1 = FACE / S1,1,1,K1,0.,4."}));
  // A header and an end with no entity between them, so the conversion has nothing to write.
  auto empty = read_text(vdatest::records({"HDR = HEADER / 1", "VDAFS VERSION      : 2.0", "HDR = END"}));
  // The target exists beforehand with known content, so a failed write that truncated, replaced or
  // removed it would show in the comparison below.
  const std::string target = folder.path("kept.step");
  { std::ofstream(target) << "before"; }
  struct WriteCase {
    const char* label;
    const vdaFile* file;
    std::string path;
    const char* error;
  };
  // The cases borrow raw pointers from `empty` and `file`, which must stay alive until the loop is
  // done.
  const WriteCase writes[] = {
      {"nothing to convert", empty.get(), target, "no entity could be converted"},
      {"folder that does not exist", file.get(), folder.path("no/such/folder.step"), "cannot create a temporary file"},
  };
  for (const WriteCase& c : writes) {
    SCOPED_TRACE(c.label);
    vdaConvertReport report;
    EXPECT_FALSE(vda_write_shape_file(*c.file, c.path, vdaShapeStep, {}, report));
    ASSERT_FALSE(report.errors.empty());
    EXPECT_NE(report.errors.front().find(c.error), std::string::npos) << report.errors.front();
  }
  EXPECT_EQ(slurp(target), "before");
  // Sorted so that the comparison doesn't depend on the order in which the folder is listed.
  std::vector<std::string> left = folder.files();
  std::sort(left.begin(), left.end());
  // Just the two files the test made itself may remain; a leftover temporary would add a third
  // name.
  EXPECT_EQ(left, (std::vector<std::string>{"junk.txt", "kept.step"}));
}

TEST(Formats, AreKnownByTheirExtensions) {
  struct Case {
    const char* path;
    bool known;
    vdaShapeFormat format;
  };
  // Upper and lower case count alike, and the extension is that of the last path component: the
  // dot in "dir.x/a.STP" does no harm, while "a.step/b" has no extension. A bare "step" without a
  // dot is not known either.
  const Case cases[] = {{"a.step", true, vdaShapeStep}, {"dir.x/a.STP", true, vdaShapeStep}, {"a.iges", true, vdaShapeIges},
                        {"a.IGS", true, vdaShapeIges},  {"a.brep", true, vdaShapeBrep},      {"a.brp", true, vdaShapeBrep},
                        {"a.vda", false, vdaShapeStep}, {"step", false, vdaShapeStep},       {"a.step/b", false, vdaShapeStep}};
  for (const Case& c : cases) {
    vdaShapeFormat format = vdaShapeStep;
    EXPECT_EQ(vda_shape_format_of(c.path, format), c.known) << c.path;
    // For unknown paths the format in the table is a filler and is not compared.
    if (c.known) EXPECT_EQ(format, c.format) << c.path;
  }
}
