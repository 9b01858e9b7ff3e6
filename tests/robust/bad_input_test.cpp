// Broken and hostile input: for each kind, no crash, no hang, memory bounded
// by a small multiple of the input, everything before the fault kept, and a
// clear report in the file's diagnostics (what `vdafs check` lists).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "robust/alloc_counter.h"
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

const std::string header = "H = HEADER / 0";
const std::string point = "P1 = POINT / 1.,2.,3.";

struct Row {
  const char* what;
  std::string text;
  std::vector<const char*> kept;     // names that must survive the read
  std::vector<const char*> reported;  // diagnostic codes that must be listed
};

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

std::string statement_cut(const std::string& text, std::size_t keep) { return text.substr(0, keep); }

}  // namespace

TEST(BadInput, BrokenRecordsAndFiles) {
  const std::string good = records({header, point, "P2 = POINT / 4.,5.,6.", "H = END"});
  std::string no_line_ends, crlf;
  for (std::size_t i = 0; i < good.size(); i += 81) {
    no_line_ends += good.substr(i, 80);
    crlf += good.substr(i, 80) + "\r\n";
  }
  std::string long_line = records({header, point});
  long_line.insert(long_line.size() - 1, "EXTRA");  // 85 characters: the rest spills into a record
  std::string nul = records({header, point, "P2 = POINT / 4.,5.,6.", "H = END"});
  nul[81 + 20] = '\0';
  std::string garbage;
  for (int i = 0; i < 4000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
  std::string one_char = records({header, point}) + "X\n" + record("P2 = POINT / 4.,5.,6.", 4);
  std::string letters = records({header, point}) + std::string("P2 = POINT / 4.,5.,6.") + std::string(51, ' ') +
                        "00000O3\n" + record("P3 = POINT / 1.,1.,1.", 9);

  const std::vector<Row> rows = {
      {"truncated last record", statement_cut(good, good.size() - 30), {"H", "P1", "P2"}, {"missing-end"}},
      {"file cut inside a statement", statement_cut(records({header, point, "PS1 = PSET / 3,1.,2.,3.,4.,5.,6.,",
                                                             "7.,8.,9.", "H = END"}), 3 * 81),
       {"H", "P1", "PS1"}, {"missing-end", "incomplete-statement"}},
      {"binary garbage", garbage, {}, {}},
      {"NUL byte", nul, {"H", "P1", "P2"}, {}},
      {"record of one character", one_char, {"H", "P1"}, {"stream-failure", "lost-objects"}},
      {"line longer than 80 characters", long_line, {"H", "P1"}, {}},
      {"no line ends", no_line_ends, {"H", "P1", "P2"}, {}},
      {"CRLF line ends", crlf, {"H", "P1", "P2"}, {}},
      {"sequence field with letters", letters, {"H", "P1"}, {"bad-sequence-field", "lost-objects"}},
      {"count promising more values", records({header, "PS1 = PSET / 5,1.,2.,3.", point, "H = END"}),
       {"PS1", "P1"}, {"incomplete-statement"}},
  };
  check_rows(rows);

  // The same three points, whatever the line ends.
  for (const std::string* text : {&no_line_ends, &crlf}) {
    vdaFile file;
    read_text(file, *text);
    auto* p2 = static_cast<vdaPoint*>(file.find("P2"));
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->point(), giPoint3(4.0, 5.0, 6.0));
  }
  vdaFile with_nul;
  read_text(with_nul, nul);
  EXPECT_EQ(with_nul.diagnostics().size() > 0, true) << "a NUL byte is reported";
}

TEST(BadInput, HostileCountsAndOrdersInEveryEntity) {
  const char* const statements[] = {
      "X = PSET / 2000000000,1.,2.,3.",
      "X = PSET / -5,1.,2.,3.",
      "X = MDI / 2000000000,1.,2.,3.,0.,0.,1.",
      "X = MDI / -1,1.,2.,3.",
      "X = CURVE / 2000000000,0.,1.,2,1.,2.,1.,2.,1.,2.",
      "X = CURVE / 2147483647,0.,1.",
      "X = CURVE / 1,0.,1.,100000000,1.,2.",
      "X = CURVE / 1,0.,1.,-3,1.,2.",
      "X = SURF / 65536,65536,0.,1.,0.,1.",
      "X = SURF / 1,1,0.,1.,0.,1.,65536,65536,1.,2.",
      "X = SURF / -1,1,0.,1.",
      "X = SURF / 1,1,0.,1.,0.,1.,100000000,2,1.",
      "X = CONS / S,C,0.,1.,2000000000,0.,1.",
      "X = CONS / S,C,0.,1.,1,0.,1.,100000000,1.",
      "X = FACE / S,2000000000,1,C,0.,1.",
      "X = FACE / S,1,2000000000,C,0.,1.",
      "X = FACE / S,-4",
      "X = TOP / 2000000000,F1,1,C,0.,1.",
      "X = TOP / 1,F1,2000000000,C,0.,1.",
      "X = GROUP / 2000000000,P1",
      "X = GROUP / -2,P1",
      "X = TLIST / T1,2000000000,P1",
      "X = TLIST / T1,-1",
  };
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    const std::string text = records({header, point, statement, "P9 = POINT / 7.,8.,9.", "H = END"});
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
  const std::string long_name(5000, 'N');
  std::string group = "G1 = GROUP / 2,P1," + long_name;
  std::vector<std::string> lines = {header, point};
  for (std::size_t i = 0; i < group.size(); i += 72) lines.push_back(group.substr(i, 72));
  lines.push_back("H = END");
  vdaFile file;
  const Outcome o = read_text(file, records(lines));
  auto* g = static_cast<vdaGroup*>(file.find("G1"));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->num_elements(), 2);
  EXPECT_EQ(g->element(0)(), file.find("P1"));
  EXPECT_EQ(o.codes.count("unresolved-reference"), 1u);

  // A million references to a name no statement declares.
  const int count = 1000000;
  std::string text = record(header, 1) + record("G2 = GROUP / " + std::to_string(count) + ",", 2);
  std::string line;
  int sequence = 2;
  for (int i = 0; i < count; ++i) {
    const std::string member = i + 1 < count ? "UNDECLARED," : "UNDECLARED";
    if (line.size() + member.size() > 72) {
      text += record(line, ++sequence);
      line.clear();
    }
    line += member;
  }
  text += record(line, ++sequence) + record("H = END", ++sequence);
  vdaFile many;
  const Outcome m = read_text(many, text);
  auto* g2 = static_cast<vdaGroup*>(many.find("G2"));
  ASSERT_NE(g2, nullptr);
  ASSERT_EQ(g2->num_elements(), count);
  EXPECT_EQ(g2->element(count - 1)(), nullptr);
  EXPECT_LE(m.peak, 64 * text.size());
  EXPECT_EQ(m.codes.count("unresolved-reference"), 1u);
}

TEST(BadInput, DeeplyNestedSetsNeitherOverflowNorTakeQuadraticTime) {
  const int depth = 1000000;
  std::string text = record(header, 1);
  text.reserve(static_cast<std::size_t>(depth) * 81 + 200);
  int sequence = 1;
  for (int i = 0; i < depth; ++i) text += record("S" + std::to_string(i) + " = BEGINSET", ++sequence);
  text += record(point, ++sequence) + record("H = END", ++sequence);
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
