/*
 * Drives vdaOutBuffer through append, skip and new_line and compares the bytes that reach the
 * destination: 72 text columns, an eight-column sequence field and a line feed, 81 bytes a record.
 * Text gathers in the buffer and goes out when the record fills, or at new_line, finish,
 * set_destination or destruction, so a test reads the stream only after one of these. Destinations
 * that refuse, throw or count bytes show how a failure blocks the buffer, how reset and finish
 * report it, and when collecting the errors lifts the block.
 */
#include "vda/write/vdaOutBuffer.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "write/write_support.h"

using write_test::CountingBuf;
using write_test::FailingBuf;
using write_test::records;
using write_test::text_area;

namespace {

void put(vdaOutBuffer& buffer, const std::string& text) {
  buffer.append(text.data(), static_cast<int>(text.size()));
}

// Not a pure query: collect_errors also lifts the block that a bad stream caused, so check the
// blocked state before calling this.
std::vector<vdaIOErrorCode> codes(vdaOutBuffer& buffer) {
  vdaIOErrorcoDynArr list;
  buffer.collect_errors(list);
  std::vector<vdaIOErrorCode> result;
  for (const vdaIOError& error : list) result.push_back(error.error_type());
  return result;
}

}  // namespace

TEST(vdaOutBuffer, NumbersRecordsWithBlankFilledSequenceField) {
  std::ostringstream out;
  {
    vdaOutBuffer buffer(&out);
    int line = -1, column = -1;
    // Both start at -1 so that the zeros must come from position(), which counts records ended and
    // columns filled from 0.
    buffer.position(line, column);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(column, 0);
    for (int i = 0; i < 10; ++i) {
      put(buffer, "X");
      buffer.new_line();
      if (i == 0) {
        buffer.position(line, column);
        EXPECT_EQ(line, 1);
        EXPECT_EQ(column, 0);
      }
    }
  }
  const auto recs = records(out.str());
  ASSERT_EQ(recs.size(), 10u);
  EXPECT_EQ(out.str().size(), 10u * 81u);
  // The number is right-aligned in columns 73 to 80: seven blanks before 1, six before 10.
  EXPECT_EQ(recs[0].substr(72), "       1");
  EXPECT_EQ(recs[9].substr(72), "      10");
  EXPECT_EQ(recs[0], "X" + std::string(71, ' ') + "       1");
}

TEST(vdaOutBuffer, RecordEndsWhenFullAndNewLineNeverWritesAnEmptyRecord) {
  std::ostringstream out;
  vdaOutBuffer buffer(&out);
  buffer.new_line();  // fresh buffer: nothing
  EXPECT_EQ(out.str(), "");
  // Exactly 72 characters end the record without new_line; the two calls below then meet an empty
  // record and write none.
  put(buffer, std::string(72, 'A'));
  EXPECT_EQ(records(out.str()).size(), 1u);  // ended at once
  buffer.new_line();
  buffer.new_line();
  EXPECT_EQ(records(out.str()).size(), 1u);
  EXPECT_EQ(buffer.free_space(), 72);

  put(buffer, std::string(40, 'B'));
  buffer.new_line();
  const auto recs = records(out.str());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(text_area(recs[1]), std::string(40, 'B') + std::string(32, ' '));
}

TEST(vdaOutBuffer, SkipPastTheTextAreaIsNotCarriedOver) {
  std::ostringstream out;
  vdaOutBuffer buffer(&out);
  put(buffer, std::string(69, 'A'));  // cursor at column 70
  // Three columns are left after 69, so a skip of 10 ends the record. The other 7 columns are
  // dropped and Z lands in column 1 of the next.
  buffer += 10;
  put(buffer, "Z");
  buffer.new_line();
  const auto recs = records(out.str());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(text_area(recs[0]), std::string(69, 'A') + "   ");
  EXPECT_EQ(recs[1][0], 'Z');
}

TEST(vdaOutBuffer, AppendBeyondTheFreeSpaceIsCutAtColumn72) {
  std::ostringstream out;
  vdaOutBuffer buffer(&out);
  put(buffer, std::string(70, 'A'));
  // Two columns are free: BC fills them and ends the record, DEF is lost, and the new_line after
  // it adds no second record.
  put(buffer, "BCDEF");
  buffer.new_line();
  const auto recs = records(out.str());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], std::string(70, 'A') + "BC" + "       1");
}

