// The line buffer: cutting the input into records, skipping comment and
// blank records, the sequence check, statement starts, the freeze, and the
// ways the input ends.
#include "vda/read/vdaBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <streambuf>
#include <sstream>
#include <string>
#include <vector>

#include "read/read_support.h"

namespace {

using vdatest::BufferOn;
using vdatest::collect;
using vdatest::lines;
using vdatest::record;
using vdatest::record_with_field;
using vdatest::text_area;
using vdatest::TrickleBuffer;
using Codes = std::set<int>;

// What one load of a record left: its number, its text, the codes noted
// during the load and whether the buffer froze.
struct Load {
  int line;
  std::string text;
  Codes codes;
  int frozen;
};

std::ostream& operator<<(std::ostream& out, const Load& load) {
  out << "{line " << load.line << ", \"" << load.text.substr(0, 20) << "...\", codes";
  for (int code : load.codes) out << ' ' << code;
  return out << ", frozen " << load.frozen << '}';
}

Load current(vdaBuffer& buffer) {
  int line = 0, column = 0;
  buffer.position(line, column);
  return {line, text_area(buffer), collect(buffer), buffer.frozen()};
}

// The first `count` loads of a text: the one made by the constructor, then
// one per skip_line, each after a reset (which unfreezes at a statement
// start and changes nothing after a fatal error).
std::vector<Load> loads(const std::string& text, int count) {
  BufferOn on(text);
  std::vector<Load> result;
  result.push_back(current(on.buffer));
  for (int i = 1; i < count; ++i) {
    on.buffer.reset();
    on.buffer.skip_line();
    result.push_back(current(on.buffer));
  }
  return result;
}

// A statement record's text area as the buffer shows it: padded to 72
// columns (the line feed at column 73 is not part of it).
std::string padded(std::string text) {
  text.resize(72, ' ');
  return text;
}

// The same while the buffer is frozen at the record: its first column then
// holds the zero character of the freeze.
std::string frozen_text(std::string text) {
  text = padded(text);
  text[0] = '\0';
  return text;
}

const std::string cleared(72, '\0');

// ---------------------------------------------------------------- records

TEST(BufferRecord, FirstStatementRecordIsLoadedFrozenAtColumnOne) {
  BufferOn on(lines({record("P1 = POINT / 1.,2.,3.", 1)}));
  vdaBuffer& buffer = on.buffer;
  EXPECT_EQ(buffer.capacity(), 80);
  int line = 0, column = -1;
  buffer.position(line, column);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(buffer.frozen(), 1);
  EXPECT_EQ(*buffer, '\0');
  EXPECT_EQ(collect(buffer), Codes({vdaIONewStatement}));

  ASSERT_EQ(buffer.reset(), 1);
  EXPECT_EQ(buffer.frozen(), 0);
  EXPECT_EQ(*buffer, 'P');
  EXPECT_EQ(text_area(buffer), padded("P1 = POINT / 1.,2.,3."));
  // The decoders see 72 characters of text and a line break, then the rest
  // of the sequence field and the end of the record area.
  EXPECT_EQ(buffer()[72], '\n');
  EXPECT_EQ(std::string(buffer() + 73), "      1");
  EXPECT_EQ(buffer.remaining(), 80u);
}

// Lines of 79, 80, 81 and more characters: a record takes at most 80, the
// rest spills into a record of its own, a shorter one is padded with blanks.
TEST(BufferRecord, RecordLengths) {
  const std::string first = record("CONTINUATION ONE", 1);
  const std::string second = record("CONTINUATION TWO", 2);
  struct Row {
    const char* name;
    std::string text;
    Load expected;  // the second load
  };
  const Row rows[] = {
      {"80 columns", lines({first, second}), {2, padded("CONTINUATION TWO"), {}, 0}},
      // Column 80 is padded with a blank: the field reads «      2 ».
      {"79 columns", lines({first, second.substr(1)}), {2, frozen_text("ONTINUATION TWO"), {vdaIOBadSequenceField}, 1}},
      // The 81st character is a line of one character.
      {"81 columns", first + "X\n" + second + "\n",
       {0, frozen_text("X"), {vdaIOStreamFailure, vdaIOBadSequenceField}, 1}},
      {"85 columns", first + "XXXXX\n" + second + "\n", {0, frozen_text("XXXXX"), {vdaIOBadSequenceField}, 1}},
      // A spilled blank is a line of one blank: a blank record, skipped.
      {"80 columns and a blank", first + " \n" + second + "\n", {2, padded("CONTINUATION TWO"), {}, 0}},
      {"80 columns and blanks", first + "      \n" + second + "\n", {2, padded("CONTINUATION TWO"), {}, 0}},
      // Two records on one line, no line end between them.
      {"160 columns", first + second + "\n", {2, padded("CONTINUATION TWO"), {}, 0}},
  };
  for (const Row& row : rows) {
    const std::vector<Load> got = loads(row.text, 2);
    EXPECT_EQ(got[0].line, 1) << row.name;
    EXPECT_EQ(got[0].codes, Codes()) << row.name;
    const Load& load = got[1];
    const Load& expected = row.expected;
    EXPECT_EQ(load.line, expected.line) << row.name;
    EXPECT_EQ(load.text, expected.text) << row.name;
    EXPECT_EQ(load.codes, expected.codes) << row.name;
    EXPECT_EQ(load.frozen, expected.frozen) << row.name;
  }
}

// LF, CRLF and no line end at all read the same records; the last one, a
// full 80 characters without a line end, is kept.
TEST(BufferRecord, LineEndsLfCrlfAndNoneReadAlike) {
  const std::string a = record("P1 = POINT / 1.,2.,3.", 10);
  const std::string b = record("1.5,", 20);
  const std::string c = record("P2 = POINT / 4.,5.,6.", 30);
  const std::vector<Load> expected = {
      {10, frozen_text("P1 = POINT / 1.,2.,3."), {vdaIONewStatement}, 1},
      {20, padded("1.5,"), {}, 0},
      {30, frozen_text("P2 = POINT / 4.,5.,6."), {vdaIONewStatement}, 1},
      {30, cleared, {vdaIOEndOfInput, vdaIOBadSequenceField}, 1},
  };
  for (const char* line_end : {"\n", "\r\n", ""}) {
    std::string text = a + line_end + b + line_end + c;
    const std::vector<Load> with_end = loads(text + line_end, 4);
    const std::vector<Load> without_final = loads(text, 4);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(with_end[i].line, expected[i].line) << "line end \\x" << std::hex << int(*line_end) << " load " << i;
      EXPECT_EQ(with_end[i].text, expected[i].text) << "load " << i;
      EXPECT_EQ(with_end[i].codes, expected[i].codes) << "load " << i;
      EXPECT_EQ(with_end[i].frozen, expected[i].frozen) << "load " << i;
      EXPECT_EQ(without_final[i].text, expected[i].text) << "without final line end, load " << i;
      EXPECT_EQ(without_final[i].codes, expected[i].codes) << "without final line end, load " << i;
    }
  }
}

