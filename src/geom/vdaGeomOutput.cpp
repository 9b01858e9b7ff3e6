/*
 * Helpers for choosing what to output and how finely: a filter by keyword and name, the working
 * tolerance, and the set of surfaces that faces trim.
 */
#include "vda/geom/vdaGeomOutput.h"

#include <algorithm>
#include <cmath>

#include "vda/vda.h"

// An empty list accepts everything; if both lists are filled, an entity must match both.
bool vdaEntityFilter::accepts(const vdaObject& entity) const {
  if (!keywords.empty() && std::find(keywords.begin(), keywords.end(), entity.keyword().str()) == keywords.end())
    return false;
  if (!names.empty() && std::find(names.begin(), names.end(), entity.name().str()) == names.end()) return false;
  return true;
}

namespace {

void add_items(std::vector<std::string>& out, const std::string& list, bool upper) {
  std::string item;
  for (std::size_t k = 0; k <= list.size(); ++k) {
    // A comma is imagined after the end, so the last item is stored without extra code. With upper
    // set, "surf, face" gives SURF and FACE.
    const char c = k < list.size() ? list[k] : ',';
    if (c == ',') {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else if (c != ' ') {
      item += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
}

}  // namespace

void vdaEntityFilter::add_keywords(const std::string& list) { add_items(keywords, list, true); }
void vdaEntityFilter::add_names(const std::string& list) { add_items(names, list, false); }

// The requested value wins, then the file header's, then 0.01; each must be positive and finite.
double vda_working_tolerance(const vdaFile& file, double requested) {
  if (requested > 0 && std::isfinite(requested)) return requested;
  vdaFileTypeIT it(&file, vdaHeader::id);
  if (++it) {
    const double t = static_cast<vdaHeader*>(it())->linear_tolerance();
    if (t > 0 && std::isfinite(t)) return t;
  }
  return 0.01;
}

std::set<const vdaObject*> vda_trimmed_surfaces(const vdaFile& file) {
  std::set<const vdaObject*> out;
  vdaFileTypeIT faces(&file, vdaFace::id);
  while (++faces)
    if (vdaObject* s = static_cast<vdaFace*>(faces())->basis_surface()()) out.insert(s);
  return out;
}
