// Faces that run along the same CURVE share the mesh vertices along it: a
// closed curved part exports with no open edge in any format.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>

#include "geom/geom_support.h"

using namespace geomtest;

namespace {

// A barrel: two half shells, each 2 x 2 patches of a cubic quarter circle
// about z swept up through a radius that bulges from 8 to 8.125 and back
// (z from 0 to 16), closed by two flat caps. Six CURVEs (two half
// circles at the bottom, two at the top, two seams up the side) each bound
// two faces through a CONS on either side, the pairs named by a TOP. The
// coefficients are dyadic, so the ends of neighbouring CURVEs meet exactly.
// `reversed` runs the second shell's CONS against their CURVEs.
struct Barrel {
  vdaFile file;
  static constexpr double r0 = 8, bulge = 0.5, height = 16;
  std::vector<vdaSurf*> surfs;  // shells 0 and 1, bottom cap, top cap
  std::vector<vdaFace*> faces;
  std::vector<vdaCurve*> curves;  // bottom 0 and 1, top 0 and 1, seam at 0 and at 180 degrees

  // The quarter q of the unit circle (angles from 90 q to 90 (q + 1)) as a
  // cubic: x and y coefficients.
  static std::array<std::array<double, 4>, 2> quarter(int q) {
    const double c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
    const double k = 0.5625;  // near 4 (sqrt 2 - 1) / 3, and dyadic
    const double x0 = c[q % 4], y0 = s[q % 4], x3 = c[(q + 1) % 4], y3 = s[(q + 1) % 4];
    const double x1 = x0 - k * y0, y1 = y0 + k * x0, x2 = x3 + k * y3, y2 = y3 - k * x3;
    auto power = [](double b0, double b1, double b2, double b3) {
      return std::array<double, 4>{b0, 3 * (b1 - b0), 3 * (b0 - 2 * b1 + b2), -b0 + 3 * b1 - 3 * b2 + b3};
    };
    return {power(x0, x1, x2, x3), power(y0, y1, y2, y3)};
  }

