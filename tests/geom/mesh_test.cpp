#include <gtest/gtest.h>

#include "geom/geom_support.h"

using namespace geomtest;

namespace {

// z = s^2 + t^2 over [0, 2]^2 in 2 x 2 patches, each in its local u, v.
vdaSurf* paraboloid(double gap = 0) {
  auto* s = new vdaSurf;
  s->set_num_patches(2, 2);
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      // s = i + u: s^2 = i^2 + 2 i u + u^2; the same in t.
      vdaSurfPatch p = patch(3, 3, [&](int r, int q) {
        double x = 0, y = 0, z = 0;
        if (r == 0 && q == 0) x = i, y = j, z = i * i + j * j + (i == 1 ? gap : 0);
        if (r == 1 && q == 0) x = 1, z = 2 * i;
        if (r == 2 && q == 0) z = 1;
        if (r == 0 && q == 1) y = 1, z = 2 * j;
        if (r == 0 && q == 2) z = 1;
        return giPoint3(x, y, z);
      });
      p.set_u_parameters(i, i + 1);
      p.set_v_parameters(j, j + 1);
      s->set_patch(i, j, p);
    }
  }
  return s;
}

}  // namespace

TEST(SurfMesh, PatchGridMeetsAtItsSeamsWithinTheTolerance) {
  vdaFile file;
  vdaSurf* surf = paraboloid();
  vdaSurfEvaluator eval(*surf);
  for (double tol : {0.1, 0.01, 0.001}) {
    vdaTessOptions options;
    options.tolerance = tol;
    options.max_patch_cells = 1 << 14;  // a ball-like patch: a 45 x 45 grid at 0.001
    vdaMesh mesh;
    ASSERT_EQ(vda_surf_mesh(eval, options, mesh), vdaTessDone);
    EXPECT_LE(interpolation_error(mesh, eval), tol);
    // One sheet: every inner edge, seams included, is shared by two
    // triangles running opposite ways; the open edges are the outline.
    const EdgeCount edges = count_edges(mesh);
    EXPECT_EQ(edges.bad, 0);
    int outline = 0;
    std::set<std::pair<double, double>> corners;
    for (const giPoint2& p : mesh.parameters)
      if (p.x() == 0 || p.x() == 2 || p.y() == 0 || p.y() == 2) ++outline;
    EXPECT_EQ(edges.open, outline);
    // The seams' points exist once.
    for (const giPoint2& p : mesh.parameters) corners.insert({p.x(), p.y()});
    EXPECT_EQ(corners.size(), mesh.parameters.size());
    // Normals point up the paraboloid's inside, along dS/ds x dS/dt.
    for (const giVector3& n : mesh.normals) EXPECT_GT(n.z(), 0);
  }
}

TEST(SurfMesh, CapsGiveACoarserMeshNotMoreWork) {
  vdaFile file;
  vdaSurf* surf = paraboloid();
  vdaSurfEvaluator eval(*surf);
  vdaTessOptions options;
  options.tolerance = 1e-9;
  options.max_face_cells = 400;
  vdaMesh mesh;
  EXPECT_EQ(vda_surf_mesh(eval, options, mesh), vdaTessCoarse);
  EXPECT_LE(mesh.num_triangles(), 800);
  EXPECT_GT(mesh.num_triangles(), 100);
  // The patch cap bites first at a plain tolerance: 4 patches of 10 x 10.
  options = vdaTessOptions();
  options.tolerance = 0.001;
  options.max_patch_cells = 100;
  EXPECT_EQ(vda_surf_mesh(eval, options, mesh), vdaTessCoarse);
  EXPECT_EQ(mesh.num_triangles(), 4 * 2 * 10 * 10);
}

