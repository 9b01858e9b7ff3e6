// Conversion between VDA-FS and the shape files of Open CASCADE: STEP, IGES
// and BREP. These entry points take and give no Open CASCADE type, so a
// command can call them with only libvda's headers; vdaShapes.h holds the
// shape-level functions underneath.
//
// Nothing throws: what Open CASCADE raises is caught here and becomes a
// problem in the report, and its console output is captured into the
// report instead of reaching the terminal.
#ifndef VDA_CONVERT_VDACONVERT_H
#define VDA_CONVERT_VDACONVERT_H

#include <string>
#include <vector>

#include "vda/convert/vdaConvertExport.h"
#include "vda/core/vdaFile.h"
#include "vda/geom/vdaGeomOutput.h"

enum vdaShapeFormat {
  vdaShapeStep,  ///< STEP AP214, with names
  vdaShapeIges,  ///< IGES 5.3, with names
  vdaShapeBrep   ///< Open CASCADE's own BREP text; carries no names
};

/// The format a path's extension names (.step, .stp, .iges, .igs, .brep,
/// .brp, in any case); false when it names none.
VDA_CONVERT_API bool vda_shape_format_of(const std::string& path, vdaShapeFormat& format);

/// The highest order a CURVE, SURF or CONS of a converted file gets; shapes
/// of higher order are approximated.
constexpr int vda_convert_max_order = 25;

struct vdaConvertOptions {
  /// Edge and sewing tolerance, and the tolerance of every approximation,
  /// in model units. Not positive: the header's linear tolerance for
  /// VDA-FS input, 0.001 for shape files.
  double tolerance = -1;
  vdaEntityFilter filter;  ///< the entities to convert (VDA-FS input only)
};

/// One entity of the input and what became of it.
struct vdaConvertEntry {
  std::string keyword;  ///< VDA-FS keyword, or the shape's type for shape input
  std::string name;     ///< the entity's or shape's name
  int sequence = 0;     ///< the statement's sequence number; 0 when none
  int line = 0;         ///< the line the statement began on; 0 when none
  int column = 0;       ///< its column there, from 0
  const char* code = "";  ///< short stable name of what happened
  std::string detail;   ///< one line of text
};

struct vdaConvertReport {
  double tolerance = 0;                     ///< the tolerance worked at
  std::vector<vdaConvertEntry> converted;   ///< "what became what", one per entity or shape
  std::vector<vdaConvertEntry> approximated;  ///< geometry made within the tolerance, not exactly
  std::vector<vdaConvertEntry> left_out;    ///< entities or shapes not converted, and why
  std::vector<std::string> errors;          ///< failures of the whole conversion
  std::string occt_messages;                ///< Open CASCADE's own messages, as it gave them
  bool ok() const noexcept { return errors.empty(); }
};

/// Converts the file's entities to shapes and writes them to `path` in
/// `format`, through a temporary file in the same folder renamed into
/// place: the target appears only when the whole write succeeded (through
/// a symbolic link, the file it names is replaced; a device or pipe gets
/// the finished bytes in place). False
/// when nothing could be written (see report.errors).
VDA_CONVERT_API bool vda_write_shape_file(const vdaFile& file, const std::string& path, vdaShapeFormat format,
                                          const vdaConvertOptions& options, vdaConvertReport& report);

/// Reads a shape file into `out`, which is current while it fills and
/// should be empty (names it holds are kept, and new ones avoid them).
/// False when the file cannot be read as `format` (see report.errors);
/// entities made before a failure stay.
VDA_CONVERT_API bool vda_read_shape_file(const std::string& path, vdaShapeFormat format, vdaFile& out,
                                         const vdaConvertOptions& options, vdaConvertReport& report);

#endif
