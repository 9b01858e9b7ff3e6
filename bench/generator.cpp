// Writes a large VDA-FS file for the benchmarks, of one of two kinds. The
// parts kind: a header, then parts of a SURF, a CURVE, a CONS and a FACE
// each, with orders 4 to 10 and reals at 7 and 12 significant digits, plus
// points and point sets. The small kind: many small entities, as a
// wireframe export looks (see write_wireframe_layer).
//
// The geometry is what a CAD system writes, so meshing it costs what a
// real part costs: each SURF is a smooth sheet of 1 to 3 by 1 to 3 patches
// that meet at their seams, tens to hundreds of millimetres across, bent
// gently (see Sheet); the CONS is a simple closed loop well inside it, a
// circle to a rounded square, and the CURVE follows it on the surface; the
// FACE is the region the loop bounds. The file passes the geometric checks
// at 0.01.
//
// The layout follows the writer's rules (values separated by ",", a value
// never split, 80-column records with sequence numbers), so the file reads
// back without notes. The output is deterministic for a given size.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "generator.h"

namespace {

class RecordWriter {
 public:
  explicit RecordWriter(std::ostream& out) : m_out(out) {}
  ~RecordWriter() { end_record(); }

  void statement(const std::string& name, const char* keyword) {
    end_record();
    m_text = name + " = " + keyword + " / ";
    m_pending_comma = false;
  }
  void value(const std::string& text) {
    const std::size_t room = text.size() + 1;  // the comma that may follow
    if (m_pending_comma) append(",");
    if (m_text.size() + room > 72) end_record();
    m_text += text;
    m_pending_comma = true;
  }
  /// A statement without values, such as END or BEGINSET: a name and the
  /// keyword, with no slash.
  void bare_statement(const std::string& name, const char* keyword) {
    end_record();
    m_text = name + " = " + keyword;
    end_record();
  }
  void integer(long long v) { value(std::to_string(v)); }
  void real(double v, int precision) { value(format_real(v, precision)); }
  void text_record(const std::string& text) {
    end_record();
    m_text = text;
    m_text.resize(72, ' ');
    end_record();
  }
  std::uint64_t bytes() const { return m_bytes; }

 private:
  void append(const char* text) {
    if (m_text.size() + 1 > 72) end_record();
    m_text += text;
  }
  void end_record() {
    if (m_text.empty()) return;
    m_text.resize(72, ' ');
    char field[16];
    std::snprintf(field, sizeof field, "%8llu\n", static_cast<unsigned long long>(++m_sequence));
    m_out << m_text << field;
    m_bytes += 81;
    m_text.clear();
  }
  static std::string format_real(double v, int precision) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, precision);
    std::string text(buffer, r.ptr);
    std::size_t e = text.find('e');
    std::string mantissa = e == std::string::npos ? text : text.substr(0, e);
    if (mantissa.find('.') == std::string::npos) mantissa += '.';
    if (e == std::string::npos) return mantissa;
    int exponent = std::atoi(text.c_str() + e + 1);
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "D%c%03d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return mantissa + exp_text;
  }

  std::ostream& m_out;
  std::string m_text;
  bool m_pending_comma = false;
  std::uint64_t m_sequence = 0;
  std::uint64_t m_bytes = 0;
};

// A small deterministic generator, so every run produces the same file.
class Random {
 public:
  double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(next() >> 11) / 9007199254740992.0); }
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }

 private:
  std::uint64_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return m_state;
  }
  std::uint64_t m_state = 0x9E3779B97F4A7C15ull;
};

void header(RecordWriter& w) {
  w.statement("HDR", "HEADER");
  w.integer(23);
  const char* labels[] = {"VDAFS VERSION      : 2.0", "NAME               : libvda benchmark",
                          "GENERATING SYSTEM  : vda_generate", "TOLERANCE          : 0.01",
                          "ANGULAR TOLERANCE  : 0.1"};
  for (int i = 0; i < 23; ++i) {
    std::string text = i == 1 ? labels[0] : i == 3 ? labels[1] : i == 7 ? labels[2] : i == 20 ? labels[3]
                     : i == 21 ? labels[4] : std::string(72, i % 10 == 0 ? '*' : '-');
    w.text_record(text);
  }
}


