// What the conversion tests share: the parts they convert, and sampling of
// the parts' geometry through vda_geom's evaluators.
#ifndef VDA_TESTS_CONVERT_CONVERT_SUPPORT_H
#define VDA_TESTS_CONVERT_CONVERT_SUPPORT_H

#include <gtest/gtest.h>

#include <TCollection_AsciiString.hxx>
#include <TDF_Label.hxx>
#include <TDataStd_Name.hxx>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "generator.h"
#include "vda/convert/vdaConvert.h"
#include "vda/geom/vdaGeom.h"
#include "vda/vda.h"

namespace converttest {

struct Part {
  std::string label;  // the example's file name, or "generated"
  std::string text;   // the VDA-FS file
};

/// The name a document label carries, or "".
inline std::string name_of(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  return TCollection_AsciiString(name->Get()).ToCString();
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Every example there is at test time, and a small part of the
/// benchmark's generator.
inline std::vector<Part> parts() {
  std::vector<Part> out;
  const std::string folder = std::string(VDA_SOURCE_DIR) + "/examples";
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vda") == 0) out.push_back({name, slurp(folder + "/" + name)});
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end(), [](const Part& a, const Part& b) { return a.label < b.label; });
  std::ostringstream generated;
  vdabench::generate_file(generated, 0.02);
  out.push_back({"generated", generated.str()});
  return out;
}

inline std::unique_ptr<vdaFile> read_text(const std::string& text) {
  auto file = std::make_unique<vdaFile>();
  std::istringstream in(text);
  file->read(in, std::cerr);
  return file;
}

template <class T>
std::vector<const T*> all_of(const vdaFile& file) {
  std::vector<const T*> out;
  for (vdaFileTypeIT it(&file, T::id); ++it;) out.push_back(static_cast<const T*>(it()));
  return out;
}

inline double distance(const giPoint3& a, const giPoint3& b) {
  return std::sqrt((a.x() - b.x()) * (a.x() - b.x()) + (a.y() - b.y()) * (a.y() - b.y()) + (a.z() - b.z()) * (a.z() - b.z()));
}

/// The diagonal of the box around sampled points of every curve and
/// surface of the file: "the part's size".
inline double part_size(const vdaFile& file) {
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  auto add = [&](const giPoint3& p) {
    const double c[3] = {p.x(), p.y(), p.z()};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
  };
  for (const vdaSurf* s : all_of<vdaSurf>(file)) {
    vdaSurfEvaluator ev(*s);
    if (!ev.usable()) continue;
    for (int i = 0; i <= 8; ++i)
      for (int j = 0; j <= 8; ++j) {
        giPoint3 p;
        if (ev.evaluate(ev.u_min() + (ev.u_max() - ev.u_min()) * i / 8, ev.v_min() + (ev.v_max() - ev.v_min()) * j / 8, p)) add(p);
      }
  }
  for (const vdaCurve* c : all_of<vdaCurve>(file)) {
    vdaCurveEvaluator ev(*c);
    for (int i = 0; i <= 16 && ev.num_segments(); ++i) {
      giPoint3 p;
      ev.evaluate(ev.start_parameter() + (ev.end_parameter() - ev.start_parameter()) * i / 16, p);
      add(p);
    }
  }
  double d = 0;
  for (int k = 0; k < 3; ++k) d += hi[k] > lo[k] ? (hi[k] - lo[k]) * (hi[k] - lo[k]) : 0;
  return std::max(std::sqrt(d), 1.0);
}

/// A path in a fresh folder of its own, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/vda_convert_XXXXXX";
    m_path = mkdtemp(pattern);
  }
  ~ScratchFolder() {
    if (DIR* d = opendir(m_path.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") unlink((m_path + "/" + name).c_str());
      }
      closedir(d);
    }
    rmdir(m_path.c_str());
  }
  std::string path(const std::string& name) const { return m_path + "/" + name; }
  /// The names of the files in the folder.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(m_path.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
      }
      closedir(d);
    }
    return out;
  }

 private:
  std::string m_path;
};

inline std::string codes(const std::vector<vdaConvertEntry>& entries) {
  std::string out;
  for (const vdaConvertEntry& e : entries) out += e.keyword + " " + e.name + " " + e.code + ": " + e.detail + "\n";
  return out;
}

}  // namespace converttest

#endif