// A carriage return before the line feed of a shorter record stays in its
// text: here it lands in column 80 and spoils the sequence field.
TEST(BufferRecord, CarriageReturnOnAShortRecordStaysInTheRecord) {
  const std::string short_record = record("CONTINUATION", 1).substr(0, 79);
  BufferOn on(short_record + "\r\n" + record("CONTINUATION", 2) + "\r\n");
  EXPECT_EQ(on.buffer()[79], '\r');
  EXPECT_EQ(collect(on.buffer), Codes({vdaIOBadSequenceField}));
  EXPECT_EQ(on.buffer.reset(), 0);
}

// Comment records, blank records and empty lines are dropped within one
// load and take no part in the sequence check.
TEST(BufferRecord, CommentAndBlankRecordsAreSkippedWithoutEffect) {
  const std::string text = lines({
      record("P1 = POINT / 1.,2.,3.", 5),
      record_with_field("$$ a comment whose field is not a number", "NOTANUMB"),
      record("$$ a comment numbered above its neighbours", 99),
      std::string(80, ' '),
      "",
      " ",
      "\r",
      "$$",
      "$$ short comment",
      record("P2 = POINT / 4.,5.,6.", 6),
  });
  vdatest::CallbackCounter callbacks;
  const std::vector<Load> got = loads(text, 2);
  EXPECT_EQ(callbacks.value(), 2);
  EXPECT_EQ(got[1].line, 6);
  EXPECT_EQ(got[1].text, frozen_text("P2 = POINT / 4.,5.,6."));
  EXPECT_EQ(got[1].codes, Codes({vdaIONewStatement}));
}

