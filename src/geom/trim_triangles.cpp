// The strips cut into triangles: every strip corner registered on the
// lines it lies on, so a strip takes up its neighbours' corners along its
// edges, and each strip, monotone in v, triangulated from its own vertices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "trim_mesher.h"

namespace vdageom {

int TrimMesher::vertex(double x, double y, int col, int row) {
  // Grid corners, most vertices of a large face, go by index.
  const int gc = x == m_grid.u_line(col) ? col : x == m_grid.u_line(col + 1) ? col + 1 : -1;
  const int gr = y == m_grid.v_line(row) ? row : y == m_grid.v_line(row + 1) ? row + 1 : -1;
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

void TrimMesher::chain_points(int first, double yb, double yt, int col, int row, std::vector<int>& ids) {
  // The joints of a chain strictly between the strip's levels, upwards.
  ids.clear();
  for (int p = first; p >= 0;) {
    const Piece& q = piece(p);
    if (!(q.yb < yt)) break;
    if (q.yb > yb) ids.push_back(vertex(q.xb, q.yb, col, row));
    p = q.up;
  }
}

bool TrimMesher::rows_on_line(int col, int side, int patch_row, double u, PatchRows& rows) {
  if (m_rows_at.empty()) return false;
  const std::size_t key = (2 * static_cast<std::size_t>(col) + static_cast<std::size_t>(side)) *
                              static_cast<std::size_t>(m_patch_rows) +
                          static_cast<std::size_t>(patch_row - m_first_patch_row);
  RowsAt& at = m_rows_at[key];
  const int patch = m_frame_u[static_cast<std::size_t>(col)].patch;
  if (at.offset < 0) {
    at.kv = EvaluatorAccess::patch_order_v(m_surf, patch, patch_row);
    at.offset = static_cast<int>(m_rows.size());
    m_rows.resize(m_rows.size() + 6 * static_cast<std::size_t>(at.kv));
    double* row = m_rows.data() + at.offset;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    EvaluatorAccess::patch_rows(m_surf, patch, patch_row, u, m_normals, row, row + 3 * at.kv);
  }
  const double* row = m_rows.data() + at.offset;
  rows = {at.kv, row, row + 3 * at.kv};
  return true;
}

int TrimMesher::output_index(int v, vdaMesh& out) {
  if (static_cast<std::size_t>(v) >= m_index.size()) m_index.resize(m_vertices.size(), -1);
  int& slot = m_index[static_cast<std::size_t>(v)];
  if (slot != -1) return slot;
  // Each vertex is evaluated once, in the patch of the cell that made it.
  const Vertex& x = vertex_at(v);
  const Frame& fu = m_frame_u[static_cast<std::size_t>(x.col)];
  const Frame& fv = m_frame_v[static_cast<std::size_t>(x.row)];
  giPoint3 p;
  giVector3 n;
  if (!m_surf.patch_usable(fu.patch, fv.patch)) {
    slot = -2;
    return slot;
  }
  // A point of a CURVE is that CURVE's point, the same for every face
  // along it. The face's region found the surface there within reach of
  // it, so without a normal to make the surface need not be summed again.
  const int on_curve = m_curve_points.empty() ? -1 : m_curve_ids.find(x.x, x.y);
  if (on_curve < 0 || m_normals) {
    const double u = (x.x - fu.start) * fu.inverse;
    const int side = x.x == m_grid.u_line(x.col) ? 0 : x.x == m_grid.u_line(x.col + 1) ? 1 : -1;
    PatchRows rows;
    const bool on_line = side >= 0 && rows_on_line(x.col, side, fv.patch, u, rows);
    if (!vdageom::evaluate_local(m_surf, fu.patch, fv.patch, u, (x.y - fv.start) * fv.inverse, p, n, m_normals,
                                 on_line ? &rows : nullptr)) {
      slot = -2;
      return slot;
    }
  }
  slot = static_cast<int>(out.positions.size());
  out.positions.push_back(on_curve >= 0 ? m_curve_points[static_cast<std::size_t>(on_curve)] : p);
  out.normals.push_back(n);
  out.parameters.emplace_back(x.x, x.y);
  if (!m_curve_points.empty()) {
    m_output_curve.resize(out.positions.size(), -1);
    m_output_curve.back() = on_curve;
  }
  return slot;
}

void TrimMesher::emit(int a, int b, int c, vdaMesh& out) {
  const Vertex& pa = vertex_at(a);
  const Vertex& pb = vertex_at(b);
  const Vertex& pc = vertex_at(c);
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
    const Vertex& p = vertex_at(a);
    const Vertex& q = vertex_at(b);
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
    const Vertex& p = vertex_at(seq[a]);
    const Vertex& q = vertex_at(seq[b]);
    const Vertex& r = vertex_at(seq[c]);
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  auto span = [&](std::size_t a, std::size_t b) {
    const Vertex& p = vertex_at(seq[a]);
    const Vertex& q = vertex_at(seq[b]);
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
  std::vector<std::size_t>& stack = m_stack;
  stack.assign({0, 1});
  for (std::size_t k = 2; k + 1 < n; ++k) {
    const bool on_right = chain[k] == 0;
    if (chain[k] != chain[stack.back()]) {
      // Across: every waiting vertex is seen from here.
      while (stack.size() > 1) {
        const std::size_t v = stack.back();
        stack.pop_back();
        fan(k, on_right, v, stack.back());
      }
      stack.assign({k - 1, k});
      continue;
    }
    // Along the same chain: cut off the waiting vertices that are convex.
    std::size_t last = stack.back();
    stack.pop_back();
    while (!stack.empty()) {
      const std::size_t t = stack.back();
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
    stack.push_back(last);
    stack.push_back(k);
  }
  // The top right corner sees all that still waits.
  const bool waiting_right = chain[stack.back()] == 0;
  while (stack.size() > 1) {
    const std::size_t v = stack.back();
    stack.pop_back();
    fan(n - 1, !waiting_right, v, stack.back());
  }
}

namespace {

inline std::uint64_t edge_key(int a, int b) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 | static_cast<std::uint32_t>(b);
}

// The mesh's outline: the directed edges no triangle runs the other way,
// found among the edges out of each vertex.
void outline_of(const vdaMesh& mesh, std::vector<OutlineEdge>& outline) {
  outline.clear();
  const std::size_t nt = mesh.triangles.size() / 3, nv = mesh.positions.size();
  std::vector<int> first(nv + 1, 0);
  for (std::size_t k = 0; k < 3 * nt; ++k) ++first[static_cast<std::size_t>(mesh.triangles[k]) + 1];
  for (std::size_t v = 0; v < nv; ++v) first[v + 1] += first[v];
  std::vector<std::pair<int, int>> out_of(3 * nt);  // (to, triangle) by the vertex they leave
  std::vector<int> fill(first.begin(), first.end() - 1);
  for (std::size_t t = 0; t < nt; ++t)
    for (std::size_t k = 0; k < 3; ++k) {
      const int a = mesh.triangles[3 * t + k], b = mesh.triangles[3 * t + (k + 1) % 3];
      out_of[static_cast<std::size_t>(fill[static_cast<std::size_t>(a)]++)] = {b, static_cast<int>(t)};
    }
  for (std::size_t a = 0; a < nv; ++a)
    for (int e = first[a]; e < first[a + 1]; ++e) {
      const int b = out_of[static_cast<std::size_t>(e)].first;
      bool back = false;
      for (int f = first[static_cast<std::size_t>(b)]; f < first[static_cast<std::size_t>(b) + 1] && !back; ++f)
        back = out_of[static_cast<std::size_t>(f)].first == static_cast<int>(a);
      if (!back) outline.push_back({static_cast<int>(a), b, out_of[static_cast<std::size_t>(e)].second});
    }
}

// Sorts pairs that come nearly in order, as a loop's edges do (only the
// edge that closes a loop is out of place): by insertion, until that moves
// more than a few times their number, then by std::sort.
void sort_nearly_sorted(std::vector<std::uint64_t>& values) {
  const std::size_t n = values.size();
  std::size_t moves = 0;
  const std::size_t budget = 8 * n + 64;
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint64_t x = values[i];
    std::size_t j = i;
    for (; j > 0 && values[j - 1] > x; --j) values[j] = values[j - 1];
    values[j] = x;
    moves += i - j;
    if (moves > budget) {
      std::sort(values.begin(), values.end());
      return;
    }
  }
}

}  // namespace

void TrimMesher::add_missing_curve_points(vdaMesh& out, std::vector<OutlineEdge>& outline) {
  // A CURVE point on a grid line or on a flat stretch of a loop is no
  // strip's corner, so the outline runs past it: the outline edge it lies
  // on is split there.
  std::vector<char> present(m_curve_points.size(), 0);
  for (const int c : m_output_curve)
    if (c >= 0) present[static_cast<std::size_t>(c)] = 1;
  if (std::find(present.begin(), present.end(), 0) == present.end()) return;
  // Outline edges along u (and along v) by their v (u) and start.
  struct Along {
    double at, lo, hi;
    std::size_t edge;
    bool operator<(const Along& o) const { return at < o.at || (at == o.at && lo < o.lo); }
  };
  std::vector<Along> along_u, along_v;
  const auto& uv = out.parameters;
  for (std::size_t e = 0; e < outline.size(); ++e) {
    const giPoint2 &p = uv[static_cast<std::size_t>(outline[e].a)], &q = uv[static_cast<std::size_t>(outline[e].b)];
    if (p.y() == q.y()) along_u.push_back({p.y(), std::min(p.x(), q.x()), std::max(p.x(), q.x()), e});
    if (p.x() == q.x()) along_v.push_back({p.x(), std::min(p.y(), q.y()), std::max(p.y(), q.y()), e});
  }
  std::sort(along_u.begin(), along_u.end());
  std::sort(along_v.begin(), along_v.end());
  auto holding = [](const std::vector<Along>& edges, double at, double x) -> const Along* {
    auto it = std::upper_bound(edges.begin(), edges.end(), Along{at, x, x, 0});
    if (it == edges.begin()) return nullptr;
    --it;
    return it->at == at && it->lo < x && x < it->hi ? &*it : nullptr;
  };
  struct Split {
    std::size_t edge;
    double along;  // from the edge's start
    int curve;
  };
  std::vector<Split> splits;
  std::vector<OutlineEdge> added;
  for (std::size_t c = 0; c < present.size(); ++c) {
    if (present[c]) continue;
    const giPoint2& p = m_curve_uv[c];
    const Along* e = holding(along_u, p.y(), p.x());
    const bool in_u = e != nullptr;
    if (!e) e = holding(along_v, p.x(), p.y());
    if (!e) continue;
    const giPoint2& start = uv[static_cast<std::size_t>(outline[e->edge].a)];
    splits.push_back({e->edge, in_u ? std::fabs(p.x() - start.x()) : std::fabs(p.y() - start.y()), static_cast<int>(c)});
  }
  std::sort(splits.begin(), splits.end(),
            [](const Split& x, const Split& y) { return x.edge < y.edge || (x.edge == y.edge && x.along < y.along); });
  for (std::size_t i = 0; i < splits.size();) {
    const std::size_t edge = splits[i].edge;
    const OutlineEdge& e = outline[edge];
    int* corners = out.triangles.data() + 3 * static_cast<std::size_t>(e.triangle);
    const int k = corners[0] == e.a ? 0 : corners[1] == e.a ? 1 : 2;
    const int c = corners[(k + 2) % 3];
    int from = e.a, first_end = -1;
    bool first = true;
    for (; i < splits.size() && splits[i].edge == edge; ++i) {
      const std::size_t id = static_cast<std::size_t>(splits[i].curve);
      const giPoint2& p = m_curve_uv[id];
      giVector3 n;
      if (!m_normals || !m_surf.normal(p.x(), p.y(), n)) n = giVector3();
      const int v = static_cast<int>(out.positions.size());
      out.positions.push_back(m_curve_points[id]);
      out.normals.push_back(n);
      out.parameters.push_back(p);
      m_output_curve.push_back(static_cast<int>(id));
      if (first_end < 0) first_end = v;
      if (first) {
        int* t = out.triangles.data() + 3 * static_cast<std::size_t>(e.triangle);
        t[0] = from, t[1] = v, t[2] = c;
        first = false;
      } else {
        added.push_back({from, v, static_cast<int>(out.triangles.size() / 3)});
        out.triangles.insert(out.triangles.end(), {from, v, c});
      }
      from = v;
    }
    added.push_back({from, e.b, static_cast<int>(out.triangles.size() / 3)});
    out.triangles.insert(out.triangles.end(), {from, e.b, c});
    outline[edge].b = first_end;
  }
  outline.insert(outline.end(), added.begin(), added.end());
}

void TrimMesher::join_curve_points(vdaMesh& out) {
  if (m_curve_edges.empty() || out.triangles.empty()) return;
  sort_nearly_sorted(m_curve_edges);
  m_output_curve.resize(out.positions.size(), -1);
  std::vector<OutlineEdge> outline;
  outline_of(out, outline);
  add_missing_curve_points(out, outline);
  const std::size_t nt = out.triangles.size() / 3, nv = out.positions.size();
  // Each outline vertex with the next one (-2 where there are several).
  std::vector<int> next(nv, -1);
  for (const OutlineEdge& e : outline) {
    int& n = next[static_cast<std::size_t>(e.a)];
    n = n == -1 || n == e.b ? e.b : -2;
  }
  std::vector<OutlineEdge>().swap(outline);
  // Outline vertices between two CURVE points that a loop edge joins along
  // their CURVE lie inside that edge: each goes, in the order met.
  std::vector<int> order, run;
  std::vector<char> going(nv, 0);
  for (std::size_t o = 0; o < nv; ++o) {
    if (m_output_curve[o] < 0 || next[o] < 0) continue;
    run.clear();
    int x = next[o];
    while (x >= 0 && m_output_curve[static_cast<std::size_t>(x)] < 0 && run.size() < nv) {
      run.push_back(x);
      x = next[static_cast<std::size_t>(x)];
    }
    if (x < 0 || run.empty()) continue;
    const int a = m_output_curve[o], b = m_output_curve[static_cast<std::size_t>(x)];
    if (!std::binary_search(m_curve_edges.begin(), m_curve_edges.end(),
                            static_cast<std::uint64_t>(std::min(a, b)) << 32 | static_cast<std::uint32_t>(std::max(a, b))))
      continue;
    for (int r : run)
      if (!going[static_cast<std::size_t>(r)]) {
        going[static_cast<std::size_t>(r)] = 1;
        order.push_back(r);
      }
  }
  if (order.empty()) return;
  // The triangles around each vertex that goes, kept up as triangles change.
  std::vector<int> slot(nv, -1);
  for (std::size_t i = 0; i < order.size(); ++i) slot[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
  // The triangles of the mesh as made, by vertex in one block (each list
  // rising); those made since, in a list per vertex after them, rising too.
  std::vector<int> first(order.size() + 1, 0);
  for (std::size_t t = 0; t < 3 * nt; ++t) {
    const int s = slot[static_cast<std::size_t>(out.triangles[t])];
    if (s >= 0) ++first[static_cast<std::size_t>(s) + 1];
  }
  for (std::size_t i = 0; i < order.size(); ++i) first[i + 1] += first[i];
  std::vector<int> made_around(static_cast<std::size_t>(first.back()));
  {
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (std::size_t t = 0; t < nt; ++t)
      for (std::size_t k = 0; k < 3; ++k) {
        const int s = slot[static_cast<std::size_t>(out.triangles[3 * t + k])];
        if (s >= 0) made_around[static_cast<std::size_t>(fill[static_cast<std::size_t>(s)]++)] = static_cast<int>(t);
      }
  }
  struct Later {
    int triangle, next;
  };
  std::vector<Later> later;
  std::vector<int> later_first(order.size(), -1), later_last(order.size(), -1);
  std::vector<int> around;
  std::vector<char> dead(nt, 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    around.assign(made_around.begin() + first[i], made_around.begin() + first[i + 1]);
    for (int l = later_first[i]; l >= 0; l = later[static_cast<std::size_t>(l)].next)
      around.push_back(later[static_cast<std::size_t>(l)].triangle);
    const std::size_t before = out.triangles.size() / 3;
    if (!remove_vertex(order[i], around, out, dead)) continue;
    for (std::size_t t = before; t < out.triangles.size() / 3; ++t)
      for (std::size_t k = 0; k < 3; ++k) {
        const int s = slot[static_cast<std::size_t>(out.triangles[3 * t + k])];
        if (s <= static_cast<int>(i)) continue;
        const int l = static_cast<int>(later.size());
        later.push_back({static_cast<int>(t), -1});
        int& last = later_last[static_cast<std::size_t>(s)];
        (last < 0 ? later_first[static_cast<std::size_t>(s)] : later[static_cast<std::size_t>(last)].next) = l;
        last = l;
      }
    if (m_work > 64 * m_max_triangles + 1000000) break;  // what is left keeps its vertices
  }
  std::size_t kept = 0;
  for (std::size_t t = 0; t < dead.size(); ++t) {
    if (dead[t]) continue;
    for (std::size_t k = 0; k < 3; ++k) out.triangles[3 * kept + k] = out.triangles[3 * t + k];
    ++kept;
  }
  out.triangles.resize(3 * kept);
}

bool TrimMesher::remove_vertex(int v, std::vector<int>& around, vdaMesh& out, std::vector<char>& dead) {
  // The triangles around v run counter-clockwise (v, a, b): their far
  // edges a -> b chain into a path from one outline neighbour of v to the
  // other, the polygon the triangles fill.
  std::vector<FarEdge>& far = m_far;
  far.clear();
  for (int t : around) {
    if (dead[static_cast<std::size_t>(t)]) continue;
    const int* c = out.triangles.data() + 3 * static_cast<std::size_t>(t);
    const int k = c[0] == v ? 0 : c[1] == v ? 1 : 2;
    far.push_back({c[(k + 1) % 3], c[(k + 2) % 3], t});
  }
  const std::size_t n = far.size();
  if (n == 0 || n > 64) return false;
  m_work += static_cast<long long>(n * n * n);
  std::vector<int>& polygon = m_polygon;
  polygon.clear();
  {
    std::size_t start = n;
    for (std::size_t i = 0; i < n; ++i) {
      bool reached = false;
      for (std::size_t j = 0; j < n && !reached; ++j) reached = far[j].b == far[i].a;
      if (!reached) {
        if (start != n) return false;  // two paths: v joins two parts of the region
        start = i;
      }
    }
    if (start == n) return false;
    polygon.push_back(far[start].a);
    int at = far[start].a;
    for (std::size_t step = 0; step < n; ++step) {
      std::size_t found = n;
      for (std::size_t j = 0; j < n; ++j)
        if (far[j].a == at) {
          if (found != n) return false;
          found = j;
        }
      if (found == n) return false;
      at = far[found].b;
      polygon.push_back(at);
    }
  }
  const auto& uv = out.parameters;
  auto orient = [&](int a, int b, int c) {
    const giPoint2 &p = uv[static_cast<std::size_t>(a)], &q = uv[static_cast<std::size_t>(b)], &r = uv[static_cast<std::size_t>(c)];
    return (q.x() - p.x()) * (r.y() - p.y()) - (q.y() - p.y()) * (r.x() - p.x());
  };
  auto span = [&](int a, int b) {
    const giPoint2 &p = uv[static_cast<std::size_t>(a)], &q = uv[static_cast<std::size_t>(b)];
    return std::fabs(q.x() - p.x()) + std::fabs(q.y() - p.y());
  };
  auto same = [&](int a, int b) { return uv[static_cast<std::size_t>(a)] == uv[static_cast<std::size_t>(b)]; };
  // How close to equilateral in space: 1 for equilateral, 0 for flat.
  auto quality = [&](int a, int b, int c) {
    const V3 pa = v3(out.positions[static_cast<std::size_t>(a)]), pb = v3(out.positions[static_cast<std::size_t>(b)]),
             pc = v3(out.positions[static_cast<std::size_t>(c)]);
    const V3 ab = pb - pa, ac = pc - pa, bc = pc - pb;
    const double sum = dot(ab, ab) + dot(ac, ac) + dot(bc, bc);
    return sum > 0 ? 2 * std::sqrt(3.0) * norm(cross(ab, ac)) / sum : 0;
  };
  double before = 0;
  for (const FarEdge& f : far) before += orient(v, f.a, f.b);
  // Ears cut off the polygon, the best shaped first. A cut changes only
  // its neighbours' triangles, and a vertex gone can only clear an ear, so
  // every other ear keeps its shape and, once clear, stays clear.
  enum : char { unknown, flat, blocked, clear };
  std::vector<char>& state = m_ear_state;
  std::vector<double>& shape = m_ear_quality;
  state.assign(polygon.size(), unknown);
  shape.assign(polygon.size(), -1);
  std::vector<int>& made = m_made;
  made.clear();
  double after = 0;
  while (polygon.size() > 3) {
    const std::size_t m = polygon.size();
    std::size_t best = m;
    double best_quality = -1;
    for (std::size_t i = 0; i < m; ++i) {
      if (state[i] == flat) continue;
      if (state[i] != clear) {
        const int a = polygon[(i + m - 1) % m], b = polygon[i], c = polygon[(i + 1) % m];
        const double o = orient(a, b, c), e = 1e-12 * span(a, b) * span(b, c);
        if (!(o > e)) {
          state[i] = flat;
          continue;
        }
        bool empty = true;
        for (std::size_t j = 0; j < m && empty; ++j) {
          const int r = polygon[j];
          if (same(r, a) || same(r, b) || same(r, c)) continue;
          const double f = -1e-12 * o;
          empty = !(orient(a, b, r) >= f && orient(b, c, r) >= f && orient(c, a, r) >= f);
        }
        if (!empty) {
          state[i] = blocked;
          continue;
        }
        state[i] = clear;
        shape[i] = quality(a, b, c);
      }
      const double q = shape[i];
      if (q > best_quality) {
        best_quality = q;
        best = i;
      }
    }
    if (best == m) return false;
    const int a = polygon[(best + m - 1) % m], b = polygon[best], c = polygon[(best + 1) % m];
    made.insert(made.end(), {a, b, c});
    after += orient(a, b, c);
    const auto at = static_cast<std::ptrdiff_t>(best);
    polygon.erase(polygon.begin() + at);
    state.erase(state.begin() + at);
    shape.erase(shape.begin() + at);
    state[(best + m - 2) % (m - 1)] = unknown;
    state[best % (m - 1)] = unknown;
  }
  if (polygon.size() == 3) {
    const int a = polygon[0], b = polygon[1], c = polygon[2];
    if (!(orient(a, b, c) > 1e-12 * span(a, b) * span(b, c))) return false;
    made.insert(made.end(), {a, b, c});
    after += orient(a, b, c);
  }
  // The new triangles must cover what the old ones did, v being on the
  // outline between its neighbours.
  if (!(std::fabs(after - before) <= 1e-9 * std::fabs(before) + 1e-300)) return false;
  for (const FarEdge& f : far) dead[static_cast<std::size_t>(f.t)] = 1;
  out.triangles.insert(out.triangles.end(), made.begin(), made.end());
  dead.resize(out.triangles.size() / 3, 0);
  return true;
}

void TrimMesher::sort_entries(std::size_t lines, std::size_t count) {
  // The entries by line (a counting sort), then along each line.
  m_line_begin.assign(lines + 1, 0);
  m_entries.resize(count);
  for (const Entry& e : m_entries) ++m_line_begin[static_cast<std::size_t>(e.line) + 1];
  for (std::size_t l = 0; l < lines; ++l) m_line_begin[l + 1] += m_line_begin[l];
  m_sorted.resize(m_entries.size());
  m_line_end.assign(m_line_begin.begin(), m_line_begin.end() - 1);
  for (const Entry& e : m_entries) m_sorted[m_line_end[static_cast<std::size_t>(e.line)]++] = e;
  for (std::size_t l = 0; l < lines; ++l) {
    Entry* first = m_sorted.data() + m_line_begin[l];
    Entry* last = m_sorted.data() + m_line_end[l];
    std::sort(first, last, [](const Entry& a, const Entry& b) { return a.along < b.along || (a.along == b.along && a.id < b.id); });
    m_line_end[l] = static_cast<std::size_t>(std::unique(first, last, [](const Entry& a, const Entry& b) {
                                                return a.along == b.along && a.id == b.id;
                                              }) - m_sorted.data());
  }
}

namespace {

// Each cell column (or row): its patch, where the patch starts and one over
// its width, so a vertex costs no division.
template <class Frame>
void frames_of(const std::vector<int>& patch, const std::vector<double>& breaks, std::vector<Frame>& out) {
  out.resize(patch.size());
  for (std::size_t k = 0; k < patch.size(); ++k) {
    const std::size_t i = static_cast<std::size_t>(patch[k]);
    out[k] = {patch[k], breaks[i], 1 / (breaks[i + 1] - breaks[i])};
  }
}

}  // namespace

void TrimMesher::set_frames() {
  frames_of(m_grid.u_patch, m_surf.u_breakpoints(), m_frame_u);
  frames_of(m_grid.v_patch, m_surf.v_breakpoints(), m_frame_v);
  m_rows_at.clear();
  m_rows.clear();
  if (m_grid.v_patch.empty()) return;
  const auto [low, high] = std::minmax_element(m_grid.v_patch.begin(), m_grid.v_patch.end());
  m_first_patch_row = *low;
  m_patch_rows = *high - *low + 1;
  // As many entries as cells at most, where a patch row holds a cell row.
  const std::size_t entries = 2 * static_cast<std::size_t>(m_grid.columns()) * static_cast<std::size_t>(m_patch_rows);
  if (entries <= 2 * static_cast<std::size_t>(m_grid.columns()) * static_cast<std::size_t>(m_grid.rows()))
    m_rows_at.assign(entries, RowsAt{-1, 0});
}

bool TrimMesher::triangulate(vdaMesh& out) {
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
    const bool bends = (t.left >= 0 && piece(t.left_piece).yb < t.yt) ||
                       (t.right >= 0 && piece(t.right_piece).yb < t.yt);
    if (xrb < xlb || xrt < xlt || (xrb == xlb && xrt == xlt && !bends)) continue;
    // A whole cell among cells without pieces: nothing can lie on its sides
    // but its corners, so it needs no registry.
    if (t.left == grid_side(t.col) && t.right == grid_side(t.col + 1) && t.yb == m_grid.v_line(t.row) &&
        t.yt == m_grid.v_line(t.row + 1) && !cut(t.col - 1, t.row) && !cut(t.col + 1, t.row) &&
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
  sort_entries(static_cast<std::size_t>(m_lines + vertical_lines), static_cast<std::size_t>(entry - m_entries.data()));
  m_index.assign(m_vertices.size(), -1);
  set_frames();
  const std::size_t expected = m_vertices.size() + m_pieces.size();
  out.positions.reserve(expected);
  out.normals.reserve(expected);
  out.parameters.reserve(expected);
  out.triangles.reserve(3 * (2 * whole.size() + 2 * kept.size() + m_pieces.size()));
  for (std::size_t s : whole) {
    const Strip& t = m_strips[s];
    const double x0 = m_grid.u_line(t.col), x1 = m_grid.u_line(t.col + 1);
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
  join_curve_points(out);
  return true;
}

}  // namespace vdageom
