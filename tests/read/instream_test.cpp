// The input stream: delimited and fixed reads over records, error queries
// and their places, the end of a statement, and the way a reader skips to
// the next one.
#include "vda/read/vdaInStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "read/read_support.h"

namespace {

using vdatest::lines;
using vdatest::record;
using vdatest::StreamOn;
using Codes = std::set<int>;

constexpr double inf = std::numeric_limits<double>::infinity();

std::string read_name(vdaInStream& stream) {
  utString name;
  stream.read_name_reference(name);
  return name.str();
}
double read_double(vdaInStream& stream) {
  double value = -1.0;
  stream.read_double(value);
  return value;
}
int read_integer(vdaInStream& stream) {
  int value = -1;
  stream.read_integer(value);
  return value;
}
std::string read_string(vdaInStream& stream, unsigned int n) {
  utString text("unset");
  stream.read_string(n, text);
  return text.str();
}

// Resets and reads the name declaration and the keyword of a statement.
std::pair<std::string, std::string> start_statement(vdaInStream& stream) {
  EXPECT_EQ(stream.reset(), 1);
  utString name, keyword;
  stream.read_name_declaration(name);
  stream.read_type(keyword);
  return {name.str(), keyword.str()};
}

// ---------------------------------------------------------------- delimited reads

TEST(InStreamDelimited, NameKeywordAndValuesThroughTheirDelimiters) {
  StreamOn on(lines({record("  P1   = POINT / 1.5,2.5 ,3.", 1), record("P2 = POINT / 4.,5.,6.", 2)}));
  vdaInStream& in = on.stream;
  EXPECT_EQ(on.noted(), Codes({vdaIONewStatement})) << "the first record begins a statement";
  EXPECT_EQ(start_statement(in), std::make_pair(std::string("P1"), std::string("POINT")));
  EXPECT_EQ(on.column(), 16) << "after the \"/\"";

  EXPECT_EQ(read_double(in), 1.5);  // fast
  EXPECT_EQ(on.column(), 21);
  EXPECT_EQ(on.noted(), Codes({vdaIOValuePresent}));
  EXPECT_EQ(read_double(in), 2.5);  // slow: a blank before the delimiter
  EXPECT_EQ(on.column(), 26);
  EXPECT_EQ(on.noted(), Codes({vdaIOValuePresent}));

  // The last value runs into the next statement's record.
  EXPECT_EQ(in.statement_ended(), 0);
  EXPECT_EQ(read_double(in), 3.0);
  EXPECT_EQ(on.noted(), Codes({vdaIOValuePresent, vdaIONewStatement}));
  EXPECT_EQ(on.line(), 2);
  EXPECT_EQ(on.column(), 0);
  EXPECT_EQ(in.statement_ended(), 1);

  EXPECT_EQ(start_statement(in), std::make_pair(std::string("P2"), std::string("POINT")));
  EXPECT_EQ(on.noted(), Codes({vdaIOValuePresent})) << "the keyword's; reset emptied the list";
  EXPECT_EQ(read_double(in), 4.0);
}

TEST(InStreamDelimited, ValueFormsAndWhereTheCursorEnds) {
  struct Row {
    const char* text;  // after «X = Y / »
    double value;
    int column;  // after the read
  };
  const Row rows[] = {
      {"1.5,", 1.5, 12},
      {"1.5 ,", 1.5, 13},
      {"1.5D2,", 150.0, 14},
      {"2.5D,", 2.5, 13},
      {"1.5d3,", 1500.0, 14},
      {"1500,", 1500.0, 13},
      {"1.234568D+007,", 12345680.0, 22},
      {"1.234568D+007  ,", 12345680.0, 24},
      {"1.234568D  +007,", 12345680.0, 24},
      {"  -2.5 ,", -2.5, 16},
      {"1.D2000000000,", inf, 22},
      {"1.D2000000000 ,", inf, 23},
      {"1.D-2147483648,", 0.0, 23},
      {"1.D-2147483648 ,", 0.0, 24},
      {",", 0.0, 9},
      {"  ,", 0.0, 11},
  };
  for (const Row& row : rows) {
    StreamOn on(lines({record(std::string("X = Y / ") + row.text + "9.", 1)}));
    start_statement(on.stream);
    EXPECT_EQ(read_double(on.stream), row.value) << row.text;
    EXPECT_EQ(on.column(), row.column) << row.text;
    EXPECT_EQ(read_double(on.stream), 9.0) << "the next value follows on " << row.text;
  }
}

// Blanks before a value are passed over eight at a time where the record
// holds them, one at a time near its end: at every offset the value, the
// place of its field and the place of its first character come out alike,
// on the record of the delimiter and on the next one.
TEST(InStreamDelimited, BlanksBeforeAValueAtEveryOffset) {
  for (int blanks = 0; blanks <= 57; ++blanks) {
    const std::string first = record("X = Y / 1.," + std::string(static_cast<std::size_t>(blanks), ' ') + "2.5,", 1);
    StreamOn on(lines({first, record("7.", 2)}));
    start_statement(on.stream);
    EXPECT_EQ(read_double(on.stream), 1.0);
    EXPECT_EQ(read_double(on.stream), 2.5) << blanks << " blanks";
    EXPECT_EQ(on.stream.value_place().column, 11) << blanks << " blanks";
    EXPECT_EQ(on.stream.last_value_place().line, 1) << blanks << " blanks";
    EXPECT_EQ(on.stream.last_value_place().column, 11 + blanks) << blanks << " blanks";
    EXPECT_EQ(read_double(on.stream), 7.0) << blanks << " blanks";
  }
  for (int blanks = 0; blanks <= 68; ++blanks) {
    const std::string next = record(std::string(static_cast<std::size_t>(blanks), ' ') + "2.5,", 2);
    StreamOn on(lines({record("X = Y / 1.,", 1), next, record("7.", 3)}));
    start_statement(on.stream);
    EXPECT_EQ(read_double(on.stream), 1.0);
    EXPECT_EQ(read_double(on.stream), 2.5) << blanks << " blanks";
    EXPECT_EQ(on.stream.value_place().line, 1) << blanks << " blanks";
    EXPECT_EQ(on.stream.value_place().column, 11) << blanks << " blanks";
    EXPECT_EQ(on.stream.last_value_place().line, 2) << blanks << " blanks";
    EXPECT_EQ(on.stream.last_value_place().column, blanks) << blanks << " blanks";
    EXPECT_EQ(read_double(on.stream), 7.0) << blanks << " blanks";
  }
}

TEST(InStreamDelimited, EmptyFieldsReadAsZeroAndNotPresent) {
  StreamOn on(lines({record("P = POINT / 1.,,3., ,7,,A,,", 1)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  struct Step {
    double value;
    bool present;
  };
  for (const Step& step : {Step{1.0, true}, Step{0.0, false}, Step{3.0, true}, Step{0.0, false}}) {
    EXPECT_EQ(read_double(in), step.value);
    EXPECT_EQ(in.error_type(vdaIOValuePresent), step.present ? 1 : 0) << step.value;
  }
  EXPECT_EQ(read_integer(in), 7);
  EXPECT_EQ(read_integer(in), 0);
  EXPECT_EQ(in.error_type(vdaIOValuePresent), 0);
  EXPECT_EQ(read_name(in), "A");
  EXPECT_EQ(read_name(in), "");
  EXPECT_EQ(in.error_type(vdaIOValuePresent), 0);
}

// The notes of a value decoded slowly must not be taken for those of the
// empty field after it, even when nobody asked in between.
TEST(InStreamDelimited, EmptyFieldAfterASlowValueReadsAsNotPresent) {
  StreamOn on(lines({record("P = POINT / 1.5 ,,7 ,,1 2,,", 1)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  EXPECT_EQ(read_double(in), 1.5);
  EXPECT_EQ(read_double(in), 0.0);
  EXPECT_EQ(in.error_type(vdaIOValuePresent), 0);
  EXPECT_EQ(read_integer(in), 7);
  EXPECT_EQ(read_integer(in), 0);
  EXPECT_EQ(in.error_type(vdaIOValuePresent), 0);
  EXPECT_EQ(read_integer(in), 12);
  EXPECT_EQ(read_integer(in), 0);
  EXPECT_EQ(in.errors().size(), 0) << "no embedded blank of the value before either";
}

TEST(InStreamDelimited, ErrorAnswersOneAfterAnyValue) {
  StreamOn on(lines({record("G = GROUP / 5,,", 1)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  EXPECT_EQ(read_integer(in), 5);
  EXPECT_EQ(in.error(), 1);
  EXPECT_EQ(in.error(), 1) << "asked again before the next read: the same list";
  EXPECT_EQ(read_integer(in), 0);
  EXPECT_EQ(in.error(), 0);
}

TEST(InStreamDelimited, IntegerFormsOverflowClamps) {
  struct Row {
    const char* text;
    int value;
    Codes codes;
  };
  const Row rows[] = {
      {"5,", 5, {vdaIOValuePresent}},
      {"-12 ,", -12, {vdaIOValuePresent}},
      {"1 2,", 12, {vdaIOValuePresent, vdaIOEmbeddedBlank}},
      {"12A,", 12, {vdaIOValuePresent, vdaIOBadInteger}},
      {"1.5,", 1, {vdaIOValuePresent, vdaIOBadInteger}},
      {"2147483647,", INT_MAX, {vdaIOValuePresent}},
      {"2147483648,", INT_MAX, {vdaIOValuePresent}},
      {"99999999999,", INT_MAX, {vdaIOValuePresent}},
      {"99999999999 ,", INT_MAX, {vdaIOValuePresent}},
      {"-2147483648,", INT_MIN, {vdaIOValuePresent}},
      {"-99999999999,", INT_MIN, {vdaIOValuePresent}},
      {"-9999999999999999999999999 ,", INT_MIN, {vdaIOValuePresent}},
  };
  for (const Row& row : rows) {
    StreamOn on(lines({record(std::string("G = GROUP / ") + row.text + "9", 1)}));
    start_statement(on.stream);
    EXPECT_EQ(read_integer(on.stream), row.value) << row.text;
    EXPECT_EQ(on.noted(), row.codes) << row.text;
  }
}

// «12345» in columns 68 to 72, «678,» at the start of the next record.
TEST(InStreamDelimited, NumberContinuedOnTheNextRecordIsJoined) {
  std::string first = "G = GROUP / ";
  first.resize(67, ' ');
  first += "12345";
  std::string third = "5D1,";
  third.resize(71, ' ');
  third += "P";  // column 72
  StreamOn on(lines({record(first, 1), record("678,  1.2", 2), record(third, 3), record("1,", 4)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  EXPECT_EQ(read_integer(in), 12345678);
  EXPECT_EQ(on.noted(), Codes({vdaIOValuePresent, vdaIOSplitValue}));
  EXPECT_EQ(on.line(), 2);
  EXPECT_EQ(on.column(), 4);
  EXPECT_EQ(read_double(in), 12.5);  // «1.2», the line break, «5D1»
  EXPECT_EQ(on.noted(), Codes({vdaIOValuePresent, vdaIOEmbeddedBlank, vdaIOSplitValue}));
  EXPECT_EQ(read_name(in), "P1") << "a name is joined without the line break";
}

// The last real of a record, before blanks or right at column 72: however
// the next record goes on (a new statement, a delimiter, more digits, the
// end of the input), the value, its notes and where the cursor stops are
// those of reading it character by character.
TEST(InStreamDelimited, RealAtTheEndOfARecord) {
  auto at_end = [](std::string head, const std::string& value) {
    head.resize(72 - value.size(), ' ');
    return head + value;
  };
  struct Read {
    double value;
    Codes codes;
    int line, column, ended;
  };
  struct Row {
    const char* name;
    std::string text;
    std::vector<Read> reads;  // after the name and the keyword
  };
  const Codes end_codes = {vdaIOEndOfInput, vdaIOBadSequenceField};
  const Row rows[] = {
      {"a new statement after blanks",
       lines({record("P = POINT / 1.,2.,3.5", 1), record("Q = POINT / 1.", 2)}),
       {{1.0, {vdaIOValuePresent}, 1, 15, 0},
        {2.0, {vdaIOValuePresent}, 1, 18, 0},
        {3.5, {vdaIONewStatement, vdaIOValuePresent}, 2, 0, 1}}},
      {"blanks, the line end, blanks and a delimiter",
       lines({record("G = GROUP / 1.5", 1), record("  ,2.5,", 2)}),
       {{1.5, {vdaIOValuePresent}, 2, 3, 0}, {2.5, {vdaIOValuePresent}, 2, 7, 0}}},
      {"column 72, then a delimiter",
       lines({record(at_end("G = GROUP / ", "1.5"), 1), record(",2.5,", 2)}),
       {{1.5, {vdaIOValuePresent}, 2, 1, 0}, {2.5, {vdaIOValuePresent}, 2, 5, 0}}},
      {"blanks, then more digits",
       lines({record("G = GROUP / 1.5", 1), record("25,", 2)}),
       {{1.525, {vdaIOValuePresent, vdaIOEmbeddedBlank, vdaIOSplitValue}, 2, 3, 0}, {0.0, end_codes, 2, 0, 1}}},
      {"column 72, then more digits",
       lines({record(at_end("G = GROUP / ", "1.5"), 1), record("25,", 2)}),
       {{1.525, {vdaIOValuePresent, vdaIOSplitValue}, 2, 3, 0}}},
      {"blanks and a delimiter on the record",
       lines({record("G = GROUP / 1.5   , 2.5,", 1)}),
       {{1.5, {vdaIOValuePresent}, 1, 19, 0}, {2.5, {vdaIOValuePresent}, 1, 24, 0}}},
      {"blanks and more text on the record",
       lines({record("G = GROUP / 1.5  2.5,", 1)}),
       {{1.52, {vdaIOValuePresent, vdaIOEmbeddedBlank, vdaIOBadReal}, 1, 21, 0}}},
      {"the end of the input",
       lines({record("G = GROUP / -7.25D+02", 1)}),
       {{-725.0, {vdaIOEndOfInput, vdaIOBadSequenceField, vdaIOValuePresent}, 1, 0, 1}}},
      {"column 72, then a new statement",
       lines({record(at_end("G = GROUP / ", "1.5"), 1), record("Q = POINT / 1.", 2)}),
       {{1.5, {vdaIONewStatement, vdaIOValuePresent}, 2, 0, 1}}},
      {"a record of blanks, then more digits",
       lines({record("G = GROUP / 1.5", 1), record("", 2), record("2.5", 3)}),
       {{1.52,
         {vdaIOEndOfInput, vdaIOBadSequenceField, vdaIOValuePresent, vdaIOEmbeddedBlank, vdaIOSplitValue,
          vdaIOBadReal},
         3, 0, 1}}},
      {"a bare exponent letter, then its digits",
       lines({record("G = GROUP / 1.5D", 1), record("3,", 2)}),
       {{1500.0, {vdaIOValuePresent, vdaIOEmbeddedBlank, vdaIOSplitValue}, 2, 2, 0}}},
  };
  for (const Row& row : rows) {
    StreamOn on(row.text);
    start_statement(on.stream);
    for (std::size_t i = 0; i < row.reads.size(); ++i) {
      const Read& expected = row.reads[i];
      EXPECT_EQ(read_double(on.stream), expected.value) << row.name << ", read " << i;
      EXPECT_EQ(on.noted(), expected.codes) << row.name << ", read " << i;
      EXPECT_EQ(on.line(), expected.line) << row.name << ", read " << i;
      EXPECT_EQ(on.column(), expected.column) << row.name << ", read " << i;
      EXPECT_EQ(on.stream.statement_ended(), expected.ended) << row.name << ", read " << i;
    }
  }
}

// A read while the buffer is frozen delivers the empty value and moves
// nothing.
TEST(InStreamDelimited, ReadsWhileFrozenGiveEmptyValues) {
  StreamOn on(lines({record("P1 = POINT / 1.", 1), record("P2 = POINT / 4.,5.,6.", 2)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  EXPECT_EQ(read_double(in), 1.0);
  ASSERT_EQ(in.statement_ended(), 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(read_double(in), 0.0);
    EXPECT_EQ(in.error_type(vdaIOValuePresent), 0);
    EXPECT_EQ(read_integer(in), 0);
    EXPECT_EQ(in.error_type(vdaIOValuePresent), 0);
    EXPECT_EQ(read_name(in), "");
    utString name("unset");
    in.read_name_declaration(name);
    EXPECT_EQ(name.str(), "");
    EXPECT_EQ(read_string(in, 5), "");
    int value = -1;
    in.read_integer(3, value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(in.error_type(vdaIOValuePresent), 0);
    EXPECT_EQ(on.line(), 2);
    EXPECT_EQ(on.column(), 0);
  }
  EXPECT_EQ(start_statement(in), std::make_pair(std::string("P2"), std::string("POINT")));
}

// ---------------------------------------------------------------- fixed reads

// The header's reads: the count over the rest of the keyword's record and
// its line end, then each text record as it stands, then its line end.
TEST(InStreamFixed, HeaderReadsRecordsAsTheyStand) {
  struct Row {
    std::string count_text;  // after «H = HEADER /»
    int count;
    bool present;
  };
  const std::string last_columns = std::string(58, ' ') + "23";  // the digits end at column 72
  const Row rows[] = {
      {"   2", 2, true},
      {" 23", 23, true},
      {last_columns, 23, true},
      {" +0000002", 2, true},
      {"", 0, false},
  };
  const std::string text_one = "VDAFS VERSION      : 2.0";
  const std::string text_two = std::string(30, ' ') + "TEXT WITH BLANKS AROUND IT   ";
  for (const Row& row : rows) {
    StreamOn on(lines({record("H = HEADER /" + row.count_text, 1), record(text_one, 2), record(text_two, 3),
                       record("P1 = POINT / 1.,2.,3.", 4)}));
    vdaInStream& in = on.stream;
    start_statement(in);
    const int column = on.column();
    ASSERT_EQ(column, 12);
    int count = -1;
    in.read_integer(static_cast<unsigned int>(73 - column), count);
    EXPECT_EQ(count, row.count) << '"' << row.count_text << '"';
    EXPECT_EQ(in.error_type(vdaIOValuePresent), row.present ? 1 : 0) << '"' << row.count_text << '"';
    EXPECT_EQ(on.line(), 2) << "the line feed was stepped over: " << row.count_text;
    EXPECT_EQ(on.column(), 0);

    std::string expected = text_one;
    expected.resize(72, ' ');
    EXPECT_EQ(read_string(in, 72), expected);
    EXPECT_EQ(on.column(), 72);
    EXPECT_EQ(read_string(in, 1), "\n");
    EXPECT_EQ(on.line(), 3);
    EXPECT_EQ(on.column(), 0);
    expected = text_two;
    expected.resize(72, ' ');
    EXPECT_EQ(read_string(in, 72), expected);
    EXPECT_EQ(in.statement_ended(), 0);
    EXPECT_EQ(read_string(in, 1), "\n");
    EXPECT_EQ(in.statement_ended(), 1);
    EXPECT_EQ(in.error_type(vdaIONewStatement), 1);
    EXPECT_EQ(start_statement(in), std::make_pair(std::string("P1"), std::string("POINT")));
  }
}

// Whatever the width, a fixed read takes characters of the current record
// only: within it exactly those characters, beyond its end no more than it
// holds. The sanitizer build checks that no byte past the record is read.
TEST(InStreamFixed, FieldsNeverReachPastTheRecordArea) {
  std::string text;
  for (int i = 0; i < 72; ++i) text += static_cast<char>('A' + i % 26);
  const std::string area = text + "\n" + "      1";  // as the decoders see it
  const unsigned int widths[] = {0, 1, 7, 8, 9, 40, 71, 72, 73, 74, 79, 80, 81, 82, 200, 100000, UINT_MAX};
  for (unsigned int start : {0u, 1u, 40u, 71u, 72u}) {
    for (unsigned int n : widths) {
      for (bool as_text : {true, false}) {
        StreamOn on(lines({record(text, 1), record("NEXT", 2)}));
        vdaInStream& in = on.stream;
        if (start > 0) read_string(in, start);
        ASSERT_EQ(on.column(), static_cast<int>(start));
        const unsigned int available = 80 - start;
        if (as_text) {
          const std::string value = read_string(in, n);
          EXPECT_LE(value.size(), available) << "start " << start << " width " << n;
          if (n <= available) EXPECT_EQ(value, area.substr(start, n)) << "start " << start << " width " << n;
        } else {
          int value = -1;
          in.read_integer(n, value);
          // The text holds no digit; a field from the line feed on reaches
          // the sequence field's «1», which it takes as it stands.
          const int expected = start == 72 && n >= 8 ? 1 : 0;
          EXPECT_EQ(value, expected) << "start " << start << " width " << n;
        }
        if (n > 0 && n <= available) {
          const bool passed_text = start + n >= 73;
          EXPECT_EQ(on.line(), passed_text ? 2 : 1) << "start " << start << " width " << n;
          EXPECT_EQ(on.column(), passed_text ? 0 : static_cast<int>(start + n)) << "start " << start << " width " << n;
        } else {
          // Nothing to step over, or a field that does not fit the record.
          EXPECT_EQ(on.line(), 1) << "start " << start << " width " << n;
          EXPECT_EQ(on.column(), static_cast<int>(start)) << "start " << start << " width " << n;
        }
        // The record is intact: what is left of it reads as it stood.
        if (on.line() == 1) {
          EXPECT_EQ(read_string(in, 73 - static_cast<unsigned int>(on.column())),
                    area.substr(static_cast<std::size_t>(on.column()), 73 - static_cast<std::size_t>(on.column())));
        }
        EXPECT_EQ(read_name(in), "NEXT") << "start " << start << " width " << n;
      }
    }
  }
}

// A fixed integer field is read within its width, whichever mode reads it.
TEST(InStreamFixed, FixedIntegerReadsOnlyItsField) {
  StreamOn on(lines({record("G = GROUP / 12    7", 1), record("NEXT", 2)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  ASSERT_EQ(on.column(), 11);
  int value = -1;
  in.read_integer(4, value);  // « 12 »: slow, the blank inside the field
  EXPECT_EQ(value, 12);
  EXPECT_EQ(on.column(), 15);
  in.read_integer(4, value);  // «   7»: fast, the digits end the field
  EXPECT_EQ(value, 7);
  EXPECT_EQ(on.column(), 19);
  in.read_integer(2, value);  // «  »
  EXPECT_EQ(value, 0);
  EXPECT_EQ(in.error_type(vdaIOValuePresent), 0);
}

// ---------------------------------------------------------------- errors

TEST(InStreamErrors, CollectedRecordsCarryTheLineAndColumnOfTheCursor) {
  StreamOn on(lines({record("A = B / 1 2,3", 30), "$$ comment", record("C = D / 4", 40)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  EXPECT_EQ(read_integer(in), 12);
  ASSERT_EQ(on.column(), 12);
  ASSERT_EQ(on.line(), 30);
  const vdaIOErrorcoDynArr& errors = in.errors();
  EXPECT_EQ(vdatest::codes(errors), Codes({vdaIOValuePresent, vdaIOEmbeddedBlank}));
  for (const vdaIOError& error : errors) {
    EXPECT_EQ(error.line(), 30);
    EXPECT_EQ(error.column(), 12);
  }

  EXPECT_EQ(read_integer(in), 3);  // runs into the next statement
  EXPECT_EQ(vdatest::codes(in.errors()), Codes({vdaIOValuePresent, vdaIONewStatement}));
  for (const vdaIOError& error : in.errors()) {
    EXPECT_EQ(error.line(), 40);
    EXPECT_EQ(error.column(), 0);
  }
}

// The end of the input is stamped with the place of the last record read,
// not with the cleared record that the failed load left.
TEST(InStreamErrors, EndOfInputStandsAfterTheLastRecord) {
  StreamOn on(lines({record("P1 = POINT / 1.,2.,3.", 70)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  read_double(in);
  read_double(in);
  EXPECT_EQ(read_double(in), 3.0);
  EXPECT_EQ(in.error_type(vdaIOEndOfInput), 1);
  EXPECT_EQ(in.error_type(vdaIOStreamFailure), 0) << "a normal end is no failure";
  for (const vdaIOError& error : in.errors()) EXPECT_EQ(error.line(), 70) << error.error_type();
  EXPECT_EQ(in.statement_ended(), 1);
  EXPECT_EQ(in.reset(), 0);
}

// Asking whether the statement has ended collects nothing, so the codes that
// the reader asks for afterwards are all still there.
TEST(InStreamErrors, StatementEndedLeavesTheCodesAlone) {
  StreamOn on(lines({record("G = GROUP / 2,A,B", 1), record("P2 = POINT / 1.,2.,3.", 2)}));
  vdaInStream& in = on.stream;
  EXPECT_EQ(in.statement_ended(), 1) << "frozen at the first statement";
  start_statement(in);
  EXPECT_EQ(in.statement_ended(), 0);
  EXPECT_EQ(read_integer(in), 2);
  EXPECT_EQ(in.statement_ended(), 0);
  EXPECT_EQ(read_name(in), "A");
  EXPECT_EQ(read_name(in), "B");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(in.statement_ended(), 1);
  EXPECT_EQ(in.error_type(vdaIONewStatement), 1);
  EXPECT_EQ(in.statement_ended(), 1);
  EXPECT_EQ(in.error_type(vdaIONewStatement), 1);
}

// An entity that asks about its codes and then reads once more has moved
// the new-statement code out of the reader's sight; skipping must then not
// load past the record that begins the next statement.
TEST(InStreamErrors, SkipLineWhileFrozenAtANewStatementKeepsItsFirstRecord) {
  StreamOn on(lines({record("G = GROUP / 1,A", 1), record("P2 = POINT / 1.,2.,3.", 2),
                     record("P3 = POINT / 4.,5.,6.", 3)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  EXPECT_EQ(read_integer(in), 1);
  EXPECT_EQ(read_name(in), "A");
  EXPECT_EQ(in.error_type(vdaIOValuePresent), 1);  // collects the new-statement code too
  EXPECT_EQ(read_name(in), "");                    // one read too many
  EXPECT_EQ(in.error_type(vdaIONewStatement), 0);

  // The reader's recovery: skip until the next statement or the end.
  int skips = 0;
  while (!in.error_type(vdaIONewStatement) && !in.error_type(vdaIOEndOfInput) && skips < 10) {
    in.skip_line();
    ++skips;
  }
  EXPECT_EQ(skips, 1);
  EXPECT_EQ(in.error_type(vdaIONewStatement), 1);
  EXPECT_EQ(start_statement(in), std::make_pair(std::string("P2"), std::string("POINT")));
}

TEST(InStreamErrors, SkipLineAbandonsTheRestOfTheRecord) {
  StreamOn on(lines({record("X = UNKNOWN / 1,2,", 1), record("3,4,", 2), record("5,6", 3),
                     record("P2 = POINT / 1.,2.,3.", 4)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  EXPECT_EQ(read_integer(in), 1);
  in.skip_line();
  EXPECT_EQ(on.line(), 2);
  EXPECT_EQ(on.column(), 0);
  EXPECT_EQ(read_integer(in), 3);
  in.skip_line();
  in.skip_line();
  EXPECT_EQ(in.error_type(vdaIONewStatement), 1);
  EXPECT_EQ(on.line(), 4);
  EXPECT_EQ(start_statement(in), std::make_pair(std::string("P2"), std::string("POINT")));
}

TEST(InStreamErrors, AfterASequenceErrorResetFailsEveryTime) {
  StreamOn on(lines({record("G = GROUP / 2,A,", 5), record("B", 3), record("P2 = POINT / 1.,2.,3.", 6)}));
  vdaInStream& in = on.stream;
  start_statement(in);
  EXPECT_EQ(read_integer(in), 2);
  EXPECT_EQ(read_name(in), "A");
  EXPECT_EQ(read_name(in), "") << "the out-of-order record is never decoded";
  EXPECT_EQ(in.error_type(vdaIOSequenceOrder), 1);
  EXPECT_EQ(on.line(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in.reset(), 0);
  in.skip_line();
  EXPECT_EQ(in.error_type(vdaIONewStatement), 1);
  EXPECT_EQ(in.reset(), 0) << "the statement after it is not read";
}

// ---------------------------------------------------------------- the reader's loop

// The calling order of the file reader over a file with comment and blank
// records, continuation records, an unknown statement and leftovers.
TEST(InStreamReader, CallingOrderReadsEveryStatementOnce) {
  const std::string text = lines({
      "$$ a file as a reader meets it",
      record("G1 = GROUP / 2,A,", 10),
      record("  B", 20),
      std::string(80, ' '),
      record("U = UNKNOWN / 1,2,3,", 30),
      record("4,5,6", 40),
      "",
      record("P1=POINT/1.,2.,3.,EXTRA,EXTRA", 50),
      "$$ trailing comment",
      record("HDR = END", 60),
  });
  StreamOn on(text);
  vdaInStream& in = on.stream;
  std::vector<std::string> statements;
  std::vector<int> lines_at_start;
  while (in.reset()) {
    lines_at_start.push_back(on.line());
    utString name, keyword;
    in.read_name_declaration(name);
    in.read_type(keyword);
    statements.push_back(name.str() + " " + keyword.str());
    if (keyword == "GROUP") {
      EXPECT_EQ(read_integer(in), 2);
      EXPECT_EQ(read_name(in), "A");
      EXPECT_EQ(read_name(in), "B");
    } else if (keyword == "POINT") {
      for (double expected : {1.0, 2.0, 3.0}) EXPECT_EQ(read_double(in), expected);
    }
    int skips = 0;
    while (!in.error_type(vdaIONewStatement) && !in.error_type(vdaIOEndOfInput) && skips < 100) {
      in.skip_line();
      ++skips;
    }
    EXPECT_EQ(in.error_type(vdaIOStreamFailure), 0) << name.str();
  }
  EXPECT_EQ(statements, (std::vector<std::string>{"G1 GROUP", "U UNKNOWN", "P1 POINT", "HDR END"}));
  EXPECT_EQ(lines_at_start, (std::vector<int>{10, 30, 50, 60}));
  EXPECT_EQ(in.error_type(vdaIOEndOfInput), 1);
  EXPECT_EQ(in.error_type(vdaIOStreamFailure), 0);
}

// ---------------------------------------------------------------- failing input

TEST(InStreamFailure, StreamGoingBadEndsTheReadWithItsCodesKept) {
  const std::string text = lines({record("G = GROUP / 3,A,", 1), record("B,C", 2), record("P = POINT / 1.", 3)});
  vdatest::FailingStreamBuffer source(text.substr(0, 81 + 2));  // «B,» arrives, then the stream fails
  std::istream in(&source);
  vdaInStream stream(in);
  start_statement(stream);
  EXPECT_EQ(read_integer(stream), 3);
  EXPECT_EQ(read_name(stream), "A");
  EXPECT_EQ(read_name(stream), "") << "the broken record is dropped, not decoded";
  EXPECT_EQ(stream.statement_ended(), 1);
  EXPECT_EQ(stream.error_type(vdaIOStreamBad), 1);
  EXPECT_EQ(stream.error_type(vdaIOStreamFailure), 1);
  EXPECT_EQ(stream.error_type(vdaIOEndOfInput), 1) << "a reader skipping to the end stops";
  int line = 0, column = 0;
  stream.position(line, column);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(stream.reset(), 0);
  EXPECT_EQ(stream.error_type(vdaIOStreamFailure), 1) << "a failed reset keeps the list";
  EXPECT_EQ(stream.error_type(vdaIOStreamBad), 1);
  stream.skip_line();
  EXPECT_EQ(stream.error_type(vdaIOStreamFailure), 1) << "skipping on meets the failure again";
  EXPECT_EQ(stream.reset(), 0);
}

TEST(InStreamFailure, HostStreamWithExceptionsGetsItsMaskBack) {
  const std::ios::iostate mask = std::ios::failbit | std::ios::badbit | std::ios::eofbit;
  std::istringstream in(lines({record("P1 = POINT / 1.,2.,3.", 1), "X"}));
  in.exceptions(mask);
  EXPECT_NO_THROW({
    vdaInStream stream(in);
    start_statement(stream);
    for (int i = 0; i < 5; ++i) read_double(stream);
    stream.skip_line();
    EXPECT_EQ(stream.error_type(vdaIOStreamFailure), 1);
    EXPECT_EQ(stream.reset(), 0);
  });
  EXPECT_EQ(in.exceptions(), mask);
}

TEST(InStreamFailure, NulByteReadsAsABlankAndIsNoted) {
  std::string statement = record("P1 = POINT / 1 ,2.,3.", 1);
  statement[14] = '\0';  // the blank after «1»
  StreamOn on(statement + "\n");
  vdaInStream& in = on.stream;
  start_statement(in);
  EXPECT_EQ(read_double(in), 1.0);
  EXPECT_EQ(in.error_type(vdaIONulCharacter), 1);
  EXPECT_EQ(read_double(in), 2.0);
}

// A value that runs over more records than a decoder holds characters is
// lost as a whole; the read goes on after it.
TEST(InStreamFailure, ValueTooLongToHoldIsLostNotShortened) {
  const int records = vdaDecoder::max_value_length / 72 + 10;
  std::string text = record("P = POINT / 1", 1) + "\n";
  for (int i = 0; i < records; ++i) text += record(std::string(72, '0'), i + 2) + "\n";
  text += record("0,5.,", records + 2) + "\n";
  text += record(std::string(72, 'N'), records + 3) + "\n";
  for (int i = 0; i < records; ++i) text += record(std::string(72, 'N'), records + 4 + i) + "\n";
  text += record("N,7.", 2 * records + 4) + "\n";
  StreamOn on(text);
  vdaInStream& in = on.stream;
  start_statement(in);
  EXPECT_EQ(read_double(in), 0.0);
  EXPECT_EQ(in.error_type(vdaIOValueLost), 1);
  EXPECT_EQ(in.error_type(vdaIOSplitValue), 1);
  EXPECT_EQ(read_double(in), 5.0);
  EXPECT_EQ(in.error_type(vdaIOValueLost), 0);
  EXPECT_EQ(read_name(in), "");
  EXPECT_EQ(in.error_type(vdaIOValueLost), 1);
  EXPECT_EQ(read_double(in), 7.0);
}

}  // namespace

// ---------------------------------------------------------------- the engine's decode

namespace {

// A class built on the engine, composing a delimited decode from its
// protected steps.
class StepwiseEngine : public vdaIOEngine {
 public:
  using vdaIOEngine::vdaIOEngine;
  void decode_by_steps(vdaDecoder& decoder) {
    configure_for_decode(&decoder);
    decoder.reset_fast_decode();
    pre_decode();
    if (fast_decode()) return;
    decoder.reset_slow_decode();
    slow_decode();
    decoder.decode();
  }
};

// What one read gave: the value as text, the codes noted, and the place.
struct Outcome {
  std::string value;
  Codes codes;
  int line, column, ended;
  bool operator==(const Outcome& o) const {
    return value == o.value && codes == o.codes && line == o.line && column == o.column && ended == o.ended;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "«" << o.value << "» codes";
  for (int code : o.codes) out << ' ' << code;
  return out << " at " << o.line << ':' << o.column << (o.ended ? " ended" : "");
}

// Reads a statement's name, keyword and then `reals` reals (or names, when
// `names`), each through `decode(decoder, delimiter)` of an engine.
template <class Engine, class Decode>
std::vector<Outcome> read_with_engine(Engine& engine, int reals, bool names, Decode decode) {
  std::vector<Outcome> outcomes;
  vdaNameDecoder name;
  vdaDoubleDecoder real;
  auto take = [&](std::string value) {
    vdaIOErrorcoDynArr list;
    engine.collect_errors(list);
    int line = 0, column = 0;
    engine.position(line, column);
    outcomes.push_back({std::move(value), vdatest::codes(list), line, column, engine.statement_ended()});
  };
  EXPECT_EQ(engine.reset(), 1);
  decode(name, '=');
  take(name.decoded_value().str());
  decode(name, '/');
  take(name.decoded_value().str());
  for (int k = 0; k < reals; ++k) {
    if (names) {
      decode(name, ',');
      take(name.decoded_value().str());
    } else {
      decode(real, ',');
      take(std::to_string(real.decoded_value()));
    }
  }
  return outcomes;
}

}  // namespace

// The stream's own decoders take shortcuts; a host's decoder given to the
// engine, and a decode composed of the engine's steps, go the general way.
// All three end alike: same value, codes, record, column and end.
TEST(InStreamEngine, EveryDecodeOfAValueEndsAlike) {
  struct Row {
    const char* name;
    std::string text;
    int values;
    bool names;
  };
  const Row rows[] = {
      {"reals fast and slow", lines({record("  P1   = POINT / 1.5,2.5 ,3.", 1), record("P2 = POINT / 4.", 2)}), 3, false},
      {"a real before blanks and a new statement", lines({record("P = POINT / 1.,2.,3.5", 1), record("Q = A / 1.", 2)}), 3,
       false},
      {"a real before blanks, the line end and a delimiter", lines({record("G = GROUP / 1.5", 1), record("  ,2.5,", 2)}),
       2, false},
      {"a real continued on the next record", lines({record("G = GROUP / 1.5", 1), record("25,", 2)}), 2, false},
      {"a real before blanks and more text", lines({record("G = GROUP / 1.5  2.5,", 1)}), 1, false},
      {"a real at the end of the input", lines({record("G = GROUP / -7.25D+02", 1)}), 1, false},
      {"a bare exponent, then its digits", lines({record("G = GROUP / 1.5D", 1), record("3,", 2)}), 1, false},
      {"signs, points and exponents", lines({record("G = GROUP / +.5, -1.E3 ,1.5d2,,  ,x1,1x,", 1)}), 7, false},
      {"names on the record", lines({record("S = SET / P1,  P 2 ,C1", 1), record("T = SET / P3", 2)}), 3, true},
      {"a name split over records", lines({record("S = SET / CURVE", 1), record("  12,P1,", 2)}), 2, true},
  };
  for (const Row& row : rows) {
    std::istringstream in_stream(row.text), in_engine(row.text), in_steps(row.text);
    vdaInStream stream(in_stream);
    // The stream as the engine-driven readers see it: value, codes, place.
    std::vector<Outcome> by_stream;
    auto take = [&](std::string value) {
      int line = 0, column = 0;
      stream.position(line, column);
      by_stream.push_back({std::move(value), vdatest::codes(stream.errors()), line, column, stream.statement_ended()});
    };
    ASSERT_EQ(stream.reset(), 1) << row.name;
    utString text;
    stream.read_name_declaration(text);
    take(text.str());
    stream.read_type(text);
    take(text.str());
    for (int k = 0; k < row.values; ++k) {
      if (row.names) {
        stream.read_name_reference(text);
        take(text.str());
      } else {
        double value = 0;
        stream.read_double(value);
        take(std::to_string(value));
      }
    }

    vdaIOEngine engine(in_engine);
    const std::vector<Outcome> by_engine =
        read_with_engine(engine, row.values, row.names, [&](vdaDecoder& decoder, char delimiter) {
          engine.configure_for_decode(&decoder);
          engine.configure_delimiter(delimiter);
          engine.decode();
        });
    StepwiseEngine steps(in_steps);
    const std::vector<Outcome> by_steps =
        read_with_engine(steps, row.values, row.names, [&](vdaDecoder& decoder, char delimiter) {
          steps.configure_delimiter(delimiter);
          steps.decode_by_steps(decoder);
        });
    ASSERT_EQ(by_engine.size(), by_stream.size()) << row.name;
    for (std::size_t k = 0; k < by_stream.size(); ++k) {
      EXPECT_EQ(by_engine[k], by_stream[k]) << row.name << ", read " << k;
      EXPECT_EQ(by_steps[k], by_stream[k]) << row.name << ", read " << k;
    }
  }
}
