// The shape level of the conversion, for hosts that work with Open CASCADE
// themselves: each polynomial entity as the B-spline that equals it, a
// whole file as an XCAF document whose labels carry the entity names, and
// such a document (or a bare shape) back as entities.
//
// The B-splines use the parameters that vda_geom's evaluators use: a CURVE
// and a CONS their global parameter, a SURF its breakpoints, u running
// along the first index of the poles. Every function catches what Open
// CASCADE raises and reports it; none throws.
#ifndef VDA_CONVERT_VDASHAPES_H
#define VDA_CONVERT_VDASHAPES_H

#include <Geom2d_BSplineCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Shape.hxx>

#include <string>

#include "vda/convert/vdaConvert.h"
#include "vda/geom/vdaEvaluate.h"

/// The CURVE as a B-spline of the highest segment degree with the
/// breakpoints as knots of that multiplicity. Null, with `why`, when a
/// segment cannot be evaluated or the segments leave a gap in parameter.
/// `seam_gap` receives the largest distance between neighbouring segments'
/// ends, which the B-spline closes at their midpoint.
VDA_CONVERT_API Handle(Geom_BSplineCurve)
    vda_curve_bspline(const vdaCurve& curve, std::string* why = nullptr, double* seam_gap = nullptr);

/// The SURF as a B-spline surface over its breakpoints. Null, with `why`,
/// when a patch cannot be evaluated or the breakpoints do not increase;
/// `seam_gap` as for curves.
VDA_CONVERT_API Handle(Geom_BSplineSurface)
    vda_surf_bspline(const vdaSurf& surf, std::string* why = nullptr, double* seam_gap = nullptr);

/// The CONS as a plane B-spline in (u, v) over its own parameter.
VDA_CONVERT_API Handle(Geom2d_BSplineCurve)
    vda_cons_bspline(const vdaCons& cons, std::string* why = nullptr, double* seam_gap = nullptr);

/// The CONS's 3-D curve in the CONS's parameter: the curve's parameter t is
/// the CONS's affine map of tau, run backwards when the map reverses it.
/// Null when the CONS names no usable CURVE.
VDA_CONVERT_API Handle(Geom_BSplineCurve) vda_cons_space_curve(const vdaCons& cons, std::string* why = nullptr);

/// The file as an XCAF document: one labelled shape per converted entity
/// (faces a TOP joins sewn into one shell, or a solid where it closes),
/// GROUPs and sets as assemblies of their members, TLISTs as assemblies of
/// located instances. `compound` receives every converted shape at its own
/// place. The document belongs to no application: it goes with its last
/// handle. Without `assemblies` (IGES keeps names of parts only) GROUPs,
/// sets and TLISTs are reported as left out. False when nothing could be
/// made.
VDA_CONVERT_API bool vda_build_document(const vdaFile& file, const vdaConvertOptions& options,
                                        Handle(TDocStd_Document)& document, TopoDS_Shape& compound,
                                        vdaConvertReport& report, bool assemblies = true);

/// Writes what vda_build_document made to `path` as vda_write_shape_file
/// does: the document as STEP or IGES, the compound as BREP, atomically,
/// with Open CASCADE's output and failures in the report.
VDA_CONVERT_API bool vda_write_document(const Handle(TDocStd_Document)& document, const TopoDS_Shape& compound,
                                        const std::string& path, vdaShapeFormat format, vdaConvertReport& report);

/// The shapes of an XCAF document as entities of `out`, current meanwhile:
/// faces as FACE with SURF, CONS and CURVE, edges two faces share as TOP
/// pairs, free edges as CURVE, free vertices as POINT, assemblies as GROUP.
VDA_CONVERT_API bool vda_read_document(const Handle(TDocStd_Document)& document, vdaFile& out,
                                       const vdaConvertOptions& options, vdaConvertReport& report);

/// The same for a bare shape, which carries no names.
VDA_CONVERT_API bool vda_read_shape(const TopoDS_Shape& shape, vdaFile& out, const vdaConvertOptions& options,
                                    vdaConvertReport& report);

#endif
