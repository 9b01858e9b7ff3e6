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

#include <cstdint>
#include <iosfwd>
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

#endif
