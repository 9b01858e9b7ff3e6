// What the mesh export and the SVG picture share: which entities they take,
// the tolerance they work at, and how they report what they left out.
#ifndef VDA_GEOM_VDAGEOMOUTPUT_H
#define VDA_GEOM_VDAGEOMOUTPUT_H

#include <set>
#include <string>
#include <vector>

#include "vda/geom/vdaGeomExport.h"
#include "vda/core/vdaFile.h"

/// Which entities an output takes, by keyword and by name; an empty list
/// takes every keyword or every name.
struct VDA_GEOM_API vdaEntityFilter {
  std::vector<std::string> keywords;  ///< upper case, as the file writes them
  std::vector<std::string> names;
  bool accepts(const vdaObject& entity) const;
  /// Adds the items of a comma-separated list ("FACE, curve"), blanks
  /// dropped; keywords are upper-cased.
  void add_keywords(const std::string& list);
  void add_names(const std::string& list);
};

/// The tolerance to work at: `requested` when it is positive and finite,
/// else the header's linear tolerance when it has one, else 0.01.
VDA_GEOM_API double vda_working_tolerance(const vdaFile& file, double requested = -1);

/// The SURFs some FACE of the file trims: outputs draw those through their
/// faces, never whole.
VDA_GEOM_API std::set<const vdaObject*> vda_trimmed_surfaces(const vdaFile& file);

/// An entity an output left out, and why.
struct vdaOutputProblem {
  const vdaObject* entity = nullptr;
  int sequence = 0;  ///< the statement's sequence number, 0 when unknown
  std::string keyword, name, reason;
};

#endif
