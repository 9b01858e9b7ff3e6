// The text of a conversion row, which the tool writes without Open CASCADE.
#include <dirent.h>
#include <unistd.h>

#include <sstream>

#include "audit_row.h"
#include "convert_row.h"
#include "json.h"

namespace vdafs {

std::string partial_folder(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + name + ".vdafs-partial";
}

void remove_partial_folder(const std::string& target) {
  const std::string folder = partial_folder(target);
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(folder.c_str());
}

ConvertRow convert_row_of(const std::string& source, const std::string& target, const std::string& to,
                          const std::string& status, const std::string& reason) {
  ConvertRow row;
  row.source = source;
  row.target = target;
  row.to = to;
  row.status = status;
  row.reason = reason;
  return row;
}

std::string convert_csv_header() { return "source,target,to,size,status,reason,converted,approximated,left_out"; }

std::string convert_csv(const ConvertRow& row) {
  const std::string fields[] = {row.source,
                                row.target,
                                row.to,
                                std::to_string(row.size),
                                row.status,
                                row.reason,
                                std::to_string(row.converted),
                                std::to_string(row.approximated),
                                std::to_string(row.left_out)};
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : ",") + csv_field(field);
  return line;
}

std::string convert_json(const ConvertRow& row) {
  std::ostringstream text;
  JsonWriter json(text, false);
  json.begin_object();
  json.key("source").string(row.source);
  json.key("target").string(row.target);
  json.key("to").string(row.to);
  json.key("size").number(static_cast<long long>(row.size));
  json.key("status").string(row.status);
  json.key("reason").string(row.reason);
  json.key("converted").number(static_cast<long long>(row.converted));
  json.key("approximated").number(static_cast<long long>(row.approximated));
  json.key("left_out").number(static_cast<long long>(row.left_out));
  json.end_object();
  return text.str();
}

}  // namespace vdafs
