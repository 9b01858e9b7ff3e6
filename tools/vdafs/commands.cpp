/*
 * Reads VDA-FS files, prints what they hold or what is wrong with them, and writes them out again
 * in canonical form. The info and check commands hand a per-file function to for_each_file, which
 * runs it here or in worker processes, keeps output in the order of the input, and returns one
 * tally per file for the exit status. Reading goes through load, whose result carries an error
 * text in place of an exception. Files let go by their owner land on a shared, mutex-guarded list
 * that the next load empties. A rewrite checks the read for errors first, then writes to standard
 * output, or through a temporary file that is renamed over the target.
 */
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audit_row.h"
#include "json.h"
#include "progress.h"
#include "worker_pool.h"

namespace vdafs {

// Zero stands for a size that is not known: standard input, a path that stat fails on, and
// anything but a regular file.
std::uint64_t file_size(const std::string& path) {
  struct stat info {};
  if (path == "-" || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

namespace {

// Whether a tolerance record (from the 21st on, labelled "...toleran...")
// gives the linear or the angular tolerance; the reader assumes defaults
// for what none gives.
bool tolerance_given(const vdaHeader& header, bool angular) {
  const utStringcoDynArr& lines = header.header_lines();
  // Index 20 is the 21st line; a header with fewer lines skips the loop and gives false.
  for (int k = 20; k < lines.size(); ++k) {
    std::string label = lines[k].str().substr(0, 19);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (label.find("toleran") == std::string::npos) continue;
    // A tolerance label with none of these words counts as linear. "Winkeltoleranz" becomes
    // "winkeltoleranz", holds "winkel" and so counts as angular.
    const bool is_angular = label.find("angular") != std::string::npos || label.find("angle") != std::string::npos ||
                            label.find("winkel") != std::string::npos;
    if (is_angular == angular) return true;
  }
  return false;
}

// The iterator stands before the first element until it is advanced, hence the ++ before the test.
// Null when the file has no header; otherwise the object still belongs to the file.
vdaHeader* first_header(const vdaFile& file) {
  vdaFileTypeIT it(&file, vdaHeader::id);
  return ++it ? static_cast<vdaHeader*>(it()) : nullptr;
}


}  // namespace

std::string display_name(const std::string& path) { return path == "-" ? "<stdin>" : path; }

// Failures before the read return with `error` set and no file object, so callers test `file`
// before they look at its diagnostics.
LoadedFile load(const std::string& path, bool quiet, bool count_records, const FileReader& reader) {
  LoadedFile loaded;
  // The file comes in blocks of 256 KiB, not the stream's 8 KiB: 4 system
  // calls a megabyte instead of 128. Set before the open, as a file buffer
  // takes it only then.
  std::vector<char> block(std::size_t{1} << 18);
  // Declared after the block and so destroyed before it: the stream must not outlive the buffer it
  // reads into.
  std::ifstream file_stream;
  file_stream.rdbuf()->pubsetbuf(block.data(), static_cast<std::streamsize>(block.size()));
  std::istream* in = &std::cin;
  if (path != "-") {
    struct stat info {};
    // A directory is caught before the open, because opening one for reading can succeed on POSIX
    // systems and fail only at the first read.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      loaded.error = "is a directory";
      return loaded;
    }
    file_stream.open(path, std::ios::binary);
    if (!file_stream) {
      loaded.error = std::strerror(errno);
      return loaded;
    }
    in = &file_stream;
  }
  return load(*in, path, quiet, count_records, reader);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer files are freed at once and the process ends by a normal return, so the
// sanitizer sees ordinary lifetimes and can run its checks at exit.
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Guards `retired`; take it for any access to the list.
std::mutex retired_mutex;
// Files whose owner has let go of them but which are not yet deleted. The list owns them.
std::vector<vdaFile*> retired;

}  // namespace

// The deleter of a loaded file: it puts the deletion off, so a command that ends through
// end_process does not spend time taking a large file apart. The next load frees what has
// gathered. As the function is noexcept, a push_back that throws for want of memory has to be
// caught; control then falls through to the delete.
void RetireFile::operator()(vdaFile* file) const noexcept {
  if (file == nullptr) return;
  if (!sanitized) {
    try {
      const std::lock_guard<std::mutex> lock(retired_mutex);
      retired.push_back(file);
      return;
    } catch (...) {
      // No room to keep it: free it now.
    }
  }
  delete file;
}

// The list is swapped out under the lock and the files are deleted after its release, so their
// destructors do not run with the mutex held.
void free_retired_files() noexcept {
  std::vector<vdaFile*> freed;
  {
    const std::lock_guard<std::mutex> lock(retired_mutex);
    freed.swap(retired);
  }
  for (vdaFile* file : freed) delete file;
}

// _Exit runs no destructors and no exit handlers and need not flush stdio, so the streams are
// flushed by hand first. Files still retired are left to the operating system. In a sanitized
// build the function does return, so a caller must pass the status on.
int end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  if (!sanitized) std::_Exit(status);
  return status;
}

LoadedFile load(std::istream& in, const std::string& path, bool quiet, bool count_records,
                const FileReader& reader) {
  // Files retired since the last load go now, so that a run over many files does not gather them
  // all in memory.
  free_retired_files();
  LoadedFile loaded;
  vdaMessageRedirect silenced;  // what the read met is in its diagnostics
  loaded.file.reset(new vdaFile);
  int connected = 0;
  {
    ReadProgress progress(display_name(path), file_size(path), quiet, count_records);
    // An empty `reader` means the library's own read.
    connected = reader ? reader(*loaded.file, in) : loaded.file->read(in, std::cerr);
    loaded.records = ReadProgress::records();
  }
  // Records that broke the sequence at once are reported as what they are.
  if (!connected) {
    // With nothing connected, the first diagnostic tells two cases apart: records that are there
    // but broken give its place and message, while an empty list or a no-record diagnostic gives
    // the general text.
    const vdaDiagnosticcoDynArr& met = loaded.file->diagnostics().entries();
    if (!met.empty() && met[0].kind != vdaDiagNoRecord) {
      const vdaDiagnostic& first = met[0];
      loaded.error = std::to_string(first.line) + ":" + std::to_string(first.column + 1) + ": " + first.message().str();
    } else {
      loaded.error = "holds no VDA-FS record";
    }
  }
  // The last load of a read that reached the end met the end, not a record.
  bool stopped_early = false;
  for (const vdaDiagnostic& d : loaded.file->diagnostics().entries())
    stopped_early = stopped_early || d.kind == vdaDiagLostObjects;
  // A full read of 100 records counts 101 loads and gives 100. A read that lost objects stopped
  // before the end, so its count stands. The test against 0 keeps the count from going below it.
  if (connected && !stopped_early && loaded.records > 0) --loaded.records;
  return loaded;
}

// Holds the listed problems only; callers add diagnostics().dropped() for those past the list's
// cap.
std::vector<vdaDiagnostic> problems(const vdaFile& file) {
  vdaDiagnosticcoDynArr found;
  vda_file_problems(file, found);
  return std::vector<vdaDiagnostic>(found.begin(), found.end());
}

// --- many files --------------------------------------------------------------

namespace {

// C++ streams and C stdio are both flushed, since the commands write through both. Needed before a
// descriptor is redirected, or buffered text would end up in the wrong place.
void flush_all() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

// What a temporary file holds, read from its start.
std::string contents(std::FILE* file) {
  std::string text;
  // The descriptor put in place by dup2 shares its file offset with this one, so after the work
  // the offset stands at the end of what was written.
  std::rewind(file);
  char block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
  return text;
}

// A file's result as a worker hands it back: the tally's bytes, then the
// output's length and bytes, then the error's.
std::string caught_result(const FileTally& tally, const std::string& out, const std::string& err) {
  // The raw bytes are read back with memcpy by split_caught, so FileTally must stay trivially
  // copyable: a std::string member would break this. With 5 bytes of output and no error text the
  // result is sizeof tally + 8 + 5 + 8 bytes long.
  std::string result(reinterpret_cast<const char*>(&tally), sizeof tally);
  for (const std::string* text : {&out, &err}) {
    const std::uint64_t size = text->size();
    result.append(reinterpret_cast<const char*>(&size), sizeof size).append(*text);
  }
  return result;
}

// The result of a file whose work could not be done or did not end.
std::string failed_result(const std::string& path, const std::string& why) {
  // Takes the same form as a result of finished work, so the taker prints the message and uses the
  // status with no special case.
  FileTally tally;
  tally.status = status_unreadable;
  return caught_result(tally, "", "vdafs: " + display_name(path) + ": " + why + "\n");
}

// A negative `saved` means that dup failed, so there is nothing to put back.
void restore(int saved, int fd) {
  if (saved < 0) return;
  ::dup2(saved, fd);
  ::close(saved);
}

// One file's work with its standard output and error caught.
std::string caught_work(const std::string& path, const std::function<FileTally(const std::string&, bool)>& one) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // Text written so far must leave the buffers before the redirection, or it would be caught as
  // this file's output.
  flush_all();
  const int saved_out = ::dup(STDOUT_FILENO), saved_err = ::dup(STDERR_FILENO);
  // The chain stops at its first failure. If only standard output was redirected by then, the
  // restores below still undo it.
  const bool caught = out && err && saved_out >= 0 && saved_err >= 0 && ::dup2(::fileno(out), STDOUT_FILENO) >= 0 &&
                      ::dup2(::fileno(err), STDERR_FILENO) >= 0;
  FileTally tally;
  if (caught) {
    // Elements before this file's are the taker's to separate.
    tally = one(path, false);
    // Again before the restore: what is still buffered belongs in the temporary files.
    flush_all();
  }
  restore(saved_out, STDOUT_FILENO);
  restore(saved_err, STDERR_FILENO);
  // Without both redirections the work was not run at all, and the file is reported as unreadable.
  const std::string result = caught ? caught_result(tally, contents(out), contents(err))
                                    : failed_result(path, "no temporary file for its output");
  for (std::FILE* f : {out, err})
    if (f) std::fclose(f);
  return result;
}

// Splits what caught_work returned; false for a result not so made.
bool split_caught(const std::string& result, FileTally& tally, std::string& out, std::string& err) {
  // `at` is the offset of the next unread byte and stays within the result's size. Each length is
  // compared with the bytes that remain, not added to `at` first, so a huge value cannot wrap
  // around. On false the tally may already be filled in, so the caller resets it.
  std::size_t at = sizeof tally;
  if (result.size() < at) return false;
  std::memcpy(&tally, result.data(), sizeof tally);
  for (std::string* text : {&out, &err}) {
    std::uint64_t size = 0;
    if (result.size() - at < sizeof size) return false;
    std::memcpy(&size, result.data() + at, sizeof size);
    at += sizeof size;
    if (result.size() - at < size) return false;
    text->assign(result, at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
  }
  // Bytes left over make the result invalid too.
  return at == result.size();
}

}  // namespace

// The tallies come back in the order of `files`, whichever way the work is done. For a JSON array
// this function writes the brackets, and `one` writes the elements; its second argument says
// whether an element has gone before.
std::vector<FileTally> for_each_file(const std::vector<std::string>& files, int jobs, bool json_array,
                                     const std::function<FileTally(const std::string&, bool)>& one) {
  std::vector<FileTally> tallies(files.size());
  bool values_before = false;
  if (json_array) std::cout << '[';
  // One job or one file is worked on in this process, with the output going straight out.
  if (jobs <= 1 || files.size() <= 1) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      tallies[i] = one(files[i], values_before);
      values_before = values_before || tallies[i].json_values;
    }
  } else {
    // Worker processes, so that a file that brings its worker down costs
    // that file only; each file's output is shown when those before it are.
    std::size_t next = 0, shown = 0;
    WorkerPoolCalls calls;
    // A task is the index of a file as decimal text, handed out once each in rising order.
    calls.next = [&](std::string& task) {
      if (next == files.size()) return false;
      task = std::to_string(next++);
      return true;
    };
    calls.work = [&](const std::string& task) { return caught_work(files[std::stoul(task)], one); };
    // Stands in for the result that a lost worker did not deliver, so that `take` still gets one
    // for this file.
    calls.lost = [&](const std::string& task, const std::string& why) {
      return failed_result(files[std::stoul(task)], "the work on this file stopped before its end (" + why + ")");
    };
    // The task's name is ignored and the file is found by `shown`, so results must arrive in the
    // order in which the tasks were handed out.
    calls.take = [&](const std::string&, const std::string& result) {
      FileTally& tally = tallies[shown];
      std::string out, err;
      if (!split_caught(result, tally, out, err)) {
        // split_caught may have copied in part of a broken result; start from a fresh tally.
        tally = FileTally{};
        tally.status = status_unreadable;
        err = "vdafs: " + display_name(files[shown]) + ": the work on this file stopped before its end\n";
      }
      flush_all();
      // Workers run with no elements before them, so the comma between files is added here. If the
      // first and third of three files give elements and the second none, only the third gets one.
      if (json_array && tally.json_values && values_before) std::fputs(",", stdout);
      std::fwrite(out.data(), 1, out.size(), stdout);
      std::fflush(stdout);
      std::fwrite(err.data(), 1, err.size(), stderr);
      std::fflush(stderr);
      values_before = values_before || tally.json_values;
      ++shown;
    };
    run_in_workers(jobs, static_cast<std::size_t>(jobs) * 4, calls);
  }
  // An array without elements comes out as "[]" on one line; otherwise the bracket gets a line of
  // its own.
  if (json_array) std::cout << (values_before ? "\n]\n" : "]\n");
  std::cout.flush();
  return tallies;
}

