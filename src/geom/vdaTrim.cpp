// Trimmed faces: the loops of a face in (u, v), and the mesh of the part of
// the surface inside them.
//
// The mesh is made on the surface's grid. Loop edges are cut at every grid
// line, so each piece lies in one cell. Each grid row is swept upwards:
// between consecutive piece ends the active pieces, ordered by u, bound
// the inside intervals by the even-odd rule, and each interval gives one
// trapezoid per cell it spans. Trapezoids whose sides stay the same pieces
// or grid lines from one level to the next grow instead of starting anew.
// Every trapezoid corner is registered on the lines and pieces it lies on,
// so a trapezoid picks up its neighbours' corners along its sides and no
// vertex ends inside another triangle's edge.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "geom_math.h"
#include "grid.h"
#include "vda/geom/vdaTessellate.h"

namespace vdageom {
void cons_samples(const vdaConsEvaluator& cons, const vdaSurfEvaluator& surf, double from, double to,
                  double tolerance, int max_points, int per_segment, std::vector<giPoint2>& uv,
                  std::vector<giPoint3>* points, bool& coarse);
}

namespace {

double positive_tolerance(double t) { return std::isfinite(t) && t > 0 ? t : 0.01; }

struct Crossing {
  double x;
  bool outer;
};

// The crossings of the loops with the line y = c (or x = c when `vertical`),
// each edge counted on the half-open range [min, max) of the other
// coordinate, so a vertex on the line counts once or twice as the loop
// passes or turns there.
void crossings(const vdaFaceRegion& region, double c, bool vertical, std::vector<Crossing>& out) {
  out.clear();
  for (std::size_t l = 0; l < region.loops.size(); ++l) {
    const auto& loop = region.loops[l];
    const std::size_t n = loop.size();
    for (std::size_t k = 0; k < n; ++k) {
      const giPoint2& p = loop[k];
      const giPoint2& q = loop[(k + 1) % n];
      const double py = vertical ? p.x() : p.y(), qy = vertical ? q.x() : q.y();
      const double px = vertical ? p.y() : p.x(), qx = vertical ? q.y() : q.x();
      if (py == qy) continue;
      const double lo = std::min(py, qy), hi = std::max(py, qy);
      if (!(c >= lo && c < hi)) continue;
      out.push_back({px + (c - py) / (qy - py) * (qx - px), l == 0});
    }
  }
  std::sort(out.begin(), out.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
}

void intervals(const vdaFaceRegion& region, double c, bool vertical, std::vector<double>& pairs) {
  pairs.clear();
  std::vector<Crossing> cs;
  crossings(region, c, vertical, cs);
  bool all = false, outer = false;
  for (std::size_t k = 0; k + 1 < cs.size(); ++k) {
    all = !all;
    if (cs[k].outer) outer = !outer;
    if (all && outer && cs[k + 1].x > cs[k].x) {
      pairs.push_back(cs[k].x);
      pairs.push_back(cs[k + 1].x);
    }
  }
}

}  // namespace

int vdaFaceRegion::contains(double u, double v) const {
  std::vector<double> pairs;
  intervals(*this, v, false, pairs);
  for (std::size_t k = 0; k + 1 < pairs.size(); k += 2)
    if (u >= pairs[k] && u <= pairs[k + 1]) return 1;
  return 0;
}

void vdaFaceRegion::intervals_at_v(double v, std::vector<double>& pairs) const { intervals(*this, v, false, pairs); }
void vdaFaceRegion::intervals_at_u(double u, std::vector<double>& pairs) const { intervals(*this, u, true, pairs); }

// --- loops -------------------------------------------------------------------

vdaTessStatus vda_face_region(const vdaFace& face, vdaGeomCache& cache, const vdaTessOptions& options,
                              vdaFaceRegion& out, std::string* why) {
  out = vdaFaceRegion();
  auto refuse = [&](const std::string& reason) {
    if (why) *why = reason;
    out.loops.clear();
    return vdaTessRefused;
  };
  vdaObject* basis = face.basis_surface()();
  if (!basis || !basis->isa(vdaSurf::id)) return refuse("its basis surface is no SURF");
  const vdaSurfEvaluator& surf = cache.surf(*static_cast<vdaSurf*>(basis));
  if (surf.usable() != 1) return refuse("its SURF has no evaluable patch");
  if (face.num_boundaries() == 0) {
    out.whole_surface = true;
    out.loops.push_back({{surf.u_min(), surf.v_min()}, {surf.u_max(), surf.v_min()}, {surf.u_max(), surf.v_max()},
                         {surf.u_min(), surf.v_max()}});
    return vdaTessDone;
  }
  long long pieces = 0;
  for (int b = 0; b < face.num_boundaries(); ++b) pieces += face.boundary(b).num_curve_segments();
  const long long budget = std::max(16, options.max_boundary_points);
  if (pieces > budget) return refuse("more boundary pieces than the boundary cap allows");
  // Half the tolerance goes to the boundary, half to the triangles.
  const double tol = positive_tolerance(options.tolerance) / 2;
  bool coarse = false;
  long long used = 0;
  for (int b = 0; b < face.num_boundaries(); ++b) {
    const vdaBoundary& boundary = face.boundary(b);
    std::vector<giPoint2> loop;
    giPoint3 first_point, last_point;
    bool have_first = false, have_last = false;
    for (int k = 0; k < boundary.num_curve_segments(); ++k) {
      const vdaTrimmedCurve& piece = boundary.curve_segment(k);
      vdaObject* curve = piece.basis_curve()();
      const std::string where = "boundary " + std::to_string(b + 1) + " piece " + std::to_string(k + 1);
      if (!curve || !curve->isa(vdaCons::id)) return refuse(where + " names no CONS");
      const vdaConsEvaluator& cons = cache.cons(*static_cast<vdaCons*>(curve));
      if (cons.num_segments() == 0) return refuse(where + ": its CONS has no evaluable segment");
      if (!std::isfinite(piece.start_parameter()) || !std::isfinite(piece.end_parameter()))
        return refuse(where + ": parameters are not finite");
      std::vector<giPoint2> uv;
      std::vector<giPoint3> points;
      const long long left = std::max(2LL, budget - used - (pieces - k - 1));
      vdageom::cons_samples(cons, surf, piece.start_parameter(), piece.end_parameter(), tol,
                            static_cast<int>(std::min<long long>(left, 1 << 30)), options.max_segment_points, uv, &points,
                            coarse);
      used += static_cast<long long>(uv.size());
      if (uv.empty()) continue;
      giPoint3 start, end;
      const bool has_start = surf.evaluate(uv.front().x(), uv.front().y(), start);
      const bool has_end = surf.evaluate(uv.back().x(), uv.back().y(), end);
      if (have_last && has_start)
        out.largest_gap = std::max(out.largest_gap, vdageom::norm(vdageom::v3(start) - vdageom::v3(last_point)));
      if (!have_first && has_start) {
        first_point = start;
        have_first = true;
      }
      have_last = has_end;
      last_point = end;
      for (const giPoint2& p : uv) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
        if (!loop.empty() && loop.back() == p) continue;
        loop.push_back(p);
      }
    }
    if (have_first && have_last)
      out.largest_gap = std::max(out.largest_gap, vdageom::norm(vdageom::v3(first_point) - vdageom::v3(last_point)));
    while (loop.size() > 1 && loop.back() == loop.front()) loop.pop_back();
    out.loops.push_back(std::move(loop));
  }
  if (out.loops.empty() || out.loops.front().size() < 3) return vdaTessEmpty;
  return coarse ? vdaTessCoarse : vdaTessDone;
}

