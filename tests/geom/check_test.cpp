/*
 * Builds small shapes, most with one deliberate defect of known size, and compares what
 * vda_check_shapes reports with the expected codes or count. Each test, or each pass of its loop,
 * declares a fresh vdaFile before making entities with new; they are never handed to it by name,
 * yet the checks on that file find them, so keep the declaration first. The last test instead
 * follows a transform from a TLIST to its points, directly and through a group.
 */
#include <gtest/gtest.h>

#include "geom/geom_support.h"

using namespace geomtest;

namespace {

// Keeps the reporting order and any repeats, so comparing with a list fixes both, and size()
// counts issues rather than distinct codes. The default tolerance is what the gaps in the rows are
// measured against.
std::vector<std::string> codes(const vdaFile& file, double tol = 0.01) {
  std::vector<vdaGeomIssue> issues;
  vda_check_shapes(file, tol, issues);
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.code);
  return out;
}

// The coefficients are powers of a local parameter w in [0, 1], so the second is the difference b
// - a, not the end point: a + w (b - a) gives a at t0 and b at t1.
vdaCurveSegment line_segment(giPoint3 a, giPoint3 b, double t0, double t1) {
  vdaCurveSegment s;
  s.set_order(2);
  s.set_coeffs(0, a);
  s.set_coeffs(1, giPoint3(b.x() - a.x(), b.y() - a.y(), b.z() - a.z()));
  s.set_parameters(t0, t1);
  return s;
}

}  // namespace

TEST(ShapeChecks, CurveSegmentsThatPart) {
  // The gaps 0.005 and 0.02 lie on either side of the tolerance 0.01.
  struct Row {
    double gap;
    bool reported;
  } const rows[] = {{0, false}, {0.005, false}, {0.02, true}, {5, true}};
  for (const Row& r : rows) {
    vdaFile file;
    auto* c = new vdaCurve;
    c->set_segment(0, line_segment({0, 0, 0}, {1, 0, 0}, 0, 1));
    // Both segments meet at parameter 1 and the first ends at (1, 0, 0), so the ends part by
    // exactly r.gap, in y alone.
    c->set_segment(1, line_segment({1, r.gap, 0}, {2, 0, 0}, 1, 2));
    EXPECT_EQ(codes(file).size(), r.reported ? 1u : 0u) << r.gap;
  }
}

TEST(ShapeChecks, SurfacePatchesThatPart) {
  for (double lift : {0.0, 0.5}) {
    vdaFile file;
    auto* s = new vdaSurf;
    s->set_num_patches(2, 1);
    for (int i = 0; i < 2; ++i) {
      // Patch i is (i + u, v, 0), with patch 1 raised by lift. At 0.5 the whole shared edge x = 1
      // parts, which must still give a single issue.
      vdaSurfPatch p = patch(2, 2, [&](int r, int q) {
        return giPoint3(r == 0 && q == 0 ? i : (r == 1 && q == 0), r == 0 && q == 1, r == 0 && q == 0 && i == 1 ? lift : 0);
      });
      p.set_u_parameters(i, i + 1);
      p.set_v_parameters(0, 1);
      s->set_patch(i, 0, p);
    }
    EXPECT_EQ(codes(file), lift > 0 ? std::vector<std::string>{"surf-gap"} : std::vector<std::string>{});
  }
}

TEST(ShapeChecks, ConsAgainstItsCurveAndItsSurface) {
  struct Row {
    bool cons_reversed;  // the CONS runs from (3, 2) to (1, 1)
    double s1, s2;       // the CONS's start and end parameters on the CURVE
    double far_u;        // where its second point lies
    std::vector<std::string> expected;
  } const rows[] = {
      {false, 0, 1, 3, {}},
      {true, 1, 0, 3, {}},  // reversed map, reversed CONS: they agree
      {true, 0, 1, 3, {"cons-parameter-differs"}},  // on the curve, run the other way
      {false, 0, 1, 12, {"cons-outside-surface", "cons-off-curve"}},
  };
  // In the third row the CONS starts at (3, 2) while parameter 0 of the CURVE is (1, 1), about
  // 2.24 away, though both points lie on the line. In the last row u = 12 leaves [0, 10] and ends
  // 9 from the curve's end.
  for (const Row& r : rows) {
    vdaFile file;
    vdaSurf* surf = stretched_plane(1, 1, 0);  // (s, t, 0) over [0, 10]^2
    auto* curve = new vdaCurve;
    curve->set_segment(0, line_segment({1, 1, 0}, {3, 2, 0}, 0, 1));
    std::vector<giPoint2> pts{{1, 1}, {r.far_u, 2}};
    if (r.cons_reversed) std::swap(pts[0], pts[1]);
    vdaCons* cons = polygon_cons(surf, pts, false);
    cons->set_curve_3d(vdaObjectPtr(curve));
    // Must follow polygon_cons, which has already set the range to (0, 1).
    cons->set_parameters(r.s1, r.s2);
    EXPECT_EQ(codes(file), r.expected) << r.cons_reversed << " " << r.s1 << " " << r.far_u;
  }
}