  vdaCurve* half_circle(int half, double z, const char* name) {
    auto* c = new vdaCurve;
    for (int q = 0; q < 2; ++q) {
      const auto xy = quarter(2 * half + q);
      vdaCurveSegment seg;
      seg.set_order(4);
      for (int k = 0; k < 4; ++k)
        seg.set_coeffs(k, giPoint3(r0 * xy[0][static_cast<std::size_t>(k)], r0 * xy[1][static_cast<std::size_t>(k)], k == 0 ? z : 0));
      seg.set_parameters(q, q + 1);
      c->set_segment(q, seg);
    }
    c->rename(name);
    return c;
  }
  vdaCurve* seam(double side, const char* name) {
    auto* c = new vdaCurve;
    vdaCurveSegment seg;
    seg.set_order(3);
    seg.set_coeffs(0, giPoint3(side * r0, 0, 0));
    seg.set_coeffs(1, giPoint3(side * bulge, 0, height));
    seg.set_coeffs(2, giPoint3(-side * bulge, 0, 0));
    seg.set_parameters(0, 1);
    c->set_segment(0, seg);
    c->rename(name);
    return c;
  }
  vdaSurf* shell(int half) {
    auto* s = new vdaSurf;
    s->set_num_patches(2, 2);
    for (int j = 0; j < 2; ++j) {
      // The radius r0 + bulge v (1 - v) and the height over v = (j + w) / 2.
      const double r[3] = {r0 + bulge * j / 2 - bulge * j * j / 4, bulge / 2 - bulge * j / 2, -bulge / 4};
      for (int q = 0; q < 2; ++q) {
        const auto xy = quarter(2 * half + q);
        vdaSurfPatch p = patch(4, 3, [&](int a, int b) {
          const double z = a > 0 ? 0 : b == 0 ? height * j / 2 : b == 1 ? height / 2 : 0;
          return giPoint3(xy[0][static_cast<std::size_t>(a)] * r[b], xy[1][static_cast<std::size_t>(a)] * r[b], z);
        });
        p.set_u_parameters(q, q + 1);
        p.set_v_parameters(j / 2.0, (j + 1) / 2.0);
        s->set_patch(q, j, p);
      }
    }
    return s;
  }
  // A flat square over [-r0, r0]^2 at z, facing down (x along v) or up.
  vdaSurf* cap(double z, bool up) {
    vdaSurfPatch p = patch(2, 2, [&](int a, int b) {
      if (a == 0 && b == 0) return giPoint3(-r0, -r0, z);
      if (a == 1 && b == 0) return up ? giPoint3(2 * r0, 0, 0) : giPoint3(0, 2 * r0, 0);
      if (a == 0 && b == 1) return up ? giPoint3(0, 2 * r0, 0) : giPoint3(2 * r0, 0, 0);
      return giPoint3(0, 0, 0);
    });
    return one_patch_surf(p);
  }
  // A CONS along `curve`, straight from a to b in (u, v) over [0, n] in n
  // segments, the CURVE's range [c0, c1] mapped onto it.
  vdaCons* line_cons(vdaSurf* s, vdaCurve* curve, giPoint2 a, giPoint2 b, int n, double c0, double c1) {
    auto* c = new vdaCons;
    c->set_basis_surface(vdaObjectPtr(s));
    c->set_curve_3d(vdaObjectPtr(curve));
    for (int k = 0; k < n; ++k) {
      vdaConsSegment seg;
      seg.set_order(2);
      const double f = static_cast<double>(k) / n;
      seg.set_coeffs(0, giPoint2(a.x() + f * (b.x() - a.x()), a.y() + f * (b.y() - a.y())));
      seg.set_coeffs(1, giPoint2((b.x() - a.x()) / n, (b.y() - a.y()) / n));
      seg.set_parameters(k, k + 1);
      c->set_segment(k, seg);
    }
    c->set_parameters(c0, c1);
    return c;
  }
  // A CONS along a half circle on a cap: the cubic quarters in the cap's
  // (u, v), which map onto the CURVE's points.
  vdaCons* circle_cons(vdaSurf* s, vdaCurve* curve, int half, bool up) {
    auto* c = new vdaCons;
    c->set_basis_surface(vdaObjectPtr(s));
    c->set_curve_3d(vdaObjectPtr(curve));
    for (int q = 0; q < 2; ++q) {
      const auto xy = quarter(2 * half + q);
      vdaConsSegment seg;
      seg.set_order(4);
      for (std::size_t k = 0; k < 4; ++k) {
        const double x = xy[0][k] / 2 + (k == 0 ? 0.5 : 0), y = xy[1][k] / 2 + (k == 0 ? 0.5 : 0);
        seg.set_coeffs(static_cast<int>(k), up ? giPoint2(x, y) : giPoint2(y, x));
      }
      seg.set_parameters(q, q + 1);
      c->set_segment(q, seg);
    }
    c->set_parameters(0, 2);
    return c;
  }
  static vdaTrimmedCurve piece(vdaCons* c, double from, double to) {
    vdaTrimmedCurve t;
    t.set_basis_curve(vdaObjectPtr(c));
    t.set_parameters(from, to);
    return t;
  }
  static vdaFace* face(vdaSurf* s, const std::vector<vdaTrimmedCurve>& loop, const char* name) {
    auto* f = new vdaFace;
    f->set_basis_surface(vdaObjectPtr(s));
    vdaBoundary b;
    for (std::size_t k = 0; k < loop.size(); ++k) b.set_curve_segment(static_cast<int>(k), loop[k]);
    f->set_boundary(0, b);
    f->rename(name);
    return f;
  }

