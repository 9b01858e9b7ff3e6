// vdafs diff: the differences between two files, entity by entity.
//
// Entities are matched by name (the headers with each other whatever their
// names); an entity of A whose name B lacks and one of B whose name A lacks
// are a rename when their keyword and values agree. Values come from the
// shared value walk, so what diff compares is what dump shows: the parsed
// values, never their spelling or their records.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands.h"
#include "json.h"
#include "values.h"

namespace vdafs {

namespace {

// --- reals ----------------------------------------------------------------------

bool close(double a, double b, double tolerance) {
  if (a == b) return true;
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  return std::fabs(a - b) <= tolerance * std::max(std::fabs(a), std::fabs(b));
}

// The shortest text that reads back as the same double; plain digits for
// magnitudes a drawing shows, so that 1000000 is not 1e+06.
std::string shortest(double value) {
  char buffer[400];
  const double magnitude = std::fabs(value);
  const bool plain = value == 0 || (magnitude >= 1e-5 && magnitude < 1e15);
  const auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                            : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// --- one entity's values, flattened ------------------------------------------

struct Item {
  enum Kind { real, integer, count, text, reference, members } kind = real;
  std::string path;  // "segment 3: x coefficient 2"
  std::string element;  // members: what one member is called
  double r = 0;
  long long i = 0;
  std::string s;  // text; reference: the target's name, empty for none
  bool none = false;
  std::vector<std::string> names;  // members, empty for a null member
};

std::string undeclared(std::string_view name) { return std::string(name) + " (undeclared)"; }

std::string join(const std::string& path, const std::string& label) {
  return path.empty() ? label : label.empty() ? path : path + ": " + label;
}

// Turns the walk into items with readable places: a value inside a record
// or tuple by its key, an element of a list by its name and place.
class Flatten : public ValueVisitor {
 public:
  explicit Flatten(std::vector<Item>& items) : m_items(items) { m_levels.push_back({}); }

  void begin_record(std::string_view key) override { m_levels.push_back({join(top().path, label(key)), false, {}, 0}); }
  void end_record() override { m_levels.pop_back(); }
  void begin_list(std::string_view key, std::string_view element, std::size_t count, Length length) override {
    const bool numbered = !top().element.empty();
    const std::string own = label(key);
    if (length == Length::members) {
      Item item;
      item.kind = Item::members;
      item.path = join(top().path, own);
      item.element = std::string(element);
      m_items.push_back(std::move(item));
      m_levels.push_back({top().path, true, std::string(element), 0, true});
      return;
    }
    if (element.empty()) {
      m_levels.push_back({join(top().path, own), true, {}, 0});
      return;
    }
    // A numbered list is known by its elements' names; only a place in an
    // enclosing list ("boundary 2") adds to the path.
    const std::string base = numbered ? join(top().path, own) : top().path;
    if (length == Length::stated) {  // an implied length shows in the values that imply it
      Item item;
      item.kind = Item::count;
      item.path = join(base, std::string(element) + " count");
      item.i = static_cast<long long>(count);
      m_items.push_back(std::move(item));
    }
    m_levels.push_back({base, true, std::string(element), 0});
  }
  void end_list() override { m_levels.pop_back(); }
  void real(std::string_view key, double value) override {
    Item& item = add(key, Item::real);
    item.r = value;
  }
  void integer(std::string_view key, long long value) override {
    Item& item = add(key, Item::integer);
    item.i = value;
  }
  void text(std::string_view key, std::string_view value) override {
    Item& item = add(key, Item::text);
    item.s = trimmed(value);  // trailing blanks are the layout of fixed-width text
  }
  void reference(std::string_view key, const vdaObject* target) override {
    const std::string name = target ? std::string(target->name().view()) : std::string();
    if (top().members) {
      m_items.back().names.push_back(name);
      return;
    }
    Item& item = add(key, Item::reference);
    item.s = name;
    item.none = target == nullptr;
  }
  // Two different undeclared names are different values; the mark keeps
  // them apart from entity names, which renames map.
  void undeclared_reference(std::string_view key, std::string_view name) override {
    const std::string shown = undeclared(name);
    if (top().members) {
      m_items.back().names.push_back(shown);
      return;
    }
    Item& item = add(key, Item::reference);
    item.s = shown;
  }

 private:
  struct Level {
    std::string path;
    bool list = false;
    std::string element;  // numbered lists: the name of one element
    std::size_t index = 0;
    bool members = false;
  };

  Level& top() { return m_levels.back(); }

  std::string label(std::string_view key) {
    Level& level = top();
    if (!level.element.empty()) return level.element + " " + std::to_string(++level.index);
    std::string text(key);
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
  }

  Item& add(std::string_view key, Item::Kind kind) {
    Item item;
    item.kind = kind;
    item.path = join(top().path, label(key));
    m_items.push_back(std::move(item));
    return m_items.back();
  }

  std::vector<Item>& m_items;
  std::vector<Level> m_levels;
};

std::vector<Item> flatten(const vdaObject& entity) {
  std::vector<Item> items;
  Flatten visitor(items);
  walk_values(entity, visitor);
  return items;
}

// --- renames ----------------------------------------------------------------------

// The names of A's entities in B: a renamed entity by its new name, any
// other by its own.
class NameMap {
 public:
  const std::string& operator()(const std::string& name) const {
    auto it = m_renamed.find(name);
    return it == m_renamed.end() ? name : it->second;
  }
  void rename(const std::string& from, const std::string& to) { m_renamed[from] = to; }

 private:
  std::unordered_map<std::string, std::string> m_renamed;
};

// A hash of an entity's values. `shape_only` leaves the reals out, so that
// entities whose reals agree only within the tolerance share a bucket.
class Hasher : public ValueVisitor {
 public:
  Hasher(const NameMap* names, bool shape_only) : m_names(names), m_shape_only(shape_only) {}
  std::uint64_t value() const noexcept { return m_hash; }

  void begin_record(std::string_view key) override { mix('R', key); }
  void end_record() override { mix('r', {}); }
  void begin_list(std::string_view key, std::string_view, std::size_t count, Length) override {
    mix('L', key);
    mix_number(count);
  }
  void end_list() override { mix('l', {}); }
  void real(std::string_view key, double value) override {
    mix('D', key);
    if (m_shape_only) return;
    if (value == 0) value = 0;  // -0 and 0 are one value
    if (std::isnan(value)) value = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    mix_number(bits);
  }
  void integer(std::string_view key, long long value) override {
    mix('I', key);
    mix_number(static_cast<std::uint64_t>(value));
  }
  void text(std::string_view key, std::string_view value) override {
    mix('T', key);
    mix('t', trimmed(value));
  }
  void reference(std::string_view key, const vdaObject* target) override {
    mix('N', key);
    if (!target) {
      mix('0', {});
      return;
    }
    const std::string name(target->name().view());
    mix('n', m_names ? (*m_names)(name) : name);
  }
  void undeclared_reference(std::string_view key, std::string_view name) override {
    mix('N', key);
    mix('u', name);
  }

 private:
  void mix(char tag, std::string_view text) {
    step(static_cast<unsigned char>(tag));
    for (char c : text) step(static_cast<unsigned char>(c));
    step(0xFF);
  }
  void mix_number(std::uint64_t value) {
    for (int k = 0; k < 8; ++k) step(static_cast<unsigned char>(value >> (8 * k)));
  }
  void step(unsigned char byte) {
    m_hash ^= byte;
    m_hash *= 1099511628211ULL;  // FNV-1a
  }

  const NameMap* m_names;
  bool m_shape_only;
  std::uint64_t m_hash = 14695981039346656037ULL;
};

// --- differences --------------------------------------------------------------------

// A value as a difference shows it, in text and in JSON.
struct Shown {
  enum Kind { none, real, integer, text, name } kind = none;
  double r = 0;
  long long i = 0;
  std::string s;

  static Shown of_real(double v) {
    Shown x;
    x.kind = real;
    x.r = v;
    return x;
  }
  static Shown of_integer(long long v) {
    Shown x;
    x.kind = integer;
    x.i = v;
    return x;
  }
  static Shown of_text(std::string v) {
    Shown x;
    x.kind = text;
    x.s = std::move(v);
    return x;
  }
  static Shown of_name(std::string v, bool missing) {
    Shown x;
    x.kind = missing ? none : name;
    x.s = std::move(v);
    return x;
  }

  std::string as_text() const {
    switch (kind) {
      case real: return shortest(r);
      case integer: return std::to_string(i);
      case text: return "\"" + s + "\"";
      case name: return s.empty() ? "(none)" : s;
      case none: break;
    }
    return "(none)";
  }
  void as_json(JsonWriter& json) const {
    switch (kind) {
      case real: json.number(r); return;
      case integer: json.number(i); return;
      case text:
      case name: json.string(s); return;
      case none: json.null(); return;
    }
  }
};

struct Difference {
  enum Kind { added, removed, renamed, changed } kind = changed;
  std::string entity;
  std::string keyword;
  std::string value;    // changed: which value ("segment 3: order", "members", "keyword")
  Shown from, to;       // changed values; renamed: `to` holds the new name
  std::string member;   // members: the member added or removed
  enum Member { no_member, member_added, member_removed, reordered } member_change = no_member;

  std::string line() const {
    switch (kind) {
      case added: return entity + ": added (" + keyword + ")";
      case removed: return entity + ": removed (" + keyword + ")";
      case renamed: return entity + ": renamed to " + to.s + " (" + keyword + ")";
      case changed: break;
    }
    switch (member_change) {
      case member_added: return entity + ": " + value + " " + (member.empty() ? "(none)" : member) + " added";
      case member_removed: return entity + ": " + value + " " + (member.empty() ? "(none)" : member) + " removed";
      case reordered: return entity + ": " + value + "s in another order";
      case no_member: break;
    }
    return entity + ": " + value + ": " + from.as_text() + " -> " + to.as_text();
  }

  void json(JsonWriter& out) const {
    static const char* const kinds[] = {"added", "removed", "renamed", "changed"};
    out.begin_object();
    out.key("entity").string(entity);
    out.key("keyword").string(keyword);
    out.key("kind").string(kinds[kind]);
    if (kind == renamed) {
      out.key("to").string(to.s);
    } else if (kind == changed) {
      out.key("value").string(value);
      if (member_change == member_added || member_change == member_removed) {
        out.key(member_change == member_added ? "added" : "removed");
        if (member.empty()) {
          out.null();
        } else {
          out.string(member);
        }
      } else if (member_change == reordered) {
        out.key("reordered").boolean(true);
      } else {
        out.key("from");
        from.as_json(out);
        out.key("to");
        to.as_json(out);
      }
    }
    out.end_object();
  }
};

// The differences of two entities of one keyword, in A's order. With `out`
// null it only answers whether there is any.
bool compare_items(const std::vector<Item>& a, const std::vector<Item>& b, double tolerance, const NameMap& names,
                   const Difference& base, std::vector<Difference>* out) {
  std::unordered_map<std::string_view, const Item*> by_path;
  by_path.reserve(b.size());
  for (const Item& item : b) by_path.emplace(item.path, &item);
  bool equal = true;
  auto differ = [&](const Item& item, Shown from, Shown to) {
    equal = false;
    if (!out) return;
    Difference d = base;
    d.value = item.path;
    d.from = std::move(from);
    d.to = std::move(to);
    out->push_back(std::move(d));
  };
  auto member = [&](const Item& item, const std::string& name, Difference::Member change) {
    equal = false;
    if (!out) return;
    Difference d = base;
    d.value = item.element;
    d.member = name;
    d.member_change = change;
    out->push_back(std::move(d));
  };
  for (const Item& x : a) {
    auto found = by_path.find(x.path);
    if (found == by_path.end()) continue;  // past the end of a shorter list: its count says so
    const Item& y = *found->second;
    switch (x.kind) {
      case Item::real:
        if (!close(x.r, y.r, tolerance)) differ(x, Shown::of_real(x.r), Shown::of_real(y.r));
        break;
      case Item::integer:
      case Item::count:
        if (x.i != y.i) differ(x, Shown::of_integer(x.i), Shown::of_integer(y.i));
        break;
      case Item::text:
        if (x.s != y.s) differ(x, Shown::of_text(x.s), Shown::of_text(y.s));
        break;
      case Item::reference:
        if (x.none != y.none || (!x.none && names(x.s) != y.s))
          differ(x, Shown::of_name(x.s, x.none), Shown::of_name(y.s, y.none));
        break;
      case Item::members: {
        std::unordered_map<std::string, long long> surplus;  // A's count less B's
        for (const std::string& n : x.names) ++surplus[names(n)];
        for (const std::string& n : y.names) --surplus[n];
        bool same_members = true;
        for (const std::string& n : x.names) {
          long long& left = surplus[names(n)];
          if (left > 0) {
            --left;
            same_members = false;
            member(x, n, Difference::member_removed);
            if (!out) return false;
          }
        }
        for (const std::string& n : y.names) {
          long long& left = surplus[n];
          if (left < 0) {
            ++left;
            same_members = false;
            member(x, n, Difference::member_added);
            if (!out) return false;
          }
        }
        if (same_members) {
          for (std::size_t k = 0; k < x.names.size(); ++k) {
            if (names(x.names[k]) != y.names[k]) {
              member(x, {}, Difference::reordered);
              break;
            }
          }
        }
        break;
      }
    }
    if (!equal && !out) return false;
  }
  return equal;
}

std::string name_of(const vdaObject& e) { return std::string(e.name().view()); }
std::string keyword_of(const vdaObject& e) { return std::string(e.keyword().view()); }

void compare(const vdaObject& a, const vdaObject& b, double tolerance, const NameMap& names,
             std::vector<Difference>& out) {
  Difference base;
  base.entity = name_of(a);
  base.keyword = keyword_of(a);
  if (base.keyword != keyword_of(b)) {
    Difference d = base;
    d.value = "keyword";
    d.from = Shown::of_text(base.keyword);
    d.to = Shown::of_text(keyword_of(b));
    d.from.kind = d.to.kind = Shown::name;
    out.push_back(std::move(d));
    return;
  }
  compare_items(flatten(a), flatten(b), tolerance, names, base, &out);
}

// --- the two files ------------------------------------------------------------------

std::vector<const vdaObject*> entities_of(const vdaFile& file) {
  std::vector<const vdaObject*> all;
  vdaFileIT it(&file, 0);
  while (++it) {
    // An ENDSET carries only the name of its set, whose members tell the
    // same; its own name is automatic and would differ for no reason.
    if (!it()->isa(vdaEndSet::id)) all.push_back(it());
  }
  return all;
}

constexpr std::size_t none = static_cast<std::size_t>(-1);

struct Matching {
  std::vector<std::size_t> a_to_b;  // none when unmatched
  std::vector<std::size_t> b_to_a;
  std::vector<bool> renamed;        // by A index
  NameMap names;
};

std::uint64_t hash_of(const vdaObject& e, const NameMap& names, bool shape_only) {
  Hasher hasher(&names, shape_only);
  hasher.begin_record(e.keyword().view());
  walk_values(e, hasher);
  return hasher.value();
}

// Pairs unmatched entities of A and B whose keyword and values agree. Exact
// agreement is found through a hash; agreement within the tolerance is tried
// pairwise among entities of one shape, within a budget of comparisons, so
// that files of many unmatched points stay fast. References compare through
// the renames found so far, so renames that depend on renames are found in
// later rounds.
void find_renames(const std::vector<const vdaObject*>& a, const std::vector<const vdaObject*>& b, double tolerance,
                  Matching& m) {
  long long budget = 5000000;  // values compared pairwise, over all rounds
  struct Bucket {
    std::vector<std::size_t> members;  // B indices, in B's order
    std::size_t first = 0;             // members before it are matched
  };
  for (int round = 0; round < 4; ++round) {
    bool found = false;
    for (bool shape_only : {false, true}) {
      std::unordered_map<std::uint64_t, Bucket> buckets;
      for (std::size_t j = 0; j < b.size(); ++j)
        if (m.b_to_a[j] == none) buckets[hash_of(*b[j], m.names, shape_only)].members.push_back(j);
      if (buckets.empty()) return;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (m.a_to_b[i] != none) continue;
        auto it = buckets.find(hash_of(*a[i], m.names, shape_only));
        if (it == buckets.end()) continue;
        Bucket& bucket = it->second;
        while (bucket.first < bucket.members.size() && m.b_to_a[bucket.members[bucket.first]] != none) ++bucket.first;
        const std::vector<Item> values = flatten(*a[i]);
        for (std::size_t k = bucket.first; k < bucket.members.size(); ++k) {
          const std::size_t j = bucket.members[k];
          if (m.b_to_a[j] != none) continue;
          if (shape_only && (budget -= static_cast<long long>(values.size()) + 1) < 0) break;
          if (keyword_of(*a[i]) != keyword_of(*b[j]) ||
              !compare_items(values, flatten(*b[j]), tolerance, m.names, {}, nullptr))
            continue;
          m.a_to_b[i] = j;
          m.b_to_a[j] = i;
          m.renamed[i] = true;
          m.names.rename(name_of(*a[i]), name_of(*b[j]));
          found = true;
          break;
        }
      }
    }
    if (!found) return;
  }
}

Matching match(const std::vector<const vdaObject*>& a, const std::vector<const vdaObject*>& b, double tolerance) {
  Matching m;
  m.a_to_b.assign(a.size(), none);
  m.b_to_a.assign(b.size(), none);
  m.renamed.assign(a.size(), false);
  std::unordered_map<std::string, std::size_t> b_by_name;
  std::size_t b_header = none;
  for (std::size_t j = 0; j < b.size(); ++j) {
    if (b[j]->isa(vdaHeader::id) && b_header == none) {
      b_header = j;
    } else {
      b_by_name.emplace(name_of(*b[j]), j);
    }
  }
  bool header_paired = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t j = none;
    if (a[i]->isa(vdaHeader::id) && !header_paired) {
      header_paired = true;
      j = b_header;
    } else {
      auto it = b_by_name.find(name_of(*a[i]));
      if (it != b_by_name.end()) j = it->second;
    }
    if (j == none || m.b_to_a[j] != none) continue;
    m.a_to_b[i] = j;
    m.b_to_a[j] = i;
    if (name_of(*a[i]) != name_of(*b[j])) {
      m.renamed[i] = true;
      m.names.rename(name_of(*a[i]), name_of(*b[j]));
    }
  }
  find_renames(a, b, tolerance, m);
  return m;
}

struct Report {
  std::vector<Difference> differences;
  std::size_t added = 0, removed = 0, renamed = 0, changed = 0;
};

Report diff_files(const vdaFile& first, const vdaFile& second, double tolerance) {
  const std::vector<const vdaObject*> a = entities_of(first);
  const std::vector<const vdaObject*> b = entities_of(second);
  const Matching m = match(a, b, tolerance);

  // Entities only in B follow the entity of A that precedes them in B.
  std::vector<std::vector<std::size_t>> added_after(a.size() + 1);
  std::size_t anchor = 0;  // 0: before every entity of A; i + 1: after A's entity i
  for (std::size_t j = 0; j < b.size(); ++j) {
    if (m.b_to_a[j] != none) {
      anchor = m.b_to_a[j] + 1;
    } else {
      added_after[anchor].push_back(j);
    }
  }

  Report report;
  // An entity added, removed or renamed as a whole: the entry names it.
  auto whole = [&](Difference::Kind kind, const vdaObject& e) -> Difference& {
    Difference d;
    d.kind = kind;
    d.entity = name_of(e);
    d.keyword = keyword_of(e);
    report.differences.push_back(std::move(d));
    return report.differences.back();
  };
  auto report_added = [&](std::size_t slot) {
    for (std::size_t j : added_after[slot]) {
      whole(Difference::added, *b[j]);
      ++report.added;
    }
  };
  report_added(0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t j = m.a_to_b[i];
    if (j == none) {
      whole(Difference::removed, *a[i]);
      ++report.removed;
    } else {
      if (m.renamed[i]) {
        whole(Difference::renamed, *a[i]).to = Shown::of_name(name_of(*b[j]), false);
        ++report.renamed;
      }
      const std::size_t before = report.differences.size();
      compare(*a[i], *b[j], tolerance, m.names, report.differences);
      if (report.differences.size() > before) ++report.changed;
    }
    report_added(i + 1);
  }
  return report;
}

void print_text(const Report& report) {
  for (const Difference& d : report.differences) std::cout << d.line() << '\n';
  if (report.differences.empty()) {
    std::cout << "no differences\n";
    return;
  }
  const std::size_t n = report.differences.size();
  std::cout << n << (n == 1 ? " difference: " : " differences: ") << report.added << " added, " << report.removed
            << " removed, " << report.renamed << " renamed, " << report.changed << " changed\n";
}

void print_json(const Report& report) {
  JsonWriter json(std::cout);
  json.begin_object();
  json.key("equal").boolean(report.differences.empty());
  json.key("added").number(static_cast<long long>(report.added));
  json.key("removed").number(static_cast<long long>(report.removed));
  json.key("renamed").number(static_cast<long long>(report.renamed));
  json.key("changed").number(static_cast<long long>(report.changed));
  json.key("differences").begin_array();
  for (const Difference& d : report.differences) d.json(json);
  json.end_array();
  json.end_object();
}

}  // namespace

