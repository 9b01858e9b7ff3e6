// The examples are what a newcomer runs first: each must check clean, with
// and without the geometric checks, and its faces must render as panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tool/tool_support.h"
#include "vda/vda.h"

namespace {

using vdatest::example_files;
using vdatest::run_vdafs;

int count_faces(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  vdaFile file;
  if (!file.read(in, std::cerr)) return -1;
  int faces = 0;
  vdaFileTypeIT it(&file, vdaFace::id);
  while (++it) ++faces;
  return faces;
}

TEST(Examples, AreTheOnesTheReadmeShows) {
  std::vector<std::string> names;
  for (const std::string& path : example_files()) names.push_back(std::filesystem::path(path).filename().string());
  for (const char* shown : {"assembly.vda", "bracket.vda", "holed_plate.vda"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), shown), names.end()) << shown;
  }
}

TEST(Examples, EachChecksCleanWithAndWithoutGeometry) {
  for (const std::string& path : example_files()) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", path}, std::vector<std::string>{"check", "--geometry", path}}) {
      SCOPED_TRACE(args[1] + " " + path);
      const auto run = run_vdafs(args);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, "");  // the first problem's place, had there been one
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(Examples, EachFaceRendersShaded) {
  vdatest::ScratchDir dir;
  for (const std::string& path : example_files()) {
    SCOPED_TRACE(path);
    const int faces = count_faces(path);
    ASSERT_GE(faces, 0);
    const std::string svg = dir.file("picture.svg");
    const auto run = run_vdafs({"render", path, "-o", svg, "--shaded"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch reported;
    ASSERT_TRUE(std::regex_search(run.out, reported, std::regex("(\\d+) shaded triangles"))) << run.out;
    const int triangles = std::stoi(reported[1]);
    const std::string picture = vdatest::slurp(svg);
    int polygons = 0;
    for (std::size_t at = picture.find("<polygon"); at != std::string::npos; at = picture.find("<polygon", at + 1)) {
      ++polygons;
    }
    EXPECT_EQ(polygons, triangles);
    // A face whose loop does not close meshes into nothing.
    EXPECT_GE(triangles, 2 * faces) << faces << " faces";
  }
}

}  // namespace
