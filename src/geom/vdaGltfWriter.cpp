// glTF 2.0 output: one node and mesh per entity, named by its VDA-FS name.
// The binary data waits in a temporary file until the JSON, which holds its
// layout, is complete; memory stays bounded by the largest entity.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>

#include "mesh_writer.h"
#include "vda/vda.h"

namespace {

// Header text is Latin-1; JSON wants UTF-8 and escapes.
void put_json_string(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else if (c >= 0x80) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Header fields are padded to 72 columns.
std::string trimmed(const utString& s) {
  // Trailing blanks and tabs go, but only blanks at the front. A field of nothing but blanks
  // becomes empty.
  std::string t = s.str();
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  std::size_t first = 0;
  while (first < t.size() && t[first] == ' ') ++first;
  return t.substr(first);
}

// The exact value of a float, so min and max match the data bit for bit.
void put_float_number(std::string& out, float f) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(f));
  out.append(buffer, r.ptr);
}
// to_chars writes the shortest text that reads back as the same value and ignores the locale. The
// value must be finite, since JSON has no way to write infinity or NaN.
void put_number(std::string& out, double v) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

void append_float(std::string& out, float f) {
  // Copying the bits into an integer and shifting them out gives little-endian bytes, as glTF
  // requires, on a host of either byte order.
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
}
void append_u32(std::string& out, std::uint32_t u) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
}

const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The numbers in these three enums are fixed by glTF and go into the JSON as they are.
enum : int { mode_points = 0, mode_line_strip = 3, mode_triangles = 4 };
enum : int { target_vertices = 34962, target_indices = 34963 };
enum : int { type_float = 5126, type_unsigned_int = 5125 };

// Each mesh, polyline or point set passes through the same steps: its data is appended to the
// temporary file as buffer views, accessors describe the views, and one mesh with one node refers
// to them. Only the JSON fragments stay in memory. group has to be called before the geometry it
// names, and finish once, after everything else.
class GltfWriter : public vdageom::MeshWriter {
 public:
  // tmpfile may fail and return null. That is not reported here: view then clears m_ok, and finish
  // returns false.
  GltfWriter(std::ostream& out, const vdaFile& file, const std::string& source, bool binary)
      : m_out(out), m_binary(binary), m_file(std::tmpfile()) {
    describe_asset(file, source);
  }
  ~GltfWriter() override {
    // Closing a file made by tmpfile also deletes it.
    if (m_file) std::fclose(m_file);
  }
  GltfWriter(const GltfWriter&) = delete;
  GltfWriter& operator=(const GltfWriter&) = delete;

  // Kept until the next call, so several meshes or lines can share one name.
  void group(const vdageom::MeshGroup& g) override { m_group = g; }