TEST(TrimmedFaceMesh, FollowsACurvedSurfaceWithinTheTolerance) {
  vdaFile file;
  vdaSurf* surf = paraboloid();
  vdaCons* outer = polygon_cons(surf, {{0.2, 0.1}, {1.9, 0.3}, {1.6, 1.9}, {0.1, 1.5}});
  vdaCons* hole = circle_cons(surf, 1, 1, 0.4, true);
  vdaFace* face = face_of(surf, {outer, hole});
  vdaGeomCache cache;
  vdaTessOptions options;
  options.tolerance = 0.002;
  options.max_patch_cells = 1 << 14;
  vdaMesh mesh;
  std::string why;
  ASSERT_EQ(vda_face_mesh(*face, cache, options, mesh, &why), vdaTessDone) << why;
  const vdaSurfEvaluator& eval = cache.surf(*surf);
  EXPECT_LE(interpolation_error(mesh, eval), options.tolerance / 2);
  EXPECT_EQ(count_edges(mesh).bad, 0);
  // No vertex sits inside another triangle's edge: the only open edges run
  // along the two loops. (A boundary piece a few units of rounding tall
  // beside a grid line once went to the wrong row and left a seam open.)
  vdaFaceRegion region;
  ASSERT_NE(vda_face_region(*face, cache, options, region), vdaTessRefused);
  const auto open = open_edges(mesh);
  EXPECT_GT(open.size(), 20u);
  for (const auto& [a, b] : open) {
    for (int v : {a, b}) {
      const giPoint2& p = mesh.parameters[static_cast<std::size_t>(v)];
      EXPECT_LT(std::min(loop_distance(region.loops[0], p), loop_distance(region.loops[1], p)), 1e-12)
          << p.x() << " " << p.y();
    }
  }
  for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    double u = 0, v = 0;
    for (int k = 0; k < 3; ++k) {
      u += mesh.parameters[static_cast<std::size_t>(mesh.triangles[t + static_cast<std::size_t>(k)])].x() / 3;
      v += mesh.parameters[static_cast<std::size_t>(mesh.triangles[t + static_cast<std::size_t>(k)])].y() / 3;
    }
    EXPECT_TRUE(region.contains(u, v)) << u << " " << v;
  }
}

TEST(TrimmedFaceMesh, RegionRules) {
  vdaFile file;
  vdaSurf* surf = stretched_plane(2, 2, 0);
  vdaCons* outer = polygon_cons(surf, {{1, 1}, {9, 1}, {9, 9}, {1, 9}});
  vdaCons* hole = polygon_cons(surf, {{3, 3}, {7, 3}, {7, 7}, {3, 7}});
  vdaCons* island = polygon_cons(surf, {{4, 4}, {6, 4}, {6, 6}, {4, 6}});
  vdaCons* astray = polygon_cons(surf, {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}});  // outside the outer loop
  vdaCons* beyond = polygon_cons(surf, {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}});      // past the surface's range
  struct Case {
    std::vector<vdaCons*> loops;
    double area;
  } const cases[] = {
      {{outer}, 64},
      {{outer, hole}, 48},
      {{outer, hole, island}, 52},  // an island inside a hole counts again
      {{outer, astray}, 64},        // a hole outside the outer loop adds nothing
      {{beyond}, 25},               // clipped to the surface
  };
  for (const Case& c : cases) {
    vdaFace* face = face_of(surf, c.loops);
    vdaGeomCache cache;
    vdaMesh mesh;
    ASSERT_NE(vda_face_mesh(*face, cache, vdaTessOptions(), mesh), vdaTessRefused);
    EXPECT_NEAR(mesh_area(mesh), c.area, 1e-9) << c.loops.size() << " loops";
    EXPECT_EQ(count_edges(mesh).bad, 0);
  }
  // A face without boundaries stands for its whole surface.
  vdaFace* bare = new vdaFace;
  bare->set_basis_surface(vdaObjectPtr(surf));
  vdaGeomCache cache;
  vdaMesh mesh;
  ASSERT_EQ(vda_face_mesh(*bare, cache, vdaTessOptions(), mesh), vdaTessDone);
  EXPECT_NEAR(mesh_area(mesh), 100, 1e-9);
}