// Power-basis coefficients of the polynomial of `order` through f at the
// Chebyshev-Lobatto points of [0, 1], ends included, so pieces that meet
// in their ends meet exactly.
template <class F>
std::vector<double> interpolate(int order, F f) {
  const int n = order;
  std::vector<double> a(static_cast<std::size_t>(n * (n + 1)));  // rows of [Vandermonde | values]
  auto at = [&](int r, int c) -> double& { return a[static_cast<std::size_t>(r * (n + 1) + c)]; };
  for (int r = 0; r < n; ++r) {
    const double u = n == 1 ? 0 : 0.5 * (1 - std::cos(3.14159265358979323846 * r / (n - 1)));
    double power = 1;
    for (int c = 0; c < n; ++c, power *= u) at(r, c) = power;
    at(r, n) = f(u);
  }
  for (int c = 0; c < n; ++c) {  // Gauss with partial pivoting; n is at most 10
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(at(r, c)) > std::fabs(at(pivot, c))) pivot = r;
    for (int k = 0; k <= n; ++k) std::swap(at(c, k), at(pivot, k));
    for (int r = c + 1; r < n; ++r) {
      const double f2 = at(r, c) / at(c, c);
      for (int k = c; k <= n; ++k) at(r, k) -= f2 * at(c, k);
    }
  }
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int r = n - 1; r >= 0; --r) {
    double v = at(r, n);
    for (int k = r + 1; k < n; ++k) v -= at(r, k) * x[static_cast<std::size_t>(k)];
    x[static_cast<std::size_t>(r)] = v / at(r, r);
  }
  return x;
}

// A smooth sheet over [0, 1]^2 in normalised parameters: per axis a
// polynomial of degree ku - 1 by kv - 1, so every patch of the grid holds
// it exactly and neighbouring patches meet. Its patches span 20 to 100 mm;
// it bends one way by up to about 14 degrees a patch (radii from about
// 80 mm on small patches to 2 m) and the other way ten times more gently,
// and its higher terms fade with their degree, as a sheet of a body panel
// or a casting does. Curved so, no patch needs more cells than the
// tessellation's cap at 0.01: the export does all the work the tolerance
// asks.
struct Sheet {
  int ku, kv;
  std::vector<double> c[3];  // coefficient of sigma^p tau^q at p + ku q

  Sheet(Random& random, int nu, int nv, int ku_, int kv_) : ku(ku_), kv(kv_) {
    const double pu = random.uniform(20, 100), pv = random.uniform(20, 100);  // patch sizes
    const double lx = nu * pu, ly = nv * pv;
    for (auto& axis : c) axis.assign(static_cast<std::size_t>(ku * kv), 0.0);
    auto set = [&](int axis, int p, int q, double v) {
      if (p < ku && q < kv) c[axis][static_cast<std::size_t>(p + ku * q)] = v;
    };
    // Placed anywhere in a vehicle-sized frame, turned a little.
    const double turn = random.uniform(-0.5, 0.5);
    set(0, 0, 0, random.uniform(-2000, 2000));
    set(1, 0, 0, random.uniform(-1500, 1500));
    set(2, 0, 0, random.uniform(-500, 1500));
    set(0, 1, 0, lx * std::cos(turn));
    set(1, 1, 0, lx * std::sin(turn));
    set(0, 0, 1, -ly * std::sin(turn));
    set(1, 0, 1, ly * std::cos(turn));
    set(2, 1, 0, random.uniform(-0.3, 0.3) * lx);
    set(2, 0, 1, random.uniform(-0.3, 0.3) * ly);
    // The bend: z'' = L^2 / R over the unit range, R = patch size / angle.
    const bool along_u = random.between(0, 1) == 0;
    const double strong = random.uniform(0.05, 0.25), gentle = random.uniform(0, 0.025);
    const double sign = random.between(0, 1) ? 1 : -1;
    set(2, 2, 0, sign * 0.5 * lx * lx * (along_u ? strong : gentle) / pu);
    set(2, 0, 2, sign * 0.5 * ly * ly * (along_u ? gentle : strong) / pv);
    set(2, 1, 1, random.uniform(-0.005, 0.005) * std::min(lx, ly));
    // Higher terms: a thousandth or two of the size, fading with the degree.
    const double size = std::min(lx, ly);
    for (int q = 0; q < kv; ++q)
      for (int p = 0; p < ku; ++p) {
        if (p + q < 2) continue;
        const double fade = std::pow(0.35, p + q - 2);
        for (int axis = 0; axis < 3; ++axis) {
          if (axis == 2 && p + q < 3) continue;  // the bend is set above
          const double scale = (axis == 2 ? 0.002 : 0.001) * size;
          c[axis][static_cast<std::size_t>(p + ku * q)] += random.uniform(-scale, scale) * fade;
        }
      }
  }

  double at(int axis, double sigma, double tau) const {
    double value = 0;
    for (int q = kv - 1; q >= 0; --q) {
      double row = 0;
      for (int p = ku - 1; p >= 0; --p) row = row * sigma + c[axis][static_cast<std::size_t>(p + ku * q)];
      value = value * tau + row;
    }
    return value;
  }