TEST(ShapeChecks, FaceLoopsThatDoNotClose) {
  for (double miss : {0.0, 0.001, 0.5}) {
    vdaFile file;
    vdaSurf* surf = stretched_plane(1, 1, 0);
    vdaCons* a = polygon_cons(surf, {{1, 1}, {9, 1}, {9, 9}}, false);
    // Starts where a ends, so only the closing joint, back at (1, 1), has a gap, and it equals
    // miss.
    vdaCons* b = polygon_cons(surf, {{9, 9}, {1, 9}, {1, 1 + miss}}, false);
    auto* face = new vdaFace;
    face->set_basis_surface(vdaObjectPtr(surf));
    vdaBoundary boundary;
    vdaTrimmedCurve piece;
    piece.set_basis_curve(vdaObjectPtr(a));
    piece.set_parameters(0, 2);
    boundary.set_curve_segment(0, piece);
    // The range 0 to 2 is not set again, since b also has two segments.
    piece.set_basis_curve(vdaObjectPtr(b));
    boundary.set_curve_segment(1, piece);
    face->set_boundary(0, boundary);
    std::vector<vdaGeomIssue> issues;
    vda_check_shapes(file, 0.01, issues);
    ASSERT_EQ(issues.size(), miss > 0.01 ? 1u : 0u) << miss;
    if (!issues.empty()) {
      EXPECT_STREQ(issues[0].code, "face-loop-open");
      // The message counts boundaries and pieces from 1, while the setters above count from 0.
      EXPECT_NE(issues[0].message.find("boundary 1 does not close: pieces 2 and 1 part by 0.5"), std::string::npos)
          << issues[0].message;
    }
  }
}

// The rounded vectors are too long by about 2.7e-8, or 2.7e-6 at radius 100, far below the
// tolerance. The third row breaks the right angle (v . w = 0.1), the fourth only the unit length.
TEST(ShapeChecks, CircleWhosePlaneVectorsAreNotOrthonormal) {
  struct Row {
    giVector3 v, w;
    double radius;
    bool reported;
  } const rows[] = {{{1, 0, 0}, {0, 1, 0}, 10, false},
                    {{0.7071068, 0.7071068, 0}, {-0.7071068, 0.7071068, 0}, 100, false},  // 7 digits
                    {{1, 0, 0}, {0.1, 1, 0}, 10, true},
                    {{2, 0, 0}, {0, 2, 0}, 1, true}};
  for (const Row& r : rows) {
    vdaFile file;
    auto* c = new vdaCircle;
    c->set_centre(giPoint3(0, 0, 0));
    c->set_radius(r.radius);
    c->set_plane(r.v, r.w);
    c->set_angular_limits(0, 360);
    EXPECT_EQ(codes(file).size(), r.reported ? 1u : 0u);
  }
}

TEST(Placement, TlistMapsItsEntitiesAndGroupMembersByTheirTmat) {
  vdaFile file;
  auto* tmat = new vdaTmat;
  giXform3 x;
  giXform3Acc acc = x.access();
  // A rotation by 90 degrees about z, moved by (10, 0, 5).
  acc.set_matrix_value(0, 0, 0);
  acc.set_matrix_value(0, 1, -1);
  acc.set_matrix_value(1, 0, 1);
  acc.set_matrix_value(1, 1, 0);
  acc.set_matrix_value(0, 3, 10);
  acc.set_matrix_value(2, 3, 5);
  tmat->set_matrix(x);
  auto* point = new vdaPoint;
  auto* member = new vdaPoint;
  auto* group = new vdaGroup;
  group->set_element(0, vdaObjectPtr(member));
  auto* lonely = new vdaPoint;
  auto* list = new vdaTlist;
  list->set_transform(vdaObjectPtr(tmat));
  list->set_element(0, vdaObjectPtr(point));
  list->set_element(1, vdaObjectPtr(group));
  vdaPlacement placement(file);
  ASSERT_NE(placement.find(point), nullptr);
  // The member is in no list itself; it is reached only through the group.
  ASSERT_NE(placement.find(member), nullptr);
  EXPECT_EQ(placement.find(lonely), nullptr);
  const giPoint3 p = vda_transform_point(*placement.find(point), giPoint3(1, 2, 3));
  // x = -2 + 10, y = 1, z = 3 + 5.
  EXPECT_EQ(p, giPoint3(8, 1, 8));
  // Normals keep their angle to the surface under a shear.
  giXform3 shear;
  shear.access().set_matrix_value(0, 1, 2);  // x += 2 y
  // Mapped like a plain vector, the normal would become (2, 1, 0), whose product with the tangent
  // (1, 0, 0) is 2 instead of 0.
  const giVector3 n = vda_transform_normal(shear, giVector3(0, 1, 0));
  const giVector3 tangent = vda_transform_vector(shear, giVector3(1, 0, 0));
  EXPECT_NEAR(n.x() * tangent.x() + n.y() * tangent.y() + n.z() * tangent.z(), 0, 1e-15);
}