TEST(TrimmedFaceMesh, PiecesThatAreNoConsAreRefusedWithAReason) {
  vdaFile file;
  vdaSurf* surf = stretched_plane(1, 1, 0);
  auto* curve = new vdaCurve;
  auto* face = new vdaFace;
  face->set_basis_surface(vdaObjectPtr(surf));
  vdaBoundary b;
  vdaTrimmedCurve piece;
  piece.set_basis_curve(vdaObjectPtr(curve));
  piece.set_parameters(0, 1);
  b.set_curve_segment(0, piece);
  face->set_boundary(0, b);
  vdaGeomCache cache;
  vdaMesh mesh;
  std::string why;
  EXPECT_EQ(vda_face_mesh(*face, cache, vdaTessOptions(), mesh, &why), vdaTessRefused);
  EXPECT_EQ(why, "boundary 1 piece 1 names no CONS");
  auto* other = new vdaFace;
  other->set_basis_surface(vdaObjectPtr(curve));
  EXPECT_EQ(vda_face_mesh(*other, cache, vdaTessOptions(), mesh, &why), vdaTessRefused);
  EXPECT_EQ(why, "its basis surface is no SURF");
}

TEST(CleanMesh, DropsRepeatedCornersFlatTrianglesAndTwins) {
  // Four corners of a unit square, a copy of corner 1 a hair away, and a
  // point on the edge from 0 to 1.
  const std::vector<giPoint3> corners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1 + 1e-12, 0, 0}, {0.5, 0, 0}};
  struct Case {
    const char* what;
    std::vector<int> triangles;
    std::vector<int> kept;  // after welding: index 4 reads as 1
    int dropped;
  } const cases[] = {
      {"sound triangles stay", {0, 1, 2, 0, 2, 3}, {0, 1, 2, 0, 2, 3}, 0},
      {"a repeated index", {0, 0, 2, 0, 1, 2}, {0, 1, 2}, 1},
      {"a copy of a corner is welded", {0, 4, 2}, {0, 1, 2}, 0},
      {"two corners the same point", {1, 4, 2, 0, 1, 2}, {0, 1, 2}, 1},
      {"zero area: three points on a line", {0, 5, 1, 0, 1, 2}, {0, 1, 2}, 1},
      {"a twin", {0, 1, 2, 0, 1, 2}, {0, 1, 2}, 1},
      {"a twin turned and rotated", {0, 1, 2, 2, 1, 0, 1, 2, 0}, {0, 1, 2}, 2},
      {"a twin through a welded copy", {0, 1, 2, 0, 4, 2}, {0, 1, 2}, 1},
      {"an index out of range", {0, 1, 9, 0, 2, 3}, {0, 2, 3}, 1},
  };
  for (const Case& c : cases) {
    vdaMesh mesh;
    mesh.positions = corners;
    mesh.normals.assign(corners.size(), giVector3(0, 0, 1));
    mesh.triangles = c.triangles;
    EXPECT_EQ(vda_clean_mesh(mesh, 1e-9), c.dropped) << c.what;
    EXPECT_EQ(mesh.triangles, c.kept) << c.what;
    EXPECT_EQ(mesh.positions.size(), corners.size()) << c.what;
  }
}

// A vertex near two others that are not near each other joins the one met
// first when the cells around it are searched x, then y, then z, from the
// low side; not the nearer one, nor the one with the lower index.
TEST(CleanMesh, AVertexNearTwoJoinsTheFirstInCellOrder) {
  struct Case {
    const char* what;
    giPoint3 first, second, vertex;  // indices 0, 1, 2
    int joins;
  } const cases[] = {
      {"the cell below in x before its own", {1.7, 0.5, 0.5}, {0.2, 0.5, 0.5}, {1.0, 0.5, 0.5}, 1},
      {"the same below zero, across a block", {-3.3, 0.5, 0.5}, {-4.8, 0.5, 0.5}, {-4.0, 0.5, 0.5}, 1},
      {"below in y before below in z", {0.5, 1.5, 0.2}, {0.5, 0.2, 1.5}, {0.5, 1.0, 1.0}, 1},
      {"below in z before its own cell", {0.5, 1.9, 1.5}, {0.5, 1.5, 0.2}, {0.5, 1.0, 1.0}, 1},
      {"its own cell before the cell above", {0.5, 0.5, 1.8}, {0.5, 0.5, 0.05}, {0.5, 0.5, 0.9}, 1},
  };
  for (const Case& c : cases) {
    vdaMesh mesh;
    mesh.positions = {c.first, c.second, c.vertex, {50, 0, 0}, {0, 50, 0}};
    mesh.normals.assign(mesh.positions.size(), giVector3(0, 0, 1));
    mesh.triangles = {2, 3, 4};
    EXPECT_EQ(vda_clean_mesh(mesh, 1.0), 0) << c.what;
    EXPECT_EQ(mesh.triangles, (std::vector<int>{c.joins, 3, 4})) << c.what;
  }
}