// --- the trimmed mesh --------------------------------------------------------

namespace {

using vdageom::Grid;

struct Piece {
  double xa, ya, xb, yb;  // ya < yb
  int col_left, col_right, row;
  bool outer, vertical;
  double x_at(double y) const {
    if (y <= ya) return xa;
    if (y >= yb) return xb;
    const double x = xa + (y - ya) / (yb - ya) * (xb - xa);
    return std::max(std::min(xa, xb), std::min(std::max(xa, xb), x));
  }
};

struct Trapezoid {
  int col, row, left, right;  // a side is a piece (>= 0) or grid line -1 - k
  double yb, yt;
};

constexpr int grid_side(int line) { return -1 - line; }

std::vector<giPoint2> clip_to_rectangle(const std::vector<giPoint2>& loop, double x0, double x1, double y0,
                                        double y1) {
  // Sutherland-Hodgman, one half-plane at a time. It keeps the winding of
  // every point inside the rectangle, so the even-odd region is the same.
  std::vector<giPoint2> in = loop, out;
  for (int side = 0; side < 4 && !in.empty(); ++side) {
    out.clear();
    auto inside = [&](const giPoint2& p) {
      switch (side) {
        case 0: return p.x() >= x0;
        case 1: return p.x() <= x1;
        case 2: return p.y() >= y0;
        default: return p.y() <= y1;
      }
    };
    auto cut = [&](const giPoint2& p, const giPoint2& q) {
      if (side < 2) {
        const double x = side == 0 ? x0 : x1;
        const double t = (x - p.x()) / (q.x() - p.x());
        return giPoint2(x, p.y() + t * (q.y() - p.y()));
      }
      const double y = side == 2 ? y0 : y1;
      const double t = (y - p.y()) / (q.y() - p.y());
      return giPoint2(p.x() + t * (q.x() - p.x()), y);
    };
    for (std::size_t k = 0; k < in.size(); ++k) {
      const giPoint2& p = in[k];
      const giPoint2& q = in[(k + 1) % in.size()];
      const bool pi = inside(p), qi = inside(q);
      if (pi) out.push_back(p);
      if (pi != qi) out.push_back(cut(p, q));
    }
    in.swap(out);
  }
  return in;
}

class TrimMesher {
 public:
  TrimMesher(const vdaSurfEvaluator& surf, const Grid& grid, const vdaTessOptions& options)
      : m_surf(surf), m_grid(grid), m_normals(options.normals), m_max_triangles(std::max(2, options.max_face_triangles)),
        m_max_pieces(std::max(16, options.max_boundary_points) * 4LL) {}

  std::string failure;

  bool add_loop(const std::vector<giPoint2>& loop, bool outer) {
    const std::size_t n = loop.size();
    for (std::size_t k = 0; k < n; ++k)
      if (!split_edge(loop[k], loop[(k + 1) % n], outer)) return false;
    return true;
  }

