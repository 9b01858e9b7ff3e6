/*
 * Runs the export command on the examples and on small files built here, then reads the OBJ, STL
 * and PLY output back and checks groups, counts, areas and shared edges instead of fixed bytes.
 * Two tests for check --geometry use the same way of building input. Later tests turn to how the
 * work is spread: a run with -j 1 is the reference, and runs with more jobs must give the same
 * status, messages and bytes. The last ones cover several inputs going into one folder, and the
 * refusals that must come before anything is written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "support/records.h"
#include "tool/tool_support.h"

using vdatest::example;
using vdatest::records;
using vdatest::run_vdafs;
using vdatest::ScratchDir;
using vdatest::slurp;

namespace {

// What the tests need of an OBJ file. The indices in f, l and p are all counted from 0, while the
// file counts from 1, so read_obj takes 1 off each.
struct Obj {
  std::vector<std::array<double, 3>> v, vn;
  std::vector<std::array<int, 3>> f;  // vertex indices, from 0
  std::vector<std::vector<int>> l;
  std::vector<int> p;
  std::vector<std::string> groups;
  bool normals_match = true;  // every face names the same vertex and normal
};

// Reads line by line and picks the action by the first word. Lines with other keywords are
// skipped.
Obj read_obj(const std::string& text) {
  Obj obj;
  std::istringstream in(text);
  // The classic locale fixes the decimal point, whatever the global locale is. A new stream takes
  // the global locale, so the one for each line needs the same setting.
  in.imbue(std::locale::classic());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    words.imbue(std::locale::classic());
    std::string key;
    words >> key;
    if (key == "v" || key == "vn") {
      std::array<double, 3> a{};
      words >> a[0] >> a[1] >> a[2];
      (key == "v" ? obj.v : obj.vn).push_back(a);
    } else if (key == "f") {
      std::array<int, 3> t{};
      // Takes three corners, as the exporter is expected to write triangles. A fourth reference on
      // the line would go unread.
      for (int k = 0; k < 3; ++k) {
        std::string ref;
        words >> ref;
        const auto slash = ref.find("//");
        // A reference such as "7//7" gives index 6. Without a slash, find returns npos and substr
        // takes the whole word, so a plain "7" gives 6 too.
        t[k] = std::stoi(ref.substr(0, slash)) - 1;
        // The flag falls when a reference has no double slash or when its normal number is below
        // 1, and it stays down for the rest of the file.
        if (slash == std::string::npos || std::stoi(ref.substr(slash + 2)) <= 0) obj.normals_match = false;
      }
      obj.f.push_back(t);
    } else if (key == "l") {
      std::vector<int> ids;
      // Reads until no further number follows, so a polyline may have any length.
      for (int i; words >> i;) ids.push_back(i - 1);
      obj.l.push_back(ids);
    } else if (key == "p") {
      // One point per line is read, so p.size() counts the p lines.
      int i;
      words >> i;
      obj.p.push_back(i - 1);
    } else if (key == "g") {
      std::string name;
      words >> name;
      obj.groups.push_back(name);
    }
  }
  return obj;
}

// Half the length of the cross product of two sides. It is 0 for a repeated corner or three
// corners in line, which is what the degenerate triangle test relies on.
double area(const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// Uses the indices without a range check, so they have to be valid before this is called.
double obj_area(const Obj& obj) {
  double a = 0;
  for (const auto& t : obj.f) a += area(obj.v[static_cast<std::size_t>(t[0])], obj.v[static_cast<std::size_t>(t[1])], obj.v[static_cast<std::size_t>(t[2])]);
  return a;
}

// Puts the four bytes together with the lowest first, whatever the byte order of the machine, and
// copies the bits into a float. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended into the higher bits. The caller must make sure that four bytes follow at.
float le_float(const std::string& data, std::size_t at) {
  std::uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + static_cast<std::size_t>(k)])) << (8 * k);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The same assembly as in le_float without the last step: the bytes 2C 01 00 00 give 44 + 256 =
// 300.
std::uint32_t le_u32(const std::string& data, std::size_t at) {
  std::uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + static_cast<std::size_t>(k)])) << (8 * k);
  return u;
}

// No FACE names S1, and C1 runs above the patch at z = 5, so surface and curve can be told apart
// in the output.
std::string free_surface_file() {
  // A free 1 x 1 patch: (10 s, 10 t, 0) over [0, 1]^2, and a curve.
  return records({"H = HEADER / 0", "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,10.,0.,0.,0.,0.,10.,0.,0.,0.,0.,0.",
                  "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,5.,0.", "H = END"});
}

}  // namespace

TEST(ToolExport, ObjHoldsTheTrimmedFaceOnceCurvesAndPoints) {
  ScratchDir dir;
  const std::string out = dir.file("plate.obj");
  auto run = run_vdafs({"export", example("holed_plate.vda"), "-o", out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("(tolerance 0.01)"), std::string::npos) << run.out;  // the header's
  const Obj obj = read_obj(slurp(out));
  const std::set<std::string> groups(obj.groups.begin(), obj.groups.end());
  // The trimmed SURF comes through its FACE only; CONS, CURVE and CIRCLE as
  // polylines; POINT, PSET and MDI as points.
  EXPECT_EQ(groups, (std::set<std::string>{"F1", "KOUT", "KHOLE", "KBORE", "BOLTS", "NORMALS", "WASHER", "RIB", "CENTRE"}));
  // As many group lines as different names means that no entity was written twice.
  EXPECT_EQ(obj.groups.size(), groups.size());
  ASSERT_GT(obj.f.size(), 500u);
  EXPECT_TRUE(obj.normals_match);
  EXPECT_EQ(obj.v.size() >= obj.vn.size(), true);
  // Checked with ASSERT, since obj_area further down uses these indices to reach into v.
  for (const auto& t : obj.f)
    for (int i : t) ASSERT_LT(static_cast<std::size_t>(i), obj.v.size());
  EXPECT_EQ(obj.l.size(), 5u);
  EXPECT_EQ(obj.p.size(), 4u + 3u + 1u);
  for (const auto& n : obj.vn) EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1, 1e-6);
  // The bent plate 108 x 68 with two holes and rounded corners: its area
  // lies between the flat outline's and a few percent more.
  const double flat = 108 * 68 - (4 - 3.14159265) * 36 - 3.14159265 * (18 * 18 + 6 * 6);
  EXPECT_GT(obj_area(obj), flat);
  EXPECT_LT(obj_area(obj), flat * 1.06);
}

TEST(ToolExport, StlBinaryAndAsciiReadBackAsTheSameTriangles) {
  ScratchDir dir;
  ASSERT_EQ(run_vdafs({"export", example("holed_plate.vda"), "-o", dir.file("p.obj")}).status, 0);
  ASSERT_EQ(run_vdafs({"export", example("holed_plate.vda"), "-o", dir.file("p.stl")}).status, 0);
  ASSERT_EQ(run_vdafs({"export", example("holed_plate.vda"), "-o", dir.file("a.stl"), "--ascii"}).status, 0);
  const Obj obj = read_obj(slurp(dir.file("p.obj")));
  const std::string stl = slurp(dir.file("p.stl"));
  // A binary STL starts with 80 free bytes and a 4-byte triangle count, so anything shorter cannot
  // be read at offset 80.
  ASSERT_GE(stl.size(), 84u);
  const std::uint32_t count = le_u32(stl, 80);
  EXPECT_EQ(count, obj.f.size());
  // Each triangle takes 50 bytes: twelve 4-byte floats for the normal and three corners, and 2
  // bytes of attributes. The exact size also makes the reads in the loop stay inside the string.
  ASSERT_EQ(stl.size(), 84u + 50u * count);
  double stl_area = 0;
  for (std::uint32_t t = 0; t < count; ++t) {
    // The normal is in the first 12 bytes from here, and corner k starts at 12 + 12 k.
    const std::size_t at = 84 + 50 * static_cast<std::size_t>(t);
    std::array<double, 3> p[3];
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) p[k][static_cast<std::size_t>(c)] = le_float(stl, at + 12 + 12 * static_cast<std::size_t>(k) + 4 * static_cast<std::size_t>(c));
    const double n[3] = {le_float(stl, at), le_float(stl, at + 4), le_float(stl, at + 8)};
    EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1, 1e-5);
    stl_area += area(p[0], p[1], p[2]);
  }
  // STL holds floats and OBJ decimal text, so the two sums agree only up to rounding.
  EXPECT_NEAR(stl_area, obj_area(obj), 1e-3 * obj_area(obj));
  const std::string ascii = slurp(dir.file("a.stl"));
  // rfind with position 0 looks at the start only, so this asks whether the text begins with
  // "solid ".
  EXPECT_EQ(ascii.rfind("solid ", 0), 0u);
  std::size_t facets = 0;
  // "facet normal" stands only in the line that opens a facet, so the closing "endfacet" lines are
  // not counted.
  for (std::size_t at = ascii.find("facet normal"); at != std::string::npos; at = ascii.find("facet normal", at + 1)) ++facets;
  EXPECT_EQ(facets, count);
  EXPECT_NE(ascii.find("endsolid"), std::string::npos);
}

TEST(ToolExport, PlyCountsMatchItsBody) {
  ScratchDir dir;
  // The capital extension is deliberate input: the format has to be found from p.PLY as from
  // p.ply.
  ASSERT_EQ(run_vdafs({"export", example("holed_plate.vda"), "-o", dir.file("p.PLY")}).status, 0);
  const std::string ply = slurp(dir.file("p.PLY"));
  const std::size_t end = ply.find("end_header\n");
  ASSERT_NE(end, std::string::npos);
  std::istringstream header(ply.substr(0, end));
  std::map<std::string, long long> elements;
  for (std::string line; std::getline(header, line);) {
    std::istringstream words(line);
    std::string key, name;
    long long n = 0;
    // A line counts when two words and a whole number can be read and the first word is "element".
    // Property lines fail at the number and are passed over.
    if (words >> key >> name >> n && key == "element") elements[name] = n;
  }
  // An element missing from the header reads as 0 from the map and fails here.
  ASSERT_GT(elements["vertex"], 0);
  ASSERT_GT(elements["face"], 0);
  ASSERT_GT(elements["edge"], 0);
  const std::size_t body = ply.size() - end - 11;
  // The header ends with the 11 characters of "end_header" and its newline. A face takes 13 bytes,
  // a count byte and three 4-byte indices; a vertex takes 36 and an edge 8. A header count that
  // does not fit the data shows up as a wrong length.
  EXPECT_EQ(body, static_cast<std::size_t>(elements["vertex"] * 36 + elements["face"] * 13 + elements["edge"] * 8));
}

// No triangle with a repeated corner, zero area or a twin, in the floats STL
// stores, the indices PLY stores and the text OBJ stores.
TEST(ToolExport, ExamplesHoldNoDegenerateOrTwinTriangle) {
  ScratchDir dir;
  for (const char* name : {"holed_plate.vda", "bracket.vda", "assembly.vda"}) {
    ASSERT_EQ(run_vdafs({"export", example(name), "-o", dir.file("p.stl")}).status, 0) << name;
    const std::string stl = slurp(dir.file("p.stl"));
    const std::uint32_t count = le_u32(stl, 80);
    ASSERT_EQ(stl.size(), 84u + 50u * count) << name;
    // STL repeats the coordinates of every corner, so a triangle is known by the set of its three
    // corners. A set ignores their order, so a twin with the opposite winding is caught as well.
    std::set<std::set<std::array<float, 3>>> seen;
    for (std::uint32_t t = 0; t < count; ++t) {
      const std::size_t at = 84 + 50 * static_cast<std::size_t>(t);
      std::array<float, 3> p[3];
      std::array<double, 3> d[3];
      for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) {
          p[k][static_cast<std::size_t>(c)] = le_float(stl, at + 12 + 12 * static_cast<std::size_t>(k) + 4 * static_cast<std::size_t>(c));
          // The comparison uses the floats as stored. The area is computed in double, so a thin
          // triangle is not rounded to zero by the arithmetic.
          d[k][static_cast<std::size_t>(c)] = p[k][static_cast<std::size_t>(c)];
        }
      EXPECT_FALSE(p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) << name << " STL triangle " << t;
      EXPECT_GT(area(d[0], d[1], d[2]), 0) << name << " STL triangle " << t;
      EXPECT_TRUE(seen.insert({p[0], p[1], p[2]}).second) << name << " STL twin at triangle " << t;
    }

    ASSERT_EQ(run_vdafs({"export", example(name), "-o", dir.file("p.obj")}).status, 0) << name;
    const Obj obj = read_obj(slurp(dir.file("p.obj")));
    std::set<std::array<int, 3>> obj_corners;
    for (std::size_t t = 0; t < obj.f.size(); ++t) {
      const auto& f = obj.f[t];
      const auto& a = obj.v[static_cast<std::size_t>(f[0])];
      const auto& b = obj.v[static_cast<std::size_t>(f[1])];
      const auto& c = obj.v[static_cast<std::size_t>(f[2])];
      EXPECT_FALSE(a == b || b == c || a == c) << name << " OBJ face " << t;
      EXPECT_GT(area(a, b, c), 0) << name << " OBJ face " << t;
      // Sorted on a copy, so that the same three vertices in any order give the same key.
      std::array<int, 3> key = f;
      std::sort(key.begin(), key.end());
      EXPECT_TRUE(obj_corners.insert(key).second) << name << " OBJ twin at face " << t;
    }
    EXPECT_EQ(obj.f.size(), count) << name;  // STL and OBJ keep the same triangles

    ASSERT_EQ(run_vdafs({"export", example(name), "-o", dir.file("p.ply")}).status, 0) << name;
    const std::string ply = slurp(dir.file("p.ply"));
    const std::size_t end = ply.find("end_header\n");
    ASSERT_NE(end, std::string::npos);
    // Skips "element ", the name and a blank, 9 characters plus the name, and reads the number
    // behind them. A keyword that is missing, or found only after the header, gives -1.
    auto count_of = [&](const std::string& element) {
      const std::size_t at = ply.find("element " + element + " ");
      return at < end ? std::stoll(ply.substr(at + 9 + element.size())) : -1LL;
    };
    const long long vertices = count_of("vertex"), faces = count_of("face");
    ASSERT_GE(vertices, 0);
    // The faces start right after the vertices, which start right after the header.
    const std::size_t first_face = end + 11 + static_cast<std::size_t>(vertices) * 36;
    std::set<std::array<std::uint32_t, 3>> corners;
    for (long long f = 0; f < faces; ++f) {
      const std::size_t at = first_face + static_cast<std::size_t>(f) * 13;
      ASSERT_EQ(ply[at], 3);
      std::array<std::uint32_t, 3> c = {le_u32(ply, at + 1), le_u32(ply, at + 5), le_u32(ply, at + 9)};
      std::array<double, 3> q[3];
      for (int k = 0; k < 3; ++k) {
        // Checked before the index is used as an offset into the raw bytes below.
        ASSERT_LT(c[static_cast<std::size_t>(k)], static_cast<std::uint64_t>(vertices));
        for (int x = 0; x < 3; ++x) {
          double v;
          // The first 24 bytes of a vertex are its x, y and z as doubles.
          std::memcpy(&v, ply.data() + end + 11 + 36 * c[static_cast<std::size_t>(k)] + 8 * static_cast<std::size_t>(x), 8);
          q[k][static_cast<std::size_t>(x)] = v;
        }
      }
      EXPECT_FALSE(q[0] == q[1] || q[1] == q[2] || q[0] == q[2]) << name << " PLY face " << f;
      EXPECT_GT(area(q[0], q[1], q[2]), 0) << name << " PLY face " << f;
      std::sort(c.begin(), c.end());
      EXPECT_TRUE(corners.insert(c).second) << name << " PLY twin at face " << f;
    }
  }
}

// A closed box: six planar faces whose loops run along twelve shared CURVEs
// (a CONS on each side), the pairs named by TOPs.
std::string closed_box() {
  const double c[8][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
  // Each face: its corners counter-clockwise seen from outside; u runs
  // from the first corner to the second, v from the first to the fourth.
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  // Writes whole numbers only, as the cast drops any fraction: -10 becomes "-10.".
  auto num = [](double v) { return std::to_string(static_cast<int>(v)) + "."; };
  std::vector<std::string> out = {"H = HEADER / 0"};
  std::map<std::pair<int, int>, std::string> curves;  // by corners, lower first
  for (int f = 0; f < 6; ++f)
    for (int k = 0; k < 4; ++k) {
      // An edge is looked up by its lower corner first, so the two faces that share it find the
      // same key although they run along it in opposite directions. The 24 face sides thus give 12
      // curves.
      int a = faces[f][k], b = faces[f][(k + 1) % 4];
      if (a > b) std::swap(a, b);
      if (curves.count({a, b})) continue;
      const std::string name = "C" + std::to_string(curves.size() + 1);
      curves[{a, b}] = name;
      // The curve runs from the lower corner at t = 0 to the higher one at t = 1. The order 2
      // segment holds the start and the step for each axis.
      std::string text = name + " = CURVE / 1,0.,1.,2";
      for (int axis = 0; axis < 3; ++axis) text += "," + num(c[a][axis]) + "," + num(c[b][axis] - c[a][axis]);
      out.push_back(text);
    }
  std::map<std::pair<int, int>, std::vector<std::string>> sides;  // the (face, cons) pieces along each curve
  for (int f = 0; f < 6; ++f) {
    const int* q = faces[f];
    const std::string surf = "S" + std::to_string(f + 1);
    // Ends in a comma, so the records pushed next continue the statement. Each axis gives four
    // coefficients: the first corner, the step to the second along u, the step to the fourth along
    // v, and 0 for the mixed term, as the faces are flat rectangles.
    out.push_back(surf + " = SURF / 1,1,0.,1.,0.,1.,2,2,");
    for (int axis = 0; axis < 3; ++axis)
      out.push_back(num(c[q[0]][axis]) + "," + num(c[q[1]][axis] - c[q[0]][axis]) + "," +
                    num(c[q[3]][axis] - c[q[0]][axis]) + (axis < 2 ? ",0.," : ",0."));
    // The parameters of the four corners, in the order in which faces lists them.
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::string face = "F" + std::to_string(f + 1) + " = FACE / " + surf + ",1,4";
    for (int k = 0; k < 4; ++k) {
      int a = k, b = (k + 1) % 4;
      // Tells whether the loop follows the curve. On the first face, 0, 3, 2, 1, the second side
      // goes from corner 3 to corner 2. That is against its curve, so K12 is built from corner 2
      // to corner 3 and the FACE runs through it from 1 to 0.
      const bool forward = q[a] < q[b];
      if (!forward) std::swap(a, b);  // the CONS runs as its CURVE does
      const std::string cons = "K" + std::to_string(f + 1) + std::to_string(k + 1);
      const std::string& curve = curves[{std::min(q[a], q[b]), std::max(q[a], q[b])}];
      out.push_back(cons + " = CONS / " + surf + "," + curve + ",0.,1.,1,0.,1.,2," + num(uv[a][0]) + "," +
                    num(uv[b][0] - uv[a][0]) + "," + num(uv[a][1]) + "," + num(uv[b][1] - uv[a][1]));
      face += "," + cons + (forward ? ",0.,1." : ",1.,0.");
      // Both CONSes along an edge run as its curve does, so each side of the TOP can use the range
      // 0 to 1.
      sides[{std::min(q[a], q[b]), std::max(q[a], q[b])}].push_back("F" + std::to_string(f + 1) + ",1," + cons + ",0.,1.");
    }
    out.push_back(face);
  }
  out.push_back("T1 = TOP / 12,");
  // Counts the pairs written, so that the last one ends without a comma. Every edge of the box
  // borders two faces, so each entry of sides has exactly two pieces to name.
  std::size_t pair = 0;
  for (const auto& [edge, pieces] : sides)
    out.push_back(pieces[0] + "," + pieces[1] + (++pair < sides.size() ? ",1," : ",1"));
  out.push_back("H = END");
  return records(out);
}

TEST(ToolExport, AClosedBoxHasNoOpenEdge) {
  ScratchDir dir;
  const std::string box = dir.write("box.vda", closed_box());
  // The input has to pass check first, so that an open edge below points to the export and not to
  // the box.
  ASSERT_EQ(run_vdafs({"check", box}).status, 0) << run_vdafs({"check", box}).out;
  ASSERT_EQ(run_vdafs({"export", box, "-o", dir.file("box.stl")}).status, 0);
  const std::string stl = slurp(dir.file("box.stl"));
  const std::uint32_t count = le_u32(stl, 80);
  // Six faces need at least two triangles each.
  ASSERT_GE(count, 12u);
  // Edges by their float corners: each must be used once each way.
  std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, int> directed;
  for (std::uint32_t t = 0; t < count; ++t) {
    std::array<float, 3> p[3];
    for (int k = 0; k < 3; ++k)
      for (int x = 0; x < 3; ++x)
        p[k][static_cast<std::size_t>(x)] = le_float(stl, 84 + 50 * static_cast<std::size_t>(t) + 12 + 12 * static_cast<std::size_t>(k) + 4 * static_cast<std::size_t>(x));
    // The corners are map keys and compare exactly, so two faces that meet must write bit for bit
    // the same points along their common curve. A tiny gap is enough to leave an edge open.
    for (int k = 0; k < 3; ++k) ++directed[{p[k], p[(k + 1) % 3]}];
  }
  int open = 0;
  // An edge is open when no triangle runs along it the other way. On a closed surface, neighbours
  // with the same outward winding always run along their common edge in opposite directions.
  for (const auto& [edge, n] : directed)
    if (!directed.count({edge.second, edge.first})) ++open;
  EXPECT_EQ(open, 0) << count << " triangles";
}

TEST(ToolExport, SelectionToleranceAndFreeSurfaces) {
  ScratchDir dir;
  const std::string in = dir.write("free.vda", free_surface_file());
  // A SURF no FACE uses is exported whole: 100 square units.
  ASSERT_EQ(run_vdafs({"export", in, "-o", dir.file("all.obj")}).status, 0);
  Obj all = read_obj(slurp(dir.file("all.obj")));
  // The patch is flat, so triangles cover it without error, and the narrow bound also asks for
  // enough digits in the OBJ text.
  EXPECT_NEAR(obj_area(all), 100, 1e-9);
  EXPECT_EQ(all.l.size(), 1u);
  ASSERT_EQ(run_vdafs({"export", in, "-o", dir.file("curves.obj"), "--only", "curve"}).status, 0);
  Obj curves = read_obj(slurp(dir.file("curves.obj")));
  EXPECT_TRUE(curves.f.empty());
  EXPECT_EQ(curves.groups, std::vector<std::string>{"C1"});
  ASSERT_EQ(run_vdafs({"export", example("holed_plate.vda"), "-o", dir.file("f1.obj"), "--names", "F1,RIB"}).status, 0);
  EXPECT_EQ(read_obj(slurp(dir.file("f1.obj"))).groups, (std::vector<std::string>{"F1", "RIB"}));
  // A finer tolerance, more triangles.
  ASSERT_EQ(run_vdafs({"export", example("holed_plate.vda"), "-o", dir.file("coarse.stl"), "--tolerance", "0.5"}).status, 0);
  ASSERT_EQ(run_vdafs({"export", example("holed_plate.vda"), "-o", dir.file("fine.stl"), "--tolerance", "0.002"}).status, 0);
  // The tolerances are a factor of 250 apart, and the finer one must give more than four times the
  // triangles.
  EXPECT_LT(le_u32(slurp(dir.file("coarse.stl")), 80) * 4, le_u32(slurp(dir.file("fine.stl")), 80));
}

TEST(ToolExport, TransformsApplyOnlyWhenAsked) {
  ScratchDir dir;
  // assembly.vda: TL1 moves FA, FB and PS1 by TM1, a quarter turn about z
  // and 250 along x.
  ASSERT_EQ(run_vdafs({"export", example("assembly.vda"), "-o", dir.file("as.obj"), "--names", "PS1"}).status, 0);
  ASSERT_EQ(run_vdafs({"export", example("assembly.vda"), "-o", dir.file("moved.obj"), "--names", "PS1", "--apply-transforms"}).status, 0);
  const Obj as = read_obj(slurp(dir.file("as.obj"))), moved = read_obj(slurp(dir.file("moved.obj")));
  ASSERT_EQ(as.v.size(), 4u);
  ASSERT_EQ(moved.v.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    // A quarter turn takes (x, y) to (-y, x), then 250 is added to x: (10, 20) would go to (230,
    // 10), with z unchanged.
    EXPECT_NEAR(moved.v[k][0], -as.v[k][1] + 250, 1e-9);
    EXPECT_NEAR(moved.v[k][1], as.v[k][0], 1e-9);
    EXPECT_NEAR(moved.v[k][2], as.v[k][2], 1e-9);
  }
}

TEST(ToolExport, RefusalsAndUsage) {
  ScratchDir dir;
  // A FACE whose boundary names a CURVE cannot be trimmed: it is named on
  // standard error, the rest is written, and the status says so.
  const std::string bad = dir.write(
      "bad.vda", records({"H = HEADER / 0", "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,10.,0.,0.,0.,0.,10.,0.,0.,0.,0.,0.",
                          "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,5.,0.", "F1 = FACE / S1,1,1,C1,0.,1.", "H = END"}));
  auto run = run_vdafs({"export", bad, "-o", dir.file("bad.obj")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(":4:1: FACE F1 not exported: boundary 1 piece 1 names no CONS"), std::string::npos) << run.err;
  // S1 is missing although F1 failed: a SURF that a FACE uses is not exported whole in the face's
  // place.
  EXPECT_EQ(read_obj(slurp(dir.file("bad.obj"))).groups, std::vector<std::string>{"C1"});
  // These commands are refused for their arguments and give status 2, against the 1 of an export
  // that leaves something out. The option --shaded belongs to render.
  struct Bad {
    std::vector<std::string> args;
    const char* says;
  } const usage[] = {
      {{"export", bad}, "needs -o"},
      {{"export", bad, "-o", dir.file("x.dxf")}, ".obj, .stl, .ply, .glb or .gltf"},
      {{"export", bad, "-o", dir.file("x.obj"), "--tolerance", "-1"}, "positive length"},
      {{"export", bad, "-o", dir.file("x.obj"), "--shaded"}, "unknown option"},
  };
  for (const Bad& b : usage) {
    auto r = run_vdafs(b.args);
    EXPECT_EQ(r.status, 2) << b.says;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
  }
}

TEST(ToolCheckGeometry, ShapeFindingsAreWarningsAtTheirStatements) {
  ScratchDir dir;
  const std::string gap = dir.write(
      "gap.vda", records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.",
                          "C1 = CURVE / 2,0.,1.,2.,2,0.,10.,0.,0.,0.,0.,2,10.5,10.,0.,0.,0.,0.", "H = END"}));
  // The first segment ends at x = 0 + 10 = 10 and the second starts at 10.5. The file is well
  // formed, so plain check has nothing to say, and only --geometry sees the gap of 0.5.
  EXPECT_EQ(run_vdafs({"check", gap}).status, 0);
  auto run = run_vdafs({"check", "--geometry", gap});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find(gap + ":3:1: warning: CURVE C1: segments 1 and 2 part by 0.5"), std::string::npos) << run.out;
  // A gap of 0.5 is within a tolerance of 1.
  auto loose = run_vdafs({"check", "--geometry", "--tolerance", "1", gap});
  EXPECT_EQ(loose.status, 0) << loose.out;
  auto json = run_vdafs({"check", "--geometry", "--json", gap});
  EXPECT_NE(json.out.find("\"code\": \"curve-gap\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"severity\": \"warning\""), std::string::npos);
  for (const char* clean : {"holed_plate.vda", "bracket.vda"}) {
    auto r = run_vdafs({"check", "--geometry", example(clean)});
    EXPECT_EQ(r.status, 0) << clean << ": " << r.out;
  }
}

// A CONS is measured against the nearest point of its 3-D curve; a curve it
// lies on with another parametrisation is a note, not a fault.
TEST(ToolCheckGeometry, ConsIsMeasuredAgainstTheNearestPointOfItsCurve) {
  const std::string surface = "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,10.,0.,0.,0.,0.,10.,0.,0.,0.,0.,0.";
  const std::string line = "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,0.,0.";  // (10t, 0, 0)
  // C1 is (10t, 0, 0). With u = t squared the CONS gives (10 t^2, 0, 0), on the same line but up
  // to 10 (t - t^2) = 2.5 away at t = 0.5, which is a note and leaves the status at 0. With v =
  // 0.1 it runs at y = 1, off the line by 1, which is a warning and gives status 1.
  struct Case {
    const char* what;
    std::string cons;
    int status;
    const char* expected;  // empty: nothing said
  } const cases[] = {
      {"same parametrisation", "K1 = CONS / S1,C1,0.,1.,1,0.,1.,2,0.,1.,0.,0.", 0, ""},
      {"u = t squared, on the line", "K1 = CONS / S1,C1,0.,1.,1,0.,1.,3,0.,0.,1.,0.,0.,0.", 0,
       ":4:1: note: CONS K1: its points on the SURF lie on its 3-D curve, but up to 2.5 from the curve's point of equal parameter"},
      {"v = 0.1, one off the line", "K1 = CONS / S1,C1,0.,1.,1,0.,1.,2,0.,1.,0.1,0.", 1,
       ":4:1: warning: CONS K1: its points on the SURF lie up to 1 from its 3-D curve"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::string input = dir.write("k.vda", records({"H = HEADER / 0", surface, line, c.cons, "H = END"}));
    auto run = run_vdafs({"check", "--geometry", input});
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out;
    // Without an expected text, the output must be wholly empty.
    if (*c.expected)
      EXPECT_NE(run.out.find(input + c.expected), std::string::npos) << c.what << "\n" << run.out;
    else
      EXPECT_EQ(run.out, "") << c.what;
  }
}

namespace {

// Holds one run together with the bytes it wrote, so that runs with different job counts can be
// compared as a whole.
struct ToolRunAndFile {
  vdatest::ToolRun run;
  std::string file;
};

}  // namespace

// Faces are meshed on several threads; the files and messages must be those
// of one thread, also across the batches the faces are meshed in and with
// faces that cannot be meshed among them.
TEST(ToolExport, FacesOnManyThreadsGiveTheBytesOfOne) {
  ScratchDir dir;
  std::vector<std::string> texts = {"H = HEADER / 0",
                                    "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,10.,0.,0.,0.,0.,10.,0.,0.,0.,0.,0.",
                                    "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,5.,0."};
  {
    // The plate and its three loops, as the example lays them out.
    std::istringstream plate(slurp(example("holed_plate.vda")));
    std::string line;
    bool inside = false;
    while (std::getline(plate, line)) {
      // Only the first 72 columns are taken, which leaves the old sequence numbers behind. records
      // lays the text out afresh.
      const std::string text = line.substr(0, std::min<std::size_t>(72, line.size()));
      // Once the PLATE statement has begun this stays true, so its continuation records and the
      // statements after it are taken along, up to F1.
      inside = inside || text.rfind("PLATE = SURF", 0) == 0;
      if (text.rfind("F1 = FACE", 0) == 0) break;
      // For a blank line find_last_not_of gives npos, and npos + 1 is 0, so an empty string is
      // added.
      if (inside) texts.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
  }
  const char* const loops[] = {"1,1,KOUT,0.,8.", "3,1,KOUT,0.,8.,1,KHOLE,4.,0.,1,KBORE,0.,4.",
                               "2,1,KOUT,0.,8.,1,KBORE,0.,4."};
  // 70 faces in all. Those with k % 9 == 4, from B4 and B13 up to B67, name a CURVE where a CONS
  // is needed and cannot be meshed: 8 of them among 62 good ones. The good ones take turns with
  // one, three and two loops, so neighbouring faces differ in the work they need.
  for (int k = 1; k <= 70; ++k)
    texts.push_back(k % 9 == 4 ? "B" + std::to_string(k) + " = FACE / S1,1,1,C1,0.,1."
                               : "F" + std::to_string(k) + " = FACE / PLATE," + loops[k % 3]);
  texts.push_back("H = END");
  const std::string input = dir.write("faces.vda", records(texts));

  // Every format, STL as text too: each writer takes the meshes its own way.
  const std::vector<std::string> formats[] = {{"obj"}, {"stl"}, {"stl", "--ascii"}, {"ply"}, {"glb"}, {"gltf"}};
  for (const std::vector<std::string>& format : formats) {
    const std::string& extension = format.front();
    for (const std::vector<std::string>& selection :
         {std::vector<std::string>{}, std::vector<std::string>{"--names", "F2,B13,F70,F33"}}) {
      // The selection F2, B13, F70, F33 takes one face with each number of loops and one that
      // fails, in an order other than that of the file.
      std::vector<std::string> base = {"export", input};
      base.insert(base.end(), format.begin() + 1, format.end());
      base.insert(base.end(), selection.begin(), selection.end());
      // The output name contains the job count. Standard output may therefore differ between runs,
      // and only status, standard error and the file are compared.
      auto run_with = [&](const char* jobs) {
        std::vector<std::string> args = base;
        const std::string out = dir.file(std::string("j") + jobs + "." + extension);
        args.insert(args.end(), {"-j", jobs, "-o", out});
        ToolRunAndFile r{run_vdafs(args), ""};
        r.file = slurp(out);
        return r;
      };
      const auto one = run_with("1");
      SCOPED_TRACE(extension + (format.size() > 1 ? " " + format[1] : "") + (selection.empty() ? "" : " --names"));
      EXPECT_EQ(one.run.status, 1);
      EXPECT_NE(one.run.err.find("FACE B13 not exported"), std::string::npos) << one.run.err;
      // Keeps the comparison below from passing on empty or nearly empty files.
      EXPECT_GT(one.file.size(), 1000u);
      for (const char* jobs : {"2", "4", "7"}) {
        const auto many = run_with(jobs);
        EXPECT_EQ(many.run.status, one.run.status) << jobs;
        EXPECT_EQ(many.run.err, one.run.err) << jobs;
        // Compared inside EXPECT_TRUE, so that a failure does not print two whole files.
        EXPECT_TRUE(many.file == one.file) << jobs << " threads write other bytes";
      }
    }
  }
}

// Faces meshed while the file is read: on files whose later statements
// change what earlier ones name, or whose read stops, the messages, the
// status and the bytes are those of one thread, which meshes after the read.
TEST(ToolExport, FilesThatChangeWhileReadExportAsWithOneThread) {
  ScratchDir dir;
  const std::vector<std::string> plate = {"S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,100.,0.,0.,0.,0.,50.,0.,0.,0.,0.,0."};
  // The curve goes round the 100 x 50 patch in four segments, and K1 goes round the unit square in
  // the same four steps: (t, 0), (1, t), (1 - t, 1), (0, 1 - t). The two statements fill four
  // records, which matters for the line numbers expected below.
  const std::vector<std::string> outline = {
      "C1 = CURVE / 4,0.,1.,2.,3.,4.,2,0.,100.,0.,0.,0.,0.,2,100.,0.,0.,50.,0.,",
      "0.,2,100.,-100.,50.,0.,0.,0.,2,0.,0.,50.,-50.,0.,0.",
      "K1 = CONS / S1,C1,0.,4.,4,0.,1.,2.,3.,4.,2,0.,1.,0.,0.,2,1.,0.,0.,1.,2,", "1.,-1.,1.,0.,2,0.,0.,1.,-1."};
  // Joins the groups of statements in the order given, since that order is what the cases vary.
  // With end false the file stops without its END.
  auto file_of = [&](std::vector<std::vector<std::string>> parts, bool end = true) {
    std::vector<std::string> lines = {"H = HEADER / 0"};
    for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    if (end) lines.push_back("H = END");
    return records(lines);
  };
  const std::vector<std::string> f1 = {"F1 = FACE / S1,1,1,K1,0.,4."};
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    int status;
    const char* message;  // a line standard error must hold
  };
  const Case cases[] = {
      {"forward", file_of({f1, outline, plate}), {}, 0, ""},
      // The second F1 holds V4 until the POINT declares it.
      {"renamed", file_of({plate, outline, f1, f1, {"V4 = POINT / 1.,2.,3."}}), {}, 0, ""},
      {"undeclared", file_of({{"F1 = FACE / NOSURF,1,1,NOCONS,0.,4."}, plate, outline, f1}), {}, 1,
       "faces.vda:2:1: FACE F1 not exported: its basis surface is no SURF"},
      {"unknown and broken",
       file_of({plate, outline, f1, {"X1 = FROB / 1"}, {"F2 = FACE / S1,2,1"}, {"F3 = FACE / S1,1,1,K1,0.,4."}}),
       {"--keep-going"}, 1, "faces.vda:9:18"},
      {"no END", file_of({plate, outline, f1}, false), {"--keep-going"}, 1, ""},
      {"placed", slurp(example("assembly.vda")), {"--apply-transforms"}, 0, ""},
      {"selected", file_of({plate, outline, f1, {"F2 = FACE / S1,1,1,K1,0.,4."}}), {"--names", "F2"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir.write("faces.vda", c.text);
    for (const char* extension : {"obj", "stl", "glb"}) {
      auto run_with = [&](const char* jobs) {
        // One output path, so that standard output names the same file.
        const std::string output = dir.file(std::string("out.") + extension);
        std::vector<std::string> args = {"export", input, "-j", jobs, "-o", output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolRunAndFile r{run_vdafs(args), ""};
        // Read at once, as the next run writes to the same path.
        r.file = slurp(output);
        return r;
      };
      const auto one = run_with("1");
      EXPECT_EQ(one.run.status, c.status) << extension << ": " << one.run.err;
      EXPECT_NE(one.run.err.find(c.message), std::string::npos) << one.run.err;
      EXPECT_FALSE(one.file.empty()) << extension;
      for (const char* jobs : {"2", "5"}) {
        const auto many = run_with(jobs);
        EXPECT_EQ(many.run.status, one.run.status) << extension << " -j " << jobs;
        // Standard output is compared too, which the single output path makes possible.
        EXPECT_EQ(many.run.out, one.run.out) << extension << " -j " << jobs;
        EXPECT_EQ(many.run.err, one.run.err) << extension << " -j " << jobs;
        EXPECT_TRUE(many.file == one.file) << extension << " -j " << jobs << " writes other bytes";
      }
    }
  }
}

namespace {

// The names of the files in a folder, sorted.
std::vector<std::string> listing(const std::string& folder) {
  // ls prints one name per line when its output is not a terminal, and leaves out names that begin
  // with a dot.
  std::vector<std::string> names;
  std::istringstream lines(vdatest::run_program_reading("/bin/ls", {folder}, "/dev/null").out);
  for (std::string name; std::getline(lines, name);) names.push_back(name);
  return names;
}

}  // namespace

// Several files go into a folder under their stems, each as its one-file
// export writes it; the messages come in argument order and the status is
// the worst, whatever the number of files at a time.
TEST(ToolExport, ManyFilesIntoAFolderAsEachAloneAndInArgumentOrder) {
  ScratchDir dir;
  const std::string plate = dir.write("plate.vda", slurp(example("holed_plate.vda")));
  // Only the last extension is dropped for the output name, so the stem is bracket.v1.
  const std::string bracket = dir.write("bracket.v1.vda", slurp(example("bracket.vda")));
  const std::string refused = dir.write(
      "refused.vda", records({"H = HEADER / 0", "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,10.,0.,0.,0.,0.,10.,0.,0.,0.,0.,0.",
                              "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,5.,0.", "F1 = FACE / S1,1,1,C1,0.,1.", "H = END"}));
  // Stops in the middle of a CURVE and has no END.
  const std::string cut = dir.write("cut.vda", records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.", "C1 = CURVE / 1,0.,1.,4"}));
  const std::string unreadable = dir.write("empty.vda", "");
  // A good file stands last, behind three that fail in different ways, so a run that gave up at
  // the first failure would be noticed.
  const std::vector<std::string> files = {plate, refused, cut, unreadable, bracket};

  for (const char* format : {"stl", "obj", "glb"}) {
    SCOPED_TRACE(format);
    std::vector<vdatest::ToolRun> runs;
    for (const char* jobs : {"1", "3"}) {
      const std::string folder = dir.file(std::string(format) + "-j" + jobs);
      // The folder has to exist beforehand, as export refuses a missing one.
      ASSERT_EQ(std::system(("mkdir " + folder).c_str()), 0);
      std::vector<std::string> args = {"export", "-j", jobs, "--format", format, "-o", folder};
      args.insert(args.end(), files.begin(), files.end());
      runs.push_back(run_vdafs(args));
      // The cut file wrote nothing (no --keep-going), the empty one cannot be read.
      EXPECT_EQ(listing(folder), (std::vector<std::string>{std::string("bracket.v1.") + format,
                                                           std::string("plate.") + format,
                                                           std::string("refused.") + format}));
      for (const std::string& input : {plate, bracket, refused}) {
        // Takes off the folder and its slash in front and ".vda" at the end, 5 characters besides
        // the folder. For bracket.v1.vda that leaves 14 - 4 = 10 characters.
        const std::string stem = input.substr(dir.path().size() + 1, input.size() - dir.path().size() - 5);
        const std::string alone = dir.file(stem + "-alone." + format);
        // The status is not checked, because refused.vda gives 1 even though it writes its output.
        run_vdafs({"export", input, "-o", alone});
        EXPECT_TRUE(slurp(folder + "/" + stem + "." + format) == slurp(alone)) << stem;
      }
    }
    const vdatest::ToolRun& serial = runs[0];
    // refused.vda alone would give 1 and the empty file 2, and the higher one wins.
    EXPECT_EQ(serial.status, 2);
    EXPECT_EQ(runs[1].status, serial.status);
    EXPECT_EQ(runs[1].err, serial.err);
    // The outputs' lines differ only in the folder's name.
    std::string parallel_out = runs[1].out;
    // The new text does not contain the old, so each pass removes one match and the loop ends.
    for (std::size_t at; (at = parallel_out.find("-j3/")) != std::string::npos;) parallel_out.replace(at, 4, "-j1/");
    EXPECT_EQ(parallel_out, serial.out);
    EXPECT_NE(serial.out.find("5 files, 3 written"), std::string::npos) << serial.out;
    const std::size_t at_refused = serial.err.find("refused.vda:4:1: FACE F1 not exported");
    const std::size_t at_cut = serial.err.find("cut.vda:");
    const std::size_t at_empty = serial.err.find("empty.vda:");
    EXPECT_NE(at_refused, std::string::npos) << serial.err;
    EXPECT_LT(at_refused, at_cut) << serial.err;
    EXPECT_LT(at_cut, at_empty) << serial.err;
    // The listing above is sorted by name, but the messages keep the order of the arguments, with
    // bracket last.
    EXPECT_LT(serial.out.find("plate."), serial.out.find("refused."));
    EXPECT_LT(serial.out.find("refused."), serial.out.find("bracket.v1."));
  }

  // One file into a folder takes its stem too.
  const std::string folder = dir.file("one");
  ASSERT_EQ(std::system(("mkdir " + folder).c_str()), 0);
  auto one = run_vdafs({"export", plate, "-o", folder + "/", "--format", "ply"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(listing(folder), std::vector<std::string>{"plate.ply"});
  // The closing count of files is printed for several inputs only.
  EXPECT_EQ(one.out.find("files,"), std::string::npos) << one.out;
}

// What cannot be exported into a folder as asked is refused before any
// output is written: the folder stays empty.
TEST(ToolExport, AFolderOfOutputsIsRefusedWholeBeforeAnythingIsWritten) {
  ScratchDir dir;
  const std::string plate = slurp(example("holed_plate.vda"));
  ASSERT_EQ(std::system(("mkdir " + dir.file("a") + " " + dir.file("b") + " " + dir.file("out")).c_str()), 0);
  // Two inputs with the same stem in different folders, both of which would become part.stl.
  const std::string a = dir.write("a/part.vda", plate), b = dir.write("b/part.vda", plate);
  const std::string other = dir.write("other.vda", plate);
  // An input whose stem and the format name it as its own output.
  const std::string in_out = dir.write("out/inside.stl", plate);
  const std::string out = dir.file("out");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } const cases[] = {
      {{"export", other, a, b, "-o", out, "--format", "stl"}, "would both be exported as"},
      {{"export", other, in_out, "-o", out, "--format", "stl"}, "is the input"},
      {{"export", other, a, "-o", out}, "needs --format"},
      {{"export", other, a, "-o", dir.file("missing"), "--format", "obj"}, "no such folder"},
      {{"export", other, a, "-o", dir.file("x.obj"), "--format", "obj"}, "no such folder"},
      {{"export", other, a, "-o", out, "--format", "dxf"}, "--format"},
      {{"export", other, "-", "-o", out, "--format", "obj"}, "standard input"},
      {{"export", other, a}, "needs -o"},
      {{"export", other, "-o", dir.file("x.obj"), "--format", "stl"}, "another format"},
  };
  // Each command also names other.vda, which could be exported without trouble. If anything were
  // written before the refusal, its output would turn up in one of the listings.
  for (const Case& c : cases) {
    // The plate is passed as standard input, so the case with "-" is refused for the argument and
    // not for lack of data.
    auto r = run_vdafs(c.args, plate);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << ": " << r.err;
    EXPECT_EQ(listing(out), std::vector<std::string>{"inside.stl"}) << c.says;
    // The scratch folder itself must not gain anything either, neither the missing folder nor
    // x.obj.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a", "b", "other.vda", "out"})) << c.says;
  }
  // The input that would have been its own output still holds its text.
  EXPECT_EQ(slurp(in_out), plate);
}
