// Geometry on the entity classes: points of curves and surfaces, polylines
// and face meshes, through the geometry library.
//
// Each call builds its evaluator afresh: entities can be edited from Python
// between calls, and a cache keyed by address would outlive them.
#include <cerrno>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bindings.h"
#include "convert_bindings.h"
#include "vda/geom/vdaGeom.h"
#ifdef VDA_PYTHON_VIEW
#include <sstream>

#include "view_page.h"
#endif

namespace vdapy {

namespace {

// number() lets nan and inf through, and an infinite value would also pass the `> 0` test of the
// tolerance helpers, so this check is what keeps infinities out of the geometry library. `what`
// names the argument at the start of both error messages.
double finite_number(py::handle value, const std::string& what) {
  const double d = number(value, what);
  if (!std::isfinite(d)) throw py::value_error(what + " must be finite");
  return d;
}

// Serves the calls whose tolerance is required. None is refused here with a TypeError from
// number(), unlike in optional_tolerance(), where it selects a default. Zero and negative values
// end in a ValueError.
vdaTessOptions options_for(py::handle tolerance) {
  vdaTessOptions o;
  o.tolerance = finite_number(tolerance, "tolerance");
  if (!(o.tolerance > 0)) throw py::value_error("tolerance must be greater than 0");
  o.normals = false;  // nothing returned carries them
  return o;
}

// Prefix for messages about one entity: its keyword, a space and its name. The name comes from the
// file, so the result can hold bytes that are no valid UTF-8; message_text() in support.cpp copes
// with that when the message is raised or given as a warning.
std::string label_of(const vdaObject& e) { return e.keyword().str() + " " + e.name().str(); }

// A cap that bites still gives a usable result: a warning, not an error.
void warn_if_coarse(vdaTessStatus status, const vdaObject& e) {
  // A refused result also returns silently here, so a caller has to test for vdaTessRefused first,
  // as polyline() and mesh() do.
  if (status != vdaTessCoarse) return;
  const std::string text = label_of(e) + ": a size cap kept the result coarser than the tolerance";
  // When Python's warning filters turn warnings into errors, this throws and the caller's finished
  // geometry is dropped instead of returned.
  warn(text, 1);
}

// Flattens the points row by row: (1, 2, 3) and (4, 5, 6) become the six values 1 to 6 with
// columns 3. The column count is set even without points, so an empty result still exports a
// two-dimensional buffer.
Array rows_of_points(const std::vector<giPoint3>& points) {
  Array a;
  a.columns = 3;
  a.values.reserve(points.size() * 3);
  for (const giPoint3& p : points) a.values.insert(a.values.end(), {p.x(), p.y(), p.z()});
  return a;
}

// None, a str of comma-separated items, or an iterable of such str.
void add_list(vdaEntityFilter& filter, void (vdaEntityFilter::*add)(const std::string&), const py::object& value,
              const char* what) {
  if (value.is_none()) return;
  // Has to come before the loop, because a str is itself iterable: "FACE" would otherwise be added
  // as the four items F, A, C and E.
  if (py::isinstance<py::str>(value)) return (filter.*add)(text(value, what));
  for (py::handle item : value) {
    // Iterating bytes yields ints, so a bytes value ends here as well. Items ahead of a bad one
    // are already in the filter by then, which does no harm because filter_of() drops its local
    // filter when this throws.
    if (!py::isinstance<py::str>(item)) throw py::type_error(std::string(what) + " takes str items");
    (filter.*add)(text(item, what));
  }
}

// (width, height) in whole pixels, each within the renderer's range.
void page_size(const py::object& size, int& width, int& height) {
  // One text serves the checks below, whether they end in a TypeError for the wrong kind of value
  // or a ValueError for a wrong count or range.
  const std::string expected = "size takes (width, height), whole pixels from " +
                               std::to_string(vda_render_min_side) + " to " + std::to_string(vda_render_max_side);
  // A str counts as a sequence in Python, and one of two characters would even pass the length
  // test, so it is excluded by type.
  if (!py::isinstance<py::sequence>(size) || py::isinstance<py::str>(size)) throw py::type_error(expected);
  const py::sequence wh = py::reinterpret_borrow<py::sequence>(size);
  if (wh.size() != 2) throw py::value_error(expected);
  int* sides[2] = {&width, &height};
  for (std::size_t k = 0; k < 2; ++k) {
    const py::object side = wh[k];
    // bool is a subclass of int in Python, so True would pass the first test alone. A float such
    // as 800.0 is refused too, since whole pixels are asked for as ints.
    if (!py::isinstance<py::int_>(side) || py::isinstance<py::bool_>(side)) throw py::type_error(expected);
    int overflow = 0;
    // This variant reports a huge int such as 10**30 through `overflow` without setting a Python
    // error, so it gets the same ValueError as any other side out of range. The range test then
    // makes the narrowing to int lossless.
    const long long v = PyLong_AsLongLongAndOverflow(side.ptr(), &overflow);
    if (overflow || v < vda_render_min_side || v > vda_render_max_side) throw py::value_error(expected);
    *sides[k] = static_cast<int>(v);
  }
}

// Shared by export(), view() and render(), which call it before they open their output, so a bad
// `only` or `names` leaves the target untouched. With both None nothing is added to the filter.
vdaEntityFilter filter_of(const py::object& only, const py::object& names) {
  vdaEntityFilter filter;
  add_list(filter, &vdaEntityFilter::add_keywords, only, "only");
  add_list(filter, &vdaEntityFilter::add_names, names, "names");
  return filter;
}

// The entities an output left out, as Diagnostics, each also a RuntimeWarning.
py::list left_out(const std::string& file, const std::vector<vdaOutputProblem>& problems, const char* code,
                  const char* what) {
  // Call this after the output has been written, when the report is complete. One warning is
  // issued per problem; if the filters turn warnings into errors, the first one throws and the
  // list is lost, although the file is already on disk.
  py::list out;
  for (const vdaOutputProblem& p : problems) {
    Diagnostic d;
    d.file = file;
    d.sequence = p.sequence;
    d.severity = "warning";
    d.code = code;
    // With keyword FACE, name F1, `what` "not exported" and reason "no surface" this reads "FACE
    // F1 not exported: no surface"; an empty reason drops the colon as well.
    d.message = p.keyword + " " + p.name + " " + what + (p.reason.empty() ? std::string() : ": " + p.reason);
    d.name = p.name;
    d.keyword = p.keyword;
    // Built while `d` still holds its values: the append below moves the Diagnostic away, so
    // neither place() nor the message may be read after it.
    const std::string text = d.place() + ": " + d.message;
    warn(text, 1);  // the caller of export() or render(): C++ frames count for nothing
    out.append(py::cast(std::move(d)));
  }
  return out;
}

// Opens the output, runs `write` on it and raises when either failed.
template <class Write>
void write_output(const PathArg& p, const std::string& what, Write write) {
  // Opening with trunc empties an existing file at once, so callers must finish their argument
  // checks first. Binary mode keeps the bytes as written, where a text stream on Windows would
  // expand line ends and damage the binary formats.
  std::ofstream out(p.bytes, std::ios::binary | std::ios::trunc);
  // The stream library need not set errno, so EIO stands in when it is 0 and the error still
  // carries a code.
  if (!out) raise_os_error(errno ? errno : EIO, p);
  // A false result is kept rather than raised at once, because the cause may be the stream itself.
  // Closing flushes what is still buffered, so a full disk may show up first at that point.
  const bool ok = write(out);
  out.close();
  // A failed stream takes precedence and is raised as an OS error. When the stream is good but the
  // writer returned false, a WriteError follows, with sequence 0 and column 0 because no single
  // record is to blame.
  if (!out) raise_os_error(errno ? errno : EIO, p);
  if (!ok) raise_at(exceptions().write_error, p.label, 0, 0, what + " failed");
}

}  // namespace

// Returns -1 when no tolerance was given, which leaves the choice of a default to the library. The
// marker cannot be confused with a caller's value, since a negative number passed from Python is
// refused here.
double optional_tolerance(const py::object& tolerance) {
  if (tolerance.is_none()) return -1;
  const double t = finite_number(tolerance, "tolerance");
  if (!(t > 0)) throw py::value_error("tolerance must be greater than 0");
  return t;
}

// Adds methods to Python classes that already exist, so bind_file() and bind_entities() must have
// run with the same `classes`, the order the module's init follows.
void bind_geometry(Classes& classes) {
  existing_class<Ref<vdaCurve>, Handle>(classes.curve)
      .def(
          "evaluate",
          [](const Ref<vdaCurve>& r, const py::object& t) {
            // Converted before the entity is looked up: number() may run a Python `__float__`, and
            // that code could delete the entity. A pointer fetched earlier might then dangle. The
            // other geometry methods keep the same order.
            const double at = finite_number(t, "t");
            const vdaCurve* e = r.get();
            const vdaCurveEvaluator curve(*e);
            giPoint3 p;
            // `p` holds a result only when evaluate() returns true. False means that no segment is
            // left to evaluate, not that `t` lies outside the range, since such values are
            // clamped.
            if (!curve.evaluate(at, p)) throw py::value_error(label_of(*e) + " has no evaluable segment");
            return tuple_of(p);
          },
          py::arg("t"),
          "The point (x, y, z) at the global parameter t, clamped to the curve's\n"
          "range. Segments that cannot be evaluated (a bad order, missing or\n"
          "non-finite coefficients, an empty interval) are left out; ValueError\n"
          "when none is left.")
      .def(
          "polyline",
          [](const Ref<vdaCurve>& r, const py::object& tolerance) {
            const vdaTessOptions o = options_for(tolerance);
            const vdaCurve* e = r.get();
            vdaPolyline line;
            const vdaTessStatus s = vda_curve_polyline(vdaCurveEvaluator(*e), o, line);
            // A refusal raises, whereas a curve without evaluable segments gives an empty polyline
            // and so an Array without rows. Callers in Python have to expect both.
            if (s == vdaTessRefused) throw py::value_error(label_of(*e) + " cannot be made into a polyline");
            warn_if_coarse(s, *e);
            return rows_of_points(line.points);
          },
          py::arg("tolerance"),
          "Points along the curve as an Array of rows (x, y, z), start to end, whose\n"
          "chords stay within `tolerance` (model units, > 0) of the curve. Empty when\n"
          "no segment can be evaluated; a RuntimeWarning when a size cap kept it\n"
          "coarser than the tolerance.");

  existing_class<Ref<vdaSurf>, Handle>(classes.surf)
      .def(
          "evaluate",
          [](const Ref<vdaSurf>& r, const py::object& s, const py::object& t) {
            const double at_s = finite_number(s, "s"), at_t = finite_number(t, "t");
            const vdaSurf* e = r.get();
            const vdaSurfEvaluator surf(*e);
            // Asked separately so that the message can tell a surface with no evaluable patch at
            // all from one where just the patch under (s, t) fails, which is the case below.
            if (!surf.usable()) throw py::value_error(label_of(*e) + " has no evaluable patch");
            giPoint3 p;
            if (!surf.evaluate(at_s, at_t, p))
              throw py::value_error(label_of(*e) + ": the point falls in a patch that cannot be evaluated");
            return tuple_of(p);
          },
          py::arg("s"), py::arg("t"),
          "The point (x, y, z) at the global parameters (s, t), clamped to the\n"
          "surface's domain. ValueError when the surface has no evaluable patch or\n"
          "the point falls in one that cannot be evaluated.");

  existing_class<Ref<vdaFace>, Handle>(classes.face)
      .def(
          "mesh",
          [](const Ref<vdaFace>& r, const py::object& tolerance) {
            const vdaTessOptions o = options_for(tolerance);
            const vdaFace* e = r.get();
            vdaGeomCache cache;
            vdaMesh mesh;
            std::string why;
            const vdaTessStatus s = vda_face_mesh(*e, cache, o, mesh, &why);
            // `why` may come back empty; the message then ends at "cannot be meshed", without a
            // dangling colon.
            if (s == vdaTessRefused)
              throw py::value_error(label_of(*e) + " cannot be meshed" + (why.empty() ? std::string() : ": " + why));
            warn_if_coarse(s, *e);
            // The list is created at its full length with unset slots, so the loop below must fill
            // them all before Python sees it. Six indices give two slots, filled at t = 0 and t =
            // 3.
            py::list triangles(mesh.triangles.size() / 3);
            // Written as t + 2 < size rather than t < size - 2, because the size is unsigned and
            // the subtraction would wrap round for an empty mesh.
            for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
              triangles[t / 3] = py::make_tuple(mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]);
            // The triangle indices refer to rows of the vertex Array, which holds because
            // rows_of_points() keeps the order of the positions.
            return py::make_tuple(rows_of_points(mesh.positions), std::move(triangles));
          },
          py::arg("tolerance"),
          "The part of the basis surface inside the face's boundaries as triangles\n"
          "within `tolerance` (model units, > 0): (vertices, triangles), vertices an\n"
          "Array of rows (x, y, z), triangles a list of (i, j, k) vertex indices,\n"
          "counter-clockwise in the surface's parameters. Both empty when nothing\n"
          "lies inside. ValueError when the basis surface is no usable SURF or a\n"
          "boundary names no evaluable CONS; a RuntimeWarning when a size cap kept\n"
          "it coarser than the tolerance.");
  existing_class<PyFile>(classes.file)
      .def(
          "export",
          [](const PyFile& f, const py::object& path, const py::object& tolerance, const py::object& only,
             const py::object& names, bool apply_transforms, bool ascii) -> py::object {
            // Arguments first: a refused call leaves an existing file alone.
            vdaExportOptions options;
            options.tolerance = optional_tolerance(tolerance);
            options.filter = filter_of(only, names);
            options.apply_transforms = apply_transforms;
            const PathArg p = path_arg(path);
            vdaMeshFormat format;
            // `format` is set when this returns true. Otherwise the extension names no mesh
            // format, and the path is offered to the shape writer instead.
            if (!vda_mesh_format_of(p.bytes, format)) {
              // Names a mesh option the caller switched on, apply_transforms ahead of ascii when
              // both are set, or null when neither is, so that export_shapes() knows of an option
              // that belongs to mesh output.
              const char* mesh_option = apply_transforms ? "apply_transforms" : ascii ? "ascii" : nullptr;
              py::object shapes = export_shapes(f, p, options.tolerance, options.filter, mesh_option);
              // None from export_shapes() means that it did not take the extension either, which
              // leaves the ValueError listing the possible ones.
              if (!shapes.is_none()) return shapes;
              throw py::value_error(p.label + ": the format comes from the extension: " + export_extensions());
            }
            // ascii has an effect on STL alone; with the other mesh formats the flag is ignored.
            if (format == vdaMeshStl && ascii) format = vdaMeshStlAscii;
            // file() throws when the File has been closed. Fetching it before write_output() means
            // that such a call does not truncate an existing target.
            const vdaFile& file = f.state->file();
            options.source = f.state->label();
            vdaExportReport report;
            // The writer fills `report` through the captured reference while write_output() runs,
            // so the report may be read after that call has returned.
            write_output(p, "the export", [&](std::ostream& out) {
              return vda_export_mesh(file, format, out, options, report);
            });
            // Coarse entities are counted in a single warning, while those left out get one each
            // from left_out() below.
            if (report.coarse) {
              const std::string text = f.state->label() + ": " + std::to_string(report.coarse) +
                                       " entities hit a size cap and are coarser than the tolerance";
              warn(text, 1);
            }
            py::dict summary;
            summary["triangles"] = report.triangles;
            summary["polylines"] = report.polylines;
            summary["points"] = report.points;
            summary["tolerance"] = report.tolerance;
            summary["coarse"] = report.coarse;
            summary["left_out"] = left_out(f.state->label(), report.refused, "not-exported", "not exported");
            return summary;
          },
          py::arg("path"), py::arg("tolerance") = py::none(), py::arg("only") = py::none(),
          py::arg("names") = py::none(), py::arg("apply_transforms") = false, py::arg("ascii") = false,
          "Writes the file's geometry as a mesh file whose format comes from the\n"
          "path's extension: .obj (triangles with normals, curves as `l` polylines,\n"
          "points as `p`, grouped by entity name), .stl (binary, triangles only;\n"
          "ascii=True for text), .ply (binary, with edges for curves), .glb or .gltf\n"
          "(glTF 2.0, binary or JSON with the buffer embedded: a node and mesh per\n"
          "entity named by its VDA-FS name, curves as line strips, points as points,\n"
          "millimetres and the header's fields in the asset). Faces are\n"
          "meshed trimmed; a SURF that a FACE trims is exported through its faces\n"
          "only, one that none trims whole.\n\n"
          "tolerance: the chord tolerance in model units; None takes the header's\n"
          "tolerance, else 0.01. only: keywords to export (\"FACE,CURVE\" or a list);\n"
          "names: entity names to export. apply_transforms places entities by the\n"
          "file's TLISTs.\n\n"
          "Returns a dict: triangles, polylines, points, tolerance, coarse (entities a\n"
          "size cap kept coarser than the tolerance, with a RuntimeWarning) and\n"
          "left_out, a list of Diagnostic for entities that could not be made, each\n"
          "also given as a RuntimeWarning. ValueError for an unknown extension or a\n"
          "bad tolerance; OSError or WriteError when the file cannot be written.\n\n"
          "Where vda.has_conversion, .stp/.step, .igs/.iges and .brep write a shape\n"
          "file through Open CASCADE, as vda.convert() does (tolerance: the edge,\n"
          "sewing and approximation tolerance; only and names as above), atomically;\n"
          "the dict then holds tolerance, converted, approximated, left_out and\n"
          "messages, as vda.convert() returns them.")
#ifdef VDA_PYTHON_VIEW
      .def(
          "view",
          [](const PyFile& f, const py::object& path, const py::object& tolerance, const py::object& only,
             const py::object& names, bool apply_transforms) {
            if (!vdafs::view_page_available())
              throw std::runtime_error(std::string("File.view is unavailable: ") + vdafs::view_page_unavailable_reason());
            vdaExportOptions options;
            options.tolerance = optional_tolerance(tolerance);
            options.filter = filter_of(only, names);
            options.apply_transforms = apply_transforms;
            const PathArg p = path_arg(path);
            const vdaFile& file = f.state->file();
            options.source = f.state->label();
            vdaExportReport report;
            std::ostringstream glb;
            // The glTF is made in memory first, so a failure here happens before the output is
            // opened. With no file behind the stream a false result is taken as memory running
            // out, and std::bad_alloc reaches Python as a MemoryError.
            if (!vda_export_mesh(file, vdaMeshGlb, glb, options, report)) throw std::bad_alloc();
            write_output(p, "the page", [&](std::ostream& out) {
              const std::string page = vdafs::view_page(file, glb.str(), f.state->label());
              out.write(page.data(), static_cast<std::streamsize>(page.size()));
              // Reports the stream's state so far; write_output() tests it again after closing,
              // when the buffered rest of the page has been flushed.
              return static_cast<bool>(out);
            });
            py::dict summary;
            summary["triangles"] = report.triangles;
            summary["polylines"] = report.polylines;
            summary["points"] = report.points;
            summary["tolerance"] = report.tolerance;
            summary["left_out"] = left_out(f.state->label(), report.refused, "not-shown", "not shown");
            return summary;
          },
          py::arg("path"), py::arg("tolerance") = py::none(), py::arg("only") = py::none(),
          py::arg("names") = py::none(), py::arg("apply_transforms") = false,
          "Writes one HTML page that shows the part in 3-D and works offline, as\n"
          "`vdafs view` does: three.js and the part's glTF inlined, orbit, pan, zoom\n"
          "and fit, the header in a panel, keywords toggled in a legend, an entity\n"
          "named when pointed at and its values shown when clicked. tolerance, only,\n"
          "names and apply_transforms as for export().\n\n"
          "Returns a dict: triangles, polylines, points, tolerance and left_out (a\n"
          "list of Diagnostic, each also a RuntimeWarning). RuntimeError when this\n"
          "build has no three.js; OSError or WriteError when the file cannot be\n"
          "written.")
#endif
      .def(
          "render",
          [](const PyFile& f, const py::object& path, const std::string& view, bool shaded, const py::object& size,
             const py::object& tolerance, const py::object& only, const py::object& names, bool apply_transforms) {
            vdaRenderOptions options;
            if (!vda_render_view_of(view, options.view))
              throw py::value_error("view takes \"iso\", \"front\", \"top\" or \"side\"");
            options.shaded = shaded;
            // Writes the pixel size straight into the options. If the height is bad the width has
            // already been set, but the exception discards the options.
            page_size(size, options.width, options.height);
            options.tolerance = optional_tolerance(tolerance);
            options.filter = filter_of(only, names);
            options.apply_transforms = apply_transforms;
            const PathArg p = path_arg(path);
            // As in export(), a closed File is noticed here, before the picture's path is opened
            // and truncated.
            const vdaFile& file = f.state->file();
            options.title = f.state->label();
            vdaRenderReport report;
            write_output(p, "the picture", [&](std::ostream& out) { return vda_render_svg(file, out, options, report); });
            py::dict summary;
            summary["drawn"] = report.drawn;
            summary["shaded_triangles"] = report.shaded_triangles;
            summary["left_out"] = left_out(f.state->label(), report.refused, "not-drawn", "not drawn");
            return summary;
          },
          py::arg("path"), py::arg("view") = "iso", py::arg("shaded") = false,
          py::arg("size") = py::make_tuple(800, 600), py::arg("tolerance") = py::none(), py::arg("only") = py::none(),
          py::arg("names") = py::none(), py::arg("apply_transforms") = false,
          "Writes an SVG picture of the file fitted to a page of size=(width, height)\n"
          "pixels (50 to 20000 each): curves, circles and CONS as lines, faces as\n"
          "their boundaries with a few iso-parameter lines, free surfaces as their\n"
          "edges and iso lines, points as squares and MDI vectors as strokes,\n"
          "coloured by keyword, with a legend and the header's title. Each drawn\n"
          "entity is one <path> with its keyword as class and its name as\n"
          "data-entity. view: \"iso\", \"front\", \"top\" or \"side\"; shaded=True fills\n"
          "the faces' triangles, flat shaded and depth-sorted. tolerance: None for\n"
          "half a pixel; only, names and apply_transforms as for export().\n\n"
          "Returns a dict: drawn, shaded_triangles and left_out (a list of Diagnostic\n"
          "for faces that could not be drawn, each also a RuntimeWarning).\n"
          "ValueError for a bad view, size or tolerance; OSError or WriteError when\n"
          "the file cannot be written.");
}

}  // namespace vdapy
