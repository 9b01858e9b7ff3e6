// Open CASCADE shapes to VDA-FS entities.
//
// Polynomial B-splines and Bézier forms whose order VDA-FS carries become
// CURVE, SURF and CONS exactly: Bézier decomposition, then the power basis
// of each piece. Lines and planes are polynomial too. Everything else
// (rational, offset, analytic, too high an order) is approximated within
// the tolerance and counted in the report.
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <Geom2dConvert.hxx>
#include <Geom2dConvert_ApproxCurve.hxx>
#include <Geom2dConvert_BSplineCurveToBezierCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_BezierCurve.hxx>
#include <Geom2d_Line.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <GeomConvert.hxx>
#include <GeomConvert_ApproxCurve.hxx>
#include <GeomConvert_ApproxSurface.hxx>
#include <GeomConvert_BSplineCurveToBezierCurve.hxx>
#include <GeomConvert_BSplineSurfaceToBezierSurface.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TColGeom2d_Array1OfBezierCurve.hxx>
#include <TColGeom_Array1OfBezierCurve.hxx>
#include <TColGeom_Array2OfBezierSurface.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "convert_support.h"
#include "vda/convert/vdaShapes.h"
#include "vda/core/vdaObjectSystem.h"
#include "vda/entities/vdaEntities.h"

using vdaconvert::entry;

namespace {

// Turns Open CASCADE documents and shapes into VDA-FS entities, made while CurrentFile keeps the
// output file current. In Reader, read_document reserves names and descends through read_label
// into assemblies; read_label places a part and hands it to read_shape, which builds surfaces,
// loops, neighbour pairs, loose curves and points. Geometry is either taken over as a polynomial
// B-spline or approximated, and both ways end in the same split into Bézier pieces and power
// coefficients. Names and parts already read are state shared across these calls, so one Reader
// serves a whole document.
constexpr int max_degree = vda_convert_max_order - 1;
// What an approximation may use: enough for smooth analytic shapes at
// fine tolerances, bounded whatever the input.
constexpr int approx_degree = 8, approx_segments = 256;

std::string number(double v) {
  std::ostringstream s;
  // The classic locale keeps the decimal point a point in report texts, whatever locale the host
  // has set.
  s.imbue(std::locale::classic());
  s.precision(6);
  s << v;
  return s.str();
}

// Empty for a null label, one without a name attribute, or one whose name is just a reference
// mark. Characters outside ASCII become '_'.
std::string label_name(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (label.IsNull() || !label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  TCollection_AsciiString text(name->Get(), '_');
  // "=>[0:1:1:4]" is how XCAF marks a reference to another label, no name.
  if (text.StartsWith("=>")) return {};
  return text.ToCString();
}

// Why a B-spline cannot be carried exactly, or empty when it can.
template <class Spline>
std::string inexact_curve(const Spline& c) {
  // Weights have no place in plain polynomial coefficients. An order counts coefficients, so the
  // highest degree allowed is one less than the highest order.
  if (c->IsRational()) return "rational";
  if (c->Degree() > max_degree) return "degree " + std::to_string(c->Degree()) + " beyond the format's";
  return {};
}

// A location can be composed of moves that cancel out, so the matrix is compared entry by entry
// when the quick test fails. Column 4 is the translation, where zero is expected in each row.
bool is_identity(const TopLoc_Location& location) {
  if (location.IsIdentity()) return true;
  const gp_Trsf t = location.Transformation();
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c)
      if (std::fabs(t.Value(r, c) - (r == c ? 1.0 : 0.0)) > 1e-12) return false;
  return true;
}

// Holds what one conversion shares between its shapes: the names in use, the names of sub-shapes
// and the parts already made. Entities are handled as plain pointers that it never deletes.
// read_shape works without a document, as m_tool is used by read_document and read_label alone.
class Reader {
 public:
  // Names already in `out` are taken first, so that new entities cannot collide with them when
  // reading into a file that has content. A tolerance that is zero, negative or not finite falls
  // back to 0.001. A header is added only where none exists, so an existing one keeps its values.
  Reader(vdaFile& out, const vdaConvertOptions& options, vdaConvertReport& report)
      : m_report(report), m_tol(options.tolerance > 0 && std::isfinite(options.tolerance) ? options.tolerance : 0.001) {
    m_report.tolerance = m_tol;
    bool has_header = false;
    // Slots can be empty, hence the null test.
    for (int s = 0; s < out.num_slots(); ++s)
      if (const vdaObject* e = out.entity_at(s)) {
        m_names.take(e->name().str());
        has_header = has_header || e->isa(vdaHeader::id);
      }
    if (!has_header) {
      // The tolerance the shapes were converted at is the file's.
      auto* header = new vdaHeader;
      header->set_tolerances(0.0, m_tol);
      header->set_sender_data("Unknown", "Unknown", "Unknown", "Unknown", "libvda vda_occt", "Unknown", "Unknown");
      header->rename(m_names.unique("HEADER", "H").c_str());
    }
  }

  void read_document(const Handle(TDocStd_Document)& document);
  // Appends the entities that stand for the shape itself, its faces, TOP, curves and points; the
  // surfaces and CONS under them are not listed in `made`.
  void read_shape(const TopoDS_Shape& shape, const std::string& name, std::vector<vdaObject*>& made);

 private:
  using SubNames = std::map<const void*, std::string>;  // TShape -> name

  void read_label(const TDF_Label& label, const TopLoc_Location& location, std::vector<vdaObject*>& made);
  vdaSurf* make_surf(const TopoDS_Face& face, const std::string& shape_name);
  // `wanted` is the name to try, or empty to look one up; `range`, if given, is two values that
  // replace the edge's own parameter range.
  vdaCurve* make_curve(const TopoDS_Edge& edge, const std::string& wanted, const std::string& shape_name,
                       const double* range = nullptr);
  void join_named_edges(const TopTools_IndexedDataMapOfShapeListOfShape& edge_faces, const std::string& shape_name,
                        std::map<int, vdaCurve*>& curves);
  // `from` and `to` return the range in the direction the edge is used, so `from` is the larger
  // for a reversed edge.
  vdaCons* make_cons(const TopoDS_Edge& edge, const TopoDS_Face& face, vdaSurf* surf, vdaCurve* curve, bool curve_shared,
                     const std::string& shape_name, double& from, double& to);
  void approximated(const std::string& type, const std::string& name, const char* code, const std::string& what) {
    m_report.approximated.push_back(entry(type, name, vdaPlace{}, code, what));
  }
  void left_out(const std::string& type, const std::string& name, const char* code, const std::string& why) {
    m_report.left_out.push_back(entry(type, name, vdaPlace{}, code, why));
  }
  // Looks up by TShape, which ignores location and orientation: a moved copy of a named edge finds
  // the same name, and NameBook then makes it unique.
  std::string name_for(const TopoDS_Shape& s, const std::string& prefix) {
    auto it = m_sub_names.find(s.TShape().get());
    return m_names.unique(it == m_sub_names.end() ? std::string() : it->second, prefix);
  }

