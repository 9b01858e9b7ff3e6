// Geometry no real file carries must cost bounded work and give no NaN.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "geom/geom_support.h"

using namespace geomtest;

namespace {

bool finite_mesh(const vdaMesh& m) {
  for (const giPoint3& p : m.positions)
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z())) return false;
  return true;
}

}  // namespace

TEST(HostileGeometry, PiecesThatCannotBeEvaluatedAreLeftOut) {
  vdaFile file;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    int order;
    double coefficient, t0, t1;
  } const rows[] = {{30, 1, 0, 1}, {0, 1, 0, 1}, {3, nan, 0, 1}, {3, 1, 1, 1}, {3, 1, 2, 1}, {3, 1, 0, nan}};
  for (const Row& r : rows) {
    vdaCurve curve;
    vdaCurveSegment s;
    s.set_order(r.order);
    for (int k = 0; k < r.order; ++k) s.set_coeffs(k, giPoint3(r.coefficient, 1, 1));
    s.set_parameters(r.t0, r.t1);
    curve.set_segment(0, s);
    vdaCurveEvaluator eval(curve);
    EXPECT_EQ(eval.num_segments(), 0);
    EXPECT_EQ(eval.num_skipped(), 1);
    vdaPolyline line;
    EXPECT_EQ(vda_curve_polyline(eval, vdaTessOptions(), line), vdaTessEmpty);
    giPoint3 p;
    EXPECT_EQ(eval.evaluate(0.5, p), 0);
  }
}

TEST(HostileGeometry, DegenerateAndDecreasingBreakpoints) {
  vdaFile file;
  auto grid = [](std::vector<double> u) {
    auto* s = new vdaSurf;
    const int nu = static_cast<int>(u.size()) - 1;
    s->set_num_patches(nu, 1);
    for (int i = 0; i < nu; ++i) {
      vdaSurfPatch p = patch(2, 2, [&](int r, int q) { return giPoint3(r == 0 && q == 0 ? u[static_cast<std::size_t>(i)] : r == 1 && q == 0, r == 0 && q == 1, 0); });
      p.set_u_parameters(u[static_cast<std::size_t>(i)], u[static_cast<std::size_t>(i) + 1]);
      p.set_v_parameters(0, 1);
      s->set_patch(i, 0, p);
    }
    return s;
  };
  vdaSurfEvaluator empty_middle(*grid({0, 1, 1, 2}));
  EXPECT_EQ(empty_middle.usable(), 1);
  EXPECT_EQ(empty_middle.num_skipped(), 1);
  vdaMesh mesh;
  EXPECT_EQ(vda_surf_mesh(empty_middle, vdaTessOptions(), mesh), vdaTessDone);
  EXPECT_NEAR(mesh_area(mesh), 2, 1e-12);
  vdaSurfEvaluator decreasing(*grid({0, 2, 1}));
  EXPECT_EQ(decreasing.usable(), 0);
  EXPECT_EQ(vda_surf_mesh(decreasing, vdaTessOptions(), mesh), vdaTessEmpty);
}

TEST(HostileGeometry, HugeValuesAndTinyTolerancesStayWithinTheCaps) {
  vdaFile file;
  vdaSurf* wild = one_patch_surf(patch(25, 25, [](int r, int q) { return giPoint3(r, q, (r + q) % 2 ? 1e300 : -1e300); }));
  vdaSurfEvaluator eval(*wild);
  vdaTessOptions options;
  options.tolerance = 1e-300;
  options.max_face_cells = 1000;
  vdaMesh mesh;
  const vdaTessStatus s = vda_surf_mesh(eval, options, mesh);
  EXPECT_TRUE(s == vdaTessCoarse || s == vdaTessEmpty);
  EXPECT_LE(mesh.num_triangles(), 2000);
  EXPECT_TRUE(finite_mesh(mesh));

  vdaCurve curve;
  vdaCurveSegment seg;
  seg.set_order(25);
  for (int k = 0; k < 25; ++k) seg.set_coeffs(k, giPoint3(k % 2 ? 1e150 : -1e150, 0, 0));
  seg.set_parameters(0, 1);
  curve.set_segment(0, seg);
  vdaCurveEvaluator ce(curve);
  vdaPolyline line;
  options.max_curve_points = 100;
  EXPECT_EQ(vda_curve_polyline(ce, options, line), vdaTessCoarse);
  EXPECT_LE(line.points.size(), 100u);

  vdaCircle circle;
  circle.set_centre(giPoint3(0, 0, 0));
  circle.set_radius(1e200);
  circle.set_plane(giVector3(1, 0, 0), giVector3(0, 1, 0));
  circle.set_angular_limits(0, 1e300);
  EXPECT_EQ(vda_circle_polyline(circle, options, line), vdaTessCoarse);
  EXPECT_LE(line.points.size(), 100u);
}

