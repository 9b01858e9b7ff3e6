// Read, write and check speed of libvda against honest floors, the memory a
// read adds, the cost of a mesh export against a check, the meshing on 4
// cores against one, the Python read
// against the C++ read, and the cost of building Open CASCADE shapes against
// Open CASCADE's own STEP write of them, on generated files.
//
//   vda_bench [--size MB]... [--kind parts|small]... [--file VDA]... [--rounds N] [--dir DIR] [--convert-max MB]
//
// bench/README.md says what each floor does and how each figure is defined.
// The generated parts are smooth patch grids trimmed by one closed loop
// each, shaped as CAD systems write them (see generator.cpp). A --file is
// taken as it is, for a file of one's own. --kind small generates files of
// many small entities instead, as a CAD system's wireframe export looks;
// --kind parts --kind small runs both.
//
// Each round measures, side by side: the read floor, vdaFile::read, the
// write floor, vdaFile::write, the built `vdafs check` and `vdafs export`
// as whole processes, and (with vda_occt) the shapes built from the read
// file and their STEP write. Each figure is the median of its per-round ratios
// (cores change speed from one minute to the next, so only ratios measured
// side by side mean much). Further rounds time the meshing in process on 1,
// 2, 4 and all cores. The last line gives the figures of the largest size
// (the last one run):
//   read/floor=R write/floor=W check/floor=C rss/file=M export/read=E mesh-4/1=T python/c++=P convert/step-write=S
//   free/read=F
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "generator.h"
#include "vda/geom/vdaMeshExport.h"
#include "vda/vda.h"
#ifdef VDA_BENCH_OCCT
#include "vda/convert/vdaShapes.h"
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr std::size_t text_columns = 72;
constexpr std::size_t record_columns = 80;

// One value the read floor took from the file, as the write floor needs it
// back: a real with the significant digits it is written at, an integer, or
// a text kept as its place in the read block: the head of a statement
// ("NAME = KEYWORD / ") or a name.
struct Value {
  enum Kind : std::int32_t { real, integer, head, name };
  double number;  // a text's offset in the block
  Kind kind;
  std::int32_t digits_or_length;  // a real's digits; a text's length
};

// The digits the writer gives a statement's reals: point coordinates at 7,
// shapes and parameters at 12, as the generator writes them.
int digits_for(const char* keyword, std::size_t length) {
  auto is = [&](const char* word) { return length == std::strlen(word) && std::memcmp(keyword, word, length) == 0; };
  return is("POINT") || is("PSET") ? 7 : 12;
}

const char* skip_blanks(const char* p, const char* end) {
  while (p != end && *p == ' ') ++p;
  return p;
}

struct ReadFloor {
  std::string block;         // the file, read in one block
  std::vector<Value> values;
  std::uint64_t faults = 0;  // records not of 80 columns, bad or unordered sequence fields
};