  explicit Barrel(bool reversed = false) {
    curves = {half_circle(0, 0, "BOTTOM1"), half_circle(1, 0, "BOTTOM2"), half_circle(0, height, "TOP1"),
              half_circle(1, height, "TOP2"), seam(1, "SEAM1"), seam(-1, "SEAM2")};
    surfs = {shell(0), shell(1), cap(0, false), cap(height, true)};
    const char* names[] = {"SHELL1", "SHELL2", "BOTTOM", "LID"};
    for (int k = 0; k < 4; ++k) surfs[static_cast<std::size_t>(k)]->rename((std::string(names[k]) + "S").c_str());
    // The pieces of each CURVE: (face, CONS, from, to).
    std::vector<std::vector<std::pair<vdaFace*, vdaTrimmedCurve>>> sides(6);
    for (int h = 0; h < 2; ++h) {
      vdaSurf* s = surfs[static_cast<std::size_t>(h)];
      const int right = h == 0 ? 5 : 4, left = h == 0 ? 4 : 5;
      std::vector<vdaTrimmedCurve> loop;
      std::vector<int> along;  // the CURVE of each piece
      if (reversed && h == 1) {
        // The bottom and side CONS run from their CURVE's end to its start,
        // the bottom one in four segments; the top is two pieces.
        loop = {piece(line_cons(s, curves[1], {2, 0}, {0, 0}, 4, 2, 0), 4, 0),
                piece(line_cons(s, curves[static_cast<std::size_t>(right)], {2, 1}, {2, 0}, 1, 1, 0), 1, 0),
                piece(line_cons(s, curves[3], {0, 1}, {2, 1}, 2, 0, 2), 2, 1),
                piece(line_cons(s, curves[3], {0, 1}, {2, 1}, 2, 0, 2), 1, 0),
                piece(line_cons(s, curves[static_cast<std::size_t>(left)], {0, 0}, {0, 1}, 1, 0, 1), 1, 0)};
        along = {1, right, 3, 3, left};
      } else {
        loop = {piece(line_cons(s, curves[static_cast<std::size_t>(h)], {0, 0}, {2, 0}, 1, 0, 2), 0, 1),
                piece(line_cons(s, curves[static_cast<std::size_t>(right)], {2, 0}, {2, 1}, 1, 0, 1), 0, 1),
                piece(line_cons(s, curves[static_cast<std::size_t>(2 + h)], {0, 1}, {2, 1}, 1, 0, 2), 1, 0),
                piece(line_cons(s, curves[static_cast<std::size_t>(left)], {0, 0}, {0, 1}, 1, 0, 1), 1, 0)};
        along = {h, right, 2 + h, left};
      }
      vdaFace* f = face(s, loop, names[h]);
      faces.push_back(f);
      for (std::size_t k = 0; k < loop.size(); ++k) sides[static_cast<std::size_t>(along[k])].push_back({f, loop[k]});
    }
    for (int c = 0; c < 2; ++c) {
      vdaSurf* s = surfs[static_cast<std::size_t>(2 + c)];
      const bool up = c == 1;
      vdaCurve* first = curves[static_cast<std::size_t>(2 * c)];
      vdaCurve* second = curves[static_cast<std::size_t>(2 * c + 1)];
      const std::vector<vdaTrimmedCurve> loop = {piece(circle_cons(s, first, 0, up), 0, 2),
                                                 piece(circle_cons(s, second, 1, up), 0, 2)};
      vdaFace* f = face(s, loop, names[2 + c]);
      faces.push_back(f);
      sides[static_cast<std::size_t>(2 * c)].push_back({f, loop[0]});
      sides[static_cast<std::size_t>(2 * c + 1)].push_back({f, loop[1]});
    }
    auto* top = new vdaTop;
    int pair = 0;
    for (const auto& side : sides) {
      // A CURVE split into pieces on one face is one side with two pieces.
      std::map<vdaFace*, vdaLinkedSurf> by_face;
      std::vector<vdaFace*> order;
      for (const auto& [f, t] : side) {
        if (!by_face.count(f)) order.push_back(f);
        vdaLinkedSurf& linked = by_face[f];
        linked.set_basis_entity(vdaObjectPtr(f));
        linked.set_trimmed_curve(linked.num_trimmed_curves(), t);
      }
      vdaSurfacePair p;
      p.set_first_linked_surface(by_face[order.at(0)]);
      p.set_second_linked_surface(by_face[order.at(1)]);
      p.set_continuity(vdaSurfContinuityC0);
      top->set_surface_pair(pair++, p);
    }
    top->rename("SEAMS");
  }
};

using Corner = std::array<double, 3>;
using Soup = std::vector<std::array<Corner, 3>>;

std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
  return v;
}
float lefloat(const std::string& s, std::size_t at) {
  const std::uint32_t u = le32(s, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The triangles of an export as their corners, as the format stores them.
Soup triangles_of(const std::string& data, vdaMeshFormat format) {
  Soup soup;
  std::istringstream text(data);
  text.imbue(std::locale::classic());
  std::string word;
  if (format == vdaMeshStl) {
    const std::uint32_t count = le32(data, 80);
    EXPECT_EQ(data.size(), 84u + 50u * count);
    for (std::uint32_t t = 0; t < count && 84u + 50u * (t + 1) <= data.size(); ++t) {
      std::array<Corner, 3> tri;
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t x = 0; x < 3; ++x) tri[k][x] = lefloat(data, 84 + 50 * static_cast<std::size_t>(t) + 12 + 12 * k + 4 * x);
      soup.push_back(tri);
    }
  } else if (format == vdaMeshStlAscii) {
    std::vector<Corner> corners;
    while (text >> word)
      if (word == "vertex") {
        Corner c;
        text >> c[0] >> c[1] >> c[2];
        corners.push_back(c);
      }
    for (std::size_t k = 0; k + 2 < corners.size(); k += 3) soup.push_back({corners[k], corners[k + 1], corners[k + 2]});
  } else if (format == vdaMeshObj) {
    std::vector<Corner> v;
    std::string line;
    while (std::getline(text, line)) {
      std::istringstream words(line);
      words.imbue(std::locale::classic());
      words >> word;
      if (word == "v") {
        Corner c;
        words >> c[0] >> c[1] >> c[2];
        v.push_back(c);
      } else if (word == "f") {
        std::array<Corner, 3> tri;
        for (auto& c : tri) {
          std::string ref;
          words >> ref;
          c = v.at(static_cast<std::size_t>(std::stoi(ref.substr(0, ref.find('/'))) - 1));
        }
        soup.push_back(tri);
      }
    }
  } else if (format == vdaMeshPly) {
    const std::size_t end = data.find("end_header\n") + 11;
    auto count_of = [&](const std::string& element) {
      const std::size_t at = data.find("element " + element + " ");
      return at < end ? std::stoull(data.substr(at + 9 + element.size())) : 0ull;
    };
    const std::size_t vertices = count_of("vertex"), faces = count_of("face");
    for (std::size_t f = 0; f < faces; ++f) {
      const std::size_t at = end + 36 * vertices + 13 * f;
      EXPECT_EQ(data[at], 3);
      std::array<Corner, 3> tri;
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t i = le32(data, at + 1 + 4 * k);
        EXPECT_LT(i, vertices);
        std::memcpy(tri[k].data(), data.data() + end + 36 * std::min<std::size_t>(i, vertices - 1), 24);
      }
      soup.push_back(tri);
    }
  }
  return soup;
}

