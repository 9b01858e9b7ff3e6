// vdafs dump: every entity and its values as JSON.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "commands.h"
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

void dump(const vdaFile& file, std::ostream& out) {
  JsonWriter json(out);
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

}  // namespace

int run_dump(const Options& options) {
  const std::string& path = options.files.front();
  LoadedFile loaded = load(path, options.quiet);
  if (!loaded.error.empty()) {
    std::cerr << "vdafs: " << display_name(path) << ": " << loaded.error << '\n';
    return status_unreadable;
  }
  // What a broken read gave is worth seeing, but the dump is no success.
  int status = status_ok;
  if (const vdaDiagnostic* error = first_read_error(*loaded.file)) {
    std::cerr << "vdafs: " << display_name(path) << ':' << error->sequence << ':' << error->column
              << ": the read reported an error: " << error->message().c_str() << "; dumped what was read\n";
    status = status_problems;
  }
  if (options.output.empty()) {
    errno = 0;
    dump(*loaded.file, std::cout);
    std::cout.flush();
    if (std::cout) return status;
    std::cerr << "vdafs: standard output: " << write_failure() << '\n';
    return status_problems;
  }
  std::string error;
  const bool ok = write_atomically(options.output, [&](std::ostream& out) {
    dump(*loaded.file, out);
    return static_cast<bool>(out);
  }, error);
  if (!ok) std::cerr << "vdafs: " << options.output << ": " << (error.empty() ? "the write failed" : error) << '\n';
  return ok ? status : status_problems;
}

}  // namespace vdafs
