/*
 * Draws a file's entities as one SVG picture. Scene first turns every accepted entity into
 * polylines, points and, when shading is on, triangles, all in model space, and reports those it
 * has to leave out. Page then fits the projection of the finished drawings to the sheet, so it can
 * be built only after draw_all() has run. The writers append to one string that goes to the stream
 * in pieces: shading first, then the paths over it, then the legend. The view made by make_view()
 * is shared by shading, depth order and projection.
 */
#include "vda/geom/vdaSvgRender.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "stream_guard.h"
#include "vda/geom/vdaPlacement.h"
#include "vda/geom/vdaTessellate.h"
#include "vda/vda.h"

namespace {

struct V {
  double x = 0, y = 0, z = 0;
};
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector, or one whose length is NaN, comes back as zero instead of being divided. shade()
// and draw_mdi() lean on this for flat triangles and null vectors.
V unit(V a) {
  const double n = std::sqrt(dot(a, a));
  return n > 0 ? V{a.x / n, a.y / n, a.z / n} : V{};
}
V from(const giPoint3& p) { return {p.x(), p.y(), p.z()}; }
bool finite(const giPoint3& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

// The camera: screen right, screen up, and towards the viewer.
struct View {
  V right, up, toward;
};
// In each view right equals up cross toward, so the picture is never mirrored. Any name but front,
// top and side gets the oblique view.
View make_view(vdaRenderView name) {
  if (name == vdaViewFront) return {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  if (name == vdaViewTop) return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (name == vdaViewSide) return {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  const V toward = unit({1, -1, 1});
  // Removes from the z axis its part along toward, which leaves up square to the line of sight.
  // With toward at (0.577, -0.577, 0.577), up becomes (-0.408, 0.408, 0.816) and right (0.707,
  // 0.707, 0).
  const V up = unit(V{0, 0, 1} - V{toward.x * toward.z, toward.y * toward.z, toward.z * toward.z});
  return {cross(up, toward), up, toward};
}

// The text form goes into the SVG and the numbers into the shading arithmetic, so both must
// describe the same colour: #c0392b is 192, 57, 43.
struct Colour {
  const char* keyword;
  const char* rgb;
  int r, g, b;
};
// ORDER: the legend lists keywords in this order.
const Colour colours[] = {{"FACE", "#c0392b", 192, 57, 43},  {"SURF", "#8e44ad", 142, 68, 173},
                          {"CURVE", "#1f6fb2", 31, 111, 178}, {"CONS", "#27ae60", 39, 174, 96},
                          {"CIRCLE", "#e67e22", 230, 126, 34}, {"POINT", "#6d4c41", 109, 76, 65},
                          {"PSET", "#d35490", 211, 84, 144},  {"MDI", "#138d90", 19, 141, 144}};
const Colour& colour_of(const std::string& keyword) {
  for (const Colour& c : colours)
    if (keyword == c.keyword) return c;
  // An unknown keyword takes the CURVE entry. The index depends on the table's order, so moving
  // rows changes this fallback.
  return colours[2];
}

}  // namespace

std::vector<vdaKeywordColour> vda_keyword_colours() {
  std::vector<vdaKeywordColour> out;
  for (const Colour& c : colours) out.push_back({c.keyword, c.rgb});
  return out;
}

namespace {

void num(std::string& out, double v) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, std::round(v * 100) / 100, std::chars_format::fixed, 2);
  std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));
  while (text.size() > 1 && text.back() == '0') text.remove_suffix(1);
  // The zeros before the point are out of reach of the loop above, because it stops at the point:
  // 100.00 ends as 100.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  // A small negative such as -0.001 rounds to minus zero and would otherwise be written with its
  // sign.
  if (text == "-0") text = "0";
  out.append(text);
}

std::string xml_text(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Works byte by byte: a control character or a byte from 0x7f up becomes one space, so the
        // output stays valid XML whatever the text holds.
        if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);  // the file's texts are ASCII
        else out += ' ';
    }
  }
  return out;
}

