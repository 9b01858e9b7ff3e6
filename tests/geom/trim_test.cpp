#include <gtest/gtest.h>

#include "geom/geom_support.h"

using namespace geomtest;

namespace {

struct HoledPlate {
  vdaFile file;
  vdaSurf* surf;
  vdaFace* face;
  // The plane (s + k s^2, t, 0): its area over a region is the integral of
  // 1 + 2 k s, linear, so a disc's is its area times the value at its centre.
  static constexpr double k = 0.01;
  HoledPlate(int nu, int nv, bool hole_clockwise, bool reverse_outer) {
    surf = stretched_plane(nu, nv, k);
    vdaCons* outer = polygon_cons(surf, {{1, 1}, {9, 1}, {9, 9}, {1, 9}});
    vdaCons* hole = circle_cons(surf, 5, 5, 2, hole_clockwise);
    face = face_of(surf, {outer, hole}, {reverse_outer, false});
  }
  static double analytic_area() {
    const double square = 8 * (8 + k * (81 - 1));  // integral of 1 + 2ks over [1, 9]^2
    const double disc = pi * 4 * (1 + 2 * k * 5);
    return square - disc;
  }
};

}  // namespace

TEST(TrimmedFace, SquareWithHoleHasTheAnalyticAreaAndNoTriangleOutside) {
  const double tol = 0.01;
  struct Case {
    int nu, nv;
    bool clockwise_hole, reversed_outer;
  } const cases[] = {{1, 1, false, false}, {1, 1, true, false}, {3, 2, false, true}, {3, 3, true, true}, {4, 4, false, false}};
  for (const Case& c : cases) {
    HoledPlate plate(c.nu, c.nv, c.clockwise_hole, c.reversed_outer);
    vdaGeomCache cache;
    vdaTessOptions options;
    options.tolerance = tol;
    vdaMesh mesh;
    std::string why;
    ASSERT_EQ(vda_face_mesh(*plate.face, cache, options, mesh, &why), vdaTessDone) << why;
    ASSERT_GT(mesh.num_triangles(), 0);
    // Boundary chords cut at most the tolerance off along the boundary.
    const double perimeter = 32 + 2 * pi * 2 * 1.1;
    EXPECT_NEAR(mesh_area(mesh), HoledPlate::analytic_area(), perimeter * tol) << c.nu << "x" << c.nv;
    for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
      double cu = 0, cv = 0;
      for (int k = 0; k < 3; ++k) {
        const giPoint2& p = mesh.parameters[static_cast<std::size_t>(mesh.triangles[t + static_cast<std::size_t>(k)])];
        cu += p.x() / 3;
        cv += p.y() / 3;
        EXPECT_GE(p.x(), 1 - 1e-9);
        EXPECT_LE(p.x(), 9 + 1e-9);
        EXPECT_GE(std::hypot(p.x() - 5, p.y() - 5), 2 - tol);
      }
      EXPECT_GT(std::hypot(cu - 5, cv - 5), 2 - tol);
    }
    EXPECT_EQ(count_edges(mesh).bad, 0);
    // Open edges only along the two loops: none inside, seams included.
    vdaFaceRegion region;
    ASSERT_NE(vda_face_region(*plate.face, cache, options, region), vdaTessRefused);
    for (const auto& [a, b] : open_edges(mesh))
      for (int v : {a, b}) {
        const giPoint2& p = mesh.parameters[static_cast<std::size_t>(v)];
        EXPECT_LT(std::min(loop_distance(region.loops[0], p), loop_distance(region.loops[1], p)), 1e-12);
      }
  }
}
