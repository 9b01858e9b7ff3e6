// Every part to STEP, IGES and BREP, read back through Open CASCADE and
// through our own reader.
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <map>
#include <set>

#include "convert_support.h"
#include "vda/convert/vdaShapes.h"

using namespace converttest;

namespace {

struct Format {
  const char* extension;
  vdaShapeFormat format;
  bool names;  // carries entity names
};
const Format formats[] = {{"step", vdaShapeStep, true}, {"iges", vdaShapeIges, true}, {"brep", vdaShapeBrep, false}};

/// The names of the TLISTs the conversion made into placed copies.
std::set<std::string> placed_copies(const vdaConvertReport& report) {
  std::set<std::string> out;
  for (const vdaConvertEntry& e : report.converted)
    if (e.code == std::string("placed-instances")) out.insert(e.name);
  return out;
}

/// The names of FACEs the conversion made into faces.
std::set<std::string> converted_faces(const vdaConvertReport& report) {
  std::set<std::string> out;
  for (const vdaConvertEntry& e : report.converted)
    if (e.keyword == "FACE") out.insert(e.name);
  return out;
}

struct Document {
  Handle(TDocStd_Document) doc;
  TopoDS_Shape shape;
  std::set<std::string> names;  // of every label and sub-shape label
};

void collect_names(const TDF_Label& label, std::set<std::string>& names) {
  Handle(TDataStd_Name) name;
  if (label.FindAttribute(TDataStd_Name::GetID(), name)) names.insert(TCollection_AsciiString(name->Get()).ToCString());
  for (TDF_ChildIterator it(label, true); it.More(); it.Next())
    if (it.Value().FindAttribute(TDataStd_Name::GetID(), name)) names.insert(TCollection_AsciiString(name->Get()).ToCString());
}

/// The file as Open CASCADE itself reads it; `out.shape` holds the free
/// shapes but those named in `placed` (the copies TLISTs place).
void read_with_occt(const std::string& path, const Format& format, Document& out, const std::set<std::string>& placed = {}) {
  if (format.format == vdaShapeBrep) {
    BRep_Builder b;
    ASSERT_TRUE(BRepTools::Read(out.shape, path.c_str(), b));
    return;
  }
  out.doc = new TDocStd_Document("MDTV-XCAF");
  XCAFApp_Application::GetApplication()->InitDocument(out.doc);
  bool ok;
  if (format.format == vdaShapeStep) {
    // As a CAD system reads it: with the names of faces inside shells.
    STEPCAFControl_Controller::Init();
    Interface_Static::SetIVal("read.stepcaf.subshapes.name", 1);
    STEPCAFControl_Reader reader;
    reader.SetNameMode(true);
    ok = reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(out.doc);
  } else {
    IGESCAFControl_Reader reader;
    reader.SetNameMode(true);
    ok = reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(out.doc);
  }
  ASSERT_TRUE(ok);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(out.doc->Main());
  TDF_LabelSequence free;
  tool->GetFreeShapes(free);
  BRep_Builder b;
  TopoDS_Compound all;
  b.MakeCompound(all);
  for (int i = 1; i <= free.Length(); ++i) {
    Handle(TDataStd_Name) name;
    if (free(i).FindAttribute(TDataStd_Name::GetID(), name) && placed.count(TCollection_AsciiString(name->Get()).ToCString()))
      continue;
    b.Add(all, tool->GetShape(free(i)));
  }
  out.shape = all;
  collect_names(tool->Label(), out.names);
}

/// The names the document gives its shapes and their sub-shapes, by shape.
std::map<const void*, std::string> names_by_shape(const Handle(TDocStd_Document)& doc) {
  std::map<const void*, std::string> out;
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  TDF_LabelSequence shapes;
  tool->GetShapes(shapes);
  auto add = [&](const TDF_Label& label) {
    Handle(TDataStd_Name) name;
    const TopoDS_Shape shape = tool->GetShape(label);
    if (!shape.IsNull() && label.FindAttribute(TDataStd_Name::GetID(), name))
      out[shape.TShape().get()] = TCollection_AsciiString(name->Get()).ToCString();
  };
  for (int i = 1; i <= shapes.Length(); ++i) {
    add(shapes(i));
    TDF_LabelSequence subs;
    tool->GetSubShapes(shapes(i), subs);
    for (int k = 1; k <= subs.Length(); ++k) add(subs(k));
  }
  return out;
}

/// The length of the face's boundaries, sampled along their CONS.
double boundary_length(const vdaFace& face) {
  vdaSurfEvaluator surf(*static_cast<const vdaSurf*>(face.basis_surface()()));
  double length = 0;
  for (int k = 0; k < face.num_boundaries(); ++k)
    for (int m = 0; m < face.boundary(k).num_curve_segments(); ++m) {
      const vdaTrimmedCurve& piece = face.boundary(k).curve_segment(m);
      vdaConsEvaluator cons(*static_cast<const vdaCons*>(piece.basis_curve()()));
      giPoint3 previous;
      for (int i = 0; i <= 64; ++i) {
        giPoint2 uv;
        giPoint3 p;
        cons.evaluate(piece.start_parameter() + (piece.end_parameter() - piece.start_parameter()) * i / 64, uv);
        surf.evaluate(uv.x(), uv.y(), p);
        if (i) length += distance(previous, p);
        previous = p;
      }
    }
  return length;
}

/// The area Open CASCADE gives each face the conversion makes, by name.
std::map<std::string, double> exact_areas(const vdaFile& file) {
  std::map<std::string, double> out;
  Handle(TDocStd_Document) doc;
  TopoDS_Shape shape;
  vdaConvertReport report;
  if (!vda_build_document(file, {}, doc, shape, report)) return out;
  const std::map<const void*, std::string> names = names_by_shape(doc);
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  for (int i = 1; i <= faces.Extent(); ++i) {
    const auto named = names.find(faces(i).TShape().get());
    if (named == names.end()) continue;
    GProp_GProps area;
    BRepGProp::SurfaceProperties(faces(i), area, 1e-9);
    out[named->second] = area.Mass();
  }
  return out;
}

/// The area of vda_geom's mesh of the face.
double mesh_area(const vdaFace& face, double tolerance) {
  vdaGeomCache cache;
  vdaTessOptions options;
  options.tolerance = tolerance;
  vdaMesh mesh;
  vda_face_mesh(face, cache, options, mesh);
  double area = 0;
  for (int t = 0; t < mesh.num_triangles(); ++t) {
    const giPoint3& a = mesh.positions[static_cast<std::size_t>(mesh.triangles[3 * t])];
    const giPoint3& b = mesh.positions[static_cast<std::size_t>(mesh.triangles[3 * t + 1])];
    const giPoint3& c = mesh.positions[static_cast<std::size_t>(mesh.triangles[3 * t + 2])];
    const double ux = b.x() - a.x(), uy = b.y() - a.y(), uz = b.z() - a.z();
    const double vx = c.x() - a.x(), vy = c.y() - a.y(), vz = c.z() - a.z();
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    area += 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
  }
  return area;
}

}  // namespace