// --- info --------------------------------------------------------------------

int run_info(const Options& options) {
  // The flag for earlier JSON values has no use here, as info prints plain text.
  auto show = [&options](const std::string& path, bool) {
    FileTally tally;
    LoadedFile loaded = load(path, options.quiet, true);
    if (!loaded.error.empty()) {
      std::cerr << "vdafs: " << display_name(path) << ": " << loaded.error << '\n';
      tally.status = status_unreadable;
      return tally;
    }
    tally.readable = true;
    const vdaFile& file = *loaded.file;
    std::cout << display_name(path) << '\n';
    if (vdaHeader* h = first_header(file)) {
      utString company, contact, telephone, address, system, date, sending_file;
      h->sender_data(company, contact, telephone, address, system, date, sending_file);
      utString project, description, variants, confidentiality, effective;
      h->part_data(project, description, variants, confidentiality, effective);
      utString receiver, receiver_contact;
      h->receiver_data(receiver, receiver_contact);
      const std::pair<const char*, const utString*> fields[] = {
          {"VDA-FS version", &h->vda_version()}, {"sender company", &company},
          {"contact person", &contact},          {"generating system", &system},
          {"creation date", &date},              {"sending file name", &sending_file},
          {"project", &project},                 {"part description", &description},
          {"receiver", &receiver}};
      for (const auto& field : fields)
        std::printf("  %-20s %s\n", field.first, header_field_text(field.second->str()).c_str());
      std::fflush(stdout);
      std::ostringstream tolerances;
      // The classic locale keeps the decimal point a point, whatever the global locale is.
      tolerances.imbue(std::locale::classic());
      tolerances << "  linear tolerance     ";
      // The number alone would not show whether the file gave it or the reader assumed it.
      if (tolerance_given(*h, false)) tolerances << h->linear_tolerance(); else tolerances << "not given";
      tolerances << "\n  angular tolerance    ";
      if (tolerance_given(*h, true)) tolerances << h->angular_tolerance(); else tolerances << "not given";
      std::cout << tolerances.str() << '\n';
    } else {
      std::cout << "  (no header)\n";
    }
    // The map keeps the keywords sorted, which is the order they are printed in.
    std::map<std::string, int> per_keyword;
    vdaFileIT it(&file, 0);
    while (++it) ++per_keyword[it()->keyword().str()];
    std::printf("  %-20s %llu\n", "records", static_cast<unsigned long long>(loaded.records));
    std::printf("  %-20s %d\n", "entities", file.num_entities());
    for (const auto& [keyword, count] : per_keyword) std::printf("    %-18s %d\n", keyword.c_str(), count);
    std::printf("  %-20s %d\n", "sets", per_keyword.count("BEGINSET") ? per_keyword["BEGINSET"] : 0);
    std::printf("  %-20s %d\n", "groups", per_keyword.count("GROUP") ? per_keyword["GROUP"] : 0);
    // Listed problems plus those past the cap: 40 listed and 5 dropped print 45.
    const long long count = static_cast<long long>(problems(file).size()) + file.diagnostics().dropped();
    std::printf("  %-20s %lld\n", "problems", count);
    std::fflush(stdout);
    return tally;
  };
  // The largest status becomes the exit status, so the status constants must rise with gravity.
  // Only an unreadable file raises it here; problems are counted without changing it.
  int worst = status_ok;
  int readable = 0;
  for (const FileTally& tally : for_each_file(options.files, options.jobs, false, show)) {
    worst = std::max(worst, tally.status);
    readable += tally.readable;
  }
  if (options.files.size() > 1)
    std::printf("%zu files, %d readable\n", options.files.size(), readable);
  return worst;
}

