/*
 * Walks the entities of a file and turns each curve segment, surface patch or trimmed piece that
 * fails its own validity test into a diagnostic placed at the entity's statement. It also checks
 * counts and codes that a single piece cannot see, such as the patch grid or an empty boundary.
 * The final function joins these findings to the diagnostics the file already holds and sorts the
 * result by statement.
 */
#include "vda/entities/vdaValidity.h"

#include <algorithm>
#include <string>

#include "vda/entities/vdaEntities.h"

namespace {

bool order_in_range(int order) { return order >= 2 && order <= 25; }

// Why a polynomial piece is invalid, given what its `valid` checks.
std::string polynomial_reason(int order, double start, double end) {
  // Called only after `valid` has failed, so the tests run in turn and the last reason is reached
  // by elimination. Only the first reason is given: order 30 with breakpoints 1 and 0 reports the
  // order alone.
  if (!order_in_range(order)) return "order " + std::to_string(order) + " outside 2 to 25";
  // Written as a negation so that equal breakpoints and NaN, for which every comparison is false,
  // are caught too.
  if (!(start < end)) return "breakpoints not increasing";
  return "coefficient lists do not match the order";
}

std::string patch_reason(const vdaSurfPatch& p) {
  if (!order_in_range(p.u_order())) return "u order " + std::to_string(p.u_order()) + " outside 2 to 25";
  if (!order_in_range(p.v_order())) return "v order " + std::to_string(p.v_order()) + " outside 2 to 25";
  if (!(p.u_start_parameter() < p.u_end_parameter())) return "u breakpoints not increasing";
  if (!(p.v_start_parameter() < p.v_end_parameter())) return "v breakpoints not increasing";
  return "coefficient lists do not match the orders";
}

std::string piece_reason(const vdaTrimmedCurve& piece) {
  if (!piece.basis_curve()()) return "names no entity";
  // Reached by elimination: the piece is invalid although its curve reference does lead to an
  // entity.
  return "equal trim parameters";
}

// Builds diagnostics for one entity, whose place is looked up once and shared by all its reports.
// It keeps references to the entity and the list, so it must not outlive either.
class Reporter {
 public:
  Reporter(const vdaFile& file, const vdaObject& entity, vdaDiagnosticList& out)
      : m_entity(entity), m_place(file.statement_place(&entity)), m_out(out) {}
  void operator()(const std::string& what) {
    vdaDiagnostic d;
    d.kind = vdaDiagInvalidGeometry;
    d.sequence = m_place.sequence;
    d.line = m_place.line;
    d.column = m_place.column;
    d.name = m_entity.name();
    d.keyword = m_entity.keyword();
    d.detail = utString(what);
    m_out.add(d);
  }

 private:
  const vdaObject& m_entity;
  vdaPlace m_place;
  vdaDiagnosticList& m_out;
};

// `at` is a plain function pointer, so its lambda cannot capture and gets its object through
// `owner`. The pointer passed must be of the very type the lambda casts back to.
void check_pieces(Reporter& report, const std::string& where, int count,
                  const vdaTrimmedCurve& (*at)(const void*, int), const void* owner) {
  for (int k = 0; k < count; ++k) {
    const vdaTrimmedCurve& piece = at(owner, k);
    if (!piece.valid()) report(where + "piece " + std::to_string(k + 1) + ": " + piece_reason(piece));
  }
}

void check_side(Reporter& report, const std::string& where, const vdaLinkedSurf& side) {
  // An empty side gets this one report, since the loop over its pieces then does nothing.
  if (side.num_trimmed_curves() == 0) report(where + "no trimmed curves");
  check_pieces(report, where, side.num_trimmed_curves(),
               [](const void* o, int k) -> const vdaTrimmedCurve& {
                 return static_cast<const vdaLinkedSurf*>(o)->trimmed_curve(k);
               },
               &side);
}

}  // namespace

