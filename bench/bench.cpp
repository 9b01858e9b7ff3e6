// Read and write throughput of libvda against the machine's floor, the
// peak memory of a read, and the cost of a mesh export against the read,
// on generated files.
//
//   vda_bench [--size MB]... [--file VDA]... [--rounds N] [--dir DIR]
//
// The generated parts are smooth patch grids trimmed by one closed loop
// each, shaped as CAD systems write them (see generator.cpp), so the
// export meshes what a real part needs at the tolerance. A --file is taken
// as it is, for a file of one's own.
//
// For each size it generates a file (each --file is used as it is), then
// runs alternating rounds of
//   read floor:  the file into memory in one block, every real converted
//                with std::from_chars;
//   read:        vdaFile::read from a file stream;
//   write floor: the same reals formatted with std::to_chars at the file's
//                precisions and written to a file;
//   write:       vdaFile::write to a file stream;
//   export:      every face, and every surface no face trims, meshed at the
//                header's tolerance and written as binary STL (libvda_geom),
//                against the read;
// and reports the median of the per-round ratios (cores change speed from
// one minute to the next, so only ratios measured side by side mean much).
// The peak resident memory of a read is measured in a child process. The
// last line reads `read/floor=0.NN write/floor=0.NN rss/file=N.NN` for the
// largest size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "generator.h"
#include "vda/geom/vdaGeom.h"
#include "vda/vda.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string data(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

struct Real {
  double value;
  int digits;  // significant digits it was written with
};

// The floor of reading: one block read, then every real of the statements'
// text areas through std::from_chars.
std::vector<Real> read_floor(const std::string& path, double& sink) {
  const std::string data = slurp(path);
  std::vector<Real> reals;
  reals.reserve(data.size() / 12);
  char token[64];
  for (std::size_t record = 0; record + 81 <= data.size(); record += 81) {
    const char* text = data.data() + record;
    std::size_t i = 0;
    while (i < 72) {
      while (i < 72 && (text[i] == ',' || text[i] == ' ')) ++i;
      std::size_t start = i, n = 0;
      bool real = false, exponent = false;
      int digits = 0;  // of the mantissa: they tell the precision it was written with
      while (i < 72 && text[i] != ',' && text[i] != ' ') {
        char c = text[i++];
        if (c == '.') real = true;
        if (c == 'D') {
          exponent = true;
          c = 'E';
        }
        if (c >= '0' && c <= '9' && !exponent) ++digits;
        if (n < sizeof token) token[n++] = c;
      }
      if (!real || i == start) continue;
      double value = 0;
      auto result = std::from_chars(token, token + n, value);
      if (result.ec == std::errc()) {
        sink += value;
        reals.push_back({value, digits > 9 ? 12 : 7});
      }
    }
  }
  return reals;
}

// The floor of writing: the same reals through std::to_chars, written out.
void write_floor(const std::vector<Real>& reals, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> block(1 << 16);
  std::size_t used = 0;
  for (const Real& r : reals) {
    if (used + 40 > block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(used));
      used = 0;
    }
    auto result = std::to_chars(block.data() + used, block.data() + block.size(), r.value,
                                std::chars_format::general, r.digits);
    used = static_cast<std::size_t>(result.ptr - block.data());
    block[used++] = ',';
  }
  out.write(block.data(), static_cast<std::streamsize>(used));
}