// What one entity draws, in model space.
struct Drawing {
  // The keyword picks the colour, the path's class and the legend row.
  std::string name, keyword;
  std::vector<std::vector<giPoint3>> lines;
  std::vector<giPoint3> points;
};

struct Triangle {
  giPoint3 a, b, c;
  // Mean distance of the corners along the view's toward axis; a larger value is nearer to the
  // viewer.
  double depth;
  int r, g, b_;
};

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t k = 0;
  while (k < s.size() && s[k] == ' ') ++k;
  return s.substr(k);
}

// Only the first header is read. Project and description give "project: description", either one
// alone stands by itself, and the fallback serves when neither says anything. With project "Door"
// and description "UNKNOWN" the title is "Door".
std::string title_of(const vdaFile& file, const std::string& fallback) {
  vdaFileTypeIT it(&file, vdaHeader::id);
  if (++it) {
    auto* h = static_cast<vdaHeader*>(it());
    utString project, description, variants, confidentiality, effective;
    h->part_data(project, description, variants, confidentiality, effective);
    // Writers fill what they do not know with a placeholder, in any case.
    auto given = [](const std::string& field) {
      std::string lower;
      for (char c : field) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      return !lower.empty() && lower != "unknown" && lower != "none" && lower != "n/a" && lower != "-";
    };
    // Trimmed before the test, so that a field of blanks counts as empty and a padded placeholder
    // is still recognised.
    const std::string d = trim(description.str()), p = trim(project.str());
    if (given(d)) return given(p) ? p + ": " + d : d;
    if (given(p)) return p;
  }
  return fallback;
}

// A rough box from the entities' defining values, to choose the tolerance
// before anything is tessellated.
void grow(V& lo, V& hi, const giPoint3& p) {
  // One NaN or absurdly large coordinate would spoil the box for the whole file, so such a point
  // is passed over.
  if (!finite(p) || std::fabs(p.x()) > 1e200 || std::fabs(p.y()) > 1e200 || std::fabs(p.z()) > 1e200) return;
  lo = {std::min(lo.x, p.x()), std::min(lo.y, p.y()), std::min(lo.z, p.z())};
  hi = {std::max(hi.x, p.x()), std::max(hi.y, p.y()), std::max(hi.z, p.z())};
}

// Returns the diagonal of the box. It looks at entities before any placement and ignores the
// filter, so it measures the file rather than what will be drawn.
double rough_size(const vdaFile& file, vdaGeomCache& cache) {
  // The box starts inside out, so the first accepted point sets both corners, and a box that is
  // still inverted at the end shows that no point was accepted.
  V lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  vdaFileIT it(&file, 0);
  while (++it) {
    const vdaObject* e = it();
    if (e->isa(vdaSurf::id)) {
      const vdaSurfEvaluator& s = cache.surf(*static_cast<const vdaSurf*>(e));
      if (s.usable() != 1) continue;
      // A grid of three by three samples, the ends and the middle of each range, is enough for a
      // size that merely sets a tolerance.
      for (double u : {s.u_min(), 0.5 * (s.u_min() + s.u_max()), s.u_max()})
        for (double v : {s.v_min(), 0.5 * (s.v_min() + s.v_max()), s.v_max()}) {
          giPoint3 p;
          if (s.evaluate(u, v, p)) grow(lo, hi, p);
        }
    } else if (e->isa(vdaCurve::id)) {
      const vdaCurveEvaluator& c = cache.curve(*static_cast<const vdaCurve*>(e));
      // Only the two ends of each segment are taken, so a bulge between them is not measured.
      for (int k = 0; k < c.num_segments(); ++k) {
        giPoint3 p;
        c.evaluate_segment(k, 0, p);
        grow(lo, hi, p);
        c.evaluate_segment(k, 1, p);
        grow(lo, hi, p);
      }
    } else if (e->isa(vdaCircle::id)) {
      auto* c = static_cast<const vdaCircle*>(e);
      if (!vda_circle_usable(*c)) continue;
      // Samples the circle at 0, 90, 180 and 270.
      for (int a = 0; a < 360; a += 90) grow(lo, hi, vda_circle_point(*c, a));
    } else if (e->isa(vdaPoint::id)) {
      grow(lo, hi, static_cast<const vdaPoint*>(e)->point());
    } else if (e->isa(vdaPset::id)) {
      auto* s = static_cast<const vdaPset*>(e);
      for (int k = 0; k < s->num_points(); ++k) grow(lo, hi, s->point(k));
    } else if (e->isa(vdaMDI::id)) {
      auto* m = static_cast<const vdaMDI*>(e);
      for (int k = 0; k < m->num_points(); ++k) grow(lo, hi, m->point(k));
    }
  }
  if (hi.x < lo.x) return 1;
  const V d = hi - lo;
  // A file with a single point has a diagonal of zero; the floor keeps the tolerance derived from
  // it above zero.
  return std::max(1e-9, std::sqrt(dot(d, d)));
}