  // Held by reference, so the caller's report must outlive the Reader.
  vdaConvertReport& m_report;
  const double m_tol;
  vdaconvert::NameBook m_names;
  // Filled by read_label before it calls read_shape; the raw addresses do not keep their shapes
  // alive.
  SubNames m_sub_names;
  Handle(XCAFDoc_ShapeTool) m_tool;
  // Label entry to the entities made for it, kept for parts at the identity location only.
  std::map<std::string, std::vector<vdaObject*>> m_parts;
};

// --- curves ------------------------------------------------------------------

// Segments of a polynomial 3-D curve from its Bézier pieces over the knots.
void set_curve_from_beziers(vdaCurve& out, const TColGeom_Array1OfBezierCurve& arcs, const TColStd_Array1OfReal& knots) {
  // The coefficients hold in each piece's local parameter 0..1 and the knots are stored beside
  // them, not worked into them. Poles 0, 1, 4 on one axis become 0, 2, 2, that is 2s + 2s², which
  // gives 4 at s = 1 whatever the knot span.
  for (int i = arcs.Lower(); i <= arcs.Upper(); ++i) {
    const Handle(Geom_BezierCurve)& arc = arcs(i);
    const int n = arc->Degree();
    std::vector<double> b[3], a(static_cast<std::size_t>(n) + 1);
    for (auto& axis : b) axis.resize(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
      const gp_Pnt p = arc->Pole(k + 1);
      b[0][static_cast<std::size_t>(k)] = p.X();
      b[1][static_cast<std::size_t>(k)] = p.Y();
      b[2][static_cast<std::size_t>(k)] = p.Z();
    }
    vdaCurveSegment seg;
    seg.set_order(n + 1);
    std::vector<double> coeffs[3];
    for (int d = 0; d < 3; ++d) {
      vdaconvert::bezier_to_power(b[d].data(), n, a.data());
      coeffs[d] = a;
    }
    for (int k = 0; k <= n; ++k)
      seg.set_coeffs(k, giPoint3(coeffs[0][static_cast<std::size_t>(k)], coeffs[1][static_cast<std::size_t>(k)],
                                 coeffs[2][static_cast<std::size_t>(k)]));
    // Segments count from zero while the Open CASCADE arrays start at their own lower bound.
    const int index = i - arcs.Lower();
    seg.set_parameters(knots(knots.Lower() + index), knots(knots.Lower() + index + 1));
    out.set_segment(index, seg);
  }
}

// The polynomial B-spline over [f, l], or null when the curve is none.
Handle(Geom_BSplineCurve) polynomial_curve(const Handle(Geom_Curve)& curve, double f, double l, std::string& why) {
  // Trims are peeled off because the range f..l already says which part is wanted. When null is
  // returned, `why` holds the reason used in the approximation report: a class name, "rational" or
  // the degree.
  Handle(Geom_Curve) basis = curve;
  while (auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(basis)) basis = trimmed->BasisCurve();
  Handle(Geom_BSplineCurve) spline;
  if (auto line = Handle(Geom_Line)::DownCast(basis)) {
    // A line is infinite and has no poles of its own; its points at f and l become those of a
    // degree 1 B-spline, with the knots keeping the edge's parameter.
    TColgp_Array1OfPnt poles(1, 2);
    poles(1) = line->Value(f);
    poles(2) = line->Value(l);
    TColStd_Array1OfReal knots(1, 2);
    knots(1) = f;
    knots(2) = l;
    TColStd_Array1OfInteger mults(1, 2);
    mults(1) = mults(2) = 2;
    return new Geom_BSplineCurve(poles, knots, mults, 1);
  }
  if (auto bezier = Handle(Geom_BezierCurve)::DownCast(basis)) {
    spline = GeomConvert::CurveToBSplineCurve(bezier);
  } else if (auto bs = Handle(Geom_BSplineCurve)::DownCast(basis)) {
    // Copied because SetNotPeriodic and Segment change the spline in place, and the original still
    // belongs to the shape.
    spline = Handle(Geom_BSplineCurve)::DownCast(bs->Copy());
  } else {
    why = basis->DynamicType()->Name();
    return nullptr;
  }
  why = inexact_curve(spline);
  if (!why.empty()) return nullptr;
  if (spline->IsPeriodic()) spline->SetNotPeriodic();
  // Cuts only when the edge uses less than the whole spline. An edge over 2..5 on a spline over
  // 0..9 keeps the part 2..5 in unchanged parameters, which the CONS of the same edge relies on.
  if (l - f > 0 && (f > spline->FirstParameter() || l < spline->LastParameter())) spline->Segment(f, l);
  return spline;
}

}  // namespace

