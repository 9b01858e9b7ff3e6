#include "vda/geom/vdaMeshExport.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <charconv>
#include <deque>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mesh_writer.h"
#include "stream_guard.h"
#include "vda/geom/vdaPlacement.h"
#include "vda/geom/vdaTessellate.h"
#include "vda/vda.h"

namespace {

// Nine significant digits: below a micrometre on parts of a few metres,
// whatever the locale.
constexpr int obj_digits = 9;
void put_number(std::string& out, double v) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, obj_digits);
  out.append(buffer, r.ptr);
}

// An OBJ index, without a temporary string per number.
void put_index(std::string& out, std::uint64_t v) {
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

void put_le32(std::ostream& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff), static_cast<char>((v >> 16) & 0xff),
                     static_cast<char>((v >> 24) & 0xff)};
  out.write(b, 4);
}
void put_float(std::string& out, double v) {
  const float f = static_cast<float>(v);
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
}
void put_double(std::string& out, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
}
void put_int(std::string& out, std::uint32_t u) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
}

giVector3 facet_normal(const giPoint3& a, const giPoint3& b, const giPoint3& c) {
  const double ux = b.x() - a.x(), uy = b.y() - a.y(), uz = b.z() - a.z();
  const double vx = c.x() - a.x(), vy = c.y() - a.y(), vz = c.z() - a.z();
  double x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
  const double len = std::sqrt(x * x + y * y + z * z);
  if (!(len > 0) || !std::isfinite(len)) return giVector3();
  return giVector3(x / len, y / len, z / len);
}

using vdageom::MeshGroup;
using Writer = vdageom::MeshWriter;

class ObjWriter : public Writer {
 public:
  ObjWriter(std::ostream& out, const std::string& source) : m_out(out) {
    m_text = "# libvda export of " + source + "\n";
  }
  void group(const MeshGroup& g) override { m_text += "g " + g.name + "\n"; }
  void mesh(const vdaMesh& m) override {
    for (const giPoint3& p : m.positions) vertex(p);
    for (const giVector3& n : m.normals) {
      m_text += "vn ";
      put_number(m_text, n.x());
      m_text += ' ';
      put_number(m_text, n.y());
      m_text += ' ';
      put_number(m_text, n.z());
      m_text += '\n';
    }
    const std::uint64_t v0 = m_vertices + 1 - m.positions.size(), n0 = m_normals + 1;
    m_normals += m.normals.size();
    for (std::size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
      // Nine digits may bring a sliver's corners together.
      if (vdageom::flat_as_text(m.positions[static_cast<std::size_t>(m.triangles[t])],
                                m.positions[static_cast<std::size_t>(m.triangles[t + 1])],
                                m.positions[static_cast<std::size_t>(m.triangles[t + 2])], obj_digits))
        continue;
      ++triangles;
      m_text += 'f';
      for (int k = 0; k < 3; ++k) {
        const auto i = static_cast<std::uint64_t>(m.triangles[t + static_cast<std::size_t>(k)]);
        m_text += ' ';
        put_index(m_text, v0 + i);
        m_text += "//";
        put_index(m_text, n0 + i);
      }
      m_text += '\n';
      flush_if_full();
    }
  }
  void polyline(const std::vector<giPoint3>& points) override {
    if (points.size() < 2) return;
    for (const giPoint3& p : points) vertex(p);
    m_text += 'l';
    for (std::size_t k = 0; k < points.size(); ++k) {
      m_text += ' ';
      put_index(m_text, m_vertices + 1 - points.size() + k);
      if (m_text.size() > (1 << 16)) {  // a long line, continued
        m_text += " \\\n";
        flush_if_full();
      }
    }
    m_text += '\n';
    ++lines;
  }
  void points(const std::vector<giPoint3>& points) override {
    for (const giPoint3& p : points) {
      vertex(p);
      m_text += "p ";
      put_index(m_text, m_vertices);
      m_text += '\n';
    }
    point_count += points.size();
  }
  bool finish() override {
    m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
    m_text.clear();
    m_out.flush();
    return static_cast<bool>(m_out);
  }

 private:
  void vertex(const giPoint3& p) {
    m_text += "v ";
    put_number(m_text, p.x());
    m_text += ' ';
    put_number(m_text, p.y());
    m_text += ' ';
    put_number(m_text, p.z());
    m_text += '\n';
    ++m_vertices;
    flush_if_full();
  }
  void flush_if_full() {
    if (m_text.size() < (1 << 20)) return;
    m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
    m_text.clear();
  }
  std::ostream& m_out;
  std::string m_text;
  std::uint64_t m_vertices = 0, m_normals = 0;
};

