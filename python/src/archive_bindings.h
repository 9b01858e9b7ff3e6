// The rows of `vdafs audit` and `vdafs convert-all` for vda.batch.
#ifndef VDA_PYTHON_ARCHIVE_BINDINGS_H
#define VDA_PYTHON_ARCHIVE_BINDINGS_H

#include <pybind11/pybind11.h>

namespace vdapy {

namespace py = pybind11;

/// audit_file, audit_csv_header and, with Open CASCADE, convert_file and
/// convert_csv_header.
void bind_archive(py::module_& m);

}  // namespace vdapy

#endif
