// What both directions of the conversion share: the change between power
// and Bernstein bases, unique VDA-FS names, and the guard that keeps Open
// CASCADE's exceptions and console output inside the library.
#ifndef VDA_CONVERT_CONVERT_SUPPORT_H
#define VDA_CONVERT_CONVERT_SUPPORT_H

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <Geom_BSplineCurve.hxx>
#include <TDocStd_Document.hxx>

#include "vda/convert/vdaConvert.h"
#include "vda/io/vdaIOError.h"
#include "vda/entities/vdaCurve.h"

namespace vdaconvert {

/// Binomial coefficient C(n, k) for 0 <= k <= n <= 30, exact in double.
double binomial(int n, int k);

/// Bernstein coefficients b_0..b_n of the polynomial sum a_k u^k on
/// [0, 1], with a_k = 0 for k at or past `count` (count <= n + 1).
void power_to_bezier(const double* a, int count, int n, double* b);
/// The inverse: power coefficients a_0..a_n of the Bernstein form b_0..b_n.
void bezier_to_power(const double* b, int n, double* a);

/// VDA-FS names for one file: a wanted name when it is free and writable,
/// else the prefix with the lowest free number.
class NameBook {
 public:
  /// Marks a name as taken.
  void take(const std::string& name) { m_used.insert(name); }
  /// Keeps a name for the one that wants it: numbered names avoid it.
  void reserve(const std::string& name);
  std::string unique(const std::string& wanted, const std::string& prefix);

 private:
  std::set<std::string> m_used, m_reserved;
};

/// Holds Open CASCADE's global state for one conversion: the interface
/// parameters and the default messenger, whose printers are replaced by one
/// that appends to `messages` until the guard ends. Conversions run one at a
/// time.
class OcctSession {
 public:
  explicit OcctSession(std::string& messages);
  ~OcctSession();
  OcctSession(const OcctSession&) = delete;
  OcctSession& operator=(const OcctSession&) = delete;

 private:
  struct Saved;
  std::unique_lock<std::mutex> m_lock;
  Saved* m_saved;
};

/// The CURVE as one B-spline per run of segments whose ends meet within
/// `tolerance`, so that a curve with gaps keeps every segment exactly.
/// Empty, with `why`, when a segment cannot be evaluated.
std::vector<Handle(Geom_BSplineCurve)> curve_runs(const vdaCurve& curve, double tolerance, std::string& why);

/// A new XCAF document that no application holds: it lives as long as
/// its handles, so nothing needs closing.
Handle(TDocStd_Document) new_document();

/// An entry of the report; `at` is where the entity's statement began (all
/// 0 for an entity no read made, and for shapes).
vdaConvertEntry entry(const std::string& keyword, const std::string& name, const vdaPlace& at, const char* code,
                      const std::string& detail);

/// The text of an exception Open CASCADE or the standard library raised.
std::string describe_current_exception();

}  // namespace vdaconvert

#endif