namespace {

// Whether two edges lie on one B-spline: the same degree, knots and poles.
bool same_spline(const Handle(Geom_Curve)& a, const Handle(Geom_Curve)& b, double tolerance) {
  // Cheap comparisons come first and the poles last. Two different handles to lines or other
  // curves that are no B-spline answer false, so such curves match only as the very same object.
  if (a.IsNull() || b.IsNull()) return false;
  if (a == b) return true;
  Handle(Geom_Curve) ba = a, bb = b;
  while (auto t = Handle(Geom_TrimmedCurve)::DownCast(ba)) ba = t->BasisCurve();
  while (auto t = Handle(Geom_TrimmedCurve)::DownCast(bb)) bb = t->BasisCurve();
  auto sa = Handle(Geom_BSplineCurve)::DownCast(ba), sb = Handle(Geom_BSplineCurve)::DownCast(bb);
  // Rational splines are refused because the weights are not compared: equal poles alone would not
  // prove equal curves.
  if (sa.IsNull() || sb.IsNull() || sa->Degree() != sb->Degree() || sa->NbKnots() != sb->NbKnots() ||
      sa->NbPoles() != sb->NbPoles() || sa->IsRational() || sb->IsRational() || sa->IsPeriodic() != sb->IsPeriodic())
    return false;
  // The knot tolerance grows with the range but not below that of a range of 1: over 0..50 knots
  // may differ by 5e-11, over 0..0.1 by 1e-12.
  const double span = std::max(1.0, sa->LastParameter() - sa->FirstParameter());
  for (int i = 1; i <= sa->NbKnots(); ++i)
    if (std::fabs(sa->Knot(i) - sb->Knot(i)) > 1e-12 * span || sa->Multiplicity(i) != sb->Multiplicity(i)) return false;
  for (int i = 1; i <= sa->NbPoles(); ++i)
    if (sa->Pole(i).Distance(sb->Pole(i)) > tolerance) return false;
  return true;
}

}  // namespace

// A CURVE that faces meeting at a vertex cut into several edges comes back
// whole: edges on one B-spline, their ranges end to end, share one CURVE
// over all of them. Edges of one name are candidates; unnamed ones (IGES,
// BREP) of the same degree, poles and range, a bounded number of each.
void Reader::join_named_edges(const TopTools_IndexedDataMapOfShapeListOfShape& edge_faces, const std::string& shape_name,
                              std::map<int, vdaCurve*>& curves) {
  // One edge as a candidate: its index in edge_faces, its curve and the range it uses.
  struct Named {
    int index;
    Handle(Geom_Curve) curve;
    double f, l;
  };
  constexpr std::size_t max_unnamed_alike = 64;  // bounds the pairwise comparison
  std::map<std::string, std::vector<Named>> by_name;
  std::map<std::tuple<int, int, double, double>, std::vector<Named>> unnamed;
  for (int i = 1; i <= edge_faces.Extent(); ++i) {
    const TopoDS_Edge& edge = TopoDS::Edge(edge_faces.FindKey(i));
    if (BRep_Tool::Degenerated(edge)) continue;
    double f = 0, l = 0;
    Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, f, l);
    // Edges without a 3-D curve or with an empty range cannot be joined.
    if (curve.IsNull() || !(l > f)) continue;
    auto named = m_sub_names.find(edge.TShape().get());
    if (named != m_sub_names.end()) {
      by_name[named->second].push_back({i, curve, f, l});
    } else if (auto spline = Handle(Geom_BSplineCurve)::DownCast(curve)) {
      // Keyed by the full spline's range, not the edge's, since the pieces of one cut curve differ
      // in the latter and agree in the former.
      auto& alike = unnamed[std::make_tuple(spline->Degree(), spline->NbPoles(), spline->FirstParameter(), spline->LastParameter())];
      // Stops at 65 entries, one above the limit, so that the size itself shows below that the
      // group was too large. Such a group is left out as a whole, and its edges get separate
      // curves.
      if (alike.size() <= max_unnamed_alike) alike.push_back({i, curve, f, l});
    }
  }
  std::vector<std::pair<std::string, std::vector<Named>>> candidates;
  for (auto& item : by_name) candidates.push_back({item.first, std::move(item.second)});
  for (auto& item : unnamed) {
    if (item.second.size() > max_unnamed_alike) continue;
    // Unnamed: the edges alike sorted by the B-spline they lie on.
    std::vector<std::vector<Named>> on_one;
    for (const Named& e : item.second) {
      // Comparing with the first member of each cluster is enough to place an edge. At 64 edges
      // that is at most 0 + 1 + ... + 63 = 2016 comparisons.
      auto found = std::find_if(on_one.begin(), on_one.end(),
                                [&](const std::vector<Named>& c) { return same_spline(c[0].curve, e.curve, 1e-9 * m_tol); });
      if (found == on_one.end())
        on_one.push_back({e});
      else
        found->push_back(e);
    }
    for (auto& c : on_one) candidates.push_back({std::string(), std::move(c)});
  }
  for (auto& item : candidates) {
    std::vector<Named>& edges = item.second;
    // A single edge needs no joining; read_shape makes its curve when a face first uses it.
    if (edges.size() < 2) continue;
    bool one = true;
    // Edges grouped by name have not been compared yet, and different curves may carry one name.
    // One that differs rejects the whole group.
    for (const Named& e : edges) one = one && same_spline(edges[0].curve, e.curve, 1e-9 * m_tol);
    if (!one) continue;
    std::sort(edges.begin(), edges.end(), [](const Named& a, const Named& b) { return a.f < b.f; });
    const double slack = 1e-9 * std::max(1.0, edges.back().l - edges.front().f);
    // After sorting, each range must begin where the one before ended. Ranges 0..2, 2..5 and 5..9
    // join to 0..9, while 0..2 and 3..5 stay apart, as would two edges that overlap.
    for (std::size_t k = 1; k < edges.size(); ++k) one = one && std::fabs(edges[k].f - edges[k - 1].l) <= slack;
    if (!one) continue;
    const double range[2] = {edges.front().f, edges.back().l};
    // Any edge of the group would serve, as they lie on one spline; `range` widens it from that
    // edge's own part to the whole.
    vdaCurve* curve = make_curve(TopoDS::Edge(edge_faces.FindKey(edges.front().index)), item.first, shape_name, range);
    if (!curve) continue;
    // Entering the same pointer under each index is what tells read_shape that these edges share a
    // CURVE. If no curve could be made, the entries stay absent and the edges are treated singly.
    for (const Named& e : edges) curves[e.index] = curve;
  }
}