// The floor of reading: one block read; the records split at their line
// ends; each sequence field converted and checked for order; the fields of
// each 72-column text area split at the commas and at a statement's "=" and
// "/"; every number converted in place by std::from_chars (a D exponent is
// turned into E where it stands). Comment and blank records are dropped.
void read_floor(const std::string& path, ReadFloor& floor) {
  {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    floor.block.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(floor.block.data(), static_cast<std::streamsize>(floor.block.size()));
  }
  floor.values.clear();
  floor.values.reserve(floor.block.size() / 14);
  floor.faults = 0;
  char* const data = floor.block.data();
  char* const data_end = data + floor.block.size();
  int last_sequence = -2147483647;
  int digits = 12;
  for (char* record = data; record < data_end;) {
    char* line_end = static_cast<char*>(std::memchr(record, '\n', static_cast<std::size_t>(data_end - record)));
    if (line_end == nullptr) line_end = data_end;
    char* const next = line_end + (line_end != data_end);
    if (line_end - record != static_cast<std::ptrdiff_t>(record_columns)) {
      if (line_end != record) ++floor.faults;
      record = next;
      continue;
    }
    if (record[0] == '$' && record[1] == '$') {
      record = next;
      continue;
    }
    const char* const sequence_end = record + record_columns;
    const char* const sequence = skip_blanks(record + text_columns, sequence_end);
    int number = 0;
    const auto read = std::from_chars(sequence, sequence_end, number);
    if (read.ec != std::errc() || read.ptr != sequence_end || number <= last_sequence) ++floor.faults;
    last_sequence = number;

    char* p = record;
    char* const text_end = record + text_columns;
    // A statement begins with a name, "=" and a keyword, then "/" before
    // its values (END has none).
    if (char* equals = static_cast<char*>(std::memchr(record + 2, '=', 38))) {
      char* slash = static_cast<char*>(std::memchr(equals, '/', static_cast<std::size_t>(text_end - equals)));
      char* const head_end = slash != nullptr ? slash + 1 : text_end;
      const char* keyword = skip_blanks(equals + 1, head_end);
      const char* keyword_end = keyword;
      while (keyword_end != head_end && *keyword_end != ' ' && *keyword_end != '/') ++keyword_end;
      digits = digits_for(keyword, static_cast<std::size_t>(keyword_end - keyword));
      const char* const text = slash != nullptr ? head_end + (head_end != text_end && *head_end == ' ') : keyword_end;
      floor.values.push_back({static_cast<double>(record - data), Value::head, static_cast<std::int32_t>(text - record)});
      p = head_end;
    }
    while (p < text_end) {
      char* field_end = static_cast<char*>(std::memchr(p, ',', static_cast<std::size_t>(text_end - p)));
      if (field_end == nullptr) field_end = text_end;
      char* const first = const_cast<char*>(skip_blanks(p, field_end));
      if (first != field_end) {
        double real = 0;
        auto converted = std::from_chars(first, field_end, real);
        if (converted.ptr != field_end && *converted.ptr == 'D') {
          first[converted.ptr - first] = 'E';  // the block is ours to change
          converted = std::from_chars(first, field_end, real);
        }
        const char* const after = skip_blanks(converted.ptr, field_end);
        if (converted.ec != std::errc() || after != field_end) {
          const char* const name_end = std::find(static_cast<const char*>(first), static_cast<const char*>(field_end), ' ');
          floor.values.push_back({static_cast<double>(first - data), Value::name, static_cast<std::int32_t>(name_end - first)});
        } else if (std::memchr(first, '.', static_cast<std::size_t>(converted.ptr - first)) != nullptr) {
          floor.values.push_back({real, Value::real, digits});
        } else {
          floor.values.push_back({real, Value::integer, 0});
        }
      }
      p = field_end + 1;
    }
    record = next;
  }
}

// Lays values into 72-column records numbered "%8d" and writes them out in
// blocks of 64 KiB.
class RecordLayout {
 public:
  explicit RecordLayout(std::ofstream& out) : m_out(out), m_block(1 << 16) {}
  ~RecordLayout() {
    end_record();
    flush();
  }
  /// Starts a statement on a new record.
  void head(const char* text, std::size_t length) {
    end_record();
    put(text, length);
    m_comma = false;
  }
  /// One value; it moves whole to the next record when it does not fit
  /// with the comma that may follow it.
  void value(const char* text, std::size_t length) {
    if (m_comma) put(",", 1);
    if (m_column + length + 1 > text_columns) end_record();
    put(text, length);
    m_comma = true;
  }

 private:
  void put(const char* text, std::size_t length) {
    if (m_column + length > text_columns) end_record();
    std::memcpy(m_block.data() + m_used + m_column, text, length);
    m_column += length;
  }
  void end_record() {
    if (m_column == 0) return;
    char* const record = m_block.data() + m_used;
    std::memset(record + m_column, ' ', text_columns - m_column);
    // "%8d": the number right-aligned in eight columns.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, ++m_sequence).ptr;
    const std::size_t n = static_cast<std::size_t>(end - digits);
    std::memset(record + text_columns, ' ', 8 - n);
    std::memcpy(record + record_columns - n, digits, n);
    record[record_columns] = '\n';
    m_used += record_columns + 1;
    m_column = 0;
    if (m_used + record_columns + 1 > m_block.size()) flush();
  }
  void flush() {
    m_out.write(m_block.data(), static_cast<std::streamsize>(m_used));
    m_used = 0;
  }

