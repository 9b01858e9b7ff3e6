// Runs vdafs as a user would: a child process with real files, standard
// input, standard output, standard error and an exit status.
#ifndef VDA_TESTS_TOOL_TOOL_SUPPORT_H
#define VDA_TESTS_TOOL_TOOL_SUPPORT_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vdatest {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void spill(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

/// A scratch directory removed with its files at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/vdafs-test-XXXXXX";
    m_path = ::mkdtemp(pattern);
  }
  ~ScratchDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string file(const std::string& name) const { return m_path + "/" + name; }
  std::string write(const std::string& name, const std::string& text) const {
    spill(file(name), text);
    return file(name);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

/// Runs the program at `path` with `args`, its standard input read from the
/// file `in_path`, its standard output written to `stdout_path` when one is
/// given.
inline ToolRun run_program_reading(const std::string& path, const std::vector<std::string>& args,
                                   const std::string& in_path, const std::string& stdout_path = "") {
  ScratchDir io;
  const std::string out_path = stdout_path.empty() ? io.file("stdout") : stdout_path;
  const std::string err_path = io.file("stderr");
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ToolRun run;
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (stdout_path.empty()) run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

/// Runs the program at `path` with `args`, feeding `input` on standard input.
inline ToolRun run_program(const std::string& path, const std::vector<std::string>& args, const std::string& input = "") {
  ScratchDir io;
  return run_program_reading(path, args, io.write("stdin", input));
}

/// Runs vdafs with `args`, its standard input read from the file `in_path`.
inline ToolRun run_vdafs_reading(const std::vector<std::string>& args, const std::string& in_path,
                                 const std::string& stdout_path = "") {
  return run_program_reading(VDAFS_PATH, args, in_path, stdout_path);
}

/// Runs vdafs with `args`, feeding `input` on standard input.
inline ToolRun run_vdafs(const std::vector<std::string>& args, const std::string& input = "") {
  return run_program(VDAFS_PATH, args, input);
}

/// Whether anything, a dangling link too, stands at `path`.
inline bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

inline std::string example(const std::string& name) { return std::string(VDA_SOURCE_DIR) + "/examples/" + name; }

/// Every example file (examples/*.vda), in name order.
inline std::vector<std::string> example_files() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VDA_SOURCE_DIR) + "/examples"))
    if (entry.is_regular_file() && entry.path().extension() == ".vda") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vdatest

#endif