void vda_check_geometry(const vdaFile& file, vdaDiagnosticList& out) {
  vdaFileIT it(&file, 0);
  while (++it) {
    const vdaObject* e = it();
    Reporter report(file, *e, out);
    if (e->isa(vdaCurve::id)) {
      auto* c = static_cast<const vdaCurve*>(e);
      for (int i = 0; i < c->num_segments(); ++i) {
        const vdaCurveSegment& s = c->segment(i);
        if (!s.valid())
          report("segment " + std::to_string(i + 1) + ": " + polynomial_reason(s.order(), s.start_parameter(), s.end_parameter()));
      }
    } else if (e->isa(vdaSurf::id)) {
      auto* s = static_cast<const vdaSurf*>(e);
      // Widened before multiplying, as a grid of 50000 by 50000 makes 2500000000, more than a
      // 32-bit int holds.
      const long long expected = static_cast<long long>(s->num_patches_in_u()) * s->num_patches_in_v();
      if (s->num_patches() != expected)
        report("holds " + std::to_string(s->num_patches()) + " patches for a grid of " + std::to_string(expected));
      // The patches are checked even when the grid count is wrong, by the number actually held.
      for (int i = 0; i < s->num_patches(); ++i) {
        const vdaSurfPatch& p = s->patch_at(i);
        if (!p.valid()) report("patch " + std::to_string(i + 1) + ": " + patch_reason(p));
      }
    } else if (e->isa(vdaCons::id)) {
      auto* c = static_cast<const vdaCons*>(e);
      for (int i = 0; i < c->num_segments(); ++i) {
        const vdaConsSegment& s = c->segment(i);
        if (!s.valid())
          report("segment " + std::to_string(i + 1) + ": " + polynomial_reason(s.order(), s.start_parameter(), s.end_parameter()));
      }
    } else if (e->isa(vdaFace::id)) {
      auto* f = static_cast<const vdaFace*>(e);
      for (int i = 0; i < f->num_boundaries(); ++i) {
        const vdaBoundary& b = f->boundary(i);
        // Prefixes build up from the outside in, with numbers from 1, as in "boundary 2: piece 3:
        // equal trim parameters".
        const std::string where = "boundary " + std::to_string(i + 1) + ": ";
        if (b.num_curve_segments() == 0) report(where + "no pieces");
        check_pieces(report, where, b.num_curve_segments(),
                     [](const void* o, int k) -> const vdaTrimmedCurve& {
                       return static_cast<const vdaBoundary*>(o)->curve_segment(k);
                     },
                     &b);
      }
    } else if (e->isa(vdaTop::id)) {
      auto* t = static_cast<const vdaTop*>(e);
      for (int i = 0; i < t->num_surface_pairs(); ++i) {
        const vdaSurfacePair& pair = t->surface_pair(i);
        const std::string where = "pair " + std::to_string(i + 1) + ": ";
        if (pair.continuity() < 0 || pair.continuity() > 2)
          report(where + "continuity code " + std::to_string(pair.continuity()) + " outside 0 to 2");
        check_side(report, where + "first side: ", pair.first_linked_surface());
        check_side(report, where + "second side: ", pair.second_linked_surface());
      }
    }
  }
}

void vda_file_problems(const vdaFile& file, vdaDiagnosticcoDynArr& out) {
  vdaDiagnosticList list;
  // Copied into a local list, so the file's own diagnostics do not gain the geometry findings.
  for (const vdaDiagnostic& d : file.diagnostics().entries()) list.add(d);
  vda_check_geometry(file, list);
  out = list.entries();
  // Stability matters: within one statement the file's own diagnostics stay ahead of the geometry
  // findings, each group in the order it was added.
  std::stable_sort(out.begin(), out.end(), [](const vdaDiagnostic& a, const vdaDiagnostic& b) {
    // Diagnostics without a positive sequence number go last, as 1LL << 40 exceeds any 32-bit
    // number: sequences 0, 7, 3 come out as 3, 7, 0.
    const long long ka = a.sequence > 0 ? a.sequence : (1LL << 40);
    const long long kb = b.sequence > 0 ? b.sequence : (1LL << 40);
    return ka < kb;
  });
}
