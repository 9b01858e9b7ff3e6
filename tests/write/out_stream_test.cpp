/*
 * Checks vdaOutStream, which turns names, types, numbers and strings into 72-column records. The
 * fixture's tests write values, call finished() to push out the open record, then compare the
 * records cut from the string. They cover three things: layout (moving to the next record,
 * splitting, the delimiter), the lossy note for text that could not be read back, and failures of
 * the destination seen through reset, error_type and finish. A randomized test holds the engine's
 * direct text path to the layout of its encoder path.
 */
#include "vda/write/vdaOutStream.h"

#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "write/write_support.h"

using write_test::FailingBuf;
using write_test::records;
using write_test::text_area;
using write_test::trimmed_text;

namespace {

// A stream on a string, with the statement opening an entity writer makes.
struct StreamFixture : ::testing::Test {
  std::ostringstream out;
  vdaOutStream stream{&out};

  // The delimiter is off while name and type are written, so no comma falls between them. Turning
  // it on leaves nothing pending, and the first value follows "PSET / " without one. The name
  // needs a local string because write_name_declaration appends " = " to its argument.
  void statement(const char* name, const char* keyword) {
    stream.use_delimiter(0);
    utString declared(name);
    stream.write_name_declaration(declared);
    utString type(keyword);
    stream.write_type(type);
    stream.use_delimiter(1);
  }
  // Ends the stream's output and cuts it into records.
  std::vector<std::string> finished() {
    // Must come before out.str(): the last record stays in the stream object until it fills or is
    // ended. It also fails each test that uses this on an unexpected write error.
    EXPECT_EQ(stream.finish(), 1);
    return records(out.str());
  }
  // Leaves the delimiter off, so a test that wants commas turns it on again. For column 70 it
  // writes 69 characters.
  void fill_to_column(int column) {  // next text goes to `column`
    stream.use_delimiter(0);
    stream.write_string(column - 1, std::string(static_cast<std::size_t>(column - 1), 'x'));
  }
};

using vdaOutStreamLayout = StreamFixture;
using vdaOutStreamFidelity = StreamFixture;

}  // namespace

TEST_F(vdaOutStreamLayout, PointSetFlowsOverTwoRecords) {
  statement("PS1", "PSET");
  stream.write_integer(4);
  for (int k = 0; k < 4; ++k) {
    stream.write_double(1234.5678 + k);
    stream.write_double(-0.00012345 * (k + 1));
    stream.write_double(1.0e21 * (k + 1));
  }
  const auto recs = finished();
  ASSERT_EQ(recs.size(), 2u);
  // Exactly 72 characters: the comma after 2.D+021 takes column 72, and 1236.568 opens the next
  // record. Reals are cut to seven significant digits, so 1234.5678 becomes 1234.568.
  EXPECT_EQ(text_area(recs[0]), "PS1 = PSET / 4,1234.568,-0.00012345,1.D+021,1235.568,-0.0002469,2.D+021,");
  EXPECT_EQ(text_area(recs[1]),
            "1236.568,-0.00037035,3.D+021,1237.568,-0.0004938,4.D+021" + std::string(16, ' '));
  EXPECT_EQ(recs[0].substr(72), "       1");
  EXPECT_EQ(recs[1].substr(72), "       2");
}

TEST_F(vdaOutStreamLayout, PendingCommaStaysOnItsRecordAndTheValueMovesOn) {
  fill_to_column(70);
  stream.use_delimiter(1);
  stream.write_integer(7);  // column 70, pending delimiter after it
  // The 7 is in column 70 and its comma goes to 71. "1." needs two columns and only 72 is left, so
  // it moves on whole while the comma stays behind.
  stream.write_double(1.0);
  const auto recs = finished();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(text_area(recs[0]).substr(69), "7, ");
  EXPECT_EQ(trimmed_text(recs[1]), "1.");
}

TEST_F(vdaOutStreamLayout, OverlongDeclarationIsCutAtColumn72) {
  const std::string name(75, 'N');
  statement(name.c_str(), "POINT");
  const auto recs = finished();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(text_area(recs[0]), std::string(72, 'N'));
  // The three characters past column 72 continue in column 1 of the next record, so nothing of the
  // name is lost.
  EXPECT_EQ(trimmed_text(recs[1]), "NNN = POINT /");
}