// --- check -------------------------------------------------------------------

int run_check(const Options& options) { return run_check_with(options, nullptr); }

namespace {

// An error takes precedence over a note when both flags are set.
const char* severity(const Finding& f) { return f.error ? "error" : f.note ? "note" : "warning"; }

}  // namespace

// Checks each file in turn: the library's problems and those of `extra`, which may be empty, are
// merged, reported and tallied, and the tallies give the closing summary and the exit status.
int run_check_with(const Options& options, const ExtraFindings& extra) {
  auto check_one = [&](const std::string& path, bool values_before) {
    FileTally tally;
    JsonWriter json(std::cout);
    // Tells the writer whether elements came before this file's, so that it can separate them.
    if (options.json) json.continue_array(values_before);
    auto report = [&](const std::string& path, const Finding& f) {
      if (options.json) {
        json.begin_object();
        json.key("file").string(display_name(path));
        json.key("line").number(static_cast<long long>(f.line));
        json.key("sequence").number(static_cast<long long>(f.sequence));
        json.key("column").number(static_cast<long long>(f.column));  // from 0, as the library counts
        json.key("severity").string(severity(f));
        json.key("code").string(f.code);
        json.key("message").string(f.message);
        json.end_object();
      } else {
        // As editors read it: FILE:LINE:COL, the column from 1.
        std::cout << display_name(path);
        if (f.line > 0) std::cout << ':' << f.line << ':' << f.column + 1;
        std::cout << ": " << severity(f) << ": " << f.message;
        if (f.line > 0 && f.sequence > 0 && f.sequence != f.line) std::cout << " [record " << f.sequence << ']';
        std::cout << '\n';
      }
    };
    {
      LoadedFile loaded = load(path, options.quiet);
      if (!loaded.error.empty()) {
        tally.status = status_unreadable;
        // Records that are there but unreadable: their fault has a place.
        const vdaDiagnostic* placed = loaded.file && loaded.file->diagnostics().size() > 0
                                          ? &loaded.file->diagnostics().entries()[0]
                                          : nullptr;
        if (placed && placed->kind != vdaDiagNoRecord) {
          report(path, Finding{placed->line, placed->sequence, placed->column, true, false,
                               vda_diagnostic_code(*placed), placed->message().str()});
          if (!options.json) suggest_fix(path, placed);
        } else if (options.json) {
          report(path, Finding{0, 0, 0, true, false, "unreadable", loaded.error});
        } else {
          std::cerr << "vdafs: " << display_name(path) << ": " << loaded.error << '\n';
          if (loaded.file) suggest_fix(path, nullptr);
        }
        // for_each_file goes by this flag to decide on the comma before the next file's elements,
        // so the early return has to set it as well.
        tally.json_values = options.json && json.holds_values();
        return tally;
      }
      const std::vector<vdaDiagnostic> diagnostics = problems(*loaded.file);
      std::vector<Finding> found;
      for (const vdaDiagnostic& d : diagnostics)
        found.push_back({d.line, d.sequence, d.column, d.severity() == vdaSeverityError, false, vda_diagnostic_code(d),
                         d.message().str()});
      if (extra) {
        extra(*loaded.file, found);
        // The sort is stable, so on the same line the library's findings stay ahead of the extra
        // ones. Without `extra` the library's own order is kept.
        std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) {
          // In the order of the file's lines; findings without a line go last.
          const long long ka = a.line > 0 ? a.line : (1LL << 40);
          // 1 << 40 is over a million million, past any real line number, so it serves as the key
          // for "no line".
          const long long kb = b.line > 0 ? b.line : (1LL << 40);
          return ka < kb;
        });
      }
      // Past the list's cap only the count grows: the summary counts them all.
      const long long not_listed = loaded.file->diagnostics().dropped();
      // Notes are reported but not counted: a file with notes alone is clean and leaves the status
      // as it is.
      const auto counted = static_cast<std::size_t>(
          std::count_if(found.begin(), found.end(), [](const Finding& f) { return !f.note; }));
      // With 3 errors or warnings, 1 note and 5 problems past the cap this gives 8.
      tally.problems = counted + static_cast<std::uint64_t>(not_listed);
      tally.clean = !counted && !not_listed;
      if (counted || not_listed) tally.status = status_problems;
      for (const Finding& f : found) report(path, f);
      if (not_listed && options.json) {
        json.begin_object();
        json.key("file").string(display_name(path));
        json.key("code").string("not-listed");
        json.key("not_listed").number(not_listed);
        json.key("message").string(std::to_string(not_listed) + " further problems not listed");
        json.end_object();
      } else if (not_listed) {
        std::cout << display_name(path) << ": " << not_listed << " further problems not listed\n";
      }
      // The suggestion rests on the library's diagnostics, so a file with extra findings alone
      // gets none.
      if (!diagnostics.empty() && !options.json) suggest_fix(path, &diagnostics.front());
    }
    tally.json_values = options.json && json.holds_values();
    return tally;
  };
  int worst = status_ok;
  std::uint64_t total = 0;
  std::size_t clean = 0;
  for (const FileTally& tally : for_each_file(options.files, options.jobs, options.json, check_one)) {
    worst = std::max(worst, tally.status);
    total += tally.problems;
    clean += tally.clean;
  }
  // A single file without counted problems gets no summary, and JSON output gets none at all, as
  // the line would break the array.
  if (!options.json && (options.files.size() > 1 || total > 0)) {
    std::cout << options.files.size() << (options.files.size() == 1 ? " file, " : " files, ") << clean
              << " clean, " << total << (total == 1 ? " problem" : " problems") << '\n';
  }
  return worst;
}

