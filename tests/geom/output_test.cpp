// The export and the picture as library calls: formats, filters, and
// streams that fail or throw.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <streambuf>

#include "geom/geom_support.h"

namespace {

// Exports a sample plate as a mesh and draws it as SVG, checking the returned flag, the report and
// the text written. Plate reads the example file anew for each test that needs a model. FullBuffer
// is a stream buffer that runs out of room, so the failing-stream tests can expect false instead
// of an exception. The other tests cover format and view names and the splitting of filter lists.
struct Plate {
  vdaFile file;
  Plate() {
    std::ifstream in(std::string(VDA_SOURCE_DIR) + "/examples/holed_plate.vda", std::ios::binary);
    std::ostringstream messages;
    file.read(in, messages);
  }
};

// Accepts `room` characters, then fails every write.
class FullBuffer : public std::streambuf {
 public:
  explicit FullBuffer(std::size_t room) : m_room(room) {}

 protected:
  int_type overflow(int_type c) override {
    // Characters are counted, not stored. Once the room is used up the eof result makes
    // std::ostream set badbit.
    if (m_room == 0 || traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
    --m_room;
    return c;
  }
  // Block writes go through overflow too, so they use the same room: 60 characters with 10 left
  // return 10, and the short count marks the stream bad.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize k = 0;
    while (k < n && !traits_type::eq_int_type(overflow(traits_type::to_int_type(s[k])), traits_type::eof())) ++k;
    return k;
  }

 private:
  std::size_t m_room;
};

}  // namespace

TEST(MeshFormat, ComesFromTheExtension) {
  struct Row {
    const char* path;
    bool known;
    vdaMeshFormat format;
  } const rows[] = {{"a.obj", true, vdaMeshObj},    {"dir/A.STL", true, vdaMeshStl}, {"x.Ply", true, vdaMeshPly},
                    {"a.svg", false, vdaMeshObj},   {"obj", false, vdaMeshObj},    {"d.obj/file", false, vdaMeshObj},
                    {"a.obj.gz", false, vdaMeshObj}};
  for (const Row& r : rows) {
    // Starting from vdaMeshPly, the OBJ and STL rows pass only if the call writes the format.
    vdaMeshFormat f = vdaMeshPly;
    EXPECT_EQ(vda_mesh_format_of(r.path, f), r.known) << r.path;
    if (r.known) EXPECT_EQ(f, r.format) << r.path;
  }
}

TEST(MeshExport, FilterAndTallies) {
  Plate plate;
  std::ostringstream all, faces_only;
  vdaExportOptions options;
  vdaExportReport report;
  ASSERT_TRUE(vda_export_mesh(plate.file, vdaMeshObj, all, options, report));
  EXPECT_GT(report.triangles, 0u);
  EXPECT_GT(report.polylines, 0u);
  EXPECT_GT(report.points, 0u);
  EXPECT_TRUE(report.refused.empty());
  EXPECT_DOUBLE_EQ(report.tolerance, vda_working_tolerance(plate.file));

  options.filter.keywords = {"FACE"};
  vdaExportReport face_report;
  ASSERT_TRUE(vda_export_mesh(plate.file, vdaMeshObj, faces_only, options, face_report));
  EXPECT_EQ(face_report.triangles, report.triangles) << "the plate's triangles all come from its face";
  EXPECT_EQ(face_report.polylines, 0u);
  EXPECT_EQ(face_report.points, 0u);
  // OBJ polylines are lines that begin with "l "; the newline keeps the search to line starts.
  EXPECT_EQ(faces_only.str().find("\nl "), std::string::npos);
}

TEST(MeshExport, AFailingStreamIsAFailureNeverAThrow) {
  Plate plate;
  for (vdaMeshFormat format : {vdaMeshObj, vdaMeshStl, vdaMeshStlAscii, vdaMeshPly}) {
    for (std::ios::iostate mask : {std::ios::goodbit, std::ios::badbit | std::ios::failbit}) {
      // 100 characters hold the 84 bytes that open a binary STL, but not a whole 50 byte triangle
      // after them.
      FullBuffer buffer(100);
      std::ostream out(&buffer);
      out.exceptions(mask);
      vdaExportReport report;
      // A throw would leave ok true, so the check below needs a returned false.
      bool ok = true;
      EXPECT_NO_THROW(ok = vda_export_mesh(plate.file, format, out, vdaExportOptions(), report)) << format;
      EXPECT_FALSE(ok) << format;
      EXPECT_EQ(out.exceptions(), mask) << "the host's mask is put back";
    }
  }
}

TEST(SvgRender, ViewsAndFailingStreams) {
  vdaRenderView view = vdaViewTop;
  EXPECT_TRUE(vda_render_view_of("side", view));
  EXPECT_EQ(view, vdaViewSide);
  EXPECT_FALSE(vda_render_view_of("ISO", view));
  EXPECT_FALSE(vda_render_view_of("", view));

  Plate plate;
  std::ostringstream svg;
  vdaRenderOptions options;
  options.width = 1;  // brought up to the smallest page
  // Too large a height is cut to 20000, as the width of 1 is raised to 50.
  options.height = 1 << 30;
  vdaRenderReport report;
  ASSERT_TRUE(vda_render_svg(plate.file, svg, options, report));
  EXPECT_NE(svg.str().find("width=\"50\" height=\"20000\""), std::string::npos) << svg.str().substr(0, 200);
  EXPECT_GT(report.drawn, 0u);

  FullBuffer buffer(10);
  std::ostream out(&buffer);
  out.exceptions(std::ios::badbit);
  bool ok = true;
  EXPECT_NO_THROW(ok = vda_render_svg(plate.file, out, vdaRenderOptions(), report));
  EXPECT_FALSE(ok);
}

TEST(EntityFilter, ListsSplitAtCommasWithoutBlanks) {
  vdaEntityFilter filter;
  filter.add_keywords(" face, Curve,,circle ");
  // Names keep their case, unlike keywords, and lose inner blanks as well: "p 2" becomes "p2".
  filter.add_names("F1 ,p 2");
  EXPECT_EQ(filter.keywords, (std::vector<std::string>{"FACE", "CURVE", "CIRCLE"}));
  EXPECT_EQ(filter.names, (std::vector<std::string>{"F1", "p2"}));
}