TEST(Files, EveryPartWritesShapesOpenCascadeCallsValidWithOneFacePerFace) {
  for (const Part& part : parts()) {
    auto file = read_text(part.text);
    for (const Format& format : formats) {
      SCOPED_TRACE(part.label + " as " + format.extension);
      ScratchFolder folder;
      const std::string path = folder.path(std::string("part.") + format.extension);
      vdaConvertReport report;
      testing::internal::CaptureStdout();
      const bool written = vda_write_shape_file(*file, path, format.format, {}, report);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "Open CASCADE's output belongs in the report";
      ASSERT_TRUE(written) << (report.errors.empty() ? "" : report.errors.front());
      EXPECT_EQ(folder.files(), std::vector<std::string>{std::string("part.") + format.extension}) << "no temporary left";
      if (format.format == vdaShapeStep) EXPECT_NE(report.occt_messages, "");
      Document read;
      read_with_occt(path, format, read, placed_copies(report));
      ASSERT_FALSE(read.shape.IsNull());
      EXPECT_TRUE(BRepCheck_Analyzer(read.shape).IsValid());
      // A face two assemblies hold is one face in two places.
      std::set<const void*> faces;
      for (TopExp_Explorer e(read.shape, TopAbs_FACE); e.More(); e.Next()) faces.insert(e.Current().TShape().get());
      std::size_t untrimmed = 0;
      for (const vdaConvertEntry& e : report.converted) untrimmed += e.code == std::string("bspline-face");
      EXPECT_EQ(faces.size(), converted_faces(report).size() + untrimmed);
      if (format.names) {
        // IGES names parts only: a face inside a shell goes by the TOP's name.
        std::set<std::string> in_shells;
        for (const vdaTop* t : all_of<vdaTop>(*file))
          for (int i = 0; i < t->num_surface_pairs(); ++i)
            for (const vdaLinkedSurf* side : {&t->surface_pair(i).first_linked_surface(), &t->surface_pair(i).second_linked_surface()})
              if (const vdaObject* e = side->basis_entity()()) in_shells.insert(e->name().str());
        for (const std::string& name : converted_faces(report))
          if (format.format == vdaShapeStep || !in_shells.count(name)) EXPECT_TRUE(read.names.count(name)) << name;
        for (const vdaConvertEntry& e : report.converted)
          if (e.keyword == "TOP") EXPECT_TRUE(read.names.count(e.name)) << e.name;
      }
    }
  }
}