  void mesh(const vdaMesh& m) override {
    // Only the vertices the kept triangles use; the rest would be data no
    // primitive reads.
    std::vector<std::uint32_t> used(m.positions.size(), unused);
    // order lists the original vertex of each new number, and used holds the reverse. Triangles
    // (5, 2, 7) and (7, 2, 9) give order 5, 2, 7, 9 and indices 0, 1, 2, 2, 1, 3.
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> indices;
    // The bound t + 2 leaves out an incomplete triple at the end.
    for (std::size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
      const auto a = static_cast<std::size_t>(m.triangles[t]), b = static_cast<std::size_t>(m.triangles[t + 1]),
                 c = static_cast<std::size_t>(m.triangles[t + 2]);
      // The cast to size_t turns a negative index into a huge one, so this single comparison
      // catches both ends of the range.
      if (a >= m.positions.size() || b >= m.positions.size() || c >= m.positions.size()) continue;
      if (!finite(m.positions[a]) || !finite(m.positions[b]) || !finite(m.positions[c])) continue;
      // All rejections come before the numbering, so a vertex used only by rejected triangles is
      // not written.
      if (vdageom::flat_in_float(m.positions[a], m.positions[b], m.positions[c])) continue;
      for (std::size_t v : {a, b, c}) {
        if (used[v] == unused) {
          used[v] = static_cast<std::uint32_t>(order.size());
          order.push_back(static_cast<std::uint32_t>(v));
        }
        indices.push_back(used[v]);
      }
    }
    // Leaves before anything is written, so an entity without a usable triangle gets no node.
    if (indices.empty()) return;
    std::vector<giVector3> normals = unit_normals(m, indices, order);
    std::string positions_data, normals_data, index_data;
    float lo[3], hi[3];
    bounds_start(lo, hi);
    for (std::size_t k = 0; k < order.size(); ++k) {
      const giPoint3& p = m.positions[order[k]];
      add_position(positions_data, p, lo, hi);
      append_float(normals_data, static_cast<float>(normals[k].x()));
      append_float(normals_data, static_cast<float>(normals[k].y()));
      append_float(normals_data, static_cast<float>(normals[k].z()));
    }
    for (std::uint32_t i : indices) append_u32(index_data, i);
    // Only the positions carry min and max, which glTF demands for POSITION. The three views are
    // written one after another, and each accessor refers to its view by index.
    const int position = accessor(view(positions_data, target_vertices), order.size(), "VEC3", type_float, lo, hi);
    const int normal = accessor(view(normals_data, target_vertices), order.size(), "VEC3", type_float);
    const int index = accessor(view(index_data, target_indices), indices.size(), "SCALAR", type_unsigned_int);
    std::string primitive = "{\"attributes\":{\"POSITION\":" + std::to_string(position) +
                            ",\"NORMAL\":" + std::to_string(normal) + "},\"indices\":" + std::to_string(index) +
                            ",\"mode\":" + std::to_string(mode_triangles) + "}";
    add_mesh(primitive);
    triangles += indices.size() / 3;
  }

  void polyline(const std::vector<giPoint3>& points) override {
    // A line strip needs at least two points. Entities that fall short are not counted.
    if (add_point_primitive(points, mode_line_strip, 2)) ++lines;
  }
  void points(const std::vector<giPoint3>& points) override {
    if (add_point_primitive(points, mode_points, 1)) point_count += points.size();
  }

  // Builds the JSON, then writes it together with the contents of the temporary file. It returns
  // false if that file was not created or a write or read failed.
  bool finish() override {
    if (!m_file) return false;
    std::string json = "{\"asset\":" + m_asset;
    // With no nodes the arrays are left out altogether, since glTF does not allow empty ones.
    if (!m_nodes.empty()) {
      json += ",\"scene\":0,\"scenes\":[{\"nodes\":[";
      // add_mesh makes no child nodes, so the scene simply lists every node as a root.
      for (std::size_t k = 0; k < m_nodes.size(); ++k) json += (k ? "," : "") + std::to_string(k);
      json += "]}],\"nodes\":[" + join(m_nodes) + "],\"meshes\":[" + join(m_meshes) + "],\"accessors\":[" +
              join(m_accessors) + "],\"bufferViews\":[" + join(m_views) + "],\"buffers\":[{\"byteLength\":" +
              std::to_string(m_length);
      // The text form breaks off inside the uri string, and the base64 data is streamed in after
      // it, so the encoded data is never held in memory as a whole. In binary form the buffer has
      // no uri, which in GLB refers to the BIN chunk.
      if (!m_binary) json += ",\"uri\":\"data:application/octet-stream;base64,";
      else json += "}]";
    }
    // C requires a flush or a reposition between writing and reading the same file, and the flush
    // also reveals write errors that buffering had held back.
    if (std::fflush(m_file) != 0) return false;
    std::rewind(m_file);
    if (m_binary) {
      // GLB chunks must end on a multiple of four bytes, and JSON is padded with spaces.
      json += '}';
      while (json.size() % 4) json += ' ';
      // The outer modulo yields no padding for a length that already fits: 10 grows to 12, but 8
      // stays 8.
      const std::uint64_t bin = m_nodes.empty() ? 0 : m_length + (4 - m_length % 4) % 4;
      // 12 bytes of file header and 8 of header per chunk. The size test that follows comes before
      // the first write, so a result that is too large leaves the output untouched.
      const std::uint64_t total = 12 + 8 + json.size() + (bin ? 8 + bin : 0);
      if (total > 0xffffffffu) return false;  // GLB counts its bytes in 32 bits
      std::string head = "glTF";
      // The container's version number, followed by the total length, the JSON chunk's length and
      // its type.
      append_u32(head, 2);
      append_u32(head, static_cast<std::uint32_t>(total));
      append_u32(head, static_cast<std::uint32_t>(json.size()));
      head += "JSON";
      m_out.write(head.data(), static_cast<std::streamsize>(head.size()));
      m_out.write(json.data(), static_cast<std::streamsize>(json.size()));
      if (bin) {
        std::string chunk;
        append_u32(chunk, static_cast<std::uint32_t>(bin));
        // The count of 4 takes in the string's terminating zero, which is part of the chunk type.
        chunk.append("BIN", 4);
        m_out.write(chunk.data(), 8);
        if (!copy_buffer(nullptr)) return false;
        const char zeros[4] = {0, 0, 0, 0};
        // Pads the chunk with zeros; the byteLength in the JSON stays at the unpadded m_length.
        m_out.write(zeros, static_cast<std::streamsize>(bin - m_length));
      }
    } else {
      m_out.write(json.data(), static_cast<std::streamsize>(json.size()));
      if (!m_nodes.empty()) {
        if (!copy_buffer(base64_digits)) return false;
        m_out << "\"}]";
      }
      m_out << "}\n";
    }
    // Flushing first lets a failed write show in the stream's state, which the result depends on.
    m_out.flush();
    return m_ok && static_cast<bool>(m_out);
  }