  bool sweep() {
    m_rows.assign(static_cast<std::size_t>(m_grid.rows()), {});
    m_cut.assign(static_cast<std::size_t>(m_grid.rows()) * static_cast<std::size_t>(m_grid.columns()), 0);
    for (std::size_t p = 0; p < m_pieces.size(); ++p) {
      const Piece& piece = m_pieces[p];
      m_rows[static_cast<std::size_t>(piece.row)].push_back(static_cast<int>(p));
      m_cut[cell(piece.col_left, piece.row)] = 1;
      m_cut[cell(piece.col_right, piece.row)] = 1;
    }
    for (int r = 0; r < m_grid.rows(); ++r)
      if (!sweep_row(r)) return false;
    return true;
  }

  void triangulate(vdaMesh& out);

 private:
  bool split_edge(giPoint2 p, giPoint2 q, bool outer);
  bool sweep_row(int r);
  int vertex(double x, double y, int col, int row);
  double side_x(int side, double y) const {
    return side >= 0 ? m_pieces[static_cast<std::size_t>(side)].x_at(y) : m_grid.u[static_cast<std::size_t>(-1 - side)];
  }
  // Where a side's points are registered: vertical lines by u, slanted
  // pieces by index.
  struct Line {
    int kind;  // 0 horizontal (by v), 1 vertical (by u), 2 a slanted piece
    std::uint64_t key;
  };
  Line side_line(int side) const;
  void enter(const Line& line, double along, int id) { m_registry.push_back({line.kind, line.key, along, id}); }
  /// The ids registered on `line` with `lo <= along <= hi` (or strictly
  /// between when not `inclusive`), in order along the line.
  void along(const Line& line, double lo, double hi, bool inclusive, std::vector<int>& ids) const;

  std::size_t cell(int col, int row) const {
    return static_cast<std::size_t>(col) + static_cast<std::size_t>(m_grid.columns()) * static_cast<std::size_t>(row);
  }
  bool cut(int col, int row) const {
    return col >= 0 && row >= 0 && col < m_grid.columns() && row < m_grid.rows() && m_cut[cell(col, row)];
  }

