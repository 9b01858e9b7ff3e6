// TOP pairs become sewn shells and solids, GROUPs and sets assemblies,
// TLISTs located instances; every label carries its entity's name.
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Geom_BSplineCurve.hxx>
#include <GProp_GProps.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <map>

#include "convert_support.h"
#include "support/records.h"
#include "vda/convert/vdaShapes.h"

using namespace converttest;

namespace {

/// The document's labels by name: shapes, components' referred shapes and
/// sub-shapes.
std::map<std::string, TDF_Label> labels_by_name(const Handle(TDocStd_Document)& doc) {
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  TDF_LabelSequence shapes;
  tool->GetShapes(shapes);
  std::map<std::string, TDF_Label> out;
  for (int i = 1; i <= shapes.Length(); ++i) {
    out.emplace(name_of(shapes(i)), shapes(i));  // the first: placed copies come later
    TDF_LabelSequence subs;
    tool->GetSubShapes(shapes(i), subs);
    for (int k = 1; k <= subs.Length(); ++k) out.emplace(name_of(subs(k)), subs(k));
  }
  return out;
}

struct Built {
  Handle(TDocStd_Document) doc;
  TopoDS_Shape shape;
  vdaConvertReport report;
  explicit Built(const vdaFile& file) { vda_build_document(file, {}, doc, shape, report); }
};

}  // namespace

TEST(Structure, AClosedTopBecomesASolidWithItsFacesNamed) {
  // A box read in gives six FACEs and a TOP of its twelve edges; written
  // out again, the TOP sews them into one closed shell, a solid.
  ScratchFolder folder;
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(10, 20, 30).Shape();
  ASSERT_TRUE(BRepTools::Write(box, folder.path("box.brep").c_str()));
  vdaFile file;
  vdaConvertReport in;
  ASSERT_TRUE(vda_read_shape_file(folder.path("box.brep"), vdaShapeBrep, file, {}, in));
  const auto tops = all_of<vdaTop>(file);
  ASSERT_EQ(tops.size(), 1u);
  Built built(file);
  const std::string top = tops[0]->name().str();
  bool solid = false;
  for (const vdaConvertEntry& e : built.report.converted)
    if (e.name == top) solid = e.code == std::string("solid");
  EXPECT_TRUE(solid) << codes(built.report.converted);
  auto labels = labels_by_name(built.doc);
  ASSERT_TRUE(labels.count(top));
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(built.doc->Main());
  const TopoDS_Shape shape = tool->GetShape(labels[top]);
  ASSERT_EQ(shape.ShapeType(), TopAbs_SOLID);
  EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
  GProp_GProps volume;
  BRepGProp::VolumeProperties(shape, volume);
  EXPECT_NEAR(volume.Mass(), 6000, 1e-6);
  for (const vdaFace* f : all_of<vdaFace>(file)) {
    ASSERT_TRUE(labels.count(f->name().str())) << f->name().str();
    EXPECT_EQ(tool->GetShape(labels[f->name().str()]).ShapeType(), TopAbs_FACE);
  }
}