  // The coefficients of patch (i, j) of an nu x nv grid in its local
  // parameters: sigma = (i + u) / nu, expanded by the binomial theorem.
  std::vector<double> patch(int axis, int i, int j, int nu, int nv) const {
    auto expand = [](int k, int cell, int cells) {
      // m[p][a]: coefficient of u^a in ((cell + u) / cells)^p.
      std::vector<double> m(static_cast<std::size_t>(k * k), 0.0);
      for (int p = 0; p < k; ++p) {
        double binomial = 1;
        for (int a = 0; a <= p; ++a) {
          m[static_cast<std::size_t>(p * k + a)] = binomial * std::pow(cell, p - a) / std::pow(cells, p);
          binomial = binomial * (p - a) / (a + 1);
        }
      }
      return m;
    };
    const std::vector<double> mu = expand(ku, i, nu), mv = expand(kv, j, nv);
    std::vector<double> out(static_cast<std::size_t>(ku * kv), 0.0);
    for (int q = 0; q < kv; ++q)
      for (int p = 0; p < ku; ++p) {
        const double v = c[axis][static_cast<std::size_t>(p + ku * q)];
        if (v == 0) continue;
        for (int b = 0; b <= q; ++b)
          for (int a = 0; a <= p; ++a)
            out[static_cast<std::size_t>(a + ku * b)] += v * mu[static_cast<std::size_t>(p * ku + a)] * mv[static_cast<std::size_t>(q * kv + b)];
      }
    return out;
  }
};

void write_part(RecordWriter& w, Random& random, long long n) {
  const std::string id = std::to_string(n);
  // A smooth surface, a closed loop on it with its space curve, the face
  // the loop bounds, and some points.
  const int nu = random.between(1, 3), nv = random.between(1, 3);
  const Sheet sheet(random, nu, nv, random.between(4, 10), random.between(4, 10));
  w.statement("S" + id, "SURF");
  w.integer(nu);
  w.integer(nv);
  for (int i = 0; i <= nu; ++i) w.real(i, 12);
  for (int j = 0; j <= nv; ++j) w.real(j, 12);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      w.integer(sheet.ku);
      w.integer(sheet.kv);
      for (int axis = 0; axis < 3; ++axis)
        for (double v : sheet.patch(axis, i, j, nu, nv)) w.real(v, 12);
    }
  // The loop: a circle to a rounded square in the normalised parameters,
  // turned and squeezed, well inside the surface, in 4 to 6 pieces of
  // order 4 to 10: a quarter turn at most each, as CAD systems split arcs.
  const int segments = random.between(4, 6);
  std::vector<int> orders;
  for (int s = 0; s < segments; ++s) orders.push_back(random.between(4, 10));
  const double cu = random.uniform(0.45, 0.55), cv = random.uniform(0.45, 0.55);
  const double a = random.uniform(0.2, 0.38), b = random.uniform(0.2, 0.38), square = random.uniform(0, 0.12);
  const double turn = random.uniform(0, 3.14159265358979323846), phase = random.uniform(0, 6.283185307179586);
  auto loop = [&](double t, double& sigma, double& tau) {  // t in [0, 1) once round
    const double theta = phase + 6.283185307179586 * t;
    const double r = 1 + square * std::cos(4 * (theta - phase));
    const double x = a * r * std::cos(theta), y = b * r * std::sin(theta);
    sigma = cu + std::cos(turn) * x - std::sin(turn) * y;
    tau = cv + std::sin(turn) * x + std::cos(turn) * y;
  };
  // The CONS pieces, then the space curve through the surface's points
  // along them, of the lowest order from the piece's up to 10 that stays
  // within a micrometre.
  std::vector<std::vector<double>> cons_u, cons_v;
  for (int s = 0; s < segments; ++s) {
    const int order = orders[static_cast<std::size_t>(s)];
    for (int axis = 0; axis < 2; ++axis)
      (axis == 0 ? cons_u : cons_v).push_back(interpolate(order, [&](double u) {
        double sigma, tau;
        loop((s + u) / segments, sigma, tau);
        return axis == 0 ? sigma * nu : tau * nv;
      }));
  }
  auto polynomial = [](const std::vector<double>& c, double u) {
    double v = 0;
    for (std::size_t k = c.size(); k-- > 0;) v = v * u + c[k];
    return v;
  };
  auto on_sheet = [&](int s, int axis, double u) {
    return sheet.at(axis, polynomial(cons_u[static_cast<std::size_t>(s)], u) / nu,
                    polynomial(cons_v[static_cast<std::size_t>(s)], u) / nv);
  };
  w.statement("C" + id, "CURVE");
  w.integer(segments);
  for (int i = 0; i <= segments; ++i) w.real(i, 12);
  for (int s = 0; s < segments; ++s) {
    std::vector<double> xyz[3];
    for (int order = orders[static_cast<std::size_t>(s)]; order <= 10; ++order) {
      double worst = 0;
      for (int axis = 0; axis < 3; ++axis) {
        xyz[axis] = interpolate(order, [&](double u) { return on_sheet(s, axis, u); });
        for (int k = 0; k <= 64; ++k)
          worst = std::max(worst, std::fabs(polynomial(xyz[axis], k / 64.0) - on_sheet(s, axis, k / 64.0)));
      }
      if (worst < 0.001) break;
    }
    w.integer(static_cast<int>(xyz[0].size()));
    for (const auto& axis : xyz)
      for (double v : axis) w.real(v, 12);
  }
  w.statement("K" + id, "CONS");
  w.value("S" + id);
  w.value("C" + id);
  w.real(0.0, 12);
  w.real(segments, 12);
  w.integer(segments);
  for (int i = 0; i <= segments; ++i) w.real(i, 12);
  for (int s = 0; s < segments; ++s) {
    w.integer(orders[static_cast<std::size_t>(s)]);
    for (const auto* axis : {&cons_u, &cons_v})
      for (double v : (*axis)[static_cast<std::size_t>(s)]) w.real(v, 12);
  }
  w.statement("F" + id, "FACE");
  w.value("S" + id);
  w.integer(1);
  w.integer(1);
  w.value("K" + id);
  w.real(0.0, 12);
  w.real(segments, 12);
  w.statement("P" + id, "POINT");
  for (int axis = 0; axis < 3; ++axis) w.real(random.uniform(-5000, 5000), 7);
  if (n % 4 == 0) {
    const int points = random.between(5, 40);
    w.statement("PS" + id, "PSET");
    w.integer(points);
    for (int k = 0; k < points * 3; ++k) w.real(random.uniform(-5000, 5000), 7);
  }
}

