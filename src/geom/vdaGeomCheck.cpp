/*
 * Looks for geometric inconsistencies in a file's entities and reports them as issues. One pass
 * over the file sends each entity to the check for its type: gaps between curve segments, gaps
 * along patch seams, surface curves that leave their surface or stray from their 3-D curve, open
 * face boundaries, and circle axes that are not orthonormal. All checks share one tolerance, one
 * report that stops at a limit, and, except for circles, one cache of evaluators. Most of them
 * report only the worst place per entity, along with a count where several were found.
 */
#include "vda/geom/vdaGeomCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "geom_math.h"
#include "vda/entities/vdaEntities.h"
#include "vda/geom/vdaEvaluate.h"
#include "vda/geom/vdaTessellate.h"

using vdageom::V3;

namespace {

// Three significant digits, whatever the locale.
std::string number(double v) {
  // 32 characters are ample for three digits with sign and exponent. 0.012345 becomes 0.0123 and
  // 1234567 becomes 1.23e+06.
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 3);
  return std::string(buffer, r.ptr);
}

// Collects issues in the caller's vector. It holds references to the file and the vector, so both
// must outlive it.
class Findings {
 public:
  Findings(const vdaFile& file, std::vector<vdaGeomIssue>& out, std::size_t limit)
      : m_file(file), m_out(out), m_limit(limit) {}
  void add(const vdaObject& e, const char* code, const std::string& message, bool note = false) {
    // The limit applies to the size of the whole vector, so entries the caller already had in it
    // count too.
    if (m_out.size() >= m_limit) return;
    vdaGeomIssue issue;
    issue.sequence = m_file.statement_sequence(&e);
    issue.name = e.name().str();
    issue.keyword = e.keyword().str();
    issue.code = code;
    issue.note = note;
    issue.message = issue.keyword + " " + issue.name + ": " + message;
    m_out.push_back(std::move(issue));
  }

 private:
  const vdaFile& m_file;
  std::vector<vdaGeomIssue>& m_out;
  std::size_t m_limit;
};

double distance(const giPoint3& a, const giPoint3& b) { return vdageom::norm(vdageom::v3(a) - vdageom::v3(b)); }

// Compares the end of each segment with the start of the next and reports the widest gap once,
// with the number of gaps.
void check_curve(const vdaCurve& curve, double tol, Findings& report, vdaGeomCache& cache) {
  const vdaCurveEvaluator& eval = cache.curve(curve);
  int gaps = 0, worst_at = 0;
  double worst = 0;
  for (int i = 0; i + 1 < eval.num_segments(); ++i) {
    // Stored segments may have lost a neighbour that could not be evaluated. Only segments
    // adjacent in the curve itself are compared, otherwise the hole would be reported as a gap.
    if (eval.segment_source(i + 1) != eval.segment_source(i) + 1) continue;
    giPoint3 a, b;
    eval.evaluate_segment(i, 1, a);
    eval.evaluate_segment(i + 1, 0, b);
    const double d = distance(a, b);
    if (!(d > tol)) continue;
    ++gaps;
    // An infinite distance is taken even when worst is already infinite, where d > worst would
    // fail.
    if (d > worst || !std::isfinite(d)) {
      worst = d;
      // Source indices count from 0 and the message from 1: sources 2 and 3 are reported as
      // segments 3 and 4.
      worst_at = eval.segment_source(i) + 1;
    }
  }
  if (gaps)
    report.add(curve, "curve-gap",
               "segments " + std::to_string(worst_at) + " and " + std::to_string(worst_at + 1) + " part by " +
                   number(worst) + (gaps > 1 ? " (" + std::to_string(gaps) + " gaps above the tolerance)" : ""));
}

