// Broken and hostile input: for each kind, no crash, no hang, memory bounded
// by a small multiple of the input, everything before the fault kept, and a
// clear report in the file's diagnostics (what `vdafs check` lists).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
  double seconds = 0;
};

class Silence : public qvoabsOutput {
 public:
  void vprint(const char*, const char*, va_list) override {}
};

Outcome read_into(vdaFile& file, std::istream& in) {
  static Silence silence;
  qvoabsOutput* previous = vda_stream.error_stream();
  vda_stream.set_error_stream(&silence);
  Outcome outcome;
  const std::size_t before = vdatest::live_bytes();
  vdatest::reset_peak();
  const auto start = std::chrono::steady_clock::now();
  std::ostringstream unused;
  outcome.result = file.read(in, unused);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.peak = vdatest::peak_bytes() - before;
  vda_stream.set_error_stream(previous);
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
  vdaFile with_nul;
  read_text(with_nul, text_of("NUL byte"));
  EXPECT_EQ(with_nul.diagnostics().size() > 0, true) << "a NUL byte is reported";
}

TEST(BadInput, HostileCountsAndOrdersInEveryEntity) {
  const std::vector<const char*> statements = vdatest::hostile_statements();
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    const std::string text = vdatest::hostile_file(statement);
    vdaFile file;
    const Outcome o = read_text(file, text);
    EXPECT_LE(o.peak, 64 * text.size() + (1u << 20)) << "bytes held at the peak";
    EXPECT_LT(o.seconds, 5.0);
    EXPECT_NE(file.find("P1"), nullptr);
    EXPECT_NE(file.find("X"), nullptr) << "the partial entity stays";
    ASSERT_NE(file.find("P9"), nullptr) << "the next statement is read";
    EXPECT_EQ(static_cast<vdaPoint*>(file.find("P9"))->point(), giPoint3(7.0, 8.0, 9.0));
    EXPECT_EQ(o.codes.count("incomplete-statement"), 1u) << codes_of(o);
    // Writing what was read follows the data held, never the hostile count.
    std::ostringstream out, messages;
    const auto start = std::chrono::steady_clock::now();
    file.write(out, messages);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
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
    const auto start = std::chrono::steady_clock::now();
    file.write(out, messages);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_LE(out.str().size(), 4 * text.str().size() + 4096);
  }
}