TEST_F(vdaOutStreamLayout, FixedFieldsAlignRight) {
  stream.write_integer(5, 42);
  // A number wider than its field is written whole: "   42" is followed directly by "12345".
  stream.write_integer(2, 12345);
  stream.new_line();
  fill_to_column(70);
  // Seven blanks from column 70 run past 72, which ends the record. The rest of the skip is
  // dropped, so the 7 stands in column 1 and not in column 8.
  stream.write_integer(8, 7);  // the skip ends the record
  const auto recs = finished();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(trimmed_text(recs[0]), "   4212345");
  EXPECT_EQ(trimmed_text(recs[1]), std::string(69, 'x'));
  EXPECT_EQ(trimmed_text(recs[2]), "7");
}

// Situations of the delimiter: off, on with nothing pending, pending.
TEST_F(vdaOutStreamLayout, DelimiterStates) {
  stream.write_integer(1);
  stream.write_integer(2);  // off: no delimiter
  stream.use_delimiter(1);
  stream.use_delimiter(1);
  stream.write_integer(3);  // on, nothing pending: no delimiter
  stream.write_integer(4);  // pending
  stream.write_integer(8, 5);  // fixed: no delimiter, state unchanged
  stream.write_integer(6);
  stream.new_line();  // delimiter state survives the record end
  stream.write_integer(7);
  // Switching off also drops the comma pending after 7, hence "78".
  stream.use_delimiter(0);
  stream.write_integer(8);
  const auto recs = finished();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(trimmed_text(recs[0]), "123,4       5,6");
  EXPECT_EQ(trimmed_text(recs[1]), ",78");
}

TEST_F(vdaOutStreamLayout, DeclarationKeepsItsSuffixAndEndRecordLooksRight) {
  utString name("H1");
  stream.use_delimiter(0);
  stream.write_name_declaration(name);
  // The caller's string is changed: it comes back with the suffix that was written.
  EXPECT_EQ(name, utString("H1 = "));
  stream.write_string(3, "END");
  EXPECT_EQ(stream.lossy(), 0);
  const auto recs = finished();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], "H1 = END" + std::string(64, ' ') + "       1");
}

// An encoder holding whatever texts a test gives it.
class TextEncoder : public vdaEncoder {
 public:
  void add(const std::string& text) { append_text(text.data(), static_cast<int>(text.size())); }
};

// A real goes from its formatting area straight into the record; the layout
// is the one an encoder holding its text as the one item gets, whatever the
// text's length, the room left on the record and the delimiter state.
TEST(vdaOutEngine, OneTextLaysOutAsAnEncoderWithThatItem) {
  // The fixed seed gives the same trials on each run, so a failing trial number can be repeated.
  std::mt19937 random(20240613);
  for (int trial = 0; trial < 400; ++trial) {
    std::ostringstream by_item, by_text;
    {
      vdaOutEngine items(&by_item), texts(&by_text);
      TextEncoder encoder;
      const int values = 1 + static_cast<int>(random() % 30);
      for (int v = 0; v < values; ++v) {
        if (random() % 7 == 0) {
          const int on = static_cast<int>(random() % 2);
          items.use_delimiter(on);
          texts.use_delimiter(on);
        }
        // One text in five has 0 to 159 characters, which brings in empty texts and texts longer
        // than a record; the others have 1 to 20.
        const std::size_t length = random() % 5 == 0 ? random() % 160 : 1 + random() % 20;
        std::string text(length, static_cast<char>('A' + v % 26));
        if (!text.empty()) text[0] = '-';
        // Without the reset the encoder would still hold the previous texts and write them again.
        encoder.reset();
        encoder.add(text);
        items.configure_for_encode(&encoder);
        items.encode();
        texts.encode_text(text.data(), static_cast<int>(text.size()));
      }
      // Both must be finished before the strings are compared, as each engine still holds its open
      // record.
      EXPECT_EQ(items.finish(), texts.finish());
    }
    ASSERT_EQ(by_text.str(), by_item.str()) << "trial " << trial;
  }
}