// Tries the exact route through polynomial_curve first and approximates if that gives nothing.
// Null means no 3-D curve, an empty range or a failed approximation, of which only the last is put
// in the report.
vdaCurve* Reader::make_curve(const TopoDS_Edge& edge, const std::string& wanted, const std::string& shape_name,
                             const double* range) {
  double f = 0, l = 0;
  Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, f, l);
  if (range) f = range[0], l = range[1];
  if (curve.IsNull() || !(l > f)) return nullptr;
  std::string why;
  Handle(Geom_BSplineCurve) spline = polynomial_curve(curve, f, l, why);
  // The name is settled before the approximation because the report entry quotes it.
  const std::string name = wanted.empty() ? name_for(edge, "C") : m_names.unique(wanted, "C");
  if (spline.IsNull()) {
    // Works on the original curve trimmed to the range, with C1 joints and the file's tolerance;
    // the error quoted in the report is the one reached, not the one asked for.
    GeomConvert_ApproxCurve approx(new Geom_TrimmedCurve(curve, f, l), m_tol, GeomAbs_C1, approx_segments, approx_degree);
    if (!approx.HasResult()) {
      left_out("EDGE", shape_name, "approximation-failed", "curve " + why + ": no approximation within the tolerance");
      return nullptr;
    }
    spline = approx.Curve();
    approximated("EDGE", name, "curve-approximated", why + " curve as CURVE " + name + ", within " + number(approx.MaxError()));
  }
  // Splits at the knots: a spline over 0..9 with inner knots 2 and 5 gives three arcs and the four
  // knots 0, 2, 5, 9, hence one more knot than arcs.
  GeomConvert_BSplineCurveToBezierCurve split(spline);
  TColGeom_Array1OfBezierCurve arcs(1, split.NbArcs());
  TColStd_Array1OfReal knots(1, split.NbArcs() + 1);
  split.Arcs(arcs);
  split.Knots(knots);
  auto* out = new vdaCurve;
  set_curve_from_beziers(*out, arcs, knots);
  out->rename(name.c_str());
  return out;
}

// Makes the CONS for one edge as used by one face, linked to the face's SURF and, if there is one,
// to the edge's CURVE. It follows the steps of make_curve in two dimensions. Null means the edge
// has no curve on this surface, an empty range or an approximation that failed.
vdaCons* Reader::make_cons(const TopoDS_Edge& edge, const TopoDS_Face& face, vdaSurf* surf, vdaCurve* curve,
                           bool curve_shared, const std::string& shape_name, double& from, double& to) {
  double f = 0, l = 0;
  Handle(Geom2d_Curve) pcurve = BRep_Tool::CurveOnSurface(edge, face, f, l);
  if (pcurve.IsNull() || !(l > f)) return nullptr;
  Handle(Geom2d_Curve) basis = pcurve;
  while (auto trimmed = Handle(Geom2d_TrimmedCurve)::DownCast(basis)) basis = trimmed->BasisCurve();
  Handle(Geom2d_BSplineCurve) spline;
  std::string why;
  if (auto line = Handle(Geom2d_Line)::DownCast(basis)) {
    // As in space, a line becomes degree 1 between its points at f and l, and the knots keep the
    // edge's parameter.
    TColgp_Array1OfPnt2d poles(1, 2);
    poles(1) = line->Value(f);
    poles(2) = line->Value(l);
    TColStd_Array1OfReal knots(1, 2);
    knots(1) = f;
    knots(2) = l;
    TColStd_Array1OfInteger mults(1, 2);
    mults(1) = mults(2) = 2;
    spline = new Geom2d_BSplineCurve(poles, knots, mults, 1);
  } else {
    if (auto bezier = Handle(Geom2d_BezierCurve)::DownCast(basis))
      spline = Geom2dConvert::CurveToBSplineCurve(bezier);
    else if (auto bs = Handle(Geom2d_BSplineCurve)::DownCast(basis))
      spline = Handle(Geom2d_BSplineCurve)::DownCast(bs->Copy());
    else
      why = basis->DynamicType()->Name();
    if (!spline.IsNull()) {
      why = inexact_curve(spline);
      if (why.empty()) {
        if (spline->IsPeriodic()) spline->SetNotPeriodic();
        if (f > spline->FirstParameter() || l < spline->LastParameter()) spline->Segment(f, l);
      } else {
        // Dropping the spline sends rational and high-degree curves to the same approximation as
        // curves that were never splines.
        spline.Nullify();
      }
    }
    if (spline.IsNull()) {
      // The (u, v) tolerance: the model tolerance over the surface's speed.
      Geom2dConvert_ApproxCurve approx(new Geom2d_TrimmedCurve(pcurve, f, l), m_tol * 1e-2, GeomAbs_C1, approx_segments,
                                       approx_degree);
      if (!approx.HasResult()) {
        left_out("EDGE", shape_name, "approximation-failed", "curve on surface " + why + ": no approximation");
        return nullptr;
      }
      spline = approx.Curve();
      approximated("EDGE", shape_name, "cons-approximated", why + " curve on surface, within " + number(approx.MaxError()));
    }
  }
  Geom2dConvert_BSplineCurveToBezierCurve split(spline);
  const int n = split.NbArcs();
  TColGeom2d_Array1OfBezierCurve arcs(1, n);
  TColStd_Array1OfReal knots(1, n + 1);
  split.Arcs(arcs);
  split.Knots(knots);
  auto* cons = new vdaCons;
  for (int i = 1; i <= n; ++i) {
    const Handle(Geom2d_BezierCurve)& arc = arcs(i);
    const int deg = arc->Degree();
    // u and v are converted as two separate scalar polynomials of the same degree.
    std::vector<double> bu(static_cast<std::size_t>(deg) + 1), bv(bu.size()), au(bu.size()), av(bu.size());
    for (int k = 0; k <= deg; ++k) {
      bu[static_cast<std::size_t>(k)] = arc->Pole(k + 1).X();
      bv[static_cast<std::size_t>(k)] = arc->Pole(k + 1).Y();
    }
    vdaconvert::bezier_to_power(bu.data(), deg, au.data());
    vdaconvert::bezier_to_power(bv.data(), deg, av.data());
    vdaConsSegment seg;
    seg.set_order(deg + 1);
    for (int k = 0; k <= deg; ++k) seg.set_coeffs(k, giPoint2(au[static_cast<std::size_t>(k)], av[static_cast<std::size_t>(k)]));
    seg.set_parameters(knots(i), knots(i + 1));
    cons->set_segment(i - 1, seg);
  }
  cons->set_basis_surface(vdaObjectPtr(surf));
  if (curve) {
    cons->set_curve_3d(vdaObjectPtr(curve));
    // The curve runs in the edge's parameter, as the pcurve does; a CURVE
    // other edges share too spans more than this one.
    if (curve_shared)
      cons->set_parameters(knots(1), knots(n + 1));
    else
      cons->set_parameters(curve->segment(0).start_parameter(), curve->segment(curve->num_segments() - 1).end_parameter());
  } else {
    cons->set_parameters(knots(1), knots(n + 1));
  }
  cons->rename(m_names.unique({}, "K").c_str());
  // The polynomial itself is not turned round for a reversed edge; only the limits change places.
  // Over knots 0..5, a forward edge runs from 0 to 5 and a reversed one from 5 to 0.
  const bool reversed = edge.Orientation() == TopAbs_REVERSED;
  from = reversed ? knots(n + 1) : knots(1);
  to = reversed ? knots(1) : knots(n + 1);
  return cons;
}

