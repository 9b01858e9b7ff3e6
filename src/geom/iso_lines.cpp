// Iso-parameter lines of a surface, cut to a face's region: the lines of
// constant v, then of constant u, each sampled until every chord fits.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "geom_math.h"
#include "grid.h"
#include "vda/geom/vdaTessellate.h"

// Both directions share one loop, which swaps the roles of u and v. Each line's parameter range is
// split into inside intervals, and each interval that can be sampled becomes its own polyline, so
// a hole yields separate pieces. An explicit stack bisects the spans of an interval in order along
// the line. The result is empty when nothing was appended, and coarse when a limit left a chord
// outside the tolerance.
vdaTessStatus vda_iso_lines(const vdaSurfEvaluator& surf, const vdaFaceRegion* region, int per_direction,
                            const vdaTessOptions& options, std::vector<vdaPolyline>& out) {
  out.clear();
  if (surf.usable() != 1 || per_direction <= 0) return vdaTessEmpty;
  per_direction = std::min(per_direction, 1000);
  const double tol = vdageom::positive_tolerance(options.tolerance);
  const int cap = std::max(2, options.max_curve_points);
  bool coarse = false;
  std::vector<double> pairs;
  for (int direction = 0; direction < 2; ++direction) {
    const double lo = direction == 0 ? surf.v_min() : surf.u_min(), hi = direction == 0 ? surf.v_max() : surf.u_max();
    const double a0 = direction == 0 ? surf.u_min() : surf.v_min(), a1 = direction == 0 ? surf.u_max() : surf.v_max();
    for (int k = 0; k < per_direction; ++k) {
      // Lines sit mid-way in equal bands, off the borders: four lines over 0 to 1 lie at 0.125,
      // 0.375, 0.625 and 0.875.
      const double c = lo + (hi - lo) * (k + 0.5) / per_direction;
      pairs.clear();
      if (region && !region->whole_surface) {
        if (direction == 0)
          region->intervals_at_v(c, pairs);
        else
          region->intervals_at_u(c, pairs);
      } else {
        pairs = {a0, a1};
      }
      for (std::size_t m = 0; m + 1 < pairs.size(); m += 2) {
        const double s0 = std::max(a0, pairs[m]), s1 = std::min(a1, pairs[m + 1]);
        if (!(s1 > s0)) continue;
        // Sample by bisection until every chord fits.
        vdaPolyline line;
        auto at = [&](double s, giPoint3& p) {
          return direction == 0 ? surf.evaluate(s, c, p) : surf.evaluate(c, s, p);
        };
        struct Span {
          double a, b;
          giPoint3 pa, pb;
          int depth;
        };
        // Starting from one span, an S-shaped line whose midpoint falls on its chord would pass as
        // straight.
        const int start_pieces = 8;
        std::vector<Span> stack;
        std::vector<std::pair<double, giPoint3>> starts;
        for (int q = 0; q <= start_pieces; ++q) {
          giPoint3 p;
          const double s = s0 + (s1 - s0) * q / start_pieces;
          if (at(s, p)) starts.emplace_back(s, p);
        }
        if (starts.size() < 2) continue;
        // Pushed last to first, so the span nearest s0 is popped first and points are appended in
        // order.
        for (std::size_t q = starts.size() - 1; q > 0; --q)
          stack.push_back({starts[q - 1].first, starts[q].first, starts[q - 1].second, starts[q].second, 0});
        line.points.push_back(starts.front().second);
        while (!stack.empty()) {
          const Span sp = stack.back();
          stack.pop_back();
          const double m2 = 0.5 * (sp.a + sp.b);
          giPoint3 pm;
          // A midpoint that cannot be evaluated ends the subdivision without marking the result
          // coarse.
          const bool ok = !at(m2, pm) || vdageom::segment_distance(vdageom::v3(pm), vdageom::v3(sp.pa), vdageom::v3(sp.pb)) <= tol;
          // Past the cap the spans still waiting add their end points, so the line reaches its end
          // and may exceed the cap slightly.
          if (ok || sp.depth >= 16 || static_cast<int>(line.points.size()) >= cap) {
            if (!ok) coarse = true;
            line.points.push_back(sp.pb);
            continue;
          }
          stack.push_back({m2, sp.b, pm, sp.pb, sp.depth + 1});
          stack.push_back({sp.a, m2, sp.pa, pm, sp.depth + 1});
        }
        out.push_back(std::move(line));
      }
    }
  }
  if (out.empty()) return vdaTessEmpty;
  return coarse ? vdaTessCoarse : vdaTessDone;
}