// --- rewrite -----------------------------------------------------------------


const vdaDiagnostic* first_read_error(const vdaFile& file, bool (*ignore)(const vdaDiagnostic&)) {
  // `ignore` may be null; where given, it passes over errors the caller accepts. The result points
  // into the file's own list, so it must not outlive the file.
  for (const vdaDiagnostic& d : file.diagnostics().entries())
    if (d.severity() == vdaSeverityError && !(ignore && ignore(d))) return &d;
  return nullptr;
}

// The error is reported either way; true tells the caller to write nothing.
bool stop_for_read_error(const std::string& path, const vdaDiagnostic& error, bool keep_going) {
  std::cerr << "vdafs: " << display_name(path) << ':' << error.line << ':' << error.column + 1
            << ": the read reported an error: " << error.message().c_str() << "; "
            << (keep_going ? "written all the same (--keep-going)" : "nothing written (--keep-going writes what was read)")
            << '\n';
  return !keep_going;
}

// Removes the entities whose statement was cut short, so that they are not written as if complete.
// A name that the file does not hold is passed over without a message.
void drop_incomplete_statements(vdaFile& file, const std::string& path) {
  for (const vdaDiagnostic& d : file.diagnostics().entries()) {
    if (d.kind != vdaDiagIncompleteStatement) continue;
    vdaObject* entity = file.find(d.name);
    if (!entity) continue;
    std::cerr << "vdafs: " << display_name(path) << ':' << d.line << ':' << d.column + 1
              << ": left out: " << d.message().c_str() << '\n';
    delete entity;
  }
}