  const vdaSurfEvaluator& m_surf;
  const Grid& m_grid;
  bool m_normals;
  std::vector<char> m_cut;                 // cells that hold a piece
  std::vector<int> m_corner_ids;           // grid corners, (nc + 1) by (nr + 1)
  long long m_max_triangles, m_max_pieces;
  long long m_work = 0;
  std::vector<Piece> m_pieces;
  std::vector<std::vector<int>> m_rows;
  std::vector<Trapezoid> m_trapezoids;
  // Every trapezoid corner on every line it lies on, sorted once.
  struct Entry {
    int kind;
    std::uint64_t key;
    double along;
    int id;
    bool operator<(const Entry& o) const {
      if (kind != o.kind) return kind < o.kind;
      if (key != o.key) return key < o.key;
      if (along != o.along) return along < o.along;
      return id < o.id;
    }
    bool operator==(const Entry& o) const { return kind == o.kind && key == o.key && along == o.along && id == o.id; }
  };
  std::vector<Entry> m_registry;
  // Buffers of the row sweep, kept from row to row.
  struct Open {
    int col, left, right;
    double yb;
    bool operator<(const Open& o) const {
      if (col != o.col) return col < o.col;
      if (left != o.left) return left < o.left;
      return right < o.right;
    }
  };
  std::vector<double> m_levels;
  std::vector<int> m_by_start;
  std::vector<Open> m_open, m_items, m_next;
  std::vector<std::pair<int, int>> m_full_ranges, m_full_prev;  // [first, last) columns
  std::vector<double> m_full_since;  // where each covered column's trapezoid began
  struct Key {
    std::uint64_t x, y;
    bool operator==(const Key& o) const { return x == o.x && y == o.y; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return std::hash<std::uint64_t>()(k.x * 0x9E3779B97F4A7C15ull ^ k.y); }
  };
  std::unordered_map<Key, int, KeyHash> m_ids;
  struct Vertex {
    double x, y;
    int col, row;
  };
  std::vector<Vertex> m_vertices;
};

std::uint64_t bits(double d) {
  if (d == 0) d = 0;  // -0 and +0 are one point
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TrimMesher::Line TrimMesher::side_line(int side) const {
  if (side < 0) return {1, bits(m_grid.u[static_cast<std::size_t>(-1 - side)])};
  const Piece& p = m_pieces[static_cast<std::size_t>(side)];
  if (p.vertical) return {1, bits(p.xa)};
  return {2, static_cast<std::uint64_t>(side)};
}

void TrimMesher::along(const Line& line, double lo, double hi, bool inclusive, std::vector<int>& ids) const {
  ids.clear();
  auto it = std::lower_bound(m_registry.begin(), m_registry.end(), Entry{line.kind, line.key, lo, -1});
  for (; it != m_registry.end() && it->kind == line.kind && it->key == line.key && it->along <= hi; ++it) {
    if (!inclusive && (it->along == lo || it->along == hi)) continue;
    if (ids.empty() || ids.back() != it->id) ids.push_back(it->id);
  }
}

int TrimMesher::vertex(double x, double y, int col, int row) {
  // Grid corners, most vertices of a large face, go by index.
  const auto& U = m_grid.u;
  const auto& V = m_grid.v;
  const int gc = x == U[static_cast<std::size_t>(col)] ? col : x == U[static_cast<std::size_t>(col) + 1] ? col + 1 : -1;
  const int gr = y == V[static_cast<std::size_t>(row)] ? row : y == V[static_cast<std::size_t>(row) + 1] ? row + 1 : -1;
  if (gc >= 0 && gr >= 0) {
    if (m_corner_ids.empty())
      m_corner_ids.assign(static_cast<std::size_t>(m_grid.columns() + 1) * static_cast<std::size_t>(m_grid.rows() + 1), -1);
    int& id = m_corner_ids[static_cast<std::size_t>(gc) + static_cast<std::size_t>(m_grid.columns() + 1) * static_cast<std::size_t>(gr)];
    if (id < 0) {
      id = static_cast<int>(m_vertices.size());
      m_vertices.push_back({x, y, col, row});
    }
    return id;
  }
  auto [it, inserted] = m_ids.emplace(Key{bits(x), bits(y)}, static_cast<int>(m_vertices.size()));
  if (inserted) m_vertices.push_back({x, y, col, row});
  return it->second;
}

bool TrimMesher::split_edge(giPoint2 p, giPoint2 q, bool outer) {
  const auto& U = m_grid.u;
  const auto& V = m_grid.v;
  struct Cut {
    double t;
    int kind;  // 0: u line, 1: v line
    double value;
  };
  std::vector<Cut> cuts;
  auto add_cuts = [&](double a, double b, const std::vector<double>& lines, int kind) {
    if (a == b) return true;
    const double lo = std::min(a, b), hi = std::max(a, b);
    auto first = std::upper_bound(lines.begin(), lines.end(), lo);
    auto last = std::lower_bound(lines.begin(), lines.end(), hi);
    if (last - first > m_max_pieces) return false;
    for (auto it = first; it < last; ++it) cuts.push_back({(*it - a) / (b - a), kind, *it});
    return true;
  };
  if (!add_cuts(p.x(), q.x(), U, 0) || !add_cuts(p.y(), q.y(), V, 1) ||
      static_cast<long long>(m_pieces.size() + cuts.size()) > m_max_pieces) {
    failure = "the boundary crosses more grid lines than the caps allow";
    return false;
  }
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.t < b.t; });
  // The points along the edge, each exact on the line it crosses and kept
  // between the lines crossed before and after it, so the pieces stay in
  // their cells and consecutive pieces share their ends.
  std::vector<giPoint2> points{p};
  std::vector<int> fixed_x{1}, fixed_y{1};
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const Cut& c = cuts[k];
    const double x = c.kind == 0 ? c.value : p.x() + c.t * (q.x() - p.x());
    const double y = c.kind == 1 ? c.value : p.y() + c.t * (q.y() - p.y());
    if (k > 0 && c.t == cuts[k - 1].t) {  // through a grid corner
      if (c.kind == 0) {
        points.back().x() = c.value;
        fixed_x.back() = 1;
      } else {
        points.back().y() = c.value;
        fixed_y.back() = 1;
      }
      continue;
    }
    points.emplace_back(x, y);
    fixed_x.push_back(c.kind == 0);
    fixed_y.push_back(c.kind == 1);
  }
  points.push_back(q);
  fixed_x.push_back(1);
  fixed_y.push_back(1);
  const std::size_t n = points.size();
  for (int axis = 0; axis < 2; ++axis) {
    const std::vector<int>& fixed = axis == 0 ? fixed_x : fixed_y;
    auto coord = [&](std::size_t k) -> double& { return axis == 0 ? points[k].x() : points[k].y(); };
    std::size_t prev = 0;
    for (std::size_t k = 1; k < n; ++k) {
      if (!fixed[k]) continue;
      for (std::size_t m = prev + 1; m < k; ++m) {
        const double lo = std::min(coord(prev), coord(k)), hi = std::max(coord(prev), coord(k));
        coord(m) = std::max(lo, std::min(hi, coord(m)));
      }
      prev = k;
    }
  }
  const int nc = m_grid.columns(), nr = m_grid.rows();
  for (std::size_t k = 0; k + 1 < n; ++k) {
    giPoint2 a = points[k], b = points[k + 1];
    if (a.y() == b.y()) continue;  // horizontal: the even-odd sweep never crosses it
    if (a.y() > b.y()) std::swap(a, b);
    Piece piece{a.x(), a.y(), b.x(), b.y(), 0, 0, 0, outer, a.x() == b.x()};
    // The cell from the piece's lower ends, not its midpoint: a piece a few
    // units of rounding tall beside a grid line has a midpoint on the line.
    const double x_low = std::min(a.x(), b.x());
    int c = static_cast<int>(std::upper_bound(U.begin(), U.end(), x_low) - U.begin()) - 1;
    int r = static_cast<int>(std::upper_bound(V.begin(), V.end(), a.y()) - V.begin()) - 1;
    c = std::max(0, std::min(nc - 1, c));
    r = std::max(0, std::min(nr - 1, r));
    piece.col_left = piece.col_right = c;
    if (piece.vertical && piece.xa == U[static_cast<std::size_t>(c)]) piece.col_right = std::max(0, c - 1);
    piece.row = r;
    m_pieces.push_back(piece);
  }
  return true;
}