// The weld looks for neighbours only where a representative lies in or next
// to the vertex's region of 16 cells a side: a neighbour across a region's
// edge, on either side of zero and along each axis, is still found, and a
// representative in the next region but not in a neighbouring cell is not
// taken.
TEST(CleanMesh, AVertexJoinsANeighbourAcrossTheEdgeOfARegionOfCells) {
  struct Case {
    const char* what;
    giPoint3 first, vertex;  // indices 0 and 1
    int joins;               // 1: it stays itself
  } const cases[] = {
      {"across x = 16", {15.9, 0.5, 0.5}, {16.4, 0.5, 0.5}, 0},
      {"across x = -16, below zero", {-16.3, 0.5, 0.5}, {-15.6, 0.5, 0.5}, 0},
      {"across y = 32", {0.5, 32.2, 0.5}, {0.5, 31.7, 0.5}, 0},
      {"across z = -32", {0.5, 0.5, -32.5}, {0.5, 0.5, -31.8}, 0},
      {"across x = 0", {-0.3, 0.5, 0.5}, {0.4, 0.5, 0.5}, 0},
      {"the next region, two cells away", {15.0, 0.5, 0.5}, {17.5, 0.5, 0.5}, 1},
      {"a neighbouring cell, farther than the weld", {15.1, 0.5, 0.5}, {16.9, 0.5, 0.5}, 1},
  };
  for (const Case& c : cases) {
    vdaMesh mesh;
    mesh.positions = {c.first, c.vertex, {50, 0, 0}, {0, 50, 0}};
    mesh.normals.assign(mesh.positions.size(), giVector3(0, 0, 1));
    mesh.triangles = {1, 2, 3};
    EXPECT_EQ(vda_clean_mesh(mesh, 1.0), 0) << c.what;
    EXPECT_EQ(mesh.triangles, (std::vector<int>{c.joins, 2, 3})) << c.what;
  }
}

// A patch whose top edge is drawn to one point (a cone's apex) gave a row
// of triangles with two corners at the apex.
TEST(CleanMesh, AMeshedPoleHoldsNoFlatTriangle) {
  vdaFile file;
  auto* s = new vdaSurf;
  s->set_num_patches(1, 1);
  // (u (1 - v) * 10, v * 10, u (1 - v)): a triangle bent upwards, apex at v = 1.
  vdaSurfPatch p = patch(2, 2, [](int r, int q) {
    if (r == 0 && q == 0) return giPoint3(0, 0, 0);
    if (r == 1 && q == 0) return giPoint3(10, 0, 1);
    if (r == 0 && q == 1) return giPoint3(0, 10, 0);
    return giPoint3(-10, 0, -1);
  });
  p.set_u_parameters(0, 1);
  p.set_v_parameters(0, 1);
  s->set_patch(0, 0, p);
  vdaSurfEvaluator eval(*s);
  vdaTessOptions options;
  options.tolerance = 0.001;
  vdaMesh mesh;
  ASSERT_NE(vda_surf_mesh(eval, options, mesh), vdaTessRefused);
  ASSERT_GT(mesh.num_triangles(), 10);
  std::set<std::array<int, 3>> seen;
  for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const giPoint3& a = mesh.positions[static_cast<std::size_t>(mesh.triangles[t])];
    const giPoint3& b = mesh.positions[static_cast<std::size_t>(mesh.triangles[t + 1])];
    const giPoint3& c = mesh.positions[static_cast<std::size_t>(mesh.triangles[t + 2])];
    EXPECT_GT(triangle_area(a, b, c), 0) << "triangle " << t / 3;
    EXPECT_FALSE(a == b || b == c || a == c) << "triangle " << t / 3;
    std::array<int, 3> key = {mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]};
    std::sort(key.begin(), key.end());
    EXPECT_TRUE(seen.insert(key).second) << "twin at triangle " << t / 3;
  }
  EXPECT_EQ(count_edges(mesh).bad, 0);
}