// --- surfaces ----------------------------------------------------------------

namespace {

// Changes each patch to the power basis one direction at a time, which a tensor product allows:
// along u for each v row, then along v on the result.
void set_surf_from_beziers(vdaSurf& out, const TColGeom_Array2OfBezierSurface& patches, const TColStd_Array1OfReal& uk,
                           const TColStd_Array1OfReal& vk) {
  // In an Array2 the column length is the number of rows, and rows run along u here.
  const int nu = patches.ColLength(), nv = patches.RowLength();
  out.set_num_patches(nu, nv);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const Handle(Geom_BezierSurface)& b = patches(patches.LowerRow() + i, patches.LowerCol() + j);
      const int du = b->UDegree(), dv = b->VDegree(), ku = du + 1, kv = dv + 1;
      std::vector<double> grid[3];
      // Flat grid with u running fastest: entry (r, q) sits at r + ku * q, so (1, 2) with ku = 4
      // is at 9.
      for (auto& g : grid) g.assign(static_cast<std::size_t>(ku * kv), 0.0);
      for (int q = 0; q < kv; ++q)
        for (int r = 0; r < ku; ++r) {
          const gp_Pnt p = b->Pole(r + 1, q + 1);
          grid[0][static_cast<std::size_t>(r + ku * q)] = p.X();
          grid[1][static_cast<std::size_t>(r + ku * q)] = p.Y();
          grid[2][static_cast<std::size_t>(r + ku * q)] = p.Z();
        }
      // Shared by both directions and therefore sized for the longer one.
      std::vector<double> in(static_cast<std::size_t>(std::max(ku, kv))), res(in.size());
      for (auto& g : grid) {
        for (int q = 0; q < kv; ++q) {
          for (int r = 0; r < ku; ++r) in[static_cast<std::size_t>(r)] = g[static_cast<std::size_t>(r + ku * q)];
          vdaconvert::bezier_to_power(in.data(), du, res.data());
          for (int r = 0; r < ku; ++r) g[static_cast<std::size_t>(r + ku * q)] = res[static_cast<std::size_t>(r)];
        }
        // Has to read the u pass's output from the grid, not the original poles.
        for (int r = 0; r < ku; ++r) {
          for (int q = 0; q < kv; ++q) in[static_cast<std::size_t>(q)] = g[static_cast<std::size_t>(r + ku * q)];
          vdaconvert::bezier_to_power(in.data(), dv, res.data());
          for (int q = 0; q < kv; ++q) g[static_cast<std::size_t>(r + ku * q)] = res[static_cast<std::size_t>(q)];
        }
      }
      vdaSurfPatch patch;
      patch.set_order(ku, kv);
      for (int q = 0; q < kv; ++q)
        for (int r = 0; r < ku; ++r) {
          const std::size_t k = static_cast<std::size_t>(r + ku * q);
          patch.set_coeffs(r, q, giPoint3(grid[0][k], grid[1][k], grid[2][k]));
        }
      // Patches in the same row or column read the same two knots, so neighbours agree exactly on
      // their common breakpoint.
      patch.set_u_parameters(uk(uk.Lower() + i), uk(uk.Lower() + i + 1));
      patch.set_v_parameters(vk(vk.Lower() + j), vk(vk.Lower() + j + 1));
      out.set_patch(i, j, patch);
    }
}

}  // namespace

// Null when the face has no surface or the approximation fails, and read_shape then leaves the
// face out. An exact spline is kept in full, with the loops doing the trimming, while planes and
// approximations reach only as far as the face's parameter bounds.
vdaSurf* Reader::make_surf(const TopoDS_Face& face, const std::string& shape_name) {
  Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  if (surface.IsNull()) return nullptr;
  double u0, u1, v0, v1;
  // Planes, cylinders and the like can be unbounded, so the region to build comes from the face's
  // extent in (u, v).
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  Handle(Geom_Surface) basis = surface;
  while (auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(basis)) basis = trimmed->BasisSurface();
  Handle(Geom_BSplineSurface) spline;
  std::string why;
  const std::string name = m_names.unique({}, "S");
  if (auto plane = Handle(Geom_Plane)::DownCast(basis)) {
    // A plane is polynomial: degree one over the face's bounds.
    TColgp_Array2OfPnt poles(1, 2, 1, 2);
    // The first index runs along u: pole (2, 1) is the corner at u1, v0. With these knots the
    // surface has the plane's own parameters, so curves on the face need no change.
    poles(1, 1) = plane->Value(u0, v0);
    poles(2, 1) = plane->Value(u1, v0);
    poles(1, 2) = plane->Value(u0, v1);
    poles(2, 2) = plane->Value(u1, v1);
    TColStd_Array1OfReal uk(1, 2), vk(1, 2);
    uk(1) = u0, uk(2) = u1, vk(1) = v0, vk(2) = v1;
    TColStd_Array1OfInteger m(1, 2);
    // Two equal knots at each end, degree plus one, pin the patch to its corner poles.
    m(1) = m(2) = 2;
    spline = new Geom_BSplineSurface(poles, uk, vk, m, m, 1, 1);
  } else {
    if (auto bezier = Handle(Geom_BezierSurface)::DownCast(basis))
      spline = GeomConvert::SurfaceToBSplineSurface(bezier);
    else if (auto bs = Handle(Geom_BSplineSurface)::DownCast(basis))
      spline = Handle(Geom_BSplineSurface)::DownCast(bs->Copy());
    else
      why = basis->DynamicType()->Name();
    if (!spline.IsNull()) {
      if (spline->IsURational() || spline->IsVRational())
        why = "rational";
      else if (spline->UDegree() > max_degree || spline->VDegree() > max_degree)
        why = "degree beyond the format's";
      if (why.empty()) {
        // Works on the copy made above, so the face's own surface stays periodic.
        if (spline->IsUPeriodic()) spline->SetUNotPeriodic();
        if (spline->IsVPeriodic()) spline->SetVNotPeriodic();
      } else {
        spline.Nullify();
      }
    }
    if (spline.IsNull()) {
      // Trimmed first, as an analytic surface may have no finite range of its own.
      Handle(Geom_Surface) region = new Geom_RectangularTrimmedSurface(basis, u0, u1, v0, v1);
      GeomConvert_ApproxSurface approx(region, m_tol, GeomAbs_C1, GeomAbs_C1, approx_degree, approx_degree, approx_segments, 0);
      if (!approx.HasResult()) {
        left_out("FACE", shape_name, "approximation-failed", why + " surface: no approximation within the tolerance");
        return nullptr;
      }
      spline = approx.Surface();
      // Reports the largest error reached, under the name the SURF receives below.
      approximated("FACE", shape_name, "surf-approximated", why + " surface as SURF " + name + ", within " + number(approx.MaxError()));
    }
  }
  GeomConvert_BSplineSurfaceToBezierSurface split(spline);
  // One more knot than patches in each direction.
  TColGeom_Array2OfBezierSurface patches(1, split.NbUPatches(), 1, split.NbVPatches());
  TColStd_Array1OfReal uk(1, split.NbUPatches() + 1), vk(1, split.NbVPatches() + 1);
  split.Patches(patches);
  split.UKnots(uk);
  split.VKnots(vk);
  auto* out = new vdaSurf;
  set_surf_from_beziers(*out, patches, uk, vk);
  out->rename(name.c_str());
  return out;
}