bool TrimMesher::sweep_row(int r) {
  const std::vector<int>& ids = m_rows[static_cast<std::size_t>(r)];
  if (ids.empty()) return true;  // no crossing: the row lies outside
  const double y_lo = m_grid.v[static_cast<std::size_t>(r)], y_hi = m_grid.v[static_cast<std::size_t>(r) + 1];
  std::vector<double>& levels = m_levels;
  levels.assign({y_lo, y_hi});
  for (int id : ids) {
    levels.push_back(m_pieces[static_cast<std::size_t>(id)].ya);
    levels.push_back(m_pieces[static_cast<std::size_t>(id)].yb);
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  std::vector<int>& by_start = m_by_start;
  by_start.assign(ids.begin(), ids.end());
  std::sort(by_start.begin(), by_start.end(), [&](int a, int b) {
    return m_pieces[static_cast<std::size_t>(a)].ya < m_pieces[static_cast<std::size_t>(b)].ya;
  });
  struct Active {
    int id;
    double xb, xm, xt;
  };
  std::vector<Active> active;
  std::size_t next = 0, level = 1;
  double y_bot = levels.front();
  // Trapezoids still growing, sorted by (column, left side, right side):
  // a slab's intervals that keep a key continue it, the others close.
  m_open.clear();
  auto merge = [&](double y) {
    std::sort(m_items.begin(), m_items.end());
    m_next.clear();
    std::size_t i = 0, j = 0;
    while (i < m_open.size() || j < m_items.size()) {
      if (j == m_items.size() || (i < m_open.size() && m_open[i] < m_items[j])) {
        const Open& o = m_open[i++];
        if (y > o.yb) m_trapezoids.push_back({o.col, r, o.left, o.right, o.yb, y});
      } else if (i == m_open.size() || m_items[j] < m_open[i]) {
        Open n = m_items[j++];
        n.yb = y;
        if (m_next.empty() || m_next.back() < n) m_next.push_back(n);
      } else {
        m_next.push_back(m_open[i++]);
        ++j;
        while (j < m_items.size() && !(m_next.back() < m_items[j])) ++j;  // a repeated key
      }
    }
    m_open.swap(m_next);
  };
  // Columns an interval covers from side to side are tracked as ranges:
  // only the columns whose coverage changes at a level are touched.
  const int nc = m_grid.columns();
  if (static_cast<int>(m_full_since.size()) < nc) m_full_since.assign(static_cast<std::size_t>(nc), 0.0);
  m_full_ranges.clear();
  m_full_prev.clear();
  auto update_full = [&](double y) {
    // Walk the two sorted range lists together, column boundaries in order.
    std::size_t i = 0, j = 0;
    int c = 0;
    while (i < m_full_prev.size() || j < m_full_ranges.size()) {
      const int next_prev = i < m_full_prev.size() ? (c < m_full_prev[i].first ? m_full_prev[i].first : m_full_prev[i].second) : nc;
      const int next_new = j < m_full_ranges.size() ? (c < m_full_ranges[j].first ? m_full_ranges[j].first : m_full_ranges[j].second) : nc;
      const int to = std::min(next_prev, next_new);
      const bool in_prev = i < m_full_prev.size() && c >= m_full_prev[i].first && c < m_full_prev[i].second;
      const bool in_new = j < m_full_ranges.size() && c >= m_full_ranges[j].first && c < m_full_ranges[j].second;
      for (int k = c; k < to && in_prev != in_new; ++k) {
        if (in_prev) {
          if (y > m_full_since[static_cast<std::size_t>(k)])
            m_trapezoids.push_back({k, r, grid_side(k), grid_side(k + 1), m_full_since[static_cast<std::size_t>(k)], y});
        } else {
          m_full_since[static_cast<std::size_t>(k)] = y;
        }
      }
      m_work += 1 + (in_prev != in_new ? to - c : 0);
      c = to;
      if (i < m_full_prev.size() && c >= m_full_prev[i].second) ++i;
      if (j < m_full_ranges.size() && c >= m_full_ranges[j].second) ++j;
      if (c >= nc) break;
    }
    m_full_prev.swap(m_full_ranges);
  };
  int splits = 0;
  while (level < levels.size()) {
    double y_top = levels[level];
    // Pieces that end here leave; pieces that start here join.
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](const Active& a) { return m_pieces[static_cast<std::size_t>(a.id)].yb <= y_bot; }),
                 active.end());
    while (next < by_start.size() && m_pieces[static_cast<std::size_t>(by_start[next])].ya <= y_bot) {
      const int id = by_start[next++];
      if (m_pieces[static_cast<std::size_t>(id)].yb > y_bot) active.push_back({id, 0, 0, 0});
    }
    auto place = [&](double top) {
      const double mid = 0.5 * (y_bot + top);
      for (Active& a : active) {
        const Piece& p = m_pieces[static_cast<std::size_t>(a.id)];
        a.xb = p.x_at(y_bot);
        a.xm = p.x_at(mid);
        a.xt = p.x_at(top);
      }
      std::sort(active.begin(), active.end(), [](const Active& a, const Active& b) {
        return a.xm < b.xm || (a.xm == b.xm && a.id < b.id);
      });
    };
    place(y_top);
    // Pieces that cross inside the slab: stop the slab at the lowest crossing.
    bool split = false;
    if (splits < 4 * static_cast<int>(ids.size()) + 64) {
      double lowest = y_top;
      for (std::size_t k = 0; k + 1 < active.size(); ++k) {
        const Active& a = active[k];
        const Active& b = active[k + 1];
        if (!(a.xb > b.xb) && !(a.xt > b.xt)) continue;
        const double da = a.xt - a.xb, db = b.xt - b.xb;
        if (da == db) continue;
        const double f = (b.xb - a.xb) / (da - db);
        const double y = y_bot + f * (y_top - y_bot);
        if (y > y_bot && y < lowest) lowest = y;
      }
      if (lowest < y_top) {
        y_top = lowest;
        ++splits;
        split = true;
        place(y_top);
      }
    }
    if (!split) ++level;
    m_work += static_cast<long long>(active.size()) + 1;
    // The inside intervals, by the even-odd rule within the outer loop.
    m_items.clear();
    m_full_ranges.clear();
    bool all = false, outer = false;
    for (std::size_t k = 0; k + 1 < active.size(); ++k) {
      const Piece& p = m_pieces[static_cast<std::size_t>(active[k].id)];
      all = !all;
      if (p.outer) outer = !outer;
      if (!(all && outer)) continue;
      const Active& a = active[k];
      const Active& b = active[k + 1];
      if (!(b.xb > a.xb) && !(b.xt > a.xt)) continue;  // no width anywhere
      const Piece& q = m_pieces[static_cast<std::size_t>(b.id)];
      const int cl = p.col_left, cr = q.col_right;
      if (cl > cr) continue;
      if (cl == cr) {
        m_items.push_back({cl, a.id, b.id, 0});
        continue;
      }
      m_items.push_back({cl, a.id, grid_side(cl + 1), 0});
      if (cl + 1 < cr) {
        if (!m_full_ranges.empty() && m_full_ranges.back().second == cl + 1)
          m_full_ranges.back().second = cr;
        else
          m_full_ranges.emplace_back(cl + 1, cr);
      }
      m_items.push_back({cr, grid_side(cr), b.id, 0});
    }
    m_work += static_cast<long long>(m_items.size());
    merge(y_bot);
    update_full(y_bot);
    if (static_cast<long long>(m_trapezoids.size() + m_open.size()) > m_max_triangles ||
        m_work > 32 * m_max_triangles + 1000000) {
      failure = "the trimmed region needs more than the triangle cap";
      return false;
    }
    y_bot = y_top;
  }
  m_items.clear();
  merge(y_bot);
  m_full_ranges.clear();
  update_full(y_bot);
  return true;
}