  std::ofstream& m_out;
  std::vector<char> m_block;
  std::size_t m_used = 0;    // complete records in the block
  std::size_t m_column = 0;  // of the record being filled
  int m_sequence = 0;
  bool m_comma = false;
};

// A real as the file holds it: std::to_chars's general form at the digits,
// with a point always and the exponent as D, a sign and three digits.
std::size_t written_real(double number, int digits, char* text) {
  char general[40];
  const char* const end = std::to_chars(general, general + sizeof general, number, std::chars_format::general, digits).ptr;
  const char* const e = static_cast<const char*>(std::memchr(general, 'e', static_cast<std::size_t>(end - general)));
  const char* const mantissa_end = e != nullptr ? e : end;
  std::size_t n = static_cast<std::size_t>(mantissa_end - general);
  std::memcpy(text, general, n);
  if (std::memchr(general, '.', n) == nullptr) text[n++] = '.';
  if (e != nullptr) {
    text[n++] = 'D';
    text[n++] = e[1];
    const std::size_t exponent_digits = static_cast<std::size_t>(end - (e + 2));
    for (std::size_t k = exponent_digits; k < 3; ++k) text[n++] = '0';
    std::memcpy(text + n, e + 2, exponent_digits);
    n += exponent_digits;
  }
  return n;
}

// The floor of writing: every value the read floor took, through
// std::to_chars (reals at their digits, in the D form), laid into numbered
// 72-column records, statement by statement, and written to a file.
void write_floor(const ReadFloor& floor, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  RecordLayout layout(out);
  char text[48];
  for (const Value& v : floor.values) {
    switch (v.kind) {
      case Value::head:
        layout.head(floor.block.data() + static_cast<std::size_t>(v.number), static_cast<std::size_t>(v.digits_or_length));
        break;
      case Value::name:
        layout.value(floor.block.data() + static_cast<std::size_t>(v.number), static_cast<std::size_t>(v.digits_or_length));
        break;
      case Value::integer:
        layout.value(text, static_cast<std::size_t>(
                               std::to_chars(text, text + sizeof text, static_cast<long long>(v.number)).ptr - text));
        break;
      case Value::real:
        layout.value(text, written_real(v.number, v.digits_or_length, text));
        break;
    }
  }
}

class Quiet : public qvoabsOutput {
 public:
  void vprint(const char*, const char*, va_list) override {}
};

// A field of /proc/self/status in KiB: VmRSS now, VmHWM the peak. The peak
// belongs to the process image, so it starts afresh at exec; getrusage's
// would carry over the parent's, which posix_spawn shares until then.
long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
      return std::atol(line.c_str() + length + 1);
  return -1;
}

// Peak resident memory added by one read, measured in a fresh process.
long rss_child(const char* path) {
  const long before = status_kb("VmRSS");
  vdaFile file;
  std::ifstream in(path, std::ios::binary);
  file.read(in, std::cerr);
  return status_kb("VmHWM") - before;
}

std::string self_path() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : std::string();
}

