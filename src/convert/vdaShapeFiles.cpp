// STEP, IGES and BREP files: the entry points a command calls.
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IGESCAFControl_Writer.hxx>
#include <IGESControl_Controller.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPControl_Controller.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "convert_support.h"
#include "vda/convert/vdaShapes.h"

namespace {

// Writes and reads STEP, IGES and BREP files around the document and shape converters. Writing
// goes through a temporary file that write_to fills and vda_write_document then renames over the
// target, or copies into it when the target is not a regular file, so a failed export leaves the
// target as it was up to that last step. Reading lets Open CASCADE load the file and passes the
// result to vda_read_document or vda_read_shape. Process-wide interface parameters are changed
// under ParameterScope, after the format's controller has been initialized. Failures end up in the
// report's errors.
std::string lower_extension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  // A dot in a folder name is no extension: "dir.v2/part" gives an empty string, "dir/part.STP"
  // gives "stp".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  // The cast to unsigned char matters for non-ASCII bytes, since tolower is undefined for negative
  // values other than EOF.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Sets Open CASCADE's interface parameters for one transfer and gives the
// host's values back afterwards: they are global to the process.
class ParameterScope {
 public:
  ParameterScope() = default;
  // A copy would restore the saved values a second time, at its own end of life.
  ParameterScope(const ParameterScope&) = delete;
  ParameterScope& operator=(const ParameterScope&) = delete;
  ~ParameterScope() {
    // Newest first, so a name set twice ends at its first value: saved as MM and then INCH, it
    // goes back to INCH and finally to MM.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) Interface_Static::SetCVal(it->first.c_str(), it->second.c_str());
  }
  void set(const char* name, const char* value) {
    // A parameter that is not registered is skipped without an error, so the format's controller
    // must be initialized before this call.
    if (!Interface_Static::IsPresent(name)) return;
    const char* previous = Interface_Static::CVal(name);
    m_saved.emplace_back(name, previous ? previous : "");
    Interface_Static::SetCVal(name, value);
  }

 private:
  std::vector<std::pair<std::string, std::string>> m_saved;
};

// A fresh file beside `path`, closed and empty, for the writer to fill.
std::string temporary_beside(const std::string& path, std::string& error) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // For "out/a.stp" this gives "out/.a.stp.XXXXXX". Staying in the target's folder keeps both on
  // one file system, which the later rename needs.
  std::string pattern = folder + "." + base + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkstemp overwrites the X characters in place and needs a writable, null-terminated buffer.
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) {
    error = "cannot create a temporary file beside it";
    return {};
  }
  close(fd);
  return buffer.data();
}

// STEP and IGES are written from the document, which carries the names; BREP takes the bare
// compound. `error` is filled on each path that returns false.
bool write_to(const Handle(TDocStd_Document)& document, const TopoDS_Shape& compound, const std::string& target,
              vdaShapeFormat format, std::string& error) {
  switch (format) {
    case vdaShapeStep: {
      STEPCAFControl_Controller::Init();  // registers the parameters, which the writer reads when made
      // Declared before the writer and so destroyed after it: the settings hold through both
      // Transfer and Write.
      ParameterScope parameters;
      parameters.set("write.step.schema", "AP214IS");
      parameters.set("write.stepcaf.subshapes.name", "1");
      parameters.set("write.step.unit", "MM");
      STEPCAFControl_Writer writer;
      writer.SetNameMode(true);
      writer.SetColorMode(false);
      writer.SetLayerMode(false);
      if (!writer.Transfer(document, STEPControl_AsIs)) {
        error = "the shapes cannot be put into STEP";
        return false;
      }
      if (writer.Write(target.c_str()) != IFSelect_RetDone) {
        error = "the STEP file cannot be written";
        return false;
      }
      return true;
    }
    case vdaShapeIges: {
      // Has to come first, because ParameterScope ignores names that are not yet registered.
      IGESControl_Controller::Init();
      ParameterScope parameters;
      parameters.set("write.iges.brep.mode", "1");  // faces and shells, not trimmed surfaces only
      parameters.set("write.iges.unit", "MM");
      IGESCAFControl_Writer writer;
      writer.SetNameMode(true);
      writer.SetColorMode(false);
      writer.SetLayerMode(false);
      if (!writer.Transfer(document)) {
        error = "the shapes cannot be put into IGES";
        return false;
      }
      if (!writer.Write(target.c_str())) {
        error = "the IGES file cannot be written";
        return false;
      }
      return true;
    }
    case vdaShapeBrep:
      if (!BRepTools::Write(compound, target.c_str())) {
        error = "the BREP file cannot be written";
        return false;
      }
      return true;
  }
  error = "unknown format";
  return false;
}

}  // namespace

// Judges by the extension alone, in any letter case; `format` is left unchanged when the answer is
// false.
bool vda_shape_format_of(const std::string& path, vdaShapeFormat& format) {
  const std::string ext = lower_extension(path);
  if (ext == "step" || ext == "stp")
    format = vdaShapeStep;
  else if (ext == "iges" || ext == "igs")
    format = vdaShapeIges;
  else if (ext == "brep" || ext == "brp")
    format = vdaShapeBrep;
  else
    return false;
  return true;
}