class StlWriter : public Writer {
 public:
  StlWriter(std::ostream& out, const std::string& source, bool ascii) : m_out(out), m_ascii(ascii) {
    if (ascii) {
      m_name = "libvda";
      m_text = "solid " + m_name + "\n";
      return;
    }
    std::string header = "libvda export of " + source;
    header.resize(80, ' ');
    m_out.write(header.data(), 80);
    m_count_at = m_out.tellp();
    put_le32(m_out, 0);  // patched by finish
  }
  void mesh(const vdaMesh& m) override {
    // In pieces, so that one thread holds no more than a piece's bytes.
    const std::size_t piece = 3 * 8192;
    for (std::size_t first = 0; first < m.triangles.size(); first += piece) {
      m_scratch.bytes.clear();
      m_scratch.triangles = 0;
      encode_corners(m, first, std::min(m.triangles.size(), first + piece), m_scratch);
      append(m_scratch);
    }
  }
  bool encodes_alone() const override { return true; }
  void encode(const vdaMesh& m, vdageom::EncodedMesh& out) const override {
    encode_corners(m, 0, m.triangles.size(), out);
  }
  void append(const vdageom::EncodedMesh& encoded) override {
    triangles += encoded.triangles;
    if (m_text.size() + encoded.bytes.size() <= (1 << 20)) {
      m_text += encoded.bytes;
      return;
    }
    // A large mesh goes out as it is, without a copy.
    flush();
    m_out.write(encoded.bytes.data(), static_cast<std::streamsize>(encoded.bytes.size()));
  }
  bool finish() override {
    if (m_ascii) m_text += "endsolid " + m_name + "\n";
    flush();
    if (!m_ascii) {
      // Binary STL counts its triangles in 32 bits.
      const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(triangles, 0xffffffffu));
      if (m_count_at >= 0) {
        m_out.seekp(m_count_at);
        put_le32(m_out, count);
        m_out.seekp(0, std::ios::end);
      }
    }
    m_out.flush();
    return static_cast<bool>(m_out);
  }

 private:
  // The triangles whose corners are m.triangles[first, last).
  void encode_corners(const vdaMesh& m, std::size_t first, std::size_t last, vdageom::EncodedMesh& out) const {
    std::string& text = out.bytes;
    for (std::size_t t = first; t + 2 < last; t += 3) {
      const giPoint3& a = m.positions[static_cast<std::size_t>(m.triangles[t])];
      const giPoint3& b = m.positions[static_cast<std::size_t>(m.triangles[t + 1])];
      const giPoint3& c = m.positions[static_cast<std::size_t>(m.triangles[t + 2])];
      if (vdageom::flat_in_float(a, b, c)) continue;  // STL stores floats: a sliver may collapse
      ++out.triangles;
      const giVector3 n = facet_normal(a, b, c);
      if (m_ascii) {
        text += "facet normal ";
        triple(text, n.x(), n.y(), n.z());
        text += "\n outer loop\n";
        for (const giPoint3* p : {&a, &b, &c}) {
          text += "  vertex ";
          triple(text, p->x(), p->y(), p->z());
          text += '\n';
        }
        text += " endloop\nendfacet\n";
      } else {
        // 50 bytes: the normal, three corners, a zero attribute.
        const double values[12] = {n.x(), n.y(), n.z(), a.x(), a.y(), a.z(), b.x(), b.y(), b.z(), c.x(), c.y(), c.z()};
        char record[50];
        for (int k = 0; k < 12; ++k) {
          const float f = static_cast<float>(values[k]);
          std::uint32_t u;
          std::memcpy(&u, &f, 4);
          for (int byte = 0; byte < 4; ++byte) record[4 * k + byte] = static_cast<char>((u >> (8 * byte)) & 0xff);
        }
        record[48] = record[49] = 0;
        text.append(record, 50);
      }
    }
  }
  static void triple(std::string& text, double x, double y, double z) {
    put_number(text, x);
    text += ' ';
    put_number(text, y);
    text += ' ';
    put_number(text, z);
  }
  void flush() {
    m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
    m_text.clear();
  }
  std::ostream& m_out;
  bool m_ascii;
  std::string m_text, m_name;
  vdageom::EncodedMesh m_scratch;  // one thread's encode
  std::streamoff m_count_at = -1;
};