void TrimMesher::triangulate(vdaMesh& out) {
  // Register every corner on its lines and sides.
  std::vector<Trapezoid> kept, whole;
  kept.reserve(m_trapezoids.size());
  m_ids.reserve(m_trapezoids.size() * 2 + 16);
  m_registry.reserve(m_trapezoids.size() * 8);
  for (const Trapezoid& t : m_trapezoids) {
    const int pi = m_grid.u_patch[static_cast<std::size_t>(t.col)], pj = m_grid.v_patch[static_cast<std::size_t>(t.row)];
    if (!m_surf.patch_usable(pi, pj)) continue;
    const double xlb = side_x(t.left, t.yb), xrb = side_x(t.right, t.yb);
    const double xlt = side_x(t.left, t.yt), xrt = side_x(t.right, t.yt);
    if (xrb < xlb || xrt < xlt || (xrb == xlb && xrt == xlt)) continue;
    // A whole cell among cells without pieces: nothing can lie on its sides
    // but its corners, so it needs no registry.
    if (t.left == grid_side(t.col) && t.right == grid_side(t.col + 1) &&
        t.yb == m_grid.v[static_cast<std::size_t>(t.row)] && t.yt == m_grid.v[static_cast<std::size_t>(t.row) + 1] &&
        !cut(t.col - 1, t.row) && !cut(t.col + 1, t.row) && !cut(t.col, t.row - 1) && !cut(t.col, t.row + 1)) {
      whole.push_back(t);
      continue;
    }
    kept.push_back(t);
    const double xs[4] = {xlb, xrb, xrt, xlt}, ys[4] = {t.yb, t.yb, t.yt, t.yt};
    const Line sides[4] = {side_line(t.left), side_line(t.right), side_line(t.right), side_line(t.left)};
    for (int k = 0; k < 4; ++k) {
      const int id = vertex(xs[k], ys[k], t.col, t.row);
      enter({0, bits(ys[k])}, xs[k], id);
      enter(sides[k], ys[k], id);
    }
  }
  std::sort(m_registry.begin(), m_registry.end());
  m_registry.erase(std::unique(m_registry.begin(), m_registry.end()), m_registry.end());
  // Evaluate the vertices, each in the patch of the cell that made it.
  std::vector<int> index(m_vertices.size(), -1);
  auto emit_vertex = [&](int v) -> int {
    int& slot = index[static_cast<std::size_t>(v)];
    if (slot != -1) return slot;
    const Vertex& x = m_vertices[static_cast<std::size_t>(v)];
    giPoint3 p;
    giVector3 n;
    if (!vdageom::evaluate_in_patch(m_surf, m_grid.u_patch[static_cast<std::size_t>(x.col)],
                                    m_grid.v_patch[static_cast<std::size_t>(x.row)], x.x, x.y, p, n, m_normals)) {
      slot = -2;
      return slot;
    }
    slot = static_cast<int>(out.positions.size());
    out.positions.push_back(p);
    out.normals.push_back(n);
    out.parameters.emplace_back(x.x, x.y);
    return slot;
  };
  auto uv = [&](int v) { return m_vertices[static_cast<std::size_t>(v)]; };
  auto triangle = [&](int a, int b, int c) {
    const Vertex pa = uv(a), pb = uv(b), pc = uv(c);
    const double area = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
    if (!(area > 0)) return;
    const int ia = emit_vertex(a), ib = emit_vertex(b), ic = emit_vertex(c);
    if (ia < 0 || ib < 0 || ic < 0) return;
    out.triangles.insert(out.triangles.end(), {ia, ib, ic});
  };
  std::vector<int> bottom, top, left, right, ring;
  for (const Trapezoid& t : whole) {
    const double x0 = m_grid.u[static_cast<std::size_t>(t.col)], x1 = m_grid.u[static_cast<std::size_t>(t.col) + 1];
    const int a = vertex(x0, t.yb, t.col, t.row), b = vertex(x1, t.yb, t.col, t.row);
    const int c = vertex(x1, t.yt, t.col, t.row), d = vertex(x0, t.yt, t.col, t.row);
    index.resize(m_vertices.size(), -1);
    triangle(a, b, c);
    triangle(a, c, d);
  }
  for (const Trapezoid& t : kept) {
    const double xlb = side_x(t.left, t.yb), xrb = side_x(t.right, t.yb);
    const double xlt = side_x(t.left, t.yt), xrt = side_x(t.right, t.yt);
    along({0, bits(t.yb)}, xlb, xrb, true, bottom);
    along({0, bits(t.yt)}, xlt, xrt, true, top);
    along(side_line(t.left), t.yb, t.yt, false, left);
    along(side_line(t.right), t.yb, t.yt, false, right);
    if (bottom.empty() || top.empty()) continue;
    if (left.empty() && right.empty()) {
      // Zip the two horizontal chains, advancing the one that lags in
      // proportion to its width.
      const double wb = xrb - xlb, wt = xrt - xlt;
      std::size_t i = 0, j = 0;
      while (i + 1 < bottom.size() || j + 1 < top.size()) {
        bool advance_bottom;
        if (j + 1 >= top.size()) {
          advance_bottom = true;
        } else if (i + 1 >= bottom.size()) {
          advance_bottom = false;
        } else {
          const double fb = wb > 0 ? (uv(bottom[i + 1]).x - xlb) / wb : 1;
          const double ft = wt > 0 ? (uv(top[j + 1]).x - xlt) / wt : 1;
          advance_bottom = fb <= ft;
        }
        if (advance_bottom) {
          triangle(bottom[i], bottom[i + 1], top[j]);
          ++i;
        } else {
          triangle(bottom[i], top[j + 1], top[j]);
          ++j;
        }
      }
      continue;
    }
    // Points on the slanted or vertical sides too: a fan from the middle.
    ring.clear();
    auto add = [&](int v) {
      if (ring.empty() || ring.back() != v) ring.push_back(v);
    };
    for (int v : bottom) add(v);
    for (int v : right) add(v);
    for (auto it = top.rbegin(); it != top.rend(); ++it) add(*it);
    for (auto it = left.rbegin(); it != left.rend(); ++it) add(*it);
    while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    if (ring.size() < 3) continue;
    const double cx = 0.25 * (xlb + xrb + xlt + xrt), cy = 0.5 * (t.yb + t.yt);
    const int centre = static_cast<int>(m_vertices.size());
    m_vertices.push_back({cx, cy, t.col, t.row});
    index.push_back(-1);
    for (std::size_t k = 0; k < ring.size(); ++k) triangle(ring[k], ring[(k + 1) % ring.size()], centre);
  }
}

}  // namespace

