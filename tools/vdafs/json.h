// A small streaming JSON writer for the tool's machine-readable output.
#ifndef VDAFS_JSON_H
#define VDAFS_JSON_H

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vdafs {

class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out, bool pretty = true) : m_out(out), m_pretty(pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  /// Goes on writing the elements of an array another writer began, as
  /// though `elements_before` elements stood in it already; end_array() is
  /// left to that writer.
  void continue_array(bool elements_before) { m_levels.push_back({true, !elements_before}); }
  /// Whether the innermost array or object holds a value.
  bool holds_values() const noexcept { return !m_levels.empty() && !m_levels.back().empty; }
  /// The key of the next value inside an object.
  JsonWriter& key(std::string_view name);
  void string(std::string_view text);
  void number(long long value);
  /// The shortest text that reads back as the same double; null for
  /// infinities and NaN, which JSON cannot hold.
  void number(double value);
  void boolean(bool value);
  void null();

 private:
  void before_value();
  void newline();

  std::ostream& m_out;
  bool m_pretty;
  struct Level {
    bool array;
    bool empty;
  };
  std::vector<Level> m_levels;
  bool m_after_key = false;
};

/// Text with JSON string escapes (quotes not included). Bytes outside ASCII
/// that do not form UTF-8 are written as \u00XX of their code-page value.
std::string json_escape(std::string_view text);

}  // namespace vdafs

#endif
