// The extension module vda._vda; the package vda re-exports it.
#include "bindings.h"
#ifdef VDA_PYTHON_GEOMETRY
#include "convert_bindings.h"
#endif
#ifdef VDA_PYTHON_ARCHIVE
#include "archive_bindings.h"
#endif

namespace py = pybind11;

PYBIND11_MODULE(_vda, m) {
  m.doc() =
      "Reading, editing and writing VDA-FS files with libvda.\n\n"
      "vda.read(path_or_text) gives a File; its entities carry their values as\n"
      "properties; File.write(path) writes it back. Entities belong to their File\n"
      "and keep it alive; once it is closed, entity objects raise ReferenceError.";
  // The classes are made under the package's name, so that they and the
  // signatures in their docstrings read vda.File, not vda._vda.File.
  py::object own_name = m.attr("__name__");
  m.attr("__name__") = "vda";
  vdapy::bind_support(m);
  vdapy::Classes classes{m, {}, {}, {}, {}};
  vdapy::bind_file(m, classes);
  vdapy::bind_entities(m, classes);
#ifdef VDA_PYTHON_GEOMETRY
  vdapy::bind_geometry(classes);
  vdapy::bind_conversion(m);
  m.attr("has_geometry") = true;
#else
  m.attr("has_geometry") = false;
  m.attr("has_conversion") = false;
#endif
#ifdef VDA_PYTHON_ARCHIVE
  vdapy::bind_archive(m);
#endif
  m.attr("__name__") = own_name;
}