namespace {

// Where the finished file goes: through a symbolic link the file it names
// is replaced, not the link.
std::string write_target(const std::string& path) {
  std::string target = path;
  // realpath fails for a file that does not exist yet, and the path is then used as given. Its
  // buffer comes from malloc, hence free.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  return target;
}

// A device, pipe or terminal receives the finished file's bytes in place:
// renaming over it would put a regular file where /dev/null was.
bool copy_into(const std::string& from, const std::string& target) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(target, std::ios::binary);
  if (!in || !out) return false;
  out << in.rdbuf();
  // Closing before the check brings errors from the last flush, such as a full disk, into the
  // result.
  out.close();
  return !out.fail();
}

}  // namespace

bool vda_write_document(const Handle(TDocStd_Document)& document, const TopoDS_Shape& compound,
                        const std::string& path, vdaShapeFormat format, vdaConvertReport& report) {
  const std::string target = write_target(path);
  struct stat info {};
  // A target that cannot be examined, as when it does not exist yet, counts as an ordinary file
  // and takes the rename route.
  const bool in_place = ::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
  std::string temporary;
  bool ok = false;
  {
    // The session ends with this block, before the file is moved or copied into place.
    vdaconvert::OcctSession session(report.occt_messages);
    try {
      std::string error;
      // A device's folder (/dev) takes no temporary file: that goes to the
      // folder for temporary files.
      const char* scratch = std::getenv("TMPDIR");
      temporary = temporary_beside(
          in_place ? std::string(scratch && *scratch ? scratch : "/tmp") + "/vda-shapes" : target, error);
      if (!temporary.empty() && write_to(document, compound, temporary, format, error))
        ok = true;
      else
        report.errors.push_back(path + ": " + error);
    } catch (...) {
      report.errors.push_back(vdaconvert::describe_current_exception());
    }
  }
  if (ok && in_place) {
    if (!copy_into(temporary, target)) {
      report.errors.push_back(path + ": cannot be written");
      ok = false;
    }
  } else if (ok) {
    // The permissions a newly created file gets, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temporary.c_str(), 0666 & ~mask);
    // Within one file system the rename swaps the finished file in as one step, so a reader of the
    // target sees the old content or the new, not a half-written file.
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
      report.errors.push_back(path + ": cannot rename the temporary file into place");
      ok = false;
    }
  }
  // After a copy the temporary file has served its purpose even on success; after a successful
  // rename its name is gone and nothing is left to remove.
  if ((in_place || !ok) && !temporary.empty()) std::remove(temporary.c_str());
  return ok;
}

// Builds and writes in two separate sessions, the first closed before vda_write_document opens its
// own. Nothing is written unless the build succeeded.
bool vda_write_shape_file(const vdaFile& file, const std::string& path, vdaShapeFormat format,
                          const vdaConvertOptions& options, vdaConvertReport& report) {
  Handle(TDocStd_Document) document;
  TopoDS_Shape compound;
  bool built = false;
  {
    vdaconvert::OcctSession session(report.occt_messages);
    try {
      built = vda_build_document(file, options, document, compound, report, format == vdaShapeStep);
    } catch (...) {
      report.errors.push_back(vdaconvert::describe_current_exception());
    }
  }
  return built && vda_write_document(document, compound, path, format, report);
}

bool vda_read_shape_file(const std::string& path, vdaShapeFormat format, vdaFile& out, const vdaConvertOptions& options,
                         vdaConvertReport& report) {
  {
    // Tells a file that cannot be opened from one that Open CASCADE cannot interpret; the block
    // closes the stream before a reader opens the path.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
      report.errors.push_back(path + ": cannot be opened");
      return false;
    }
  }
  vdaconvert::OcctSession session(report.occt_messages);
  Handle(TDocStd_Document) document;
  bool ok = false;
  try {
    if (format == vdaShapeBrep) {
      TopoDS_Shape shape;
      BRep_Builder builder;
      if (!BRepTools::Read(shape, path.c_str(), builder) || shape.IsNull())
        report.errors.push_back(path + ": not a BREP file Open CASCADE reads");
      else
        ok = vda_read_shape(shape, out, options, report);
    } else {
      document = vdaconvert::new_document();
      bool transferred = false;
      if (format == vdaShapeStep) {
        STEPCAFControl_Controller::Init();
        ParameterScope parameters;
        parameters.set("read.stepcaf.subshapes.name", "1");
        STEPCAFControl_Reader reader;
        reader.SetNameMode(true);
        reader.SetColorMode(false);
        reader.SetLayerMode(false);
        // Transfer runs only when the file was read completely, so a failed read reaches the error
        // below with nothing converted.
        transferred = reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(document);
      } else {
        IGESControl_Controller::Init();
        IGESCAFControl_Reader reader;
        reader.SetNameMode(true);
        reader.SetColorMode(false);
        reader.SetLayerMode(false);
        transferred = reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(document);
      }
      if (!transferred)
        report.errors.push_back(path + std::string(": not a ") + (format == vdaShapeStep ? "STEP" : "IGES") +
                                " file Open CASCADE reads");
      else
        ok = vda_read_document(document, out, options, report);
    }
  } catch (...) {
    report.errors.push_back(vdaconvert::describe_current_exception());
  }
  // Both must hold: the conversion ran to its end and the report itself counts as ok.
  return ok && report.ok();
}
