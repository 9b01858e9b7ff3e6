// Writes a large, realistic VDA-FS file for the benchmarks: a header, then
// mostly CURVE, SURF, CONS and FACE statements with orders 4 to 10 and reals
// at 7 and 12 significant digits, plus points and point sets.
//
// The layout follows the writer's rules (values separated by ",", a value
// never split, 80-column records with sequence numbers), so the file reads
// back without notes. The output is deterministic for a given size.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "generator.h"

namespace {

class RecordWriter {
 public:
  explicit RecordWriter(std::ostream& out) : m_out(out) {}
  ~RecordWriter() { end_record(); }

  void statement(const std::string& name, const char* keyword) {
    end_record();
    m_text = name + " = " + keyword + " / ";
    m_pending_comma = false;
  }
  void value(const std::string& text) {
    const std::size_t room = text.size() + 1;  // the comma that may follow
    if (m_pending_comma) append(",");
    if (m_text.size() + room > 72) end_record();
    m_text += text;
    m_pending_comma = true;
  }
  /// The closing statement: a name and END, with no slash.
  void end_statement(const std::string& name) {
    end_record();
    m_text = name + " = END";
    end_record();
  }
  void integer(long long v) { value(std::to_string(v)); }
  void real(double v, int precision) { value(format_real(v, precision)); }
  void text_record(const std::string& text) {
    end_record();
    m_text = text;
    m_text.resize(72, ' ');
    end_record();
  }
  std::uint64_t bytes() const { return m_bytes; }

 private:
  void append(const char* text) {
    if (m_text.size() + 1 > 72) end_record();
    m_text += text;
  }
  void end_record() {
    if (m_text.empty()) return;
    m_text.resize(72, ' ');
    char field[16];
    std::snprintf(field, sizeof field, "%8llu\n", static_cast<unsigned long long>(++m_sequence));
    m_out << m_text << field;
    m_bytes += 81;
    m_text.clear();
  }
  static std::string format_real(double v, int precision) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, precision);
    std::string text(buffer, r.ptr);
    std::size_t e = text.find('e');
    std::string mantissa = e == std::string::npos ? text : text.substr(0, e);
    if (mantissa.find('.') == std::string::npos) mantissa += '.';
    if (e == std::string::npos) return mantissa;
    int exponent = std::atoi(text.c_str() + e + 1);
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "D%c%03d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return mantissa + exp_text;
  }

  std::ostream& m_out;
  std::string m_text;
  bool m_pending_comma = false;
  std::uint64_t m_sequence = 0;
  std::uint64_t m_bytes = 0;
};

// A small deterministic generator, so every run produces the same file.
class Random {
 public:
  double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(next() >> 11) / 9007199254740992.0); }
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }

 private:
  std::uint64_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return m_state;
  }
  std::uint64_t m_state = 0x9E3779B97F4A7C15ull;
};

void header(RecordWriter& w) {
  w.statement("HDR", "HEADER");
  w.integer(23);
  const char* labels[] = {"VDAFS VERSION      : 2.0", "NAME               : libvda benchmark",
                          "GENERATING SYSTEM  : vda_generate", "TOLERANCE          : 0.01",
                          "ANGULAR TOLERANCE  : 0.1"};
  for (int i = 0; i < 23; ++i) {
    std::string text = i == 1 ? labels[0] : i == 3 ? labels[1] : i == 7 ? labels[2] : i == 20 ? labels[3]
                     : i == 21 ? labels[4] : std::string(72, i % 10 == 0 ? '*' : '-');
    w.text_record(text);
  }
}


void write_part(RecordWriter& w, Random& random, long long n) {
  const std::string id = std::to_string(n);
  // A surface, a curve on it with its space curve, a face, and some points.
  const int nu = random.between(1, 3), nv = random.between(1, 3);
  w.statement("S" + id, "SURF");
  w.integer(nu);
  w.integer(nv);
  for (int i = 0; i <= nu; ++i) w.real(i, 12);
  for (int j = 0; j <= nv; ++j) w.real(j, 12);
  for (int p = 0; p < nu * nv; ++p) {
    const int ou = random.between(4, 10), ov = random.between(4, 10);
    w.integer(ou);
    w.integer(ov);
    for (int axis = 0; axis < 3; ++axis)
      for (int k = 0; k < ou * ov; ++k) w.real(random.uniform(-1000, 1000), 12);
  }
  const int segments = random.between(1, 4);
  w.statement("C" + id, "CURVE");
  w.integer(segments);
  for (int i = 0; i <= segments; ++i) w.real(i, 12);
  for (int s = 0; s < segments; ++s) {
    const int order = random.between(4, 10);
    w.integer(order);
    for (int axis = 0; axis < 3; ++axis)
      for (int k = 0; k < order; ++k) w.real(random.uniform(-1000, 1000), 12);
  }
  w.statement("K" + id, "CONS");
  w.value("S" + id);
  w.value("C" + id);
  w.real(0.0, 12);
  w.real(segments, 12);
  w.integer(segments);
  for (int i = 0; i <= segments; ++i) w.real(i, 12);
  for (int s = 0; s < segments; ++s) {
    const int order = random.between(4, 10);
    w.integer(order);
    for (int axis = 0; axis < 2; ++axis)
      for (int k = 0; k < order; ++k) w.real(random.uniform(0, 1), 12);
  }
  w.statement("F" + id, "FACE");
  w.value("S" + id);
  w.integer(1);
  w.integer(1);
  w.value("K" + id);
  w.real(0.0, 12);
  w.real(segments, 12);
  w.statement("P" + id, "POINT");
  for (int axis = 0; axis < 3; ++axis) w.real(random.uniform(-5000, 5000), 7);
  if (n % 4 == 0) {
    const int points = random.between(5, 40);
    w.statement("PS" + id, "PSET");
    w.integer(points);
    for (int k = 0; k < points * 3; ++k) w.real(random.uniform(-5000, 5000), 7);
  }
}

}  // namespace

namespace vdabench {

std::uint64_t generate_file(std::ostream& out, double megabytes) {
  const std::uint64_t target = static_cast<std::uint64_t>(megabytes * 1024 * 1024);
  std::uint64_t written = 0;
  {
    RecordWriter w(out);
    Random random;
    header(w);
    for (long long n = 0; w.bytes() < target; ++n) {
      write_part(w, random, n);
    }
    w.end_statement("HDR");
    written = w.bytes();
  }
  return written;
}

}  // namespace vdabench
