// Meshing while the file is read: the export that takes the meshes made
// during the read writes and reports exactly what a read followed by
// vda_export_mesh does, whatever the thread count, on files whose later
// statements change what an earlier one names.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "generator.h"
#include "geom/geom_support.h"
#include "support/records.h"

namespace {

const vdaMeshFormat all_formats[] = {vdaMeshObj, vdaMeshStl, vdaMeshStlAscii, vdaMeshPly, vdaMeshGlb, vdaMeshGltf};

// Hands out `text`, then fails as a broken device does.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : m_text(std::move(text)) {
    setg(&m_text[0], &m_text[0], &m_text[0] + m_text.size());
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("device gone"); }

 private:
  std::string m_text;
};

// Everything an export gives a caller, as one comparable text.
std::string describe(const vdaFile& file, int connected, bool ok, const vdaExportReport& report) {
  std::ostringstream out;
  out << "connected " << connected << " ok " << ok << " tolerance " << report.tolerance << " triangles "
      << report.triangles << " polylines " << report.polylines << " points " << report.points << " coarse "
      << report.coarse << " not_in_format " << report.not_in_format << '\n';
  for (const vdaOutputProblem& p : report.refused)
    out << "refused " << p.sequence << ' ' << p.keyword << ' ' << p.name << ": " << p.reason << '\n';
  for (const vdaDiagnostic& d : file.diagnostics().entries())
    out << "diagnostic " << d.kind << ' ' << d.code << ' ' << d.sequence << ':' << d.line << ':' << d.column << ' '
        << d.name.str() << ' ' << d.keyword.str() << ' ' << d.detail.str() << '\n';
  return out.str();
}

struct Export {
  std::string bytes, what;
  std::size_t ahead = 0;  // faces meshed during the read
};

// Reads `text` through `stream` (null: a plain string stream).
Export plain_export(const std::string& text, vdaMeshFormat format, const vdaExportOptions& options,
                    std::streambuf* stream = nullptr) {
  vdatest::CapturedErrors quiet;
  vdaFile file;
  std::istringstream text_in(text);
  std::istream failing_in(stream);
  std::istream& in = stream ? failing_in : static_cast<std::istream&>(text_in);
  const int connected = file.read(in, std::cerr);
  std::ostringstream out;
  vdaExportReport report;
  const bool ok = vda_export_mesh(file, format, out, options, report);
  return Export{out.str(), describe(file, connected, ok, report)};
}

Export overlapped_export(const std::string& text, vdaMeshFormat format, const vdaExportOptions& options,
                         std::size_t budget = vdaMeshAhead::default_budget, std::streambuf* stream = nullptr) {
  vdatest::CapturedErrors quiet;
  vdaFile file;
  std::istringstream text_in(text);
  std::istream failing_in(stream);
  std::istream& in = stream ? failing_in : static_cast<std::istream&>(text_in);
  vdaMeshAhead ahead(format, options, budget);
  const int connected = ahead.read(file, in, std::cerr);
  const std::size_t made = ahead.faces_meshed_ahead();
  std::ostringstream out;
  vdaExportReport report;
  const bool ok = ahead.export_mesh(file, out, report);
  return Export{out.str(), describe(file, connected, ok, report), made};
}

// Every format at 1, 2 and 4 threads against the plain export; the most
// faces any of them meshed ahead.
std::size_t expect_same_exports(const std::string& label, const std::string& text, vdaExportOptions options = {}) {
  std::size_t most_ahead = 0;
  for (vdaMeshFormat format : all_formats) {
    options.threads = 1;
    const Export reference = plain_export(text, format, options);
    for (int threads : {1, 2, 4}) {
      options.threads = threads;
      const Export overlapped = overlapped_export(text, format, options);
      EXPECT_EQ(overlapped.what, reference.what) << label << " format " << format << " threads " << threads;
      EXPECT_TRUE(overlapped.bytes == reference.bytes) << label << " format " << format << " threads " << threads;
      if (threads == 1) EXPECT_EQ(overlapped.ahead, 0u) << "one thread reads, none is left to mesh";
      most_ahead = std::max(most_ahead, overlapped.ahead);
    }
  }
  return most_ahead;
}

// The pieces of the fixtures: a plate, its outline and the face it bounds,
// by name; `z` lifts the plate so that two surfaces of one name differ.
std::vector<std::string> surf(const std::string& name, int z = 0) {
  const std::string lift = std::to_string(z) + ".";
  return {name + " = SURF / 1,1,0.,1.,0.,1.,2,2,0.,100.,0.,0.," + lift + ",0.,50.,0.,0.,0.,0.,0."};
}
std::vector<std::string> curve(const std::string& name) {
  return {name + " = CURVE / 4,0.,1.,2.,3.,4.,2,0.,100.,0.,0.,0.,0.,2,100.,0.,0.,50.,0.,",
          "0.,2,100.,-100.,50.,0.,0.,0.,2,0.,0.,50.,-50.,0.,0."};
}
std::vector<std::string> cons(const std::string& name, const std::string& on, const std::string& along) {
  return {name + " = CONS / " + on + "," + along + ",0.,4.,4,0.,1.,2.,3.,4.,2,0.,1.,0.,0.,2,1.,0.,0.,1.,2,",
          "1.,-1.,1.,0.,2,0.,0.,1.,-1."};
}
std::vector<std::string> face(const std::string& name, const std::string& on, const std::string& bounded_by) {
  return {name + " = FACE / " + on + ",1,1," + bounded_by + ",0.,4."};
}