// The CONS that bound a face: drawn as the face's boundary, not again alone.
std::set<const vdaObject*> boundary_curves(const vdaFile& file) {
  // A set, so a curve that bounds two faces is held once, and draw() can look entities up by
  // address.
  std::set<const vdaObject*> curves;
  vdaFileTypeIT faces(&file, vdaFace::id);
  while (++faces) {
    auto* f = static_cast<vdaFace*>(faces());
    for (int b = 0; b < f->num_boundaries(); ++b)
      for (int k = 0; k < f->boundary(b).num_curve_segments(); ++k)
        if (vdaObject* c = f->boundary(b).curve_segment(k).basis_curve()()) curves.insert(c);
  }
  return curves;
}

void place(std::vector<giPoint3>& points, const giXform3* x) {
  if (x)
    for (giPoint3& p : points) p = vda_transform_point(*x, p);
}

// A pale tint of a colour channel, darker as the face turns away.
int tint(int channel, double light_share) { return static_cast<int>((0.45 * 255 + 0.55 * channel) * light_share); }

// Drops the points that cannot be drawn, and the lines left too short.
void drop_undrawable(Drawing& d) {
  // Removing a point from the middle of a line joins its two neighbours directly. Lines are
  // therefore cleaned first and counted afterwards, since cleaning can leave fewer than two
  // points.
  for (auto& l : d.lines) l.erase(std::remove_if(l.begin(), l.end(), [](const giPoint3& p) { return !finite(p); }), l.end());
  d.lines.erase(std::remove_if(d.lines.begin(), d.lines.end(), [](const auto& l) { return l.size() < 2; }), d.lines.end());
  d.points.erase(std::remove_if(d.points.begin(), d.points.end(), [](const giPoint3& p) { return !finite(p); }), d.points.end());
}

// What the picture is made of, entity by entity, in model space.
class Scene {
 public:
  Scene(const vdaFile& file, const vdaRenderOptions& options, vdaRenderReport& report)
      : m_file(file), m_options(options), m_report(report), m_view(make_view(options.view)) {
    // Half a pixel is all a picture can show.
    m_size = rough_size(file, m_cache);
    // A tolerance given by the caller wins. Otherwise a size of 100 on a page of 1000 by 800 gives
    // 100 / 2000 = 0.05. This needs m_size, so rough_size() has to run first.
    m_tess.tolerance = options.tolerance > 0 ? options.tolerance : m_size / (2.0 * std::max(options.width, options.height));
    m_tess.max_face_triangles = 1 << 18;
    m_tess.max_curve_points = 1 << 14;
    if (options.apply_transforms) m_placement = std::make_unique<vdaPlacement>(file);
    m_trimmed = vda_trimmed_surfaces(file);
    m_boundary_cons = boundary_curves(file);
  }

  // Keeps file order, which later becomes the paint order of the paths. When draw() returns false,
  // the entity has been reported already or is deliberately passed over; when it returns true but
  // nothing survives the clean-up, the entity is reported here.
  void draw_all() {
    vdaFileIT it(&m_file, 0);
    while (++it) {
      const vdaObject* e = it();
      if (!m_options.filter.accepts(*e)) continue;
      Drawing d{e->name().str(), e->keyword().str(), {}, {}};
      if (!draw(*e, d)) continue;
      drop_undrawable(d);
      if (!d.lines.empty() || !d.points.empty()) drawings.push_back(std::move(d));
      else leave_out(*e, d, "gives nothing to draw");
    }
  }