// A statement record whose text area is all blank is not a blank record:
// its sequence field makes it a statement record.
TEST(BufferRecord, BlankTextWithASequenceFieldIsARecord) {
  const std::vector<Load> got = loads(lines({record("", 1), record("X", 2)}), 2);
  EXPECT_EQ(got[0].line, 1);
  EXPECT_EQ(got[0].text, std::string(72, ' '));
  EXPECT_EQ(got[1].line, 2);
}

// A line of exactly one blank is a blank record; a line of one other
// character notes a stream failure, and its blank sequence field ends the
// read.
TEST(BufferRecord, LineOfOneCharacter) {
  struct Row {
    std::string line;
    Codes codes;  // of the load after the first record
    int line_number;
  };
  const Row rows[] = {
      {" ", {}, 2},
      {std::string(1, '\0'), {vdaIONulCharacter}, 2},  // a NUL reads as a blank
      // The blank field is refused as malformed, not as out of order.
      {"X", {vdaIOStreamFailure, vdaIOBadSequenceField}, 0},
      {"$", {vdaIOStreamFailure, vdaIOBadSequenceField}, 0},
      {"=", {vdaIOStreamFailure, vdaIOBadSequenceField}, 0},
      {"\t", {vdaIOStreamFailure, vdaIOBadSequenceField}, 0},
  };
  for (const Row& row : rows) {
    const std::string text = record("CONTINUATION", 1) + "\n" + row.line + "\n" + record("CONTINUATION", 2) + "\n";
    BufferOn on(text);
    EXPECT_EQ(collect(on.buffer), Codes()) << int(row.line[0]);
    on.buffer.skip_line();
    EXPECT_EQ(collect(on.buffer), row.codes) << int(row.line[0]);
    int line = 0, column = 0;
    on.buffer.position(line, column);
    if (row.line_number != 0) {
      EXPECT_EQ(line, row.line_number) << int(row.line[0]);
      EXPECT_EQ(on.buffer.frozen(), 0) << int(row.line[0]);
    } else {
      EXPECT_EQ(on.buffer.frozen(), 1) << int(row.line[0]);
      EXPECT_EQ(on.buffer.reset(), 0) << int(row.line[0]);
    }
  }
}

// A file that starts with a blank line holding a NUL still connects: the
// NUL is noted but does not block the first reset.
TEST(BufferRecord, NulBytesReadAsBlanksAndAreNoted) {
  std::string statement = record("P1 = POINT / 1.,2.,3.", 1);
  statement[13] = '\0';  // the "1" of the first value
  BufferOn on(std::string(1, '\0') + "\n" + statement + "\n");
  EXPECT_EQ(collect(on.buffer), Codes({vdaIONulCharacter, vdaIONewStatement}));
  ASSERT_EQ(on.buffer.reset(), 1);
  EXPECT_EQ(text_area(on.buffer), padded("P1 = POINT /  .,2.,3."));

  BufferOn unread(std::string(1, '\0') + "\n" + statement + "\n");
  EXPECT_EQ(unread.buffer.reset(), 1) << "an uncollected NUL note must not end the read";
}

// ---------------------------------------------------------------- sequence

