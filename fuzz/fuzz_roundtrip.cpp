// Reads arbitrary bytes, writes, reads again and checks what must hold for
// any input whose write was not reported as failed:
// - writing the second read gives the same bytes as the first write;
// - the second read's values agree with the first read's within the
//   written precision (both compared through a 17-digit write; the header's
//   text fields read back padded, so the header records are left out).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

std::string write(vdaFile& file, int& ok) {
  std::ostringstream out;
  ok = file.write(out, std::cerr);
  return out.str();
}

std::string write_lossless(vdaFile& file) {
  coResourceTable* table = qvo_resource_table_inquire();
  table->set_resource(qvoOptDoubleGeometricPrecision.name(), 17);
  table->set_resource(qvoOptDoubleParametricPrecision.name(), 17);
  int ok = 0;
  std::string text = write(file, ok);
  table->restore_defaults();
  return text;
}

// The text areas after the header statement, split into values.
std::vector<std::string> values_after_header(const std::string& written) {
  std::vector<std::string> values;
  std::istringstream in(written);
  std::string line, current;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 24) continue;  // the header's count record and its 23 text records
    for (char c : line.substr(0, 72)) {
      if (c == ',' || c == ' ' || c == '/') {
        if (!current.empty()) values.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
  }
  if (!current.empty()) values.push_back(current);
  return values;
}

bool as_real(const std::string& text, double& value) {
  if (text.find('.') == std::string::npos) return false;
  std::string e = text;
  for (char& c : e)
    if (c == 'D') c = 'E';
  char* end = nullptr;
  value = std::strtod(e.c_str(), &end);
  return end && *end == '\0';
}

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "round-trip property failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vdafuzz::silence_library();
  vdaFile first;
  {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    first.read(in, std::cerr);
  }
  int ok = 0;
  const std::string first_write = write(first, ok);
  if (!ok) return 0;  // reported as not faithful: no promise to keep

  vdaFile second;
  {
    std::istringstream in(first_write);
    second.read(in, std::cerr);
  }
  int second_ok = 0;
  const std::string second_write = write(second, second_ok);
  require(second_ok, "the second write failed");
  require(second_write == first_write, "the second write differs from the first");

  const std::vector<std::string> a = values_after_header(write_lossless(first));
  const std::vector<std::string> b = values_after_header(write_lossless(second));
  require(a.size() == b.size(), "a different number of values");
  for (std::size_t i = 0; i < a.size(); ++i) {
    double x = 0, y = 0;
    if (as_real(a[i], x) && as_real(b[i], y)) {
      const double scale = std::fmax(std::fabs(x), std::fabs(y));
      // Subnormals carry fewer digits than their decimal form: allow their spacing.
      require(x == y || std::fabs(x - y) <= 1e-6 * scale + 1e-300, "a real changed beyond the written precision");
    } else {
      require(a[i] == b[i], "a name, keyword or integer changed");
    }
  }
  return 0;
}
