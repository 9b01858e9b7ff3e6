#include <gtest/gtest.h>

#include <fstream>

#include "generator.h"
#include "tool/tool_support.h"
#include "tool/view/view_support.h"

using namespace vdatest;

namespace {

// Empty when the page can be opened in a browser here, else why not.
std::string missing_browser() {
  if (!executable(VDA_CHROMIUM_PATH)) return "chromium is not installed (scripts/install-deps.sh installs it)";
  return missing_node_package("puppeteer-core");
}

// A build without three.js refuses every page, saying so.
bool view_available() {
  return run_vdafs({"view", example("bracket.vda"), "-o", "/nonexistent/x.html"}).err.find("view is unavailable") ==
         std::string::npos;
}

// The page in headless Chromium, as browser-check.mjs reports it.
std::string open_in_browser(const std::string& page, const std::string& face, const std::string& screenshot = "") {
  std::vector<std::string> args = {viewer_dir() + "/browser-check.mjs", VDA_CHROMIUM_PATH, page};
  if (!face.empty()) args.insert(args.end(), {"--face", face});
  if (!screenshot.empty()) args.insert(args.end(), {"--screenshot", screenshot});
  const ToolRun run = run_program(VDA_NODE_PATH, args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

double number_after(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::stod(json.substr(at + key.size() + 3));
}

}  // namespace

TEST(View, UsageAndUnavailability) {
  ScratchDir dir;
  if (!view_available()) {
    const ToolRun run = run_vdafs({"view", example("bracket.vda"), "-o", dir.file("p.html")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("view is unavailable: this build has no three.js"), std::string::npos) << run.err;
    GTEST_SKIP() << "this build has no three.js (scripts/install-deps.sh runs npm ci): only the refusal is tested";
  }
  struct Bad {
    std::vector<std::string> args;
    const char* says;
  } const usage[] = {
      {{"view", example("bracket.vda")}, "view needs -o OUT.html"},
      {{"view", example("bracket.vda"), "-o", dir.file("p.svg")}, "name the output .html"},
      {{"view", dir.file("missing.vda"), "-o", dir.file("p.html")}, "missing.vda"},
      {{"view", example("bracket.vda"), "-o", dir.file("p.html"), "--ascii"}, "unknown option"},
  };
  for (const Bad& b : usage) {
    const ToolRun r = run_vdafs(b.args);
    EXPECT_EQ(r.status, 2) << b.says;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
  }
  // Everything is inlined: no address outside the page.
  ASSERT_EQ(run_vdafs({"view", example("holed_plate.vda"), "-o", dir.file("p.html")}).status, 0);
  const std::string page = slurp(dir.file("p.html"));
  for (const char* fetch : {"http://", "https://", "src=\"", "href=\""})
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
  EXPECT_NE(page.find("<title>examples: bent plate with two holes</title>"), std::string::npos);
  // Header text that would close a script or open a tag stays text.
  std::string text = slurp(example("holed_plate.vda"));
  const std::size_t at = text.find("bent plate with two holes");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 25, "<script>x<!--<b>&        ");
  ASSERT_EQ(run_vdafs({"view", dir.write("odd.vda", text), "-o", dir.file("odd.html")}).status, 0);
  const std::string odd = slurp(dir.file("odd.html"));
  EXPECT_EQ(odd.find("<script>x"), std::string::npos);
  EXPECT_EQ(odd.find("<!--<b>"), std::string::npos);
  EXPECT_NE(odd.find("<title>examples: &lt;script&gt;x&lt;!--&lt;b&gt;&amp;</title>"), std::string::npos);
}

// The example's page logs no error and fetches nothing; a screenshot shows
// the face colour over a good share of the canvas; pointing at the middle
// of the face names it and clicking shows its values.
TEST(View, ThePageOfAnExampleShowsThePartInABrowser) {
  const std::string missing = missing_browser();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (!view_available()) GTEST_SKIP() << "this build has no three.js (scripts/install-deps.sh runs npm ci)";
  ScratchDir dir;
  ASSERT_EQ(run_vdafs({"view", example("holed_plate.vda"), "-o", dir.file("p.html")}).status, 0);
  const std::string seen = open_in_browser(dir.file("p.html"), "F1");
  EXPECT_NE(seen.find("\"errors\":[],\"requests\":[]"), std::string::npos) << seen;
  EXPECT_EQ(number_after(seen, "entities"), 9) << seen;
  EXPECT_GT(number_after(seen, "face_share"), 0.05) << seen;
  EXPECT_NE(seen.find("\"hover\":\"F1 (FACE)\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"clicked\":{\"name\":\"F1\",\"keyword\":\"FACE\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\\\"surface\\\": \\\"PLATE\\\""), std::string::npos) << seen;  // the values dump gives
}

// The benchmark's generated part: small faces scattered among points, all
// drawn, each clickable.
TEST(View, ThePageOfTheGeneratedPartShowsItsFaces) {
  const std::string missing = missing_browser();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (!view_available()) GTEST_SKIP() << "this build has no three.js (scripts/install-deps.sh runs npm ci)";
  ScratchDir dir;
  {
    std::ofstream out(dir.file("part.vda"), std::ios::binary);
    vdabench::generate_file(out, 0.25);
  }
  const ToolRun run = run_vdafs({"view", dir.file("part.vda"), "-o", dir.file("p.html")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string seen = open_in_browser(dir.file("p.html"), "");
  EXPECT_NE(seen.find("\"errors\":[],\"requests\":[]"), std::string::npos) << seen;
  EXPECT_GT(number_after(seen, "entities"), 20) << seen;
  EXPECT_GT(number_after(seen, "face_share"), 0.0001) << seen;
  // Its faces alone: the curves along their edges no longer take the click.
  ASSERT_EQ(run_vdafs({"view", dir.file("part.vda"), "--only", "FACE", "-o", dir.file("f.html")}).status, 0);
  const std::string faces = open_in_browser(dir.file("f.html"), "F0");
  EXPECT_NE(faces.find("\"errors\":[],\"requests\":[]"), std::string::npos) << faces;
  EXPECT_NE(faces.find("\"clicked\":{\"name\":\"F0\",\"keyword\":\"FACE\""), std::string::npos) << faces;
}