TEST(Structure, GroupsSetsAndPlacedInstances) {
  const std::string text = vdatest::records({
      "HDR = HEADER / 1",
      "VDAFS VERSION      : 2.0",
      "SET1 = BEGINSET /",
      "P1 = POINT / 1.,2.,3.",
      "M1 = MDI / 2,0.,0.,0.,0.,0.,1.,5.,0.,0.,1.,0.,0.",
      "SET1 = ENDSET /",
      "C1 = CURVE / 1,0.,1.,2,0.,10.,0.,0.,0.,0.",
      "G1 = GROUP / 2,P1,C1",
      "TM = TMAT / 0.,-1.,0.,1.,0.,0.,0.,0.,1.,5.,6.,7.",
      "TL = TLIST / TM,1,G1",
      "HDR = END",
  });
  auto file = read_text(text);
  Built built(*file);
  EXPECT_TRUE(built.report.left_out.empty()) << codes(built.report.left_out);
  auto labels = labels_by_name(built.doc);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(built.doc->Main());
  struct Case {
    const char* name;
    std::vector<std::string> members;  // of an assembly, in order; empty for a part
  };
  const Case cases[] = {{"SET1", {"P1", "M1"}}, {"G1", {"P1", "C1"}}, {"TL", {"G1"}}, {"P1", {}}, {"M1", {}}, {"C1", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(labels.count(c.name));
    const TDF_Label label = labels[c.name];
    EXPECT_EQ(tool->IsAssembly(label), !c.members.empty());
    TDF_LabelSequence components;
    tool->GetComponents(label, components);
    std::vector<std::string> members;
    for (int i = 1; i <= components.Length(); ++i) {
      TDF_Label referred;
      tool->GetReferredShape(components(i), referred);
      members.push_back(name_of(referred));
    }
    EXPECT_EQ(members, c.members);
  }
  // The instance TL places carries the TMAT: (x, y, z) -> (-y + 5, x + 6, z + 7).
  TDF_LabelSequence components;
  tool->GetComponents(labels["TL"], components);
  ASSERT_EQ(components.Length(), 1);
  const gp_Pnt moved = gp_Pnt(1, 2, 3).Transformed(tool->GetLocation(components(1)).Transformation());
  EXPECT_NEAR(moved.Distance(gp_Pnt(3, 7, 10)), 0, 1e-12);
  // MDI: its points, and its vectors as edges, in compounds of their own.
  const TopoDS_Shape mdi = tool->GetShape(labels["M1"]);
  ASSERT_EQ(mdi.ShapeType(), TopAbs_COMPOUND);
  int vertices = 0, edges = 0;
  for (TopoDS_Iterator it(mdi); it.More(); it.Next()) {
    for (TopExp_Explorer v(it.Value(), TopAbs_VERTEX, TopAbs_EDGE); v.More(); v.Next()) ++vertices;
    for (TopExp_Explorer e(it.Value(), TopAbs_EDGE); e.More(); e.Next()) ++edges;
  }
  EXPECT_EQ(vertices, 2);
  EXPECT_EQ(edges, 2);
}

TEST(Structure, AConsThatBoundsNoFaceIsAnEdgeOnItsSurface) {
  // Without a CURVE the edge's 3-D curve is made from the CONS on its surface.
  const std::string text = vdatest::records({
      "HDR = HEADER / 1",
      "VDAFS VERSION      : 2.0",
      "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,10.,0.,0.,0.,0.,10.,0.,0.,0.,0.,0.",
      "K1 = CONS / S1,,0.,1.,1,0.,1.,2,0.,1.,0.,1.",
      "HDR = END",
  });
  auto file = read_text(text);
  Built built(*file);
  bool edge = false;
  for (const vdaConvertEntry& e : built.report.converted)
    if (e.name == "K1") edge = e.code == std::string("edge-on-surface");
  ASSERT_TRUE(edge) << codes(built.report.converted);
  auto labels = labels_by_name(built.doc);
  ASSERT_TRUE(labels.count("K1"));
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(built.doc->Main());
  const TopoDS_Shape shape = tool->GetShape(labels["K1"]);
  ASSERT_EQ(shape.ShapeType(), TopAbs_EDGE);
  double f = 0, l = 0;
  Handle(Geom_Curve) curve = BRep_Tool::Curve(TopoDS::Edge(shape), f, l);
  ASSERT_FALSE(curve.IsNull());
  // The diagonal (10 tau, 10 tau, 0).
  for (double tau : {0.0, 0.25, 0.5, 1.0}) EXPECT_NEAR(curve->Value(tau).Distance(gp_Pnt(10 * tau, 10 * tau, 0)), 0, 1e-7);
}

TEST(Structure, KnotsWhereSegmentsMeetSmoothlyAreRemoved) {
  // C1: one parabola in two segments; C2: a corner at t = 1, which stays.
  const std::string text = vdatest::records({
      "HDR = HEADER / 1",
      "VDAFS VERSION      : 2.0",
      "C1 = CURVE / 2,0.,1.,2.,3,0.,1.,0.,0.,0.,1.,0.,0.,0.,3,1.,1.,0.,1.,2.,",
      "1.,0.,0.,0.",
      "C2 = CURVE / 2,0.,1.,2.,2,0.,1.,0.,0.,0.,0.,2,1.,0.,0.,1.,0.,0.",
      "HDR = END",
  });
  auto file = read_text(text);
  Built built(*file);
  auto labels = labels_by_name(built.doc);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(built.doc->Main());
  struct Case {
    const char* name;
    int knots;
  };
  for (const Case& c : {Case{"C1", 2}, Case{"C2", 3}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(labels.count(c.name)) << codes(built.report.converted) << codes(built.report.left_out);
    double f = 0, l = 0;
    Handle(Geom_BSplineCurve) curve =
        Handle(Geom_BSplineCurve)::DownCast(BRep_Tool::Curve(TopoDS::Edge(tool->GetShape(labels[c.name])), f, l));
    ASSERT_FALSE(curve.IsNull());
    EXPECT_EQ(curve->NbKnots(), c.knots);
    vdaCurveEvaluator ev(static_cast<const vdaCurve&>(*file->find(c.name)));
    for (double t : {0.0, 0.5, 1.0, 1.5, 2.0}) {
      giPoint3 p;
      ev.evaluate(t, p);
      EXPECT_LE(curve->Value(t).Distance(gp_Pnt(p.x(), p.y(), p.z())), 1e-12) << "t " << t;
    }
  }
}

TEST(Structure, CurvesAShellSharesComeBackWholeAndFromStepByName) {
  // The barrel: six CURVEs each along the CONS of two faces; TOP2 is two
  // pieces of one shell face but one of the lid, so sewing cuts the lid's
  // edge at the shell's vertex.
  auto file = read_text(slurp(std::string(VDA_SOURCE_DIR) + "/examples/barrel.vda"));
  const char* const curves[] = {"BOTTOM1", "BOTTOM2", "TOP1", "TOP2", "SEAM1", "SEAM2"};
  Built built(*file);
  auto labels = labels_by_name(built.doc);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(built.doc->Main());
  ASSERT_TRUE(labels.count("SEAMS")) << codes(built.report.converted);
  const TopoDS_Shape solid = tool->GetShape(labels["SEAMS"]);
  EXPECT_EQ(solid.ShapeType(), TopAbs_SOLID);
  for (const char* name : curves) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(labels.count(name)) << "the edges of a sewn shell keep the name of their CURVE";
    const TopoDS_Shape edge = tool->GetShape(labels[name]);
    bool in_solid = false;
    for (TopExp_Explorer e(solid, TopAbs_EDGE); e.More() && !in_solid; e.Next()) in_solid = e.Current().IsSame(edge);
    EXPECT_TRUE(in_solid) << "the label names an edge of the sewn solid";
  }

  // STEP names the edges; BREP names none, but the two edges along TOP2
  // lie on one B-spline end to end. IGES writes each edge's curve over its
  // own range: the halves are two curves and nothing says they were one.
  struct Case {
    vdaShapeFormat format;
    const char* extension;
    bool names;
    std::size_t curves;
    int pairs;
  } const cases[] = {{vdaShapeStep, "step", true, 6, 6}, {vdaShapeBrep, "brep", false, 6, 6}, {vdaShapeIges, "igs", false, 7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    ScratchFolder folder;
    const std::string path = folder.path(std::string("barrel.") + c.extension);
    vdaConvertReport out;
    ASSERT_TRUE(vda_write_shape_file(*file, path, c.format, {}, out));
    vdaFile back;
    vdaConvertReport in;
    ASSERT_TRUE(vda_read_shape_file(path, c.format, back, {}, in));
    const auto back_curves = all_of<vdaCurve>(back);
    EXPECT_EQ(back_curves.size(), c.curves) << "a CURVE cut into edges comes back as one";
    for (const char* name : curves) {
      SCOPED_TRACE(name);
      const auto& a = static_cast<const vdaCurve&>(*file->find(name));
      // The edge runs in the parameter of the CONS that made it, a linear
      // map of the CURVE's, in its sense or against it.
      auto distance_to = [&](const vdaCurve& b) {
        vdaCurveEvaluator ea(a), eb(b);
        double forward = 0, backward = 0;
        for (int i = 0; i <= 16; ++i) {
          giPoint3 p, q, r;
          ea.evaluate(ea.start_parameter() + (ea.end_parameter() - ea.start_parameter()) * i / 16, p);
          eb.evaluate(eb.start_parameter() + (eb.end_parameter() - eb.start_parameter()) * i / 16, q);
          eb.evaluate(eb.end_parameter() - (eb.end_parameter() - eb.start_parameter()) * i / 16, r);
          forward = std::max(forward, distance(p, q));
          backward = std::max(backward, distance(p, r));
        }
        return std::min(forward, backward);
      };
      if (c.names) {
        const vdaObject* found = back.find(name);
        ASSERT_TRUE(found && found->isa(vdaCurve::id));
        EXPECT_LE(distance_to(static_cast<const vdaCurve&>(*found)), 1e-9);
      } else if (c.curves == 6) {
        double nearest = 1e300;
        for (const vdaCurve* b : back_curves) nearest = std::min(nearest, distance_to(*b));
        EXPECT_LE(nearest, 1e-9);
      }
    }
    // The TOP joins the pieces of one CURVE between the same two faces in
    // one pair, as the file does.
    const auto tops = all_of<vdaTop>(back);
    ASSERT_EQ(tops.size(), 1u);
    if (c.format != vdaShapeBrep) EXPECT_EQ(tops[0]->name().str(), "SEAMS");
    EXPECT_EQ(tops[0]->num_surface_pairs(), c.pairs);
    if (!c.names) continue;
    int pieces_on_top2 = 0;
    for (int i = 0; i < tops[0]->num_surface_pairs(); ++i) {
      const vdaSurfacePair& pair = tops[0]->surface_pair(i);
      for (const vdaLinkedSurf* side : {&pair.first_linked_surface(), &pair.second_linked_surface()})
        for (int k = 0; k < side->num_trimmed_curves(); ++k) {
          const auto* cons = static_cast<const vdaCons*>(side->trimmed_curve(k).basis_curve()());
          ASSERT_NE(cons, nullptr);
          if (cons->curve_3d()() != back.find("TOP2")) continue;
          ++pieces_on_top2;
          EXPECT_EQ(side->num_trimmed_curves(), 2) << "pair " << i + 1;
          // Each CONS runs within the CURVE, over the range of its edge.
          EXPECT_GE(std::min(cons->start_parameter(), cons->end_parameter()), 0.0);
          EXPECT_LE(std::max(cons->start_parameter(), cons->end_parameter()), 2.0);
        }
    }
    EXPECT_EQ(pieces_on_top2, 4) << "two a side";
  }
}
