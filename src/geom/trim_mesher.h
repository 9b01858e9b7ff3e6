// The mesh of the part of a surface inside a face's loops.
//
// The mesh is made on the surface's grid. Loop edges are cut at every grid
// line, so each piece lies in one cell; pieces of a loop that run on the
// same way through a cell form a chain (trim_pieces.cpp). Each grid row is
// swept upwards: between consecutive piece ends the active pieces, ordered
// by u, bound the inside intervals by the even-odd rule, and each interval
// gives one strip per cell it spans, between two sides that are chains or
// grid lines. A strip grows while its sides stay the same from one level to
// the next, so a chain that bends through a cell makes one strip, not one
// per piece (trim_sweep.cpp). Every strip corner is registered on its level
// and, on a grid side, on that grid line, so a strip picks up its
// neighbours' corners along its edges and no vertex ends inside another
// triangle's edge. A strip is monotone in v and is cut into triangles of
// its own vertices (trim_triangles.cpp). Along a CURVE the mesh's outline
// then gets the CURVE's points the strips passed by, and loses the points
// the grid put between them (trim_triangles.cpp).
#ifndef VDA_SRC_GEOM_TRIM_MESHER_H
#define VDA_SRC_GEOM_TRIM_MESHER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "grid.h"
#include "vda/geom/vdaTessellate.h"

namespace vdageom {

/// The side of a strip that lies on vertical grid line `line`; chains are
/// sides >= 0.
constexpr int grid_side(int line) { return -1 - line; }

/// A straight part of a loop inside one cell, stored upwards.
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

/// A part of the region inside one cell between two sides, each a grid line
/// or a chain (pieces of one loop running on the same way), from one level
/// to another.
struct Strip {
  int col, row, left, right;    // a side is a chain (>= 0) or grid line -1 - k
  int left_piece, right_piece;  // the pieces of chain sides at yb
  int bottom, top;              // the horizontal lines yb and yt lie on
  double yb, yt;
};

/// Vertex ids by exact position, open addressing.
class PointIds {
 public:
  void reserve(std::size_t n) {
    std::size_t cap = 64;
    while (cap < 2 * n) cap *= 2;
    if (cap > m_slots.size()) rehash(cap);
  }
  /// The id of (x, y); `fresh` (and recorded) when it has none yet.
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
  /// The id of (x, y), or -1.
  int find(double x, double y) const {
    if (m_size == 0) return -1;
    const std::uint64_t kx = bits(x), ky = bits(y);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash(kx, ky) & mask;; i = (i + 1) & mask) {
      const Slot& s = m_slots[i];
      if (s.id < 0) return -1;
      if (s.x == kx && s.y == ky) return s.id;
    }
  }

 private:
  struct Slot {
    std::uint64_t x, y;
    int id;
  };
  static std::uint64_t bits(double d) {
    if (d == 0) d = 0;  // -0 and +0 are one point
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
  }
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

/// Where a point lies among the grid lines: the first line above it in u
/// and in v.
struct Where {
  int u, v;
};

/// A directed edge of a mesh's outline and the triangle it belongs to.
struct OutlineEdge {
  int a, b, triangle;
};

class TrimMesher {
 public:
  TrimMesher(const vdaSurfEvaluator& surf, const Grid& grid, const vdaTessOptions& options)
      : m_surf(surf), m_grid(grid), m_normals(options.normals), m_max_triangles(std::max(2, options.max_face_triangles)),
        m_max_pieces(std::max(16, options.max_boundary_points) * 4LL),
        m_same(1e-10 * std::max(surf.u_max() - surf.u_min(), surf.v_max() - surf.v_min())), m_u(grid.u), m_v(grid.v) {}

  /// Why the last step failed.
  std::string failure;

  /// Cuts a loop into pieces at the grid lines; false past the caps. Where
  /// `curve` gives a loop point as a CURVE's, its vertex takes that point
  /// in space.
  bool add_loop(const std::vector<giPoint2>& given, bool outer, const vdaLoopCurvePoints* curve = nullptr);
  /// Makes the strips of every row; false past the caps.
  bool sweep();
  /// Cuts the strips into triangles; false past the caps.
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
  // A strip still growing in the row sweep, or an interval of the current
  // level that may continue one.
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
  // A chain crossing the current slab, by its piece there.
  struct Active {
    int id;
    double yb;  // its piece's top
    double xb, xm, xt;
  };
  // Vertices: grid corners by index, the others by position.
  struct Vertex {
    double x, y;
    int col, row;  // the cell that made it, whose patch evaluates it
  };
  // Each cell column or row: its patch, where the patch starts and one over
  // its width.
  struct Frame {
    int patch;
    double start, inverse;
  };
  // A point on a line: horizontal lines by their number, vertical grid
  // lines of a row after them.
  struct Entry {
    int line;
    double along;
    int id;
  };
  struct Cut {
    double t;
    int kind;  // 0: u line, 1: v line
    double value;
  };

  // Cutting loops into pieces.
  bool split_edge(const giPoint2& p, const giPoint2& q, Where wp, Where wq, bool outer);
  bool add_cuts(double a, double b, int above_a, int above_b, const GridLines& lines, int kind);
  void add_piece(const giPoint2& a, const giPoint2& b, bool outer, int col = -1, int row = -1);
  void link(int before, bool before_up, int after, bool after_up);

