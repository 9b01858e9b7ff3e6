// Broken and hostile input: for each kind, no crash, no hang, memory bounded
// by a small multiple of the input, everything before the fault kept, and a
// clear report in the file's diagnostics (what `vdafs check` lists).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cmath>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "robust/alloc_counter.h"
#include "robust/bad_inputs.h"
#include "support/records.h"

using vdatest::record;
using vdatest::records;

namespace {

struct Outcome {
  int result = 0;
  std::set<std::string> codes;  // vda_diagnostic_code of each diagnostic
  std::size_t peak = 0;         // bytes held at the peak of the read
  std::size_t allocations = 0;  // made by the read
};

Outcome read_into(vdaFile& file, std::istream& in) {
  vdaMessageRedirect quiet;
  Outcome outcome;
  const std::size_t before = vdatest::live_bytes();
  vdatest::reset_peak();
  const std::size_t allocations = vdatest::allocations();
  std::ostringstream unused;
  outcome.result = file.read(in, unused);
  outcome.allocations = vdatest::allocations() - allocations;
  outcome.peak = vdatest::peak_bytes() - before;
  for (const vdaDiagnostic& d : file.diagnostics().entries()) outcome.codes.insert(vda_diagnostic_code(d));
  return outcome;
}

Outcome read_text(vdaFile& file, const std::string& text) {
  std::istringstream in(text);
  return read_into(file, in);
}

std::string codes_of(const Outcome& o) {
  std::string all;
  for (const std::string& code : o.codes) all += code + " ";
  return all;
}

const std::string header = vdatest::bad_header();
const std::string point = vdatest::bad_point();

using Row = vdatest::BadInput;

// Every row: the read ends, memory stays within a small multiple of the
// input, what came before the fault is kept, and the fault is reported.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    vdaFile file;
    const Outcome o = read_text(file, row.text);
    EXPECT_LE(o.peak, 64 * row.text.size() + (1u << 20)) << "bytes held at the peak";
    for (const char* name : row.kept) EXPECT_NE(file.find(name), nullptr) << name << " lost";
    for (const char* code : row.reported) EXPECT_EQ(o.codes.count(code), 1u) << code << " not in " << codes_of(o);
    // Whatever was read writes out without crashing.
    std::ostringstream out, messages;
    file.write(out, messages);
  }
}

}  // namespace

TEST(BadInput, BrokenRecordsAndFiles) {
  const std::vector<Row> rows = vdatest::broken_files();
  check_rows(rows);

  auto text_of = [&rows](const std::string& what) {
    for (const Row& row : rows)
      if (what == row.what) return row.text;
    ADD_FAILURE() << "no row " << what;
    return std::string();
  };
  // The same three points, whatever the line ends.
  for (const char* what : {"no line ends", "CRLF line ends"}) {
    vdaFile file;
    read_text(file, text_of(what));
    auto* p2 = static_cast<vdaPoint*>(file.find("P2"));
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->point(), giPoint3(4.0, 5.0, 6.0));
  }
  // A NUL byte is reported once, at its own line and column.
  vdaFile with_nul;
  read_text(with_nul, text_of("NUL byte"));
  ASSERT_EQ(with_nul.diagnostics().size(), 1);
  const vdaDiagnostic& nul = with_nul.diagnostics().entries()[0];
  EXPECT_STREQ(vda_diagnostic_code(nul), "nul-byte");
  EXPECT_EQ(nul.line, 2);
  EXPECT_EQ(nul.sequence, 2);
  EXPECT_EQ(nul.column, 20);
}

TEST(BadInput, HostileCountsAndOrdersInEveryEntity) {
  const std::vector<const char*> statements = vdatest::hostile_statements();
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    const std::string text = vdatest::hostile_file(statement);
    vdaFile file;
    const Outcome o = read_text(file, text);
    EXPECT_LE(o.peak, 64 * text.size() + (1u << 20)) << "bytes held at the peak";
    // Work follows the input, not the counts it promises.
    EXPECT_LE(o.allocations, 4 * text.size() + 4096) << "allocations of the read";
    EXPECT_NE(file.find("P1"), nullptr);
    EXPECT_NE(file.find("X"), nullptr) << "the partial entity stays";
    ASSERT_NE(file.find("P9"), nullptr) << "the next statement is read";
    EXPECT_EQ(static_cast<vdaPoint*>(file.find("P9"))->point(), giPoint3(7.0, 8.0, 9.0));
    EXPECT_EQ(o.codes.count("incomplete-statement"), 1u) << codes_of(o);
    // Writing what was read follows the data held, never the hostile count.
    std::ostringstream out, messages;
    const std::size_t before = vdatest::allocations();
    file.write(out, messages);
    EXPECT_LE(vdatest::allocations() - before, 4 * text.size() + 4096) << "allocations of the write";
    EXPECT_LE(out.str().size(), 4 * text.size() + 4096);
  }
}

