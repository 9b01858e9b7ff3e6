// Names and references across a read and a write: declared names that equal
// automatic ones, names that no statement declares, the name written for a
// file without a header, and random entity graphs written and read back.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/name_graph.h"
#include "support/records.h"

using vdatest::entities;
using vdatest::read_text;
using vdatest::records;
using vdatest::statements;
using vdatest::write_text;

namespace {

using Place = std::tuple<std::string, int, int>;  // code, sequence, column

std::vector<Place> places(const vdaFile& file) {
  std::vector<Place> out;
  for (const vdaDiagnostic& d : file.diagnostics().entries())
    out.emplace_back(vda_diagnostic_code(d), d.sequence, d.column);
  return out;
}

// Each entity's name and, for a group, its members: "=NAME" for one that
// designates an entity, "?NAME" for one that designates nothing.
std::vector<std::string> names_and_members(const vdaFile& file) {
  std::vector<std::string> out;
  for (vdaObject* e : entities(file)) {
    std::string line = e->name().str();
    if (e->isa(vdaGroup::id)) {
      const auto* group = static_cast<const vdaGroup*>(e);
      for (int m = 0; m < group->num_elements(); ++m)
        line += (group->element(m)() ? " =" : " ?") + vda_reference_name(group->element(m)).str();
    }
    out.push_back(line);
  }
  return out;
}

const std::string header = "H = HEADER / 0";

}  // namespace

