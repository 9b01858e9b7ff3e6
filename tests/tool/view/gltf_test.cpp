/*
 * Runs the vdafs tool's export command on VDA-FS parts and checks the glTF it writes, both as .glb
 * and as .gltf. Each test works in its own ScratchDir and makes its checks in one of two ways: by
 * searching the JSON text for exact fragments, or by passing the files to validate-gltf.mjs under
 * node. The fragments are compared as raw text, so key order and spacing in the exporter's output
 * matter here as much as the values. Tests that need the validator skip where node or its package
 * is absent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "support/records.h"
#include "tool/tool_support.h"
#include "tool/view/view_support.h"

using namespace vdatest;

namespace {

// Assembles the value byte by byte, lowest first, so the host's byte order does not matter. The
// cast to unsigned char keeps a byte of 0x80 or more from being sign-extended into the higher
// bits. The caller must make sure that four bytes exist at the offset.
std::uint32_t le_u32(const std::string& data, std::size_t at) {
  std::uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + static_cast<std::size_t>(k)])) << (8 * k);
  return u;
}

// The JSON chunk of a GLB.
std::string glb_json(const std::string& glb) {
  // Twenty bytes are the 12-byte file header plus the first chunk's length and type, so this check
  // also covers the length read at offset 12. Anything else gives an empty string, which callers
  // see as a failed match.
  if (glb.size() < 20 || glb.compare(0, 4, "glTF") != 0 || glb.compare(16, 4, "JSON") != 0) return "";
  return glb.substr(20, le_u32(glb, 12));
}

}  // namespace

// Every example, binary and JSON, passes the Khronos validator with no
// error and no warning.
TEST(Gltf, ExamplesPassTheValidator) {
  const std::string missing = missing_node_package("gltf-validator");
  if (!missing.empty()) GTEST_SKIP() << missing;
  ScratchDir dir;
  std::vector<std::string> files = {viewer_dir() + "/validate-gltf.mjs"};
  for (const std::string& path : vdatest::example_files()) {
    const std::string name = std::filesystem::path(path).stem().string();
    for (const char* ext : {".glb", ".gltf"}) {
      const std::string out = dir.file(name + ext);
      const ToolRun run = run_vdafs({"export", path, "-o", out});
      // Stops at the first failed export, since the validator would then be handed a file that was
      // not written.
      ASSERT_EQ(run.status, 0) << name << ext << ": " << run.err;
      files.push_back(out);
    }
  }
  // The list starts with the script itself, so 9 entries mean at least 8 exports, that is four
  // examples in two forms each.
  ASSERT_GE(files.size(), 9u) << "the examples were not found";
  const ToolRun check = run_program(VDA_NODE_PATH, files);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // Starts at 1 to pass over the script's own path. Each export needs its own report line with
  // zero counts, so a file the validator left out fails too.
  for (std::size_t k = 1; k < files.size(); ++k)
    EXPECT_NE(check.out.find("{\"file\":\"" + files[k] + "\",\"errors\":0,\"warnings\":0,"), std::string::npos)
        << check.out;
}

// The validator's verdict means something: a broken file is caught.
TEST(Gltf, TheValidatorCatchesABrokenFile) {
  const std::string missing = missing_node_package("gltf-validator");
  if (!missing.empty()) GTEST_SKIP() << missing;
  ScratchDir dir;
  ASSERT_EQ(run_vdafs({"export", example("holed_plate.vda"), "-o", dir.file("p.gltf")}).status, 0);
  std::string text = slurp(dir.file("p.gltf"));
  const std::size_t at = text.find("\"count\":");
  ASSERT_NE(at, std::string::npos);
  // The key with its quotes and colon is 8 characters long, so the 9 lands in front of the first
  // digit: a count of 24 would become 924. The text stays well-formed JSON, and only the meaning
  // is broken.
  text.insert(at + 8, "9");  // more elements than the buffer view holds
  spill(dir.file("broken.gltf"), text);
  const ToolRun check = run_program(VDA_NODE_PATH, {viewer_dir() + "/validate-gltf.mjs", dir.file("broken.gltf")});
  EXPECT_EQ(check.status, 1) << check.out << check.err;
  EXPECT_EQ(check.out.find("\"errors\":0,"), std::string::npos) << check.out;
}

// One node and mesh per entity, named by its VDA-FS name, with its keyword;
// faces carry normals, curves are line strips and points are points; the
// asset states millimetres and the header's fields.
TEST(Gltf, NodesNamesModesAndTheAsset) {
  ScratchDir dir;
  // The fragments below depend on this entity order. The surface takes accessors 0 to 2 for
  // positions, normals and indices, the curve takes 3 and the point 4, so adding or moving a
  // record shifts those numbers. Modes 4, 3 and 0 are glTF's triangles, line strip and points.
  const std::string part = dir.write(
      "part.vda",
      records({"H = HEADER / 0", "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,10.,0.,0.,0.,0.,10.,0.,0.,0.,0.,0.",
               "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,5.,0.", "P1 = POINT / 1.,2.,3.", "H = END"}));
  ASSERT_EQ(run_vdafs({"export", part, "-o", dir.file("p.glb")}).status, 0);
  const std::string json = glb_json(slurp(dir.file("p.glb")));
  ASSERT_FALSE(json.empty());
  struct Expect {
    const char* what;
    const char* text;
  } const expected[] = {
      {"the surface's node", "{\"name\":\"S1\",\"mesh\":0,\"extras\":{\"keyword\":\"SURF\",\"sequence\":"},
      {"the curve's node", "{\"name\":\"C1\",\"mesh\":1,\"extras\":{\"keyword\":\"CURVE\",\"sequence\":"},
      {"the point's node", "{\"name\":\"P1\",\"mesh\":2,\"extras\":{\"keyword\":\"POINT\",\"sequence\":"},
      {"triangles with normals", "{\"name\":\"S1\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1},\"indices\":2,\"mode\":4}]}"},
      {"a line strip", "{\"name\":\"C1\",\"primitives\":[{\"attributes\":{\"POSITION\":3},\"mode\":3}]}"},
      {"points", "{\"name\":\"P1\",\"primitives\":[{\"attributes\":{\"POSITION\":4},\"mode\":0}]}"},
      {"units", "\"extras\":{\"units\":\"millimetre\""},
  };
  for (const Expect& e : expected) EXPECT_NE(json.find(e.text), std::string::npos) << e.what << "\n" << json;
  ASSERT_EQ(run_vdafs({"export", example("holed_plate.vda"), "-o", dir.file("h.glb")}).status, 0);
  const std::string header = glb_json(slurp(dir.file("h.glb")));
  const Expect fields[] = {
      {"the asset", "\"asset\":{\"version\":\"2.0\",\"generator\":\"libvda\",\"copyright\":\"libvda project\""},
      {"the sender", "\"sender\":{\"company\":\"libvda project\",\"contact\":\"libvda developers\""},
      {"the part", "\"part\":{\"project\":\"examples\",\"description\":\"bent plate with two holes\""},
      {"the tolerances", "\"linear_tolerance\":0.01,\"angular_tolerance\":0.1"},
  };
  for (const Expect& e : fields) EXPECT_NE(header.find(e.text), std::string::npos) << e.what << "\n" << header;
}

// Header text is untrusted: quotes, backslashes and Latin-1 bytes reach the
// JSON escaped and as UTF-8, and the validator still accepts the file.
TEST(Gltf, HeaderTextIsEscapedAndUtf8) {
  ScratchDir dir;
  std::string text = slurp(example("holed_plate.vda"));
  const std::size_t at = text.find("libvda project");
  ASSERT_NE(at, std::string::npos);
  // The pad blank at the end is not expected in the JSON, and the Latin-1 byte C4 must come out as
  // the two bytes C3 84.
  text.replace(at, 14, "Q\"ote\\ M\xC4ller ");  // as long as what it replaces
  const std::string part = dir.write("part.vda", text);
  ASSERT_EQ(run_vdafs({"export", part, "-o", dir.file("p.glb")}).status, 0);
  ASSERT_EQ(run_vdafs({"export", part, "-o", dir.file("p.gltf")}).status, 0);
  const std::string json = glb_json(slurp(dir.file("p.glb")));
  EXPECT_NE(json.find("\"company\":\"Q\\\"ote\\\\ M\xC3\x84ller\""), std::string::npos) << json.substr(0, 600);
  // The escaping has been checked by now, so a machine without node skips only the validator's
  // part.
  const std::string missing = missing_node_package("gltf-validator");
  if (!missing.empty()) GTEST_SKIP() << missing;
  const ToolRun check =
      run_program(VDA_NODE_PATH, {viewer_dir() + "/validate-gltf.mjs", dir.file("p.glb"), dir.file("p.gltf")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}
