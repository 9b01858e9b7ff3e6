// The bad-input tables through the record repair of `vdafs fix`: for each
// input the repair ends, memory stays within a small multiple of the input,
// nothing the reader kept is lost, and the file written from the repaired
// read passes the record checks when read again.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "robust/alloc_counter.h"
#include "robust/bad_inputs.h"
#include "repair.h"

namespace {

std::set<std::string> codes_of(const vdaFile& file) {
  std::set<std::string> codes;
  for (const vdaDiagnostic& d : file.diagnostics().entries()) codes.insert(vda_diagnostic_code(d));
  return codes;
}

struct Fixed {
  std::size_t peak = 0;  // bytes held at the peak of repair and read
  std::size_t repairs = 0;
  std::vector<std::string> found;     // names of the entities read
  std::set<std::string> reread_codes;  // what a read of the written file met
};

Fixed fix(const std::string& text, const std::vector<const char*>& names) {
  vdaMessageRedirect quiet;
  Fixed fixed;
  std::istringstream in(text);
  std::string written;
  {
    const std::size_t before = vdatest::live_bytes();
    vdatest::reset_peak();
    vdafs::RecordRepair repair(in, [&fixed](const vdafs::Repair&) { ++fixed.repairs; });
    std::istream records(&repair);
    vdaFile file;
    std::ostringstream unused;
    file.read(records, unused);
    fixed.peak = vdatest::peak_bytes() - before;
    for (const char* name : names)
      if (file.find(name)) fixed.found.push_back(name);
    std::ostringstream out, messages;
    file.write(out, messages);
    written = out.str();
  }
  vdaFile again;
  std::istringstream reread(written);
  std::ostringstream unused;
  again.read(reread, unused);
  fixed.reread_codes = codes_of(again);
  return fixed;
}

// What fix repairs never comes back in the file it writes.
void expect_clean_records(const Fixed& fixed) {
  for (const char* code : {"bad-sequence-field", "sequence-order", "stream-failure", "missing-end", "lost-objects"})
    EXPECT_EQ(fixed.reread_codes.count(code), 0u) << code;
}

void expect_bounded(const Fixed& fixed, const std::string& text) {
  EXPECT_LE(fixed.peak, 64 * text.size() + (1u << 20)) << "bytes held at the peak";
}

}  // namespace

TEST(FixBadInput, BrokenRecordsAndFiles) {
  for (const vdatest::BadInput& row : vdatest::broken_files()) {
    SCOPED_TRACE(row.what);
    const Fixed fixed = fix(row.text, row.kept);
    expect_bounded(fixed, row.text);
    EXPECT_EQ(fixed.found.size(), row.kept.size()) << "the repair loses what the reader kept";
    expect_clean_records(fixed);
  }
}

TEST(FixBadInput, HostileCountsAndOrdersInEveryEntity) {
  for (const char* statement : vdatest::hostile_statements()) {
    SCOPED_TRACE(statement);
    const std::string text = vdatest::hostile_file(statement);
    const Fixed fixed = fix(text, {"P1", "X", "P9"});
    expect_bounded(fixed, text);
    EXPECT_EQ(fixed.found.size(), 3u);
    EXPECT_EQ(fixed.repairs, 0u) << "a well-formed record layout needs no repair";
    expect_clean_records(fixed);
  }
}

TEST(FixBadInput, LongNamesManyReferencesAndDeepSets) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<const char*> kept;
  } const cases[] = {
      {"name of 5000 characters", vdatest::long_name_file(), {"G1", "P1"}},
      // The read's own table goes to a million; the repair's part is linear.
      {"50000 references", vdatest::many_references_file(50000), {"G2"}},
      {"20000 nested sets", vdatest::nested_sets_file(20000), {"S0", "S19999", "P1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Fixed fixed = fix(c.text, c.kept);
    expect_bounded(fixed, c.text);
    EXPECT_EQ(fixed.found.size(), c.kept.size());
    EXPECT_EQ(fixed.repairs, 0u);
    expect_clean_records(fixed);
  }
}

// Lines of hostile length and count: the repair holds a record or two of a
// line, never the line, and a map of its records that grows only where a
// line yields many.
TEST(FixBadInput, HostileLinesAreRepairedInBoundedChunks) {
  const std::string header = vdatest::bad_header();
  struct Case {
    const char* what;
    std::string text;
    bool one_line;  // a single line of little content: nothing of it is held but its map
  } const cases[] = {
      {"blanks without end", header + std::string(8000000, ' ') + "X", true},
      {"delimiters without end", "G = GROUP / 3," + std::string(5000000, ','), true},
      {"a name without end", "G = GROUP / 1," + std::string(5000000, 'N') + "\n", true},
      {"digits without end", "P = PSET / 1," + std::string(5000000, '7') + "\n", true},
      {"tabs without end", "P = POINT / " + std::string(5000000, '\t') + "\n", true},
      {"empty lines", std::string(2000000, '\n'), false},
      {"carriage returns", std::string(2000000, '\r'), false},
      {"lines of one character", [] {
         std::string t;
         for (int i = 0; i < 200000; ++i) t += "X\n";
         return t;
       }(), false},
      {"records without line ends, one field broken", [] {
         std::string t = vdatest::records({vdatest::bad_header(), vdatest::bad_point()});
         for (int i = 0; i < 20000; ++i) t += vdatest::record("P" + std::to_string(i + 2) + " = POINT / 1.,2.,3.", i + 3);
         std::string joined;
         for (std::size_t i = 0; i < t.size(); i += 81) joined += t.substr(i, 80);
         joined[80 * 500 + 79] = 'O';  // "     50O"
         return joined;
       }(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Fixed fixed = fix(c.text, {});
    expect_bounded(fixed, c.text);
    if (c.one_line) EXPECT_LE(fixed.peak, c.text.size() + (1u << 20)) << "the line was held whole";
    expect_clean_records(fixed);
  }
}

TEST(FixBadInput, RealsOutOfRangeInfinitiesAndHostileExponents) {
  for (const char* real : {"1D+999", "-1D+999", "1D-999", "INF", "-infinity", "NAN", "1.D2000000000",
                           "1.D-2147483648", "4.9D-324"}) {
    SCOPED_TRACE(real);
    const std::string text =
        vdatest::records({vdatest::bad_header(), std::string("P1 = POINT / ") + real + ",2.,3.", "H = END"});
    const Fixed fixed = fix(text, {"P1"});
    expect_bounded(fixed, text);
    EXPECT_EQ(fixed.found.size(), 1u);
    EXPECT_EQ(fixed.repairs, 0u);
  }
}