// The build tree: vda_bench lies in its bench folder.
std::string build_dir() {
  std::string path = self_path();
  for (int up = 0; up < 2; ++up) {
    const std::size_t slash = path.find_last_of('/');
    path.erase(slash == std::string::npos ? 0 : slash);
  }
  return path;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs a program with its output to `output` (or nowhere); its exit status,
// or -1 when it could not run; `seconds` gets its wall time.
int run_process(const std::vector<std::string>& arguments, double& seconds, const std::string& output = "") {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  seconds = seconds_since(start);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double read_rss_ratio(const std::string& path, std::uint64_t file_bytes, const std::string& dir) {
  const std::string answer = dir + "/vda_bench_rss.txt";
  double seconds = 0;
  if (run_process({self_path(), "--rss-child", path}, seconds, answer) != 0) return -1;
  long added_kb = -1;
  std::ifstream(answer) >> added_kb;
  std::remove(answer.c_str());
  if (added_kb < 0) return -1;
  return static_cast<double>(added_kb) * 1024.0 / static_cast<double>(file_bytes);
}

// Python's read against the C++ read of the same file, by python_read.py
// on the module of this build tree; empty with `why` set when it cannot run.
std::string python_ratio(const std::string& path, int rounds, const std::string& dir, std::string& why) {
  const std::string build = build_dir();
  const std::string script = VDA_BENCH_SOURCE_DIR "/python_read.py";
  if (!exists(build + "/python/vda/__init__.py")) {
    why = "the Python module is not built in " + build;
    return "";
  }
  if (!exists("/usr/bin/python3")) {
    why = "no /usr/bin/python3";
    return "";
  }
  const std::string output = dir + "/vda_bench_python.txt";
  double seconds = 0;
  const int status = run_process({"/usr/bin/python3", script, "--file", path, "--build", build, "--rounds",
                                  std::to_string(rounds)}, seconds, output);
  std::ifstream in(output);
  std::string line, ratio;
  while (std::getline(in, line))
    if (line.rfind("python/c++=", 0) == 0) ratio = line.substr(11);
  std::remove(output.c_str());
  if (status != 0 || ratio.empty()) why = "python_read.py failed (status " + std::to_string(status) + ")";
  return ratio;
}

// A figure with two decimals; "n/a" for one that could not be measured.
std::string shown(double figure) {
  if (figure < 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", figure);
  return text;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  double read = 0, write = 0, check = 0, rss = 0, export_ = 0, free = -1;
  double mesh_4 = -1;  // meshing on 4 threads against 1
  std::string python = "n/a";
  double step_write = -1;
};

/// The closing line's figures.
std::string figure_line(const Figures& f) {
  return "read/floor=" + shown(f.read) + " write/floor=" + shown(f.write) + " check/floor=" + shown(f.check) +
         " rss/file=" + shown(f.rss) + " export/read=" + shown(f.export_) + " mesh-4/1=" + shown(f.mesh_4) +
         " python/c++=" + f.python + " convert/step-write=" + shown(f.step_write) + " free/read=" + shown(f.free);
}

// The cores this process may run on.
int machine_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
  return 1;
}

// Takes every byte and keeps none: the meshing is timed, not the disk.
class Discard : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The export after the read, in process: vda_export_mesh of the read file
// as binary STL into a stream that keeps nothing, on 1, 2, 4 and all cores,
// the counts alternating within each round. The figure is the median of the
// per-round ratios of 1 thread's time over 4 threads'.
double meshing_speedup(const vdaFile& file, int rounds) {
  const int cores = machine_cores();
  std::vector<int> counts = {1, 2, 4};
  if (cores != 1 && cores != 2 && cores != 4) counts.push_back(cores);
  std::vector<std::vector<double>> times(counts.size());
  for (int round = 0; round < rounds; ++round) {
    std::printf("  meshing round %d:", round + 1);
    for (std::size_t k = 0; k < counts.size(); ++k) {
      Discard nowhere;
      std::ostream out(&nowhere);
      vdaExportOptions options;
      options.threads = counts[k];
      vdaExportReport report;
      const auto start = Clock::now();
      if (!vda_export_mesh(file, vdaMeshStl, out, options, report)) return -1;
      times[k].push_back(seconds_since(start));
      std::printf(" %d thread%s %.2f s", counts[k], counts[k] == 1 ? "" : "s", times[k].back());
      if (k > 0) std::printf(" (%.2fx)", times[0].back() / times[k].back());
    }
    std::printf("\n");
  }
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round)
    ratios.push_back(times[0][static_cast<std::size_t>(round)] / times[2][static_cast<std::size_t>(round)]);
  if (cores < 4) std::printf("  mesh-4/1: only %d cores for 4 threads\n", cores);
  return median(ratios);
}

// The time vda_occt takes to build the shapes of a read file over the time
// Open CASCADE takes to write those shapes as STEP, each round side by
// side; -1 with `why` set when it cannot be measured.
double step_write_ratio(const vdaFile& file, int rounds, const std::string& dir, std::string& why) {
#ifndef VDA_BENCH_OCCT
  (void)file, (void)rounds, (void)dir;
  why = "built without vda_occt (Open CASCADE)";
  return -1;
#else
  const std::string step = dir + "/vda_bench_output.step";
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    vdaConvertReport report;
    Handle(TDocStd_Document) document;
    TopoDS_Shape compound;
    auto start = Clock::now();
    const bool built = vda_build_document(file, vdaConvertOptions(), document, compound, report);
    const double build = seconds_since(start);
    start = Clock::now();
    const bool written = built && vda_write_document(document, compound, step, vdaShapeStep, report);
    const double write = seconds_since(start);
    std::remove(step.c_str());
    if (!written) {
      why = "the STEP write failed: " + (report.errors.empty() ? std::string("?") : report.errors.front());
      return -1;
    }
    std::printf("  convert round %d: build %.2f s, STEP write %.2f s (%zu converted, %zu left out)\n", round + 1,
                build, write, report.converted.size(), report.left_out.size());
    ratios.push_back(build / write);
  }
  return median(ratios);
#endif
}

