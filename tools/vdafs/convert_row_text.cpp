// The text of a conversion row, which the tool writes without Open CASCADE.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "audit_row.h"
#include "convert_row.h"
#include "json.h"

namespace vdafs {

namespace {

// Any value other than "step" or "iges" gets ".vda"; the format is not checked here.
std::string format_extension(const std::string& to) {
  return to == "step" ? ".step" : to == "iges" ? ".iges" : ".vda";
}

bool is_vda_extension(const std::string& name, std::size_t dot) {
  std::string extension = name.substr(dot + 1);
  // tolower takes an int that must fit an unsigned char, so bytes above 127, as in UTF-8 names,
  // are cast first.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "vda" || extension == "vdafs";
}

// The name before any sharing is settled. A name that is all extension
// (".vda") is a hidden file's whole name, so it is kept.
std::string plain_output_name(const std::string& name, const std::string& extension) {
  // Only the last dot counts: for STEP, "part.v2.vda" becomes "part.v2.step", while "part.step"
  // becomes "part.step.step".
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0 && is_vda_extension(name, dot)) return name.substr(0, dot) + extension;
  return name + extension;
}

// The names in the folder whose plain output is `output`: the stem itself
// and the stem with .vda or .vdafs in any case. 41 look-ups, whatever the
// folder's size.
std::vector<std::string> names_with_plain_output(const std::string& output, const std::string& extension,
                                                 const std::function<bool(const std::string&)>& in_folder) {
  std::vector<std::string> found;
  // With nothing before the extension there is no stem, so no file can claim this output.
  if (output.size() <= extension.size()) return found;
  const std::string stem = output.substr(0, output.size() - extension.size());
  auto look = [&](const std::string& candidate) {
    // The forward rule is applied again because a built candidate may map elsewhere. For
    // "a.vda.step" the stem "a.vda" is tried, but its own plain output is "a.step", so it is
    // dropped; "a.vda.vda" passes.
    if (plain_output_name(candidate, extension) == output && in_folder(candidate))
      found.push_back(candidate);
  };
  look(stem);
  for (const char* vda : {"vda", "vdafs"}) {
    const std::size_t letters = std::char_traits<char>::length(vda);
    // Each bit of the mask makes one letter upper case: for "vda", 0 gives "vda", 1 gives "Vda"
    // and 5 gives "VdA".
    for (unsigned int upper = 0; upper < (1u << letters); ++upper) {
      std::string candidate = stem + '.';
      for (std::size_t i = 0; i < letters; ++i)
        candidate += static_cast<char>((upper >> i & 1u) ? std::toupper(vda[i]) : vda[i]);
      look(candidate);
    }
  }
  // Byte order, not the order of the look-ups, decides who keeps a shared name: "part", then
  // "part.VDA", then "part.vda".
  std::sort(found.begin(), found.end());
  return found;
}

bool is_regular_file(const std::string& folder, const std::string& name) {
  struct stat info {};
  const std::string path = folder.empty() ? name : folder + "/" + name;
  // lstat does not follow links, so a symbolic link is not a regular file here, even when it
  // points to one.
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// Depends only on the folder's entries, so separate workers reach the same names without talking
// to each other. With "part" and "part.vda" both present, "part" gets "part.step" and "part.vda"
// gets "part.vda.step".
std::string convert_output_name(const std::string& folder, const std::string& name, const std::string& to,
                                const std::function<bool(const std::string&)>& in_folder, std::string& taken_by) {
  taken_by.clear();
  const std::string extension = format_extension(to);
  const std::string plain = plain_output_name(name, extension);
  // Only regular files are converted, so only they can claim a name.
  auto first_other_claimant = [&](const std::string& output) -> std::string {
    // The candidates come sorted, so the first match is the smallest rival; an empty result means
    // there is none.
    for (const std::string& claimant : names_with_plain_output(output, extension, in_folder))
      if (claimant != name && is_regular_file(folder, claimant)) return claimant;
    return std::string();
  };
  const std::string first = first_other_claimant(plain);
  // Coming before the smallest rival means coming before them all, so one comparison is enough.
  if (first.empty() || name < first) return plain;
  const std::string whole = name + extension;
  if (whole == plain) {
    taken_by = first;
    return std::string();
  }
  // The longer name may be another file's plain one: "part.VDA" falls back to "part.VDA.step",
  // which "part.VDA.vda" claims. The fallback then yields, whatever the byte order, and the caller
  // gets an empty name.
  taken_by = first_other_claimant(whole);
  return taken_by.empty() ? whole : std::string();
}

// "out/a.step" gives "out/.a.step.vdafs-partial". The name follows from the target alone, so a
// later run finds what a stopped one left; two conversions to one target at the same time would
// share the folder.
std::string partial_folder(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + name + ".vdafs-partial";
}

// Errors are ignored, as often there is no such folder. Whatever cannot be unlinked keeps the
// final rmdir from succeeding, and the folder stays.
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

// Size and the three counts stay zero, since no conversion filled them in.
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

// The names must keep the order of the fields in convert_csv, as nothing else ties a value to its
// column.
std::string convert_csv_header() { return "source,target,to,size,status,reason,converted,approximated,left_out"; }

std::string convert_csv(const ConvertRow& row) {
  // Numbers become text too, so that one loop passes every value through csv_field; a reason can
  // contain commas of its own.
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

// Uses the CSV column names as keys, in the same order, but writes the size and the counts as
// numbers.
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