TEST(BadInput, LongNamesAndManyReferences) {
  // A reference name of 5000 characters, continued over many records.
  vdaFile file;
  const Outcome o = read_text(file, vdatest::long_name_file());
  auto* g = static_cast<vdaGroup*>(file.find("G1"));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->num_elements(), 2);
  EXPECT_EQ(g->element(0)(), file.find("P1"));
  EXPECT_EQ(o.codes.count("unresolved-reference"), 1u);

  // A million references to a name no statement declares.
  const int count = 1000000;
  const std::string text = vdatest::many_references_file(count);
  vdaFile many;
  const Outcome m = read_text(many, text);
  auto* g2 = static_cast<vdaGroup*>(many.find("G2"));
  ASSERT_NE(g2, nullptr);
  ASSERT_EQ(g2->num_elements(), count);
  EXPECT_EQ(g2->element(count - 1)(), nullptr);
  EXPECT_LE(m.peak, 64 * text.size());
  EXPECT_EQ(m.codes.count("unresolved-reference"), 1u);
}

TEST(BadInput, MillionUndeclaredNamesStayWithinTheMemoryBound) {
  // Each undeclared name costs a placeholder that keeps the name for writing.
  const int count = 1000000;
  const std::string text = vdatest::many_undeclared_names_file(count);
  vdaFile file;
  const Outcome o = read_text(file, text);
  EXPECT_LE(o.peak, (64u << 20) + 20 * text.size()) << "input " << text.size() << " bytes";
  auto* group = static_cast<vdaGroup*>(file.find("G2"));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->num_elements(), count);
  EXPECT_EQ(group->element(count - 1)(), nullptr);
  EXPECT_EQ(group->element(count - 1).pending_name(), "U0999999");
  // One report per name; past the list's limit only the count grows.
  EXPECT_EQ(file.diagnostics().size() + file.diagnostics().dropped(), count + 0LL);
  EXPECT_EQ(o.codes, std::set<std::string>{"unresolved-reference"});
}

// The shortest names that stay distinct make the bound tightest: the most
// placeholders per input byte.
TEST(BadInput, MillionShortUndeclaredNamesStayWithinTheMemoryBound) {
  const int count = 1000000;
  const std::string text = vdatest::many_undeclared_names_file(count, 6);
  vdaFile file;
  const Outcome o = read_text(file, text);
  EXPECT_LE(o.peak, (64u << 20) + 20 * text.size()) << "input " << text.size() << " bytes";
  auto* group = static_cast<vdaGroup*>(file.find("G2"));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->num_elements(), count);
  EXPECT_EQ(group->element(0)(), nullptr);
  EXPECT_EQ(group->element(0).pending_name(), "U000000");
  EXPECT_EQ(group->element(count - 1).pending_name(), "U999999");
  EXPECT_EQ(file.diagnostics().size() + file.diagnostics().dropped(), count + 0LL);
  const vdaDiagnostic& first = file.diagnostics().entries()[0];
  EXPECT_EQ(first.name, "U000000");
  // Reported in file order, where the first name's field began: right after
  // the comma that ends the record of the count.
  EXPECT_EQ(first.sequence, 2);
  EXPECT_EQ(first.line, 2);
  EXPECT_EQ(first.column, 21);
  EXPECT_EQ(file.diagnostics().entries()[file.diagnostics().size() - 1].name, "U099999");
}

TEST(BadInput, DeeplyNestedSetsNeitherOverflowNorTakeQuadraticTime) {
  const int depth = 1000000;
  const std::string text = vdatest::nested_sets_file(depth);
  vdaFile file;
  const Outcome o = read_text(file, text);
  EXPECT_EQ(file.num_entities(), depth + 2);
  auto* innermost = static_cast<vdaBeginSet*>(file.find("S" + std::to_string(depth - 1)));
  ASSERT_NE(innermost, nullptr);
  ASSERT_EQ(innermost->num_elements(), 1);
  EXPECT_EQ(innermost->element(0)(), file.find("P1"));
  EXPECT_LE(o.peak, 64 * text.size());
  std::ostringstream out, messages;
  EXPECT_EQ(file.write(out, messages), 1);
}

// What any read may hold at its peak: 64 MB plus 20 times the input.
std::size_t memory_bound(std::size_t input_size) { return (std::size_t(64) << 20) + 20 * input_size; }