// --- shapes --------------------------------------------------------------------

void Reader::read_shape(const TopoDS_Shape& shape, const std::string& name, std::vector<vdaObject*>& made) {
  if (shape.IsNull()) return;
  // An indexed map holds a shape once, whatever its orientation, so a face reached by several
  // paths gives one FACE.
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
  // This map numbers the edges; `curves` and `uses` are keyed by its index, which is how two faces
  // find the same edge.
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
  std::map<int, vdaCurve*> curves;  // edge index -> its CURVE
  struct Use {
    vdaFace* face;
    vdaCons* cons;
    double from, to;
  };
  std::map<int, std::vector<Use>> uses;  // edge index -> its pieces in faces
  const bool one_face = faces.Extent() == 1;
  try {
    // A failure here costs only the joining: it is reported, and the loop below still makes curves
    // for edges that have none.
    join_named_edges(edge_faces, name, curves);
  } catch (...) {
    left_out("EDGE", name, "occt-failure", vdaconvert::describe_current_exception());
  }
  // Taken before the loop adds curves of single edges, so membership means that several edges
  // share the CURVE.
  std::set<const vdaCurve*> joined;
  for (const auto& c : curves) joined.insert(c.second);
  for (int i = 1; i <= faces.Extent(); ++i) {
    const TopoDS_Face& face = TopoDS::Face(faces(i));
    // A shape with one face passes its name on to that face; with several, unnamed faces are
    // numbered.
    const std::string face_label = one_face && !name.empty() ? name : std::string();
    auto named = m_sub_names.find(face.TShape().get());
    const std::string wanted = named != m_sub_names.end() ? named->second : face_label;
    vdaSurf* surf = nullptr;
    try {
      surf = make_surf(face, wanted);
    } catch (...) {
      left_out("FACE", wanted, "occt-failure", vdaconvert::describe_current_exception());
    }
    // Without a SURF there is nothing for the loops to lie on, so the face's edges are not visited
    // here either.
    if (!surf) continue;
    auto* f = new vdaFace;
    f->set_basis_surface(vdaObjectPtr(surf));
    const TopoDS_Wire outer = BRepTools::OuterWire(face);
    std::vector<TopoDS_Wire> wires;
    // The outer loop goes in first and becomes boundary 0; the loop below adds the others and
    // passes over it.
    if (!outer.IsNull()) wires.push_back(outer);
    for (TopExp_Explorer w(face, TopAbs_WIRE); w.More(); w.Next())
      if (!w.Current().IsSame(outer)) wires.push_back(TopoDS::Wire(w.Current()));
    int k = 0;
    for (const TopoDS_Wire& wire : wires) {
      vdaBoundary boundary;
      int m = 0;
      // Walks the wire in the order its edges connect, so the pieces follow one another round the
      // loop.
      for (BRepTools_WireExplorer ex(wire, face); ex.More(); ex.Next()) {
        const TopoDS_Edge& edge = ex.Current();
        if (BRep_Tool::Degenerated(edge)) continue;  // a pole of the surface: no piece in VDA-FS
        const int index = edge_faces.FindIndex(edge);
        // A reference into the map: the first face to use the edge fills it, and the second finds
        // it there, so both CONS name one CURVE. It stays null if the edge has no usable 3-D
        // curve, and the CONS is then made without one.
        vdaCurve*& curve = curves[index];
        try {
          if (!curve) curve = make_curve(edge, {}, wanted);
          double from = 0, to = 0;
          vdaCons* cons = make_cons(edge, face, surf, curve, joined.count(curve) > 0, wanted, from, to);
          if (!cons) continue;
          vdaTrimmedCurve piece;
          piece.set_basis_curve(vdaObjectPtr(cons));
          piece.set_parameters(from, to);
          // m advances only when a piece was really made, so the segments stay numbered without
          // holes. The same holds for k and loops.
          boundary.set_curve_segment(m++, piece);
          // Recorded in the order the faces are visited; the pairing below takes the first two
          // entries as its two sides.
          uses[index].push_back({f, cons, from, to});
        } catch (...) {
          left_out("EDGE", wanted, "occt-failure", vdaconvert::describe_current_exception());
        }
      }
      if (m) f->set_boundary(k++, boundary);
    }
    f->rename(m_names.unique(wanted, "F").c_str());
    made.push_back(f);
    m_report.converted.push_back(entry("FACE", f->name().str(), vdaPlace{}, "face",
                                       "FACE " + f->name().str() + " on SURF " + surf->name().str() + " with " +
                                           std::to_string(k) + " loop(s)"));
  }
  // Edges that two faces share; the pieces of one joined CURVE between the
  // same two faces are one pair, as the CURVE was.
  std::vector<std::vector<int>> shared;
  std::map<std::tuple<const vdaCurve*, const vdaFace*, const vdaFace*>, std::size_t> pair_of_curve;
  for (const auto& item : uses) {
    const std::vector<Use>& u = item.second;
    // An edge in one face has no neighbour, and a seam edge, which one face uses twice, is no
    // border between faces.
    if (u.size() < 2 || u[0].face == u[1].face) continue;
    // The count test keeps operator[] from inserting an empty entry.
    const vdaCurve* curve = curves.count(item.first) ? curves[item.first] : nullptr;
    if (curve && joined.count(curve)) {
      // The face pair is part of the key because one joined CURVE may border different neighbours
      // along its length. If its three edges lie between A and B, A and B, and A and C, two pairs
      // result.
      const auto key = std::make_tuple(curve, u[0].face, u[1].face);
      auto found = pair_of_curve.find(key);
      if (found != pair_of_curve.end()) {
        shared[found->second].push_back(item.first);
        continue;
      }
      pair_of_curve[key] = shared.size();
    }
    shared.push_back({item.first});
  }
  vdaTop* top = nullptr;
  int pairs = 0;
  for (const std::vector<int>& edges : shared) {
    // Made on first need, so shapes without shared edges get no TOP.
    if (!top) top = new vdaTop;
    vdaSurfacePair pair;
    vdaLinkedSurf sides[2];
    for (std::size_t s = 0; s < 2; ++s) {
      std::vector<Use> pieces;
      // Side s takes use s of each edge. Both exist, since edges with fewer than two uses were
      // dropped above, and joined edges agree on the two faces.
      for (int index : edges) pieces.push_back(uses[index][s]);
      // Along the side's sense: the pieces of a joined CURVE share its parameter.
      const bool backwards = pieces[0].from > pieces[0].to;
      // Pieces over 0..2 and 2..5 stay in that order on a forward side; on a backward side they
      // become 5 to 2, then 2 to 0, so the limits still connect.
      std::sort(pieces.begin(), pieces.end(), [backwards](const Use& a, const Use& b) {
        return backwards ? std::max(a.from, a.to) > std::max(b.from, b.to) : std::min(a.from, a.to) < std::min(b.from, b.to);
      });
      sides[s].set_basis_entity(vdaObjectPtr(pieces[0].face));
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        vdaTrimmedCurve piece;
        piece.set_basis_curve(vdaObjectPtr(pieces[k].cons));
        piece.set_parameters(pieces[k].from, pieces[k].to);
        sides[s].set_trimmed_curve(static_cast<int>(k), piece);
      }
    }
    pair.set_first_linked_surface(sides[0]);
    pair.set_second_linked_surface(sides[1]);
    // A joined group takes its continuity from its first edge.
    const int first = edges.front();
    const TopoDS_Edge& edge = TopoDS::Edge(edge_faces.FindKey(first));
    const GeomAbs_Shape c =
        BRep_Tool::Continuity(edge, TopoDS::Face(edge_faces(first).First()), TopoDS::Face(edge_faces(first).Last()));
    // Relies on the enumeration's order C0, G1, C1, G2, C2, C3, CN: G1, C1 and G2 count as C1, C2
    // and above as C2.
    pair.set_continuity(c >= GeomAbs_C2 ? vdaSurfContinuityC2 : c >= GeomAbs_G1 ? vdaSurfContinuityC1 : vdaSurfContinuityC0);
    top->set_surface_pair(pairs++, pair);
  }
  if (top) {
    // With a single face the name has already gone to that face, so the TOP is numbered instead.
    top->rename(m_names.unique(faces.Extent() > 1 ? name : std::string(), "T").c_str());
    made.push_back(top);
    m_report.converted.push_back(entry("TOP", top->name().str(), vdaPlace{}, "top", std::to_string(pairs) + " shared edge(s) as TOP pairs"));
  }
  // Edges of no face, then vertices of no edge.
  TopTools_IndexedDataMapOfShapeListOfShape all_edges;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, all_edges);
  TopTools_IndexedMapOfShape free_edges;
  // The third argument makes the explorer skip edges that lie inside a face; the map drops
  // repeats.
  for (TopExp_Explorer e(shape, TopAbs_EDGE, TopAbs_FACE); e.More(); e.Next()) free_edges.Add(e.Current());
  for (int i = 1; i <= free_edges.Extent(); ++i) {
    const TopoDS_Edge& edge = TopoDS::Edge(free_edges(i));
    if (BRep_Tool::Degenerated(edge)) continue;
    try {
      // The shape's name goes to an edge only when that edge is the whole content; among several
      // it would single one out.
      const std::string wanted = free_edges.Extent() == 1 && faces.IsEmpty() ? name : std::string();
      if (vdaCurve* c = make_curve(edge, wanted, wanted)) {
        made.push_back(c);
        m_report.converted.push_back(entry("EDGE", c->name().str(), vdaPlace{}, "curve", "CURVE " + c->name().str()));
      }
    } catch (...) {
      left_out("EDGE", name, "occt-failure", vdaconvert::describe_current_exception());
    }
  }
  std::vector<gp_Pnt> points;
  // Vertices that lie inside an edge are skipped, as the curves already end there.
  for (TopExp_Explorer v(shape, TopAbs_VERTEX, TopAbs_EDGE); v.More(); v.Next())
    points.push_back(BRep_Tool::Pnt(TopoDS::Vertex(v.Current())));
  // One lone vertex becomes a POINT. Several, or one beside faces or edges, go into a single PSET,
  // which takes the shape's name only when the points are the whole content.
  if (points.size() == 1 && faces.IsEmpty() && free_edges.IsEmpty()) {
    auto* p = new vdaPoint;
    p->set_point(giPoint3(points[0].X(), points[0].Y(), points[0].Z()));
    p->rename(m_names.unique(name, "P").c_str());
    made.push_back(p);
    m_report.converted.push_back(entry("VERTEX", p->name().str(), vdaPlace{}, "point", "POINT " + p->name().str()));
  } else if (!points.empty()) {
    auto* s = new vdaPset;
    for (std::size_t i = 0; i < points.size(); ++i)
      s->set_point(static_cast<int>(i), giPoint3(points[i].X(), points[i].Y(), points[i].Z()));
    s->rename(m_names.unique(faces.IsEmpty() && free_edges.IsEmpty() ? name : std::string(), "PS").c_str());
    made.push_back(s);
    m_report.converted.push_back(entry("VERTEX", s->name().str(), vdaPlace{}, "pset", "PSET " + s->name().str() + " of " +
                                                                                std::to_string(points.size()) + " points"));
  }
}

