// Conversion to and from STEP, IGES and BREP through vda_occt: File.export
// to a shape file, and the read of one that vda.convert uses.
#include "convert_bindings.h"

#ifdef VDA_PYTHON_CONVERT
#include "vda/convert/vdaConvert.h"
#endif

namespace vdapy {

#ifdef VDA_PYTHON_CONVERT

namespace {

// The entries approximated or left out, as Diagnostics, each also a
// RuntimeWarning, as File.export gives what it leaves out.
py::list diagnostics(const std::string& file, const std::vector<vdaConvertEntry>& entries, const char* what) {
  py::list out;
  // Entries keep the report's order, and an empty list gives an empty Python list with no warning.
  for (const vdaConvertEntry& e : entries) {
    Diagnostic d;
    d.file = file;
    d.sequence = e.sequence;
    d.severity = "warning";
    d.code = e.code;
    // The blank before the name is added only when there is a name: keyword CURVE, name C1 and
    // "left out" give "CURVE C1 left out: ...", and without a name "CURVE left out: ...".
    d.message = e.keyword + (e.name.empty() ? "" : " ") + e.name + " " + what + ": " + e.detail;
    d.name = e.name;
    d.keyword = e.keyword;
    warn(d.place() + ": " + d.message, 1);
    // The move must stay last, since the warning above still reads d.
    out.append(py::cast(std::move(d)));
  }
  return out;
}

// Besides building the dict, this sends out the warnings of diagnostics(), so call it once per
// conversion; a second call would warn again.
py::dict summary_of(const std::string& file, const vdaConvertReport& report) {
  py::list converted;
  // Converted entries become plain tuples and cause no warning, unlike the two lists below.
  for (const vdaConvertEntry& e : report.converted)
    converted.append(py::make_tuple(latin1(e.keyword), latin1(e.name), e.sequence, e.code, latin1(e.detail)));
  py::dict summary;
  summary["tolerance"] = report.tolerance;
  summary["converted"] = converted;
  summary["approximated"] = diagnostics(file, report.approximated, "approximated");
  summary["left_out"] = diagnostics(file, report.left_out, "left out");
  summary["messages"] = latin1(report.occt_messages);
  return summary;
}

// Two errors "a" and "b" give "a; b"; with no error text the caller's `otherwise` stands in, so
// the exception still says something.
std::string failures(const vdaConvertReport& report, const char* otherwise) {
  std::string text;
  for (const std::string& e : report.errors) text += (text.empty() ? "" : "; ") + e;
  return text.empty() ? otherwise : text;
}

}  // namespace

std::string export_extensions() { return ".obj, .stl, .ply, .glb, .gltf, .stp/.step, .igs/.iges or .brep"; }

py::object export_shapes(const PyFile& f, const PathArg& p, double tolerance, const vdaEntityFilter& filter,
                         const char* mesh_option) {
  vdaShapeFormat format;
  if (!vda_shape_format_of(p.bytes, format)) return py::none();
  // A path with a mesh extension has already returned None above, so a mesh option raises only
  // together with a shape format.
  if (mesh_option) throw py::value_error(std::string(mesh_option) + " is for meshes; " + p.label + " is a shape file");
  vdaConvertOptions options;
  options.tolerance = tolerance;
  options.filter = filter;
  vdaConvertReport report;
  if (!vda_write_shape_file(f.state->file(), p.bytes, format, options, report))
    raise_at(exceptions().write_error, p.label, 0, 0, failures(report, "the conversion failed"));
  // The label is that of the File exported, not of the path written, because the entries speak of
  // the File's own statements.
  return summary_of(f.state->label(), report);
}

void bind_conversion(py::module_& m) {
  m.attr("has_conversion") = true;
  m.def(
      "_read_shape_file",
      [](const py::object& path, const py::object& tolerance) {
        vdaConvertOptions options;
        options.tolerance = optional_tolerance(tolerance);
        const PathArg p = path_arg(path);
        vdaShapeFormat format;
        if (!vda_shape_format_of(p.bytes, format))
          throw py::value_error(p.label + ": the format comes from the extension: .stp/.step, .igs/.iges or .brep");
        // The read fills this state directly; no PyFile refers to it until the read has succeeded.
        StatePtr state = new_state(p.label);
        vdaConvertReport report;
        // A read that failed part way gives no File: it would pass for the whole part.
        if (!vda_read_shape_file(p.bytes, format, state->file(), options, report))
          raise_at(exceptions().read_error, p.label, 0, 0, failures(report, "cannot be read"));
        py::dict summary = summary_of(p.label, report);
        // Ownership of the new PyFile passes from the unique_ptr to the Python object.
        return py::make_tuple(py::cast(std::make_unique<PyFile>(state)), summary);
      },
      py::arg("path"), py::arg("tolerance") = py::none(),
      "(File, summary) of a STEP, IGES or BREP file; vda.convert() is the way in.");
}

#else

// Without the conversion the same three functions exist with the same signatures, so callers need
// no #ifdef of their own.
std::string export_extensions() { return ".obj, .stl, .ply, .glb or .gltf (this vda has no Open CASCADE for STEP, IGES or BREP)"; }

py::object export_shapes(const PyFile&, const PathArg&, double, const vdaEntityFilter&, const char*) {
  return py::none();
}

// _read_shape_file is not defined in this build, so Python code has to test has_conversion before
// using it.
void bind_conversion(py::module_& m) { m.attr("has_conversion") = false; }

#endif

}  // namespace vdapy
