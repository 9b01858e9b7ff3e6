// The broken and hostile inputs of the robustness tables, shared by the
// read table (bad_input_test.cpp) and the fix pass (fix_bad_input_test.cpp).
#ifndef VDA_TESTS_ROBUST_BAD_INPUTS_H
#define VDA_TESTS_ROBUST_BAD_INPUTS_H

#include <string>
#include <vector>

#include "support/records.h"

namespace vdatest {

inline const std::string& bad_header() {
  static const std::string text = "H = HEADER / 0";
  return text;
}

inline const std::string& bad_point() {
  static const std::string text = "P1 = POINT / 1.,2.,3.";
  return text;
}

struct BadInput {
  const char* what;
  std::string text;
  std::vector<const char*> kept;      // names that must survive the read
  std::vector<const char*> reported;  // diagnostic codes that must be listed
};

/// Files broken in their records: cut short, binary, bad line ends, bad
/// sequence fields, counts promising more than the statement holds.
inline std::vector<BadInput> broken_files() {
  const std::string& header = bad_header();
  const std::string& point = bad_point();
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

  return {
      {"truncated last record", good.substr(0, good.size() - 30), {"H", "P1", "P2"}, {"missing-end"}},
      {"file cut inside a statement",
       records({header, point, "PS1 = PSET / 3,1.,2.,3.,4.,5.,6.,", "7.,8.,9.", "H = END"}).substr(0, 3 * 81),
       {"H", "P1", "PS1"}, {"missing-end", "incomplete-statement"}},
      {"binary garbage", garbage, {}, {"no-sequence-numbers"}},
      {"NUL byte", nul, {"H", "P1", "P2"}, {"nul-byte"}},
      {"record of one character", one_char, {"H", "P1"}, {"stream-failure", "lost-objects"}},
      {"line longer than 80 characters", long_line, {"H", "P1"}, {"bad-sequence-field", "missing-end"}},
      {"no line ends", no_line_ends, {"H", "P1", "P2"}, {}},
      {"CRLF line ends", crlf, {"H", "P1", "P2"}, {}},
      {"sequence field with letters", letters, {"H", "P1"}, {"bad-sequence-field", "lost-objects"}},
      {"count promising more values", records({header, "PS1 = PSET / 5,1.,2.,3.", point, "H = END"}),
       {"PS1", "P1"}, {"incomplete-statement"}},
  };
}

/// Statements named X with hostile counts and orders, one per entity kind.
inline std::vector<const char*> hostile_statements() {
  return {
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
}

/// A file with a hostile statement between two points.
inline std::string hostile_file(const char* statement) {
  return records({bad_header(), bad_point(), statement, "P9 = POINT / 7.,8.,9.", "H = END"});
}

/// A group naming a member of 5000 characters, continued over many records.
inline std::string long_name_file() {
  const std::string long_name(5000, 'N');
  std::string group = "G1 = GROUP / 2,P1," + long_name;
  std::vector<std::string> lines = {bad_header(), bad_point()};
  for (std::size_t i = 0; i < group.size(); i += 72) lines.push_back(group.substr(i, 72));
  lines.push_back("H = END");
  return records(lines);
}

/// A group of `count` references; member i is called `member(i)`.
template <class MemberName>
inline std::string group_of_references_file(int count, MemberName member) {
  std::string text = record(bad_header(), 1) + record("G2 = GROUP / " + std::to_string(count) + ",", 2);
  std::string line;
  int sequence = 2;
  for (int i = 0; i < count; ++i) {
    const std::string name = member(i) + (i + 1 < count ? "," : "");
    if (line.size() + name.size() > 72) {
      text += record(line, ++sequence);
      line.clear();
    }
    line += name;
  }
  // One statement at a time: the operands of + are not evaluated in order.
  text += record(line, ++sequence);
  text += record("H = END", ++sequence);
  return text;
}

/// A group of `count` references to a name no statement declares.
inline std::string many_references_file(int count) {
  return group_of_references_file(count, [](int) { return std::string("UNDECLARED"); });
}

/// A group of `count` references, each to a name of its own that no
/// statement declares: "U" and `digits` decimal digits.
inline std::string many_undeclared_names_file(int count, std::size_t digits = 7) {
  return group_of_references_file(count, [digits](int i) {
    std::string number = std::to_string(i);
    return "U" + std::string(number.size() < digits ? digits - number.size() : 0, '0') + number;
  });
}

/// `depth` sets opened inside each other, a point in the innermost.
inline std::string nested_sets_file(int depth) {
  std::string text = record(bad_header(), 1);
  text.reserve(static_cast<std::size_t>(depth) * 81 + 200);
  int sequence = 1;
  for (int i = 0; i < depth; ++i) text += record("S" + std::to_string(i) + " = BEGINSET", ++sequence);
  text += record(bad_point(), ++sequence);
  text += record("H = END", ++sequence);
  return text;
}

/// `count` sets one after another, each closed and holding one point.
inline std::string one_point_sets_file(int count) {
  std::string text = record(bad_header(), 1);
  text.reserve(static_cast<std::size_t>(count) * 3 * 81 + 200);
  int sequence = 1;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += record("S" + n + " = BEGINSET", ++sequence);
    text += record("P" + n + " = POINT / 1.,2.,3.", ++sequence);
    text += record("S" + n + " = ENDSET", ++sequence);
  }
  text += record("H = END", ++sequence);
  return text;
}

/// `count` copies of a statement declared as X, named X0, X1, ... in turn.
inline std::string repeated_statement_file(const std::string& statement, int count) {
  const std::string rest = statement.substr(statement.find(" = "));
  std::string text = record(bad_header(), 1);
  text.reserve(static_cast<std::size_t>(count) * 81 + 200);
  int sequence = 1;
  for (int i = 0; i < count; ++i) text += record("X" + std::to_string(i) + rest, ++sequence);
  text += record("H = END", ++sequence);
  return text;
}

}  // namespace vdatest

#endif