TEST(BufferSequence, FieldsAcceptedAndRefused) {
  struct Row {
    const char* field;
    bool accepted;
  };
  const Row rows[] = {
      {"       1", true},  {"00000001", true},  {"+0000001", true}, {"-0000005", true},
      {"    -  1", false}, {"1       ", false}, {"      1 ", false}, {"        ", false},
      {"0000001A", false}, {"ABCDEFGH", false}, {"12 34567", false}, {"1.000000", false},
      {"+       ", false}, {"-", false},
  };
  for (const Row& row : rows) {
    BufferOn on(lines({record_with_field("CONTINUATION", row.field)}));
    const Codes expected = row.accepted ? Codes() : Codes({vdaIOBadSequenceField});
    EXPECT_EQ(collect(on.buffer), expected) << '"' << row.field << '"';
    EXPECT_EQ(on.buffer.frozen(), row.accepted ? 0 : 1) << '"' << row.field << '"';
    if (row.accepted) continue;
    EXPECT_EQ(on.buffer.reset(), 0) << '"' << row.field << '"';
    // After a higher number a malformed field is refused as such, not also
    // as out of order; a statement start on it is still seen.
    BufferOn after(lines({record("CONTINUATION", 9999999), record_with_field("P2 = POINT / 1.", row.field)}));
    collect(after.buffer);
    after.buffer.skip_line();
    EXPECT_EQ(collect(after.buffer), Codes({vdaIOBadSequenceField, vdaIONewStatement})) << '"' << row.field << '"';
    EXPECT_EQ(after.buffer.reset(), 0) << '"' << row.field << '"';
  }
}

// The usual field, blanks then digits, is read as one word; every other
// field goes the general way. Both give the number the general conversion
// gives, refused or not, and characters that a word test could take for a
// blank or a digit are refused.
TEST(BufferSequence, FieldsReadAsTheirNumber) {
  struct Row {
    const char* field;
    int number;
    bool accepted;
  };
  const Row rows[] = {
      {"       1", 1, true},         {"00000001", 1, true},        {"12345678", 12345678, true},
      {"99999999", 99999999, true}, {" 9876543", 9876543, true},  {"  000012", 12, true},
      {"+0000001", 1, true},        {"-0000005", -5, true},       {"\t      7", 7, true},
      {"1       ", 1, false},        {"      1 ", 1, false},       {"12 34567", 12, false},
      {"!      7", 0, false},        {"(     12", 0, false},       {"  ) 1234", 0, false},
      {"@      7", 0, false},        {"      0:", 0, false},       {"0000000/", 0, false},
      {"        ", 0, false},
  };
  for (const Row& row : rows) {
    BufferOn on(lines({record_with_field("CONTINUATION", row.field)}));
    EXPECT_EQ(collect(on.buffer), row.accepted ? Codes() : Codes({vdaIOBadSequenceField})) << '"' << row.field << '"';
    int line = 0, column = 0;
    on.buffer.position(line, column);
    EXPECT_EQ(line, row.number) << '"' << row.field << '"';
    EXPECT_EQ(on.buffer.place().sequence, row.accepted ? row.number : 0) << '"' << row.field << '"';
  }
}

TEST(BufferSequence, NumbersMustAscendGapsAllowed) {
  struct Row {
    std::vector<int> numbers;
    int first_refused;  // index of the record that notes the order, or -1
  };
  const Row rows[] = {
      {{1, 2, 3}, -1}, {{10, 20, 30}, -1}, {{-5, 0, 9999999}, -1},
      {{5, 3}, 1},     {{10, 10}, 1},      {{1, 2, 2, 3}, 2},
  };
  for (const Row& row : rows) {
    std::string text;
    for (int n : row.numbers) text += record("CONTINUATION", n) + "\n";
    BufferOn on(text);
    for (std::size_t i = 0; i < row.numbers.size(); ++i) {
      if (i > 0) on.buffer.skip_line();
      const bool refused = static_cast<int>(i) == row.first_refused;
      EXPECT_EQ(collect(on.buffer), refused ? Codes({vdaIOSequenceOrder}) : Codes())
          << "record " << i << " numbered " << row.numbers[i];
      int line = 0, column = 0;
      on.buffer.position(line, column);
      EXPECT_EQ(line, row.numbers[i]);
      if (refused) break;
    }
    if (row.first_refused >= 0) {
      EXPECT_EQ(on.buffer.frozen(), 1);
      for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(on.buffer.reset(), 0);
    }
  }
}

// ---------------------------------------------------------------- statement starts

