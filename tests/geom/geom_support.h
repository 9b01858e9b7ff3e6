// Builders for the geometry tests: entities made through the library's
// setters, in a file of their own.
#ifndef VDA_TESTS_GEOM_GEOM_SUPPORT_H
#define VDA_TESTS_GEOM_GEOM_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "vda/geom/vdaGeom.h"
#include "vda/vda.h"

namespace geomtest {

constexpr double pi = 3.14159265358979323846;

/// A patch of the given orders whose coefficient (p, q) is f(p, q).
inline vdaSurfPatch patch(int ku, int kv, const std::function<giPoint3(int, int)>& f) {
  vdaSurfPatch p;
  p.set_order(ku, kv);
  for (int q = 0; q < kv; ++q)
    for (int r = 0; r < ku; ++r) p.set_coeffs(r, q, f(r, q));
  return p;
}

/// A surface of one patch over [u0, u1] x [v0, v1].
inline vdaSurf* one_patch_surf(const vdaSurfPatch& proto, double u0 = 0, double u1 = 1, double v0 = 0, double v1 = 1) {
  auto* s = new vdaSurf;
  s->set_num_patches(1, 1);
  vdaSurfPatch p = proto;
  p.set_u_parameters(u0, u1);
  p.set_v_parameters(v0, v1);
  s->set_patch(0, 0, p);
  return s;
}

/// The plane S(s, t) = (s + k s^2, t, 0) over [0, 10]^2, in nu x nv patches
/// (each patch re-expressed in its local parameters).
inline vdaSurf* stretched_plane(int nu, int nv, double k) {
  auto* s = new vdaSurf;
  s->set_num_patches(nu, nv);
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      const double s0 = 10.0 * i / nu, ws = 10.0 / nu, t0 = 10.0 * j / nv, wt = 10.0 / nv;
      // x = (s0 + ws u) + k (s0 + ws u)^2, y = t0 + wt v.
      vdaSurfPatch p = patch(3, 2, [&](int r, int q) {
        double x = 0, y = 0;
        if (q == 0 && r == 0) x = s0 + k * s0 * s0, y = t0;
        if (q == 0 && r == 1) x = ws + 2 * k * s0 * ws;
        if (q == 0 && r == 2) x = k * ws * ws;
        if (q == 1 && r == 0) y = wt;
        return giPoint3(x, y, 0);
      });
      p.set_u_parameters(s0, s0 + ws);
      p.set_v_parameters(t0, t0 + wt);
      s->set_patch(i, j, p);
    }
  }
  return s;
}

/// A CONS of straight order-2 segments through the points, one per edge,
/// over tau = 0, 1, 2, ...
inline vdaCons* polygon_cons(vdaSurf* surf, const std::vector<giPoint2>& points, bool closed = true) {
  auto* c = new vdaCons;
  c->set_basis_surface(vdaObjectPtr(surf));
  const int n = static_cast<int>(points.size()) - (closed ? 0 : 1);
  for (int k = 0; k < n; ++k) {
    const giPoint2& a = points[static_cast<std::size_t>(k)];
    const giPoint2& b = points[static_cast<std::size_t>((k + 1) % points.size())];
    vdaConsSegment seg;
    seg.set_order(2);
    seg.set_coeffs(0, a);
    seg.set_coeffs(1, giPoint2(b.x() - a.x(), b.y() - a.y()));
    seg.set_parameters(k, k + 1);
    c->set_segment(k, seg);
  }
  c->set_parameters(0, n);
  return c;
}

/// A circle of radius r about (cu, cv) in (u, v) as four cubic segments
/// (the usual quarter-arc approximation), counter-clockwise unless
/// `clockwise`.
inline vdaCons* circle_cons(vdaSurf* surf, double cu, double cv, double r, bool clockwise) {
  auto* c = new vdaCons;
  c->set_basis_surface(vdaObjectPtr(surf));
  const double k = 4.0 / 3.0 * std::tan(pi / 8);
  for (int q = 0; q < 4; ++q) {
    const double a0 = (clockwise ? -1 : 1) * q * pi / 2, a1 = (clockwise ? -1 : 1) * (q + 1) * pi / 2;
    const double dir = clockwise ? -1 : 1;
    const giPoint2 p0(cu + r * std::cos(a0), cv + r * std::sin(a0)), p3(cu + r * std::cos(a1), cv + r * std::sin(a1));
    const giPoint2 p1(p0.x() - dir * k * r * std::sin(a0), p0.y() + dir * k * r * std::cos(a0));
    const giPoint2 p2(p3.x() + dir * k * r * std::sin(a1), p3.y() - dir * k * r * std::cos(a1));
    vdaConsSegment seg;
    seg.set_order(4);
    auto power = [&](double b0, double b1, double b2, double b3, int i) {
      const double a[4] = {b0, 3 * (b1 - b0), 3 * (b0 - 2 * b1 + b2), -b0 + 3 * b1 - 3 * b2 + b3};
      return a[i];
    };
    for (int i = 0; i < 4; ++i)
      seg.set_coeffs(i, giPoint2(power(p0.x(), p1.x(), p2.x(), p3.x(), i), power(p0.y(), p1.y(), p2.y(), p3.y(), i)));
    seg.set_parameters(q, q + 1);
    c->set_segment(q, seg);
  }
  c->set_parameters(0, 4);
  return c;
}

