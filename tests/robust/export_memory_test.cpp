// An export meshes faces ahead on several threads: a small file of faces
// that each mesh into many triangles must not make it hold a mesh per
// face it could work ahead on.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "robust/alloc_counter.h"
#include "support/records.h"
#include "vda/geom/vdaMeshExport.h"
#include "vda/vda.h"

namespace {

// The holed plate's surface and loops, then `faces` faces on them.
std::string dense_faces_file(int faces) {
  std::ifstream plate(VDA_SOURCE_DIR "/examples/holed_plate.vda", std::ios::binary);
  std::vector<std::string> texts = {"H = HEADER / 0"};
  bool inside = false;
  for (std::string line; std::getline(plate, line);) {
    const std::string text = line.substr(0, std::min<std::size_t>(72, line.size()));
    inside = inside || text.rfind("PLATE = SURF", 0) == 0;
    if (text.rfind("F1 = FACE", 0) == 0) break;
    if (inside) texts.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  for (int k = 1; k <= faces; ++k)
    texts.push_back("F" + std::to_string(k) + " = FACE / PLATE,3,1,KOUT,0.,8.,1,KHOLE,4.,0.,1,KBORE,0.,4.");
  texts.push_back("H = END");
  return vdatest::records(texts);
}

// Keeps of what it is given only a count and a digest, so that the
// output takes no memory of its own.
class Digest : public std::streambuf {
 public:
  std::uint64_t count = 0, hash = 1469598103934665603ull;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) take(static_cast<char>(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize k = 0; k < n; ++k) take(s[k]);
    return n;
  }

 private:
  void take(char c) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    ++count;
  }
};

struct Exported {
  bool ok = false;
  std::uint64_t count = 0, hash = 0;
  std::size_t peak = 0;  // bytes held at the peak of the export
  vdaExportReport report;
};

Exported export_stl(const vdaFile& file, int threads) {
  vdaExportOptions options;
  // Each face meets the cap of its cells with more triangles than a writer
  // of one thread encodes at a time.
  options.tolerance = 1e-7;
  options.threads = threads;
  Exported e;
  Digest digest;
  std::ostream out(&digest);
  const std::size_t before = vdatest::live_bytes();
  vdatest::reset_peak();
  e.ok = vda_export_mesh(file, vdaMeshStl, out, options, e.report);
  e.peak = vdatest::peak_bytes() - before;
  e.count = digest.count;
  e.hash = digest.hash;
  return e;
}

}  // namespace

TEST(ExportMemory, DenseFacesOnManyThreadsStayWithinTheBoundAndGiveTheBytesOfOne) {
  const std::string text = dense_faces_file(60);
  vdaFile file;
  {
    vdaMessageRedirect quiet;
    std::istringstream in(text);
    std::ostringstream unused;
    ASSERT_TRUE(file.read(in, unused));
  }
  const Exported one = export_stl(file, 1);
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.report.coarse, 60);
  EXPECT_EQ(one.report.triangles, 60 * 14910u);
  EXPECT_GT(one.count, 30u << 20) << "each face should give many triangles";
  for (int threads : {3, 8}) {
    const Exported many = export_stl(file, threads);
    ASSERT_TRUE(many.ok) << threads;
    EXPECT_EQ(many.count, one.count) << threads;
    EXPECT_EQ(many.hash, one.hash) << threads << " threads write other bytes";
    EXPECT_LE(many.peak, (64u << 20) + 20 * text.size()) << threads << " threads, input " << text.size();
  }
}