TEST(BufferStatementStart, LoneEqualsSignInColumns3To40) {
  struct Row {
    std::string text;
    bool begins;
  };
  const Row rows[] = {
      {"P1 = POINT / 1.,2.,3.", true},
      {"P1=POINT/1.,2.,3.", true},  // "=" in column 3
      {"A = POINT", true},
      {"A= POINT", false},  // column 2
      {"P=POINT/1.,2.,3.", false},
      {"=ABC", false},
      {"A == B", false},
      {"====", false},
      {"$ ======================================", false},
      {"AB==C = D", true},  // the run does not count, the lone one does
      {"A== B", false},
      {std::string(39, ' ') + "=", true},        // column 40
      {std::string(40, ' ') + "=", false},       // column 41
      {std::string(38, ' ') + "==", false},      // columns 39 and 40
      {std::string(39, ' ') + "==", false},      // columns 40 and 41
      {std::string(60, ' ') + "X = Y", false},
      {"1.,2.,3.", false},
  };
  for (const Row& row : rows) {
    BufferOn on(lines({record(row.text, 1)}));
    EXPECT_EQ(collect(on.buffer), row.begins ? Codes({vdaIONewStatement}) : Codes()) << '"' << row.text << '"';
    EXPECT_EQ(on.buffer.frozen(), row.begins ? 1 : 0) << '"' << row.text << '"';
    EXPECT_EQ(on.buffer.reset(), 1) << '"' << row.text << '"';
  }
}

// ---------------------------------------------------------------- cursor, freeze, reset

TEST(BufferCursor, MovesWithinTheTextAndLoadsAtItsEnd) {
  BufferOn on(lines({record("ABCDEFGH", 1), record("IJKLMNOP", 2), record("QRSTUVWX", 3)}));
  vdaBuffer& buffer = on.buffer;
  EXPECT_EQ(*buffer, 'A');
  ++buffer;
  buffer += 2;
  EXPECT_EQ(*buffer, 'D');
  buffer += 69;  // column 73: the line feed
  EXPECT_EQ(*buffer, '\n');
  int line = 0, column = 0;
  buffer.position(line, column);
  EXPECT_EQ(column, 72);
  ++buffer;
  buffer.position(line, column);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(*buffer, 'I');
  buffer += 5;
  buffer += 1000;  // past the end: nothing carried over
  buffer.position(line, column);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(*buffer, 'Q');
}

TEST(BufferFreeze, FrozenBufferDoesNotMoveAndResetRestores) {
  BufferOn on(lines({record("P1 = POINT / 1.,2.,3.", 1), record("P2 = POINT / 4.,5.,6.", 2)}));
  vdaBuffer& buffer = on.buffer;
  buffer += 5;
  buffer.skip_line();
  ++buffer;
  int line = 0, column = 0;
  buffer.position(line, column);
  EXPECT_EQ(line, 1) << "nothing moves while frozen at the first statement";
  EXPECT_EQ(column, 0);

  ASSERT_EQ(buffer.reset(), 1);
  // A second freeze must not save the zero character of the first.
  buffer.freeze();
  buffer.freeze();
  EXPECT_EQ(*buffer, '\0');
  ASSERT_EQ(buffer.reset(), 1);
  EXPECT_EQ(*buffer, 'P');
  EXPECT_EQ(buffer.reset(), 1) << "not frozen: nothing to do";

  // The last value of a statement runs into the next statement's record.
  buffer += 72;
  ++buffer;
  buffer.position(line, column);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(buffer.frozen(), 1);
  EXPECT_EQ(*buffer, '\0');
  EXPECT_EQ(text_area(buffer), '\0' + padded("P2 = POINT / 4.,5.,6.").substr(1));
  ASSERT_EQ(buffer.reset(), 1);
  EXPECT_EQ(text_area(buffer), padded("P2 = POINT / 4.,5.,6."));
}

// A freeze made in mid-record by an outside call: unfreezing abandons the
// rest of that record.
TEST(BufferFreeze, ResetAfterAFreezeInMidRecordLoadsTheNextRecord) {
  BufferOn on(lines({record("CONTINUATION ONE", 1), record("CONTINUATION TWO", 2)}));
  vdaBuffer& buffer = on.buffer;
  buffer += 5;
  buffer.freeze();
  EXPECT_EQ(*buffer, '\0');
  buffer += 3;
  int line = 0, column = 0;
  buffer.position(line, column);
  EXPECT_EQ(column, 5);
  ASSERT_EQ(buffer.reset(), 1);
  buffer.position(line, column);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(buffer.frozen(), 0);
}

