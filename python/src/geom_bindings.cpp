// Geometry on the entity classes: points of curves and surfaces, polylines
// and face meshes, through the geometry library.
//
// Each call builds its evaluator afresh: entities can be edited from Python
// between calls, and a cache keyed by address would outlive them.
#include <cmath>
#include <string>

#include "bindings.h"
#include "vda/geom/vdaGeom.h"

namespace vdapy {

namespace {

double finite_number(py::handle value, const std::string& what) {
  const double d = number(value, what);
  if (!std::isfinite(d)) throw py::value_error(what + " must be finite");
  return d;
}

vdaTessOptions options_for(py::handle tolerance) {
  vdaTessOptions o;
  o.tolerance = finite_number(tolerance, "tolerance");
  if (!(o.tolerance > 0)) throw py::value_error("tolerance must be greater than 0");
  o.normals = false;  // nothing returned carries them
  return o;
}

std::string label_of(const vdaObject& e) { return e.keyword().str() + " " + e.name().str(); }

// A cap that bites still gives a usable result: a warning, not an error.
void warn_if_coarse(vdaTessStatus status, const vdaObject& e) {
  if (status != vdaTessCoarse) return;
  const std::string text = label_of(e) + ": a size cap kept the result coarser than the tolerance";
  if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) < 0) throw py::error_already_set();
}

Array rows_of_points(const std::vector<giPoint3>& points) {
  Array a;
  a.columns = 3;
  a.values.reserve(points.size() * 3);
  for (const giPoint3& p : points) a.values.insert(a.values.end(), {p.x(), p.y(), p.z()});
  return a;
}

}  // namespace

void bind_geometry(Classes& classes) {
  existing_class<Ref<vdaCurve>, Handle>(classes.curve)
      .def(
          "evaluate",
          [](const Ref<vdaCurve>& r, const py::object& t) {
            const double at = finite_number(t, "t");
            const vdaCurve* e = r.get();
            const vdaCurveEvaluator curve(*e);
            giPoint3 p;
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
            if (s == vdaTessRefused)
              throw py::value_error(label_of(*e) + " cannot be meshed" + (why.empty() ? std::string() : ": " + why));
            warn_if_coarse(s, *e);
            py::list triangles(mesh.triangles.size() / 3);
            for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
              triangles[t / 3] = py::make_tuple(mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]);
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
}

}  // namespace vdapy
