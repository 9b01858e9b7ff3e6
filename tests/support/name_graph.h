// Random graphs of named entities, for the property that what the library
// writes reads back with the same names and references. Shared by the unit
// test (seeded) and the fuzz target (driven by the fuzzer's bytes); it uses
// the library and the standard library only.
#ifndef VDA_TESTS_SUPPORT_NAME_GRAPH_H
#define VDA_TESTS_SUPPORT_NAME_GRAPH_H

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "vda/vda.h"

namespace vdagraph {

/// Choices drawn from bytes; when they run out, a fixed generator goes on.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  explicit Choices(std::uint32_t seed) : m_state(seed * 2654435761u + 1) {}
  /// A number in [0, n), n > 0.
  unsigned below(unsigned n) {
    unsigned value;
    if (m_used + 2 <= m_size) {
      value = static_cast<unsigned>(m_data[m_used]) << 8 | m_data[m_used + 1];
      m_used += 2;
    } else {
      m_state = m_state * 1664525u + 1013904223u;  // the same sequence on every platform
      value = m_state >> 8;
    }
    return value % n;
  }

 private:
  const std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_used = 0;
  std::uint32_t m_state = 1;
};

/// A name from a small pool, so that names collide with each other and with
/// the automatic names ("V" and the slot) the library gives.
inline std::string pool_name(Choices& c, unsigned entities) {
  const unsigned k = c.below(2 * entities + 2);
  switch (c.below(4)) {
    case 0:
    case 1: return "V" + std::to_string(k);
    case 2: return "P" + std::to_string(k);
    default: return "LIBVDA_DEFAULT_HEADER" + std::string(k % 2 ? "" : std::to_string(k));
  }
}

/// Builds in `file` (current) points and groups; some keep their automatic
/// names, others are renamed from the pool (a taken name leaves the entity
/// as it was), perhaps a header among them. Group members designate any
/// entity, earlier or later in slot order, or a name from the pool, which
/// may be undeclared.
inline void build(vdaFile& file, Choices& c) {
  vdaObjectSystem::set_current_file(file);
  const unsigned count = 1 + c.below(24);
  std::vector<vdaObject*> made;
  const bool with_header = c.below(3) == 0;
  const unsigned header_at = c.below(count);
  for (unsigned i = 0; i < count; ++i) {
    vdaObject* e;
    if (with_header && i == header_at) {
      e = new vdaHeader;
    } else if (c.below(2)) {
      auto* point = new vdaPoint;
      point->set_point(giPoint3(i, 0.5 * i, -1.0 * i));
      e = point;
    } else {
      e = new vdaGroup;
    }
    if (c.below(3)) e->rename(utString(pool_name(c, count)));
    made.push_back(e);
  }
  for (vdaObject* e : made) {
    if (!e->isa(vdaGroup::id)) continue;
    auto* group = static_cast<vdaGroup*>(e);
    const unsigned members = c.below(5);
    for (unsigned m = 0; m < members; ++m) {
      if (c.below(4)) {
        group->set_element(static_cast<int>(m), vdaObjectPtr(made[c.below(count)]));
      } else {
        group->set_element(static_cast<int>(m), vdaObjectPtr(utString(pool_name(c, count))));
      }
    }
  }
}

/// What must survive writing and reading back: each entity but the header,
/// in slot order, as keyword, name and the names of its members ("?" marks
/// a member that designates nothing).
inline std::vector<std::string> listing(const vdaFile& file) {
  std::vector<std::string> out;
  vdaFileIT it(&file, 0);
  while (++it) {
    vdaObject* e = it();
    if (e->isa(vdaHeader::id)) continue;
    std::string line = e->keyword().str() + " " + e->name().str();
    if (e->isa(vdaGroup::id)) {
      const auto* group = static_cast<const vdaGroup*>(e);
      for (int m = 0; m < group->num_elements(); ++m) {
        const vdaObjectPtr& member = group->element(m);
        line += member() ? " " : " ?";
        line += vda_reference_name(member).str();
      }
    }
    out.push_back(line);
  }
  return out;
}

/// The first line on which two listings differ, or empty when they agree.
inline std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
    const std::string x = i < a.size() ? a[i] : "(nothing)";
    const std::string y = i < b.size() ? b[i] : "(nothing)";
    if (x != y) return "entity " + std::to_string(i) + ": " + x + " became " + y;
  }
  return {};
}

}  // namespace vdagraph

#endif