// Skipping while frozen at the first record of the next statement must not
// load past it: that record is the next statement's start.
TEST(BufferFreeze, SkipLineAtANewStatementKeepsItsRecord) {
  BufferOn on(lines({record("P1 = POINT / 1.,2.,3.", 1), record("P2 = POINT / 4.,5.,6.", 2),
                     record("P3 = POINT / 7.,8.,9.", 3)}));
  vdaBuffer& buffer = on.buffer;
  ASSERT_EQ(buffer.reset(), 1);
  buffer.skip_line();
  EXPECT_EQ(collect(buffer), Codes({vdaIONewStatement}));
  buffer.skip_line();  // the code was collected: the caller asks again
  buffer.skip_line();
  EXPECT_EQ(collect(buffer), Codes({vdaIONewStatement}));
  int line = 0, column = 0;
  buffer.position(line, column);
  EXPECT_EQ(line, 2);
  ASSERT_EQ(buffer.reset(), 1);
  EXPECT_EQ(text_area(buffer), padded("P2 = POINT / 4.,5.,6."));
}

// After a fatal error skipping goes on loading, frozen, so that a reader can
// look for the next statement or the end.
TEST(BufferFreeze, SkipLineAfterASequenceErrorStaysFrozen) {
  BufferOn on(lines({record("CONTINUATION", 5), record("CONTINUATION", 3), record("MORE", 4),
                     record("P2 = POINT / 4.,5.,6.", 6)}));
  vdaBuffer& buffer = on.buffer;
  buffer.skip_line();
  EXPECT_EQ(collect(buffer), Codes({vdaIOSequenceOrder}));
  buffer.skip_line();
  EXPECT_EQ(buffer.frozen(), 1);
  EXPECT_EQ(*buffer, '\0');
  buffer.skip_line();
  EXPECT_EQ(collect(buffer), Codes({vdaIONewStatement}));
  EXPECT_EQ(buffer.frozen(), 1);
  EXPECT_EQ(buffer.reset(), 0);
  buffer.skip_line();
  EXPECT_EQ(collect(buffer), Codes({vdaIOEndOfInput, vdaIOBadSequenceField}));
  EXPECT_EQ(buffer.reset(), 0);
}

// ---------------------------------------------------------------- callback

TEST(BufferCallback, CalledOncePerLoadIncludingTheFailedOne) {
  vdatest::CallbackCounter callbacks;
  BufferOn on(lines({record("P1 = POINT / 1.,", 1), "$$ comment", "", std::string(80, ' '), record("2.,3.", 2),
                     record("P2 = POINT / 4.,5.,6.", 3)}));
  EXPECT_EQ(callbacks.value(), 1);
  ASSERT_EQ(on.buffer.reset(), 1);
  EXPECT_EQ(callbacks.value(), 1) << "unfreezing at a statement start loads nothing";
  on.buffer.skip_line();
  EXPECT_EQ(callbacks.value(), 2);
  on.buffer.skip_line();
  EXPECT_EQ(callbacks.value(), 3);
  ASSERT_EQ(on.buffer.reset(), 1);
  on.buffer.skip_line();  // meets the end
  EXPECT_EQ(callbacks.value(), 4);
  vdaBuffer::set_line_read_callback(nullptr);
  on.buffer.skip_line();
  EXPECT_EQ(callbacks.value(), 4);
}

// ---------------------------------------------------------------- end of input

TEST(BufferEnd, NormalEndNotesEndOfInputButNoStreamFailure) {
  BufferOn on(lines({record("P1 = POINT / 1.,2.,3.", 7)}));
  vdaBuffer& buffer = on.buffer;
  ASSERT_EQ(buffer.reset(), 1);
  collect(buffer);
  buffer.skip_line();
  EXPECT_EQ(collect(buffer), Codes({vdaIOEndOfInput, vdaIOBadSequenceField}));
  EXPECT_EQ(buffer.frozen(), 1);
  EXPECT_EQ(*buffer, '\0');
  int line = 0, column = 0;
  buffer.position(line, column);
  EXPECT_EQ(line, 7) << "the end stands after the last record read";
  EXPECT_EQ(column, 0);
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(buffer.reset(), 0);
  buffer.skip_line();
  EXPECT_EQ(collect(buffer), Codes({vdaIOEndOfInput, vdaIOBadSequenceField}));
}