// Binary PLY: vertices with normals, triangles, and edges for polylines.
// The header holds the counts and PLY wants all vertices before all faces,
// so each kind waits in a temporary file until the end.
class PlyWriter : public Writer {
 public:
  PlyWriter(std::ostream& out, const std::string& source) : m_out(out), m_source(source) {
    for (auto& f : m_files) f.reset(std::tmpfile());
  }
  void mesh(const vdaMesh& m) override {
    const std::uint64_t base = m_vertices;
    for (std::size_t k = 0; k < m.positions.size(); ++k)
      vertex(m.positions[k], k < m.normals.size() ? m.normals[k] : giVector3());
    for (std::size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
      m_blocks[faces].push_back(3);
      for (int k = 0; k < 3; ++k)
        put_int(m_blocks[faces],
                static_cast<std::uint32_t>(base + static_cast<std::uint64_t>(m.triangles[t + static_cast<std::size_t>(k)])));
      spill_if_full(faces);
    }
    triangles += m.triangles.size() / 3;
  }
  void polyline(const std::vector<giPoint3>& points) override {
    if (points.size() < 2) return;
    const std::uint64_t base = m_vertices;
    for (const giPoint3& p : points) vertex(p, giVector3());
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
      put_int(m_blocks[edges], static_cast<std::uint32_t>(base + k));
      put_int(m_blocks[edges], static_cast<std::uint32_t>(base + k + 1));
      ++m_edges;
      spill_if_full(edges);
    }
    ++lines;
  }
  void points(const std::vector<giPoint3>& points) override {
    for (const giPoint3& p : points) vertex(p, giVector3());
    point_count += points.size();
  }
  bool finish() override {
    const std::string header = "ply\nformat binary_little_endian 1.0\ncomment libvda export of " + m_source +
                               "\nelement vertex " + std::to_string(m_vertices) +
                               "\nproperty double x\nproperty double y\nproperty double z\n"
                               "property float nx\nproperty float ny\nproperty float nz\n"
                               "element face " + std::to_string(triangles) +
                               "\nproperty list uchar int vertex_indices\n"
                               "element edge " + std::to_string(m_edges) +
                               "\nproperty int vertex1\nproperty int vertex2\nend_header\n";
    m_out.write(header.data(), static_cast<std::streamsize>(header.size()));
    for (int k = 0; k < 3; ++k) {
      spill(k);
      FILE* f = m_files[k].get();
      if (!f) return false;
      std::rewind(f);
      char buffer[1 << 16];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) m_out.write(buffer, static_cast<std::streamsize>(n));
      if (std::ferror(f)) m_ok = false;
    }
    m_out.flush();
    return m_ok && static_cast<bool>(m_out);
  }

 private:
  enum { vertices = 0, faces = 1, edges = 2 };
  void vertex(const giPoint3& p, const giVector3& n) {
    std::string& b = m_blocks[vertices];
    put_double(b, p.x());
    put_double(b, p.y());
    put_double(b, p.z());
    put_float(b, n.x());
    put_float(b, n.y());
    put_float(b, n.z());
    ++m_vertices;
    spill_if_full(vertices);
  }
  void spill_if_full(int k) {
    if (m_blocks[k].size() >= (1 << 20)) spill(k);
  }
  void spill(int k) {
    std::string& b = m_blocks[k];
    if (b.empty()) return;
    FILE* f = m_files[k].get();
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size()) m_ok = false;
    b.clear();
  }
  struct Close {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::ostream& m_out;
  std::string m_source;
  std::unique_ptr<FILE, Close> m_files[3];
  std::string m_blocks[3];
  std::uint64_t m_vertices = 0, m_edges = 0;
  bool m_ok = true;
};

void place(vdaMesh& m, const giXform3* xform) {
  if (!xform) return;
  for (giPoint3& p : m.positions) p = vda_transform_point(*xform, p);
  for (giVector3& n : m.normals) n = vda_transform_normal(*xform, n);
}
void place(std::vector<giPoint3>& points, const giXform3* xform) {
  if (!xform) return;
  for (giPoint3& p : points) p = vda_transform_point(*xform, p);
}