  const View& view() const { return m_view; }

  std::vector<Drawing> drawings;
  std::vector<Triangle> triangles;

 private:
  static constexpr int iso_lines = 4;

  const giXform3* placement_of(const vdaObject* e, const vdaObject* fallback = nullptr) const {
    return m_placement ? m_placement->find(e, fallback) : nullptr;
  }

  void leave_out(const vdaObject& e, const Drawing& d, const std::string& why) {
    m_report.refused.push_back({&e, m_file.statement_sequence(&e), d.keyword, d.name, why});
  }

  // False when the entity draws nothing at all.
  bool draw(const vdaObject& e, Drawing& d) {
    if (e.isa(vdaFace::id)) return draw_face(static_cast<const vdaFace&>(e), d);
    if (e.isa(vdaSurf::id)) return draw_surf(static_cast<const vdaSurf&>(e), d);
    vdaPolyline line;
    if (e.isa(vdaCurve::id)) {
      vda_curve_polyline(m_cache.curve(static_cast<const vdaCurve&>(e)), m_tess, line);
    } else if (e.isa(vdaCircle::id)) {
      vda_circle_polyline(static_cast<const vdaCircle&>(e), m_tess, line);
    } else if (e.isa(vdaCons::id)) {
      // Passed over without a report, since the curve is not missing from the picture.
      if (m_boundary_cons.count(&e)) return false;  // drawn as its face's boundary
      auto& cons = static_cast<const vdaCons&>(e);
      vdaObject* basis = cons.basis_surface()();
      if (!basis || !basis->isa(vdaSurf::id)) {
        leave_out(e, d, "its basis is no SURF");
        return false;
      }
      vda_cons_polyline(m_cache.cons(cons), m_cache.surf(*static_cast<vdaSurf*>(basis)), m_tess, line);
    } else if (e.isa(vdaPoint::id)) {
      d.points.push_back(static_cast<const vdaPoint&>(e).point());
      place(d.points, placement_of(&e));
      return true;
    } else if (e.isa(vdaPset::id)) {
      auto& s = static_cast<const vdaPset&>(e);
      for (int k = 0; k < s.num_points(); ++k) d.points.push_back(s.point(k));
      place(d.points, placement_of(&e));
      return true;
    } else if (e.isa(vdaMDI::id)) {
      draw_mdi(static_cast<const vdaMDI&>(e), d);
      return true;
    } else {
      // Other entity types have no picture of their own and are skipped without a report.
      return false;
    }
    // Placement comes after tessellation, so the tolerance holds in the entity's own space and a
    // scaling transform scales the error with it.
    place(line.points, placement_of(&e));
    // A shorter line is not added, which leaves the drawing empty and lets draw_all() report the
    // entity.
    if (line.points.size() >= 2) d.lines.push_back(line.points);
    return true;
  }

  // Its loops and a few iso lines clipped to it; false when it cannot be
  // drawn (and is reported).
  bool draw_face(const vdaFace& face, Drawing& d) {
    vdaFaceRegion region;
    std::string why;
    if (vda_face_region(face, m_cache, m_tess, region, &why) == vdaTessRefused) {
      leave_out(face, d, why);
      return false;
    }
    // The unchecked cast relies on the refusal above having turned away a face without a usable
    // SURF.
    const vdaSurfEvaluator& surf = m_cache.surf(*static_cast<vdaSurf*>(face.basis_surface()()));
    const giXform3* x = placement_of(&face, face.basis_surface()());
    for (const auto& loop : region.loops) {
      std::vector<giPoint3> pts;
      // Runs one step past the end and wraps round, so a loop of 4 points gives 5 and closes on
      // its start. The test for an empty loop also keeps the modulo from dividing by zero.
      for (std::size_t k = 0; k <= loop.size() && !loop.empty(); ++k) {
        giPoint3 p;
        const giPoint2& q = loop[k % loop.size()];
        if (surf.evaluate(q.x(), q.y(), p) && finite(p)) pts.push_back(p);
      }
      place(pts, x);
      if (pts.size() >= 2) d.lines.push_back(std::move(pts));
    }
    add_iso_lines(surf, &region, x, d);
    if (m_options.shaded) {
      vdaMesh mesh;
      vda_region_mesh(surf, region, m_tess, mesh);
      shade(mesh, x, colour_of("FACE"));
    }
    return true;
  }