TEST(vdaOutStream, DestructionWritesTheFinalRecord) {
  std::ostringstream out;
  {
    vdaOutStream stream(&out);
    utString name("P1"), keyword("POINT");
    stream.write_name_declaration(name);
    stream.write_type(keyword);
    stream.use_delimiter(1);
    for (double c : {1.0, 2.0, 3.0}) stream.write_double(c);
    // The 21 characters so far do not fill a record, so nothing has reached the stream yet.
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_EQ(out.str(), "P1 = POINT / 1.,2.,3." + std::string(51, ' ') + "       1\n");
}

TEST_F(vdaOutStreamLayout, TextOver72CharactersIsSplitOnlyInFreeLayout) {
  stream.use_delimiter(1);
  stream.write_integer(1);
  utString long_reference(std::string(80, 'R'));
  // At 80 characters it fits no record, so it starts right after the comma: 70 characters fill
  // columns 3 to 72 and 10 go to the next record.
  stream.write_name_reference(long_reference);
  stream.write_integer(2);
  const auto recs = finished();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(text_area(recs[0]), "1," + std::string(70, 'R'));
  EXPECT_EQ(trimmed_text(recs[1]), std::string(10, 'R') + ",2");
  EXPECT_EQ(stream.lossy(), 0);  // split names read back joined
}

// A fixed field longer than a record used to run past column 72.
TEST_F(vdaOutStreamFidelity, FixedTextOver72IsCutAndNoted) {
  stream.write_integer(1);
  // The field holds 79 characters. It does not fit after the 1, so it starts a new record, where
  // 72 are written and the 7 of DROPPED are lost. Fixed text is not split as free text is.
  stream.write_string(51, std::string(72, 'A') + "DROPPED");
  stream.write_string(3, "END");
  const auto recs = finished();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(trimmed_text(recs[0]), "1");
  EXPECT_EQ(text_area(recs[1]), std::string(72, 'A'));
  EXPECT_EQ(trimmed_text(recs[2]), "END");
  EXPECT_EQ(stream.lossy(), 1);
  EXPECT_NE(std::string(stream.lossy_reason()).find("72"), std::string::npos);
}

TEST_F(vdaOutStreamFidelity, UnreadableDeclarationsAreWrittenWholeAndNoted) {
  struct Row {
    std::string name;
    int lossy;
  };
  // The limits shown here: 38 characters pass and 39 do not; "$$" matters at the start of a name
  // but not at its end; an empty name, an equals sign, a line feed or a blank at either end is
  // noted.
  const Row rows[] = {{"P1", 0},
                      {"A", 0},
                      {std::string(38, 'N'), 0},
                      {"", 1},
                      {"A=B", 1},
                      {"$$P", 1},
                      {std::string(39, 'N'), 1},
                      {" P", 1},
                      {"P ", 1},
                      {"P\nQ", 1},
                      {"P$$", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE("name \"" + row.name + "\"");
    // These hide the fixture's members on purpose of scope: lossy() stays set until cleared, so
    // each row needs a fresh stream to give its own answer.
    std::ostringstream out;
    vdaOutStream stream(&out);
    utString name(row.name);
    stream.write_name_declaration(name);
    EXPECT_EQ(stream.lossy(), row.lossy) << stream.lossy_reason().c_str();
    EXPECT_EQ(stream.lossy_reason().empty(), row.lossy == 0);
    stream.finish();
    // The note is a report only; even a name that cannot be read back is written unchanged.
    EXPECT_EQ(out.str().substr(0, row.name.size() + 3), row.name + " = ");  // never cut or renamed
  }
}

TEST_F(vdaOutStreamFidelity, UnreadableReferencesAreNoted) {
  struct Row {
    const char* name;
    int lossy;
  };
  // References follow other rules than declarations: an empty one is fine, and so is a blank
  // inside, but a comma would end it early.
  const Row rows[] = {{"", 0}, {"C12", 0}, {"A B", 0}, {"A,B", 1}, {"A=B", 1}, {" A", 1}, {"A ", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ostringstream out;
    vdaOutStream stream(&out);
    utString name(row.name);
    stream.write_name_reference(name);
    EXPECT_EQ(stream.lossy(), row.lossy);
  }
}

TEST_F(vdaOutStreamFidelity, CommentLookalikeRecordIsNoted) {
  // Leaves one column, too few for the five characters of $$REF. It moves to column 1 of the next
  // record, where a leading "$$" reads as a comment.
  fill_to_column(72);
  stream.use_delimiter(0);
  utString reference("$$REF");
  stream.write_name_reference(reference);  // starts the next record
  EXPECT_EQ(stream.lossy(), 1);
  EXPECT_NE(std::string(stream.lossy_reason()).find("comment"), std::string::npos);
}

TEST_F(vdaOutStreamFidelity, InfiniteAndNaNRealsAreNotedFirstReasonKept) {
  stream.write_double(1.0);
  EXPECT_EQ(stream.lossy(), 0);
  stream.write_double(-std::numeric_limits<double>::infinity());
  stream.write_double(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(stream.lossy(), 1);
  // The NaN written after the infinity does not replace the first reason; only clear_lossy makes
  // room for a new one.
  EXPECT_EQ(stream.lossy_reason(), utString("real cannot be read back: infinite"));
  stream.clear_lossy();
  EXPECT_EQ(stream.lossy(), 0);
  EXPECT_TRUE(stream.lossy_reason().empty());
  stream.write_double(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(stream.lossy_reason(), utString("real cannot be read back: not a number"));
  stream.write_double(std::numeric_limits<double>::lowest());  // finite text: not lossy
  const auto recs = finished();
  // With the delimiter off the texts run together. Clearing the note took back none of the text
  // already written.
  EXPECT_EQ(trimmed_text(recs[0]), "1.-INF.NAN.NAN.-1.797693D+308");
}

TEST(vdaOutStream, FailingDestinationSurfacesThroughResetAndFinish) {
  // Room for two records of 81 bytes and 38 bytes of the third, so the failure comes partway
  // through the loop.
  FailingBuf device(200);
  std::ostream out(&device);
  vdaOutStream stream(&out);
  stream.use_delimiter(1);
  int failed_at = -1;
  for (int i = 0; i < 100 && failed_at < 0; ++i) {
    stream.write_double(i * 1.5);
    if (!stream.reset()) failed_at = i;
  }
  ASSERT_GE(failed_at, 0);
  EXPECT_EQ(stream.reset(), 0);
  EXPECT_EQ(stream.error_type(vdaIOStreamBad), 1);
  EXPECT_EQ(stream.error_type(vdaIOStreamFailure), 1);
  EXPECT_EQ(stream.error_type(vdaIONumberingExhausted), 0);
  // Asking for single codes has not consumed them: error() still sees the failure, and finish()
  // still reports it.
  EXPECT_EQ(stream.error(), 1);
  EXPECT_EQ(stream.finish(), 0);
  EXPECT_EQ(device.received().size(), 200u);
}

TEST(vdaOutStream, DevFullFailsAtTheLastFlush) {
  std::ofstream out("/dev/full");
  if (!out) GTEST_SKIP() << "/dev/full cannot be opened here";
  vdaOutStream stream(&out);
  stream.write_integer(1);
  EXPECT_EQ(stream.reset(), 1);  // still in the file buffer
  // finish flushes the file stream, which is when the device first sees the record and refuses it.
  EXPECT_EQ(stream.finish(), 0);
  EXPECT_EQ(stream.reset(), 0);
}

TEST(vdaOutStream, HostStreamWithExceptionsNeverThrows) {
  // The second record crosses the 100 bytes, and from there the device throws instead of returning
  // a short count.
  FailingBuf device(100, true);
  std::ostream out(&device);
  out.exceptions(std::ios_base::badbit);
  EXPECT_NO_THROW({
    vdaOutStream stream(&out);
    stream.use_delimiter(1);
    for (int i = 0; i < 200; ++i) stream.write_integer(i);
    EXPECT_EQ(stream.reset(), 0);
    EXPECT_EQ(stream.finish(), 0);
    stream.write_integer(1);  // left for the destructor
  });
  // The host's mask is back once the stream object is gone.
  EXPECT_EQ(out.exceptions(), std::ios_base::badbit);
}

TEST(vdaOutStream, ErrorsAreEmptyOnAGoodStream) {
  std::ostringstream out;
  vdaOutStream stream(&out);
  stream.write_integer(1);
  stream.new_line();
  EXPECT_EQ(stream.error(), 0);
  EXPECT_EQ(stream.reset(), 1);
  EXPECT_EQ(stream.finish(), 1);
}