// Reads errno, so callers set it to 0 before the write; otherwise a leftover value from an earlier
// call would be given as the reason.
std::string write_failure() {
  return errno ? std::string("the write failed: ") + std::strerror(errno) : std::string("the write failed");
}

// False means go on. Without an error `status` is left alone; with one and `keep_going` the cut
// statements are dropped and `status` becomes status_problems, so the exit status still shows it.
// True means stop, also with `status` unchanged.
bool stop_at_read_error(vdaFile& file, const std::string& path, bool keep_going, int& status) {
  const vdaDiagnostic* error = first_read_error(file);
  if (!error) return false;
  if (stop_for_read_error(path, *error, keep_going)) return true;
  drop_incomplete_statements(file, path);
  status = status_problems;
  return false;
}

// Compares device and inode as well as names, so an input reached by another path, a hard link or
// a symbolic link is recognised too. It has to run before the output is opened.
int refuse_input_as_output(const Options& options) {
  if (options.output.empty()) return status_ok;
  struct stat out {};
  const bool out_exists = ::stat(options.output.c_str(), &out) == 0;
  for (const std::string& input : options.files) {
    // Standard input redirected from a file is that file under no name.
    struct stat in {};
    const bool found = input == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(input.c_str(), &in) == 0;
    const bool same = (input != "-" && input == options.output) ||
                      (out_exists && found && in.st_dev == out.st_dev && in.st_ino == out.st_ino);
    // A device (-o /dev/null for an input /dev/null) is no file to keep.
    if (same && !(out_exists && (S_ISCHR(out.st_mode) || S_ISFIFO(out.st_mode)))) {
      std::cerr << "vdafs: " << options.output << " is the input " << display_name(input)
                << "; vdafs never changes its input (choose another -o)\n";
      return status_unreadable;
    }
  }
  return status_ok;
}