TEST(vdaOutBuffer, DestructionWritesTheLastRecordBeforeFlushing) {
  std::ostringstream out;
  { vdaOutBuffer buffer(&out); put(buffer, "END"); }
  EXPECT_EQ(out.str(), "END" + std::string(69, ' ') + "       1\n");
}

TEST(vdaOutBuffer, SetDestinationEndsTheRecordOnTheOldStreamAndKeepsNumbering) {
  std::ostringstream first, second;
  {
    vdaOutBuffer buffer(&first);
    put(buffer, "A");
    // The open record must go out before the switch, or "A" would land on the second stream. The
    // count belongs to the buffer, not the stream, so "B" gets number 2.
    buffer.set_destination(&second);
    put(buffer, "B");
  }
  ASSERT_EQ(records(first.str()).size(), 1u);
  ASSERT_EQ(records(second.str()).size(), 1u);
  EXPECT_EQ(records(first.str())[0].substr(72), "       1");
  EXPECT_EQ(records(second.str())[0], "B" + std::string(71, ' ') + "       2");
}

TEST(vdaOutBuffer, BadStreamBlocksUntilErrorsAreCollected) {
  FailingBuf device(100);  // the second record is cut short
  std::ostream out(&device);
  vdaOutBuffer buffer(&out);
  put(buffer, "ONE");
  buffer.new_line();
  EXPECT_EQ(buffer.reset(), 1);
  put(buffer, "TWO");
  buffer.new_line();
  EXPECT_EQ(buffer.blocked(), 1);
  EXPECT_EQ(buffer.reset(), 0);
  const std::size_t received = device.received().size();
  // 81 bytes of the first record and 19 of the second.
  EXPECT_EQ(received, 100u);

  put(buffer, "DROPPED");  // blocked: nothing moves, nothing is written
  int line = 0, column = -1;
  buffer.position(line, column);
  EXPECT_EQ(column, 0);
  buffer.new_line();
  EXPECT_EQ(buffer.reset(), 0);
  EXPECT_EQ(device.received().size(), received);

  // One bad stream gives two codes, since fail() is also true when badbit is set. Collecting them
  // lifts the block, as the next reset() shows.
  EXPECT_EQ(codes(buffer), (std::vector<vdaIOErrorCode>{vdaIOStreamBad, vdaIOStreamFailure}));
  EXPECT_EQ(buffer.reset(), 1);
  EXPECT_EQ(buffer.finish(), 0);  // a record was lost: the verdict stays
}

TEST(vdaOutBuffer, FailBitAloneNotesStreamFailureOnly) {
  std::ostringstream out;
  // With failbit alone bad() stays false, so only the failure code is noted.
  out.setstate(std::ios_base::failbit);
  vdaOutBuffer buffer(&out);
  put(buffer, "A");
  buffer.new_line();
  EXPECT_EQ(buffer.reset(), 0);
  EXPECT_EQ(codes(buffer), (std::vector<vdaIOErrorCode>{vdaIOStreamFailure}));
}

TEST(vdaOutBuffer, FinishReportsWhetherEverythingArrived) {
  std::ostringstream out;
  vdaOutBuffer buffer(&out);
  put(buffer, "A");
  EXPECT_EQ(buffer.finish(), 1);
  EXPECT_EQ(records(out.str()).size(), 1u);
  // A second finish must not write an empty record, and its verdict stays good.
  EXPECT_EQ(buffer.finish(), 1);  // nothing more to end
  EXPECT_EQ(records(out.str()).size(), 1u);
}

TEST(vdaOutBuffer, EachRecordReachesTheStreamInOneWrite) {
  CountingBuf device;
  std::ostream out(&device);
  {
    vdaOutBuffer buffer(&out);
    for (int i = 0; i < 5; ++i) {
      put(buffer, "REC");
      buffer.new_line();
    }
  }
  EXPECT_EQ(device.bytes(), 5u * 81u);
  // One write for each record means text, number and line feed go out together; piecewise output
  // would raise this count while the bytes stayed the same.
  EXPECT_EQ(device.writes(), 5u);
}

