// What File.export shares with the conversion to shape files.
#ifndef VDA_PYTHON_CONVERT_BINDINGS_H
#define VDA_PYTHON_CONVERT_BINDINGS_H

#include "bindings.h"
#include "vda/geom/vdaGeomOutput.h"

namespace vdapy {

/// None, or a positive finite length: -1 for None.
double optional_tolerance(const py::object& tolerance);

/// File.export to STEP, IGES or BREP: the summary, or None when the path's
/// extension names no shape format (or the module has no conversion).
/// `mesh_option` names an argument given that only meshes take: ValueError.
py::object export_shapes(const PyFile& file, const PathArg& path, double tolerance, const vdaEntityFilter& filter,
                         const char* mesh_option);

/// The extensions File.export takes, for its error message.
std::string export_extensions();

/// vda.has_conversion, and the reading of shape files vda.convert uses.
void bind_conversion(py::module_& m);

}  // namespace vdapy

#endif