vdaTessStatus vda_region_mesh(const vdaSurfEvaluator& surf, const vdaFaceRegion& region, const vdaTessOptions& options,
                              vdaMesh& out) {
  out.clear();
  if (surf.usable() != 1) return vdaTessEmpty;
  if (region.whole_surface) return vda_surf_mesh(surf, options, out);
  if (region.loops.empty()) return vdaTessEmpty;
  std::vector<std::vector<giPoint2>> loops;
  double x0 = surf.u_max(), x1 = surf.u_min(), y0 = surf.v_max(), y1 = surf.v_min();
  for (const auto& loop : region.loops) {
    loops.push_back(clip_to_rectangle(loop, surf.u_min(), surf.u_max(), surf.v_min(), surf.v_max()));
    for (const giPoint2& p : loops.back()) {
      x0 = std::min(x0, p.x());
      x1 = std::max(x1, p.x());
      y0 = std::min(y0, p.y());
      y1 = std::max(y1, p.y());
    }
  }
  if (loops.front().size() < 3 || !(x1 > x0) || !(y1 > y0)) return vdaTessEmpty;
  Grid grid;
  const double tol = positive_tolerance(options.tolerance) / 2;
  const int max_cells = std::max(1, std::min(options.max_face_cells, options.max_face_triangles / 2));
  if (!vdageom::build_grid(surf, tol, max_cells, options.max_patch_cells, x0, x1, y0, y1, grid, nullptr))
    return vdaTessRefused;
  if (grid.columns() <= 0 || grid.rows() <= 0) return vdaTessEmpty;
  TrimMesher mesher(surf, grid, options);
  for (std::size_t l = 0; l < loops.size(); ++l)
    if (loops[l].size() >= 2 && !mesher.add_loop(loops[l], l == 0)) return vdaTessRefused;
  if (!mesher.sweep()) return vdaTessRefused;
  mesher.triangulate(out);
  if (out.triangles.empty()) return vdaTessEmpty;
  return grid.coarse ? vdaTessCoarse : vdaTessDone;
}