bool finite(const giPoint3& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

// The points an entity stands for: a POINT's, a PSET's, an MDI's positions.
std::vector<giPoint3> points_of(const vdaObject& e) {
  std::vector<giPoint3> pts;
  if (e.isa(vdaPoint::id)) {
    pts.push_back(static_cast<const vdaPoint&>(e).point());
  } else if (e.isa(vdaPset::id)) {
    auto& s = static_cast<const vdaPset&>(e);
    for (int k = 0; k < s.num_points(); ++k) pts.push_back(s.point(k));
  } else if (e.isa(vdaMDI::id)) {
    auto& m = static_cast<const vdaMDI&>(e);
    for (int k = 0; k < std::min(m.num_points(), m.num_point_vector()); ++k) pts.push_back(m.point(k));
  }
  pts.erase(std::remove_if(pts.begin(), pts.end(), [](const giPoint3& p) { return !finite(p); }), pts.end());
  return pts;
}

// A face's mesh made while its file was read, where it stands.
struct EarlyMesh {
  vdaTessStatus status = vdaTessEmpty;
  std::string why;
  vdaMesh mesh;
};
using EarlyMeshes = std::unordered_map<const vdaFace*, EarlyMesh>;

// The mesh of a face: the one made during the read when there is one, else
// made now. The map is only searched, so threads may share it; each face's
// mesh is taken once, by the one thread that exports the face.
vdaTessStatus face_mesh(const vdaFace& face, vdaGeomCache& cache, const vdaTessOptions& tess, vdaMesh& out,
                        std::string* why, EarlyMeshes* early) {
  if (early) {
    const auto found = early->find(&face);
    if (found != early->end()) {
      out = std::move(found->second.mesh);
      if (why) *why = std::move(found->second.why);
      return found->second.status;
    }
  }
  return vda_face_mesh(face, cache, tess, out, why);
}

// The faces of an export meshed ahead on several threads while the writer
// takes their meshes in file order, so the output is that of one thread.
// Where the writer's bytes for a mesh depend on nothing before it, the
// threads make those too, and the writer only puts them out. Each thread
// keeps a cache of its own, as evaluators are built lazily; the file is
// only read.
//
// What is held ahead is bounded twice: by a window of faces, and by a
// budget of bytes that the finished meshes waiting for the writer and the
// ones being made share; a mesh being made is guessed at what the mesher
// holds for the largest of the last ones made, and until one is made only
// one is begun.
// The face the writer waits for is always made, so a file of dense faces
// is meshed on as many threads as the budget takes, down to one.
class FaceMeshes {
 public:
  /// A face to mesh and where it is placed (null: where it stands).
  struct Face {
    const vdaFace* face;
    const giXform3* xform;
  };
  struct Meshed {
    vdaTessStatus status = vdaTessEmpty;
    std::string why;
    vdaMesh mesh;                  // placed
    vdageom::EncodedMesh encoded;  // the writer's bytes, when it encodes alone
    std::size_t bytes = 0;         // of memory held, once made
  };

  FaceMeshes(std::vector<Face> faces, int threads, const vdaTessOptions& tess, const Writer& writer,
             EarlyMeshes* early)
      : m_faces(std::move(faces)), m_tess(tess), m_encoder(writer.encodes_alone() ? &writer : nullptr),
        m_early(early),
        m_slots(static_cast<std::size_t>(threads) * 16), m_ready(m_slots.size(), 0) {
    try {
      for (int t = 0; t < threads; ++t) m_workers.emplace_back([this] { work(); });
    } catch (...) {
      // Fewer threads than asked: those started do the work, or next() alone.
    }
  }
  ~FaceMeshes() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_work.notify_all();
    for (std::thread& worker : m_workers) worker.join();
  }
  FaceMeshes(const FaceMeshes&) = delete;
  FaceMeshes& operator=(const FaceMeshes&) = delete;

  /// True when next() gives the writer's bytes as well as the mesh.
  bool encodes() const { return m_encoder != nullptr; }

  /// The mesh of the next face in file order, valid until the next call.
  /// Throws std::bad_alloc when memory ran out while meshing.
  Meshed& next() {
    if (m_holding) {
      // The writer's alone until it lets go: no thread makes this slot now.
      Meshed& done = m_slots[slot(m_taken)];
      const std::size_t held = done.bytes;
      if (held > budget / m_slots.size()) {
        // What a slot keeps stays within the budget. A swap, as a string
        // moved onto keeps its own buffer.
        Meshed empty;
        std::swap(done, empty);
      }
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_ready[slot(m_taken)] = 0;
      m_held -= held;
      ++m_taken;
      m_work.notify_all();
    }
    m_holding = true;
    Meshed& m = m_slots[slot(m_taken)];
    if (m_workers.empty()) {
      mesh(m_taken, m, m_own_cache);
      m_held += m.bytes;
      return m;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_ready[slot(m_taken)] != 0 || m_failed; });
    if (m_failed) throw std::bad_alloc();
    return m;
  }

 private:
  static constexpr std::size_t budget = std::size_t(32) << 20;
  // What the mesher holds while it makes a mesh, against the mesh it gives.
  static constexpr std::size_t working_factor = 4;

  std::size_t slot(std::size_t k) const noexcept { return k % m_slots.size(); }

  // Under m_mutex: whether a thread may start the next face.
  bool may_claim() const noexcept {
    if (m_claimed >= m_faces.size()) return false;
    if (m_claimed == m_taken) return true;  // the writer waits for it
    if (m_claimed >= m_taken + m_slots.size() || (m_largest == 0 && m_in_flight > 0)) return false;
    return m_held + (m_in_flight + 1) * working_factor * m_largest <= budget;
  }

  void mesh(std::size_t k, Meshed& m, vdaGeomCache& cache) {
    m.why.clear();
    m.encoded.bytes.clear();
    m.encoded.triangles = 0;
    m.status = face_mesh(*m_faces[k].face, cache, m_tess, m.mesh, &m.why, m_early);
    if (!m.mesh.triangles.empty()) {
      place(m.mesh, m_faces[k].xform);
      if (m_encoder) m_encoder->encode(m.mesh, m.encoded);
    }
    m.bytes = m.mesh.positions.capacity() * sizeof(giPoint3) + m.mesh.normals.capacity() * sizeof(giVector3) +
              m.mesh.parameters.capacity() * sizeof(giPoint2) + m.mesh.triangles.capacity() * sizeof(int) +
              m.encoded.bytes.capacity() + m.why.capacity();
  }

  void work() {
    vdaGeomCache cache;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_work.wait(lock, [this] { return m_stop || m_failed || m_claimed >= m_faces.size() || may_claim(); });
      if (m_stop || m_failed || m_claimed >= m_faces.size()) return;
      const std::size_t k = m_claimed++;
      ++m_in_flight;
      lock.unlock();
      bool ok = true;
      Meshed& m = m_slots[slot(k)];
      try {
        mesh(k, m, cache);
      } catch (...) {
        ok = false;
      }
      lock.lock();
      --m_in_flight;
      if (ok) {
        m_ready[slot(k)] = 1;
        m_held += m.bytes;
        // The guess follows the faces around: one large face far back
        // does not keep the rest of the file to few threads.
        m_recent[m_finished++ % m_recent.size()] = m.bytes;
        m_largest = *std::max_element(m_recent.begin(), m_recent.end());
      } else {
        m_failed = true;
      }
      m_done.notify_all();
      m_work.notify_all();  // a face smaller than guessed may leave room for more
    }
  }

  std::vector<Face> m_faces;
  vdaTessOptions m_tess;
  const Writer* m_encoder;  // null: the writer takes the meshes
  EarlyMeshes* m_early;     // meshes made during the read, or null
  std::vector<Meshed> m_slots;
  std::vector<char> m_ready;  // under m_mutex, as are the counts below
  std::size_t m_claimed = 0, m_taken = 0;
  std::size_t m_held = 0;     // bytes of the made meshes the writer has not let go
  std::size_t m_largest = 0;  // bytes of the largest of the recent meshes
  std::array<std::size_t, 32> m_recent{};  // bytes of the meshes made last
  std::size_t m_finished = 0;
  std::size_t m_in_flight = 0;
  bool m_holding = false, m_stop = false, m_failed = false;
  std::mutex m_mutex;
  std::condition_variable m_work, m_done;
  vdaGeomCache m_own_cache;
  std::vector<std::thread> m_workers;  // last: they start once all else is built
};

