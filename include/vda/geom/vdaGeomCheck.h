// Geometric checks: what the numbers of a file say about its shape, beyond
// what each class's `valid` sees.
#ifndef VDA_GEOM_VDAGEOMCHECK_H
#define VDA_GEOM_VDAGEOMCHECK_H

#include <string>
#include <vector>

#include "vda/core/vdaFile.h"
#include "vda/geom/vdaGeomExport.h"

/// One finding, placed at the entity's statement.
struct vdaGeomIssue {
  int sequence = 0;     ///< sequence number of the statement's first record
  std::string name;     ///< the entity's name
  std::string keyword;  ///< its keyword
  const char* code = "";  ///< short stable name ("curve-gap", ...)
  std::string message;  ///< one line of text, without the place
  bool note = false;    ///< worth knowing, but no fault of the shape
};

/// Appends the findings for every entity of the file, with `tolerance` in
/// model units:
///  - "curve-gap": neighbouring CURVE segments that do not meet;
///  - "surf-gap": neighbouring SURF patches whose shared edges part;
///  - "cons-off-curve": a CONS whose points on its surface lie farther
///    than the tolerance from its 3-D curve (from the curve's closest point);
///  - "cons-parameter-differs" (a note): a CONS on its 3-D curve whose
///    points lie off the curve's points of equal parameter;
///  - "cons-outside-surface": a CONS whose (u, v) leave the surface's
///    breakpoint range;
///  - "face-loop-open": a FACE boundary whose pieces do not chain into a
///    closed loop;
///  - "circle-not-orthonormal": a CIRCLE whose V and W are not orthonormal.
/// At most `limit` findings are kept.
VDA_GEOM_API void vda_check_shapes(const vdaFile& file, double tolerance, std::vector<vdaGeomIssue>& out,
                                   std::size_t limit = 100000);

#endif