TEST(Files, EachFaceHasTheAreaOfItsMesh) {
  for (const Part& part : parts()) {
    SCOPED_TRACE(part.label);
    auto file = read_text(part.text);
    Handle(TDocStd_Document) doc;
    TopoDS_Shape shape;
    vdaConvertReport report;
    ASSERT_TRUE(vda_build_document(*file, {}, doc, shape, report));
    // Each face by its name: a shell orders its faces as sewing leaves them.
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    const std::map<const void*, std::string> names = names_by_shape(doc);
    std::map<std::string, const vdaFace*> by_name;
    for (const vdaFace* f : all_of<vdaFace>(*file))
      if (converted_faces(report).count(f->name().str())) by_name[f->name().str()] = f;
    ASSERT_EQ(static_cast<std::size_t>(faces.Extent()), by_name.size());
    std::set<std::string> seen;
    for (int i = 1; i <= faces.Extent(); ++i) {
      const auto named = names.find(faces(i).TShape().get());
      ASSERT_NE(named, names.end()) << "face " << i << " has no name";
      SCOPED_TRACE(named->second);
      ASSERT_EQ(by_name.count(named->second), 1u);
      EXPECT_TRUE(seen.insert(named->second).second) << "two faces of one name";
      const vdaFace* made = by_name[named->second];
      GProp_GProps area, boundary;
      BRepGProp::SurfaceProperties(faces(i), area, 1e-9);
      BRepGProp::LinearProperties(faces(i), boundary);
      // A mesh within the tolerance of the face differs from it by at
      // most a band of that width along the boundary.
      const double tolerance = report.tolerance;
      EXPECT_NEAR(area.Mass(), mesh_area(*made, tolerance), tolerance * boundary.Mass());
    }
  }
}

namespace {

/// Samples of the two surfaces at the same parameters, and of the curves
/// at the same share of their range: the largest distance.
double surface_distance(const vdaSurf& a, const vdaSurf& b) {
  vdaSurfEvaluator ea(a), eb(b);
  double worst = 0;
  for (int i = 0; i <= 12; ++i)
    for (int j = 0; j <= 12; ++j) {
      const double u = ea.u_min() + (ea.u_max() - ea.u_min()) * i / 12, v = ea.v_min() + (ea.v_max() - ea.v_min()) * j / 12;
      giPoint3 p, q;
      ea.evaluate(u, v, p);
      eb.evaluate(u, v, q);
      worst = std::max(worst, distance(p, q));
    }
  return worst;
}

double curve_distance(const vdaCurve& a, const vdaCurve& b) {
  vdaCurveEvaluator ea(a), eb(b);
  double forward = 0, backward = 0;
  for (int i = 0; i <= 40; ++i) {
    giPoint3 p, q, r;
    ea.evaluate(ea.start_parameter() + (ea.end_parameter() - ea.start_parameter()) * i / 40, p);
    eb.evaluate(eb.start_parameter() + (eb.end_parameter() - eb.start_parameter()) * i / 40, q);
    eb.evaluate(eb.end_parameter() - (eb.end_parameter() - eb.start_parameter()) * i / 40, r);
    forward = std::max(forward, distance(p, q));
    backward = std::max(backward, distance(p, r));
  }
  return std::min(forward, backward);
}

}  // namespace