// Each file: the names and members after the read, and the diagnostics with
// their places. The same must hold after writing and reading back.
TEST(Names, DeclarationsAndReferencesSurviveReadAndRewrite) {
  struct Row {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    std::vector<Place> diagnostics;
  };
  const Row rows[] = {
      {"declared names equal to the automatic ones, no header",
       {"V1 = POINT / 1.,2.,3.", "V2 = GROUP / 1,V1"},
       {"V1", "V2 =V1"},
       {{"missing-end", 0, 0}}},
      {"declared names equal to the automatic ones after a header",
       {header, "V1 = POINT / 1.,2.,3.", "V2 = GROUP / 1,V1", "H = END"},
       {"H", "V1", "V2 =V1"},
       {}},
      {"forward reference to a name equal to an automatic one",
       {header, "V1 = GROUP / 2,V2,V1", "V2 = POINT / 1.,2.,3.", "H = END"},
       {"H", "V1 =V2 =V1", "V2"},
       {}},
      {"a later duplicate leaves the name with the first statement",
       {header, "V1 = POINT / 1.,2.,3.", "V1 = POINT / 4.,5.,6.", "G = GROUP / 1,V1", "H = END"},
       {"H", "V1", "V2", "G =V1"},
       {{"duplicate-name", 3, 0}}},
      {"an undeclared name is kept and reported where it is first used",
       {header, "P1 = POINT / 1.,2.,3.", "G1 = GROUP / 2,P1,NOSUCH", "H = END"},
       {"H", "P1", "G1 =P1 ?NOSUCH"},
       {{"unresolved-reference", 3, 18}}},
      {"an undeclared name on the next record: its field begins after the comma",
       {header, "G1 = GROUP / 2,", "  NOSUCH,NOSUCH", "H = END"},
       {"H", "G1 ?NOSUCH ?NOSUCH"},
       {{"unresolved-reference", 2, 15}}},
      {"an undeclared name that a duplicate holds automatically",
       {header, "P1 = POINT / 1.,2.,3.", "P1 = POINT / 4.,5.,6.", "G = GROUP / 1,V2", "H = END"},
       {"H", "P1", "V3", "G ?V2"},
       {{"duplicate-name", 3, 0}, {"unresolved-reference", 4, 14}}},
      {"a dropped unknown statement declares no name: the reference keeps it",
       {header, "X = WHAT / 1", "G = GROUP / 1,X", "H = END"},
       {"H", "G ?X"},
       {{"unknown-keyword", 2, 0}, {"unresolved-reference", 3, 14}}},
      {"a dropped unknown statement leaves its name to the next declaration",
       {header, "X = WHAT / 1", "X = POINT / 1.,2.,3.", "G = GROUP / 1,X", "H = END"},
       {"H", "X", "G =X"},
       {{"unknown-keyword", 2, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    vdaFile file;
    read_text(file, records(row.lines));
    EXPECT_EQ(names_and_members(file), row.expected);
    EXPECT_EQ(places(file), row.diagnostics);

    const vdatest::WriteResult written = write_text(file);
    EXPECT_EQ(written.result, 1) << written.messages;
    vdaFile again;
    read_text(again, written.text);
    std::vector<std::string> expected = row.expected;
    if (!file.find("H")) expected.insert(expected.begin(), "LIBVDA_DEFAULT_HEADER");
    EXPECT_EQ(names_and_members(again), expected);
    for (const Place& place : places(again)) EXPECT_EQ(std::get<0>(place), "unresolved-reference");
  }
}

TEST(Names, TheNoSuchGroupIsWrittenWithItsName) {
  vdaFile file;
  read_text(file, records({header, "P1 = POINT / 1.,2.,3.", "G1 = GROUP / 2,P1,NOSUCH", "H = END"}));
  auto* group = static_cast<vdaGroup*>(file.find("G1"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->element(1)(), nullptr);
  EXPECT_FALSE(group->element(1));
  EXPECT_EQ(group->element(1).pending_name(), "NOSUCH");
  const std::vector<std::string> lines = statements(write_text(file).text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "G1 = GROUP / 2,P1,NOSUCH");
  // A host that later declares the name gives the member its entity.
  file.find("P1")->rename("NOSUCH");
  EXPECT_EQ(group->element(1)(), file.find("NOSUCH"));
}

// The header name written for a file without a header is one the file does
// not use, neither for an entity nor for a reference that keeps its name.
TEST(Names, DefaultHeaderNameIsOneTheFileDoesNotUse) {
  struct Row {
    const char* what;
    std::vector<std::string> lines;
    const char* header_written;
  };
  const Row rows[] = {
      {"free", {"P1 = POINT / 1.,2.,3."}, "LIBVDA_DEFAULT_HEADER"},
      {"an entity holds it", {"LIBVDA_DEFAULT_HEADER = POINT / 1.,2.,3.", "G = GROUP / 1,LIBVDA_DEFAULT_HEADER"},
       "LIBVDA_DEFAULT_HEADER2"},
      {"a reference keeps it", {"G = GROUP / 1,LIBVDA_DEFAULT_HEADER"}, "LIBVDA_DEFAULT_HEADER2"},
      {"both and the next one",
       {"LIBVDA_DEFAULT_HEADER = POINT / 1.,2.,3.", "LIBVDA_DEFAULT_HEADER2 = POINT / 1.,2.,3.",
        "G = GROUP / 1,LIBVDA_DEFAULT_HEADER3"},
       "LIBVDA_DEFAULT_HEADER4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    vdaFile file;
    read_text(file, records(row.lines));
    const std::vector<std::string> before = names_and_members(file);
    const vdatest::WriteResult written = write_text(file);
    const std::vector<std::string> areas = vdatest::text_areas(written.text);
    ASSERT_FALSE(areas.empty());
    EXPECT_EQ(areas.front(), std::string(row.header_written) + " = HEADER / 23");
    EXPECT_EQ(areas.back(), std::string(row.header_written) + " = END");
    vdaFile again;
    read_text(again, written.text);
    std::vector<std::string> after = names_and_members(again);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), row.header_written);
    after.erase(after.begin());
    EXPECT_EQ(after, before);
    for (const Place& place : places(again)) EXPECT_EQ(std::get<0>(place), "unresolved-reference");
  }
}

// Files the library wrote itself, automatic names included, read back with
// every name and every reference as they were.
TEST(Names, RandomGraphsKeepEveryNameAndReference) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    vdaFile file;
    vdagraph::Choices choices(seed);
    vdagraph::build(file, choices);
    const vdatest::WriteResult first = write_text(file);
    ASSERT_EQ(first.result, 1) << first.messages;
    vdaFile again;
    read_text(again, first.text);
    ASSERT_EQ(vdagraph::first_difference(vdagraph::listing(file), vdagraph::listing(again)), "");
    for (const Place& place : places(again)) ASSERT_EQ(std::get<0>(place), "unresolved-reference");
    ASSERT_EQ(write_text(again).text, first.text);
  }
}
