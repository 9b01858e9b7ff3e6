// The JSON of `vdafs dump`, which the view page shows for a clicked entity.
#include "dump_json.h"

#include <vector>

#include "json.h"
#include "values.h"

namespace vdafs {

namespace {

// The walk of an entity's values as JSON: records and tuples become objects
// and arrays, keys inside arrays are dropped.
class JsonValues : public ValueVisitor {
 public:
  explicit JsonValues(JsonWriter& json) : m_json(json) {}

  void begin_record(std::string_view key) override {
    place(key);
    m_json.begin_object();
    m_in_array.push_back(false);
  }
  void end_record() override {
    m_json.end_object();
    m_in_array.pop_back();
  }
  void begin_list(std::string_view key, std::string_view, std::size_t, Length) override {
    place(key);
    m_json.begin_array();
    m_in_array.push_back(true);
  }
  void end_list() override {
    m_json.end_array();
    m_in_array.pop_back();
  }
  void real(std::string_view key, double value) override {
    place(key);
    m_json.number(value);
  }
  void integer(std::string_view key, long long value) override {
    place(key);
    m_json.number(value);
  }
  void text(std::string_view key, std::string_view value) override {
    place(key);
    m_json.string(value);
  }
  void reference(std::string_view key, const vdaObject* target) override {
    place(key);
    if (target) {
      m_json.string(target->name().view());
    } else {
      m_json.null();
    }
  }

 private:
  void place(std::string_view key) {
    if (m_in_array.empty() || !m_in_array.back()) m_json.key(key);
  }

  JsonWriter& m_json;
  std::vector<bool> m_in_array;  // one per open record or list; the entity itself is a record
};

}  // namespace

void dump(const vdaFile& file, std::ostream& out, bool pretty) {
  JsonWriter json(out, pretty);
  json.begin_array();
  vdaFileIT it(&file, 0);
  while (++it) {
    vdaObject* e = it();
    json.begin_object();
    json.key("name").string(e->name().view());
    json.key("keyword").string(e->keyword().view());
    JsonValues values(json);
    walk_values(*e, values);
    json.end_object();
  }
  json.end_array();
}

}  // namespace vdafs