std::string file_of(const std::vector<std::vector<std::string>>& statements, bool end = true) {
  std::vector<std::string> lines = {"PART = HEADER / 1", "TOLERANCE          : 0.05"};
  for (const auto& statement : statements) lines.insert(lines.end(), statement.begin(), statement.end());
  if (end) lines.push_back("PART = END");
  return vdatest::records(lines);
}

// One part in the usual order, bottom up: every face is settled when read.
std::vector<std::vector<std::string>> part(const std::string& suffix, int z = 0) {
  return {surf("S" + suffix, z), curve("C" + suffix), cons("K" + suffix, "S" + suffix, "C" + suffix),
          face("F" + suffix, "S" + suffix, "K" + suffix)};
}

std::string read_example(const char* name) {
  std::ifstream in(std::string(VDA_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(MeshAhead, ExamplesAndAGeneratedFileExportAsAfterTheRead) {
  for (const char* name : {"bracket.vda", "holed_plate.vda", "barrel.vda", "assembly.vda"})
    expect_same_exports(name, read_example(name));
  std::ostringstream generated;
  vdabench::generate_file(generated, 0.3);
  const std::string text = generated.str();
  std::size_t faces = 0;
  for (std::size_t at = text.find("= FACE /"); at != std::string::npos; at = text.find("= FACE /", at + 1)) ++faces;
  ASSERT_GT(faces, 4u);
  EXPECT_EQ(expect_same_exports("generated", text), faces) << "every face of the generated part is meshed ahead";
}

TEST(MeshAhead, FacesWhoseEntitiesComeLaterWaitForTheExport) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t ahead;  // at most this many faces meshed during the read
  };
  const std::string dangling = file_of({face("F1", "NOSURF", "NOCONS"), part("2")[0]});
  const Case cases[] = {
      // The face's SURF, CONS and CURVE after it.
      {"face first", file_of({face("F1", "S1", "K1"), cons("K1", "S1", "C1"), curve("C1"), surf("S1")}), 0},
      // Its CONS before it, but the CONS's CURVE after.
      {"curve last", file_of({surf("S1"), cons("K1", "S1", "C1"), face("F1", "S1", "K1"), curve("C1")}), 0},
      // Names nothing declares: the face stays unmeshed, named as left out.
      {"never declared", dangling, 0},
  };
  for (const Case& c : cases) EXPECT_LE(expect_same_exports(c.label, c.text), c.ahead) << c.label;
}

TEST(MeshAhead, NamesTakenTwiceAndRenamedFaces) {
  // The header takes slot 0: the second F1 (slot 5) holds "V5" until the
  // POINT declares it and the face is renamed; OBJ and glTF write names.
  const std::string renamed = file_of({surf("S1"), curve("C1"), cons("K1", "S1", "C1"), face("F1", "S1", "K1"),
                                       face("F1", "S1", "K1"), {"V5 = POINT / 1.,2.,3."},
                                       {"G1 = GROUP / 2,V5,F1"}});
  // A second S1 does not take the name: F2 is made on the first.
  const std::string surfaces = file_of({surf("S1"), curve("C1"), cons("K1", "S1", "C1"), surf("S1", 30),
                                        face("F2", "S1", "K1"), part("3")[0], face("F3", "S3", "K1")});
  EXPECT_EQ(expect_same_exports("renamed face", renamed), 2u);
  EXPECT_EQ(expect_same_exports("surface twice", surfaces), 2u);
  // The renamed face's group carries its fresh name; V5 is the POINT's.
  const Export obj = overlapped_export(renamed, vdaMeshObj, vdaExportOptions{});
  EXPECT_EQ(obj.ahead, 2u);
  const std::size_t face_group = obj.bytes.find("g V6\n"), point_group = obj.bytes.find("g V5\n");
  EXPECT_NE(face_group, std::string::npos);
  EXPECT_NE(point_group, std::string::npos);
  EXPECT_LT(face_group, point_group) << "the face stands before the POINT that took its name";
}

TEST(MeshAhead, UnknownAndBrokenStatementsBetweenFaces) {
  const std::string text = file_of({part("1")[0], part("1")[1], part("1")[2], part("1")[3],
                                    {"X1 = FROBNICATE / 1,2,3"}, face("F2", "S1", "K1"),
                                    {"F3 = FACE / S1,2,1"}, face("F4", "S1", "K1"), part("5")[0]});
  vdaFile file;
  vdatest::read_text(file, text);
  const vdaDiagnosticcoDynArr& met = file.diagnostics().entries();
  ASSERT_EQ(met.size(), 2) << "the fixture holds an unknown and a broken statement";
  EXPECT_EQ(met[0].kind, vdaDiagUnknownKeyword);
  EXPECT_EQ(met[0].line, 9);
  EXPECT_EQ(met[1].kind, vdaDiagIncompleteStatement);
  EXPECT_EQ(met[1].line, 11);
  EXPECT_EQ(met[1].column, 17);
  // F3 is meshed too (and left out): its SURF stands.
  EXPECT_EQ(expect_same_exports("unknown and broken", text), 4u);
}

TEST(MeshAhead, TransformsFiltersAndEarlyStops) {
  const std::string assembly = read_example("assembly.vda");
  vdaExportOptions placed;
  placed.apply_transforms = true;
  EXPECT_GT(expect_same_exports("placed", assembly, placed), 0u);

  const std::string parts = file_of({part("1")[0], part("1")[1], part("1")[2], part("1")[3], part("2")[0],
                                     part("2")[1], part("2")[2], part("2")[3]});
  vdaExportOptions by_name;
  by_name.filter.add_names("F2,S1");
  expect_same_exports("filtered by name", parts, by_name);
  vdaExportOptions by_keyword;
  by_keyword.filter.add_keywords("face");
  expect_same_exports("filtered by keyword", parts, by_keyword);
  vdaExportOptions fine;
  fine.tolerance = 0.001;
  expect_same_exports("tolerance given", parts, fine);

  // No END, and a record cut in the middle of the last face.
  const std::string no_end = file_of({part("1")[0], part("1")[1], part("1")[2], part("1")[3]}, false);
  expect_same_exports("no END", no_end);
  expect_same_exports("cut short", parts.substr(0, parts.size() - 81 * 3 - 40));

  // The device fails after the first part: the read stops there.
  const std::string before_failure = parts.substr(0, 81 * 8);
  for (vdaMeshFormat format : all_formats) {
    vdaExportOptions options;
    options.threads = 1;
    FailingBuffer reference_stream(before_failure);
    const Export reference = plain_export(std::string(), format, options, &reference_stream);
    for (int threads : {2, 4}) {
      options.threads = threads;
      FailingBuffer stream(before_failure);
      const Export overlapped = overlapped_export(std::string(), format, options, vdaMeshAhead::default_budget, &stream);
      EXPECT_EQ(overlapped.what, reference.what) << "failing stream, format " << format;
      EXPECT_TRUE(overlapped.bytes == reference.bytes) << "failing stream, format " << format;
    }
  }
}

TEST(MeshAhead, TheBudgetBoundsWhatIsHeldAhead) {
  std::ostringstream generated;
  vdabench::generate_file(generated, 0.2);
  vdaExportOptions options;
  options.threads = 4;
  const Export reference = plain_export(generated.str(), vdaMeshStl, options);
  // No mesh fits: every face is meshed after the read, as without meshing ahead.
  const Export none = overlapped_export(generated.str(), vdaMeshStl, options, 0);
  EXPECT_EQ(none.ahead, 0u);
  EXPECT_TRUE(none.bytes == reference.bytes);
  const Export all = overlapped_export(generated.str(), vdaMeshStl, options);
  ASSERT_GT(all.ahead, 2u);
  // Room for a few: once a mesh does not fit, the rest wait for the export.
  const Export some = overlapped_export(generated.str(), vdaMeshStl, options, 50000);
  EXPECT_LT(some.ahead, all.ahead) << "a small budget holds fewer meshes";
  EXPECT_TRUE(some.bytes == reference.bytes);
  EXPECT_TRUE(all.bytes == reference.bytes);
  EXPECT_EQ(all.what, reference.what);
}

TEST(MeshAhead, MeshesOfAnotherFileOrToleranceAreNotTaken) {
  const std::string text = file_of(part("1"));
  vdatest::CapturedErrors quiet;
  vdaExportOptions options;
  options.threads = 3;
  vdaMeshAhead ahead(vdaMeshObj, options);
  vdaFile first;
  std::istringstream in(text);
  ahead.read(first, in, std::cerr);
  EXPECT_EQ(ahead.faces_meshed_ahead(), 1u);
  // The header of the file changes the tolerance after the read: the
  // export works at the new one.
  vdaFileTypeIT headers(&first, vdaHeader::id);
  ASSERT_TRUE(++headers);
  auto* header = static_cast<vdaHeader*>(headers());
  header->set_tolerances(header->angular_tolerance(), 0.5);
  std::ostringstream taken, plain;
  vdaExportReport report, plain_report;
  ASSERT_TRUE(ahead.export_mesh(first, taken, report));
  ASSERT_TRUE(vda_export_mesh(first, vdaMeshObj, plain, options, plain_report));
  EXPECT_EQ(report.tolerance, 0.5);
  EXPECT_TRUE(taken.str() == plain.str());
  EXPECT_EQ(ahead.faces_meshed_ahead(), 0u) << "the meshes are given up once exported";
}
