// Meshes and polylines of a file written as OBJ, STL or PLY.
//
// Faces, and the surfaces no face trims, become triangles; curves, circles
// and CONS become polylines; points, point sets and MDI points become
// points (STL holds triangles only). glTF states millimetres and the
// header's fields in its asset. Each entity is made, written and
// dropped before the next one; faces meshed ahead on several threads wait
// within a budget of bytes, so memory stays bounded by the largest face
// whatever the size of the file.
#ifndef VDA_GEOM_VDAMESHEXPORT_H
#define VDA_GEOM_VDAMESHEXPORT_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "vda/geom/vdaGeomOutput.h"

enum vdaMeshFormat {
  vdaMeshObj,       ///< Wavefront OBJ: groups by entity name, normals, `l` and `p` elements
  vdaMeshStl,       ///< binary STL
  vdaMeshStlAscii,  ///< text STL
  vdaMeshPly,       ///< binary little-endian PLY with vertex normals, faces and edges
  vdaMeshGlb,       ///< binary glTF 2.0: a node and mesh per entity, line strips, points
  vdaMeshGltf       ///< glTF 2.0 as JSON with the buffer embedded
};

/// The format a path's extension names (.obj, .stl, .ply, .glb or .gltf, in
/// any case; .stl gives binary STL); false when it names none.
VDA_GEOM_API bool vda_mesh_format_of(const std::string& path, vdaMeshFormat& format);

struct vdaExportOptions {
  double tolerance = -1;          ///< chord tolerance; not positive: vda_working_tolerance
  vdaEntityFilter filter;         ///< the entities to export
  bool apply_transforms = false;  ///< place entities by the file's TLISTs
  std::string source;             ///< names the input in the output's header
  /// Threads that mesh faces; 0 or less: std::thread::hardware_concurrency
  /// (a host confined to fewer cores passes their count, as vdafs does from
  /// its affinity mask). The output is the same byte for byte whatever the
  /// count.
  int threads = 0;
};

struct vdaExportReport {
  double tolerance = 0;  ///< the tolerance worked at
  std::uint64_t triangles = 0, polylines = 0, points = 0;
  int coarse = 0;                          ///< entities a size cap kept coarser than the tolerance
  std::vector<vdaOutputProblem> refused;   ///< entities that could not be made or gave nothing
  std::uint64_t not_in_format = 0;         ///< curves and points a triangles-only format (STL) cannot hold
};

/// Writes the file's geometry to `out` in `format`. False when the stream
/// failed or memory ran out; entities that could not be made are listed in
/// the report and leave the rest written. Throws nothing, whatever the
/// stream's exception mask.
VDA_GEOM_API bool vda_export_mesh(const vdaFile& file, vdaMeshFormat format, std::ostream& out,
                                  const vdaExportOptions& options, vdaExportReport& report);

/// An export that meshes faces on other threads while its file is still
/// being read. A face is taken as soon as its statement has been read and
/// every entity its mesh is made of (its SURF, its CONS and their CURVEs)
/// already stands, read, in the file; the other faces, and every face once
/// the meshes waiting reach the budget, are meshed by export_mesh as
/// vda_export_mesh meshes them. Only meshes are made early: names, reports
/// and the writing wait for the read's end. export_mesh writes and reports
/// exactly what vda_export_mesh would. What waits for the export is at most
/// the budget, plus one face per meshing thread while it is being made.
class VDA_GEOM_API vdaMeshAhead {
 public:
  /// What meshes made during a read may hold at most, in bytes, unless
  /// the caller knows better: a caller that knows the input's size may
  /// allow a few times that (the meshes of a file of parts hold 1.5 to 2
  /// times its size).
  static constexpr std::size_t default_budget = std::size_t(32) << 20;
  /// An export in `format` with `options`; the read uses all but one of
  /// options.threads to mesh, none when that leaves none.
  vdaMeshAhead(vdaMeshFormat format, const vdaExportOptions& options, std::size_t budget = default_budget);
  ~vdaMeshAhead();
  vdaMeshAhead(const vdaMeshAhead&) = delete;
  vdaMeshAhead& operator=(const vdaMeshAhead&) = delete;

  /// Reads `in` into `file` as file.read(in, messages) does and returns
  /// what it returns, meshing faces meanwhile. When it returns, no thread
  /// reads the file any longer. Meshes of an earlier read are dropped.
  int read(vdaFile& file, std::istream& in, utOstream& messages);
  /// vda_export_mesh(file, format, out, options, report), taking the
  /// meshes made while `file` was read. A file edited since the read must
  /// be exported with vda_export_mesh instead.
  bool export_mesh(const vdaFile& file, std::ostream& out, vdaExportReport& report);
  /// The faces meshed during the last read and still held for the export.
  std::size_t faces_meshed_ahead() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

#endif