/// A face on `surf` with one boundary per CONS, each piece the CONS's whole
/// range (run backwards when `reversed` says so).
inline vdaFace* face_of(vdaSurf* surf, const std::vector<vdaCons*>& loops, const std::vector<bool>& reversed = {}) {
  auto* f = new vdaFace;
  f->set_basis_surface(vdaObjectPtr(surf));
  for (std::size_t l = 0; l < loops.size(); ++l) {
    vdaBoundary b;
    vdaTrimmedCurve piece;
    piece.set_basis_curve(vdaObjectPtr(loops[l]));
    const double end = loops[l]->segment(loops[l]->num_segments() - 1).end_parameter();
    const bool back = l < reversed.size() && reversed[l];
    piece.set_parameters(back ? end : 0, back ? 0 : end);
    b.set_curve_segment(0, piece);
    f->set_boundary(static_cast<int>(l), b);
  }
  return f;
}

// The largest distance between the mesh and the surface at the same
// parameters, sampled inside every triangle and at a corner.
inline double interpolation_error(const vdaMesh& m, const vdaSurfEvaluator& s) {
  double worst = 0;
  const double bary[][3] = {{1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5},
                            {0.7, 0.2, 0.1}, {0.1, 0.7, 0.2}, {0.2, 0.1, 0.7}, {1, 0, 0}};
  for (std::size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
    for (const auto& b : bary) {
      double u = 0, v = 0, x = 0, y = 0, z = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        const auto i = static_cast<std::size_t>(m.triangles[t + k]);
        u += b[k] * m.parameters[i].x();
        v += b[k] * m.parameters[i].y();
        x += b[k] * m.positions[i].x();
        y += b[k] * m.positions[i].y();
        z += b[k] * m.positions[i].z();
      }
      giPoint3 p;
      s.evaluate(u, v, p);
      worst = std::max(worst, std::hypot(p.x() - x, p.y() - y, p.z() - z));
    }
  }
  return worst;
}

inline double triangle_area(const giPoint3& a, const giPoint3& b, const giPoint3& c) {
  const double ux = b.x() - a.x(), uy = b.y() - a.y(), uz = b.z() - a.z();
  const double vx = c.x() - a.x(), vy = c.y() - a.y(), vz = c.z() - a.z();
  const double x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

inline double mesh_area(const vdaMesh& m) {
  double a = 0;
  for (std::size_t t = 0; t + 2 < m.triangles.size(); t += 3)
    a += triangle_area(m.positions[static_cast<std::size_t>(m.triangles[t])], m.positions[static_cast<std::size_t>(m.triangles[t + 1])],
                       m.positions[static_cast<std::size_t>(m.triangles[t + 2])]);
  return a;
}

/// Edges used by exactly one triangle, and edges used by more than two, or
/// twice in the same direction (a fold or a crack).
struct EdgeCount {
  int open = 0, bad = 0;
};
inline EdgeCount count_edges(const vdaMesh& m) {
  std::map<std::pair<int, int>, int> directed;
  for (std::size_t t = 0; t + 2 < m.triangles.size(); t += 3)
    for (int k = 0; k < 3; ++k) ++directed[{m.triangles[t + static_cast<std::size_t>(k)], m.triangles[t + static_cast<std::size_t>((k + 1) % 3)]}];
  EdgeCount c;
  for (const auto& [e, n] : directed) {
    if (n > 1) ++c.bad;
    if (!directed.count({e.second, e.first})) ++c.open;
  }
  return c;
}

/// The directed edges no triangle runs the other way: the mesh's outline.
inline std::vector<std::pair<int, int>> open_edges(const vdaMesh& m) {
  std::set<std::pair<int, int>> directed;
  for (std::size_t t = 0; t + 2 < m.triangles.size(); t += 3)
    for (int k = 0; k < 3; ++k)
      directed.insert({m.triangles[t + static_cast<std::size_t>(k)], m.triangles[t + static_cast<std::size_t>((k + 1) % 3)]});
  std::vector<std::pair<int, int>> out;
  for (const auto& e : directed)
    if (!directed.count({e.second, e.first})) out.push_back(e);
  return out;
}

/// Distance in (u, v) of p from the closed polyline.
inline double loop_distance(const std::vector<giPoint2>& loop, const giPoint2& p) {
  double best = 1e300;
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const giPoint2& a = loop[k];
    const giPoint2& b = loop[(k + 1) % loop.size()];
    const double dx = b.x() - a.x(), dy = b.y() - a.y(), len2 = dx * dx + dy * dy;
    double s = len2 > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2 : 0;
    s = std::max(0.0, std::min(1.0, s));
    best = std::min(best, std::hypot(p.x() - a.x() - s * dx, p.y() - a.y() - s * dy));
  }
  return best;
}

}  // namespace geomtest

#endif