void check_surf(const vdaSurf& surf, double tol, Findings& report, vdaGeomCache& cache) {
  const vdaSurfEvaluator& eval = cache.surf(surf);
  if (eval.usable() != 1) return;
  int gaps = 0;
  double worst = 0;
  std::string where;
  // Nine samples put the parameter at 0, 0.125 and so on up to 1, so both corners of the seam are
  // included.
  const int samples = 9;
  for (int j = 0; j < eval.num_patches_in_v(); ++j) {
    for (int i = 0; i < eval.num_patches_in_u(); ++i) {
      if (!eval.patch_usable(i, j)) continue;
      // Looking only at the next patch in u and the next in v visits each inner seam once. At the
      // last column or row patch_usable refuses the neighbour's index.
      for (int direction = 0; direction < 2; ++direction) {
        const int ni = direction == 0 ? i + 1 : i, nj = direction == 0 ? j : j + 1;
        if (!eval.patch_usable(ni, nj)) continue;
        double d = 0;
        for (int k = 0; k < samples; ++k) {
          // Both patches are sampled at the same local parameter along the seam, so the distance
          // is between points of equal parameter.
          const double s = static_cast<double>(k) / (samples - 1);
          giPoint3 a, b;
          if (direction == 0) {
            eval.evaluate_patch(i, j, 1, s, a);
            eval.evaluate_patch(ni, nj, 0, s, b);
          } else {
            eval.evaluate_patch(i, j, s, 1, a);
            eval.evaluate_patch(ni, nj, s, 0, b);
          }
          d = std::max(d, distance(a, b));
        }
        if (!(d > tol)) continue;
        ++gaps;
        if (d > worst) {
          worst = d;
          where = "patches (" + std::to_string(i + 1) + "," + std::to_string(j + 1) + ") and (" +
                  std::to_string(ni + 1) + "," + std::to_string(nj + 1) + ")";
        }
      }
    }
  }
  if (gaps)
    report.add(surf, "surf-gap",
               where + " part by " + number(worst) +
                   (gaps > 1 ? " (" + std::to_string(gaps) + " seams above the tolerance)" : ""));
}

// The distance from p to the nearest point of a polyline.
double distance_to(const std::vector<giPoint3>& line, const giPoint3& p) {
  // An empty line gives HUGE_VAL, so that the std::min in check_cons falls back to the distance at
  // equal parameter. A line of one point is covered by this start value, as the loop then does
  // nothing.
  double best = line.empty() ? HUGE_VAL : distance(line.front(), p);
  for (std::size_t k = 0; k + 1 < line.size(); ++k)
    best = std::min(best, vdageom::segment_distance(vdageom::v3(p), vdageom::v3(line[k]), vdageom::v3(line[k + 1])));
  return best;
}