int run_rewrite(const Options& options) {
  const std::string& path = options.files.front();
  LoadedFile loaded = load(path, options.quiet);
  if (!loaded.error.empty()) {
    std::cerr << "vdafs: " << display_name(path) << ": " << loaded.error << '\n';
    return status_unreadable;
  }
  // A read that stopped early or met a cut statement would be written as if
  // the file were whole.
  int status = status_ok;
  if (stop_at_read_error(*loaded.file, path, options.keep_going, status)) return status_problems;
  // Lossless output overrides the two precisions given in the options.
  const Precision precision = options.lossless ? Precision::lossless_reals()
                                               : Precision{options.geometric_precision, options.parametric_precision};
  const int written = write_canonical(*loaded.file, options.output, precision);
  // A failed write outranks the status left by the read.
  return written != status_ok ? written : status;
}

int write_canonical(vdaFile& file, const std::string& output, const Precision& precision) {
  // Must be in place before the write and stay alive until it is done.
  PrecisionScope digits(precision);
  vdaMessageRedirect quiet;  // what the write met is in its list
  auto write = [&](std::ostream& out) { return file.write(out, std::cerr) != 0; };
  bool ok;
  std::string error;
  if (output.empty()) {
    ok = write(std::cout);
    // Flushed before the test, since a full disk or a closed pipe may show only when the buffered
    // bytes go out.
    std::cout.flush();
    if (!std::cout) ok = false;
  } else {
    ok = write_atomically(output, write, error) != 0;
  }
  for (const vdaDiagnostic& d : file.write_diagnostics().entries()) std::cerr << "vdafs: " << d.message().c_str() << '\n';
  if (!error.empty()) std::cerr << "vdafs: " << output << ": " << error << '\n';
  return ok ? status_ok : status_problems;
}

