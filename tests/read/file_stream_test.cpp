// Where a whole read leaves the host's stream: the characters taken, the
// state bits and the count of the last read, whether the records come from
// the stream's buffer in blocks or one character at a time.
#include <gtest/gtest.h>

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include "read/read_support.h"
#include "vda/vda.h"

namespace {

using vdatest::lines;
using vdatest::record;
using vdatest::TrickleBuffer;

struct Quiet : qvoabsOutput {
  Quiet() : previous(vda_stream.error_stream()) { vda_stream.set_error_stream(this); }
  ~Quiet() override { vda_stream.set_error_stream(previous); }
  void vprint(const char*, const char*, va_list) override {}
  qvoabsOutput* previous;
};

struct StreamAfterRead {
  std::size_t taken;
  std::ios::iostate state;
  std::streamsize count;  // gcount
  int entities;
};

bool operator==(const StreamAfterRead& a, const StreamAfterRead& b) {
  return a.taken == b.taken && a.state == b.state && a.count == b.count && a.entities == b.entities;
}

std::ostream& operator<<(std::ostream& out, const StreamAfterRead& s) {
  return out << "{taken " << s.taken << ", state " << s.state << ", count " << s.count << ", entities "
             << s.entities << '}';
}

StreamAfterRead read_whole(const std::string& text, std::size_t storage) {
  Quiet quiet;
  TrickleBuffer source(text, storage);
  std::istream in(&source);
  vdaFile file;
  file.read(in, std::cerr);
  return {source.taken(), in.rdstate(), in.gcount(), file.num_entities()};
}

const std::ios::iostate at_end = std::ios::eofbit | std::ios::failbit;

TEST(FileStream, ReadLeavesTheStreamWhereACharacterWiseReadLeavesIt) {
  const std::string p1 = record("P1 = POINT / 1.,2.,3.", 1);
  const std::string end = record("P1 = END", 2);
  const std::string p2 = record("P2 = POINT / 4.,5.,6.", 3);
  struct Row {
    const char* name;
    std::string text;
    StreamAfterRead expected;
  };
  const Row rows[] = {
      {"ends with END", lines({p1, end}), {162, at_end, 0, 1}},
      {"ends without END", lines({p1, p2}), {162, at_end, 0, 2}},
      // END closes the file's statements, not the reading: what follows it
      // is read up to the end of the input.
      {"more after END", lines({p1, end, p2}), {243, at_end, 0, 2}},
      {"last record without line end", lines({p1, end}) + p2, {242, at_end, 0, 2}},
      {"blank lines and CR LF", p1 + "\r\n\n" + end + "\r\n" + std::string(80, ' ') + "\n" + p2 + "\r\n",
       {328, at_end, 0, 2}},
      {"comment after END", lines({p1, end, "$$ written by hand"}), {181, at_end, 0, 1}},
      // An out-of-order record after END ends the reading there; the next
      // statement's record is loaded by the skip to it, its line feed is
      // still to come.
      {"sequence error after END", lines({p1, end, record("1.,", 2), p2, record("P3 = POINT / 7.,8.,9.", 4)}),
       {323, std::ios::goodbit, 79, 1}},
      // A final record cut short is dropped.
      {"ends inside a record", lines({p1, end}) + "P2 = POI", {170, std::ios::eofbit, 7, 1}},
  };
  for (const Row& row : rows) {
    const StreamAfterRead character_wise = read_whole(row.text, 0);
    EXPECT_EQ(character_wise, row.expected) << row.name;
    for (std::size_t storage : {std::size_t{1} << 16, std::size_t{81}, std::size_t{80}, std::size_t{7}})
      EXPECT_EQ(read_whole(row.text, storage), character_wise) << row.name << ", storage of " << storage;
  }
}

}  // namespace