// A CAD system's wireframe export: per layer a set of points, short point
// sets and short curves of one to three segments of order 2 to 4 (lines,
// arcs, splines), a group of the layer's curves, and a set around it all.
// The names are as such systems write them: a letter and a running number.
void write_wireframe_layer(RecordWriter& w, Random& random, long long layer, long long& next_name) {
  const std::string set_name = "L" + std::to_string(layer);
  w.bare_statement(set_name, "BEGINSET");
  std::vector<std::string> curves;
  const int entities = random.between(20, 60);
  for (int e = 0; e < entities; ++e) {
    const std::string id = std::to_string(next_name++);
    const int kind = random.between(0, 9);
    if (kind < 4) {
      w.statement("P" + id, "POINT");
      for (int axis = 0; axis < 3; ++axis) w.real(random.uniform(-2000, 2000), 7);
    } else if (kind < 6) {
      w.statement("PS" + id, "PSET");
      const int points = random.between(2, 6);
      w.integer(points);
      for (int k = 0; k < points * 3; ++k) w.real(random.uniform(-2000, 2000), 7);
    } else {
      const std::string name = "C" + id;
      curves.push_back(name);
      w.statement(name, "CURVE");
      const int segments = random.between(1, 3);
      w.integer(segments);
      double start = 0;
      for (int i = 0; i <= segments; ++i, start += random.uniform(1, 50)) w.real(start, 12);
      for (int s = 0; s < segments; ++s) {
        const int order = random.between(2, 4);
        w.integer(order);
        for (int axis = 0; axis < 3; ++axis) {
          w.real(random.uniform(-2000, 2000), 12);
          for (int k = 1; k < order; ++k) w.real(random.uniform(-100, 100) / (k * k * k), 12);
        }
      }
    }
  }
  if (!curves.empty()) {
    w.statement("G" + std::to_string(next_name++), "GROUP");
    w.integer(static_cast<long long>(curves.size()));
    for (const std::string& name : curves) w.value(name);
  }
  w.bare_statement(set_name, "ENDSET");
}

}  // namespace

namespace vdabench {

const char* kind_name(FileKind kind) { return kind == FileKind::wireframe ? "small" : "parts"; }

bool parse_kind(const std::string& text, FileKind& kind) {
  if (text == "parts") kind = FileKind::parts;
  else if (text == "small") kind = FileKind::wireframe;
  else return false;
  return true;
}

std::uint64_t generate_file(std::ostream& out, double megabytes, FileKind kind) {
  const std::uint64_t target = static_cast<std::uint64_t>(megabytes * 1024 * 1024);
  std::uint64_t written = 0;
  {
    RecordWriter w(out);
    Random random;
    header(w);
    long long next_name = 0;
    for (long long n = 0; w.bytes() < target; ++n) {
      if (kind == FileKind::wireframe)
        write_wireframe_layer(w, random, n, next_name);
      else
        write_part(w, random, n);
    }
    w.bare_statement("HDR", "END");
    written = w.bytes();
  }
  return written;
}

}  // namespace vdabench
