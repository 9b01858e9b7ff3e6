// vdafs dump: every entity and its values as JSON.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "commands.h"
#include "dump_json.h"

namespace vdafs {

// Loads the first file named and writes its entities as JSON, to standard output or through
// write_atomically to the -o file. A file that cannot be loaded ends the run before any output; a
// read error still lets the dump go ahead but turns the result into status_problems, as a failed
// write does.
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
    std::cerr << "vdafs: " << display_name(path) << ':' << error->line << ':' << error->column + 1
              << ": the read reported an error: " << error->message().c_str() << "; dumped what was read\n";
    status = status_problems;
  }
  if (options.output.empty()) {
    // Cleared so that a code left by an earlier call is not taken for the cause of this write's
    // failure.
    errno = 0;
    dump(*loaded.file, std::cout, true);
    std::cout.flush();
    if (std::cout) return status;
    std::cerr << "vdafs: standard output: " << write_failure() << '\n';
    return status_problems;
  }
  std::string error;
  const bool ok = write_atomically(options.output, [&](std::ostream& out) {
    dump(*loaded.file, out, true);
    return static_cast<bool>(out);
  }, error);
  if (!ok) std::cerr << "vdafs: " << options.output << ": " << (error.empty() ? "the write failed" : error) << '\n';
  return ok ? status : status_problems;
}

}  // namespace vdafs
