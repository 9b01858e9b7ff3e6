// Shapes Open CASCADE makes, read into VDA-FS: polynomial geometry exactly,
// everything else within the tolerance and counted.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierSurface.hxx>
#include <STEPControl_Writer.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include <functional>

#include "convert_support.h"
#include "vda/convert/vdaShapes.h"

using namespace converttest;

namespace {

// Poles 10 apart in x and y, indexed from 1, with z = 3 sin(i + 2j): pole (1, 1) is (10, 10, 3 sin
// 3), about (10, 10, 0.42). The wave keeps the faces built on them from being flat.
TColgp_Array2OfPnt wavy_poles(int nu, int nv) {
  TColgp_Array2OfPnt poles(1, nu, 1, nv);
  for (int i = 1; i <= nu; ++i)
    for (int j = 1; j <= nv; ++j) poles(i, j) = gp_Pnt(10.0 * i, 10.0 * j, 3.0 * std::sin(i + 2.0 * j));
  return poles;
}

TopoDS_Shape bspline_face(bool rational) {
  TColgp_Array2OfPnt poles = wavy_poles(5, 4);
  // Degree 3 both ways ties these to the 5 x 4 poles: the multiplicities must add up to poles +
  // degree + 1, here 4 + 1 + 4 = 9 in u and 4 + 4 = 8 in v, or the constructor throws.
  TColStd_Array1OfReal uk(1, 3), vk(1, 2);
  uk(1) = 0, uk(2) = 0.4, uk(3) = 1, vk(1) = 0, vk(2) = 2;
  TColStd_Array1OfInteger um(1, 3), vm(1, 2);
  um(1) = um(3) = 4, um(2) = 1, vm(1) = vm(2) = 4;
  Handle(Geom_BSplineSurface) s;
  if (rational) {
    TColStd_Array2OfReal weights(1, 5, 1, 4);
    weights.Init(1);
    // One weight that differs makes the surface truly rational; equal weights would cancel out and
    // leave a polynomial one.
    weights(3, 2) = 2.5;
    s = new Geom_BSplineSurface(poles, weights, uk, vk, um, vm, 3, 3);
  } else {
    s = new Geom_BSplineSurface(poles, uk, vk, um, vm, 3, 3);
  }
  return BRepBuilderAPI_MakeFace(s, 1e-7).Face();
}

// A Bezier direction has one pole more than its degree, so degree 25 takes 26 x 3 poles; v stays
// at degree 2.
TopoDS_Shape bezier_face(int u_degree) {
  Handle(Geom_BezierSurface) s = new Geom_BezierSurface(wavy_poles(u_degree + 1, 3));
  return BRepBuilderAPI_MakeFace(s, 1e-7).Face();
}

/// The largest distance of sampled points of every SURF from the nearest
/// surface of the shape.
double largest_deviation(const vdaFile& file, const TopoDS_Shape& shape) {
  // These are the surfaces without the trims of their faces, so a SURF that reaches past a face's
  // boundary is still measured against the surface there.
  std::vector<Handle(Geom_Surface)> surfaces;
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) surfaces.push_back(BRep_Tool::Surface(TopoDS::Face(e.Current())));
  double worst = 0;
  for (const vdaSurf* s : all_of<vdaSurf>(file)) {
    vdaSurfEvaluator ev(*s);
    for (int i = 0; i <= 9; ++i)
      for (int j = 0; j <= 9; ++j) {
        giPoint3 p;
        ev.evaluate(ev.u_min() + (ev.u_max() - ev.u_min()) * i / 9, ev.v_min() + (ev.v_max() - ev.v_min()) * j / 9, p);
        // A point that projects onto no surface keeps 1e300, so the caller's bound fails rather
        // than passing unnoticed. LowerDistance throws when there is no projection, hence the test
        // of NbPoints first.
        double nearest = 1e300;
        for (const Handle(Geom_Surface)& g : surfaces) {
          GeomAPI_ProjectPointOnSurf projection(gp_Pnt(p.x(), p.y(), p.z()), g);
          if (projection.NbPoints()) nearest = std::min(nearest, projection.LowerDistance());
        }
        worst = std::max(worst, nearest);
      }
  }
  return worst;
}

}  // namespace

TEST(ShapesIn, PolynomialGeometryExactlyTheRestWithinTheToleranceAndCounted) {
  struct Case {
    const char* label;
    std::function<TopoDS_Shape()> make;
    bool approximated;  // some surface or curve is not polynomial
    int top_pairs;      // edges two faces share
  };
  // A box has 12 edges between two faces; a cylinder has its two rims, as the seam lies on one
  // face alone; a sphere is a single face and has none. Degree 25 is polynomial too, yet its face
  // is expected among the approximated.
  const Case cases[] = {
      {"box of planes", [] { return BRepPrimAPI_MakeBox(10, 20, 30).Shape(); }, false, 12},
      {"cylinder", [] { return BRepPrimAPI_MakeCylinder(5, 10).Shape(); }, true, 2},
      {"sphere", [] { return BRepPrimAPI_MakeSphere(5).Shape(); }, true, 0},
      {"polynomial B-spline face", [] { return bspline_face(false); }, false, 0},
      {"rational B-spline face", [] { return bspline_face(true); }, true, 0},
      {"Bezier face of degree 2", [] { return bezier_face(2); }, false, 0},
      {"Bezier face of degree 25", [] { return bezier_face(25); }, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TopoDS_Shape shape = c.make();
    ScratchFolder folder;
    const std::string path = folder.path("shape.step");
    {
      // Keeps what the STEP writer prints out of the test's output; GetCapturedStdout ends the
      // capture and its text is dropped.
      testing::internal::CaptureStdout();
      STEPControl_Writer writer;
      ASSERT_EQ(writer.Transfer(shape, STEPControl_AsIs), IFSelect_RetDone);
      ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
      testing::internal::GetCapturedStdout();
    }
    vdaFile file;
    vdaConvertOptions options;
    options.tolerance = 0.001;
    vdaConvertReport report;
    ASSERT_TRUE(vda_read_shape_file(path, vdaShapeStep, file, options, report)) << report.errors.front();
    EXPECT_EQ(!report.approximated.empty(), c.approximated) << codes(report.approximated);
    // The map holds a face once however often the shape refers to it, so one FACE is expected for
    // each distinct face.
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    EXPECT_EQ(all_of<vdaFace>(file).size(), static_cast<std::size_t>(faces.Extent()));
    int pairs = 0;
    for (const vdaTop* t : all_of<vdaTop>(file)) pairs += t->num_surface_pairs();
    EXPECT_EQ(pairs, c.top_pairs);
    EXPECT_LE(largest_deviation(file, shape), c.approximated ? options.tolerance : 1e-9);
    // What it wrote reads back clean, its CONS on their curves.
    std::ostringstream text;
    ASSERT_TRUE(file.write(text, std::cerr));
    auto again = read_text(text.str());
    vdaDiagnosticcoDynArr problems;
    // Both checks run on the file read from the text, not on the one in memory, so a loss in
    // writing shows as well. Each finding is a failure of its own and the loop goes on to list the
    // rest.
    vda_file_problems(*again, problems);
    for (const vdaDiagnostic& d : problems) ADD_FAILURE() << d.sequence << ": " << d.message().str();
    std::vector<vdaGeomIssue> issues;
    vda_check_shapes(*again, 10 * options.tolerance, issues);
    for (const vdaGeomIssue& i : issues) ADD_FAILURE() << i.sequence << " " << i.name << ": " << i.code << " " << i.message;
  }
}
