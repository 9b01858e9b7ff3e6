// The subcommands of vdafs and what they share.
#ifndef VDAFS_COMMANDS_H
#define VDAFS_COMMANDS_H

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "precision.h"
#include "vda/geom/vdaGeomOutput.h"
#include "vda/geom/vdaSvgRender.h"
#include "vda/vda.h"

namespace vdafs {

/// Exit statuses.
enum Status { status_ok = 0, status_problems = 1, status_unreadable = 2 };

/// The options of the geometry subcommands (export, render, check --geometry).
struct GeomOptions {
  double tolerance = -1;            // --tolerance; -1: the header's, else 0.01
  vdaEntityFilter filter;           // --only (keywords, upper case) and --names
  bool apply_transforms = false;    // --apply-transforms
  bool ascii = false;               // --ascii (STL)
  vdaRenderView view = vdaViewIso;  // --view
  bool shaded = false;              // --shaded
  int width = 800, height = 600;    // --size WxH
  bool geometry = false;            // check --geometry
  std::string format;               // export --format: obj, stl, ply, glb or gltf; empty: OUT's extension
};

struct Options {
  std::vector<std::string> files;
  int jobs = 0;  // -j: files worked on at a time, or the meshing threads of export's one file; 0: not given
  double timeout = 0;  // --timeout: seconds a worker may spend on one file of an archive; 0: no limit
  std::string output;  // -o; empty for standard output
  bool json = false;
  bool quiet = false;
  bool lossless = false;
  bool keep_going = false;  // write what was read even when the read reported an error
  int geometric_precision = -1;  // -1: the option's current value
  int parametric_precision = -1;
  double tolerance = 1e-9;  // diff: relative difference of reals taken as equal
  std::string report;  // audit, convert-all: the report, .csv or .json
  std::string to;      // convert-all: step, iges or vda
  GeomOptions geom;
};

/// Frees a loaded file. In a build without sanitizers the file is kept
/// instead until the next load or the end of the process, which does not
/// free it (see end_process): tearing a large file down costs a good share
/// of its read, and a process about to exit loses the memory anyway.
/// Sanitizer builds free every file at once, so leaks stay visible.
struct RetireFile {
  void operator()(vdaFile* file) const noexcept;
};
using FileHandle = std::unique_ptr<vdaFile, RetireFile>;

/// Frees the files kept by RetireFile; load() calls it first, so no more
/// than one file read before stays in memory.
void free_retired_files() noexcept;

/// Flushes the standard streams and ends the process with `status`,
/// without the teardown that would free what RetireFile kept (sanitizer
/// builds return `status` instead, to exit normally).
int end_process(int status);

/// What the work on one file of many adds to the summary.
struct FileTally {
  int status = status_ok;
  std::uint64_t problems = 0;
  bool clean = false;
  bool readable = false;
  bool json_values = false;  // it wrote elements of the JSON array
  bool written = false;      // its output was written
};

/// Runs `one` on each file, `jobs` at a time (each in a process of its
/// own when jobs > 1), and shows each file's standard output and error in
/// argument order, as one after the other would. With `json_array` the
/// files' outputs are elements of one JSON array, which `one` continues
/// (its argument: whether elements stand before it) and this function
/// opens and closes. The tallies come back in argument order.
std::vector<FileTally> for_each_file(const std::vector<std::string>& files, int jobs, bool json_array,
                                     const std::function<FileTally(const std::string& path, bool values_before)>& one);

/// A file read into memory, with what the read reported.
struct LoadedFile {
  FileHandle file;
  std::string error;           // why it could not be read; empty when it could
  std::uint64_t records = 0;   // records loaded, when counted
};

/// How a fresh file is read from a stream: vdaFile::read unless a command
/// reads it another way (export meshes while it reads); the read's result.
using FileReader = std::function<int(vdaFile& file, std::istream& in)>;

/// Reads FILE ("-" for standard input) into a fresh vdaFile. The records
/// are counted only when `count_records` asks for it: the count costs a
/// call per record.
LoadedFile load(const std::string& path, bool quiet, bool count_records = false, const FileReader& reader = {});
/// Reads `in` into a fresh vdaFile; `path` names it in the progress bar.
LoadedFile load(std::istream& in, const std::string& path, bool quiet, bool count_records = false,
                const FileReader& reader = {});

/// The size of the regular file at `path`; 0 for standard input, a pipe
/// or a device, and for one that cannot be read.
std::uint64_t file_size(const std::string& path);

/// The path as messages show it: <stdin> for "-".
std::string display_name(const std::string& path);

/// The digits reals are written with; -1 keeps the option's current value.

/// Writes a read file in the canonical layout to `output` (standard output
/// when empty), atomically to a named file, with the library's reports on
/// standard error; status_ok or status_problems.
int write_canonical(vdaFile& file, const std::string& output, const Precision& precision);

/// "the write failed", with the system's reason when it gave one (errno).
std::string write_failure();

/// Refuses an output that names one of the inputs, by path or as the same
/// file (a link, another path to the same inode): status_unreadable with
/// the reason on standard error, else status_ok.
int refuse_input_as_output(const Options& options);

/// The first error the read of a file reported (an incomplete statement, a
/// sequence error, statements lost), null when there is none; `ignore`
/// skips the diagnostics a caller mends itself.
const vdaDiagnostic* first_read_error(const vdaFile& file, bool (*ignore)(const vdaDiagnostic&) = nullptr);

/// Says on standard error that the read of `path` reported `error` and
/// whether the output is written all the same (--keep-going); true when
/// the command must write nothing.
bool stop_for_read_error(const std::string& path, const vdaDiagnostic& error, bool keep_going);

/// Every problem `check` lists for a loaded file: what the read met and the
/// geometry its classes' `valid` rejects, in sequence order.
std::vector<vdaDiagnostic> problems(const vdaFile& file);

/// A file written through a temporary beside it (through a symbolic link,
/// beside the file the link names), renamed into place by commit(): until
/// then, and when the writing fails, the file that was there stays.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  /// Removes the temporary unless commit() put it in place.
  ~AtomicFile();