// Calls itself through assemblies and ends at parts. `location` is the placement gathered from the
// top down to this label, and what the label yields is appended to `made`.
void Reader::read_label(const TDF_Label& label, const TopLoc_Location& location, std::vector<vdaObject*>& made) {
  const std::string name = label_name(label);
  if (m_tool->IsAssembly(label)) {
    TDF_LabelSequence components;
    m_tool->GetComponents(label, components);
    std::vector<vdaObject*> members;
    for (int i = 1; i <= components.Length(); ++i) {
      TDF_Label referred;
      if (!m_tool->GetReferredShape(components(i), referred)) continue;
      // The component's own placement goes on the right: it applies first, then that of the
      // assemblies above. With a part moved by 10 in x inside an assembly moved by 5 in x, the
      // part lands at 15.
      read_label(referred, location * m_tool->GetLocation(components(i)), members);
    }
    // An assembly whose components gave nothing makes no GROUP and does not appear in its parent.
    if (members.empty()) return;
    auto* g = new vdaGroup;
    for (std::size_t i = 0; i < members.size(); ++i) g->set_element(static_cast<int>(i), vdaObjectPtr(members[i]));
    g->rename(m_names.unique(name, "G").c_str());
    made.push_back(g);
    m_report.converted.push_back(entry("ASSEMBLY", g->name().str(), vdaPlace{}, "group",
                                       "GROUP " + g->name().str() + " of " + std::to_string(members.size()) + " member(s)"));
    return;
  }
  // A part met again at the same place is the same entities.
  TCollection_AsciiString entry_text;
  TDF_Tool::Entry(label, entry_text);
  // Entities hold finished coordinates, with the location already worked in, so only unmoved parts
  // can be reused; a part placed elsewhere is converted anew.
  const bool in_place = is_identity(location);
  const std::string key = entry_text.ToCString();
  if (in_place) {
    auto it = m_parts.find(key);
    if (it != m_parts.end()) {
      // The parent GROUP then refers to the entities made the first time, and nothing is converted
      // twice.
      made.insert(made.end(), it->second.begin(), it->second.end());
      return;
    }
  }
  TDF_LabelSequence subs;
  m_tool->GetSubShapes(label, subs);
  for (int i = 1; i <= subs.Length(); ++i) {
    const TopoDS_Shape sub = m_tool->GetShape(subs(i));
    const std::string sub_name = label_name(subs(i));
    // Has to happen before read_shape, which looks these names up for faces and edges.
    if (!sub.IsNull() && !sub_name.empty()) m_sub_names[sub.TShape().get()] = sub_name;
  }
  TopoDS_Shape shape = m_tool->GetShape(label);
  // Moved keeps the TShape, so the sub-shape names registered above still match the placed copy.
  if (!in_place) shape = shape.Moved(location);
  std::vector<vdaObject*> part;
  // A moved copy is read without the part's name, which stays with the part in its own place.
  read_shape(shape, in_place ? name : std::string(), part);
  // Stored even when empty, so a part that gave nothing is not tried again.
  if (in_place) m_parts[key] = part;
  made.insert(made.end(), part.begin(), part.end());
}