// Every edge used once each way, no triangle with a repeated corner, no
// area or a twin.
void expect_closed(const Soup& soup, const std::string& what) {
  ASSERT_GT(soup.size(), 100u) << what;
  std::map<std::pair<Corner, Corner>, int> directed;
  std::set<std::set<Corner>> seen;
  for (std::size_t t = 0; t < soup.size(); ++t) {
    const auto& c = soup[t];
    EXPECT_FALSE(c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) << what << " triangle " << t;
    const giPoint3 a(c[0][0], c[0][1], c[0][2]), b(c[1][0], c[1][1], c[1][2]), d(c[2][0], c[2][1], c[2][2]);
    EXPECT_GT(triangle_area(a, b, d), 0) << what << " triangle " << t;
    EXPECT_TRUE(seen.insert({c[0], c[1], c[2]}).second) << what << " twin at triangle " << t;
    for (std::size_t k = 0; k < 3; ++k) ++directed[{c[k], c[(k + 1) % 3]}];
  }
  int open = 0, folded = 0;
  for (const auto& [edge, n] : directed) {
    if (n > 1) ++folded;
    if (!directed.count({edge.second, edge.first})) {
      if (++open <= 3)
        ADD_FAILURE() << what << ": open edge " << edge.first[0] << " " << edge.first[1] << " " << edge.first[2]
                      << " to " << edge.second[0] << " " << edge.second[1] << " " << edge.second[2];
    }
  }
  EXPECT_EQ(open, 0) << what;
  EXPECT_EQ(folded, 0) << what;
}