// Writes through a temporary file beside the target and renames it into
// place, so the target appears only when the whole write succeeded.
int write_atomically(const std::string& requested, const std::function<bool(std::ostream&)>& write,
                     std::string& error) {
  struct stat info {};
  // stat follows symbolic links, so a link to a device counts as a device. A target that does not
  // exist yet takes the temporary-file path below.
  if (::stat(requested.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // A device, pipe or terminal is written in place: renaming over it
    // would replace /dev/null with a regular file.
    errno = 0;
    std::ofstream out(requested, std::ios::binary);
    bool ok = out && write(out);
    // Closing writes out the last buffered bytes, so failure is tested again after it.
    out.close();
    ok = ok && !out.fail();
    if (!ok) error = write_failure();
    return ok ? 1 : 0;
  }
  AtomicFile file;
  if (!file.open(requested, error)) return 0;
  errno = 0;
  // On failure the return destroys `file`, which removes the temporary and leaves the target as it
  // was.
  if (!write(file.stream())) {
    error = write_failure();
    return 0;
  }
  return file.commit(error) ? 1 : 0;
}

// An empty name means that nothing was created or that commit has renamed it into place. Otherwise
// the write was given up and the temporary file is removed.
AtomicFile::~AtomicFile() {
  if (m_temporary.empty()) return;
  m_out.close();
  std::remove(m_temporary.c_str());
}

bool AtomicFile::open(const std::string& path, std::string& error) {
  // Through a symbolic link the file it names is replaced, not the link.
  m_target = path;
  // realpath fails for a file that does not exist yet, and the path is then used as given. The
  // string it returns is allocated with malloc, hence the free.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    m_target = resolved;
    std::free(resolved);
  }
  // The temporary lies in the target's own directory because rename cannot move a file across file
  // systems.
  std::string pattern = m_target + ".tmp-XXXXXX";
  // mkstemp replaces the six X's in place, so it needs a writable buffer that ends in a null byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = std::string("cannot create a temporary file beside it: ") + std::strerror(errno);
    return false;
  }
  ::close(fd);
  // Set as soon as the file exists, so that the destructor removes it even when the open below
  // fails.
  m_temporary = name.data();
  m_out.open(m_temporary, std::ios::binary | std::ios::trunc);
  if (!m_out) {
    error = std::string("cannot write a temporary file beside it: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// The order matters: the close proves that the last bytes were written, then the permissions are
// set, and the rename comes last. mkstemp creates the file for its owner alone (0600); with a
// umask of 022 the chmod makes it 0666 & ~022 = 0644.
bool AtomicFile::commit(std::string& error) {
  errno = 0;
  m_out.close();
  if (m_out.fail()) {
    error = write_failure();
    return false;
  }
  // Keep the permissions a newly created file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(m_temporary.c_str(), 0666 & ~mask);
  // rename puts the new file in the target's place in one step, so a reader sees the old content
  // or the new, not a mixture. If it fails, the name is still set and the destructor cleans up.
  if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    error = std::string("cannot replace the file: ") + std::strerror(errno);
    return false;
  }
  // The temporary name no longer exists; clearing it tells the destructor that there is nothing to
  // remove.
  m_temporary.clear();
  return true;
}

}  // namespace vdafs