// Threads that place and encode meshes made during the read.
constexpr int encoding_threads = 4;

int meshing_threads(int asked) {
  if (asked > 0) return asked;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(std::min(cores, 256u)) : 1;
}

// What faces are meshed with, for an export at `tolerance`.
vdaTessOptions face_tess_options(vdaMeshFormat format, double tolerance) {
  vdaTessOptions tess;
  tess.tolerance = tolerance;
  tess.normals = format != vdaMeshStl && format != vdaMeshStlAscii;  // STL facets carry their own normals
  return tess;
}

bool export_entities(const vdaFile& file, vdaMeshFormat format, std::ostream& out, const vdaExportOptions& options,
                     vdaExportReport& report, EarlyMeshes* early) {
  const vdaTessOptions tess = face_tess_options(format, report.tolerance);
  vdaGeomCache cache;
  std::unique_ptr<vdaPlacement> placement;
  if (options.apply_transforms) placement = std::make_unique<vdaPlacement>(file);
  auto xform = [&](const vdaObject* e, const vdaObject* fallback = nullptr) {
    return placement ? placement->find(e, fallback) : nullptr;
  };
  auto leave_out = [&](const vdaObject& e, const std::string& why) {
    report.refused.push_back({&e, file.statement_sequence(&e), e.keyword().str(), e.name().str(), why});
  };
  // An entity that gives nothing is named as much as one that cannot be made.
  auto note = [&](vdaTessStatus status, const vdaObject& e, const std::string& why, const char* if_empty) {
    if (status == vdaTessCoarse) ++report.coarse;
    if (status == vdaTessRefused || status == vdaTessEmpty) leave_out(e, why.empty() ? if_empty : why);
  };
  const std::set<const vdaObject*> trimmed = vda_trimmed_surfaces(file);

  std::unique_ptr<Writer> w;
  if (format == vdaMeshObj) w = std::make_unique<ObjWriter>(out, options.source);
  else if (format == vdaMeshGlb || format == vdaMeshGltf)
    w = vdageom::make_gltf_writer(out, file, options.source, format == vdaMeshGlb);
  else if (format == vdaMeshPly) w = std::make_unique<PlyWriter>(out, options.source);
  else w = std::make_unique<StlWriter>(out, options.source, format == vdaMeshStlAscii);
  const bool meshes_only = format == vdaMeshStl || format == vdaMeshStlAscii;
  std::unique_ptr<FaceMeshes> ahead;
  const int threads = meshing_threads(options.threads);
  if (threads > 1) {
    std::vector<FaceMeshes::Face> faces;
    vdaFileIT it(&file, 0);
    while (++it)
      if (it()->isa(vdaFace::id) && options.filter.accepts(*it())) {
        auto* face = static_cast<const vdaFace*>(it());
        faces.push_back({face, xform(face, face->basis_surface()())});
      }
    // Faces meshed during the read only need placing and encoding: a few
    // threads do that, and more would spend their time waking each other.
    int after_read = threads;
    if (early && !faces.empty()) {
      std::size_t left = 0;
      for (const FaceMeshes::Face& f : faces) left += early->count(f.face) == 0;
      const auto share = static_cast<int>((static_cast<std::size_t>(threads) * left + faces.size() - 1) / faces.size());
      after_read = std::min(threads, std::max(encoding_threads, share));
    }
    if (faces.size() > 1) ahead = std::make_unique<FaceMeshes>(std::move(faces), after_read, tess, *w, early);
  }
  vdaMesh mesh;
  vdaPolyline line;
  vdaFileIT it(&file, 0);
  while (++it) {
    const vdaObject* e = it();
    if (!options.filter.accepts(*e)) continue;
    const MeshGroup name{e->name().str(), e->keyword().str(), file.statement_sequence(e)};
    if (e->isa(vdaFace::id)) {
      auto* face = static_cast<const vdaFace*>(e);
      if (ahead) {
        FaceMeshes::Meshed& m = ahead->next();
        note(m.status, *e, m.why, "gives no triangles");
        if (m.mesh.triangles.empty()) continue;
        w->group(name);
        if (ahead->encodes()) w->append(m.encoded);
        else w->mesh(m.mesh);
        continue;
      }
      std::string why;
      note(face_mesh(*face, cache, tess, mesh, &why, early), *e, why, "gives no triangles");
      if (mesh.triangles.empty()) continue;
      place(mesh, xform(e, face->basis_surface()()));
      w->group(name);
      w->mesh(mesh);
    } else if (e->isa(vdaSurf::id)) {
      if (trimmed.count(e)) continue;  // its faces stand for it
      const vdaSurfEvaluator& surf = cache.surf(*static_cast<const vdaSurf*>(e));
      const vdaTessStatus status = vda_surf_mesh(surf, tess, mesh);
      note(status, *e, status == vdaTessRefused ? "more patches than the cell cap allows" : "", "gives no triangles");
      if (mesh.triangles.empty()) continue;
      place(mesh, xform(e));
      w->group(name);
      w->mesh(mesh);
    } else if (meshes_only) {
      if (e->isa(vdaCurve::id) || e->isa(vdaCircle::id) || e->isa(vdaCons::id) || e->isa(vdaPoint::id) ||
          e->isa(vdaPset::id) || e->isa(vdaMDI::id))
        ++report.not_in_format;
      continue;
    } else if (e->isa(vdaCurve::id) || e->isa(vdaCircle::id) || e->isa(vdaCons::id)) {
      vdaTessStatus s = vdaTessEmpty;
      std::string why;
      if (e->isa(vdaCurve::id)) {
        s = vda_curve_polyline(cache.curve(*static_cast<const vdaCurve*>(e)), tess, line);
      } else if (e->isa(vdaCircle::id)) {
        s = vda_circle_polyline(*static_cast<const vdaCircle*>(e), tess, line);
      } else {
        auto* cons = static_cast<const vdaCons*>(e);
        vdaObject* basis = cons->basis_surface()();
        line.points.clear();
        if (basis && basis->isa(vdaSurf::id))
          s = vda_cons_polyline(cache.cons(*cons), cache.surf(*static_cast<vdaSurf*>(basis)), tess, line);
        else
          s = vdaTessRefused, why = "its basis is no SURF";
      }
      if (s != vdaTessRefused && s != vdaTessEmpty && line.points.size() < 2) s = vdaTessEmpty;
      note(s, *e, why, "gives no polyline");
      if (line.points.size() < 2) continue;
      place(line.points, xform(e));
      w->group(name);
      w->polyline(line.points);
    } else if (e->isa(vdaPoint::id) || e->isa(vdaPset::id) || e->isa(vdaMDI::id)) {
      std::vector<giPoint3> pts = points_of(*e);
      if (pts.empty()) {
        leave_out(*e, "no point with finite coordinates");
        continue;
      }
      place(pts, xform(e));
      w->group(name);
      w->points(pts);
    }
  }
  const bool ok = w->finish();
  report.triangles = w->triangles;
  report.polylines = w->lines;
  report.points = w->point_count;
  return ok;
}

}  // namespace