std::string exported(const vdaFile& file, vdaMeshFormat format, double tolerance, int threads = 0) {
  std::ostringstream out;
  vdaExportOptions options;
  options.tolerance = tolerance;
  options.threads = threads;
  vdaExportReport report;
  EXPECT_TRUE(vda_export_mesh(file, format, out, options, report));
  EXPECT_TRUE(report.refused.empty());
  EXPECT_EQ(report.coarse, 0);
  return out.str();
}

}  // namespace

TEST(SharedCurves, AClosedCurvedPartHasNoOpenEdgeInAnyFormat) {
  struct Format {
    vdaMeshFormat format;
    const char* name;
  } const formats[] = {{vdaMeshStl, "STL"}, {vdaMeshStlAscii, "ASCII STL"}, {vdaMeshPly, "PLY"}, {vdaMeshObj, "OBJ"}};
  for (const bool reversed : {false, true})
    for (const double tolerance : {0.02, 0.01}) {
      Barrel barrel(reversed);
      for (const Format& f : formats) {
        const std::string what = std::string(f.name) + (reversed ? " reversed" : "") + " at " + std::to_string(tolerance);
        expect_closed(triangles_of(exported(barrel.file, f.format, tolerance), f.format), what);
      }
    }
}

TEST(SharedCurves, FacesKeepTheToleranceAlongTheirCurves) {
  for (const bool reversed : {false, true})
    for (const double tolerance : {0.05, 0.01, 0.002}) {
      Barrel barrel(reversed);
      vdaGeomCache cache;
      vdaTessOptions options;
      options.tolerance = tolerance;
      options.max_patch_cells = 1 << 14;
      for (std::size_t k = 0; k < barrel.faces.size(); ++k) {
        vdaMesh mesh;
        std::string why;
        ASSERT_EQ(vda_face_mesh(*barrel.faces[k], cache, options, mesh, &why), vdaTessDone) << why;
        const vdaSurfEvaluator& surf = cache.surf(*barrel.surfs[k]);
        EXPECT_LE(interpolation_error(mesh, surf), tolerance) << "face " << k << " at " << tolerance;
        // Each face is one sheet: its open edges run along the outline.
        EXPECT_EQ(count_edges(mesh).bad, 0) << "face " << k;
      }
    }
}

// A vertex on a grid line shares the sums in u with the others on it, and a
// CURVE's point is the CURVE's whether normals are made or not: the mesh is
// the same to the bit with and without normals, each vertex off a CURVE on
// the surface at its parameters, each on one within a tenth of the
// tolerance of it.
TEST(SharedCurves, VerticesAreTheSameWithAndWithoutNormals) {
  for (const bool reversed : {false, true})
    for (const double tolerance : {0.05, 0.002}) {
      Barrel barrel(reversed);
      vdaGeomCache cache;
      vdaTessOptions with, without;
      with.tolerance = without.tolerance = tolerance;
      with.max_patch_cells = without.max_patch_cells = 1 << 14;
      without.normals = false;
      for (std::size_t k = 0; k < barrel.faces.size(); ++k) {
        const std::string what = "face " + std::to_string(k) + (reversed ? " reversed" : "") + " at " + std::to_string(tolerance);
        vdaMesh a, b;
        ASSERT_EQ(vda_face_mesh(*barrel.faces[k], cache, with, a), vdaTessDone) << what;
        ASSERT_EQ(vda_face_mesh(*barrel.faces[k], cache, without, b), vdaTessDone) << what;
        ASSERT_EQ(a.positions, b.positions) << what;
        EXPECT_EQ(a.triangles, b.triangles) << what;
        EXPECT_EQ(a.parameters, b.parameters) << what;
        const vdaSurfEvaluator& surf = cache.surf(*barrel.surfs[k]);
        int on_grid = 0;
        for (std::size_t v = 0; v < a.positions.size(); ++v) {
          giPoint3 p;
          ASSERT_TRUE(surf.evaluate(a.parameters[v].x(), a.parameters[v].y(), p)) << what;
          const giPoint3& q = a.positions[v];
          const double off = std::hypot(p.x() - q.x(), p.y() - q.y(), p.z() - q.z());
          EXPECT_LE(off, tolerance / 10) << what << " vertex " << v;
          on_grid += off < 1e-9;
        }
        EXPECT_GT(on_grid, static_cast<int>(a.positions.size()) / 4) << what;
      }
    }
}