// Reads the files that `make` builds of n and of 2n repetitions, each against
// the bound, and lets `inspect` look at each. The growth from n to 2n must
// stay within 20 bytes per further input byte: otherwise a large enough file
// of the same kind breaks the bound, whatever the 64 MB allowance hides at
// the size a test can afford.
template <class Make, class Inspect>
void expect_bounded_growth(Make make, int n, Inspect inspect) {
  std::size_t size[2] = {}, peak[2] = {};
  for (int scale = 1; scale <= 2; ++scale) {
    const std::string text = make(scale * n);
    vdaFile file;
    const Outcome o = read_text(file, text);
    size[scale - 1] = text.size();
    peak[scale - 1] = o.peak;
    EXPECT_LE(o.peak, memory_bound(text.size())) << scale * n << " repetitions";
    inspect(file, o, scale * n);
  }
  EXPECT_LE(peak[1] - std::min(peak[1], peak[0]), 20 * (size[1] - size[0])) << "bytes held per further repetition";
}

// Many sets, nested or one after another.
TEST(BadInput, ManySetsStayWithinTheMemoryBound) {
  struct Case {
    const char* what;
    std::string (*make)(int);
    int sets;
    bool closed;
  } const cases[] = {
      {"nested sets, never closed", vdatest::nested_sets_file, 100000, false},
      {"sets of one point", vdatest::one_point_sets_file, 30000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_bounded_growth(c.make, c.sets, [&c](vdaFile& file, const Outcome& o, int count) {
      int sets = 0, one_member = 0;
      vdaFileTypeIT it(&file, vdaBeginSet::id);
      while (++it) {
        ++sets;
        one_member += static_cast<vdaBeginSet*>(it())->num_elements() == 1;
      }
      EXPECT_EQ(sets, count);
      EXPECT_EQ(one_member, count);
      EXPECT_EQ(o.codes.count("unclosed-set"), c.closed ? 0u : 1u) << codes_of(o);
    });
  }
}

// Each list an entity reads (group members, points, transformations,
// segments, patches, boundaries, pairs, breakpoints, coefficients) takes
// room only for what its statement holds, however much its count promises,
// so many such statements stay within the bound.
TEST(BadInput, ManyStatementsPromisingMoreThanTheyHoldStayWithinTheMemoryBound) {
  std::vector<std::string> statements;
  for (const char* statement : vdatest::hostile_statements()) statements.emplace_back(statement);
  for (const char* statement : {"X = CURVE / 1000,0.,1.", "X = CURVE / 1,0.,1.,1000", "X = SURF / 1000,1,0.,1.",
                                "X = SURF / 1,1,0.,1.,0.,1.,1000,1000", "X = CONS / S,C,0.,1.,1000,0.",
                                "X = TOP / 1000,F1,1000,C", "X = HEADER / 1000"})
    statements.emplace_back(statement);
  for (const std::string& statement : statements) {
    SCOPED_TRACE(statement);
    expect_bounded_growth([&statement](int count) { return vdatest::repeated_statement_file(statement, count); },
                          5000, [](vdaFile& file, const Outcome&, int count) {
                            EXPECT_NE(file.find("X" + std::to_string(count - 1)), nullptr) << "the last statement read";
                          });
  }
}

// An honest count gets exactly the room it needs, however the reading grows it.
TEST(BadInput, HonestCountsEndWithExactRoom) {
  for (int order : {1, 7, 8, 9, 16, 17, 25, 300}) {
    SCOPED_TRACE(order);
    std::vector<std::string> lines = {header};
    std::string line = "C1 = CURVE / 1,0.,1.," + std::to_string(order) + ",";
    for (int k = 0; k < 3 * order; ++k) {
      const std::string value = std::to_string(k % 10) + (k + 1 < 3 * order ? ".," : ".");
      if (line.size() + value.size() > 72) {
        lines.push_back(line);
        line.clear();
      }
      line += value;
    }
    lines.push_back(line);
    lines.push_back("H = END");
    vdaFile file;
    read_text(file, records(lines));
    auto* curve = static_cast<vdaCurve*>(file.find("C1"));
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->num_segments(), 1);
    const vdaCurveSegment& segment = curve->segment(0);
    EXPECT_EQ(segment.x_coeffs().size(), order);
    EXPECT_EQ(segment.z_coeffs()[order - 1], double((3 * order - 1) % 10));
    EXPECT_EQ(segment.x_coeffs().capacity(), order);
    EXPECT_EQ(segment.z_coeffs().capacity(), order);
  }
}