bool parse_tolerance(const char* text, double& value) {
  const char* end = text + std::strlen(text);
  double parsed = 0;
  const auto result = std::from_chars(text, end, parsed);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed) || parsed < 0) return false;
  value = parsed;
  return true;
}

int run_diff(const Options& options) {
  LoadedFile loaded[2];
  bool readable = true;
  for (int k = 0; k < 2; ++k) {
    const std::string& path = options.files[static_cast<std::size_t>(k)];
    loaded[k] = load(path, options.quiet);
    std::string error = loaded[k].error;
    if (error.empty()) {
      for (const vdaDiagnostic& d : loaded[k].file->diagnostics().entries())
        if (d.kind == vdaDiagLostObjects)
          error = "reading stopped before the end of the input (see `vdafs check`; `vdafs fix` may repair it)";
    }
    if (!error.empty()) {
      std::cerr << "vdafs: " << display_name(path) << ": " << error << '\n';
      readable = false;
    }
  }
  if (!readable) return status_unreadable;
  const Report report = diff_files(*loaded[0].file, *loaded[1].file, options.tolerance);
  if (options.json) {
    print_json(report);
  } else {
    print_text(report);
  }
  std::cout.flush();
  return report.differences.empty() ? status_ok : status_problems;
}

}  // namespace vdafs