  /// False, with `error`, when no temporary file can be made.
  bool open(const std::string& path, std::string& error);
  std::ostream& stream() { return m_out; }
  /// Puts the file in place with the permissions a new file gets; false,
  /// with `error`, when a write or the rename failed.
  bool commit(std::string& error);

 private:
  std::string m_target, m_temporary;
  std::ofstream m_out;
};

/// Writes `target` through an AtomicFile (a device, pipe or terminal in
/// place), when `write` succeeds; 1 on success, 0 with `error` set otherwise.
int write_atomically(const std::string& target, const std::function<bool(std::ostream&)>& write,
                     std::string& error);

/// What rewrite, export and render do after a read that reported an error:
/// say so; true when nothing may be written (no --keep-going), else drop
/// the statements cut short and set `status` to status_problems.
bool stop_at_read_error(vdaFile& file, const std::string& path, bool keep_going, int& status);

/// Deletes the entities whose statements the read found cut short, naming
/// each on standard error: what --keep-going writes is what was read whole.
void drop_incomplete_statements(vdaFile& file, const std::string& path);

int run_info(const Options& options);
int run_check(const Options& options);

/// One line of `check`: its place, severity, stable code and text.
struct Finding {
  int line = 0;      // of the file, from 1; 0 for none
  int sequence = 0;  // of the record; 0 where it has none
  int column = 0;    // from 0
  bool error = false;
  bool note = false;  // worth saying, no problem: neither counted nor in the exit status
  std::string code, message;
};
/// Adds findings of a further kind for a loaded file.
using ExtraFindings = std::function<void(const vdaFile&, std::vector<Finding>&)>;
/// `check` with the library's problems and the `extra` ones, in record order.
int run_check_with(const Options& options, const ExtraFindings& extra);
int run_rewrite(const Options& options);
int run_dump(const Options& options);
/// Tells on standard error to run `vdafs fix` when it would repair the
/// first problem of a file that check found (`first` null when the file
/// held no readable record at all).
void suggest_fix(const std::string& path, const vdaDiagnostic* first);

/// Reads a --tolerance value: a finite number from 0 up, in any locale.
bool parse_tolerance(const char* text, double& value);

int run_diff(const Options& options);
int run_fix(const Options& options);

}  // namespace vdafs

#endif
