// The memory a conversion holds stays within the bound every input has:
// 64 MB plus 20 times its size, on the orders and counts that cost most.
#include "convert_support.h"
#include "robust/alloc_counter.h"
#include "support/records.h"
#include "vda/convert/vdaShapes.h"

using namespace converttest;

namespace {

/// A statement's values laid out over records of at most 72 columns.
void add_statement(std::vector<std::string>& lines, const std::string& head, const std::vector<std::string>& values) {
  std::string line = head;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string item = values[i] + (i + 1 < values.size() ? "," : "");
    if (line.size() + item.size() > 72) {
      lines.push_back(line);
      line.clear();
    }
    line += item;
  }
  lines.push_back(line);
}

/// A SURF of n x n patches of the highest order, a FACE on it, and a CURVE
/// of n segments of the highest order.
std::string heavy_part(int n) {
  const int order = vda_geom_max_order;
  std::vector<std::string> lines = {"HDR = HEADER / 1", "VDAFS VERSION      : 2.0"};
  std::vector<std::string> surf = {std::to_string(n), std::to_string(n)};
  for (int k = 0; k <= n; ++k) surf.push_back(std::to_string(k) + ".");
  for (int k = 0; k <= n; ++k) surf.push_back(std::to_string(k) + ".");
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      surf.push_back(std::to_string(order));
      surf.push_back(std::to_string(order));
      for (int axis = 0; axis < 3; ++axis)
        for (int c = 0; c < order * order; ++c) {
          // x = 10 (i + u), y = 10 (j + v), z a small wave in the high terms.
          double value = 0;
          if (axis == 0 && c == 0) value = 10.0 * i;
          if (axis == 0 && c == 1) value = 10;
          if (axis == 1 && c == 0) value = 10.0 * j;
          if (axis == 1 && c == order) value = 10;
          if (axis == 2 && c == order * order - 1) value = 1e-3;
          surf.push_back(value == 0 ? "0." : std::to_string(value));
        }
    }
  add_statement(lines, "S1 = SURF / ", surf);
  std::vector<std::string> curve = {std::to_string(n)};
  for (int k = 0; k <= n; ++k) curve.push_back(std::to_string(k) + ".");
  for (int k = 0; k < n; ++k) {
    curve.push_back(std::to_string(order));
    for (int axis = 0; axis < 3; ++axis)
      for (int c = 0; c < order; ++c) curve.push_back(axis == 0 && c < 2 ? std::to_string(c == 0 ? 10.0 * k : 10.0) : "0.");
  }
  add_statement(lines, "C1 = CURVE / ", curve);
  lines.push_back("F1 = FACE / S1,0");
  lines.push_back("HDR = END");
  return vdatest::records(lines);
}

}  // namespace

TEST(Memory, HighOrdersAndManyPatchesStayWithinTheBound) {
  for (int n : {2, 6}) {
    SCOPED_TRACE(n);
    const std::string text = heavy_part(n);
    auto file = read_text(text);
    ASSERT_EQ(all_of<vdaSurf>(*file).size(), 1u);
    vdatest::reset_peak();
    const std::size_t before = vdatest::live_bytes();
    {
      Handle(TDocStd_Document) doc;
      TopoDS_Shape shape;
      vdaConvertReport report;
      ASSERT_TRUE(vda_build_document(*file, {}, doc, shape, report)) << codes(report.left_out);
      EXPECT_TRUE(report.left_out.empty()) << codes(report.left_out);
      vdaFile back;
      vdaConvertReport in;
      ASSERT_TRUE(vda_read_shape(shape, back, {}, in));
    }
    const std::size_t held = vdatest::peak_bytes() - before;
    EXPECT_LE(held, (64u << 20) + 20 * text.size()) << "held " << held << " bytes for " << text.size();
  }
}

TEST(Memory, GroupsNamingOneSurfaceOfManyFacesStayWithinTheBound) {
  // Each GROUP names S1, which every FACE carries: held as those faces,
  // the groups would make faces x groups components.
  const int faces = 300, groups = 2000;
  std::vector<std::string> lines = {"HDR = HEADER / 0", "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,100.,0.,0.,0.,0.,50.,0.,0.,0.,0.,0."};
  for (int i = 0; i < faces; ++i) lines.push_back("F" + std::to_string(i) + " = FACE / S1,0");
  for (int i = 0; i < groups; ++i) lines.push_back("G" + std::to_string(i) + " = GROUP / 1,S1");
  lines.push_back("HDR = END");
  const std::string text = vdatest::records(lines);
  auto file = read_text(text);
  ASSERT_EQ(all_of<vdaGroup>(*file).size(), static_cast<std::size_t>(groups));
  vdatest::reset_peak();
  const std::size_t before = vdatest::live_bytes();
  {
    Handle(TDocStd_Document) doc;
    TopoDS_Shape shape;
    vdaConvertReport report;
    ASSERT_TRUE(vda_build_document(*file, {}, doc, shape, report));
    // S1 named once, at its statement; the groups past the bound hold
    // nothing and are named as such.
    ASSERT_FALSE(report.left_out.empty());
    EXPECT_STREQ(report.left_out[0].code, "structure-too-large");
    EXPECT_EQ(report.left_out[0].name, "S1");
    EXPECT_EQ(report.left_out[0].sequence, 2);
    for (std::size_t i = 1; i < report.left_out.size(); ++i) {
      EXPECT_STREQ(report.left_out[i].code, "structure-empty") << report.left_out[i].name;
      EXPECT_EQ(report.left_out[i].keyword, "GROUP");
    }
    EXPECT_LT(report.left_out.size(), static_cast<std::size_t>(groups));
  }
  const std::size_t held = vdatest::peak_bytes() - before;
  EXPECT_LE(held, (64u << 20) + 20 * text.size()) << "held " << held << " bytes for " << text.size();
}