TEST(Files, RoundTripPassesTheChecksAndKeepsTheGeometry) {
  for (const Part& part : parts()) {
    auto file = read_text(part.text);
    const double size = part_size(*file);
    for (const Format& format : formats) {
      SCOPED_TRACE(part.label + " as " + format.extension);
      ScratchFolder folder;
      const std::string path = folder.path(std::string("part.") + format.extension);
      vdaConvertReport out_report;
      ASSERT_TRUE(vda_write_shape_file(*file, path, format.format, {}, out_report));
      vdaFile back;
      vdaConvertReport in_report;
      ASSERT_TRUE(vda_read_shape_file(path, format.format, back, {}, in_report))
          << (in_report.errors.empty() ? "" : in_report.errors.front());
      // Only circles are not polynomial: nothing else is approximated.
      std::size_t circles = all_of<vdaCircle>(*file).size();
      for (const vdaConvertEntry& e : in_report.approximated) EXPECT_EQ(e.code, std::string("curve-approximated")) << e.detail;
      EXPECT_LE(in_report.approximated.size(), circles) << codes(in_report.approximated);
      // The file written from it reads back clean.
      std::ostringstream text;
      ASSERT_TRUE(back.write(text, std::cerr));
      auto again = read_text(text.str());
      vdaDiagnosticcoDynArr problems;
      vda_file_problems(*again, problems);
      for (const vdaDiagnostic& d : problems) ADD_FAILURE() << d.sequence << ": " << d.message().str();
      std::vector<vdaGeomIssue> issues;
      vda_check_shapes(*again, 0.01, issues);
      for (const vdaGeomIssue& i : issues) ADD_FAILURE() << i.sequence << " " << i.name << ": " << i.code << " " << i.message;
      // Faces by name (BREP carries none: by order), each on the surface it had.
      std::vector<const vdaFace*> before, after = all_of<vdaFace>(*again);
      for (const vdaFace* f : all_of<vdaFace>(*file))
        if (converted_faces(out_report).count(f->name().str())) before.push_back(f);
      // The copies a TLIST places come back as faces of their own, in a GROUP
      // of the TLIST's name.
      std::set<const vdaObject*> placed;
      for (const std::string& name : placed_copies(out_report)) {
        const vdaObject* g = again->find(name.c_str());
        ASSERT_TRUE(g && g->isa(vdaGroup::id)) << name;
        for (int i = 0; i < static_cast<const vdaGroup*>(g)->num_elements(); ++i) {
          const vdaObject* member = static_cast<const vdaGroup*>(g)->element(i)();
          if (member && member->isa(vdaFace::id)) placed.insert(member);
        }
      }
      after.erase(std::remove_if(after.begin(), after.end(), [&](const vdaFace* f) { return placed.count(f) > 0; }), after.end());
      ASSERT_EQ(before.size(), after.size());
      std::map<std::string, const vdaFace*> by_name;
      for (const vdaFace* f : after) by_name[f->name().str()] = f;
      const std::map<std::string, double> areas = exact_areas(*file), areas_back = exact_areas(*again);
      for (std::size_t i = 0; i < before.size(); ++i) {
        // STEP names every face; IGES only faces outside shells, BREP none:
        // there the face on the nearest surface.
        const auto* a = static_cast<const vdaSurf*>(before[i]->basis_surface()());
        const vdaFace* match = format.format == vdaShapeStep ? by_name[before[i]->name().str()] : nullptr;
        double nearest = 1e300;
        for (const vdaFace* f : format.format == vdaShapeStep ? std::vector<const vdaFace*>{} : after) {
          const double d = surface_distance(*a, *static_cast<const vdaSurf*>(f->basis_surface()()));
          if (d < nearest) nearest = d, match = f;
        }
        ASSERT_NE(match, nullptr) << before[i]->name().str();
        const auto* b = static_cast<const vdaSurf*>(match->basis_surface()());
        ASSERT_NE(b, nullptr);
        EXPECT_LE(surface_distance(*a, *b), 1e-9 * size) << before[i]->name().str();
        EXPECT_EQ(match->num_boundaries(), before[i]->num_boundaries());
        // Fine meshes: a boundary the converted file gives by its CURVEs is
        // sampled at other points than one along its CONS. Where the
        // conversion merged patches that meet smoothly (the same surface
        // within 1e-12, fewer knots), the mesher lays its grid elsewhere on
        // a surface curved both ways: each mesh then lies within its band
        // of the tolerance along the boundary, and the two within both bands.
        const auto* a_surf = static_cast<const vdaSurf*>(before[i]->basis_surface()());
        const bool same_patches = a_surf->num_patches_in_u() == b->num_patches_in_u() && a_surf->num_patches_in_v() == b->num_patches_in_v();
        EXPECT_NEAR(mesh_area(*match, 0.002), mesh_area(*before[i], 0.002),
                    same_patches ? 1e-6 * size * size : 2 * 0.002 * boundary_length(*before[i]))
            << before[i]->name().str();
        // The faces themselves, as Open CASCADE measures them, keep their area.
        ASSERT_TRUE(areas.count(before[i]->name().str()) && areas_back.count(match->name().str())) << before[i]->name().str();
        EXPECT_NEAR(areas_back.at(match->name().str()), areas.at(before[i]->name().str()), 1e-6 * size * size)
            << before[i]->name().str();
      }
      // Curves by name; one split where its segments part comes back in pieces.
      std::set<std::string> split;
      for (const vdaConvertEntry& e : out_report.converted)
        if (e.code == std::string("bspline-edges")) split.insert(e.name);
      if (format.format == vdaShapeStep) {
        for (const vdaCurve* c : all_of<vdaCurve>(*file)) {
          if (split.count(c->name().str())) continue;
          const vdaObject* found = again->find(c->name());
          ASSERT_NE(found, nullptr) << c->name().str();
          ASSERT_TRUE(found->isa(vdaCurve::id));
          EXPECT_LE(curve_distance(*c, static_cast<const vdaCurve&>(*found)), 1e-9 * size) << c->name().str();
        }
      }
    }
  }
}