namespace {

// Whether three stored corners repeat or lie on one line, worked in double
// as a reader would.
bool flat_corners(const double (&p)[3][3]) {
  double e1[3], e2[3];
  for (int k = 0; k < 3; ++k) {
    e1[k] = p[1][k] - p[0][k];
    e2[k] = p[2][k] - p[0][k];
  }
  const double x = e1[1] * e2[2] - e1[2] * e2[1], y = e1[2] * e2[0] - e1[0] * e2[2], z = e1[0] * e2[1] - e1[1] * e2[0];
  return !(x != 0 || y != 0 || z != 0);
}

double as_text(double v, int digits) {
  char buffer[40];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, digits);
  double back = v;
  std::from_chars(buffer, r.ptr, back);
  return back;
}

}  // namespace

bool vdageom::flat_in_float(const giPoint3& a, const giPoint3& b, const giPoint3& c) {
  double p[3][3];
  const giPoint3* corners[3] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    p[k][0] = static_cast<float>(corners[k]->x());
    p[k][1] = static_cast<float>(corners[k]->y());
    p[k][2] = static_cast<float>(corners[k]->z());
  }
  return flat_corners(p);
}

bool vdageom::flat_as_text(const giPoint3& a, const giPoint3& b, const giPoint3& c, int digits) {
  double p[3][3];
  const giPoint3* corners[3] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    p[k][0] = as_text(corners[k]->x(), digits);
    p[k][1] = as_text(corners[k]->y(), digits);
    p[k][2] = as_text(corners[k]->z(), digits);
  }
  return flat_corners(p);
}

