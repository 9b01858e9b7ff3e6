// Trimmed faces: the loops of a face in (u, v), and the mesh of the part of
// the surface inside them.
//
// The mesh is made on the surface's grid. Loop edges are cut at every grid
// line, so each piece lies in one cell; pieces of a loop that run on the
// same way through a cell form a chain. Each grid row is swept upwards:
// between consecutive piece ends the active pieces, ordered by u, bound
// the inside intervals by the even-odd rule, and each interval gives one
// strip per cell it spans, between two sides that are chains or grid
// lines. A strip grows while its sides stay the same from one level to the
// next, so a chain that bends through a cell makes one strip, not one per
// piece. Every strip corner is registered on its level and, on a grid side,
// on that grid line, so a strip picks up its neighbours' corners along its
// edges and no vertex ends inside another triangle's edge. A strip is
// monotone in v and is cut into triangles of its own vertices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "geom_math.h"
#include "grid.h"
#include "vda/geom/vdaTessellate.h"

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
  std::vector<vdageom::ConsSample> samples;
  vdageom::ConsScratch scratch;
  for (int b = 0; b < face.num_boundaries(); ++b) {
    const vdaBoundary& boundary = face.boundary(b);
    std::vector<giPoint2> loop;
    giPoint3 first_point, last_point;
    bool have_first = false, have_last = false;
    for (int k = 0; k < boundary.num_curve_segments(); ++k) {
      const vdaTrimmedCurve& piece = boundary.curve_segment(k);
      vdaObject* curve = piece.basis_curve()();
      auto where = [&] { return "boundary " + std::to_string(b + 1) + " piece " + std::to_string(k + 1); };
      if (!curve || !curve->isa(vdaCons::id)) return refuse(where() + " names no CONS");
      const vdaConsEvaluator& cons = cache.cons(*static_cast<vdaCons*>(curve));
      if (cons.num_segments() == 0) return refuse(where() + ": its CONS has no evaluable segment");
      if (!std::isfinite(piece.start_parameter()) || !std::isfinite(piece.end_parameter()))
        return refuse(where() + ": parameters are not finite");
      const long long left = std::max(2LL, budget - used - (pieces - k - 1));
      samples.clear();
      vdageom::cons_samples(cons, surf, piece.start_parameter(), piece.end_parameter(), tol,
                            static_cast<int>(std::min<long long>(left, 1 << 30)), options.max_segment_points, samples,
                            scratch, coarse);
      used += static_cast<long long>(samples.size());
      if (samples.empty()) continue;
      const vdageom::ConsSample& start = samples.front();
      const vdageom::ConsSample& end = samples.back();
      if (have_last && start.on_surface)
        out.largest_gap = std::max(out.largest_gap, vdageom::norm(vdageom::v3(start.p) - vdageom::v3(last_point)));
      if (!have_first && start.on_surface) {
        first_point = start.p;
        have_first = true;
      }
      have_last = end.on_surface;
      last_point = end.p;
      if (loop.capacity() < loop.size() + samples.size()) loop.reserve(2 * (loop.size() + samples.size()));
      for (const vdageom::ConsSample& sample : samples) {
        const giPoint2& p = sample.uv;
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

constexpr int grid_side(int line) { return -1 - line; }

struct Piece {
  double xa, ya, xb, yb;  // ya < yb
  double slope;           // (xb - xa) / (yb - ya)
  int col_left, col_right, row;
  int up, down;  // the pieces of its chain right above and below it, or -1
  int side;      // what it bounds an interval with: its chain, or the grid line it lies on
  bool outer, vertical;
  double x_at(double y) const {
    if (y <= ya) return xa;
    if (y >= yb) return xb;
    const double x = xa + (y - ya) * slope;
    return std::max(std::min(xa, xb), std::min(std::max(xa, xb), x));
  }
};

// A part of the region inside one cell between two sides, each a grid line
// or a chain (pieces of one loop running on the same way), from one level
// to another.
struct Strip {
  int col, row, left, right;    // a side is a chain (>= 0) or grid line -1 - k
  int left_piece, right_piece;  // the pieces of chain sides at yb
  int bottom, top;              // the horizontal lines yb and yt lie on
  double yb, yt;
};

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

std::uint64_t bits(double d) {
  if (d == 0) d = 0;  // -0 and +0 are one point
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Vertex ids by exact position, open addressing.
class PointIds {
 public:
  void reserve(std::size_t n) {
    std::size_t cap = 64;
    while (cap < 2 * n) cap *= 2;
    if (cap > m_slots.size()) rehash(cap);
  }
  // The id of (x, y); `fresh` (and recorded) when it has none yet.
  int find_or_add(double x, double y, int fresh) {
    if (2 * (m_size + 1) > m_slots.size()) rehash(std::max<std::size_t>(64, 2 * m_slots.size()));
    const std::uint64_t kx = bits(x), ky = bits(y);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash(kx, ky) & mask;; i = (i + 1) & mask) {
      Slot& s = m_slots[i];
      if (s.id < 0) {
        s = {kx, ky, fresh};
        ++m_size;
        return fresh;
      }
      if (s.x == kx && s.y == ky) return s.id;
    }
  }

 private:
  struct Slot {
    std::uint64_t x, y;
    int id;
  };
  static std::size_t hash(std::uint64_t x, std::uint64_t y) {
    const std::uint64_t h = x * 0x9E3779B97F4A7C15ull ^ (y ^ 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
  void rehash(std::size_t cap) {
    std::vector<Slot> old(cap, Slot{0, 0, -1});
    old.swap(m_slots);
    const std::size_t mask = cap - 1;
    for (const Slot& s : old) {
      if (s.id < 0) continue;
      std::size_t i = hash(s.x, s.y) & mask;
      while (m_slots[i].id >= 0) i = (i + 1) & mask;
      m_slots[i] = s;
    }
  }
  std::vector<Slot> m_slots;
  std::size_t m_size = 0;
};

// Grid line lookups along a loop: its points come one near the other, so
// a search starts where the last one ended, a few steps before it falls
// back to bisection.
class Lines {
 public:
  explicit Lines(const std::vector<double>& lines) : m_lines(lines) {}
  /// The first line above x.
  int above(double x) { return seek(x, [](double line, double v) { return line > v; }); }
  /// The first line at or above x.
  int at_or_above(double x) { return seek(x, [](double line, double v) { return line >= v; }); }
  double operator[](int k) const { return m_lines[static_cast<std::size_t>(k)]; }
  int size() const { return static_cast<int>(m_lines.size()); }

 private:
  template <class After>
  int seek(double x, After after) {
    const int n = size();
    int h = std::max(0, std::min(m_hint, n));
    for (int step = 0; step < 4; ++step) {
      if (h < n && !after(m_lines[static_cast<std::size_t>(h)], x)) {
        ++h;
      } else if (h > 0 && after(m_lines[static_cast<std::size_t>(h) - 1], x)) {
        --h;
      } else {
        return m_hint = h;
      }
    }
    auto it = std::partition_point(m_lines.begin(), m_lines.end(), [&](double line) { return !after(line, x); });
    return m_hint = static_cast<int>(it - m_lines.begin());
  }
  const std::vector<double>& m_lines;
  int m_hint = 0;
};

// Where a point lies among the grid lines: the first line above it in u
// and in v.
struct Where {
  int u, v;
};

class TrimMesher {
 public:
  TrimMesher(const vdaSurfEvaluator& surf, const Grid& grid, const vdaTessOptions& options)
      : m_surf(surf), m_grid(grid), m_normals(options.normals), m_max_triangles(std::max(2, options.max_face_triangles)),
        m_max_pieces(std::max(16, options.max_boundary_points) * 4LL),
        m_same(1e-10 * std::max(surf.u_max() - surf.u_min(), surf.v_max() - surf.v_min())), m_u(grid.u), m_v(grid.v) {}

  std::string failure;

  bool add_loop(const std::vector<giPoint2>& given, bool outer) {
    // Points a rounding apart are one point, and a point a rounding off a
    // grid line lies on it: a loop that closes only up to its last digits,
    // or a corner a unit of rounding below a line, would otherwise leave a
    // sliver of a piece that no triangle can follow.
    const double same = m_same;
    auto snap = [&](double x, Lines& lines) {
      const int k = lines.at_or_above(x);
      if (k < lines.size() && lines[k] - x <= same) return lines[k];
      if (k > 0 && x - lines[k - 1] <= same) return lines[k - 1];
      return x;
    };
    auto apart = [&](const giPoint2& a, const giPoint2& b) {
      return std::fabs(a.x() - b.x()) > same || std::fabs(a.y() - b.y()) > same;
    };
    std::vector<giPoint2>& loop = m_loop;
    loop.clear();
    for (const giPoint2& p : given) {
      const giPoint2 q(snap(p.x(), m_u), snap(p.y(), m_v));
      if (loop.empty() || apart(q, loop.back())) loop.push_back(q);
    }
    while (loop.size() > 1 && !apart(loop.back(), loop.front())) loop.pop_back();
    const std::size_t n = loop.size();
    if (n < 2) return true;
    // Where each point lies among the grid lines, looked up once.
    m_where.resize(n);
    for (std::size_t k = 0; k < n; ++k) m_where[k] = {m_u.above(loop[k].x()), m_v.above(loop[k].y())};
    m_loop_first = -1;
    m_last = -1;
    m_loop_open = true;
    for (std::size_t k = 0; k < n; ++k)
      if (!split_edge(loop[k], loop[(k + 1) % n], m_where[k], m_where[(k + 1) % n], outer)) return false;
    // The loop closes: its last piece meets its first.
    if (m_loop_first >= 0 && m_last >= 0 && m_last != m_loop_first)
      link(m_last, m_last_up, m_loop_first, m_loop_first_up);
    return true;
  }

  bool sweep();
  bool triangulate(vdaMesh& out);
  /// Room for a boundary of `points` points on the grid, so nothing grows
  /// piece by piece.
  void reserve(std::size_t points, const Grid& grid) {
    const std::size_t guess = std::min<std::size_t>(points + 2 * static_cast<std::size_t>(grid.columns() + grid.rows()) + 16,
                                                     static_cast<std::size_t>(m_max_pieces));
    m_pieces.reserve(guess);
    m_strips.reserve(guess);
    m_vertices.reserve(2 * guess);
  }

 private:
  bool split_edge(const giPoint2& p, const giPoint2& q, Where wp, Where wq, bool outer);
  void add_piece(const giPoint2& a, const giPoint2& b, bool outer, int col = -1, int row = -1);
  void link(int before, bool before_up, int after, bool after_up);
  bool sweep_row(int r);
  int vertex(double x, double y, int col, int row);
  void range(int line, double lo, double hi, bool inclusive, std::vector<int>& ids) const;
  void chain_points(int piece, double yb, double yt, int col, int row, std::vector<int>& ids);
  void monotone(const std::vector<int>& right, const std::vector<int>& left, vdaMesh& out);
  void emit(int a, int b, int c, vdaMesh& out);
  int output_index(int v, vdaMesh& out);

  // The piece of a chain that holds y, from the chain's piece at or below it.
  int chain_piece(int piece, double y) const {
    while (m_pieces[static_cast<std::size_t>(piece)].yb < y && m_pieces[static_cast<std::size_t>(piece)].up >= 0)
      piece = m_pieces[static_cast<std::size_t>(piece)].up;
    return piece;
  }
  double side_x(int side, int piece, double y) const {
    if (side < 0) return m_grid.u[static_cast<std::size_t>(-1 - side)];
    return m_pieces[static_cast<std::size_t>(chain_piece(piece, y))].x_at(y);
  }
  std::size_t cell(int col, int row) const {
    return static_cast<std::size_t>(col) + static_cast<std::size_t>(m_grid.columns()) * static_cast<std::size_t>(row);
  }
  bool cut(int col, int row) const {
    return col >= 0 && row >= 0 && col < m_grid.columns() && row < m_grid.rows() && m_cut[cell(col, row)];
  }

  const vdaSurfEvaluator& m_surf;
  const Grid& m_grid;
  bool m_normals;
  long long m_max_triangles, m_max_pieces;
  double m_same;  // points this close in (u, v) are one
  Lines m_u, m_v;
  long long m_work = 0;
  std::vector<Piece> m_pieces;
  // The loop being split: its first piece and the last one made, with the
  // way they run; m_loop_open while nothing flat came before the first.
  int m_loop_first = -1, m_last = -1;
  bool m_loop_first_up = false, m_last_up = false, m_loop_open = true;
  struct Cut {
    double t;
    int kind;  // 0: u line, 1: v line
    double value;
  };
  std::vector<Cut> m_cuts;
  std::vector<giPoint2> m_loop, m_points;
  std::vector<Where> m_where;
  std::vector<char> m_fixed_x, m_fixed_y;
  std::vector<int> m_row_start, m_row_pieces;  // the pieces of each row
  std::vector<char> m_cut;                      // cells that hold a piece
  std::vector<Strip> m_strips;
  int m_lines = 0;  // horizontal lines: the grid's, then the levels inside rows
  // Buffers of the row sweep, kept from row to row.
  struct Open {
    int col, left, right;
    int left_piece, right_piece;
    bool touches;  // its sides touch at the bottom of its slab
    double yb;
    int bottom;
    bool operator<(const Open& o) const {
      if (col != o.col) return col < o.col;
      if (left != o.left) return left < o.left;
      return right < o.right;
    }
  };
  struct Active {
    int id;
    double yb;  // its piece's top
    double xb, xm, xt;
  };
  std::vector<int> m_by_start;
  std::vector<Active> m_active;
  std::vector<Open> m_open, m_items, m_next;
  std::vector<std::pair<int, int>> m_full_ranges, m_full_prev;  // [first, last) columns
  std::vector<double> m_full_since;  // where each covered column's strip began
  std::vector<int> m_full_line;
  // Vertices: grid corners by index, the others by position.
  struct Vertex {
    double x, y;
    int col, row;  // the cell that made it, whose patch evaluates it
  };
  std::vector<Vertex> m_vertices;
  std::vector<int> m_corner_ids;
  PointIds m_ids;
  std::vector<int> m_index;  // output index of each vertex: -1 not yet, -2 cannot be evaluated
  struct Frame {
    int patch;
    double start, inverse;
  };
  std::vector<Frame> m_frame_u, m_frame_v;
  // The points on each line: horizontal lines by their number, vertical
  // grid lines of a row after them; sorted along the line.
  struct Entry {
    int line;
    double along;
    int id;
  };
  std::vector<Entry> m_entries, m_sorted;
  std::vector<int> m_line_begin, m_line_end;
  // The triangulation's buffers.
  std::vector<int> m_seq, m_stack;
  std::vector<char> m_chain;
};

void TrimMesher::link(int before, bool before_up, int after, bool after_up) {
  // Pieces of a loop meet end to end; running on the same way inside one
  // cell they bound the region as one chain.
  Piece& a = m_pieces[static_cast<std::size_t>(before)];
  Piece& b = m_pieces[static_cast<std::size_t>(after)];
  if (before_up != after_up || a.row != b.row || a.col_left != b.col_left || a.col_right != b.col_right) return;
  if (a.side < 0 || b.side < 0) return;  // on a grid line, the line is the side
  if (before_up) {
    a.up = after;
    b.down = before;
  } else {
    b.up = before;
    a.down = after;
  }
}

void TrimMesher::add_piece(const giPoint2& from, const giPoint2& to, bool outer, int col, int row) {
  if (from.y() == to.y()) {  // flat: the even-odd sweep never crosses it, and no chain runs through it
    m_last = -1;
    m_loop_open = false;
    return;
  }
  const bool up = to.y() > from.y();
  const giPoint2& a = up ? from : to;
  const giPoint2& b = up ? to : from;
  const int id = static_cast<int>(m_pieces.size());
  m_pieces.emplace_back();
  Piece& piece = m_pieces.back();
  piece.xa = a.x();
  piece.ya = a.y();
  piece.xb = b.x();
  piece.yb = b.y();
  piece.slope = (piece.xb - piece.xa) / (piece.yb - piece.ya);
  piece.up = piece.down = -1;
  piece.side = 0;
  piece.outer = outer;
  piece.vertical = piece.xa == piece.xb;
  // The cell from the piece's lower ends, not its midpoint: a piece a few
  // units of rounding tall beside a grid line has a midpoint on the line.
  const int nc = m_grid.columns(), nr = m_grid.rows();
  int c = col >= 0 ? col : m_u.above(std::min(piece.xa, piece.xb)) - 1;
  int r = row >= 0 ? row : m_v.above(piece.ya) - 1;
  c = std::max(0, std::min(nc - 1, c));
  r = std::max(0, std::min(nr - 1, r));
  piece.col_left = piece.col_right = c;
  if (piece.vertical && piece.xa == m_grid.u[static_cast<std::size_t>(c)]) {
    piece.col_right = std::max(0, c - 1);
    piece.side = grid_side(c);
  }
  piece.row = r;
  if (m_last >= 0) link(m_last, m_last_up, id, up);
  if (m_loop_open && m_loop_first < 0) {
    m_loop_first = id;
    m_loop_first_up = up;
  }
  m_last = id;
  m_last_up = up;
}

bool TrimMesher::split_edge(const giPoint2& p, const giPoint2& q, Where wp, Where wq, bool outer) {
  std::vector<Cut>& cuts = m_cuts;
  cuts.clear();
  // The lines strictly between the ends: from the first above the lower
  // end to the last below the upper one.
  auto add_cuts = [&](double a, double b, int above_a, int above_b, const Lines& lines, int kind) {
    if (a == b) return true;
    const bool rising = b > a;
    const double hi = rising ? b : a;
    const int first = rising ? above_a : above_b;
    int last = rising ? above_b : above_a;
    if (last > 0 && lines[last - 1] == hi) --last;
    if (last - first > m_max_pieces) return false;
    for (int k = first; k < last; ++k) cuts.push_back({(lines[k] - a) / (b - a), kind, lines[k]});
    return true;
  };
  if (!add_cuts(p.x(), q.x(), wp.u, wq.u, m_u, 0) || !add_cuts(p.y(), q.y(), wp.v, wq.v, m_v, 1) ||
      static_cast<long long>(m_pieces.size() + cuts.size()) > m_max_pieces) {
    failure = "the boundary crosses more grid lines than the caps allow";
    return false;
  }
  if (cuts.empty()) {  // most edges of a fine boundary stay in their cell
    const bool p_low_x = p.x() <= q.x(), p_low_y = p.y() <= q.y();
    add_piece(p, q, outer, (p_low_x ? wp.u : wq.u) - 1, (p_low_y ? wp.v : wq.v) - 1);
    return true;
  }
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.t < b.t; });
  // The points along the edge, each exact on the line it crosses and kept
  // between the lines crossed before and after it, so the pieces stay in
  // their cells and consecutive pieces share their ends.
  std::vector<giPoint2>& points = m_points;
  std::vector<char>& fixed_x = m_fixed_x;
  std::vector<char>& fixed_y = m_fixed_y;
  points.assign(1, p);
  fixed_x.assign(1, 1);
  fixed_y.assign(1, 1);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const Cut& c = cuts[k];
    const double x = c.kind == 0 ? c.value : p.x() + c.t * (q.x() - p.x());
    const double y = c.kind == 1 ? c.value : p.y() + c.t * (q.y() - p.y());
    // Through a grid corner, or by it within rounding.
    if (k > 0 && (c.t == cuts[k - 1].t || (c.kind != cuts[k - 1].kind && std::fabs(x - points.back().x()) <= m_same &&
                                           std::fabs(y - points.back().y()) <= m_same))) {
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
    const std::vector<char>& fixed = axis == 0 ? fixed_x : fixed_y;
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
  for (std::size_t k = 0; k + 1 < n; ++k) add_piece(points[k], points[k + 1], outer);
  return true;
}

bool TrimMesher::sweep() {
  const int nr = m_grid.rows(), nc = m_grid.columns();
  // Each chain is named by its lowest piece.
  for (std::size_t p = 0; p < m_pieces.size(); ++p) {
    if (m_pieces[p].side < 0 || m_pieces[p].down >= 0) continue;
    for (int q = static_cast<int>(p); q >= 0; q = m_pieces[static_cast<std::size_t>(q)].up)
      m_pieces[static_cast<std::size_t>(q)].side = static_cast<int>(p);
  }
  m_row_start.assign(static_cast<std::size_t>(nr) + 1, 0);
  for (const Piece& piece : m_pieces) ++m_row_start[static_cast<std::size_t>(piece.row) + 1];
  for (int r = 0; r < nr; ++r) m_row_start[static_cast<std::size_t>(r) + 1] += m_row_start[static_cast<std::size_t>(r)];
  m_row_pieces.resize(m_pieces.size());
  std::vector<int> fill(m_row_start.begin(), m_row_start.end() - 1);
  m_cut.assign(static_cast<std::size_t>(nr) * static_cast<std::size_t>(nc), 0);
  for (std::size_t p = 0; p < m_pieces.size(); ++p) {
    const Piece& piece = m_pieces[p];
    m_row_pieces[static_cast<std::size_t>(fill[static_cast<std::size_t>(piece.row)]++)] = static_cast<int>(p);
    m_cut[cell(piece.col_left, piece.row)] = 1;
    m_cut[cell(piece.col_right, piece.row)] = 1;
  }
  m_lines = nr + 1;
  for (int r = 0; r < nr; ++r)
    if (!sweep_row(r)) return false;
  return true;
}

bool TrimMesher::sweep_row(int r) {
  const int* ids = m_row_pieces.data() + m_row_start[static_cast<std::size_t>(r)];
  const int count = m_row_start[static_cast<std::size_t>(r) + 1] - m_row_start[static_cast<std::size_t>(r)];
  if (count == 0) return true;  // no crossing: the row lies outside
  const double y_lo = m_grid.v[static_cast<std::size_t>(r)], y_hi = m_grid.v[static_cast<std::size_t>(r) + 1];
  // The chains that start in the row, from the bottom up; the others
  // join as the piece below them ends.
  std::vector<int>& by_start = m_by_start;
  by_start.clear();
  for (int k = 0; k < count; ++k)
    if (m_pieces[static_cast<std::size_t>(ids[k])].down < 0) by_start.push_back(ids[k]);
  std::sort(by_start.begin(), by_start.end(), [&](int a, int b) {
    return m_pieces[static_cast<std::size_t>(a)].ya < m_pieces[static_cast<std::size_t>(b)].ya;
  });
  std::vector<Active>& active = m_active;
  active.clear();
  std::size_t next = 0;
  double y_bot = y_lo;
  int line_bot = r;
  // Strips still growing, sorted by (column, left side, right side): a
  // slab's intervals that keep a key continue it, the others close.
  m_open.clear();
  auto close = [&](const Open& o, double y, int line) {
    if (y > o.yb) m_strips.push_back({o.col, r, o.left, o.right, o.left_piece, o.right_piece, o.bottom, line, o.yb, y});
  };
  auto merge = [&](double y, int line) {
    std::sort(m_items.begin(), m_items.end());
    m_next.clear();
    std::size_t i = 0, j = 0;
    while (i < m_open.size() || j < m_items.size()) {
      if (j == m_items.size() || (i < m_open.size() && m_open[i] < m_items[j])) {
        close(m_open[i++], y, line);
        continue;
      }
      const bool same = i < m_open.size() && !(m_items[j] < m_open[i]);
      if (same && !m_items[j].touches) {
        m_next.push_back(m_open[i++]);
      } else {
        // A new interval, or one whose sides touch here: a strip starts.
        if (same) close(m_open[i++], y, line);
        Open n = m_items[j];
        n.yb = y;
        n.bottom = line;
        m_next.push_back(n);
      }
      ++j;
      while (j < m_items.size() && !(m_next.back() < m_items[j])) ++j;  // a repeated key
    }
    m_open.swap(m_next);
  };
  // Columns an interval covers from side to side are tracked as ranges:
  // only the columns whose coverage changes at a level are touched.
  const int nc = m_grid.columns();
  if (static_cast<int>(m_full_since.size()) < nc) {
    m_full_since.assign(static_cast<std::size_t>(nc), 0.0);
    m_full_line.assign(static_cast<std::size_t>(nc), 0);
  }
  m_full_ranges.clear();
  m_full_prev.clear();
  auto update_full = [&](double y, int line) {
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
        const std::size_t ks = static_cast<std::size_t>(k);
        if (in_prev) {
          if (y > m_full_since[ks])
            m_strips.push_back({k, r, grid_side(k), grid_side(k + 1), -1, -1, m_full_line[ks], line, m_full_since[ks], y});
        } else {
          m_full_since[ks] = y;
          m_full_line[ks] = line;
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
  while (y_bot < y_hi) {
    // Pieces that end here hand over to the next piece of their chain, in
    // place; the others leave, and pieces that start a chain join.
    bool changed = false;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < active.size(); ++k) {
      Active a = active[k];
      if (a.yb <= y_bot) {
        const Piece& p = m_pieces[static_cast<std::size_t>(a.id)];
        if (p.up < 0) {
          changed = true;
          continue;
        }
        a.id = p.up;
        a.yb = m_pieces[static_cast<std::size_t>(a.id)].yb;
        // A chain that bends on a grid line pinches the strip beside it.
        const double x = m_pieces[static_cast<std::size_t>(a.id)].xa;
        if (!(m_grid.u[static_cast<std::size_t>(p.col_left)] < x && x < m_grid.u[static_cast<std::size_t>(p.col_left) + 1]))
          changed = true;
      }
      active[kept++] = a;
    }
    active.resize(kept);
    while (next < by_start.size() && m_pieces[static_cast<std::size_t>(by_start[next])].ya <= y_bot) {
      const int id = by_start[next++];
      const Piece& q = m_pieces[static_cast<std::size_t>(id)];
      if (!(q.yb > y_bot)) continue;
      active.push_back({id, q.yb, 0, 0, 0});
      changed = true;
    }
    m_work += static_cast<long long>(active.size()) + 1;
    // The next level: where the next chain starts or an active piece ends.
    double y_top = y_hi;
    if (next < by_start.size()) y_top = std::min(y_top, m_pieces[static_cast<std::size_t>(by_start[next])].ya);
    for (const Active& a : active) y_top = std::min(y_top, a.yb);
    if (!changed) {
      // Only chains going on: when they keep their order through the slab,
      // its intervals are those below and every strip grows on.
      const double mid = 0.5 * (y_bot + y_top);
      bool same = true;
      for (Active& a : active) {
        const Piece& p = m_pieces[static_cast<std::size_t>(a.id)];
        a.xb = p.x_at(y_bot);
        a.xm = p.x_at(mid);
        a.xt = p.x_at(y_top);
      }
      for (std::size_t k = 0; same && k + 1 < active.size(); ++k)
        same = active[k].xb < active[k + 1].xb && active[k].xm < active[k + 1].xm && !(active[k].xt > active[k + 1].xt);
      if (same) {
        y_bot = y_top;
        line_bot = -1;
        continue;
      }
    }
    if (line_bot < 0) line_bot = y_bot == y_hi ? r + 1 : m_lines++;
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
    if (splits < 4 * count + 64) {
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
        place(y_top);
      }
    }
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
      // A side on a grid line is that line, so its strips meet the cells
      // beside it like any other.
      const int pl = p.side < 0 ? -1 : a.id, pr = q.side < 0 ? -1 : b.id;
      // Sides touch where a chain bends at the other side: a strip there
      // would be pinched, so one ends and one starts. Elsewhere a width of
      // nothing is rounding next to where a chain leaves the cell.
      const bool bend_a = p.side >= 0 && p.ya == y_bot, bend_b = q.side >= 0 && q.ya == y_bot;
      if (cl == cr) {
        m_items.push_back({cl, p.side, q.side, pl, pr, (bend_a || bend_b) && !(b.xb > a.xb), 0, 0});
        continue;
      }
      m_items.push_back({cl, p.side, grid_side(cl + 1), pl, -1, bend_a && !(m_grid.u[static_cast<std::size_t>(cl) + 1] > a.xb), 0, 0});
      if (cl + 1 < cr) {
        if (!m_full_ranges.empty() && m_full_ranges.back().second == cl + 1)
          m_full_ranges.back().second = cr;
        else
          m_full_ranges.emplace_back(cl + 1, cr);
      }
      m_items.push_back({cr, grid_side(cr), q.side, -1, pr, bend_b && !(b.xb > m_grid.u[static_cast<std::size_t>(cr)]), 0, 0});
    }
    m_work += static_cast<long long>(m_items.size());
    merge(y_bot, line_bot);
    update_full(y_bot, line_bot);
    if (static_cast<long long>(m_strips.size() + m_open.size()) > m_max_triangles ||
        m_work > 32 * m_max_triangles + 1000000) {
      failure = "the trimmed region needs more than the triangle cap";
      return false;
    }
    y_bot = y_top;
    line_bot = -1;  // numbered when a strip meets it
  }
  if (line_bot < 0) line_bot = r + 1;
  m_items.clear();
  merge(y_bot, line_bot);
  m_full_ranges.clear();
  update_full(y_bot, line_bot);
  return true;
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
  const int fresh = static_cast<int>(m_vertices.size());
  const int id = m_ids.find_or_add(x, y, fresh);
  if (id == fresh) m_vertices.push_back({x, y, col, row});
  return id;
}

void TrimMesher::range(int line, double lo, double hi, bool inclusive, std::vector<int>& ids) const {
  ids.clear();
  const Entry* first = m_sorted.data() + m_line_begin[static_cast<std::size_t>(line)];
  const Entry* last = m_sorted.data() + m_line_end[static_cast<std::size_t>(line)];
  const Entry* it = std::lower_bound(first, last, lo, [](const Entry& e, double v) { return e.along < v; });
  for (; it != last && it->along <= hi; ++it) {
    if (!inclusive && (it->along == lo || it->along == hi)) continue;
    if (ids.empty() || ids.back() != it->id) ids.push_back(it->id);
  }
}

void TrimMesher::chain_points(int piece, double yb, double yt, int col, int row, std::vector<int>& ids) {
  // The joints of a chain strictly between the strip's levels, upwards.
  ids.clear();
  for (int p = piece; p >= 0;) {
    const Piece& q = m_pieces[static_cast<std::size_t>(p)];
    if (!(q.yb < yt)) break;
    if (q.yb > yb) ids.push_back(vertex(q.xb, q.yb, col, row));
    p = q.up;
  }
}

int TrimMesher::output_index(int v, vdaMesh& out) {
  if (static_cast<std::size_t>(v) >= m_index.size()) m_index.resize(m_vertices.size(), -1);
  int& slot = m_index[static_cast<std::size_t>(v)];
  if (slot != -1) return slot;
  // Each vertex is evaluated once, in the patch of the cell that made it.
  const Vertex& x = m_vertices[static_cast<std::size_t>(v)];
  const Frame& fu = m_frame_u[static_cast<std::size_t>(x.col)];
  const Frame& fv = m_frame_v[static_cast<std::size_t>(x.row)];
  giPoint3 p;
  giVector3 n;
  if (!m_surf.patch_usable(fu.patch, fv.patch) ||
      !vdageom::evaluate_local(m_surf, fu.patch, fv.patch, (x.x - fu.start) * fu.inverse, (x.y - fv.start) * fv.inverse,
                               p, n, m_normals)) {
    slot = -2;
    return slot;
  }
  slot = static_cast<int>(out.positions.size());
  out.positions.push_back(p);
  out.normals.push_back(n);
  out.parameters.emplace_back(x.x, x.y);
  return slot;
}

void TrimMesher::emit(int a, int b, int c, vdaMesh& out) {
  const Vertex& pa = m_vertices[static_cast<std::size_t>(a)];
  const Vertex& pb = m_vertices[static_cast<std::size_t>(b)];
  const Vertex& pc = m_vertices[static_cast<std::size_t>(c)];
  const double area = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
  if (!(area > 0)) return;
  const int ia = output_index(a, out), ib = output_index(b, out), ic = output_index(c, out);
  if (ia < 0 || ib < 0 || ic < 0) return;
  out.triangles.insert(out.triangles.end(), {ia, ib, ic});
}

// A strip is monotone in v: its right chain runs from the bottom left
// corner along the bottom and up the right side, its left chain up the left
// side and along the top, both to the top right corner. Taken in order of
// (v, u) the vertices are cut off with a stack of those still waiting (the
// usual triangulation of a monotone polygon), each triangle from the
// vertices the polygon has, none added.
void TrimMesher::monotone(const std::vector<int>& right, const std::vector<int>& left, vdaMesh& out) {
  std::vector<int>& seq = m_seq;
  std::vector<char>& chain = m_chain;  // 0 right, 1 left
  seq.clear();
  chain.clear();
  auto below = [&](int a, int b) {
    const Vertex& p = m_vertices[static_cast<std::size_t>(a)];
    const Vertex& q = m_vertices[static_cast<std::size_t>(b)];
    return p.y < q.y || (p.y == q.y && p.x < q.x);
  };
  seq.push_back(right.front());
  chain.push_back(0);
  const std::size_t nr = right.size() - 1, nl = left.size() - 1;  // without the shared top right corner
  for (std::size_t i = 1, j = 1; i < nr || j < nl;) {
    if (j >= nl || (i < nr && below(right[i], left[j]))) {
      seq.push_back(right[i++]);
      chain.push_back(0);
    } else {
      seq.push_back(left[j++]);
      chain.push_back(1);
    }
  }
  seq.push_back(right.back());
  chain.push_back(0);
  const std::size_t n = seq.size();
  if (n < 3) return;
  auto orient = [&](std::size_t a, std::size_t b, std::size_t c) {
    const Vertex& p = m_vertices[static_cast<std::size_t>(seq[a])];
    const Vertex& q = m_vertices[static_cast<std::size_t>(seq[b])];
    const Vertex& r = m_vertices[static_cast<std::size_t>(seq[c])];
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  auto span = [&](std::size_t a, std::size_t b) {
    const Vertex& p = m_vertices[static_cast<std::size_t>(seq[a])];
    const Vertex& q = m_vertices[static_cast<std::size_t>(seq[b])];
    return std::fabs(q.x - p.x) + std::fabs(q.y - p.y);
  };
  // Triangles come out counter-clockwise: a vertex on the right chain sees
  // the left chain's vertices downwards on its left, and the other way round.
  auto fan = [&](std::size_t k, bool from_right, std::size_t upper, std::size_t lower) {
    if (from_right)
      emit(seq[k], seq[upper], seq[lower], out);
    else
      emit(seq[k], seq[lower], seq[upper], out);
  };
  std::vector<int>& stack = m_stack;
  stack.assign({0, 1});
  for (std::size_t k = 2; k + 1 < n; ++k) {
    const bool on_right = chain[k] == 0;
    if (chain[k] != chain[static_cast<std::size_t>(stack.back())]) {
      // Across: every waiting vertex is seen from here.
      while (stack.size() > 1) {
        const std::size_t v = static_cast<std::size_t>(stack.back());
        stack.pop_back();
        fan(k, on_right, v, static_cast<std::size_t>(stack.back()));
      }
      stack.assign({static_cast<int>(k - 1), static_cast<int>(k)});
      continue;
    }
    // Along the same chain: cut off the waiting vertices that are convex.
    std::size_t last = static_cast<std::size_t>(stack.back());
    stack.pop_back();
    while (!stack.empty()) {
      const std::size_t t = static_cast<std::size_t>(stack.back());
      // A vertex in line with its neighbours, to rounding, waits too: cut
      // off, it would leave a sliver along the boundary.
      const double o = (on_right ? 1 : -1) * orient(t, last, k);
      if (!(o > 1e-12 * span(t, last) * span(last, k))) break;
      if (on_right)
        emit(seq[t], seq[last], seq[k], out);
      else
        emit(seq[t], seq[k], seq[last], out);
      last = t;
      stack.pop_back();
    }
    stack.push_back(static_cast<int>(last));
    stack.push_back(static_cast<int>(k));
  }
  // The top right corner sees all that still waits.
  const bool waiting_right = chain[static_cast<std::size_t>(stack.back())] == 0;
  while (stack.size() > 1) {
    const std::size_t v = static_cast<std::size_t>(stack.back());
    stack.pop_back();
    fan(n - 1, !waiting_right, v, static_cast<std::size_t>(stack.back()));
  }
}

bool TrimMesher::triangulate(vdaMesh& out) {
  const auto& U = m_grid.u;
  const auto& V = m_grid.v;
  const int nc = m_grid.columns();
  struct Kept {
    std::size_t strip;
    int bl, br, tl, tr;           // corner vertices
    int left_line, right_line;    // vertical grid lines of grid sides, else -1
    double xlb, xrb, xlt, xrt;
  };
  std::vector<Kept> kept;
  std::vector<std::size_t> whole;
  kept.reserve(m_strips.size());
  // At most eight entries a strip: four corners on their levels, and on
  // grid sides again on the grid lines.
  m_entries.resize(m_strips.size() * 8);
  Entry* entry = m_entries.data();
  m_ids.reserve(m_pieces.size() + m_strips.size() * 2 + 16);
  // Vertical grid lines are numbered row by row; strips come row by row.
  std::vector<int> line_row(static_cast<std::size_t>(nc) + 1, -1), line_id(static_cast<std::size_t>(nc) + 1, -1);
  int vertical_lines = 0;
  auto vertical = [&](int side, int row) {
    const std::size_t k = static_cast<std::size_t>(-1 - side);
    if (line_row[k] != row) {
      line_row[k] = row;
      line_id[k] = vertical_lines++;
    }
    return line_id[k];
  };
  // Register every corner on the lines it lies on.
  for (std::size_t s = 0; s < m_strips.size(); ++s) {
    const Strip& t = m_strips[s];
    const int pi = m_grid.u_patch[static_cast<std::size_t>(t.col)], pj = m_grid.v_patch[static_cast<std::size_t>(t.row)];
    if (!m_surf.patch_usable(pi, pj)) continue;
    const double xlb = side_x(t.left, t.left_piece, t.yb), xrb = side_x(t.right, t.right_piece, t.yb);
    const double xlt = side_x(t.left, t.left_piece, t.yt), xrt = side_x(t.right, t.right_piece, t.yt);
    // Sides that meet at both ends enclose nothing unless a chain bends
    // out between.
    const bool bends = (t.left >= 0 && m_pieces[static_cast<std::size_t>(t.left_piece)].yb < t.yt) ||
                       (t.right >= 0 && m_pieces[static_cast<std::size_t>(t.right_piece)].yb < t.yt);
    if (xrb < xlb || xrt < xlt || (xrb == xlb && xrt == xlt && !bends)) continue;
    // A whole cell among cells without pieces: nothing can lie on its sides
    // but its corners, so it needs no registry.
    if (t.left == grid_side(t.col) && t.right == grid_side(t.col + 1) && t.yb == V[static_cast<std::size_t>(t.row)] &&
        t.yt == V[static_cast<std::size_t>(t.row) + 1] && !cut(t.col - 1, t.row) && !cut(t.col + 1, t.row) &&
        !cut(t.col, t.row - 1) && !cut(t.col, t.row + 1)) {
      whole.push_back(s);
      continue;
    }
    Kept k{s, vertex(xlb, t.yb, t.col, t.row), vertex(xrb, t.yb, t.col, t.row), vertex(xlt, t.yt, t.col, t.row),
           vertex(xrt, t.yt, t.col, t.row), -1, -1, xlb, xrb, xlt, xrt};
    *entry++ = {t.bottom, xlb, k.bl};
    *entry++ = {t.bottom, xrb, k.br};
    *entry++ = {t.top, xlt, k.tl};
    *entry++ = {t.top, xrt, k.tr};
    if (t.left < 0) {
      k.left_line = vertical(t.left, t.row);
      *entry++ = {m_lines + k.left_line, t.yb, k.bl};
      *entry++ = {m_lines + k.left_line, t.yt, k.tl};
    }
    if (t.right < 0) {
      k.right_line = vertical(t.right, t.row);
      *entry++ = {m_lines + k.right_line, t.yb, k.br};
      *entry++ = {m_lines + k.right_line, t.yt, k.tr};
    }
    kept.push_back(k);
  }
  // The entries by line (a counting sort), then along each line.
  const std::size_t lines = static_cast<std::size_t>(m_lines + vertical_lines);
  m_line_begin.assign(lines + 1, 0);
  m_entries.resize(static_cast<std::size_t>(entry - m_entries.data()));
  for (const Entry& e : m_entries) ++m_line_begin[static_cast<std::size_t>(e.line) + 1];
  for (std::size_t l = 0; l < lines; ++l) m_line_begin[l + 1] += m_line_begin[l];
  m_sorted.resize(m_entries.size());
  m_line_end.assign(m_line_begin.begin(), m_line_begin.end() - 1);
  for (const Entry& e : m_entries) m_sorted[static_cast<std::size_t>(m_line_end[static_cast<std::size_t>(e.line)]++)] = e;
  for (std::size_t l = 0; l < lines; ++l) {
    Entry* first = m_sorted.data() + m_line_begin[l];
    Entry* last = m_sorted.data() + m_line_end[l];
    std::sort(first, last, [](const Entry& a, const Entry& b) { return a.along < b.along || (a.along == b.along && a.id < b.id); });
    m_line_end[l] = static_cast<int>(std::unique(first, last, [](const Entry& a, const Entry& b) {
                                        return a.along == b.along && a.id == b.id;
                                      }) - m_sorted.data());
  }
  m_index.assign(m_vertices.size(), -1);
  // Each cell column and row: its patch, where the patch starts and one
  // over its width, so a vertex costs no division.
  auto frames = [](const std::vector<int>& patch, const std::vector<double>& breaks, std::vector<Frame>& out) {
    out.resize(patch.size());
    for (std::size_t k = 0; k < patch.size(); ++k) {
      const std::size_t i = static_cast<std::size_t>(patch[k]);
      out[k] = {patch[k], breaks[i], 1 / (breaks[i + 1] - breaks[i])};
    }
  };
  frames(m_grid.u_patch, m_surf.u_breakpoints(), m_frame_u);
  frames(m_grid.v_patch, m_surf.v_breakpoints(), m_frame_v);
  const std::size_t expected = m_vertices.size() + m_pieces.size();
  out.positions.reserve(expected);
  out.normals.reserve(expected);
  out.parameters.reserve(expected);
  out.triangles.reserve(3 * (2 * whole.size() + 2 * kept.size() + m_pieces.size()));
  for (std::size_t s : whole) {
    const Strip& t = m_strips[s];
    const double x0 = U[static_cast<std::size_t>(t.col)], x1 = U[static_cast<std::size_t>(t.col) + 1];
    const int a = vertex(x0, t.yb, t.col, t.row), b = vertex(x1, t.yb, t.col, t.row);
    const int c = vertex(x1, t.yt, t.col, t.row), d = vertex(x0, t.yt, t.col, t.row);
    emit(a, b, c, out);
    emit(a, c, d, out);
  }
  std::vector<int> bottom, top, left, right, chain_right, chain_left;
  for (const Kept& k : kept) {
    const Strip& t = m_strips[k.strip];
    range(t.bottom, k.xlb, k.xrb, true, bottom);
    range(t.top, k.xlt, k.xrt, true, top);
    if (bottom.empty() || top.empty()) continue;
    if (k.left_line >= 0)
      range(m_lines + k.left_line, t.yb, t.yt, false, left);
    else
      chain_points(t.left_piece, t.yb, t.yt, t.col, t.row, left);
    if (k.right_line >= 0)
      range(m_lines + k.right_line, t.yb, t.yt, false, right);
    else
      chain_points(t.right_piece, t.yb, t.yt, t.col, t.row, right);
    chain_right.assign(bottom.begin(), bottom.end());
    chain_right.insert(chain_right.end(), right.begin(), right.end());
    chain_right.push_back(top.back());
    chain_left.assign(1, bottom.front());
    chain_left.insert(chain_left.end(), left.begin(), left.end());
    chain_left.insert(chain_left.end(), top.begin(), top.end());
    monotone(chain_right, chain_left, out);
    m_work += static_cast<long long>(chain_right.size() + chain_left.size());
    if (static_cast<long long>(out.triangles.size() / 3) > m_max_triangles || m_work > 64 * m_max_triangles + 1000000) {
      failure = "the trimmed region needs more than the triangle cap";
      return false;
    }
  }
  return true;
}

}  // namespace

vdaTessStatus vda_region_mesh(const vdaSurfEvaluator& surf, const vdaFaceRegion& region, const vdaTessOptions& options,
                              vdaMesh& out) {
  out.clear();
  if (surf.usable() != 1) return vdaTessEmpty;
  if (region.whole_surface) return vda_surf_mesh(surf, options, out);
  if (region.loops.empty()) return vdaTessEmpty;
  std::vector<std::vector<giPoint2>> clipped;
  const double u0 = surf.u_min(), u1 = surf.u_max(), v0 = surf.v_min(), v1 = surf.v_max();
  double x0 = u1, x1 = u0, y0 = v1, y1 = v0;
  bool inside = true;  // loops within the surface's range need no clipping
  for (const auto& loop : region.loops)
    for (const giPoint2& p : loop) {
      inside = inside && p.x() >= u0 && p.x() <= u1 && p.y() >= v0 && p.y() <= v1;
      x0 = std::min(x0, p.x());
      x1 = std::max(x1, p.x());
      y0 = std::min(y0, p.y());
      y1 = std::max(y1, p.y());
    }
  if (!inside) {
    x0 = u1, x1 = u0, y0 = v1, y1 = v0;
    for (const auto& loop : region.loops) {
      clipped.push_back(clip_to_rectangle(loop, u0, u1, v0, v1));
      for (const giPoint2& p : clipped.back()) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
      }
    }
  }
  const std::vector<std::vector<giPoint2>>& loops = inside ? region.loops : clipped;
  if (loops.front().size() < 3 || !(x1 > x0) || !(y1 > y0)) return vdaTessEmpty;
  Grid grid;
  const double tol = positive_tolerance(options.tolerance) / 2;
  const int max_cells = std::max(1, std::min(options.max_face_cells, options.max_face_triangles / 2));
  if (!vdageom::build_grid(surf, tol, max_cells, options.max_patch_cells, x0, x1, y0, y1, grid, nullptr))
    return vdaTessRefused;
  if (grid.columns() <= 0 || grid.rows() <= 0) return vdaTessEmpty;
  TrimMesher mesher(surf, grid, options);
  std::size_t points = 0;
  for (const auto& loop : loops) points += loop.size();
  mesher.reserve(points, grid);
  for (std::size_t l = 0; l < loops.size(); ++l)
    if (loops[l].size() >= 2 && !mesher.add_loop(loops[l], l == 0)) return vdaTessRefused;
  if (!mesher.sweep() || !mesher.triangulate(out)) {
    out.clear();
    return vdaTessRefused;
  }
  vda_clean_mesh(out, tol * 1e-6);  // boundary points on grid lines and pole rows give flat triangles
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