  // A surface no face trims: its four edges, then the iso lines.
  bool draw_surf(const vdaSurf& s, Drawing& d) {
    // Its faces show it, so it is neither drawn nor reported.
    if (m_trimmed.count(&s)) return false;
    const vdaSurfEvaluator& surf = m_cache.surf(s);
    if (surf.usable() != 1) {
      leave_out(s, d, "its patches cannot be evaluated");
      return false;
    }
    const giXform3* x = placement_of(&s);
    // The edges run round the parameter rectangle: along v_min, up u_max, back along v_max, down
    // u_min. Each is a line of its own, so points that fail on one edge leave the others whole.
    for (int edge = 0; edge < 4; ++edge) {
      std::vector<giPoint3> pts;
      // 65 samples, both corners included, whatever the tolerance.
      for (int k = 0; k <= 64; ++k) {
        const double f = k / 64.0;
        const double u = edge == 0 ? surf.u_min() + f * (surf.u_max() - surf.u_min()) : edge == 1 ? surf.u_max()
                       : edge == 2 ? surf.u_max() - f * (surf.u_max() - surf.u_min()) : surf.u_min();
        const double v = edge == 0 ? surf.v_min() : edge == 1 ? surf.v_min() + f * (surf.v_max() - surf.v_min())
                       : edge == 2 ? surf.v_max() : surf.v_max() - f * (surf.v_max() - surf.v_min());
        giPoint3 p;
        if (surf.evaluate(u, v, p) && finite(p)) pts.push_back(p);
      }
      place(pts, x);
      if (pts.size() >= 2) d.lines.push_back(std::move(pts));
    }
    // Without a region the iso lines have nothing to be clipped to.
    add_iso_lines(surf, nullptr, x, d);
    if (m_options.shaded) {
      vdaMesh mesh;
      vda_surf_mesh(surf, m_tess, mesh);
      shade(mesh, x, colour_of("SURF"));
    }
    return true;
  }

  void add_iso_lines(const vdaSurfEvaluator& surf, const vdaFaceRegion* region, const giXform3* x, Drawing& d) {
    std::vector<vdaPolyline> iso;
    vda_iso_lines(surf, region, iso_lines, m_tess, iso);
    for (auto& l : iso) {
      place(l.points, x);
      d.lines.push_back(std::move(l.points));
    }
  }

  // Each point, and its vector as a stroke a tenth of the part long,
  // whatever its length.
  void draw_mdi(const vdaMDI& m, Drawing& d) {
    const giXform3* x = placement_of(&m);
    // Stops at the smaller count, so that neither the point nor the vector is read out of range.
    for (int k = 0; k < std::min(m.num_points(), m.num_point_vector()); ++k) {
      giPoint3 p = m.point(k);
      giVector3 v = m.vector(k);
      if (x) {
        p = vda_transform_point(*x, p);
        // A direction must not pick up the translation, hence a different function from the one
        // for the point.
        v = vda_transform_vector(*x, v);
      }
      d.points.push_back(p);
      // Unit length first, so a part of size 200 gets strokes of 20. A zero vector stays zero and
      // its stroke ends where it starts.
      const V u = unit({v.x(), v.y(), v.z()});
      const double len = 0.1 * m_size;
      d.lines.push_back({p, giPoint3(p.x() + len * u.x, p.y() + len * u.y, p.z() + len * u.z)});
    }
  }