 private:
  // Marks a vertex that has no new number yet.
  static constexpr std::uint32_t unused = std::numeric_limits<std::uint32_t>::max();

  static bool finite(const giPoint3& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }
  static std::string join(const std::vector<std::string>& items) {
    std::string s;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k) s += ',';
      s += items[k];
    }
    return s;
  }
  // An inverted box, so that the first point sets both ends. The upper end starts at -max, because
  // numeric_limits<float>::min() is the smallest positive normal value.
  static void bounds_start(float* lo, float* hi) {
    for (int k = 0; k < 3; ++k) lo[k] = std::numeric_limits<float>::max(), hi[k] = -std::numeric_limits<float>::max();
  }
  static void add_position(std::string& data, const giPoint3& p, float* lo, float* hi) {
    // The bounds are taken from the rounded floats and not the doubles, since they have to match
    // what is stored.
    const float f[3] = {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())};
    for (int k = 0; k < 3; ++k) {
      append_float(data, f[k]);
      lo[k] = std::min(lo[k], f[k]);
      hi[k] = std::max(hi[k], f[k]);
    }
  }

  // Normals must be unit vectors: where the surface gives none (a pole, a
  // fold), the mean of the facets around the vertex stands in.
  static std::vector<giVector3> unit_normals(const vdaMesh& m, const std::vector<std::uint32_t>& indices,
                                             const std::vector<std::uint32_t>& order) {
    std::vector<giVector3> n(order.size());
    std::vector<char> missing(order.size(), 0);
    bool any_missing = false;
    for (std::size_t k = 0; k < order.size(); ++k) {
      // A normal list that is too short gives the zero vector, which the length test below treats
      // as missing.
      giVector3 v = order[k] < m.normals.size() ? m.normals[order[k]] : giVector3();
      const double len = std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
      // Given normals should have length near 1. The threshold keeps the division away from tiny
      // lengths and treats a zero vector as no normal.
      if (len > 0.5 && std::isfinite(len)) {
        n[k] = giVector3(v.x() / len, v.y() / len, v.z() / len);
      } else {
        missing[k] = 1;
        any_missing = true;
      }
    }
    if (any_missing) {
      std::vector<double> sum(3 * order.size(), 0.0);
      for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const giPoint3& a = m.positions[order[indices[t]]];
        const giPoint3& b = m.positions[order[indices[t + 1]]];
        const giPoint3& c = m.positions[order[indices[t + 2]]];
        const double ux = b.x() - a.x(), uy = b.y() - a.y(), uz = b.z() - a.z();
        const double vx = c.x() - a.x(), vy = c.y() - a.y(), vz = c.z() - a.z();
        // The cross product is left at its full length, twice the triangle's area, so larger
        // facets weigh more in the mean.
        const double x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
        for (int k = 0; k < 3; ++k) {
          // indices already holds the new numbers, which are also the positions in missing, sum
          // and n.
          const std::size_t i = indices[t + static_cast<std::size_t>(k)];
          if (!missing[i]) continue;
          sum[3 * i] += x, sum[3 * i + 1] += y, sum[3 * i + 2] += z;
        }
      }
      for (std::size_t k = 0; k < order.size(); ++k) {
        if (!missing[k]) continue;
        const double x = sum[3 * k], y = sum[3 * k + 1], z = sum[3 * k + 2];
        const double len = std::sqrt(x * x + y * y + z * z);
        // If the facets cancel out, a fixed unit vector is used, because zero or NaN would not be
        // a valid normal.
        n[k] = len > 0 && std::isfinite(len) ? giVector3(x / len, y / len, z / len) : giVector3(0, 0, 1);
      }
    }
    return n;
  }

  // Drops points that are not finite, then requires at_least of those that remain. The test comes
  // before view, so a refused set leaves neither data nor JSON behind.
  bool add_point_primitive(const std::vector<giPoint3>& points, int mode, std::size_t at_least) {
    std::string data;
    float lo[3], hi[3];
    bounds_start(lo, hi);
    std::size_t count = 0;
    for (const giPoint3& p : points) {
      if (!finite(p)) continue;
      add_position(data, p, lo, hi);
      ++count;
    }
    if (count < at_least) return false;
    const int position = accessor(view(data, target_vertices), count, "VEC3", type_float, lo, hi);
    add_mesh("{\"attributes\":{\"POSITION\":" + std::to_string(position) + "},\"mode\":" + std::to_string(mode) + "}");
    return true;
  }

  // Adds exactly one mesh and one node, so node k always refers to mesh k. The node also carries
  // keyword and sequence as extras, which lead back to the entity in the source file.
  void add_mesh(const std::string& primitive) {
    const std::size_t mesh = m_meshes.size();
    std::string name;
    put_json_string(name, m_group.name);
    m_meshes.push_back("{\"name\":" + name + ",\"primitives\":[" + primitive + "]}");
    std::string keyword;
    put_json_string(keyword, m_group.keyword);
    m_nodes.push_back("{\"name\":" + name + ",\"mesh\":" + std::to_string(mesh) + ",\"extras\":{\"keyword\":" + keyword +
                      ",\"sequence\":" + std::to_string(m_group.sequence) + "}}");
  }

  // Appends the data and returns the new view's index. A failed write is only noted in m_ok, and
  // the bookkeeping carries on so that later indices remain consistent. The data written here
  // consists of 4-byte values, so each offset is a multiple of four, as the accessors need.
  int view(const std::string& data, int target) {
    const std::uint64_t offset = m_length;
    if (!m_file || std::fwrite(data.data(), 1, data.size(), m_file) != data.size()) m_ok = false;
    m_length += data.size();
    m_views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" +
                      std::to_string(data.size()) + ",\"target\":" + std::to_string(target) + "}");
    return static_cast<int>(m_views.size() - 1);
  }

  // An accessor starts at the beginning of its view, so no byteOffset is written. lo and hi, if
  // given, must each point to three floats.
  int accessor(int view, std::size_t count, const char* type, int component, const float* lo = nullptr,
               const float* hi = nullptr) {
    std::string a = "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" + std::to_string(component) +
                    ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"";
    if (lo && hi) {
      a += ",\"min\":[";
      for (int k = 0; k < 3; ++k) {
        if (k) a += ',';
        put_float_number(a, lo[k]);
      }
      a += "],\"max\":[";
      for (int k = 0; k < 3; ++k) {
        if (k) a += ',';
        put_float_number(a, hi[k]);
      }
      a += ']';
    }
    a += '}';
    m_accessors.push_back(a);
    return static_cast<int>(m_accessors.size() - 1);
  }

  // The temporary file to the output, as it is or in base64.
  bool copy_buffer(const char* digits) {
    // The size is a multiple of 3, so full blocks encode without padding and '=' can appear only
    // after the last one.
    char buffer[3 * (1 << 14)];
    std::string text;
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) {
      if (!digits) {
        m_out.write(buffer, static_cast<std::streamsize>(n));
        continue;
      }
      text.clear();
      for (std::size_t k = 0; k < n; k += 3) {
        const std::uint32_t b0 = static_cast<unsigned char>(buffer[k]);
        const std::uint32_t b1 = k + 1 < n ? static_cast<unsigned char>(buffer[k + 1]) : 0;
        const std::uint32_t b2 = k + 2 < n ? static_cast<unsigned char>(buffer[k + 2]) : 0;
        // Three bytes form 24 bits, read out as four groups of six. A lone last byte 0x4d gives
        // groups 19 and 16, hence TQ==.
        const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        text += digits[(v >> 18) & 63];
        text += digits[(v >> 12) & 63];
        text += k + 1 < n ? digits[(v >> 6) & 63] : '=';
        text += k + 2 < n ? digits[v & 63] : '=';
      }
      m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // fread returns 0 both at the end and on an error; ferror tells the two apart.
    return !std::ferror(m_file);
  }

  // Builds the asset object ahead of any geometry. The VDA-FS header's fields go into extras, and
  // without a header only the units and the source are given.
  void describe_asset(const vdaFile& file, const std::string& source) {
    std::string extras = "{\"units\":\"millimetre\"";
    std::string copyright;
    if (!source.empty()) {
      extras += ",\"source\":";
      put_json_string(extras, source);
    }
    vdaFileTypeIT it(&file, vdaHeader::id);
    if (++it) {
      const auto& h = *static_cast<const vdaHeader*>(it());
      utString s[7], p[5], r[2];
      h.sender_data(s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
      h.part_data(p[0], p[1], p[2], p[3], p[4]);
      h.receiver_data(r[0], r[1]);
      // Keys and values are matched by position, so the key lists below must follow the argument
      // order of the header calls and be count long.
      auto fields = [&](const char* group, const char* const* keys, const utString* values, int count) {
        extras += ",\"";
        extras += group;
        extras += "\":{";
        for (int k = 0; k < count; ++k) {
          if (k) extras += ',';
          put_json_string(extras, keys[k]);
          extras += ':';
          put_json_string(extras, trimmed(values[k]));
        }
        extras += '}';
      };
      extras += ",\"vda_version\":";
      put_json_string(extras, trimmed(h.vda_version()));
      const char* sender_keys[] = {"company", "contact", "telephone", "address", "system", "date", "file_name"};
      const char* part_keys[] = {"project", "description", "variants", "confidentiality", "effective_date"};
      const char* receiver_keys[] = {"name", "contact"};
      fields("sender", sender_keys, s, 7);
      fields("part", part_keys, p, 5);
      fields("receiver", receiver_keys, r, 2);
      extras += ",\"linear_tolerance\":";
      // A non-finite tolerance is written as 0, since it would make the JSON invalid.
      put_number(extras, std::isfinite(h.linear_tolerance()) ? h.linear_tolerance() : 0);
      extras += ",\"angular_tolerance\":";
      put_number(extras, std::isfinite(h.angular_tolerance()) ? h.angular_tolerance() : 0);
      const std::string company = trimmed(s[0]);
      if (!company.empty() && company != "Unknown") copyright = company;
    }
    extras += '}';
    m_asset = "{\"version\":\"2.0\",\"generator\":\"libvda\"";
    if (!copyright.empty()) {
      m_asset += ",\"copyright\":";
      put_json_string(m_asset, copyright);
    }
    m_asset += ",\"extras\":" + extras + "}";
  }

  std::ostream& m_out;
  bool m_binary;
  // Owned by the writer; null if it could not be created.
  std::FILE* m_file;
  bool m_ok = true;
  // Bytes sent to the temporary file so far, which is also the offset of the next view.
  std::uint64_t m_length = 0;
  std::string m_asset;
  vdageom::MeshGroup m_group;
  // Finished JSON objects; an entry's place in its list is the index by which others refer to it.
  std::vector<std::string> m_nodes, m_meshes, m_accessors, m_views;
};

}  // namespace

// The writer keeps a reference to out, which must outlive it; file and source are read only during
// construction.
std::unique_ptr<vdageom::MeshWriter> vdageom::make_gltf_writer(std::ostream& out, const vdaFile& file,
                                                               const std::string& source, bool binary) {
  return std::make_unique<GltfWriter>(out, file, source, binary);
}
