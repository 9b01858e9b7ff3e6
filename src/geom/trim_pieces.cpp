// A face's loops cut at every grid line into pieces, each inside one cell,
// and the pieces of a loop that run on the same way through a cell linked
// into chains.
#include <algorithm>
#include <cmath>
#include <vector>

#include "trim_mesher.h"

namespace vdageom {

namespace {

// A coordinate a rounding off a grid line lies on it.
inline double snap_to_line(double x, GridLines& lines, double same) {
  const int k = lines.at_or_above(x);
  if (k < lines.size() && lines[k] - x <= same) return lines[k];
  if (k > 0 && x - lines[k - 1] <= same) return lines[k - 1];
  return x;
}

inline bool apart(const giPoint2& a, const giPoint2& b, double same) {
  return std::fabs(a.x() - b.x()) > same || std::fabs(a.y() - b.y()) > same;
}

}  // namespace

inline void TrimMesher::link(int before, bool before_up, int after, bool after_up) {
  // Pieces of a loop meet end to end; running on the same way inside one
  // cell they bound the region as one chain.
  Piece& a = piece(before);
  Piece& b = piece(after);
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

inline void TrimMesher::add_piece(const giPoint2& from, const giPoint2& to, bool outer, int col, int row) {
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
  Piece& made = m_pieces.back();
  made.xa = a.x();
  made.ya = a.y();
  made.xb = b.x();
  made.yb = b.y();
  made.slope = (made.xb - made.xa) / (made.yb - made.ya);
  made.up = made.down = -1;
  made.side = 0;
  made.outer = outer;
  made.vertical = made.xa == made.xb;
  // The cell from the piece's lower ends, not its midpoint: a piece a few
  // units of rounding tall beside a grid line has a midpoint on the line.
  const int nc = m_grid.columns(), nr = m_grid.rows();
  int c = col >= 0 ? col : m_u.above(std::min(made.xa, made.xb)) - 1;
  int r = row >= 0 ? row : m_v.above(made.ya) - 1;
  c = std::max(0, std::min(nc - 1, c));
  r = std::max(0, std::min(nr - 1, r));
  made.col_left = made.col_right = c;
  if (made.vertical && made.xa == m_grid.u_line(c)) {
    made.col_right = std::max(0, c - 1);
    made.side = grid_side(c);
  }
  made.row = r;
  if (m_last >= 0) link(m_last, m_last_up, id, up);
  if (m_loop_open && m_loop_first < 0) {
    m_loop_first = id;
    m_loop_first_up = up;
  }
  m_last = id;
  m_last_up = up;
}

inline bool TrimMesher::add_cuts(double a, double b, int above_a, int above_b, const GridLines& lines, int kind) {
  // The lines strictly between the ends: from the first above the lower
  // end to the last below the upper one.
  if (a == b) return true;
  const bool rising = b > a;
  const double hi = rising ? b : a;
  const int first = rising ? above_a : above_b;
  int last = rising ? above_b : above_a;
  if (last > 0 && lines[last - 1] == hi) --last;
  if (last - first > m_max_pieces) return false;
  for (int k = first; k < last; ++k) m_cuts.push_back({(lines[k] - a) / (b - a), kind, lines[k]});
  return true;
}

bool TrimMesher::split_edge(const giPoint2& p, const giPoint2& q, Where wp, Where wq, bool outer) {
  std::vector<Cut>& cuts = m_cuts;
  cuts.clear();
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

bool TrimMesher::add_loop(const std::vector<giPoint2>& given, bool outer, const vdaLoopCurvePoints* curve) {
  // Points a rounding apart are one point, and a point a rounding off a
  // grid line lies on it: a loop that closes only up to its last digits,
  // or a corner a unit of rounding below a line, would otherwise leave a
  // sliver of a piece that no triangle can follow.
  std::vector<giPoint2>& loop = m_loop;
  loop.clear();
  m_loop_curve.clear();
  m_loop_along.clear();
  if (curve && (curve->on_curve.size() != given.size() || curve->points.size() != given.size() ||
                curve->along_curve.size() != given.size()))
    curve = nullptr;
  // A point of a CURVE keeps the first point in space met at its (u, v).
  auto curve_id = [&](const giPoint2& q, std::size_t g) {
    if (!curve || !curve->on_curve[g]) return -1;
    const int fresh = static_cast<int>(m_curve_points.size());
    const int id = m_curve_ids.find_or_add(q.x(), q.y(), fresh);
    if (id == fresh) {
      m_curve_points.push_back(curve->points[g]);
      m_curve_uv.push_back(q);
    }
    return id;
  };
  char along = 0;  // the edges since the last point kept
  for (std::size_t g = 0; g < given.size(); ++g) {
    const giPoint2& p = given[g];
    if (curve && g > 0) along = static_cast<char>(along | curve->along_curve[g - 1]);
    const giPoint2 q(snap_to_line(p.x(), m_u, m_same), snap_to_line(p.y(), m_v, m_same));
    if (loop.empty() || apart(q, loop.back(), m_same)) {
      if (!loop.empty()) m_loop_along.back() = along;
      along = 0;
      loop.push_back(q);
      m_loop_curve.push_back(curve_id(q, g));
      m_loop_along.push_back(0);
    } else if (m_loop_curve.back() < 0) {
      m_loop_curve.back() = curve_id(loop.back(), g);
    }
  }
  if (curve && !given.empty()) along = static_cast<char>(along | curve->along_curve.back());
  while (loop.size() > 1 && !apart(loop.back(), loop.front(), m_same)) {
    if (m_loop_curve.front() < 0) m_loop_curve.front() = m_loop_curve.back();
    loop.pop_back();
    m_loop_curve.pop_back();
    m_loop_along.pop_back();
    along = static_cast<char>(along | m_loop_along.back());  // the edge into the point dropped
  }
  if (!m_loop_along.empty()) m_loop_along.back() = along;
  for (std::size_t k = 0; k < loop.size() && curve; ++k) {
    const int a = m_loop_curve[k], b = m_loop_curve[(k + 1) % loop.size()];
    if (!m_loop_along[k] || a < 0 || b < 0 || a == b) continue;
    m_curve_edges.push_back(static_cast<std::uint64_t>(std::min(a, b)) << 32 | static_cast<std::uint32_t>(std::max(a, b)));
  }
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

}  // namespace vdageom
