// A whole file as an XCAF document: entity by entity, each shape labelled
// with its entity's name.
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepLib.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <ShapeAnalysis_FreeBounds.hxx>
#include <ShapeFix_Face.hxx>
#include <ShapeFix_Solid.hxx>
#include <Standard_Failure.hxx>
#include <TDF_Label.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "convert_support.h"
#include "vda/convert/vdaShapes.h"
#include "vda/entities/vdaEntities.h"
#include "vda/geom/vdaGeomOutput.h"
#include "vda/geom/vdaTessellate.h"

using vdaconvert::entry;

namespace {

constexpr double pi = 3.14159265358979323846;

// Formats a value for report texts with six significant digits, in the classic locale so that the
// decimal sign is a point whatever the host program has set. 0.0123456789 reads 0.0123457.
std::string number(double v) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s.precision(6);
  s << v;
  return s.str();
}

gp_Pnt pnt(const giPoint3& p) { return gp_Pnt(p.x(), p.y(), p.z()); }
double distance(const giPoint3& a, const giPoint3& b) {
  return std::sqrt((a.x() - b.x()) * (a.x() - b.x()) + (a.y() - b.y()) * (a.y() - b.y()) + (a.z() - b.z()) * (a.z() - b.z()));
}
bool finite(const giPoint3& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

// Where neighbouring pieces meet smoothly their knot can go: the B-spline
// stays within 1e-12 of its size of what it was.
int remove_smooth_knots(const Handle(Geom_BSplineCurve)& c) {
  // The box of the poles gives the size the tolerance scales with, floored at 1 so that tiny
  // shapes do not get less than 1e-12. A diagonal of 500 gives 5e-10.
  Bnd_Box box;
  for (int i = 1; i <= c->NbPoles(); ++i) box.Add(c->Pole(i));
  const double tolerance = 1e-12 * std::max(1.0, std::sqrt(box.SquareExtent()));
  int removed = 0;
  // Runs from the last inner knot down, since removing knot i shifts only the indices above it,
  // which are already done. The first and last knots stay, as they bound the parameter range.
  // Multiplicity 0 asks for the knot to go altogether; RemoveKnot returns false and leaves the
  // curve alone when that would exceed the tolerance.
  for (int i = c->NbKnots() - 1; i >= 2; --i)
    if (c->RemoveKnot(i, 0, tolerance)) ++removed;
  return removed;
}

int remove_smooth_knots(const Handle(Geom_BSplineSurface)& s) {
  Bnd_Box box;
  for (int i = 1; i <= s->NbUPoles(); ++i)
    for (int j = 1; j <= s->NbVPoles(); ++j) box.Add(s->Pole(i, j));
  const double tolerance = 1e-12 * std::max(1.0, std::sqrt(box.SquareExtent()));
  int removed = 0;
  for (int i = s->NbUKnots() - 1; i >= 2; --i)
    if (s->RemoveUKnot(i, 0, tolerance)) ++removed;
  for (int j = s->NbVKnots() - 1; j >= 2; --j)
    if (s->RemoveVKnot(j, 0, tolerance)) ++removed;
  return removed;
}

// Turns the entities of one file into labelled shapes of an XCAF document and notes in the report
// what became of them. run drives the work in a fixed order, each stage reading the maps that
// earlier ones filled. The file, options and report are held by reference and must outlive the
// builder. An instance serves a single run, since its maps are never cleared.
class Builder {
 public:
  Builder(const vdaFile& file, const vdaConvertOptions& options, bool assemblies, vdaConvertReport& report)
      : m_file(file), m_options(options), m_report(report), m_tol(vda_working_tolerance(file, options.tolerance)),
        m_assemblies(assemblies) {
    m_report.tolerance = m_tol;
  }

  bool run(Handle(TDocStd_Document)& document, TopoDS_Shape& compound);

 private:
  // The label stays null until the shape is added to the document; without one it cannot be a part
  // of an assembly.
  struct Made {
    TopoDS_Shape shape;
    TDF_Label label;
  };

  vdaPlace place(const vdaObject& e) const { return m_file.statement_place(&e); }
  // Also remembers the entity, so that add_structure does not report it a second time as a missing
  // member of a group.
  void left_out(const vdaObject& e, const char* code, const std::string& why) {
    m_left_out_entities.insert(&e);
    m_report.left_out.push_back(entry(e.keyword().str(), e.name().str(), place(e), code, why));
  }
  void approximated(const vdaObject& e, const char* code, const std::string& why) {
    m_report.approximated.push_back(entry(e.keyword().str(), e.name().str(), place(e), code, why));
  }
  void converted(const vdaObject& e, const char* code, const std::string& what) {
    m_report.converted.push_back(entry(e.keyword().str(), e.name().str(), place(e), code, what));
  }

  TopoDS_Shape make_point(const vdaObject& e);
  TopoDS_Shape make_circle(const vdaCircle& c);
  TopoDS_Shape make_curve(const vdaCurve& c);
  TopoDS_Shape make_surface_face(const vdaSurf& s);
  TopoDS_Shape make_face(const vdaFace& f);
  TopoDS_Shape make_cons_edge(const vdaCons& c);
  Handle(Geom_BSplineSurface) surface_of(const vdaSurf& s, const vdaObject& user);
  void make_shells(const vdaTop& top);
  TDF_Label label_of(const vdaObject* e);
  void add_structure();
  std::map<const vdaObject*, std::vector<const vdaObject*>> carriers_of_members() const;

  const vdaFile& m_file;
  const vdaConvertOptions& m_options;
  vdaConvertReport& m_report;
  const double m_tol;
  const bool m_assemblies;
  vdaGeomCache m_cache;
  Handle(XCAFDoc_ShapeTool) m_tool;
  std::map<const vdaObject*, Made> m_made;            // entity -> its shape and label
  std::map<const vdaObject*, TopoDS_Face> m_faces;    // FACE or SURF -> face, before shells take them
  std::map<const vdaObject*, const vdaObject*> m_in_shell;  // face entity -> the TOP whose shell holds it
  std::map<const vdaObject*, Handle(Geom_BSplineSurface)> m_surfaces;
  // Edges of faces and the CURVE each carries: named after it, and the
  // CURVE is no shape of its own.
  std::map<const vdaObject*, std::vector<std::pair<TopoDS_Edge, const vdaObject*>>> m_face_edges;
  // A CURVE in here gets no edge of its own in run; its name goes to the face edges instead.
  std::set<const vdaObject*> m_curves_in_faces;
  std::set<const vdaObject*> m_cons_in_faces;
  std::set<const vdaObject*> m_tmats_used;
  std::set<const vdaObject*> m_left_out_entities;  // named once as left out
  // Edge before sewing -> the edge or edges (sewing may cut one) after.
  std::map<const TopoDS_TShape*, std::vector<TopoDS_Shape>> m_sewn_edges;
};

// Makes one vertex from a POINT and a compound of vertices from a PSET. Anything else is cast to
// an MDI unchecked, so the caller must have tested the type.
TopoDS_Shape Builder::make_point(const vdaObject& e) {
  BRep_Builder b;
  if (e.isa(vdaPoint::id)) {
    const giPoint3& p = static_cast<const vdaPoint&>(e).point();
    if (!finite(p)) {
      left_out(e, "not-finite", "a coordinate is not finite");
      return {};
    }
    // In a compound of its own: STEP writers merge bare vertices.
    TopoDS_Vertex v;
    b.MakeVertex(v, pnt(p), m_tol);
    TopoDS_Compound c;
    b.MakeCompound(c);
    b.Add(c, v);
    converted(e, "vertex", "vertex");
    return c;
  }
  TopoDS_Compound c;
  b.MakeCompound(c);
  int made = 0, dropped = 0;
  if (e.isa(vdaPset::id)) {
    const auto& s = static_cast<const vdaPset&>(e);
    for (int i = 0; i < s.num_points(); ++i) {
      if (!finite(s.point(i))) {
        ++dropped;
        continue;
      }
      TopoDS_Vertex v;
      b.MakeVertex(v, pnt(s.point(i)), m_tol);
      b.Add(c, v);
      ++made;
    }
    if (dropped) left_out(e, "not-finite", std::to_string(dropped) + " point(s) with a coordinate that is not finite");
    converted(e, "vertices", "compound of " + std::to_string(made) + " vertices");
    return c;
  }
  const auto& m = static_cast<const vdaMDI&>(e);
  TopoDS_Compound points, vectors;
  b.MakeCompound(points);
  b.MakeCompound(vectors);
  int edges = 0, zero = 0;
  // Points and vectors pair up by index and the shorter list decides, so a point without a vector
  // is not made.
  const int n = std::min(m.num_points(), m.num_point_vector());
  for (int i = 0; i < n; ++i) {
    const giPoint3& p = m.point(i);
    const giVector3& d = m.vector(i);
    const giPoint3 q(p.x() + d.x(), p.y() + d.y(), p.z() + d.z());
    // The end point is tested as well, because p and d can each be finite and still overflow when
    // added.
    if (!finite(p) || !finite(q)) {
      ++dropped;
      continue;
    }
    TopoDS_Vertex v;
    b.MakeVertex(v, pnt(p), m_tol);
    b.Add(points, v);
    ++made;
    // This test must come before gp_Dir, which throws on a vector of zero length. The start vertex
    // is kept either way.
    if (distance(p, q) <= m_tol) {
      ++zero;  // a vector shorter than the tolerance makes no edge
      continue;
    }
    TopoDS_Vertex w;
    b.MakeVertex(w, pnt(q), m_tol);
    // gp_Dir normalises the direction, so the line's parameter is a length: a vector (3, 4, 0)
    // gives an edge with the range 0 to 5.
    Handle(Geom_Line) line = new Geom_Line(pnt(p), gp_Dir(d.x(), d.y(), d.z()));
    TopoDS_Edge edge;
    b.MakeEdge(edge, line, m_tol);
    // By Open CASCADE's convention the FORWARD vertex sits at the lower end of the range and the
    // REVERSED one at the upper end. The other edges built in this class follow the same rule.
    b.Add(edge, v.Oriented(TopAbs_FORWARD));
    b.Add(edge, w.Oriented(TopAbs_REVERSED));
    b.Range(edge, 0, distance(p, q));
    b.Add(vectors, edge);
    ++edges;
  }
  if (dropped) left_out(m, "not-finite", std::to_string(dropped) + " pair(s) with a value that is not finite");
  if (zero) left_out(m, "zero-length-edge", std::to_string(zero) + " vector(s) shorter than the tolerance: no edge");
  b.Add(c, points);
  b.Add(c, vectors);
  converted(m, "vertices-and-vectors", std::to_string(made) + " vertices and " + std::to_string(edges) + " vector edges");
  return c;
}

// Builds an arc edge from the centre, the radius, two angles in degrees and the vectors V and W.
// The length of V is folded into the radius, and the plane and sense of turning come from V x W.
TopoDS_Shape Builder::make_circle(const vdaCircle& c) {
  if (!vda_circle_usable(c)) {
    left_out(c, "not-finite", "a value is not finite");
    return {};
  }
  gp_Vec v(c.plane_v().x(), c.plane_v().y(), c.plane_v().z()), w(c.plane_w().x(), c.plane_w().y(), c.plane_w().z());
  double r = c.radius();
  const double nv = v.Magnitude(), nw = w.Magnitude();
  // |V x W| is |V| |W| times the sine of the angle between them, so the last test is relative and
  // turns down parallel vectors of any length. They would leave no direction for the normal below.
  if (nv < 1e-300 || nw < 1e-300 || v.Crossed(w).Magnitude() <= 1e-12 * nv * nw) {
    left_out(c, "circle-degenerate", "V and W do not span a plane");
    return {};
  }
  // The curve C + r (cos V + sin W) is a circle when V and W are orthogonal
  // and of equal length; otherwise it is made from V and the unit normal to
  // V in the plane, and counted as an approximation.
  if (std::fabs(v.Dot(w)) > 1e-12 * nv * nw || std::fabs(nv - nw) > 1e-12 * std::max(nv, nw))
    approximated(c, "circle-not-orthonormal", "V and W are not orthogonal and of equal length; made from V");
  // At angle 0 the curve is at C + r V, so the true radius is r |V|: radius 2 with V = (3, 0, 0)
  // gives 6.
  r *= nv;
  // A negative radius means the point opposite, the same as turning V and W round. With both
  // reversed V x W stays as it was, so the arc keeps its sense.
  if (r < 0) {
    r = -r;
    v.Reverse();
    w.Reverse();
  }
  if (r <= m_tol) {
    left_out(c, "zero-length-edge", "the radius " + number(r) + " is within the tolerance");
    return {};
  }
  const gp_Dir normal(v.Crossed(w));
  const gp_Ax2 axes(pnt(c.centre()), normal, gp_Dir(v));
  double sweep = c.end_angle() - c.start_angle();
  // More than a full turn is cut to one turn in the same sense: from 0 to 450 sweeps 360, from 0
  // to -450 sweeps -360.
  if (std::fabs(sweep) > 360) sweep = sweep > 0 ? 360 : -360;
  if (std::fabs(sweep) * pi / 180 * r <= m_tol) {
    left_out(c, "zero-length-edge", "the arc is shorter than the tolerance");
    return {};
  }
  const double a0 = c.start_angle() * pi / 180, a1 = (c.start_angle() + sweep) * pi / 180;
  Handle(Geom_Circle) circle = new Geom_Circle(axes, r);
  BRep_Builder b;
  TopoDS_Edge edge;
  b.MakeEdge(edge, circle, m_tol);
  // An edge's range must rise, so an arc with a negative sweep is built from the lower angle to
  // the higher and handed back reversed. From 90 to 0 degrees the range is 0 to pi/2, and the
  // reversed edge runs from 90 down to 0.
  const double lo = std::min(a0, a1), hi = std::max(a0, a1);
  TopoDS_Vertex v0, v1;
  b.MakeVertex(v0, circle->Value(lo), m_tol);
  v1 = std::fabs(sweep) == 360 ? v0 : TopoDS_Vertex();
  if (v1.IsNull()) b.MakeVertex(v1, circle->Value(hi), m_tol);
  b.Add(edge, v0.Oriented(TopAbs_FORWARD));
  b.Add(edge, v1.Oriented(TopAbs_REVERSED));
  b.Range(edge, lo, hi);
  converted(c, "arc", "arc edge on a circle");
  return sweep < 0 ? edge.Reversed() : TopoDS_Shape(edge);
}

// Each run from curve_runs that is long enough becomes an edge. A single edge is returned bare,
// several come in a compound.
TopoDS_Shape Builder::make_curve(const vdaCurve& c) {
  std::string why;
  const std::vector<Handle(Geom_BSplineCurve)> runs = vdaconvert::curve_runs(c, m_tol, why);
  if (runs.empty()) {
    left_out(c, "curve-not-evaluable", why);
    return {};
  }
  BRep_Builder b;
  TopoDS_Compound pieces;
  b.MakeCompound(pieces);
  TopoDS_Edge only;
  int edges = 0, short_runs = 0;
  int removed = 0;
  for (const Handle(Geom_BSplineCurve)& curve : runs) {
    removed += remove_smooth_knots(curve);
    const gp_Pnt p0 = curve->StartPoint(), p1 = curve->EndPoint();
    double extent = 0;
    // Measured over the poles and not from end to end, so that a closed curve, whose ends
    // coincide, does not count as short.
    for (int i = 1; i <= curve->NbPoles(); ++i) extent = std::max(extent, curve->Pole(i).Distance(p0));
    if (extent <= m_tol) {
      ++short_runs;
      continue;
    }
    TopoDS_Edge edge;
    b.MakeEdge(edge, curve, m_tol);
    TopoDS_Vertex v0, v1;
    b.MakeVertex(v0, p0, m_tol);
    // Ends that meet within the tolerance share one vertex; with two, the closed curve would be
    // open topologically.
    if (p0.Distance(p1) <= m_tol)
      v1 = v0;
    else
      b.MakeVertex(v1, p1, m_tol);
    b.Add(edge, v0.Oriented(TopAbs_FORWARD));
    b.Add(edge, v1.Oriented(TopAbs_REVERSED));
    b.Range(edge, curve->FirstParameter(), curve->LastParameter());
    b.Add(pieces, edge);
    only = edge;
    ++edges;
  }
  if (short_runs)
    left_out(c, "zero-length-edge", std::to_string(short_runs) + " run(s) of segments within the tolerance of one point");
  if (edges == 0) return {};
  if (edges == 1) {
    converted(c, "bspline-edge", "edge on a B-spline curve of degree " + std::to_string(runs.front()->Degree()) +
                                     (removed ? ", " + std::to_string(removed) + " smooth knot(s) removed" : ""));
    return only;
  }
  converted(c, "bspline-edges", "compound of " + std::to_string(edges) + " B-spline edges, split where segments part");
  return pieces;
}

// Gives the B-spline surface of a SURF, made on first request and kept in m_surfaces for later
// users. user is the entity that needs it, a FACE, a CONS or the SURF itself, and a failure met
// while making it is reported against that one. A gap between patches is reported against the
// SURF.
Handle(Geom_BSplineSurface) Builder::surface_of(const vdaSurf& s, const vdaObject& user) {
  auto it = m_surfaces.find(&s);
  if (it != m_surfaces.end()) return it->second;
  Handle(Geom_BSplineSurface) result;
  std::string why;
  double gap = 0;
  result = vda_surf_bspline(s, &why, &gap);
  if (result.IsNull()) {
    left_out(user, "surf-not-evaluable", "surface " + s.name().str() + ": " + why);
  } else {
    // A patch collapsed to a point has no normal anywhere: Open CASCADE
    // cannot make a face on it.
    const vdaSurfEvaluator& ev = m_cache.surf(s);
    // Each patch is sampled on a 5 x 5 grid of its own parameters, and the largest distance from
    // its corner (0, 0) is taken as its size. The loops stop at the first collapsed patch, because
    // result is then null.
    for (int j = 0; j < ev.num_patches_in_v() && !result.IsNull(); ++j)
      for (int i = 0; i < ev.num_patches_in_u() && !result.IsNull(); ++i) {
        giPoint3 first, p;
        ev.evaluate_patch(i, j, 0, 0, first);
        double extent = 0;
        for (int a = 0; a <= 4; ++a)
          for (int c = 0; c <= 4; ++c) {
            ev.evaluate_patch(i, j, a / 4.0, c / 4.0, p);
            extent = std::max(extent, distance(first, p));
          }
        if (extent <= m_tol) {
          left_out(user, "patch-collapsed",
                   "surface " + s.name().str() + ": patch (" + std::to_string(i + 1) + ", " + std::to_string(j + 1) +
                       ") is collapsed to a point");
          result.Nullify();
        }
      }
    if (!result.IsNull() && gap > m_tol)
      approximated(s, "surf-gap", "patches part by up to " + number(gap) + "; joined at the middle");
    if (!result.IsNull()) remove_smooth_knots(result);
  }
  m_surfaces[&s] = result;
  return result;
}

TopoDS_Shape Builder::make_surface_face(const vdaSurf& s) {
  Handle(Geom_BSplineSurface) surface = surface_of(s, s);
  if (surface.IsNull()) return {};
  BRepBuilderAPI_MakeFace make(surface, m_tol);
  if (!make.IsDone()) {
    left_out(s, "face-failed", "no face can be made on it");
    return {};
  }
  converted(s, "bspline-face", "untrimmed face on a B-spline surface of degrees " + std::to_string(surface->UDegree()) +
                                   " x " + std::to_string(surface->VDegree()));
  return make.Face();
}

// A FACE without boundaries covers its whole surface. Otherwise each boundary takes two passes:
// the first turns its pieces into checked ranges on their CONS with end points in space, the
// second builds vertices, edges and the wire. A piece that cannot be used gives up the whole face,
// except that one of no length is only dropped from its loop.
TopoDS_Shape Builder::make_face(const vdaFace& f) {
  const vdaObject* basis = f.basis_surface()();
  if (!basis || !basis->isa(vdaSurf::id)) {
    left_out(f, "face-no-surface", "its basis surface is no SURF");
    return {};
  }
  const vdaSurf& surf = static_cast<const vdaSurf&>(*basis);
  Handle(Geom_BSplineSurface) surface = surface_of(surf, f);
  if (surface.IsNull()) return {};
  if (f.num_boundaries() == 0) {
    BRepBuilderAPI_MakeFace make(surface, m_tol);
    if (!make.IsDone()) {
      left_out(f, "face-failed", "no face can be made on its surface");
      return {};
    }
    converted(f, "face", "face on its whole surface");
    return make.Face();
  }
  const vdaSurfEvaluator& sev = m_cache.surf(surf);
  BRep_Builder b;
  TopoDS_Face face;
  // The face must exist before its edges, because UpdateEdge below ties each pcurve to it.
  b.MakeFace(face, surface, m_tol);
  int dropped_pieces = 0;
  for (int k = 0; k < f.num_boundaries(); ++k) {
    const vdaBoundary& boundary = f.boundary(k);
    // One piece as the loop walks it; from is larger than to when it runs against the parameter of
    // its CONS.
    struct Piece {
      const vdaCons* cons;
      double from, to;
      giPoint3 start, end;
      double area;  // of the piece's share of the loop, in (u, v)
    };
    std::vector<Piece> pieces;
    for (int m = 0; m < boundary.num_curve_segments(); ++m) {
      const vdaTrimmedCurve& t = boundary.curve_segment(m);
      const std::string where = "boundary " + std::to_string(k + 1) + ", piece " + std::to_string(m + 1);
      const vdaObject* target = t.basis_curve()();
      if (!target || !target->isa(vdaCons::id)) {
        left_out(f, "face-piece-not-cons", where + " names no CONS");
        return {};
      }
      const vdaCons& cons = static_cast<const vdaCons&>(*target);
      const vdaConsEvaluator& cev = m_cache.cons(cons);
      if (cev.num_segments() == 0 || cev.num_skipped()) {
        left_out(f, "cons-not-evaluable", where + ": CONS " + cons.name().str() + " has segments that cannot be evaluated");
        return {};
      }
      double from = t.start_parameter(), to = t.end_parameter();
      // slack lets a bound overshoot by rounding: on a CONS from 0 to 1 the range may reach from
      // -1e-9 to 1 + 1e-9, and is clamped to 0 and 1 just below.
      const double t0 = cev.start_parameter(), t1 = cev.end_parameter(), slack = 1e-9 * std::max(1.0, std::fabs(t1 - t0));
      if (!std::isfinite(from) || !std::isfinite(to) || std::min(from, to) < t0 - slack || std::max(from, to) > t1 + slack) {
        left_out(f, "piece-outside-cons", where + ": the range lies outside CONS " + cons.name().str());
        return {};
      }
      from = std::min(std::max(from, t0), t1);
      to = std::min(std::max(to, t0), t1);
      Piece piece{&cons, from, to, {}, {}, 0};
      giPoint2 uv;
      // A point goes through two maps: the CONS gives (u, v) at a parameter, and the SURF gives
      // the space point at that (u, v).
      cev.evaluate(from, uv);
      sev.evaluate(uv.x(), uv.y(), piece.start);
      cev.evaluate(to, uv);
      sev.evaluate(uv.x(), uv.y(), piece.end);
      // Length and (u, v) area from samples.
      double length = 0;
      giPoint3 prev = piece.start;
      giPoint2 prev_uv;
      cev.evaluate(from, prev_uv);
      // The sixteen chords follow the direction of travel, so the cross products summed into area
      // have the right sign for a backward piece too. Round a closed loop they add up to twice the
      // enclosed area: the unit square walked (0, 0), (1, 0), (1, 1), (0, 1) gives 2, and -2 the
      // other way. Only the sign is used later.
      for (int s = 1; s <= 16; ++s) {
        giPoint2 q;
        giPoint3 p;
        cev.evaluate(from + (to - from) * s / 16.0, q);
        sev.evaluate(q.x(), q.y(), p);
        length += distance(prev, p);
        piece.area += prev_uv.x() * q.y() - q.x() * prev_uv.y();
        prev = p;
        prev_uv = q;
      }
      // The sampled length is tested, not the distance between the ends, so that a piece closing
      // on itself, such as a round hole, is kept.
      if (length <= m_tol) {
        ++dropped_pieces;
        left_out(f, "zero-length-edge", where + " is shorter than the tolerance; left out of the loop");
        continue;
      }
      pieces.push_back(piece);
    }
    if (pieces.empty()) {
      left_out(f, "face-loop-empty", "boundary " + std::to_string(k + 1) + " has no piece of length");
      return {};
    }
    // Each piece must begin where the one before ends, the last closing
    // onto the first.
    std::vector<double> gaps(pieces.size());
    // The modulo makes the first piece follow the last, so a single closed piece is checked
    // against its own start. Gaps are measured in space, not in (u, v), because the tolerance is a
    // length in space.
    for (std::size_t m = 0; m < pieces.size(); ++m) {
      const Piece& next = pieces[(m + 1) % pieces.size()];
      gaps[m] = distance(pieces[m].end, next.start);
      if (gaps[m] > m_tol) {
        left_out(f, "face-loop-open",
                 "boundary " + std::to_string(k + 1) + " does not close: a gap of " + number(gaps[m]) + " after piece " +
                     std::to_string(m + 1));
        return {};
      }
    }
    // Neighbouring edges share the one vertex between them, which is what joins them in the wire.
    // It sits midway between the two ends, so half the gap from either.
    std::vector<TopoDS_Vertex> corners(pieces.size());  // corner m: end of piece m, start of m + 1
    for (std::size_t m = 0; m < pieces.size(); ++m) {
      const giPoint3& a = pieces[m].end;
      const giPoint3& c = pieces[(m + 1) % pieces.size()].start;
      b.MakeVertex(corners[m], gp_Pnt(0.5 * (a.x() + c.x()), 0.5 * (a.y() + c.y()), 0.5 * (a.z() + c.z())),
                   std::max(m_tol, gaps[m]));
    }
    TopoDS_Wire wire;
    b.MakeWire(wire);
    double area = 0;
    for (std::size_t m = 0; m < pieces.size(); ++m) {
      const Piece& p = pieces[m];
      std::string why;
      // The curve of the whole CONS is used and the edge's range cuts the piece out of it. This
      // relies on the B-spline keeping the parameter of the CONS, as from and to are applied to it
      // unchanged.
      Handle(Geom2d_BSplineCurve) pcurve = vda_cons_bspline(*p.cons, &why);
      if (pcurve.IsNull()) {
        left_out(f, "cons-not-evaluable", "CONS " + p.cons->name().str() + ": " + why);
        return {};
      }
      Handle(Geom_BSplineCurve) space = vda_cons_space_curve(*p.cons);
      TopoDS_Edge edge;
      // Without a 3-D curve the edge starts out with its pcurve alone, and BuildCurve3d makes the
      // other from it once the range is set.
      if (space.IsNull())
        b.MakeEdge(edge);
      else
        b.MakeEdge(edge, space, m_tol);
      b.UpdateEdge(edge, pcurve, face, m_tol);
      const double lo = std::min(p.from, p.to), hi = std::max(p.from, p.to);
      const bool reversed = p.from > p.to;
      // Corner m lies after piece m, so a piece starts at the corner before it: of three pieces,
      // piece 0 starts at corner (0 + 3 - 1) % 3 = 2. Adding the size first keeps the unsigned
      // index from wrapping.
      const TopoDS_Vertex& start = corners[(m + pieces.size() - 1) % pieces.size()];
      const TopoDS_Vertex& end = corners[m];
      // The vertices follow the rising range of the edge, so a piece that runs backwards swaps
      // them, and its edge then enters the wire reversed.
      b.Add(edge, (reversed ? end : start).Oriented(TopAbs_FORWARD));
      b.Add(edge, (reversed ? start : end).Oriented(TopAbs_REVERSED));
      b.Range(edge, lo, hi);
      if (space.IsNull()) BRepLib::BuildCurve3d(edge, m_tol);
      // Makes the 3-D curve and the pcurve agree at equal parameters, raising the edge's tolerance
      // if need be; both curves and the range must be in place by now.
      BRepLib::SameParameter(edge, m_tol);
      b.Add(wire, reversed ? edge.Reversed() : edge);
      // An edge whose 3-D curve was computed from its pcurve is not recorded, as no CURVE lends it
      // a name.
      if (!space.IsNull()) m_face_edges[&f].push_back({edge, p.cons->curve_3d()()});
      area += p.area;
    }
    // Loop 0 is the outer one: counter-clockwise in (u, v); holes run the
    // other way. VDA-FS leaves the sense to the sender.
    const bool outer = k == 0;
    // An outer loop with a negative area is turned round, while a hole with a negative area
    // already runs the right way.
    if ((outer && area < 0) || (!outer && area > 0)) wire.Reverse();
    b.Add(face, wire);
  }
  BRepCheck_Analyzer check(face);
  const char* code = "face";
  if (!check.IsValid()) {
    ShapeFix_Face fix(face);
    fix.SetPrecision(m_tol);
    fix.SetMaxTolerance(10 * m_tol);
    fix.Perform();
    face = fix.Face();
    code = "face-repaired";
  }
  // "face" has four characters, so code[4] is its terminating null and false; in "face-repaired"
  // it is the hyphen and true. With the entry gone the next loop finds an empty list, and the
  // CURVEs of a repaired face get edges of their own unless another face carries them.
  if (code[4]) m_face_edges.erase(&f);  // the repair may have replaced edges
  // Done only now that the face stands: a FACE given up earlier must not keep its CURVEs from
  // becoming edges of their own.
  for (const auto& named : m_face_edges[&f]) m_curves_in_faces.insert(named.second);
  for (int k = 0; k < f.num_boundaries(); ++k)
    for (int m = 0; m < f.boundary(k).num_curve_segments(); ++m) m_cons_in_faces.insert(f.boundary(k).curve_segment(m).basis_curve()());
  converted(f, code, std::string("face with ") + std::to_string(f.num_boundaries()) + " loop(s)" +
                         (code[4] ? ", repaired by ShapeFix" : ""));
  (void)dropped_pieces;
  return face;
}

// Makes a free edge over the full range of a CONS that bounds no converted face. The steps are
// those of the edges in make_face, but the pcurve is tied to the surface itself, since there is no
// face.
TopoDS_Shape Builder::make_cons_edge(const vdaCons& c) {
  const vdaObject* basis = c.basis_surface()();
  if (!basis || !basis->isa(vdaSurf::id)) {
    left_out(c, "cons-no-surface", "its basis surface is no SURF");
    return {};
  }
  const vdaSurf& surf = static_cast<const vdaSurf&>(*basis);
  Handle(Geom_BSplineSurface) surface = surface_of(surf, c);
  if (surface.IsNull()) return {};
  std::string why;
  Handle(Geom2d_BSplineCurve) pcurve = vda_cons_bspline(c, &why);
  if (pcurve.IsNull()) {
    left_out(c, "cons-not-evaluable", why);
    return {};
  }
  const vdaConsEvaluator& cev = m_cache.cons(c);
  const vdaSurfEvaluator& sev = m_cache.surf(surf);
  const double t0 = cev.start_parameter(), t1 = cev.end_parameter();
  giPoint3 first, last, prev;
  double length = 0;
  // The 17 samples give 16 chords, and the first and last sample double as the end points of the
  // edge.
  for (int s = 0; s <= 16; ++s) {
    giPoint2 uv;
    giPoint3 p;
    cev.evaluate(t0 + (t1 - t0) * s / 16.0, uv);
    sev.evaluate(uv.x(), uv.y(), p);
    if (s == 0) first = p;
    else length += distance(prev, p);
    prev = last = p;
  }
  if (length <= m_tol) {
    left_out(c, "zero-length-edge", "the curve on its surface is shorter than the tolerance");
    return {};
  }
  Handle(Geom_BSplineCurve) space = vda_cons_space_curve(c);
  BRep_Builder b;
  TopoDS_Edge edge;
  if (space.IsNull())
    b.MakeEdge(edge);
  else
    b.MakeEdge(edge, space, m_tol);
  b.UpdateEdge(edge, pcurve, surface, TopLoc_Location(), m_tol);
  TopoDS_Vertex v0, v1;
  b.MakeVertex(v0, pnt(first), m_tol);
  if (distance(first, last) <= m_tol)
    v1 = v0;
  else
    b.MakeVertex(v1, pnt(last), m_tol);
  b.Add(edge, v0.Oriented(TopAbs_FORWARD));
  b.Add(edge, v1.Oriented(TopAbs_REVERSED));
  b.Range(edge, t0, t1);
  if (space.IsNull()) BRepLib::BuildCurve3d(edge, m_tol);
  BRepLib::SameParameter(edge, m_tol);
  converted(c, "edge-on-surface", std::string("edge with its curve on SURF ") + surf.name().c_str() +
                                      (space.IsNull() ? ", the 3-D curve made from it" : ""));
  return edge;
}

// Sews the faces named in a TOP's surface pairs. The pairs only collect the faces; which edges
// join is found by the sewing, from geometry within the tolerance. The result is kept as a solid
// when a closed shell yields one, and otherwise in the form the sewing gave it.
void Builder::make_shells(const vdaTop& top) {
  // The faces the pairs join, in the order the pairs name them.
  std::vector<const vdaObject*> members;
  // Takes a face once, and only if it was converted and no earlier TOP holds it, so that a face
  // ends up in one shell at most.
  auto add = [&](const vdaLinkedSurf& side) {
    const vdaObject* e = side.basis_entity()();
    if (e && m_faces.count(e) && !m_in_shell.count(e) && std::find(members.begin(), members.end(), e) == members.end())
      members.push_back(e);
  };
  for (int i = 0; i < top.num_surface_pairs(); ++i) {
    add(top.surface_pair(i).first_linked_surface());
    add(top.surface_pair(i).second_linked_surface());
  }
  if (members.empty()) {
    left_out(top, "top-no-faces", "names no face that was converted");
    return;
  }
  BRepBuilderAPI_Sewing sewing(m_tol);
  for (const vdaObject* e : members) sewing.Add(m_faces[e]);
  sewing.Perform();
  TopoDS_Shape sewn = sewing.SewedShape();
  // Sewing may leave faces it could not join on their own: they stay in
  // the TOP's compound, still named.
  TopoDS_Shape result = sewn;
  const char* code = "shell";
  std::string what = "sewn shell of " + std::to_string(members.size()) + " faces";
  if (sewn.ShapeType() == TopAbs_SHELL) {
    const TopoDS_Shell& shell = TopoDS::Shell(sewn);
    if (BRep_Tool::IsClosed(shell)) {
      BRepBuilderAPI_MakeSolid solid(shell);
      if (solid.IsDone()) {
        ShapeFix_Solid fix;
        TopoDS_Solid made = fix.SolidFromShell(shell);
        if (!made.IsNull()) {
          result = made;
          code = "solid";
          what = "solid of " + std::to_string(members.size()) + " faces";
        }
      }
    }
  } else if (sewn.ShapeType() == TopAbs_FACE) {
    code = "shell";
  } else {
    what = "compound of " + std::to_string(members.size()) + " faces that sewing could not join into one shell";
  }
  converted(top, code, what);
  Made made;
  made.shape = result;
  m_made[&top] = made;
  for (const vdaObject* e : members) {
    // Sewing may replace the edges of the faces, merging those of two neighbours or cutting one
    // into several. Recording what each became lets run put a CURVE's name on the edges that are
    // in the final shape.
    for (const auto& named : m_face_edges[e]) {
      const TopoDS_Shape& edge = named.first;
      // Edges are sub-shapes of the faces sewn: IsModified only knows the faces.
      if (!sewing.IsModifiedSubShape(edge)) continue;
      const TopoDS_Shape after = sewing.ModifiedSubShape(edge);
      // The TShape serves as key because references to the same edge share it whatever their
      // orientation. The old edge stays in m_face_edges, which keeps the pointer valid.
      std::vector<TopoDS_Shape>& pieces = m_sewn_edges[edge.TShape().get()];
      if (after.ShapeType() == TopAbs_EDGE)
        pieces.push_back(after);
      else
        for (TopExp_Explorer x(after, TopAbs_EDGE); x.More(); x.Next()) pieces.push_back(x.Current());
    }
    // From here on the face is no shape of its own: run labels it as a part of the TOP's shape,
    // and structures use the TOP in its place.
    m_in_shell[e] = &top;
    // The face as it now stands in the sewn shape, for its name.
    m_faces[e] = TopoDS::Face(sewing.Modified(m_faces[e]));
  }
}

// Null for an entity without a shape, for a shape not labelled yet, and for a face that went into
// a shell; the last is reached through its TOP.
TDF_Label Builder::label_of(const vdaObject* e) {
  auto it = m_made.find(e);
  if (it == m_made.end() || it->second.shape.IsNull()) return {};
  return it->second.label;
}

// Works in stages whose order matters. Faces come before CURVEs and CONS because they decide which
// of those are used up as face edges. Shells follow, since they replace faces, then labels, once
// it is known which faces stand alone, and last the assemblies, whose parts need labels. What an
// entity throws while its shape is made is reported against it and the others go on. Returns false
// when nothing gave a shape.
bool Builder::run(Handle(TDocStd_Document)& document, TopoDS_Shape& compound) {
  document = vdaconvert::new_document();
  m_tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const vdaEntityFilter& filter = m_options.filter;
  const std::set<const vdaObject*> trimmed = vda_trimmed_surfaces(m_file);

  // Geometry first, entity by entity in file order.
  std::vector<const vdaObject*> order;
  for (vdaFileIT it(&m_file, 0); ++it;) {
    const vdaObject* e = it();
    // An entity turned down here gets no shape of its own, but a chosen FACE still uses its SURF,
    // CONS and CURVEs whether they are chosen or not.
    if (!filter.accepts(*e)) continue;
    order.push_back(e);
    TopoDS_Shape shape;
    try {
      if (e->isa(vdaPoint::id) || e->isa(vdaPset::id) || e->isa(vdaMDI::id))
        shape = make_point(*e);
      else if (e->isa(vdaCircle::id))
        shape = make_circle(static_cast<const vdaCircle&>(*e));
      else if (e->isa(vdaCurve::id))
        continue;  // after the faces, which may carry it
      else if (e->isa(vdaSurf::id) && !trimmed.count(e))
        shape = make_surface_face(static_cast<const vdaSurf&>(*e));
      else if (e->isa(vdaFace::id))
        shape = make_face(static_cast<const vdaFace&>(*e));
      else
        continue;
    } catch (...) {
      left_out(*e, "occt-failure", vdaconvert::describe_current_exception());
      continue;
    }
    if (shape.IsNull()) continue;
    // Both FACEs and untrimmed SURFs land here, so a TOP can sew either.
    if (shape.ShapeType() == TopAbs_FACE) m_faces[e] = TopoDS::Face(shape);
    Made made;
    made.shape = shape;
    m_made[e] = made;
  }
  for (const vdaObject* e : order) {
    if (!e->isa(vdaCurve::id) || m_curves_in_faces.count(e)) continue;
    try {
      TopoDS_Shape shape = make_curve(static_cast<const vdaCurve&>(*e));
      if (!shape.IsNull()) m_made[e].shape = shape;
    } catch (...) {
      left_out(*e, "occt-failure", vdaconvert::describe_current_exception());
    }
  }
  // The set can hold a CURVE the filter turned down, as faces collect them without asking; that
  // one gets no entry.
  for (const vdaObject* e : m_curves_in_faces) {
    if (!filter.accepts(*e)) continue;
    converted(*e, "face-edge", "the 3-D curve of edges of faces, named after it");
  }
  // A CONS that bounds no face is an edge on its surface; one that does
  // is the pcurve of the face's edge.
  for (const vdaObject* e : order) {
    if (!e->isa(vdaCons::id)) continue;
    if (m_cons_in_faces.count(e)) {
      converted(*e, "face-pcurve", "the curve on the surface of edges of faces");
      continue;
    }
    try {
      TopoDS_Shape shape = make_cons_edge(static_cast<const vdaCons&>(*e));
      if (!shape.IsNull()) m_made[e].shape = shape;
    } catch (...) {
      left_out(*e, "occt-failure", vdaconvert::describe_current_exception());
    }
  }
  // A trimmed SURF has no shape of its own and counts as converted once its surface was built. The
  // lookup leaves a null handle for a SURF nothing asked for, which then gets no entry here.
  for (const vdaObject* e : order)
    if (e->isa(vdaSurf::id) && trimmed.count(e) && !m_surfaces[e].IsNull())
      converted(*e, "face-surface", "the surface of its faces");
  // TOP pairs sew their faces into shells.
  for (const vdaObject* e : order) {
    if (!e->isa(vdaTop::id)) continue;
    try {
      make_shells(static_cast<const vdaTop&>(*e));
    } catch (...) {
      left_out(*e, "occt-failure", vdaconvert::describe_current_exception());
    }
  }
  // Labels: a face a shell took is named as a part of the shell.
  BRep_Builder b;
  TopoDS_Compound all;
  b.MakeCompound(all);
  for (const vdaObject* e : order) {
    auto it = m_made.find(e);
    if (it == m_made.end() || m_in_shell.count(e)) continue;
    // The first false keeps a compound as one plain shape, where AddShape would otherwise make it
    // an assembly of its members.
    it->second.label = m_tool->AddShape(it->second.shape, false, false);
    TDataStd_Name::Set(it->second.label, TCollection_ExtendedString(e->name().c_str()));
    b.Add(all, it->second.shape);
  }
  // Needs the loop above to have labelled the TOPs, since the label of a face in a shell is made
  // under that of its TOP.
  for (const auto& member : m_in_shell) {
    const TDF_Label shell = m_made[member.second].label;
    const TDF_Label part = m_tool->AddSubShape(shell, m_faces[member.first]);
    if (!part.IsNull()) TDataStd_Name::Set(part, TCollection_ExtendedString(member.first->name().c_str()));
  }
  std::set<const TopoDS_TShape*> named_edges;
  for (const auto& face : m_face_edges) {
    auto shell = m_in_shell.find(face.first);
    // An edge is labelled under the shape that contains it: the TOP's if its face was sewn,
    // otherwise the face's own.
    const TDF_Label owner = shell != m_in_shell.end() ? m_made[shell->second].label : label_of(face.first);
    // A FACE given up midway may have left edges here with no shape to hold them.
    if (owner.IsNull()) continue;
    for (const auto& named : face.second) {
      if (!m_curves_in_faces.count(named.second)) continue;
      std::vector<TopoDS_Shape> edges{named.first};
      if (shell != m_in_shell.end()) {
        auto sewn = m_sewn_edges.find(named.first.TShape().get());
        if (sewn != m_sewn_edges.end() && !sewn->second.empty()) edges = sewn->second;
      }
      for (const TopoDS_Shape& edge : edges) {
        // Two faces that share an edge after sewing both lead to it, and the first one met gives
        // the name.
        if (!named_edges.insert(edge.TShape().get()).second) continue;
        const TDF_Label part = m_tool->AddSubShape(owner, edge);
        if (!part.IsNull()) TDataStd_Name::Set(part, TCollection_ExtendedString(named.second->name().c_str()));
      }
    }
  }
  add_structure();
  compound = all;
  if (m_made.empty()) m_report.errors.push_back("no entity could be converted");
  return !m_made.empty();
}

// The entities that carry an entity with no shape of its own, in file
// order: the FACEs on a trimmed SURF, the FACEs whose edges a CONS or a
// CURVE lies on. TLISTs carry their TMATs once they are made.
std::map<const vdaObject*, std::vector<const vdaObject*>> Builder::carriers_of_members() const {
  std::map<const vdaObject*, std::vector<const vdaObject*>> carriers;
  auto add = [&](const vdaObject* carried, const vdaObject* by) {
    if (!carried) return;
    std::vector<const vdaObject*>& list = carriers[carried];
    if (std::find(list.begin(), list.end(), by) == list.end()) list.push_back(by);
  };
  for (vdaFileIT it(&m_file, 0); ++it;) {
    const vdaObject* e = it();
    // m_faces holds converted faces only, so a FACE that failed carries nothing.
    if (e->isa(vdaFace::id) && m_faces.count(e)) {
      const auto& f = static_cast<const vdaFace&>(*e);
      add(f.basis_surface()(), e);
      for (int k = 0; k < f.num_boundaries(); ++k)
        for (int m = 0; m < f.boundary(k).num_curve_segments(); ++m) {
          const vdaObject* cons = f.boundary(k).curve_segment(m).basis_curve()();
          if (m_cons_in_faces.count(cons)) add(cons, e);
        }
      auto edges = m_face_edges.find(e);
      if (edges != m_face_edges.end())
        for (const auto& named : edges->second)
          if (m_curves_in_faces.count(named.second)) add(named.second, e);
    }
  }
  return carriers;
}

// Turns GROUPs, sets and TLISTs into assemblies and then reports on the TMATs. A structure gets
// its label as soon as it is made, so a later one can take it as a part, while one that comes
// further on in the file has no label yet.
void Builder::add_structure() {
  // GROUPs and sets become assemblies of their members, TLISTs assemblies
  // of their members placed by the TMAT, in file order: a TLIST may place
  // a GROUP before it.
  std::vector<const vdaObject*> structures;
  std::map<const vdaObject*, std::vector<const vdaObject*>> placers;  // TMAT -> the TLISTs that name it
  for (vdaFileIT it(&m_file, 0); ++it;) {
    if (!m_options.filter.accepts(*it())) continue;
    if (it()->isa(vdaGroup::id) || it()->isa(vdaBeginSet::id) || it()->isa(vdaTlist::id)) structures.push_back(it());
    if (it()->isa(vdaTlist::id)) placers[static_cast<const vdaTlist&>(*it()).transform()()].push_back(it());
  }
  std::map<const vdaObject*, std::vector<const vdaObject*>> carriers = carriers_of_members();
  // A member carried by many faces and named by many groups would make
  // components beyond what the file's size allows: a bound in proportion.
  const long carried_components_bound = 16L * static_cast<long>(m_file.num_entities()) + 1024;
  long carried_components_left = carried_components_bound;
  for (const vdaObject* e : structures) {
    std::vector<const vdaObject*> members;
    const giXform3* placement = nullptr;
    if (e->isa(vdaGroup::id)) {
      const auto& g = static_cast<const vdaGroup&>(*e);
      for (int i = 0; i < g.num_elements(); ++i) members.push_back(g.element(i)());
    } else if (e->isa(vdaBeginSet::id)) {
      const auto& s = static_cast<const vdaBeginSet&>(*e);
      for (int i = 0; i < s.num_elements(); ++i) members.push_back(s.element(i)());
    } else if (e->isa(vdaTlist::id)) {
      const auto& t = static_cast<const vdaTlist&>(*e);
      const vdaObject* tm = t.transform()();
      if (!tm || !tm->isa(vdaTmat::id)) {
        left_out(*e, "tlist-no-tmat", "names no TMAT");
        continue;
      }
      placement = &static_cast<const vdaTmat&>(*tm).matrix();
      for (int i = 0; i < t.num_elements(); ++i) members.push_back(t.element(i)());
    } else {
      continue;
    }
    if (!m_assemblies) {
      left_out(*e, "no-assemblies", "the output format carries no assemblies; its members stand on their own");
      continue;
    }
    TopLoc_Location location;
    if (placement) {
      const giMatrix4& m = placement->matrix();
      gp_Trsf trsf;
      try {
        // Takes the first three rows of the matrix, with the translation in the last column.
        // SetValues throws when the 3 x 3 part is singular.
        trsf.SetValues(m(0, 0), m(0, 1), m(0, 2), m(0, 3), m(1, 0), m(1, 1), m(1, 2), m(1, 3), m(2, 0), m(2, 1), m(2, 2),
                       m(2, 3));
      } catch (const Standard_Failure&) {
        left_out(*e, "tmat-not-rigid", "its TMAT is no rotation with translation: no instance can carry it");
        continue;
      }
      // gp_Trsf splits a scale factor off the matrix: it is 1 for a pure rotation and negative for
      // one that mirrors.
      if (std::fabs(trsf.ScaleFactor() - 1) > 1e-9 || trsf.IsNegative()) {
        left_out(*e, "tmat-not-rigid", "its TMAT scales or mirrors: no instance can carry it");
        continue;
      }
      location = TopLoc_Location(trsf);
      m_tmats_used.insert(static_cast<const vdaTlist&>(*e).transform()());
    }
    std::vector<TDF_Label> parts;
    std::set<const vdaObject*> holders;
    // Labels are parts only as whole shapes: a member that another shape
    // carries (a trimmed SURF, a CURVE or CONS on a face's edges, a TMAT)
    // is represented by the shape that holds its carrier. False when the
    // entity has no label.
    auto add_part = [&](const vdaObject* entity) {
      auto shell = m_in_shell.find(entity);
      const vdaObject* holder = shell != m_in_shell.end() ? shell->second : entity;
      const TDF_Label part = label_of(holder);
      if (part.IsNull()) return false;
      if (holders.insert(holder).second) parts.push_back(part);
      return true;
    };
    // What became of carried members, in a few words: a hostile file may
    // carry one SURF by many faces and name it in many groups.
    constexpr int said_at_most = 8;
    std::string carried;
    int carried_said = 0, carried_more = 0;
    // Notes beyond the eighth are only counted: eleven of them give eight and then "and 3 more
    // carried".
    auto say_carried = [&](const std::string& what) {
      if (carried_said < said_at_most) {
        carried += "; " + what;
        ++carried_said;
      } else {
        ++carried_more;
      }
    };
    std::string unresolved;
    int unresolved_count = 0;
    for (int i = 0; i < static_cast<int>(members.size()); ++i) {
      const vdaObject* member = members[i];
      if (!member) {
        if (++unresolved_count <= said_at_most) unresolved += (unresolved.empty() ? "" : ", ") + std::to_string(i + 1);
        continue;
      }
      if (add_part(member)) continue;
      std::string by;
      int by_count = 0;
      bool over_bound = false;
      auto found = carriers.find(member);
      if (found != carriers.end())
        for (const vdaObject* carrier : found->second) {
          // The budget is spent for each carrier used, even one whose holder is already a part, so
          // it limits the work as well as the components.
          if (carried_components_left <= 0) {
            over_bound = true;
            break;
          }
          if (!add_part(carrier)) continue;
          --carried_components_left;
          if (++by_count <= 3) by += (by.empty() ? "" : ", ") + carrier->keyword().str() + " " + carrier->name().str();
        }
      if (over_bound && !m_left_out_entities.count(member))
        left_out(*member, "structure-too-large",
                 "member of " + e->keyword().str() + " " + e->name().str() +
                     ": the faces that carry it are not all repeated in its groups; the file's groups name carried "
                     "members beyond " + std::to_string(carried_components_bound) + " components");
      if (by_count) {
        if (by_count > 3) by += " and " + std::to_string(by_count - 3) + " more";
        say_carried(member->keyword().str() + " " + member->name().str() + " carried by " + by);
        continue;
      }
      // A TMAT is the placement of the TLISTs that name it, reported as such
      // or as unused on its own.
      if (member->isa(vdaTmat::id)) {
        auto placing = placers.find(member);
        if (placing != placers.end())
          say_carried("TMAT " + member->name().str() + " the placement of TLIST " + placing->second.front()->name().str());
        continue;
      }
      // left_out records the member, so it is reported once even when several groups name it, and
      // not at all if it already has an entry with its own reason.
      if (!m_left_out_entities.count(member))
        left_out(*member, "structure-member-missing",
                 "member of " + e->keyword().str() + " " + e->name().str() + ": " +
                     (m_options.filter.accepts(*member) ? "it gives no shape" : "it is not among the chosen entities"));
    }
    if (carried_more) carried += "; and " + std::to_string(carried_more) + " more carried";
    if (unresolved_count) {
      if (unresolved_count > said_at_most) unresolved += " and " + std::to_string(unresolved_count - said_at_most) + " more";
      left_out(*e, "structure-member-missing", "member(s) " + unresolved + " name no entity");
    }
    if (parts.empty()) {
      left_out(*e, "structure-empty", "none of its members gives a shape");
      continue;
    }
    // Made only once there is at least one part, so that no empty assembly is left in the
    // document.
    const TDF_Label assembly = m_tool->NewShape();
    for (const TDF_Label& part : parts) {
      if (!placement) {
        m_tool->AddComponent(assembly, part, location);
        continue;
      }
      // A placed copy of its own: an instance of the part itself would take
      // the part from its own place (a part an assembly holds is no longer
      // free, and writers merge labels of one shape), and the entity stands
      // where the file puts it as well.
      const TDF_Label copy = m_tool->NewShape();
      // BRepBuilderAPI_Copy makes new underlying shapes, so the copy no longer counts as the same
      // shape as the part. Its label is new as well, which is why the name is carried over by
      // hand.
      m_tool->SetShape(copy, BRepBuilderAPI_Copy(m_tool->GetShape(part)).Shape());
      Handle(TDataStd_Name) name;
      if (part.FindAttribute(TDataStd_Name::GetID(), name)) TDataStd_Name::Set(copy, name->Get());
      m_tool->AddComponent(assembly, copy, location);
    }
    TDataStd_Name::Set(assembly, TCollection_ExtendedString(e->name().c_str()));
    // Rebuilds the assembly's compound from its components, so that GetShape below returns it with
    // the parts in.
    m_tool->UpdateAssemblies();
    Made made;
    made.label = assembly;
    made.shape = m_tool->GetShape(assembly);
    m_made[e] = made;
    // A GROUP further on that names this TMAT now finds the TLIST as its carrier.
    if (placement) carriers[static_cast<const vdaTlist&>(*e).transform()()].push_back(e);
    converted(*e, placement ? "placed-instances" : "assembly",
              std::string(placement ? "assembly of located instances of " : "assembly of ") + std::to_string(parts.size()) +
                  " shape(s)" + carried);
  }
  // TMATs come last, when it is known which of them a TLIST has applied.
  for (vdaFileIT it(&m_file, 0); ++it;) {
    const vdaObject* e = it();
    if (!e->isa(vdaTmat::id) || !m_options.filter.accepts(*e)) continue;
    if (m_tmats_used.count(e))
      converted(*e, "placement", "the location of the instances its TLISTs place");
    else
      left_out(*e, "tmat-unused", "no TLIST applies it");
  }
}

}  // namespace

// Whatever escapes the builder becomes an error in the report and a result of false; document and
// compound may then be only partly filled.
bool vda_build_document(const vdaFile& file, const vdaConvertOptions& options, Handle(TDocStd_Document)& document,
                        TopoDS_Shape& compound, vdaConvertReport& report, bool assemblies) {
  try {
    Builder builder(file, options, assemblies, report);
    return builder.run(document, compound);
  } catch (...) {
    report.errors.push_back(vdaconvert::describe_current_exception());
    return false;
  }
}