TEST(BadInput, RealsOutOfRangeInfinitiesAndHostileExponents) {
  struct Case {
    const char* text;
    double x;
  } const cases[] = {
      {"1D+999", HUGE_VAL}, {"-1D+999", -HUGE_VAL}, {"1D-999", 0.0},  {"INF", HUGE_VAL},
      {"-infinity", -HUGE_VAL}, {"1.D2000000000", HUGE_VAL}, {"1.D-2147483648", 0.0}, {"4.9D-324", 4.9e-324},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vdaFile file;
    read_text(file, records({header, std::string("P1 = POINT / ") + c.text + ",2.,3.", "H = END"}));
    auto* p = static_cast<vdaPoint*>(file.find("P1"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->point().x(), c.x);
    EXPECT_EQ(p->point().y(), 2.0);
    // A value the format cannot carry is reported by the write, not hidden.
    std::ostringstream out, messages;
    const int written = file.write(out, messages);
    EXPECT_EQ(written, std::isfinite(c.x) ? 1 : 0);
  }
  vdaFile nan_file;
  read_text(nan_file, records({header, "P1 = POINT / NAN,2.,3.", "H = END"}));
  ASSERT_NE(nan_file.find("P1"), nullptr);
  EXPECT_TRUE(std::isnan(static_cast<vdaPoint*>(nan_file.find("P1"))->point().x()));
}

namespace {

// A stream buffer that hands out `good` bytes and then fails as a broken
// disk would.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(std::string text, std::size_t good) : m_text(std::move(text)), m_good(good) {}

 protected:
  int_type underflow() override {
    if (m_position >= m_good) throw std::runtime_error("read error");
    return traits_type::to_int_type(m_text[m_position]);
  }
  int_type uflow() override {
    const int_type c = underflow();
    ++m_position;
    return c;
  }

 private:
  std::string m_text;
  std::size_t m_good;
  std::size_t m_position = 0;
};

}  // namespace

TEST(BadInput, HostStreamsWithExceptionsOrFailingMidFile) {
  const std::string text = records({header, point, "P2 = POINT / 4.,5.,6.", "P3 = POINT / 1.,1.,1.", "H = END"});
  {
    std::istringstream in(text);
    in.exceptions(std::ios::failbit | std::ios::badbit);
    vdaFile file;
    Outcome o;
    EXPECT_NO_THROW(o = read_into(file, in));
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(file.num_entities(), 4);
    EXPECT_EQ(in.exceptions(), std::ios::failbit | std::ios::badbit);
  }
  {
    FailingBuffer buffer(text, 2 * 81 + 10);
    std::istream in(&buffer);
    in.exceptions(std::ios::badbit);
    vdaFile file;
    Outcome o;
    EXPECT_NO_THROW(o = read_into(file, in));
    EXPECT_EQ(o.result, 1);
    EXPECT_NE(file.find("P1"), nullptr);
    EXPECT_EQ(file.find("P3"), nullptr);
    EXPECT_EQ(o.codes.count("lost-objects"), 1u) << codes_of(o);
  }
}

namespace {

// An output buffer that takes `room` bytes and then refuses the rest.
class FullBuffer : public std::streambuf {
 public:
  explicit FullBuffer(std::size_t room) : m_room(room) {}
  std::size_t taken = 0;

 protected:
  int_type overflow(int_type c) override {
    if (taken >= m_room) return traits_type::eof();
    ++taken;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    const std::streamsize fits = std::min<std::streamsize>(n, static_cast<std::streamsize>(m_room - taken));
    taken += static_cast<std::size_t>(fits);
    return fits;
  }

 private:
  std::size_t m_room;
};

}  // namespace

TEST(BadOutput, DestinationsThatFailAtOnceMidwayOrWhenFull) {
  vdaFile file;
  read_text(file, records({header, point, "P2 = POINT / 4.,5.,6.", "H = END"}));
  for (std::size_t room : {std::size_t(0), std::size_t(81 * 3 + 40), std::size_t(81 * 26)}) {
    SCOPED_TRACE(room);
    FullBuffer buffer(room);
    std::ostream out(&buffer);
    std::ostringstream messages;
    EXPECT_EQ(file.write(out, messages), 0);
    EXPECT_LE(buffer.taken, room);
  }
  std::ostringstream already_bad;
  already_bad.setstate(std::ios::badbit);
  std::ostringstream messages;
  EXPECT_EQ(file.write(already_bad, messages), 0);
}

// Inputs the fuzzers found, kept as they were found.
TEST(BadInput, FuzzFindingsReadAndWriteInBoundedTime) {
  for (const char* name : {"surf_huge_count_no_patches.vda"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(VDA_SOURCE_DIR) + "/tests/robust/data/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty());
    vdaFile file;
    read_text(file, text.str());
    std::ostringstream out, messages;
    const std::size_t before = vdatest::allocations();
    file.write(out, messages);
    EXPECT_LE(vdatest::allocations() - before, 4 * text.str().size() + 4096) << "allocations of the write";
    EXPECT_LE(out.str().size(), 4 * text.str().size() + 4096);
  }
}