TEST(Files, ReadsIntoTheFileItIsGivenAndWritesOnlyTheSelectedEntities) {
  auto part = read_text(parts().back().text);  // the generated part
  ScratchFolder folder;
  const std::string path = folder.path("faces.step");
  vdaConvertOptions options;
  options.filter.add_keywords("FACE");
  vdaConvertReport report;
  ASSERT_TRUE(vda_write_shape_file(*part, path, vdaShapeStep, options, report));
  for (const vdaConvertEntry& e : report.converted) EXPECT_EQ(e.keyword, "FACE") << e.name;
  EXPECT_FALSE(report.converted.empty());
  vdaFile target;
  vdaFile bystander;  // constructed last: the current file
  vdaConvertReport in;
  ASSERT_TRUE(vda_read_shape_file(path, vdaShapeStep, target, {}, in));
  EXPECT_EQ(all_of<vdaFace>(target).size(), report.converted.size());
  EXPECT_EQ(all_of<vdaFace>(bystander).size(), 0u);
  EXPECT_EQ(all_of<vdaPoint>(target).size(), 0u) << "points were not selected";
}

TEST(Files, LeaveOpenCascadesParametersAsTheHostSetThem) {
  STEPControl_Controller::Init();
  STEPCAFControl_Reader registers;  // the XCAF parameters exist from here
  ASSERT_TRUE(Interface_Static::SetIVal("write.stepcaf.subshapes.name", 0));
  ASSERT_TRUE(Interface_Static::SetIVal("read.stepcaf.subshapes.name", 0));
  ASSERT_TRUE(Interface_Static::SetCVal("write.step.schema", "AP203"));
  auto file = read_text(parts().front().text);
  ScratchFolder folder;
  vdaConvertReport report;
  ASSERT_TRUE(vda_write_shape_file(*file, folder.path("a.step"), vdaShapeStep, {}, report));
  vdaFile back;
  vdaConvertReport in;
  ASSERT_TRUE(vda_read_shape_file(folder.path("a.step"), vdaShapeStep, back, {}, in));
  EXPECT_EQ(Interface_Static::IVal("write.stepcaf.subshapes.name"), 0);
  EXPECT_EQ(Interface_Static::IVal("read.stepcaf.subshapes.name"), 0);
  EXPECT_STREQ(Interface_Static::CVal("write.step.schema"), "AP203");
  EXPECT_NE(slurp(folder.path("a.step")).find("AUTOMOTIVE_DESIGN"), std::string::npos) << "written as AP214";
}