  // The row sweep.
  bool sweep_row(int r);
  void start_row(int r);
  bool advance_to_level(double y_bot);
  double next_level(double y_hi) const;
  void measure_active(double y_bot, double y_top);
  bool chains_keep_order(double y_bot, double y_top);
  void place_active(double y_bot, double y_top);
  double lowest_crossing(double y_bot, double y_top) const;
  void collect_intervals(double y_bot);
  void close_strip(const Open& o, int row, double y, int line);
  void merge_open(int row, double y, int line);
  void update_full_columns(int row, double y, int line);

  // Triangles.
  int vertex(double x, double y, int col, int row);
  void range(int line, double lo, double hi, bool inclusive, std::vector<int>& ids) const;
  void chain_points(int first, double yb, double yt, int col, int row, std::vector<int>& ids);
  void sort_entries(std::size_t lines, std::size_t count);
  void set_frames();
  void monotone(const std::vector<int>& right, const std::vector<int>& left, vdaMesh& out);
  void emit(int a, int b, int c, vdaMesh& out);
  int output_index(int v, vdaMesh& out);
  // Along CURVEs: the vertices between two neighbouring CURVE points taken
  // out of the mesh, so it meets its neighbours' vertices there.
  void join_curve_points(vdaMesh& out);
  void add_missing_curve_points(vdaMesh& out, std::vector<OutlineEdge>& outline);
  bool remove_vertex(int v, std::vector<int>& around, vdaMesh& out, std::vector<char>& dead);

  Piece& piece(int id) { return m_pieces[static_cast<std::size_t>(id)]; }
  const Piece& piece(int id) const { return m_pieces[static_cast<std::size_t>(id)]; }
  const Vertex& vertex_at(int id) const { return m_vertices[static_cast<std::size_t>(id)]; }
  // The piece of a chain that holds y, from the chain's piece at or below it.
  int chain_piece(int id, double y) const {
    while (piece(id).yb < y && piece(id).up >= 0) id = piece(id).up;
    return id;
  }
  double side_x(int side, int id, double y) const {
    if (side < 0) return m_grid.u_line(-1 - side);
    return piece(chain_piece(id, y)).x_at(y);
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
  GridLines m_u, m_v;
  long long m_work = 0;
  std::vector<Piece> m_pieces;
  // The loop being split: its first piece and the last one made, with the
  // way they run; m_loop_open while nothing flat came before the first.
  int m_loop_first = -1, m_last = -1;
  bool m_loop_first_up = false, m_last_up = false, m_loop_open = true;
  std::vector<Cut> m_cuts;
  std::vector<giPoint2> m_loop, m_points;
  // Points of CURVEs by their (u, v) and their points in space; the pairs
  // of them (lower id high) a loop edge joins along one CURVE, sorted; the
  // CURVE point of each output vertex, or -1.
  PointIds m_curve_ids;
  std::vector<giPoint3> m_curve_points;
  std::vector<giPoint2> m_curve_uv;
  std::vector<std::uint64_t> m_curve_edges;
  std::vector<int> m_output_curve;
  std::vector<int> m_loop_curve;  // the loop being split: the CURVE point of each point, or -1
  std::vector<char> m_loop_along;  // and whether the edge from it runs along a CURVE
  std::vector<Where> m_where;
  std::vector<char> m_fixed_x, m_fixed_y;
  std::vector<int> m_row_start, m_row_pieces;  // the pieces of each row
  std::vector<char> m_cut;                      // cells that hold a piece
  std::vector<Strip> m_strips;
  int m_lines = 0;  // horizontal lines: the grid's, then the levels inside rows
  // The row sweep's state, its buffers kept from row to row: the chains
  // that start in the row from the bottom up and the next of them to join,
  // the active chains, and the strips still growing, sorted by (column,
  // left side, right side).
  std::vector<int> m_by_start;
  std::size_t m_next_start = 0;
  std::vector<Active> m_active;
  std::vector<Open> m_open, m_items, m_next;
  std::vector<std::pair<int, int>> m_full_ranges, m_full_prev;  // [first, last) columns
  std::vector<double> m_full_since;  // where each covered column's strip began
  std::vector<int> m_full_line;
  std::vector<Vertex> m_vertices;
  std::vector<int> m_corner_ids;
  PointIds m_ids;
  std::vector<int> m_index;  // output index of each vertex: -1 not yet, -2 cannot be evaluated
  std::vector<Frame> m_frame_u, m_frame_v;
  // The patch rows at each vertical grid line, as each cell column on
  // either side evaluates it, for every patch row the grid meets: most
  // vertices lie on these lines, and a point along one then costs the sum
  // in v alone. By (2 col + side) and patch row; the offset into m_rows,
  // or -1 before the first point there.
  struct RowsAt {
    int offset, kv;
  };
  std::vector<RowsAt> m_rows_at;
  std::vector<double> m_rows;
  int m_first_patch_row = 0, m_patch_rows = 0;
  bool rows_on_line(int col, int side, int patch_row, double u, PatchRows& rows);
  // The points on each line, sorted along it.
  std::vector<Entry> m_entries, m_sorted;
  std::vector<std::size_t> m_line_begin, m_line_end;
  // The triangulation's buffers.
  std::vector<int> m_seq;
  std::vector<std::size_t> m_stack;  // positions in m_seq
  std::vector<char> m_chain;
  // remove_vertex's buffers: each far edge (a, b) of a triangle t around
  // the vertex, the polygon they make, its ears and the triangles made.
  struct FarEdge {
    int a, b, t;
  };
  std::vector<FarEdge> m_far;
  std::vector<int> m_polygon, m_made;
  std::vector<char> m_ear_state;
  std::vector<double> m_ear_quality;
};

}  // namespace vdageom

#endif