  // The mesh's triangles, flat shaded in a pale tint of the colour.
  void shade(const vdaMesh& mesh, const giXform3* x, const Colour& c) {
    const View& view = m_view;
    // The light comes from the viewer's side, shifted a little right and further up, so it moves
    // with the view and faces that look straight at the viewer are not the brightest.
    const V light = unit({view.toward.x + 0.3 * view.right.x + 0.5 * view.up.x, view.toward.y + 0.3 * view.right.y + 0.5 * view.up.y,
                          view.toward.z + 0.3 * view.right.z + 0.5 * view.up.z});
    // The limit of 1,048,576 counts triangles over the whole scene; once it is reached the rest
    // lose their shading but keep their lines. Testing t + 2 skips an incomplete last triple.
    for (std::size_t t = 0; t + 2 < mesh.triangles.size() && triangles.size() < (1u << 20); t += 3) {
      giPoint3 p[3];
      for (std::size_t k = 0; k < 3; ++k) {
        p[k] = mesh.positions[static_cast<std::size_t>(mesh.triangles[t + k])];
        if (x) p[k] = vda_transform_point(*x, p[k]);
      }
      const V n = unit(cross(from(p[1]) - from(p[0]), from(p[2]) - from(p[0])));
      // The absolute value lights both sides alike, so the winding of the mesh does not matter.
      // The share runs from 0.45, also used for a triangle without area, to 1; for the FACE red of
      // 192 that is a tint from 99 to 220.
      const double light_share = 0.45 + 0.55 * std::fabs(dot(n, light));
      const double depth = (dot(from(p[0]), view.toward) + dot(from(p[1]), view.toward) + dot(from(p[2]), view.toward)) / 3;
      triangles.push_back({p[0], p[1], p[2], depth, tint(c.r, light_share), tint(c.g, light_share), tint(c.b, light_share)});
    }
  }

  const vdaFile& m_file;
  // Held by reference, as are the file and the report, so all three must outlive the scene.
  const vdaRenderOptions& m_options;
  vdaRenderReport& m_report;
  const View m_view;
  vdaGeomCache m_cache;
  vdaTessOptions m_tess;
  double m_size = 1;
  // Stays null when transforms are not applied, and placement_of() then answers null for every
  // entity.
  std::unique_ptr<vdaPlacement> m_placement;
  std::set<const vdaObject*> m_trimmed, m_boundary_cons;
};

// The projection fitted to the page, below the title and beside the legend.
class Page {
 public:
  static constexpr double top = 44, margin = 16, legend = 150;

  Page(const std::vector<Drawing>& drawings, const View& view, double width, double height)
      : width(width), height(height), m_view(view) {
    for (const Drawing& d : drawings) {
      for (const auto& l : d.lines)
        for (const giPoint3& p : l) extend(p);
      for (const giPoint3& p : d.points) extend(p);
    }
    // Nothing to fit: a unit square stands in for the inverted box, so the scale stays finite.
    if (m_x1 < m_x0) m_x0 = m_y0 = 0, m_x1 = m_y1 = 1;
    const double room_w = std::max(10.0, width - legend - 2 * margin), room_h = std::max(10.0, height - top - margin);
    // A drawing that is a single point or a straight line along one axis has no span in some
    // direction; the floor avoids a division by zero.
    const double span_x = std::max(m_x1 - m_x0, 1e-12), span_y = std::max(m_y1 - m_y0, 1e-12);
    // One scale for both axes keeps the proportions. On a page of 1000 by 800 the room is 818 by
    // 740, so a drawing of 200 by 100 is scaled by min(4.09, 7.4) = 4.09.
    m_scale = std::min(room_w / span_x, room_h / span_y);
    // Half of the unused room goes on each side. In that example the width is filled and the 331
    // left in height puts the top at 44 + 165.5 = 209.5.
    m_ox = margin + (room_w - span_x * m_scale) / 2;
    m_oy = top + (room_h - span_y * m_scale) / 2;
  }
  double sx(const giPoint3& p) const { return m_ox + (dot(from(p), m_view.right) - m_x0) * m_scale; }
  // SVG's y grows downwards, so the height is measured from the top of the box.
  double sy(const giPoint3& p) const { return m_oy + (m_y1 - dot(from(p), m_view.up)) * m_scale; }