// Samples the curve in the (u, v) plane for two questions: does it stay within the surface's
// range, and does its image on the surface follow the 3-D curve? Without an evaluable surface
// there is nothing to compare with and it returns silently.
void check_cons(const vdaCons& cons, double tol, Findings& report, vdaGeomCache& cache) {
  // The reference stays in use while the cache is asked for a surface and a curve below, so the
  // cache must not move evaluators it has handed out.
  const vdaConsEvaluator& eval = cache.cons(cons);
  if (eval.num_segments() == 0) return;
  vdaObject* basis = cons.basis_surface()();
  if (!basis || !basis->isa(vdaSurf::id)) return;
  const vdaSurfEvaluator& surf = cache.surf(*static_cast<vdaSurf*>(basis));
  if (surf.usable() != 1) return;
  // Stays null when there is no usable 3-D curve; then only the range is checked.
  const vdaCurveEvaluator* curve = nullptr;
  if (vdaObject* c = cons.curve_3d()(); c && c->isa(vdaCurve::id)) {
    curve = &cache.curve(*static_cast<vdaCurve*>(c));
    if (curve->num_segments() == 0) curve = nullptr;
  }
  // Slack for rounding at the edge: a billionth of the range, but no less than 1e-9. A range of
  // 1000 gives 1e-6.
  const double du = 1e-9 * std::max(1.0, surf.u_max() - surf.u_min());
  const double dv = 1e-9 * std::max(1.0, surf.v_max() - surf.v_min());
  double outside = 0, stray = 0, at_equal_parameter = 0;
  giPoint2 outside_at;
  // The 3-D curve as a polyline far finer than the tolerance, made only
  // when a point lies off the curve's point of equal parameter: nearer
  // than that no point of the curve can be farther.
  std::vector<giPoint3> fine;
  bool made = false;
  auto to_curve = [&](const giPoint3& p) {
    if (!made) {
      made = true;
      vdaTessOptions options;
      // The polyline's own error counts towards the distance, so it is held well below the
      // tolerance: 0.0005 for a tolerance of 0.01.
      options.tolerance = tol / 20;
      options.max_curve_points = 1 << 13;
      vdaPolyline line;
      vda_curve_polyline(*curve, options, line);
      fine = std::move(line.points);
    }
    return distance_to(fine, p);
  };
  for (int i = 0; i < eval.num_segments(); ++i) {
    // The number of samples grows with the polynomial's order; order 4 gives 17 points, both
    // segment ends included.
    const int samples = 4 * eval.segment_order(i) + 1;
    for (int k = 0; k < samples; ++k) {
      const double tau = eval.segment_start(i) + (eval.segment_end(i) - eval.segment_start(i)) * k / (samples - 1);
      giPoint2 uv;
      eval.evaluate(tau, uv);
      // Positive only beyond the slack. For a range of 0 to 10, uv.x() = 10.5 gives 0.5 less du;
      // any point inside gives a negative number.
      const double ou = std::max(surf.u_min() - du - uv.x(), uv.x() - surf.u_max() - du);
      const double ov = std::max(surf.v_min() - dv - uv.y(), uv.y() - surf.v_max() - dv);
      const double o = std::max(ou, ov);
      if (o > outside) {
        outside = o;
        outside_at = uv;
      }
      if (!curve) continue;
      giPoint3 p, q;
      // surf.evaluate clamps to the surface's range, so for a (u, v) outside it p lies on the
      // edge. Samples on skipped patches are passed over.
      if (!surf.evaluate(uv.x(), uv.y(), p) || !curve->evaluate(eval.curve_parameter(tau), q)) continue;
      const double d = distance(p, q);
      at_equal_parameter = std::max(at_equal_parameter, d);
      // The costly search of the polyline runs only if the points of equal parameter are too far
      // apart. Taking the smaller distance means the search can lower the result but not raise it.
      stray = std::max(stray, d > tol ? std::min(d, to_curve(p)) : d);
    }
  }
  if (outside > 0)
    report.add(cons, "cons-outside-surface",
               "(u, v) = (" + number(outside_at.x()) + ", " + number(outside_at.y()) + ") lies outside the SURF's range [" +
                   number(surf.u_min()) + ", " + number(surf.u_max()) + "] x [" + number(surf.v_min()) + ", " +
                   number(surf.v_max()) + "]");
  if (stray > tol)
    report.add(cons, "cons-off-curve",
               "its points on the SURF lie up to " + number(stray) + " from its 3-D curve");
  else if (at_equal_parameter > tol)
    report.add(cons, "cons-parameter-differs",
               "its points on the SURF lie on its 3-D curve, but up to " + number(at_equal_parameter) +
                   " from the curve's point of equal parameter: the two are parametrised differently",
               true);
}