// Two passes: first the names of shapes and sub-shapes are reserved, then the free shapes, those
// no assembly refers to, are read from the top.
void Reader::read_document(const Handle(TDocStd_Document)& document) {
  m_tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  // Every name the document carries is kept for its own shape: numbered
  // names made first must not take it.
  TDF_LabelSequence shapes;
  m_tool->GetShapes(shapes);
  for (int i = 1; i <= shapes.Length(); ++i) {
    m_names.reserve(label_name(shapes(i)));
    TDF_LabelSequence subs;
    m_tool->GetSubShapes(shapes(i), subs);
    for (int k = 1; k <= subs.Length(); ++k) m_names.reserve(label_name(subs(k)));
  }
  TDF_LabelSequence free;
  m_tool->GetFreeShapes(free);
  // Collected because read_label needs a list to append to; nothing is done with it afterwards.
  std::vector<vdaObject*> made;
  for (int i = 1; i <= free.Length(); ++i) read_label(free(i), TopLoc_Location(), made);
}

namespace {

// `out` is current while entities are made into it, as while it reads.
class CurrentFile {
 public:
  // Remembers the file that was current, by address, so that file must still exist when this
  // object ends.
  explicit CurrentFile(const vdaFile& file) : m_previous(&vdaObjectSystem::file()) { vdaObjectSystem::set_current_file(file); }
  // Runs on an exception too, so the caller's current file comes back whatever happened in
  // between.
  ~CurrentFile() { vdaObjectSystem::set_current_file(*m_previous); }
  // A copy would put the old file back early, while entities are still being made.
  CurrentFile(const CurrentFile&) = delete;
  CurrentFile& operator=(const CurrentFile&) = delete;

 private:
  const vdaFile* m_previous;
};

}  // namespace

bool vda_read_document(const Handle(TDocStd_Document)& document, vdaFile& out, const vdaConvertOptions& options,
                       vdaConvertReport& report) {
  // Comes before the Reader, whose constructor may already create a header entity, and so is
  // destroyed after it.
  CurrentFile current(out);
  try {
    Reader reader(out, options, report);
    reader.read_document(document);
    // True means the reading ran to its end; shapes that were left out or approximated are listed
    // in the report and do not change the result.
    return true;
  } catch (...) {
    report.errors.push_back(vdaconvert::describe_current_exception());
    return false;
  }
}

// For a bare shape without a document: no labels and no sub-shape names, so the entities get
// numbered names. Edges can still be joined, by comparing the splines they lie on.
bool vda_read_shape(const TopoDS_Shape& shape, vdaFile& out, const vdaConvertOptions& options, vdaConvertReport& report) {
  CurrentFile current(out);
  try {
    Reader reader(out, options, report);
    std::vector<vdaObject*> made;
    reader.read_shape(shape, {}, made);
    return true;
  } catch (...) {
    report.errors.push_back(vdaconvert::describe_current_exception());
    // Entities made before the failure are not removed here.
    return false;
  }
}