class Quiet : public qvoabsOutput {
 public:
  void vprint(const char*, const char*, va_list) override {}
};

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Peak resident memory added by one read, measured in a fresh process (a
// forked child would inherit the parent's high-water mark).
long rss_child(const char* path) {
  const long before = resident_kb();
  vdaFile file;
  std::ifstream in(path, std::ios::binary);
  file.read(in, std::cerr);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss - before;
}

double read_rss_ratio(const std::string& path, std::uint64_t file_bytes) {
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --rss-child '" + path + "'";
  FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  long added_kb = -1;
  if (std::fscanf(child, "%ld", &added_kb) != 1) added_kb = -1;
  pclose(child);
  if (added_kb < 0) return -1;
  return static_cast<double>(added_kb) * 1024.0 / static_cast<double>(file_bytes);
}

// The export `vdafs export` does for .stl: each face and each free surface
// meshed at the header's tolerance, written as binary STL and dropped.
double export_stl(const vdaFile& file, const std::string& path, std::uint64_t& triangles) {
  const auto start = std::chrono::steady_clock::now();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  vdaExportReport report;
  if (!vda_export_mesh(file, vdaMeshStl, out, vdaExportOptions(), report)) std::fprintf(stderr, "export failed\n");
  triangles = report.triangles;
  return seconds_since(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Result {
  double read_ratio, write_ratio, rss_ratio;
};

Result run(double megabytes, int rounds, const std::string& dir, const std::string& given) {
  const std::string input = given.empty() ? dir + "/vda_bench_input.vda" : given;
  const std::string output = dir + "/vda_bench_output.vda";
  const std::string floor_output = dir + "/vda_bench_floor.out";
  std::uint64_t bytes = 0;
  if (given.empty()) {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    bytes = vdabench::generate_file(out, megabytes);
  } else {
    bytes = static_cast<std::uint64_t>(slurp(given).size());
  }
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::vector<double> read_ratios, write_ratios, export_ratios;
  std::uint64_t triangles = 0;
  double sink = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    const std::vector<Real> reals = read_floor(input, sink);
    const double floor_read = seconds_since(start);

    vdaFile file;
    start = std::chrono::steady_clock::now();
    {
      std::ifstream in(input, std::ios::binary);
      file.read(in, std::cerr);
    }
    const double library_read = seconds_since(start);
    export_ratios.push_back(export_stl(file, dir + "/vda_bench_export.stl", triangles) / library_read);

    start = std::chrono::steady_clock::now();
    write_floor(reals, floor_output);
    const double floor_write = seconds_since(start);

    start = std::chrono::steady_clock::now();
    {
      std::ofstream out(output, std::ios::binary | std::ios::trunc);
      file.write(out, std::cerr);
    }
    const double library_write = seconds_since(start);

    read_ratios.push_back(floor_read / library_read);
    write_ratios.push_back(floor_write / library_write);
    std::printf("  round %d: read %.1f MB/s (floor %.1f), write %.1f MB/s (floor %.1f)\n", round + 1,
                mb / library_read, mb / floor_read, mb / library_write, mb / floor_write);
  }
  Result result{median(read_ratios), median(write_ratios), read_rss_ratio(input, bytes)};
  std::printf("%.0f MB: read/floor=%.2f write/floor=%.2f rss/file=%.2f\n", mb, result.read_ratio,
              result.write_ratio, result.rss_ratio);
  std::printf("%.0f MB: export/read=%.2f (%llu triangles as binary STL at the header's tolerance)\n", mb,
              median(export_ratios), static_cast<unsigned long long>(triangles));
  std::remove((dir + "/vda_bench_export.stl").c_str());
  if (given.empty()) std::remove(input.c_str());
  std::remove(output.c_str());
  std::remove(floor_output.c_str());
  if (sink == 42.0) std::puts("");  // keeps the floor's conversions alive
  return result;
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
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      sizes.push_back(std::atof(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--file" && i + 1 < argc) {
      files.push_back(argv[++i]);
    } else {
      std::cerr << "usage: vda_bench [--size MB]... [--file VDA]... [--rounds N] [--dir DIR]\n";
      return 2;
    }
  }
  if (sizes.empty() && files.empty()) sizes = {10, 100, 300};
  static Quiet quiet;
  vda_stream.set_error_stream(&quiet);
  Result last{};
  for (const std::string& file : files) last = run(0, rounds, dir, file);
  for (double size : sizes) last = run(size, rounds, dir, "");
  std::printf("read/floor=%.2f write/floor=%.2f rss/file=%.2f\n", last.read_ratio, last.write_ratio, last.rss_ratio);
  return 0;
}
