// The row sweep: each grid row is swept upwards from level to level (where
// a chain starts or a piece ends), the active chains bound the inside
// intervals by the even-odd rule, and each interval continues or starts a
// strip in every cell it spans.
#include <algorithm>
#include <vector>

#include "trim_mesher.h"

namespace vdageom {

// The steps of the sweep, inline in it: they run once per level.

inline void TrimMesher::start_row(int r) {
  const std::size_t row = static_cast<std::size_t>(r);
  const int* ids = m_row_pieces.data() + m_row_start[row];
  const int count = m_row_start[row + 1] - m_row_start[row];
  // The chains that start in the row, from the bottom up; the others
  // join as the piece below them ends.
  m_by_start.clear();
  for (int k = 0; k < count; ++k)
    if (piece(ids[k]).down < 0) m_by_start.push_back(ids[k]);
  std::sort(m_by_start.begin(), m_by_start.end(), [&](int a, int b) { return piece(a).ya < piece(b).ya; });
  m_next_start = 0;
  m_active.clear();
  m_open.clear();
  // Columns an interval covers from side to side are tracked as ranges:
  // only the columns whose coverage changes at a level are touched.
  const std::size_t nc = static_cast<std::size_t>(m_grid.columns());
  if (m_full_since.size() < nc) {
    m_full_since.assign(nc, 0.0);
    m_full_line.assign(nc, 0);
  }
  m_full_ranges.clear();
  m_full_prev.clear();
}

inline bool TrimMesher::advance_to_level(double y_bot) {
  // Pieces that end here hand over to the next piece of their chain, in
  // place; the others leave, and pieces that start a chain join. True when
  // the chains that bound intervals changed.
  bool changed = false;
  std::size_t kept = 0;
  for (std::size_t k = 0; k < m_active.size(); ++k) {
    Active a = m_active[k];
    if (a.yb <= y_bot) {
      const Piece& ended = piece(a.id);
      if (ended.up < 0) {
        changed = true;
        continue;
      }
      a.id = ended.up;
      a.yb = piece(a.id).yb;
      // A chain that bends on a grid line pinches the strip beside it.
      const double x = piece(a.id).xa;
      if (!(m_grid.u_line(ended.col_left) < x && x < m_grid.u_line(ended.col_left + 1))) changed = true;
    }
    m_active[kept++] = a;
  }
  m_active.resize(kept);
  while (m_next_start < m_by_start.size() && piece(m_by_start[m_next_start]).ya <= y_bot) {
    const int id = m_by_start[m_next_start++];
    const Piece& starting = piece(id);
    if (!(starting.yb > y_bot)) continue;
    m_active.push_back({id, starting.yb, 0, 0, 0});
    changed = true;
  }
  return changed;
}

inline double TrimMesher::next_level(double y_hi) const {
  // Where the next chain starts or an active piece ends.
  double y_top = y_hi;
  if (m_next_start < m_by_start.size()) y_top = std::min(y_top, piece(m_by_start[m_next_start]).ya);
  for (const Active& a : m_active) y_top = std::min(y_top, a.yb);
  return y_top;
}

inline void TrimMesher::measure_active(double y_bot, double y_top) {
  const double mid = 0.5 * (y_bot + y_top);
  for (Active& a : m_active) {
    const Piece& p = piece(a.id);
    a.xb = p.x_at(y_bot);
    a.xm = p.x_at(mid);
    a.xt = p.x_at(y_top);
  }
}

inline bool TrimMesher::chains_keep_order(double y_bot, double y_top) {
  measure_active(y_bot, y_top);
  bool same = true;
  for (std::size_t k = 0; same && k + 1 < m_active.size(); ++k)
    same = m_active[k].xb < m_active[k + 1].xb && m_active[k].xm < m_active[k + 1].xm &&
           !(m_active[k].xt > m_active[k + 1].xt);
  return same;
}

inline void TrimMesher::place_active(double y_bot, double y_top) {
  measure_active(y_bot, y_top);
  std::sort(m_active.begin(), m_active.end(),
            [](const Active& a, const Active& b) { return a.xm < b.xm || (a.xm == b.xm && a.id < b.id); });
}

inline double TrimMesher::lowest_crossing(double y_bot, double y_top) const {
  double lowest = y_top;
  for (std::size_t k = 0; k + 1 < m_active.size(); ++k) {
    const Active& a = m_active[k];
    const Active& b = m_active[k + 1];
    if (!(a.xb > b.xb) && !(a.xt > b.xt)) continue;
    const double da = a.xt - a.xb, db = b.xt - b.xb;
    if (da == db) continue;
    const double f = (b.xb - a.xb) / (da - db);
    const double y = y_bot + f * (y_top - y_bot);
    if (y > y_bot && y < lowest) lowest = y;
  }
  return lowest;
}

inline void TrimMesher::collect_intervals(double y_bot) {
  // The inside intervals, by the even-odd rule within the outer loop: the
  // cells at their ends as items, the columns between as full ranges.
  m_items.clear();
  m_full_ranges.clear();
  bool all = false, outer = false;
  for (std::size_t k = 0; k + 1 < m_active.size(); ++k) {
    const Piece& p = piece(m_active[k].id);
    all = !all;
    if (p.outer) outer = !outer;
    if (!(all && outer)) continue;
    const Active& a = m_active[k];
    const Active& b = m_active[k + 1];
    if (!(b.xb > a.xb) && !(b.xt > a.xt)) continue;  // no width anywhere
    const Piece& q = piece(b.id);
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
    m_items.push_back({cl, p.side, grid_side(cl + 1), pl, -1, bend_a && !(m_grid.u_line(cl + 1) > a.xb), 0, 0});
    if (cl + 1 < cr) {
      if (!m_full_ranges.empty() && m_full_ranges.back().second == cl + 1)
        m_full_ranges.back().second = cr;
      else
        m_full_ranges.emplace_back(cl + 1, cr);
    }
    m_items.push_back({cr, grid_side(cr), q.side, -1, pr, bend_b && !(b.xb > m_grid.u_line(cr)), 0, 0});
  }
}

inline void TrimMesher::close_strip(const Open& o, int row, double y, int line) {
  if (y > o.yb) m_strips.push_back({o.col, row, o.left, o.right, o.left_piece, o.right_piece, o.bottom, line, o.yb, y});
}

inline void TrimMesher::merge_open(int row, double y, int line) {
  // A level's intervals that keep a growing strip's key continue it; the
  // strips without one close.
  std::sort(m_items.begin(), m_items.end());
  m_next.clear();
  std::size_t i = 0, j = 0;
  while (i < m_open.size() || j < m_items.size()) {
    if (j == m_items.size() || (i < m_open.size() && m_open[i] < m_items[j])) {
      close_strip(m_open[i++], row, y, line);
      continue;
    }
    const bool same = i < m_open.size() && !(m_items[j] < m_open[i]);
    if (same && !m_items[j].touches) {
      m_next.push_back(m_open[i++]);
    } else {
      // A new interval, or one whose sides touch here: a strip starts.
      if (same) close_strip(m_open[i++], row, y, line);
      Open n = m_items[j];
      n.yb = y;
      n.bottom = line;
      m_next.push_back(n);
    }
    ++j;
    while (j < m_items.size() && !(m_next.back() < m_items[j])) ++j;  // a repeated key
  }
  m_open.swap(m_next);
}

inline void TrimMesher::update_full_columns(int row, double y, int line) {
  // Walk the two sorted range lists together, column boundaries in order:
  // a column that stops being covered closes its strip, one that starts
  // being covered begins one.
  const int nc = m_grid.columns();
  std::size_t i = 0, j = 0;
  int c = 0;
  while (i < m_full_prev.size() || j < m_full_ranges.size()) {
    const int next_prev =
        i < m_full_prev.size() ? (c < m_full_prev[i].first ? m_full_prev[i].first : m_full_prev[i].second) : nc;
    const int next_new =
        j < m_full_ranges.size() ? (c < m_full_ranges[j].first ? m_full_ranges[j].first : m_full_ranges[j].second) : nc;
    const int to = std::min(next_prev, next_new);
    const bool in_prev = i < m_full_prev.size() && c >= m_full_prev[i].first && c < m_full_prev[i].second;
    const bool in_new = j < m_full_ranges.size() && c >= m_full_ranges[j].first && c < m_full_ranges[j].second;
    for (int k = c; k < to && in_prev != in_new; ++k) {
      const std::size_t ks = static_cast<std::size_t>(k);
      if (in_prev) {
        if (y > m_full_since[ks])
          m_strips.push_back({k, row, grid_side(k), grid_side(k + 1), -1, -1, m_full_line[ks], line, m_full_since[ks], y});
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
}

bool TrimMesher::sweep() {
  const int nr = m_grid.rows(), nc = m_grid.columns();
  const std::size_t rows = static_cast<std::size_t>(nr);
  // Each chain is named by its lowest piece.
  for (std::size_t p = 0; p < m_pieces.size(); ++p) {
    if (m_pieces[p].side < 0 || m_pieces[p].down >= 0) continue;
    for (int q = static_cast<int>(p); q >= 0; q = piece(q).up) piece(q).side = static_cast<int>(p);
  }
  m_row_start.assign(rows + 1, 0);
  for (const Piece& made : m_pieces) ++m_row_start[static_cast<std::size_t>(made.row) + 1];
  for (std::size_t r = 0; r < rows; ++r) m_row_start[r + 1] += m_row_start[r];
  m_row_pieces.resize(m_pieces.size());
  std::vector<int> fill(m_row_start.begin(), m_row_start.end() - 1);
  m_cut.assign(rows * static_cast<std::size_t>(nc), 0);
  for (std::size_t p = 0; p < m_pieces.size(); ++p) {
    const Piece& made = m_pieces[p];
    m_row_pieces[static_cast<std::size_t>(fill[static_cast<std::size_t>(made.row)]++)] = static_cast<int>(p);
    m_cut[cell(made.col_left, made.row)] = 1;
    m_cut[cell(made.col_right, made.row)] = 1;
  }
  m_lines = nr + 1;
  for (int r = 0; r < nr; ++r)
    if (!sweep_row(r)) return false;
  return true;
}

bool TrimMesher::sweep_row(int r) {
  const std::size_t row = static_cast<std::size_t>(r);
  const int count = m_row_start[row + 1] - m_row_start[row];
  if (count == 0) return true;  // no crossing: the row lies outside
  const double y_lo = m_grid.v[row], y_hi = m_grid.v[row + 1];
  start_row(r);
  double y_bot = y_lo;
  int line_bot = r;
  int splits = 0;
  while (y_bot < y_hi) {
    const bool changed = advance_to_level(y_bot);
    m_work += static_cast<long long>(m_active.size()) + 1;
    double y_top = next_level(y_hi);
    if (!changed && chains_keep_order(y_bot, y_top)) {
      // Only chains going on, in their order: the slab's intervals are
      // those below, and every strip grows on.
      y_bot = y_top;
      line_bot = -1;
      continue;
    }
    if (line_bot < 0) line_bot = y_bot == y_hi ? r + 1 : m_lines++;
    place_active(y_bot, y_top);
    // Pieces that cross inside the slab: stop the slab at the lowest crossing.
    if (splits < 4 * count + 64) {
      const double lowest = lowest_crossing(y_bot, y_top);
      if (lowest < y_top) {
        y_top = lowest;
        ++splits;
        place_active(y_bot, y_top);
      }
    }
    collect_intervals(y_bot);
    m_work += static_cast<long long>(m_items.size());
    merge_open(r, y_bot, line_bot);
    update_full_columns(r, y_bot, line_bot);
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
  merge_open(r, y_bot, line_bot);
  m_full_ranges.clear();
  update_full_columns(r, y_bot, line_bot);
  return true;
}

}  // namespace vdageom