  const double width, height;

 private:
  void extend(const giPoint3& p) {
    const V q = from(p);
    const double x = dot(q, m_view.right), y = dot(q, m_view.up);
    // Finite coordinates can still overflow in the projection, and an infinite bound would ruin
    // the scale.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    m_x0 = std::min(m_x0, x);
    m_x1 = std::max(m_x1, x);
    m_y0 = std::min(m_y0, y);
    m_y1 = std::max(m_y1, y);
  }

  // Refers to the view inside the scene, so the scene must outlive the page.
  const View& m_view;
  double m_x0 = 1e300, m_x1 = -1e300, m_y0 = 1e300, m_y1 = -1e300;
  double m_scale = 1, m_ox = 0, m_oy = 0;
};

// Large pictures go out in pieces of about a megabyte.
void flush_if_large(std::string& s, std::ostream& out) {
  // Called after a whole polygon or path, so a piece can exceed the limit by the length of one
  // element. What stays below the limit is left for render() to write.
  if (s.size() > (1 << 20)) {
    out << s;
    s.clear();
  }
}

void write_start(std::string& s, const Page& page, const std::string& title) {
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  num(s, page.width);
  s += "\" height=\"";
  num(s, page.height);
  s += "\" viewBox=\"0 0 ";
  num(s, page.width);
  s += ' ';
  num(s, page.height);
  s += "\">\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  s += "<text x=\"16\" y=\"28\" font-family=\"sans-serif\" font-size=\"18\" fill=\"#222222\">" + xml_text(title) +
       "</text>\n";
}

// The shading, back to front.
void write_shading(std::string& s, std::ostream& out, const Page& page, std::vector<Triangle>& triangles) {
  if (triangles.empty()) return;
  // SVG paints in document order, so the farthest triangle must come first. The caller's vector is
  // reordered in place.
  std::sort(triangles.begin(), triangles.end(), [](const Triangle& a, const Triangle& b) { return a.depth < b.depth; });
  s += "<g class=\"shading\" stroke-width=\"0.3\" stroke-linejoin=\"round\">\n";
  char rgb[8];
  for (const Triangle& t : triangles) {
    // Clamping keeps each channel to two hex digits, so the text fills the 8 bytes exactly: a
    // hash, six digits and the terminator.
    std::snprintf(rgb, sizeof rgb, "#%02x%02x%02x", std::clamp(t.r, 0, 255), std::clamp(t.g, 0, 255), std::clamp(t.b_, 0, 255));
    s += "<polygon points=\"";
    for (const giPoint3* p : {&t.a, &t.b, &t.c}) {
      num(s, page.sx(*p));
      s += ',';
      num(s, page.sy(*p));
      s += ' ';
    }
    // Each point leaves a space behind it; the last one is overwritten by the closing quote.
    s.back() = '"';
    // The stroke in the fill's own colour covers the hairlines that antialiasing leaves between
    // neighbouring polygons.
    s += std::string(" fill=\"") + rgb + "\" stroke=\"" + rgb + "\"/>\n";
    flush_if_large(s, out);
  }
  s += "</g>\n";
}

// One path per entity: its lines, and its points as small squares.
void write_paths(std::string& s, std::ostream& out, const Page& page, const std::vector<Drawing>& drawings) {
  s += "<g fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
  for (const Drawing& d : drawings) {
    const Colour& c = colour_of(d.keyword);
    const bool faint = d.keyword == "FACE" || d.keyword == "SURF";
    s += "<path class=\"" + d.keyword + "\" data-entity=\"" + xml_text(d.name) + "\" stroke=\"" + c.rgb +
         "\" stroke-width=\"" + (faint ? "1" : "1.5") + "\"";
    // Overrides the group's fill of none so that the squares are solid. The strokes of an MDI
    // share this path, but a line of two points has no area to fill.
    if (!d.points.empty()) s += std::string(" fill=\"") + c.rgb + "\"";
    s += " d=\"";
    for (const auto& l : d.lines) {
      for (std::size_t k = 0; k < l.size(); ++k) {
        // Every line starts with a move, so separate lines of one entity are not joined.
        s += k == 0 ? 'M' : 'L';
        num(s, page.sx(l[k]));
        s += ' ';
        num(s, page.sy(l[k]));
      }
    }
    for (const giPoint3& p : d.points) {
      s += 'M';
      // Half of the 5 unit side, so the square is centred on its point. Its size is in page units
      // and does not follow the scale.
      num(s, page.sx(p) - 2.5);
      s += ' ';
      num(s, page.sy(p) - 2.5);
      s += "h5v5h-5z";
    }
    s += "\"/>\n";
    flush_if_large(s, out);
  }
  s += "</g>\n";
}