Figures run(double megabytes, vdabench::FileKind kind, int rounds, const std::string& dir, const std::string& given,
            double convert_max) {
  const std::string input = given.empty() ? dir + "/vda_bench_input.vda" : given;
  const std::string output = dir + "/vda_bench_output.vda";
  const std::string floor_output = dir + "/vda_bench_floor.out";
  const std::string stl = dir + "/vda_bench_export.stl";
  const std::string vdafs = build_dir() + "/tools/vdafs";
  if (given.empty()) {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    vdabench::generate_file(out, megabytes, kind);
  }
  const bool have_tool = exists(vdafs);
  std::vector<double> read_ratios, write_ratios, check_ratios, export_ratios, free_ratios;
  std::uint64_t bytes = 0, faults = 0;
  double sink = 0;
  std::unique_ptr<vdaFile> last_read;
  double last_read_time = 0;
  // Freeing a read file, against the time its read took.
  auto free_last_read = [&]() {
    if (!last_read) return;
    const auto start = Clock::now();
    last_read.reset();
    free_ratios.push_back(seconds_since(start) / last_read_time);
  };
  for (int round = 0; round < rounds; ++round) {
    // Fresh memory each round, as each read of the library gets.
    ReadFloor floor;
    auto start = Clock::now();
    read_floor(input, floor);
    const double floor_read = seconds_since(start);
    faults = floor.faults;
    bytes = floor.block.size();
    for (const Value& v : floor.values) sink += v.number;

    free_last_read();  // the rounds' files never stand side by side in memory
    last_read = std::make_unique<vdaFile>();
    vdaFile& file = *last_read;
    start = Clock::now();
    {
      std::ifstream in(input, std::ios::binary);
      file.read(in, std::cerr);
    }
    const double library_read = seconds_since(start);
    last_read_time = library_read;

    start = Clock::now();
    write_floor(floor, floor_output);
    const double floor_write = seconds_since(start);

    start = Clock::now();
    {
      std::ofstream out(output, std::ios::binary | std::ios::trunc);
      file.write(out, std::cerr);
    }
    const double library_write = seconds_since(start);

    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    read_ratios.push_back(floor_read / library_read);
    write_ratios.push_back(floor_write / library_write);
    std::printf("  round %d: read %.1f MB/s (floor %.1f), write %.1f MB/s (floor %.1f)", round + 1, mb / library_read,
                mb / floor_read, mb / library_write, mb / floor_write);
    if (have_tool) {
      double check = 0, exported = 0;
      const int checked = run_process({vdafs, "check", input}, check);
      const int export_status = run_process({vdafs, "export", input, "-o", stl}, exported);
      if (checked != 0 || export_status != 0)
        std::printf(" [vdafs check exit %d, export exit %d]", checked, export_status);
      check_ratios.push_back(floor_read / check);
      export_ratios.push_back(exported / check);
      std::printf(", check %.1f MB/s, export %.2f s", mb / check, exported);
    }
    std::printf("\n");
  }
  Figures figures;
  figures.read = median(read_ratios);
  figures.write = median(write_ratios);
  figures.check = have_tool ? median(check_ratios) : -1;
  figures.export_ = have_tool ? median(export_ratios) : -1;
  figures.rss = read_rss_ratio(input, bytes, dir);
  figures.mesh_4 = meshing_speedup(*last_read, rounds);
  std::string why;
  const std::string python = python_ratio(input, rounds, dir, why);
  figures.python = python.empty() ? "n/a" : python;
  if (!have_tool) std::printf("  check/floor and export/read n/a: no %s\n", vdafs.c_str());
  if (figures.rss < 0) std::printf("  rss/file n/a: the reading child failed\n");
  if (python.empty()) std::printf("  python/c++ n/a: %s\n", why.c_str());
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mb > convert_max) {
    std::printf("  convert/step-write n/a: %.0f MB is past --convert-max %.0f\n", mb, convert_max);
  } else {
    std::string convert_why;
    figures.step_write = step_write_ratio(*last_read, rounds, dir, convert_why);
    if (figures.step_write < 0) std::printf("  convert/step-write n/a: %s\n", convert_why.c_str());
  }
  free_last_read();
  figures.free = median(free_ratios);
  if (faults > 0)
    std::printf("  the floor met %llu records it could not take\n", static_cast<unsigned long long>(faults));
  std::printf("%.0f MB%s: %s\n", mb, given.empty() ? (std::string(" ") + vdabench::kind_name(kind)).c_str() : "",
              figure_line(figures).c_str());
  std::remove(stl.c_str());
  if (given.empty()) std::remove(input.c_str());
  std::remove(output.c_str());
  std::remove(floor_output.c_str());
  if (sink == 42.0) std::puts("");  // keeps the floor's conversions alive
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--rss-child") {
    static Quiet quiet;
    vda_stream.set_error_stream(&quiet);
    std::printf("%ld\n", rss_child(argv[2]));
    return 0;
  }
  std::vector<double> sizes;
  int rounds = 5;
  std::string dir = "/tmp";
  double convert_max = 1e9;
  std::vector<std::string> files;
  std::vector<vdabench::FileKind> kinds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      sizes.push_back(std::atof(argv[++i]));
    } else if (arg == "--kind" && i + 1 < argc) {
      vdabench::FileKind kind;
      if (!vdabench::parse_kind(argv[++i], kind)) {
        std::cerr << "vda_bench: unknown kind " << argv[i] << " (parts or small)\n";
        return 2;
      }
      kinds.push_back(kind);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--convert-max" && i + 1 < argc) {
      convert_max = std::atof(argv[++i]);
    } else if (arg == "--file" && i + 1 < argc) {
      files.push_back(argv[++i]);
    } else {
      std::cerr << "usage: vda_bench [--size MB]... [--kind parts|small]... [--file VDA]... [--rounds N] [--dir DIR] "
                   "[--convert-max MB]\n";
      return 2;
    }
  }
  if (sizes.empty() && files.empty()) sizes = {10, 100, 300};
  if (kinds.empty()) kinds = {vdabench::FileKind::parts};
  if (access(dir.c_str(), W_OK) != 0) {
    std::cerr << "vda_bench: cannot write in " << dir << "\n";
    return 2;
  }
  static Quiet quiet;
  vda_stream.set_error_stream(&quiet);
  Figures last;
  for (const std::string& file : files) last = run(0, vdabench::FileKind::parts, rounds, dir, file, convert_max);
  for (vdabench::FileKind kind : kinds)
    for (double size : sizes) last = run(size, kind, rounds, dir, "", convert_max);
  std::printf("%s\n", figure_line(last).c_str());
  return 0;
}