TEST(BufferEnd, InputWithoutAStatementRecordFailsTheFirstReset) {
  for (const std::string& text : {std::string(), std::string("\n\n"),
                                  lines({"$$ only comments", std::string(80, ' '), "", " "}),
                                  lines({"$$ no final line end"}, "")}) {
    BufferOn on(text);
    EXPECT_EQ(on.buffer.frozen(), 1);
    EXPECT_EQ(on.buffer.reset(), 0) << "uncollected";
    EXPECT_EQ(collect(on.buffer), Codes({vdaIOEndOfInput, vdaIOBadSequenceField}));
    EXPECT_EQ(on.buffer.reset(), 0) << "collected";
  }
}

// A final record of 80 characters without a line end has met no end and is
// kept; a shorter one ran into the end and is dropped.
TEST(BufferEnd, FinalRecordWithoutLineEnd) {
  const std::string first = record("P1 = POINT / 1.,2.,3.", 1) + "\n";
  const std::string last = record("P2 = POINT / 4.,5.,6.", 2);

  const std::vector<Load> full = loads(first + last, 3);
  EXPECT_EQ(full[1].line, 2);
  EXPECT_EQ(full[1].text, frozen_text("P2 = POINT / 4.,5.,6."));
  EXPECT_EQ(full[1].codes, Codes({vdaIONewStatement}));
  EXPECT_EQ(full[2].codes, Codes({vdaIOEndOfInput, vdaIOBadSequenceField}));

  for (std::size_t length : {79u, 72u, 10u, 1u}) {
    const std::vector<Load> cut = loads(first + last.substr(0, length), 2);
    EXPECT_EQ(cut[1].line, 1) << length;
    EXPECT_EQ(cut[1].text, cleared) << length;
    EXPECT_EQ(cut[1].codes, Codes({vdaIOEndOfInput, vdaIOBadSequenceField})) << length;
  }
}

// A stream that goes bad in mid-file: the load fails, the failure and the
// bad bit are noted (with the end, for readers waiting for it), and the
// read cannot go on.
TEST(BufferEnd, StreamGoingBadEndsTheReadWithItsCodesKept) {
  const std::string text = lines({record("P1 = POINT / 1.,", 1), record("2.,3.", 2), record("P2 = POINT / 4.", 3)});
  const Codes bad = {vdaIOStreamBad, vdaIOEndOfInput, vdaIOStreamFailure, vdaIOBadSequenceField};
  {
    vdatest::FailingStreamBuffer source(text.substr(0, 81 + 40));  // cut inside the second record
    std::istream in(&source);
    vdaBuffer buffer(in);
    ASSERT_EQ(buffer.reset(), 1);
    buffer.skip_line();
    EXPECT_EQ(collect(buffer), bad);
    int line = 0, column = 0;
    buffer.position(line, column);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(buffer.reset(), 0);
    buffer.skip_line();
    EXPECT_EQ(collect(buffer), bad) << "skipping on meets the bad stream again";
    EXPECT_EQ(buffer.reset(), 0);
  }
  {
    BufferOn on(text);
    ASSERT_EQ(on.buffer.reset(), 1);
    on.in.setstate(std::ios::badbit);  // between two records
    on.buffer.skip_line();
    EXPECT_EQ(collect(on.buffer), bad);
    EXPECT_EQ(on.buffer.reset(), 0);
  }
  {
    // A stream handed over already failed delivers no first record.
    std::istringstream in(text);
    in.setstate(std::ios::failbit);
    vdaBuffer buffer(in);
    EXPECT_EQ(collect(buffer), Codes({vdaIOStreamFailure, vdaIOBadSequenceField}));
    EXPECT_EQ(buffer.reset(), 0);
  }
}