// The keywords drawn, in the legend's order, with their counts.
void write_legend(std::string& s, const Page& page, const std::vector<Drawing>& drawings) {
  std::map<std::string, int> counts;
  // Counts the entities drawn; refused ones are not in the list.
  for (const Drawing& d : drawings) ++counts[d.keyword];
  s += "<g font-family=\"sans-serif\" font-size=\"13\" fill=\"#222222\">\n";
  double ly = Page::top + 8;
  for (const Colour& c : colours) {
    auto found = counts.find(c.keyword);
    // An absent keyword takes no row, since ly moves on only after a row is written. With FACE and
    // CURVE alone the rows stand at 52 and 72.
    if (found == counts.end()) continue;
    const double lx = page.width - Page::legend + 8;
    s += "<line x1=\"";
    num(s, lx);
    s += "\" y1=\"";
    num(s, ly);
    s += "\" x2=\"";
    num(s, lx + 22);
    s += "\" y2=\"";
    num(s, ly);
    s += std::string("\" stroke=\"") + c.rgb + "\" stroke-width=\"3\"/>\n<text x=\"";
    num(s, lx + 30);
    s += "\" y=\"";
    num(s, ly + 4.5);
    s += "\">" + std::string(c.keyword) + " (" + std::to_string(found->second) + ")</text>\n";
    ly += 20;
  }
  s += "</g>\n";
}

bool render(const vdaFile& file, std::ostream& out, const vdaRenderOptions& options, vdaRenderReport& report) {
  // A copy, because the sides are clamped. The scene's tolerance and the page must both see the
  // clamped values, and the copy has to live as long as the scene that refers to it.
  vdaRenderOptions g = options;
  g.width = std::clamp(g.width, vda_render_min_side, vda_render_max_side);
  g.height = std::clamp(g.height, vda_render_min_side, vda_render_max_side);
  Scene scene(file, g, report);
  scene.draw_all();
  const Page page(scene.drawings, scene.view(), g.width, g.height);
  // Set before any output, so the counts stand even if writing fails.
  report.drawn = scene.drawings.size();
  report.shaded_triangles = scene.triangles.size();
  std::string s;
  write_start(s, page, title_of(file, g.title));
  write_shading(s, out, page, scene.triangles);
  write_paths(s, out, page, scene.drawings);
  write_legend(s, page, scene.drawings);
  s += "</svg>\n";
  out << s;
  // Forces buffered output through, so that a late write error shows in the state returned below.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

// Matches the exact lower case names. On an unknown name the view is left as it was.
bool vda_render_view_of(const std::string& name, vdaRenderView& view) {
  if (name == "iso") view = vdaViewIso;
  else if (name == "front") view = vdaViewFront;
  else if (name == "top") view = vdaViewTop;
  else if (name == "side") view = vdaViewSide;
  else return false;
  return true;
}

bool vda_render_svg(const vdaFile& file, std::ostream& out, const vdaRenderOptions& options,
                    vdaRenderReport& report) {
  // Cleared first, so a failed run does not show the results of an earlier one.
  report = vdaRenderReport();
  vdageom::StreamExceptionsOff quiet(out);
  try {
    // Large pictures are written in pieces, so after a failure the stream may already hold the
    // start of a picture and the report may be partly filled.
    return render(file, out, options, report);
  } catch (...) {  // memory ran out: a failed picture, never a throw
    return false;
  }
}
