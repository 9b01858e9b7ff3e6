// vdafs fix: repairs the record layout of a broken file without touching its
// geometry, then writes it as rewrite does.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "commands.h"
#include "repair.h"

namespace vdafs {

namespace {

// A problem as check lists it, placed at the input line the record came from.
void print_remaining(const std::string& shown, const RecordRepair& repair, const vdaDiagnostic& d) {
  const RecordOrigin at = repair.origin(d.sequence);
  std::cerr << shown << ':' << at.line << ':' << (d.sequence > 0 ? at.column + static_cast<std::uint64_t>(d.column) : 0) + 1
            << ": " << vda_severity_name(d.severity()) << ": " << d.message().c_str()
            << '\n';
}

// Problems that the repair of the records removes.
bool repaired_by_fix(const vdaDiagnostic& d) {
  switch (d.kind) {
    case vdaDiagInput:
      return d.code == vdaIOBadSequenceField || d.code == vdaIOSequenceOrder || d.code == vdaIOStreamFailure;
    case vdaDiagNoSequenceNumbers:
    case vdaDiagMissingEnd:
      return true;
    case vdaDiagUnknownKeyword:  // a keyword set off by tabs
      return d.keyword.view().find('\t') != std::string_view::npos;
    default:
      return false;
  }
}

// Whether the repair makes a statement of a file in which the reader found
// no record: text (no NUL byte in its first block) whose first record
// begins a statement.
bool repair_finds_a_statement(const std::string& path) {
  if (path == "-") return false;  // read once, already
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  RecordRepair repair(in, [](const Repair&) {});
  char record[81];
  return repair.sgetn(record, sizeof record) == sizeof record && begins_statement(record) && !repair.binary_seen();
}

// The repairs reported, held back until the input proves to hold
// statements: input with none (a binary file, say) is refused without a
// list of repairs that were never made. At most `max_held` are held; past
// that they are printed as they come once a statement has been seen in text
// input, and counted otherwise.
class HeldRepairs {
 public:
  HeldRepairs(const std::string& shown, const RecordRepair& repair) : m_shown(shown), m_repair(repair) {}

  void add(const Repair& r) {
    if (!m_released && m_held.size() >= max_held && m_repair.statement_seen() && !m_repair.binary_seen()) release();
    if (m_released) {
      print(r);
    } else if (m_held.size() < max_held) {
      m_held.push_back(r);
    } else {
      ++m_not_held;
    }
  }
  /// Prints what was held; every later repair is printed as it comes.
  void release() {
    if (m_released) return;
    m_released = true;
    for (const Repair& r : m_held) print(r);
    if (m_not_held > 0) std::cerr << m_shown << ": " << m_not_held << " further repairs not listed\n";
    m_held.clear();
  }

 private:
  static constexpr std::size_t max_held = 1000;
  void print(const Repair& r) const { std::cerr << m_shown << ':' << r.line << ": fixed: " << r.what << '\n'; }

  const std::string& m_shown;
  const RecordRepair& m_repair;
  std::vector<Repair> m_held;
  std::uint64_t m_not_held = 0;
  bool m_released = false;
};

}  // namespace

void suggest_fix(const std::string& path, const vdaDiagnostic* first) {
  // A file without sequence numbers may be free-form VDA-FS or no VDA-FS at
  // all (a binary file): fix is suggested only where it finds a statement.
  const bool suggest = first ? repaired_by_fix(*first) && (first->kind != vdaDiagNoSequenceNumbers ||
                                                           repair_finds_a_statement(path))
                             : repair_finds_a_statement(path);
  if (!suggest) return;
  std::cerr << "vdafs: " << display_name(path) << ": `vdafs fix` repairs this: vdafs fix "
            << (path == "-" ? std::string("-") : path) << " -o FIXED.vda\n";
}

int run_fix(const Options& options) {
  const std::string& path = options.files.front();
  const std::string shown = display_name(path);
  std::ifstream file_stream;
  std::istream* in = &std::cin;
  if (path != "-") {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      std::cerr << "vdafs: " << shown << ": is a directory\n";
      return status_unreadable;
    }
    file_stream.open(path, std::ios::binary);
    if (!file_stream) {
      std::cerr << "vdafs: " << shown << ": " << std::strerror(errno) << '\n';
      return status_unreadable;
    }
    in = &file_stream;
  }

    std::unique_ptr<HeldRepairs> held;
  RecordRepair repair(*in, [&](const Repair& r) { held->add(r); });
  held = std::make_unique<HeldRepairs>(shown, repair);
  std::istream records(&repair);
  LoadedFile loaded = load(records, path, options.quiet);
  if (loaded.file && loaded.file->num_entities() > 0) held->release();
  if (repair.input_failed()) {
    std::cerr << "vdafs: " << shown << ": the input failed before its end; nothing written\n";
    return status_unreadable;
  }
  if (!loaded.error.empty()) {
    std::cerr << "vdafs: " << shown << ": " << loaded.error << '\n';
    return status_unreadable;
  }
  if (repair.exhausted()) {
    std::cerr << "vdafs: " << shown << ": more than " << RecordRepair::max_sequence
              << " records, more than sequence numbers count; nothing written\n";
    return status_problems;
  }

  if (loaded.file->num_entities() == 0) {
    // Records without a statement: no VDA-FS file to repair.
    std::cerr << "vdafs: " << shown << ": holds no VDA-FS statement; nothing written\n";
    return status_unreadable;
  }

  const FixLeaves leaves = problems_fix_leaves(*loaded.file);
  const std::vector<vdaDiagnostic>& remaining = leaves.problems;
  if (leaves.adds_end)
    std::cerr << shown << ':' << repair.lines() << ": fixed: END statement added after the last statement\n";
  for (const vdaDiagnostic& d : remaining) print_remaining(shown, repair, d);
  if (const long long dropped = loaded.file->diagnostics().dropped())
    std::cerr << shown << ": " << dropped << " further problems not listed\n";
  const vdaDiagnostic* unrepaired_error = first_read_error(*loaded.file, [](const vdaDiagnostic& d) { return d.kind == vdaDiagMissingEnd; });
  if (unrepaired_error) {
    vdaDiagnostic at = *unrepaired_error;  // placed at the input line, as the list above
    const RecordOrigin origin = repair.origin(at.sequence);
    at.sequence = static_cast<int>(origin.line);
    at.column = unrepaired_error->sequence > 0 ? static_cast<int>(origin.column) + unrepaired_error->column : 0;
    if (stop_for_read_error(path, at, options.keep_going)) return status_problems;
    drop_incomplete_statements(*loaded.file, path);
  }
  // Values are copied, never rounded: every real is written to read back as itself.
  const int written = write_canonical(*loaded.file, options.output, Precision::lossless_reals());
  return written == status_ok && remaining.empty() ? status_ok : status_problems;
}

}  // namespace vdafs