TEST(HostileGeometry, AFaceWithVeryManyPiecesIsRefusedQuickly) {
  vdaFile file;
  vdaSurf* surf = stretched_plane(1, 1, 0);
  vdaCons* cons = polygon_cons(surf, {{1, 1}, {9, 1}, {9, 9}, {1, 9}});
  auto* face = new vdaFace;
  face->set_basis_surface(vdaObjectPtr(surf));
  vdaBoundary b;
  vdaTrimmedCurve piece;
  piece.set_basis_curve(vdaObjectPtr(cons));
  piece.set_parameters(0, 4);
  for (int k = 0; k < 200000; ++k) b.set_curve_segment(k, piece);
  face->set_boundary(0, b);
  vdaGeomCache cache;
  vdaTessOptions options;
  options.max_boundary_points = 10000;
  vdaMesh mesh;
  std::string why;
  EXPECT_EQ(vda_face_mesh(*face, cache, options, mesh, &why), vdaTessRefused);
  EXPECT_EQ(why, "more boundary pieces than the boundary cap allows");
}

TEST(HostileGeometry, ALoopThatCrossesItselfGivesAnEvenOddMesh) {
  vdaFile file;
  vdaSurf* surf = stretched_plane(2, 2, 0.01);
  // A bow tie: two triangles meeting at (5, 5), each of area 16.
  vdaCons* bow = polygon_cons(surf, {{1, 1}, {9, 9}, {9, 1}, {1, 9}});
  vdaFace* face = face_of(surf, {bow});
  vdaGeomCache cache;
  vdaTessOptions options;
  vdaMesh mesh;
  ASSERT_NE(vda_face_mesh(*face, cache, options, mesh), vdaTessRefused);
  // The plane's area element is 1 + 0.02 s, linear, and the two triangles'
  // centroids (s = 7/3 and 23/3) average to s = 5.
  EXPECT_NEAR(mesh_area(mesh), 32 * 1.1, 0.05);
  EXPECT_EQ(count_edges(mesh).bad, 0);
}

// Many pieces along one CURVE of many segments: each piece looks up only
// the segments it runs along, and the outline is the CURVE's points.
TEST(HostileGeometry, ManyPiecesAlongACurveOfManySegments) {
  vdaFile file;
  vdaSurf* surf = stretched_plane(2, 2, 0.01);
  const vdaSurfEvaluator eval(*surf);
  const std::vector<giPoint2> corners = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
  vdaCons* cons = polygon_cons(surf, corners);
  const int per_side = 1024, n = 4 * per_side;
  auto* curve = new vdaCurve;
  for (int i = 0; i < n; ++i) {
    // Straight pieces in (u, v) are straight on this plane only across v:
    // the CURVE is the plane's own points at the segment ends, joined.
    auto at = [&](int k) {
      const giPoint2& a = corners[static_cast<std::size_t>(k / per_side % 4)];
      const giPoint2& b = corners[static_cast<std::size_t>((k / per_side + 1) % 4)];
      const double f = static_cast<double>(k % per_side) / per_side;
      giPoint3 p;
      eval.evaluate(a.x() + f * (b.x() - a.x()), a.y() + f * (b.y() - a.y()), p);
      return p;
    };
    const giPoint3 a = at(i), b = at(i + 1);
    vdaCurveSegment seg;
    seg.set_order(2);
    seg.set_coeffs(0, a);
    seg.set_coeffs(1, giPoint3(b.x() - a.x(), b.y() - a.y(), b.z() - a.z()));
    seg.set_parameters(i, i + 1);
    curve->set_segment(i, seg);
  }
  cons->set_curve_3d(vdaObjectPtr(curve));
  cons->set_parameters(0, n);
  auto* face = new vdaFace;
  face->set_basis_surface(vdaObjectPtr(surf));
  vdaBoundary b;
  for (int k = 0; k < n; ++k) {
    vdaTrimmedCurve piece;
    piece.set_basis_curve(vdaObjectPtr(cons));
    piece.set_parameters(4.0 * k / n, 4.0 * (k + 1) / n);
    b.set_curve_segment(k, piece);
  }
  face->set_boundary(0, b);
  vdaGeomCache cache;
  vdaTessOptions options;
  vdaMesh mesh;
  std::string why;
  ASSERT_EQ(vda_face_mesh(*face, cache, options, mesh, &why), vdaTessDone) << why;
  EXPECT_TRUE(finite_mesh(mesh));
  EXPECT_EQ(count_edges(mesh).bad, 0);
  std::set<int> outline;
  for (const auto& [a, c] : open_edges(mesh)) outline.insert({a, c});
  EXPECT_EQ(outline.size(), static_cast<std::size_t>(n));
  // The chords of x = s + 0.01 s^2 along the bottom and top cut a sliver
  // off the integral of 1 + 0.02 s over [1, 9]^2.
  EXPECT_NEAR(mesh_area(mesh), 64 * 1.1, 1e-3);
  // Boundary points for little more than the pieces' ends: the pieces the
  // budget leaves no room for follow their CONS, and the face stays one
  // sheet.
  options.max_boundary_points = 2 * n;
  ASSERT_NE(vda_face_mesh(*face, cache, options, mesh, &why), vdaTessRefused) << why;
  EXPECT_EQ(count_edges(mesh).bad, 0);
}
