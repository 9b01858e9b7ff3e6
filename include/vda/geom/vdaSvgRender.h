// An SVG picture of a file, fitted to the page.
//
// Every drawn entity is one <path> carrying its keyword as class and its
// name as data-entity: curves, circles and CONS as lines, faces as their
// boundaries with a few iso-parameter lines clipped to the face, free
// surfaces as their edges and iso lines, points as small squares, MDI
// vectors as short strokes, coloured by keyword, with a legend and the
// header's title. Shading adds the faces' triangles, flat shaded and drawn
// back to front, beneath the lines.
#ifndef VDA_GEOM_VDASVGRENDER_H
#define VDA_GEOM_VDASVGRENDER_H

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "vda/geom/vdaGeomOutput.h"

enum vdaRenderView {
  vdaViewIso,    ///< from (1, -1, 1), z up
  vdaViewFront,  ///< along +y, z up
  vdaViewTop,    ///< along -z, y up
  vdaViewSide    ///< along -x, z up
};

/// The view a name gives: "iso", "front", "top" or "side"; false for any other.
VDA_GEOM_API bool vda_render_view_of(const std::string& name, vdaRenderView& view);

/// The smallest and largest page side the renderer draws, in pixels; sides
/// outside are brought to the nearest.
constexpr int vda_render_min_side = 50, vda_render_max_side = 20000;

struct vdaRenderOptions {
  vdaRenderView view = vdaViewIso;
  bool shaded = false;
  int width = 800, height = 600;  ///< the page, pixels
  double tolerance = -1;          ///< not positive: half a pixel of the part's size
  vdaEntityFilter filter;         ///< the entities to draw
  bool apply_transforms = false;  ///< place entities by the file's TLISTs
  std::string title;              ///< shown when the header names no project or part
};

struct vdaRenderReport {
  std::size_t drawn = 0;             ///< entities drawn
  std::size_t shaded_triangles = 0;  ///< triangles of the shading
  std::vector<vdaOutputProblem> refused;  ///< entities that could not be drawn or gave nothing
};

/// A keyword's colour in pictures, as #rrggbb.
struct vdaKeywordColour {
  const char* keyword;
  const char* rgb;
};
/// The keywords pictures colour, in the legend's order.
VDA_GEOM_API std::vector<vdaKeywordColour> vda_keyword_colours();

/// Writes the picture to `out`. False when the stream failed or memory ran
/// out; entities that could not be drawn are listed in the report. Throws
/// nothing, whatever the stream's exception mask.
VDA_GEOM_API bool vda_render_svg(const vdaFile& file, std::ostream& out, const vdaRenderOptions& options,
                                 vdaRenderReport& report);

#endif
