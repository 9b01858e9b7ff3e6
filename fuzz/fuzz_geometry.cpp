// Reads arbitrary bytes as a VDA-FS file, then evaluates and tessellates
// everything the reader accepted, under small caps: the work per input
// must stay bounded whatever the orders, counts and values.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "vda/geom/vdaGeom.h"

// Drives the geometry code with whatever entities survive the read, whose result is ignored so
// that a partly read file is still exercised. One pass over the file picks the calls by entity
// type, with a single cache supplying the evaluators for curves, surfaces and the faces built on
// them. Results go into reused buffers and are never inspected, so only a crash, a sanitizer
// report or a timeout counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vdafuzz::silence_library();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  vdaFile file;
  file.read(in, std::cerr);
  vdaTessOptions options;
  options.tolerance = 0.05;
  options.max_curve_points = 512;
  options.max_face_cells = 1024;
  options.max_boundary_points = 1024;
  options.max_face_triangles = 4096;
  vdaGeomCache cache;
  vdaPlacement placement(file);
  vdaPolyline line;
  vdaMesh mesh;
  std::vector<vdaPolyline> iso;
  vdaFileIT it(&file, 0);
  while (++it) {
    const vdaObject* e = it();
    if (const giXform3* x = placement.find(e)) (void)vda_transform_point(*x, giPoint3(1, 2, 3));
    if (e->isa(vdaCurve::id)) {
      const vdaCurveEvaluator& c = cache.curve(*static_cast<const vdaCurve*>(e));
      giPoint3 p;
      giVector3 d;
      // Evaluates at the middle of the parameter range, so a curve running from 0 to 3 is
      // evaluated at 1.5.
      c.evaluate(0.5 * (c.start_parameter() + c.end_parameter()), p, &d);
      vda_curve_polyline(c, options, line);
    } else if (e->isa(vdaCircle::id)) {
      vda_circle_polyline(*static_cast<const vdaCircle*>(e), options, line);
    } else if (e->isa(vdaSurf::id)) {
      const vdaSurfEvaluator& s = cache.surf(*static_cast<const vdaSurf*>(e));
      vda_surf_mesh(s, options, mesh);
      vda_iso_lines(s, nullptr, 3, options, iso);
    } else if (e->isa(vdaCons::id)) {
      auto* cons = static_cast<const vdaCons*>(e);
      vdaObject* basis = cons->basis_surface()();
      // The basis can be null or another entity type, so both tests must come before the cast to
      // vdaSurf.
      if (basis && basis->isa(vdaSurf::id))
        vda_cons_polyline(cache.cons(*cons), cache.surf(*static_cast<vdaSurf*>(basis)), options, line);
    } else if (e->isa(vdaFace::id)) {
      auto* face = static_cast<const vdaFace*>(e);
      vdaFaceRegion region;
      // Must stay ahead of the basis surface cast below, which has no null or type test of its
      // own.
      if (vda_face_region(*face, cache, options, region) == vdaTessRefused) continue;
      region.contains(0.5, 0.5);
      const vdaSurfEvaluator& s = cache.surf(*static_cast<vdaSurf*>(face->basis_surface()()));
      vda_region_mesh(s, region, options, mesh);
      vda_iso_lines(s, &region, 3, options, iso);
    }
  }
  std::vector<vdaGeomIssue> issues;
  vda_check_shapes(file, 0.01, issues);
  return 0;
}