// Finds the largest gap between consecutive pieces of each boundary, measured in space on the
// surface and not in (u, v).
void check_face(const vdaFace& face, double tol, Findings& report, vdaGeomCache& cache) {
  vdaObject* basis = face.basis_surface()();
  if (!basis || !basis->isa(vdaSurf::id)) return;
  const vdaSurfEvaluator& surf = cache.surf(*static_cast<vdaSurf*>(basis));
  if (surf.usable() != 1) return;
  for (int b = 0; b < face.num_boundaries(); ++b) {
    const vdaBoundary& boundary = face.boundary(b);
    const int n = boundary.num_curve_segments();
    struct Ends {
      giPoint3 start, end;
      bool ok;
    };
    std::vector<Ends> ends;
    for (int k = 0; k < n; ++k) {
      const vdaTrimmedCurve& piece = boundary.curve_segment(k);
      // A piece starts as not ok and stays so unless its basis is a CONS and both ends can be
      // evaluated. Joints that touch such a piece are left out of the comparison.
      Ends e{{}, {}, false};
      vdaObject* c = piece.basis_curve()();
      if (c && c->isa(vdaCons::id)) {
        const vdaConsEvaluator& cons = cache.cons(*static_cast<vdaCons*>(c));
        giPoint2 a, z;
        e.ok = cons.evaluate(piece.start_parameter(), a) && cons.evaluate(piece.end_parameter(), z) &&
               surf.evaluate(a.x(), a.y(), e.start) && surf.evaluate(z.x(), z.y(), e.end);
      }
      ends.push_back(e);
    }
    double worst = 0;
    int worst_at = -1;
    for (int k = 0; k < n; ++k) {
      const Ends& a = ends[static_cast<std::size_t>(k)];
      // The modulo closes the loop: with three pieces, the last is compared with piece 0. A single
      // piece is compared with itself, its end against its own start.
      const Ends& z = ends[static_cast<std::size_t>((k + 1) % n)];
      if (!a.ok || !z.ok) continue;
      const double d = distance(a.end, z.start);
      if (d > worst) {
        worst = d;
        worst_at = k;
      }
    }
    if (worst > tol && worst_at >= 0) {
      const std::string which = n == 1 ? "its piece's ends" :
                                "pieces " + std::to_string(worst_at + 1) + " and " + std::to_string((worst_at + 1) % n + 1);
      report.add(face, "face-loop-open",
                 "boundary " + std::to_string(b + 1) + " does not close: " + which + " part by " + number(worst));
    }
  }
}

void check_circle(const vdaCircle& circle, double tol, Findings& report) {
  if (!vda_circle_usable(circle)) return;
  const V3 v = vdageom::v3(circle.plane_v()), w = vdageom::v3(circle.plane_w());
  const double lv = vdageom::norm(v), lw = vdageom::norm(w), vw = vdageom::dot(v, w);
  // The largest of the two length errors and the cosine-like product V.W; it is 0 for perfect
  // axes. With a radius of 100, |V| = 1.0005 moves points by 0.05, which exceeds a tolerance of
  // 0.01. A zero radius would hide every error, so there the deviation itself is tested against
  // 1e-3.
  const double deviation = std::max({std::fabs(lv - 1), std::fabs(lw - 1), std::fabs(vw)});
  // What matters is how far the drawn points move: r times the deviation.
  if (std::fabs(circle.radius()) * deviation > tol || (deviation > 1e-3 && !(std::fabs(circle.radius()) > 0)))
    report.add(circle, "circle-not-orthonormal",
               "V and W are not orthonormal (|V| = " + number(lv) + ", |W| = " + number(lw) + ", V.W = " + number(vw) + ")");
}

}  // namespace

// A tolerance that is zero, negative or not finite is replaced by 0.01. Issues are appended to
// out, which is not cleared.
void vda_check_shapes(const vdaFile& file, double tolerance, std::vector<vdaGeomIssue>& out, std::size_t limit) {
  if (!(tolerance > 0) || !std::isfinite(tolerance)) tolerance = 0.01;
  Findings report(file, out, limit);
  // One cache serves the whole pass, because a SURF is needed for its own check and again for the
  // CONS and FACE that refer to it.
  vdaGeomCache cache;
  vdaFileIT it(&file, 0);
  while (++it) {
    const vdaObject* e = it();
    if (e->isa(vdaCurve::id)) {
      check_curve(*static_cast<const vdaCurve*>(e), tolerance, report, cache);
    } else if (e->isa(vdaSurf::id)) {
      check_surf(*static_cast<const vdaSurf*>(e), tolerance, report, cache);
    } else if (e->isa(vdaCons::id)) {
      check_cons(*static_cast<const vdaCons*>(e), tolerance, report, cache);
    } else if (e->isa(vdaFace::id)) {
      check_face(*static_cast<const vdaFace*>(e), tolerance, report, cache);
    } else if (e->isa(vdaCircle::id)) {
      check_circle(*static_cast<const vdaCircle*>(e), tolerance, report);
    }
  }
}