bool vda_mesh_format_of(const std::string& path, vdaMeshFormat& format) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "obj") format = vdaMeshObj;
  else if (ext == "stl") format = vdaMeshStl;
  else if (ext == "ply") format = vdaMeshPly;
  else if (ext == "glb") format = vdaMeshGlb;
  else if (ext == "gltf") format = vdaMeshGltf;
  else return false;
  return true;
}

namespace {

bool export_guarded(const vdaFile& file, vdaMeshFormat format, std::ostream& out, const vdaExportOptions& options,
                    vdaExportReport& report, EarlyMeshes* early) {
  vdageom::StreamExceptionsOff quiet(out);
  try {
    return export_entities(file, format, out, options, report, early);
  } catch (...) {  // memory ran out: a failed export, never a throw
    return false;
  }
}

}  // namespace

bool vda_export_mesh(const vdaFile& file, vdaMeshFormat format, std::ostream& out, const vdaExportOptions& options,
                     vdaExportReport& report) {
  report = vdaExportReport();
  report.tolerance = vda_working_tolerance(file, options.tolerance);
  return export_guarded(file, format, out, options, report, nullptr);
}

// ---------------------------------------------------------------------------
// Meshing while the file is read.
//
// The reading thread hands each settled face to the workers; they touch
// only what no later statement changes: the face's data and that of the
// SURF, CONS and CURVEs it designates, through references that no longer
// wait for a name (their record pointer is fixed, and the entity behind a
// record of this read is never deleted by it). They copy no reference,
// read no name, record or flag, and print nothing.

struct vdaMeshAhead::State {
  vdaMeshFormat format;
  vdaExportOptions options;
  std::size_t budget;
  int workers_wanted;
  vdaTessOptions tess;  // while reading: set once the tolerance is known
  bool tolerance_known = false;
  const vdaFile* file = nullptr;  // the file the meshes belong to

  // Settled faces the reading thread has not handed over yet: handing
  // them over a few at a time keeps it from waiting for the workers' lock.
  std::vector<const vdaFace*> batch;
  static constexpr std::size_t batch_size = 16;

  std::mutex mutex;
  std::condition_variable work;
  std::deque<const vdaFace*> queue;  // under mutex, as is what follows
  int idle = 0;          // workers waiting for faces
  EarlyMeshes made;
  std::size_t held = 0;  // bytes of the meshes in `made`
  bool full = false;     // the budget was reached: the rest waits for the export
  bool stop = false;
  std::vector<std::thread> workers;

  State(vdaMeshFormat f, const vdaExportOptions& o, std::size_t b)
      : format(f), options(o), budget(b), workers_wanted(meshing_threads(o.threads) - 1) {}

  // On the reading thread: whether every entity the face's mesh reads is
  // an entity of this read that no later statement replaces.
  static bool settled(const vdaFile& file, const vdaObjectPtr& reference) {
    if (reference.pending()) return false;
    const vdaObject* target = reference();
    return !target || (file.statement_place(target).line > 0 && !target->isa(vdaUnknown::id));
  }
  static bool settled(const vdaFile& file, const vdaFace& face) {
    if (!settled(file, face.basis_surface())) return false;
    for (int b = 0; b < face.num_boundaries(); ++b) {
      const vdaBoundary& boundary = face.boundary(b);
      for (int k = 0; k < boundary.num_curve_segments(); ++k) {
        const vdaObjectPtr& piece = boundary.curve_segment(k).basis_curve();
        if (!settled(file, piece)) return false;
        const vdaObject* cons = piece();
        if (cons && cons->isa(vdaCons::id) && !settled(file, static_cast<const vdaCons*>(cons)->curve_3d()))
          return false;
      }
    }
    return true;
  }