TEST(vdaOutBuffer, DevFullFailsAtTheFlushOfASmallFile) {
  std::ofstream out("/dev/full");
  if (!out) GTEST_SKIP() << "/dev/full cannot be opened here";
  vdaOutBuffer buffer(&out);
  put(buffer, "SMALL");
  // The 81 bytes fit in the file stream's own buffer, so the device refuses them only when finish
  // flushes.
  EXPECT_EQ(buffer.finish(), 0);
  EXPECT_EQ(buffer.reset(), 0);
}

TEST(vdaOutBuffer, DevFullBlocksALargeFileOnTheWay) {
  std::ofstream out("/dev/full");
  if (!out) GTEST_SKIP() << "/dev/full cannot be opened here";
  vdaOutBuffer buffer(&out);
  int blocked_after = -1;
  // Up to 810,000 bytes, far more than a file stream usually holds back, so the failure must show
  // before finish is called.
  for (int i = 0; i < 10000 && blocked_after < 0; ++i) {
    put(buffer, "LARGE");
    buffer.new_line();
    if (!buffer.reset()) blocked_after = i;
  }
  EXPECT_GE(blocked_after, 0) << "the failure never surfaced through reset";
  EXPECT_EQ(buffer.finish(), 0);
}

TEST(vdaOutBuffer, HostExceptionMaskIsClearedWhileWritingAndRestoredAfter) {
  for (bool device_throws : {false, true}) {
    SCOPED_TRACE(device_throws ? "device throws" : "device refuses");
    // 50 bytes are less than one record, so the very first write fails.
    FailingBuf device(50, device_throws);
    std::ostream out(&device);
    out.exceptions(std::ios_base::badbit | std::ios_base::failbit);
    EXPECT_NO_THROW({
      vdaOutBuffer buffer(&out);
      put(buffer, "A");
      buffer.new_line();
      put(buffer, "B");  // written again by the destructor path: must not throw
      EXPECT_EQ(buffer.reset(), 0);
      EXPECT_EQ(buffer.finish(), 0);
    });
    // Setting a mask on a stream already bad makes the standard library throw, so the restore is
    // part of what must not throw above. The stream's bad state is kept for the host.
    EXPECT_EQ(out.exceptions(), std::ios_base::badbit | std::ios_base::failbit);
    EXPECT_TRUE(out.bad());
  }
}

TEST(vdaOutBuffer, NullDestinationIsAFailedStream) {
  vdaOutBuffer buffer(nullptr);
  put(buffer, "A");
  buffer.new_line();
  EXPECT_EQ(buffer.reset(), 0);
  EXPECT_EQ(buffer.finish(), 0);
}

// 10,000,000 records: the last one still goes out, unnumbered, and nothing
// unblocks the buffer afterwards.
TEST(vdaOutBuffer, NumberingRunsOutAfter9999999Records) {
  // Keeps only the last block and the counts; the output comes to 810 MB.
  CountingBuf device;
  std::ostream out(&device);
  vdaOutBuffer buffer(&out);
  for (int i = 0; i < vdaOutBufferFormatter::max_sequence_number; ++i) {
    buffer.append("N", 1);
    buffer.new_line();
  }
  EXPECT_EQ(buffer.reset(), 1);
  EXPECT_EQ(device.last_block().substr(72), " 9999999\n");
  buffer.append("N", 1);
  buffer.new_line();
  // The sequence field is left blank, so the record keeps its 81 bytes.
  EXPECT_EQ(device.last_block(), "N" + std::string(79, ' ') + "\n");
  EXPECT_EQ(codes(buffer), (std::vector<vdaIOErrorCode>{vdaIONumberingExhausted}));
  // Unlike a bad stream, exhausted numbering is not lifted by collecting its error; the record
  // appended next is dropped, and the byte total stays at 10,000,000 records.
  EXPECT_EQ(buffer.reset(), 0);
  buffer.append("N", 1);
  buffer.new_line();
  EXPECT_EQ(device.bytes(), 10000000ull * 81u);
  EXPECT_EQ(buffer.finish(), 0);
}