// Reads on to the end and beyond; the buffer is destroyed on return.
void read_past_the_end(std::istream& in) {
  vdaBuffer buffer(in);
  EXPECT_EQ(in.exceptions(), std::ios::goodbit) << "cleared while the buffer reads";
  buffer.reset();
  for (int i = 0; i < 5; ++i) buffer.skip_line();
  EXPECT_EQ(buffer.reset(), 0);
}

TEST(BufferEnd, HostStreamWithExceptionsThrowsNothingAndGetsItsMaskBack) {
  const std::ios::iostate mask = std::ios::failbit | std::ios::badbit;
  // A one-character line (fail bit), then the end (fail and end bits).
  const std::string text = lines({record("P1 = POINT / 1.,2.,3.", 1), "X", record("P2", 2)});
  {
    std::istringstream in(text);
    in.exceptions(mask);
    EXPECT_NO_THROW(read_past_the_end(in));
    EXPECT_EQ(in.exceptions(), mask);
  }
  {
    vdatest::FailingStreamBuffer source(text.substr(0, 100));
    std::istream in(&source);
    in.exceptions(mask);
    EXPECT_NO_THROW(read_past_the_end(in));
    EXPECT_EQ(in.exceptions(), mask);
  }
}


// ---------------------------------------------------------------- the host's stream

// Where the stream stands after the buffer's loads, and what it reports.
struct StreamAfter {
  std::size_t taken;
  std::ios::iostate state;
  std::streamsize count;  // gcount
};

bool operator==(const StreamAfter& a, const StreamAfter& b) {
  return a.taken == b.taken && a.state == b.state && a.count == b.count;
}

std::ostream& operator<<(std::ostream& out, const StreamAfter& s) {
  return out << "{taken " << s.taken << ", state " << s.state << ", count " << s.count << '}';
}

// The buffer reads records out of the stream's own storage in blocks when it
// can, and one character at a time when it cannot; either way the stream is
// left exactly where reading character by character leaves it: the line feed
// after a record not yet taken, the count of the last read, the state bits.
TEST(BufferStream, LeftWhereACharacterWiseReadLeavesIt) {
  const std::string statement = record("P1 = POINT / 1.,2.,3.", 1);
  struct Row {
    const char* name;
    std::string text;
    int loads;
    StreamAfter expected;
  };
  const Row rows[] = {
      // Stops at the out-of-order record: its line feed is still to come.
      {"sequence error", lines({statement, record("1.,", 2), record("2.,", 2), record("3.,", 3)}), 3,
       {3 * 81 - 1, std::ios::goodbit, 79}},
      {"short record", lines({statement, "SHORT"}), 2, {81 + 5, std::ios::goodbit, 4}},
      {"one character", lines({statement, "X", record("1.,", 3)}), 2, {81 + 1, std::ios::goodbit, 0}},
      {"longer than 80", statement + "ABC\n" + record("1.,", 3) + "\n", 2, {80 + 3, std::ios::goodbit, 2}},
      {"last record without line end", lines({statement}) + record("P2 = POINT / 4.,5.,6.", 2), 3,
       {2 * 81 - 1, std::ios::eofbit | std::ios::failbit, 0}},
      {"ends inside a record", lines({statement}) + "P2 = POI", 2, {81 + 8, std::ios::eofbit, 7}},
      // Line ends where a record should begin are taken one by one.
      {"blank lines and CR LF", statement + "\r\n\n\n" + lines({record("1.,", 2), record("2.,", 1)}, "\r\n"), 3,
       {80 + 4 + 82 + 80, std::ios::goodbit, 79}},
      {"comment record", lines({statement, "$$ a comment", record("1.,", 1)}), 2, {81 + 13 + 80, std::ios::goodbit, 79}},
  };
  for (const Row& row : rows) {
    for (std::size_t size : {std::size_t{1} << 16, std::size_t{7}, std::size_t{0}}) {
      TrickleBuffer source(row.text, size);
      std::istream in(&source);
      {
        vdaBuffer buffer(in);
        for (int i = 1; i < row.loads; ++i) {
          buffer.reset();
          buffer.skip_line();
        }
        const StreamAfter got{source.taken(), in.rdstate(), in.gcount()};
        EXPECT_EQ(got, row.expected) << row.name << ", storage of " << size;
      }
    }
  }
}

}  // namespace
