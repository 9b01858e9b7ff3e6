// Trimmed regions whose boundary meets the grid exactly or within
// rounding, and boundary sampling against the point budget.
#include <gtest/gtest.h>

#include <limits>

#include "geom/geom_support.h"

using namespace geomtest;

namespace {

double polygon_area(const std::vector<giPoint2>& loop) {
  double a = 0;
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const giPoint2& p = loop[k];
    const giPoint2& q = loop[(k + 1) % loop.size()];
    a += p.x() * q.y() - q.x() * p.y();
  }
  return std::fabs(a) / 2;
}

double uv_area(const vdaMesh& m) {
  double a = 0;
  for (std::size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
    const giPoint2& p = m.parameters[static_cast<std::size_t>(m.triangles[t])];
    const giPoint2& q = m.parameters[static_cast<std::size_t>(m.triangles[t + 1])];
    const giPoint2& r = m.parameters[static_cast<std::size_t>(m.triangles[t + 2])];
    a += ((q.x() - p.x()) * (r.y() - p.y()) - (q.y() - p.y()) * (r.x() - p.x())) / 2;
  }
  return a;
}

// One sheet over the region: no fold, every open edge on a loop, every
// triangle inside.
void expect_closed_sheet(const vdaMesh& mesh, const vdaFaceRegion& region, const std::string& what) {
  EXPECT_EQ(count_edges(mesh).bad, 0) << what;
  for (const auto& [a, b] : open_edges(mesh))
    for (int v : {a, b}) {
      const giPoint2& p = mesh.parameters[static_cast<std::size_t>(v)];
      double d = 1e300;
      for (const auto& loop : region.loops) d = std::min(d, loop_distance(loop, p));
      EXPECT_LT(d, 1e-12) << what << ": an open edge inside at " << p.x() << " " << p.y();
    }
  for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    double u = 0, v = 0;
    for (int k = 0; k < 3; ++k) {
      u += mesh.parameters[static_cast<std::size_t>(mesh.triangles[t + static_cast<std::size_t>(k)])].x() / 3;
      v += mesh.parameters[static_cast<std::size_t>(mesh.triangles[t + static_cast<std::size_t>(k)])].y() / 3;
    }
    EXPECT_TRUE(region.contains(u, v)) << what << ": a triangle outside at " << u << " " << v;
  }
}

}  // namespace

TEST(TrimmedBoundary, CornersAndEdgesOnGridLinesKeepTheMeshOneSheet) {
  vdaFile file;
  // A flat 3 x 3 patch grid over [0, 10]^2: its seams at 10/3 and 20/3 are
  // grid lines, and the area in (u, v) is the area in space.
  vdaSurf* surf = stretched_plane(3, 3, 0);
  const vdaSurfEvaluator eval(*surf);
  const double a = 10.0 * 1 / 3, b = 10.0 * 2 / 3;
  struct Case {
    const char* what;
    std::vector<std::vector<giPoint2>> loops;
  } const cases[] = {
      // The boundary turns back on a seam with the region on both sides of
      // it: the cell across must meet the corner.
      {"a notch on a seam", {{{1, 1}, {9, 1}, {9, 4}, {b + 1, 4}, {b, 5}, {b + 1, 6}, {9, 6}, {9, 9}, {1, 9}}}},
      {"a hole's corner on a seam", {{{1, 1}, {9, 1}, {9, 9}, {1, 9}}, {{a - 2, 5}, {a - 1, 4}, {a, 5}, {a - 1, 6}}}},
      // ... and with the region on one side only.
      {"a corner on a seam from inside", {{{1, 1}, {9, 1}, {9, 4}, {a - 1, 4}, {a, 5}, {a - 1, 6}, {9, 6}, {9, 9}, {1, 9}}}},
      // Edges along seams, corners on seam crossings.
      {"a staircase on the seams", {{{a, a}, {9, a}, {9, b}, {b, b}, {b, 9}, {a, 9}}}},
      // A hole touching the outer loop at one point.
      {"a hole touching the outline", {{{1, 1}, {9, 1}, {9, 9}, {1, 9}}, {{5, 1}, {7, 3}, {5, 5}, {3, 3}}}},
  };
  for (const Case& c : cases) {
    vdaFaceRegion region;
    region.loops = c.loops;
    vdaMesh mesh;
    ASSERT_EQ(vda_region_mesh(eval, region, vdaTessOptions(), mesh), vdaTessDone) << c.what;
    double expected = polygon_area(c.loops[0]);
    for (std::size_t l = 1; l < c.loops.size(); ++l) expected -= polygon_area(c.loops[l]);
    EXPECT_NEAR(uv_area(mesh), expected, 1e-9) << c.what;
    expect_closed_sheet(mesh, region, c.what);
  }
}