vdaTessStatus vda_face_mesh(const vdaFace& face, vdaGeomCache& cache, const vdaTessOptions& options, vdaMesh& out,
                            std::string* why) {
  out.clear();
  vdaFaceRegion region;
  const vdaTessStatus loops = vda_face_region(face, cache, options, region, why);
  if (loops == vdaTessRefused || loops == vdaTessEmpty) return loops;
  const vdaSurfEvaluator& surf = cache.surf(*static_cast<vdaSurf*>(face.basis_surface()()));
  const vdaTessStatus mesh = vda_region_mesh(surf, region, options, out);
  if (mesh == vdaTessRefused && why) *why = "the trimmed region needs more than the caps allow";
  if (mesh == vdaTessDone && loops == vdaTessCoarse) return vdaTessCoarse;
  return mesh;
}

// --- iso-parameter lines -----------------------------------------------------

vdaTessStatus vda_iso_lines(const vdaSurfEvaluator& surf, const vdaFaceRegion* region, int per_direction,
                            const vdaTessOptions& options, std::vector<vdaPolyline>& out) {
  out.clear();
  if (surf.usable() != 1 || per_direction <= 0) return vdaTessEmpty;
  per_direction = std::min(per_direction, 1000);
  const double tol = positive_tolerance(options.tolerance);
  const int cap = std::max(2, options.max_curve_points);
  bool coarse = false;
  std::vector<double> pairs;
  for (int direction = 0; direction < 2; ++direction) {
    const double lo = direction == 0 ? surf.v_min() : surf.u_min(), hi = direction == 0 ? surf.v_max() : surf.u_max();
    const double a0 = direction == 0 ? surf.u_min() : surf.v_min(), a1 = direction == 0 ? surf.u_max() : surf.v_max();
    for (int k = 0; k < per_direction; ++k) {
      const double c = lo + (hi - lo) * (k + 0.5) / per_direction;
      pairs.clear();
      if (region && !region->whole_surface) {
        if (direction == 0)
          region->intervals_at_v(c, pairs);
        else
          region->intervals_at_u(c, pairs);
      } else {
        pairs = {a0, a1};
      }
      for (std::size_t m = 0; m + 1 < pairs.size(); m += 2) {
        const double s0 = std::max(a0, pairs[m]), s1 = std::min(a1, pairs[m + 1]);
        if (!(s1 > s0)) continue;
        // Sample by bisection until every chord fits.
        vdaPolyline line;
        auto at = [&](double s, giPoint3& p) {
          return direction == 0 ? surf.evaluate(s, c, p) : surf.evaluate(c, s, p);
        };
        struct Span {
          double a, b;
          giPoint3 pa, pb;
          int depth;
        };
        const int start_pieces = 8;
        std::vector<Span> stack;
        std::vector<std::pair<double, giPoint3>> starts;
        for (int q = 0; q <= start_pieces; ++q) {
          giPoint3 p;
          const double s = s0 + (s1 - s0) * q / start_pieces;
          if (at(s, p)) starts.emplace_back(s, p);
        }
        if (starts.size() < 2) continue;
        for (std::size_t q = starts.size() - 1; q > 0; --q)
          stack.push_back({starts[q - 1].first, starts[q].first, starts[q - 1].second, starts[q].second, 0});
        line.points.push_back(starts.front().second);
        while (!stack.empty()) {
          const Span sp = stack.back();
          stack.pop_back();
          const double m2 = 0.5 * (sp.a + sp.b);
          giPoint3 pm;
          const bool ok = !at(m2, pm) || vdageom::segment_distance(vdageom::v3(pm), vdageom::v3(sp.pa), vdageom::v3(sp.pb)) <= tol;
          if (ok || sp.depth >= 16 || static_cast<int>(line.points.size()) >= cap) {
            if (!ok) coarse = true;
            line.points.push_back(sp.pb);
            continue;
          }
          stack.push_back({m2, sp.b, pm, sp.pb, sp.depth + 1});
          stack.push_back({sp.a, m2, sp.pa, pm, sp.depth + 1});
        }
        out.push_back(std::move(line));
      }
    }
  }
  if (out.empty()) return vdaTessEmpty;
  return coarse ? vdaTessCoarse : vdaTessDone;
}
