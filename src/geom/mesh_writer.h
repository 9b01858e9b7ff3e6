// The writers behind vda_export_mesh: each receives the entities one by one
// and completes its file at the end.
#ifndef VDA_SRC_GEOM_MESH_WRITER_H
#define VDA_SRC_GEOM_MESH_WRITER_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "vda/geom/vdaTessellate.h"

class vdaFile;

namespace vdageom {

/// What the next group is: its VDA-FS name, keyword and sequence number.
struct MeshGroup {
  std::string name, keyword;
  long sequence = 0;
};

/// The bytes a mesh adds to the file, made apart from the writer.
struct EncodedMesh {
  std::string bytes;
  std::uint64_t triangles = 0;
};

class MeshWriter {
 public:
  virtual ~MeshWriter() = default;
  virtual void group(const MeshGroup&) {}
  virtual void mesh(const vdaMesh& m) = 0;
  /// True when encode() gives a mesh's bytes whatever the writer wrote
  /// before, so the meshing threads can make them as well as the writer.
  virtual bool encodes_alone() const { return false; }
  /// Appends the bytes mesh() would write for `m` to `out`; touches nothing
  /// of the writer, as it runs on any thread.
  virtual void encode(const vdaMesh& m, EncodedMesh& out) const { (void)m, (void)out; }
  /// Writes bytes encode() made, as mesh() would have written them.
  virtual void append(const EncodedMesh&) {}
  virtual void polyline(const std::vector<giPoint3>&) {}
  virtual void points(const std::vector<giPoint3>&) {}
  /// Completes the file; false when the stream failed.
  virtual bool finish() = 0;
  std::uint64_t triangles = 0, lines = 0, point_count = 0;
};

/// True when the triangle's corners, rounded to float as STL and glTF store
/// them, repeat or lie on one line.
bool flat_in_float(const giPoint3& a, const giPoint3& b, const giPoint3& c);

/// True when the triangle's corners, written with `digits` significant
/// digits as OBJ writes them, repeat or lie on one line.
bool flat_as_text(const giPoint3& a, const giPoint3& b, const giPoint3& c, int digits);

/// glTF 2.0: binary (.glb) or JSON with the buffer embedded (.gltf).
std::unique_ptr<MeshWriter> make_gltf_writer(std::ostream& out, const vdaFile& file, const std::string& source,
                                             bool binary);

}  // namespace vdageom

#endif