TEST(TrimmedBoundary, PointsARoundingApartAreOnePoint) {
  vdaFile file;
  vdaSurf* surf = stretched_plane(3, 3, 0.01);
  const vdaSurfEvaluator eval(*surf);
  const double b = 10.0 * 2 / 3, up = std::nextafter(b, 20.0), down = std::nextafter(b, 0.0);
  const double one = std::nextafter(1.0, 2.0);
  struct Case {
    const char* what;
    std::vector<giPoint2> loop;
  } const cases[] = {
      // The last point a unit of rounding from the first, as a loop whose
      // pieces close only up to their last digits.
      {"a loop closing to rounding", {{1, 1}, {9, 1}, {9, 9}, {1, 9}, {1, one}}},
      // Corners a unit of rounding off a seam, on either side.
      {"corners beside a seam", {{1, 1}, {9, 1}, {9, 9}, {down, 9}, {b + 1, 6}, {up, 5}, {1, 5}}},
      // An edge passing a seam crossing within rounding.
      {"an edge by a seam crossing", {{1, 1}, {9, 1}, {9, 9}, {b + 1, b + 1}, {std::nextafter(b - 1, 0.0), b - 1}, {1, 5}}},
  };
  for (const Case& c : cases) {
    vdaFaceRegion region;
    region.loops = {c.loop};
    vdaMesh mesh;
    ASSERT_EQ(vda_region_mesh(eval, region, vdaTessOptions(), mesh), vdaTessDone) << c.what;
    expect_closed_sheet(mesh, region, c.what);
  }
}

TEST(ConsSampling, ASegmentSpendsItsPointBudgetWhereItIsNeeded) {
  vdaFile file;
  // A circle of radius 4 in four quarter segments of order 10 (Taylor
  // series of the quarter arcs about their middles), on a flat plane. At
  // 2.5e-4 the boundary's half of the tolerance needs about 100 chords a
  // quarter: within the 128 points a segment may have, but more than an
  // even share of them for each of the segment's first parts.
  vdaSurf* surf = stretched_plane(1, 1, 0);
  auto* cons = new vdaCons;
  cons->set_basis_surface(vdaObjectPtr(surf));
  const double r = 4, half = pi / 4;
  for (int q = 0; q < 4; ++q) {
    const double mid = q * pi / 2 + half;
    // cos(mid + half (2w - 1)) = sum_k c_k w^k, expanded about w = 1/2.
    vdaConsSegment seg;
    seg.set_order(10);
    std::vector<double> cu(10, 0.0), cv(10, 0.0);
    for (int n = 0; n < 10; ++n) {
      // The n-th derivative of cos and sin at mid, times (2 half)^n / n!.
      double f = 1;
      for (int k = 1; k <= n; ++k) f *= 2 * half / k;
      const double dc = std::cos(mid + n * pi / 2), ds = std::sin(mid + n * pi / 2);
      // (w - 1/2)^n = sum_j binom(n, j) w^j (-1/2)^(n - j)
      double binom = 1;
      for (int j = 0; j <= n; ++j) {
        const double term = binom * std::pow(-0.5, n - j) * f;
        cu[static_cast<std::size_t>(j)] += r * dc * term;
        cv[static_cast<std::size_t>(j)] += r * ds * term;
        binom = binom * (n - j) / (j + 1);
      }
    }
    cu[0] += 5;
    cv[0] += 5;
    for (int k = 0; k < 10; ++k) seg.set_coeffs(k, giPoint2(cu[static_cast<std::size_t>(k)], cv[static_cast<std::size_t>(k)]));
    seg.set_parameters(q, q + 1);
    cons->set_segment(q, seg);
  }
  cons->set_parameters(0, 4);
  vdaFace* face = face_of(surf, {cons});
  vdaGeomCache cache;
  vdaTessOptions options;
  options.tolerance = 2.5e-4;
  vdaFaceRegion region;
  ASSERT_EQ(vda_face_region(*face, cache, options, region), vdaTessDone);
  const auto& loop = region.loops.at(0);
  EXPECT_GT(loop.size(), 4u * 64);
  EXPECT_LT(loop.size(), 4u * 128);
  // Every chord within the boundary's half of the tolerance of the circle
  // (whose sagitta over a chord c is about c^2 / 8r), a little over for
  // the series' own error.
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const giPoint2& p = loop[k];
    const giPoint2& q = loop[(k + 1) % loop.size()];
    const double c = std::hypot(q.x() - p.x(), q.y() - p.y());
    EXPECT_LE(c * c / (8 * r), options.tolerance / 2 * 1.02) << k;
  }
}