  void observe(const vdaFile& read_into, const vdaObject& entity) {
    if (entity.isa(vdaHeader::id)) {
      // The first header read gives the tolerance, as it will the export's,
      // which checks that it is the one it works at.
      if (!tolerance_known) {
        tess = face_tess_options(format, vda_working_tolerance(read_into, options.tolerance));
        tolerance_known = true;
      }
      return;
    }
    if (!tolerance_known || !entity.isa(vdaFace::id)) return;
    // Names may still change; the export filters again.
    if (!options.filter.accepts(entity)) return;
    const auto& face = static_cast<const vdaFace&>(entity);
    if (!settled(read_into, face)) return;
    batch.push_back(&face);
    if (batch.size() >= batch_size) hand_over();
  }

  void hand_over() {
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!full) queue.insert(queue.end(), batch.begin(), batch.end());
      wake = idle > 0;
    }
    batch.clear();
    // One worker is woken; it wakes the next while faces wait, so that the
    // reading thread makes one call a batch at most.
    if (wake) work.notify_one();
  }

  // Meshes queued faces: a worker until told to stop, the reading thread,
  // at the end of the read, until none is left.
  void mesh_faces(bool worker) noexcept {
    vdaGeomCache cache;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      while (worker && !stop && queue.empty()) {
        ++idle;
        work.wait(lock);
        --idle;
      }
      if (stop || queue.empty()) return;
      const vdaFace* face = queue.front();
      queue.pop_front();
      const bool more = !queue.empty() && idle > 0;
      lock.unlock();
      if (more) work.notify_one();
      EarlyMesh m;
      std::size_t bytes = 0;
      bool ok = true;
      try {
        m.status = vda_face_mesh(*face, cache, tess, m.mesh, &m.why);
        // No writer reads the parameters: they need not wait; and what
        // waits is held at its size.
        std::vector<giPoint2>().swap(m.mesh.parameters);
        m.mesh.positions.shrink_to_fit();
        m.mesh.normals.shrink_to_fit();
        m.mesh.triangles.shrink_to_fit();
        bytes = m.mesh.positions.capacity() * sizeof(giPoint3) + m.mesh.normals.capacity() * sizeof(giVector3) +
                m.mesh.triangles.capacity() * sizeof(int) + m.why.capacity() + sizeof(EarlyMesh) + 64;
      } catch (...) {
        ok = false;  // memory ran out: the export meshes the face again
      }
      lock.lock();
      if (!ok || held + bytes > budget) {
        full = true;
        queue.clear();
        continue;
      }
      try {
        made.emplace(face, std::move(m));
        held += bytes;
      } catch (...) {
        full = true;
        queue.clear();
      }
    }
  }

  void start(const vdaFile& read_into) {
    std::vector<std::thread>().swap(workers);
    made.clear();
    queue.clear();
    batch.clear();
    held = 0;
    full = stop = false;
    file = &read_into;
    tolerance_known = options.tolerance > 0 && std::isfinite(options.tolerance);
    if (tolerance_known) tess = face_tess_options(format, options.tolerance);
    try {
      for (int t = 0; t < workers_wanted; ++t) workers.emplace_back([this] { mesh_faces(true); });
    } catch (...) {
      // Fewer threads than asked: those started do the work.
    }
  }

  // Ends the workers; with `drain`, once every face handed over is meshed
  // (the calling thread helping) or the budget has run out, so that a file
  // whose meshes fit is held whole however fast the read went.
  void finish(bool drain) noexcept {
    if (drain && !workers.empty()) {
      try {
        hand_over();
      } catch (...) {
        batch.clear();  // no room to queue them: the export meshes them
      }
      mesh_faces(false);
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
      queue.clear();
    }
    work.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
  }
};

vdaMeshAhead::vdaMeshAhead(vdaMeshFormat format, const vdaExportOptions& options, std::size_t budget)
    : m_state(std::make_unique<State>(format, options, budget)) {}

vdaMeshAhead::~vdaMeshAhead() {
  if (m_state) m_state->finish(false);
}

int vdaMeshAhead::read(vdaFile& file, std::istream& in, utOstream& messages) {
  State& state = *m_state;
  state.finish(false);
  state.start(file);
  if (!state.workers.empty())
    file.set_read_observer([&state, &file](const vdaObject& entity) { state.observe(file, entity); });
  const int connected = file.read(in, messages);
  file.set_read_observer(nullptr);
  state.finish(true);
  return connected;
}

bool vdaMeshAhead::export_mesh(const vdaFile& file, std::ostream& out, vdaExportReport& report) {
  State& state = *m_state;
  report = vdaExportReport();
  report.tolerance = vda_working_tolerance(file, state.options.tolerance);
  // Meshes made at another tolerance than the export's, or for another
  // file, are of no use.
  const bool usable = &file == state.file && state.tolerance_known && state.tess.tolerance == report.tolerance;
  const bool ok = export_guarded(file, state.format, out, state.options, report, usable ? &state.made : nullptr);
  EarlyMeshes().swap(state.made);
  state.held = 0;
  state.file = nullptr;
  return ok;
}

std::size_t vdaMeshAhead::faces_meshed_ahead() const noexcept { return m_state->made.size(); }