TEST(SharedCurves, TheSameBytesForAnyThreadCount) {
  Barrel barrel(true);
  const std::string one = exported(barrel.file, vdaMeshPly, 0.01, 1);
  for (int threads : {2, 3, 8}) EXPECT_EQ(exported(barrel.file, vdaMeshPly, 0.01, threads), one) << threads;
}

// A CURVE is followed only where it runs with its CONS: at the same
// parameters and within a tenth of the tolerance on the surface.
TEST(SharedCurves, ACurveThatPartsFromItsConsIsNotFollowed) {
  const std::vector<giPoint2> corners = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
  struct Case {
    const char* what;
    double lift;      // the CURVE this far above the plane
    bool quadratic;   // the CURVE runs its sides as u^2
    bool followed;
  } const cases[] = {
      {"on its CONS", 0, false, true},
      {"lifted within a tenth of the tolerance", 0.0009, false, true},
      {"lifted farther", 0.002, false, false},
      {"along its CONS at other parameters", 0, true, false},
  };
  for (const Case& c : cases) {
    vdaFile file;
    vdaSurf* surf = stretched_plane(3, 2, 0.01);  // x = s + 0.01 s^2: grid lines cut every side
    vdaSurfEvaluator eval(*surf);
    vdaCons* cons = polygon_cons(surf, corners);
    auto* curve = new vdaCurve;
    for (int k = 0; k < 4; ++k) {
      giPoint3 a, b;
      eval.evaluate(corners[static_cast<std::size_t>(k)].x(), corners[static_cast<std::size_t>(k)].y(), a);
      eval.evaluate(corners[static_cast<std::size_t>((k + 1) % 4)].x(), corners[static_cast<std::size_t>((k + 1) % 4)].y(), b);
      vdaCurveSegment seg;
      seg.set_order(c.quadratic ? 3 : 2);
      seg.set_coeffs(0, giPoint3(a.x(), a.y(), a.z() + c.lift));
      const giPoint3 d(b.x() - a.x(), b.y() - a.y(), b.z() - a.z());
      seg.set_coeffs(c.quadratic ? 2 : 1, d);
      if (c.quadratic) seg.set_coeffs(1, giPoint3(0, 0, 0));
      seg.set_parameters(k, k + 1);
      curve->set_segment(k, seg);
    }
    cons->set_curve_3d(vdaObjectPtr(curve));
    vdaFace* face = face_of(surf, {cons});
    vdaGeomCache cache;
    vdaTessOptions options;  // 0.01
    vdaMesh mesh;
    ASSERT_EQ(vda_face_mesh(*face, cache, options, mesh), vdaTessDone) << c.what;
    EXPECT_EQ(count_edges(mesh).bad, 0) << c.what;
    std::set<int> outline;
    for (const auto& [a, b] : open_edges(mesh)) outline.insert({a, b});
    if (c.followed) {
      // The CURVE's corners and nothing between them: the grid's cuts went.
      EXPECT_EQ(outline.size(), 4u) << c.what;
      for (int v : outline) EXPECT_EQ(mesh.positions[static_cast<std::size_t>(v)].z(), c.lift) << c.what;
    } else {
      EXPECT_GT(outline.size(), 8u) << c.what;
      for (const giPoint3& p : mesh.positions) EXPECT_EQ(p.z(), 0) << c.what;
    }
    // The integral of 1 + 0.02 s over [1, 9]^2; a lifted outline tilts the
    // triangles along it.
    EXPECT_NEAR(mesh_area(mesh), 64 * (1 + 0.01 * 10), c.lift > 0 ? 1e-4 : 1e-9) << c.what;
  }
}
