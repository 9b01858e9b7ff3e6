// vdafs audit and vdafs convert-all on small fixtures and on the generated
// archive of bench/make_archive.py, and the worker pool beneath them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/records.h"
#include "tool/tool_support.h"
#include "worker_pool.h"

using vdatest::records;
using vdatest::run_program;
using vdatest::exists;
using vdatest::run_vdafs;
using vdatest::ScratchDir;
using vdatest::slurp;

namespace {

const char* const python = "/usr/bin/python3";

// The fields of CSV text (RFC 4180 quoting), one vector per line.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field), field.clear();
    } else if (c == '\n') {
      fields.push_back(field), field.clear();
      lines.push_back(fields), fields.clear();
    } else {
      field += c;
    }
  }
  return lines;
}

// A report's rows keyed by their first column, each a map of its columns;
// `count` gets how often each key appeared.
std::map<std::string, std::map<std::string, std::string>> rows_by_path(const std::string& csv,
                                                                        std::map<std::string, int>* count = nullptr) {
  std::map<std::string, std::map<std::string, std::string>> rows;
  const auto lines = parse_csv(csv);
  if (lines.empty()) return rows;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < lines[0].size() && c < lines[k].size(); ++c) row[lines[0][c]] = lines[k][c];
    if (count) ++(*count)[lines[k][0]];
    rows[lines[k][0]] = row;
  }
  return rows;
}

// A generated archive of `files` files; its manifest's regular files as
// path -> (audit status, expected to convert), read by Python.
struct Archive {
  std::string dir;
  std::map<std::string, std::pair<std::string, bool>> files;
  std::vector<std::string> links;
};

Archive make_archive(const ScratchDir& scratch, int files) {
  Archive archive;
  archive.dir = scratch.file("archive");
  const vdatest::ToolRun made = run_program(
      python, {std::string(VDA_SOURCE_DIR) + "/bench/make_archive.py", archive.dir, "--files", std::to_string(files),
               "--seed", "21"});
  EXPECT_EQ(made.status, 0) << made.err;
  const vdatest::ToolRun listed = run_program(
      python, {"-c",
               "import json, sys\n"
               "m = json.load(open(sys.argv[1]))\n"
               "for e in m['entries']: print('F', e['path'], e['audit'], int(e['converts']), sep='\\t')\n"
               "for l in m['links']: print('L', l['path'], sep='\\t')\n",
               archive.dir + "/MANIFEST.json"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> parts;
    std::istringstream fields(line);
    for (std::string part; std::getline(fields, part, '\t');) parts.push_back(part);
    if (parts.size() == 4 && parts[0] == "F") archive.files[parts[1]] = {parts[2], parts[3] == "1"};
    if (parts.size() == 2 && parts[0] == "L") archive.links.push_back(parts[1]);
  }
  EXPECT_FALSE(archive.files.empty());
  return archive;
}

// Whether `text` is one valid JSON array of `rows` objects, as Python reads it.
void expect_json_array(const std::string& path, std::size_t rows) {
  const vdatest::ToolRun read = run_program(
      python, {"-c", "import json, sys\nrows = json.load(open(sys.argv[1]))\nassert isinstance(rows, list)\n"
                     "assert all(isinstance(r, dict) for r in rows)\nprint(len(rows))\n",
               path});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, std::to_string(rows) + "\n");
}

const std::vector<std::string> part = {
    "H = HEADER / 0",  "P1 = POINT / 1.,2.,3.", "C1 = CURVE / 1,0.,1.,2,0.,1.,", "0.,1.,0.,0.",
    "G1 = GROUP / 2,P1,C1", "H = END"};

std::string numbered(const std::vector<std::string>& texts, const std::vector<int>& sequence) {
  std::string out;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    std::string line = texts[k];
    line.resize(72, ' ');
    out += line + std::string(8 - std::to_string(sequence[k]).size(), ' ') + std::to_string(sequence[k]) + "\n";
  }
  return out;
}

}  // namespace

// One row per kind of file: its status, its problems by severity, the first
// problem at its line and column, and whether fix would repair it.
TEST(ToolAudit, RowsSayWhatEachFileIs) {
  struct Case {
    const char* name;
    std::string text;
    const char* status;
    const char* errors;
    const char* warnings;
    const char* first_problem;  // the start of the first_problems column
    const char* fix_repairs;
    const char* keywords;
  };
  std::string free_form;
  for (const std::string& t : part) free_form += t + "\n";
  std::vector<std::string> cut = part;
  cut.erase(cut.begin() + 3);
  std::string garbage;
  for (int k = 0; k < 1024; ++k) garbage += static_cast<char>(k % 256);
  const Case cases[] = {
      {"clean.vda", records(part), "clean", "0", "0", "", "no", "CURVE=1;GROUP=1;HEADER=1;POINT=1"},
      {"freeform.vda", free_form, "repairable", "1", "0", "1:73: error: no-sequence-numbers", "yes", ""},
      {"sequence.vda", numbered(part, {1, 2, 3, 7, 5, 6}), "repairable", "2", "0", "5:73: error: sequence-order",
       "yes", "CURVE=1;HEADER=1;POINT=1"},
      {"no-end.vda", records(std::vector<std::string>(part.begin(), part.end() - 1)), "repairable", "1", "0",
       "5:1: error: missing-end", "yes", "CURVE=1;GROUP=1;HEADER=1;POINT=1"},
      {"cut.vda", records(cut), "problems", "2", "0", "3:27: error: incomplete-statement", "no",
       "CURVE=1;GROUP=1;HEADER=1;POINT=1"},
      {"unresolved.vda", records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.", "G1 = GROUP / 2,P1,C9", "H = END"}),
       "problems", "0", "1", "3:19: warning: unresolved-reference", "no", "GROUP=1;HEADER=1;POINT=1"},
      {"garbage.bin", garbage, "unreadable", "1", "0", "1:73: error: no-sequence-numbers", "no", ""},
      {"empty.vda", "", "unreadable", "1", "0", "1:1: error: no-record", "no", ""},
  };
  ScratchDir scratch;
  const std::string dir = scratch.file("parts");
  ::mkdir(dir.c_str(), 0755);
  for (const Case& c : cases) vdatest::spill(dir + "/" + c.name, c.text);
  const std::string report = scratch.file("report.csv");
  const vdatest::ToolRun run = run_vdafs({"audit", dir, "--report", report, "-j", "2"});
  EXPECT_EQ(run.status, 1) << run.err;
  std::map<std::string, int> seen;
  const auto rows = rows_by_path(slurp(report), &seen);
  EXPECT_EQ(rows.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    ASSERT_EQ(seen[path], 1);
    const auto& row = rows.at(path);
    EXPECT_EQ(row.at("size"), std::to_string(c.text.size()));
    EXPECT_EQ(row.at("status"), c.status);
    EXPECT_EQ(row.at("errors"), c.errors);
    EXPECT_EQ(row.at("warnings"), c.warnings);
    EXPECT_EQ(row.at("first_problems").substr(0, std::string(c.first_problem).size()), c.first_problem);
    EXPECT_EQ(row.at("fix_repairs"), c.fix_repairs);
    EXPECT_EQ(row.at("keywords"), c.keywords);
    if (std::string(c.status) == "unreadable") EXPECT_FALSE(row.at("reason").empty());
  }
  EXPECT_EQ(rows.at(dir + "/clean.vda").at("records"), "6");
  EXPECT_EQ(rows.at(dir + "/empty.vda").at("records"), "0");
  EXPECT_EQ(rows.at(dir + "/empty.vda").at("reason"), "holds no VDA-FS record");
}

// Links are never followed: each is a row that says where it points, the
// target inside the folder is listed once where it lies, and a FIFO is
// named without being opened (an open would wait for a writer).
TEST(ToolAudit, NamesLinksAndSpecialFilesWithoutFollowingThem) {
  ScratchDir scratch;
  const std::string dir = scratch.file("tree");
  const std::string outside = scratch.file("outside");
  for (const std::string& d : {dir, dir + "/sub", outside}) ::mkdir(d.c_str(), 0755);
  vdatest::spill(dir + "/sub/part.vda", records(part));
  vdatest::spill(outside + "/secret.vda", records(part));
  ASSERT_EQ(::symlink("sub/part.vda", (dir + "/inside-link.vda").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (dir + "/escape").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.vda", (dir + "/dangling.vda").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/pipe.vda").c_str(), 0644), 0);
  const std::string report = scratch.file("report.csv");
  const vdatest::ToolRun run = run_vdafs({"audit", dir, "--report", report});
  EXPECT_EQ(run.status, 0) << run.err;  // the one file is clean; links are no files
  std::map<std::string, int> seen;
  const auto rows = rows_by_path(slurp(report), &seen);
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {dir + "/dangling.vda", {"skipped", "does not exist; not followed"}},
      {dir + "/escape", {"skipped", "out of the folder; not followed"}},
      {dir + "/inside-link.vda", {"skipped", "inside the folder; not followed: its target is listed where it lies"}},
      {dir + "/pipe.vda", {"skipped", "a FIFO"}},
      {dir + "/sub/part.vda", {"clean", ""}},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (const auto& [path, what] : expected) {
    SCOPED_TRACE(path);
    ASSERT_EQ(seen[path], 1);
    EXPECT_EQ(rows.at(path).at("status"), what.first);
    const std::string& reason = rows.at(path).at("reason");
    EXPECT_EQ(reason.substr(reason.size() - std::min(reason.size(), what.second.size())), what.second);
  }
  for (const auto& [path, row] : rows) EXPECT_EQ(path.find("secret"), std::string::npos) << path;
}

// The command line: what is refused (status 2, nothing written, a report
// already there kept), and what a clean folder gives (status 0).
TEST(ToolAudit, RefusesWhatWouldListTwiceOrReadItsOwnReport) {
  ScratchDir scratch;
  const std::string dir = scratch.file("tree");
  ::mkdir(dir.c_str(), 0755);
  ::mkdir((dir + "/sub").c_str(), 0755);
  vdatest::spill(dir + "/sub/part.vda", records(part));
  const std::string kept = scratch.write("kept.csv", "what was there\n");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case refused[] = {
      {{"audit", dir}, "--report"},
      {{"audit", dir, "--report", scratch.file("report.txt")}, "--report FILE.csv or --report FILE.json"},
      {{"audit", dir, "--report", dir + "/sub/report.csv"}, "lies in"},
      {{"audit", dir, dir + "/sub", "--report", kept}, "overlap"},
      {{"audit", dir, "--report", kept, "-j", "0"}, "-j"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.args.back());
    const vdatest::ToolRun run = run_vdafs(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_EQ(slurp(kept), "what was there\n");
  EXPECT_FALSE(exists(dir + "/sub/report.csv"));

  const vdatest::ToolRun clean = run_vdafs({"audit", dir, "--report", kept});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "1 row, 1 clean, 0 repairable, 0 problems, 0 unreadable, 0 skipped; report " + kept + "\n");
  EXPECT_EQ(rows_by_path(slurp(kept)).size(), 1u);
  // No temporary is left beside the report.
  const vdatest::ToolRun listed = run_program("/bin/ls", {scratch.path()});
  EXPECT_EQ(listed.out, "kept.csv\ntree\n");
}

// The generated archive: every regular file of the manifest once, with the
// status the manifest expects, the links as skipped; the same report at
// -j 1 and -j 4 (walk order, not finishing order); JSON one valid array.
TEST(ToolAudit, ListsEveryFileOfAGeneratedArchiveOnceInWalkOrder) {
  ScratchDir scratch;
  const Archive archive = make_archive(scratch, 300);
  const std::string one = scratch.file("one.csv"), four = scratch.file("four.csv"), json = scratch.file("four.json");
  const vdatest::ToolRun first = run_vdafs({"audit", archive.dir, "--report", one, "-j", "1"});
  EXPECT_EQ(first.status, 1) << first.err;  // broken and hostile files are there
  const vdatest::ToolRun second = run_vdafs({"audit", archive.dir, "--report", four, "-j", "4"});
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_EQ(slurp(one), slurp(four));
  EXPECT_EQ(run_vdafs({"audit", archive.dir, "--report", json, "-j", "4"}).status, 1);

  std::map<std::string, int> seen;
  const auto rows = rows_by_path(slurp(four), &seen);
  // The manifest itself is a file of the tree too.
  EXPECT_EQ(rows.size(), archive.files.size() + archive.links.size() + 1);
  for (const auto& [path, expected] : archive.files) {
    SCOPED_TRACE(path);
    const std::string full = archive.dir + "/" + path;
    ASSERT_EQ(seen[full], 1);
    EXPECT_EQ(rows.at(full).at("status"), expected.first) << rows.at(full).at("reason");
  }
  for (const std::string& link : archive.links) {
    const std::string full = archive.dir + "/" + link;
    ASSERT_EQ(seen[full], 1) << link;
    EXPECT_EQ(rows.at(full).at("status"), "skipped");
    EXPECT_NE(rows.at(full).at("reason").find("out of the folder; not followed"), std::string::npos);
  }
  // Walk order: the rows as the sorted names of each folder, depth first.
  std::vector<std::string> order;
  for (const auto& line : parse_csv(slurp(four))) order.push_back(line[0]);
  order.erase(order.begin());
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    // Depth first by components: "/" sorts before every other byte.
    std::string ka = a, kb = b;
    std::replace(ka.begin(), ka.end(), '/', '\x01');
    std::replace(kb.begin(), kb.end(), '/', '\x01');
    return ka < kb;
  });
  EXPECT_EQ(order, sorted);
  expect_json_array(json, rows.size());
}

// The pool beneath audit and convert-all: a worker that dies costs its task
// a "lost" result, never the run or the order; no more than the window's
// tasks are ever out, however many there are.
TEST(ToolWorkerPool, KeepsOrderAndWindowWhenWorkersDie) {
  constexpr int tasks = 600;
  constexpr std::size_t window = 12;
  int handed = 0, taken = 0;
  std::size_t most_out = 0;
  std::vector<std::string> results;
  vdafs::WorkerPoolCalls calls;
  calls.next = [&](std::string& task) {
    if (handed == tasks) return false;
    task = std::to_string(handed++);
    most_out = std::max(most_out, static_cast<std::size_t>(handed - taken));
    return true;
  };
  calls.work = [](const std::string& task) {
    const int n = std::stoi(task);
    if (n % 97 == 13) ::abort();            // a file that crashes its reader
    if (n % 89 == 7) ::raise(SIGKILL);      // a worker killed from outside
    return "done " + task;
  };
  calls.lost = [](const std::string& task, const std::string& why) { return "lost " + task + ": " + why; };
  calls.take = [&](const std::string& task, const std::string& result) {
    EXPECT_EQ(task, std::to_string(taken));
    results.push_back(result);
    ++taken;
  };
  vdafs::run_in_workers(4, window, calls);
  ASSERT_EQ(results.size(), static_cast<std::size_t>(tasks));
  EXPECT_LE(most_out, window);
  for (int n = 0; n < tasks; ++n) {
    SCOPED_TRACE(n);
    if (n % 97 == 13) EXPECT_EQ(results[n], "lost " + std::to_string(n) + ": killed by signal 6 (Aborted)");
    else if (n % 89 == 7) EXPECT_EQ(results[n].substr(0, results[n].find('(')), "lost " + std::to_string(n) + ": killed by signal 9 ");
    else EXPECT_EQ(results[n], "done " + std::to_string(n));
  }
}

// A worker stuck on one task is stopped after the time allowed; the tasks
// around it keep their results and their order.
TEST(ToolWorkerPool, StopsAWorkerThatTakesLongerThanAllowed) {
  constexpr int tasks = 40;
  int handed = 0;
  std::vector<std::string> results;
  vdafs::WorkerPoolCalls calls;
  calls.next = [&](std::string& task) {
    if (handed == tasks) return false;
    task = std::to_string(handed++);
    return true;
  };
  calls.work = [](const std::string& task) {
    if (std::stoi(task) % 10 == 3) ::pause();  // a file on which the work never ends
    return "done " + task;
  };
  calls.lost = [](const std::string& task, const std::string& why) { return "lost " + task + ": " + why; };
  calls.take = [&](const std::string&, const std::string& result) { results.push_back(result); };
  vdafs::run_in_workers(3, 8, calls, 1);
  ASSERT_EQ(results.size(), static_cast<std::size_t>(tasks));
  for (int n = 0; n < tasks; ++n)
    EXPECT_EQ(results[n], n % 10 == 3 ? "lost " + std::to_string(n) + ": took longer than 1 s and was stopped"
                                      : "done " + std::to_string(n));
  // --timeout takes a positive, finite number of seconds, written in decimal.
  for (const char* wrong : {"0", "-1", "soon", "nan", "inf", "0x10"})
    EXPECT_EQ(run_vdafs({"audit", ".", "--report", "r.csv", "--timeout", wrong}).status, 2) << wrong;
}

#ifdef VDAFS_WITH_OCCT

namespace {

// Every regular file under `dir`, relative to it, hidden ones too.
std::set<std::string> files_under(const std::string& dir) {
  const vdatest::ToolRun found = run_program("/usr/bin/find", {dir, "-type", "f", "-printf", "%P\\n"});
  std::set<std::string> files;
  std::istringstream lines(found.out);
  for (std::string line; std::getline(lines, line);) files.insert(line);
  return files;
}

std::string step_name(const std::string& relative) {
  return relative.substr(0, relative.rfind('.')) + ".step";
}

bool whole_step(const std::string& path) {
  const std::string text = slurp(path);
  const std::string end = "END-ISO-10303-21;\n";
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// The archive converted to STEP: the tree mirrored, an output for every file
// the manifest expects to convert and for no other, one row per file, no
// working folder left; a second run skips every output.
TEST(ToolConvertAll, MirrorsTheTreeAndResumes) {
  ScratchDir scratch;
  const Archive archive = make_archive(scratch, 60);
  const std::string out = scratch.file("out"), report = scratch.file("convert.csv");
  const vdatest::ToolRun run = run_vdafs({"convert-all", archive.dir, out, "--to", "step", "-j", "3", "--report", report});
  EXPECT_EQ(run.status, 1) << run.err;  // broken and hostile files fail
  std::map<std::string, int> seen;
  auto rows = rows_by_path(slurp(report), &seen);
  EXPECT_EQ(rows.size(), archive.files.size() + archive.links.size() + 1);
  std::set<std::string> expected_outputs;
  for (const auto& [path, expected] : archive.files) {
    SCOPED_TRACE(path);
    const std::string source = archive.dir + "/" + path;
    ASSERT_EQ(seen[source], 1);
    const auto& row = rows.at(source);
    EXPECT_EQ(row.at("status") == "converted", expected.second) << row.at("status") << ": " << row.at("reason");
    if (row.at("status") != "converted") {
      // Named on standard error.
      EXPECT_NE(run.err.find("vdafs: " + source + ": " + row.at("status")), std::string::npos);
      continue;
    }
    EXPECT_EQ(row.at("target"), out + "/" + step_name(path));
    expected_outputs.insert(step_name(path));
  }
  EXPECT_EQ(files_under(out), expected_outputs);
  for (const std::string& output : expected_outputs) EXPECT_TRUE(whole_step(out + "/" + output)) << output;

  const vdatest::ToolRun again = run_vdafs({"convert-all", archive.dir, out, "--to", "step", "--report", report});
  EXPECT_EQ(again.status, 1);
  rows = rows_by_path(slurp(report));
  for (const std::string& output : expected_outputs) {
    const std::string source = archive.dir + "/" + output.substr(0, output.rfind('.')) + ".vda";
    EXPECT_EQ(rows.at(source).at("status"), "skipped") << source;
    EXPECT_EQ(rows.at(source).at("reason"), "the output is newer than the input");
  }

  // OUT inside DIR is refused before anything is made.
  const vdatest::ToolRun inside = run_vdafs({"convert-all", archive.dir, archive.dir + "/body/out", "--to", "step"});
  EXPECT_EQ(inside.status, 2);
  EXPECT_NE(inside.err.find("OUT " + archive.dir + "/body/out lies in " + archive.dir), std::string::npos) << inside.err;
  EXPECT_FALSE(exists(archive.dir + "/body/out"));
  // And so is DIR inside OUT, where an output could replace an input.
  const vdatest::ToolRun around = run_vdafs({"convert-all", archive.dir + "/body", archive.dir, "--to", "vda"});
  EXPECT_EQ(around.status, 2);
  EXPECT_NE(around.err.find("lies in OUT"), std::string::npos) << around.err;
  EXPECT_EQ(run_vdafs({"convert-all", archive.dir, out, "--to", "obj"}).status, 2);
}

// Inputs of one folder whose outputs would share a name (part, part.vda,
// part.VDA) each get one of their own, the same whatever the order of work;
// one whose every possible name is another's is named and not converted.
TEST(ToolConvertAll, InputsThatWouldShareAnOutputEachGetTheirOwn) {
  ScratchDir scratch;
  const std::string in = scratch.file("in"), report = scratch.file("convert.csv");
  ASSERT_EQ(::mkdir(in.c_str(), 0777), 0);
  const std::string text = numbered(part, {1, 2, 3, 4, 5, 6});
  for (const char* name : {"part", "part.vda", "part.VDA", "part.VDA.vda", "solo.VDA", "link", ".vda"})
    vdatest::spill(in + "/" + name, text);
  ASSERT_EQ(::symlink("part.vda", (in + "/link.vda").c_str()), 0);  // a link claims no output
  struct Expected {
    const char* input;
    const char* status;
    const char* output;  // "" when not converted
  };
  const Expected table[] = {
      {"part", "converted", "part.step"},          // first in byte order: keeps the plain name
      {"part.vda", "converted", "part.vda.step"},  // its whole name before the extension
      {"part.VDA", "failed", ""},                  // part.VDA.step is part.VDA.vda's plain name
      {"part.VDA.vda", "converted", "part.VDA.step"},
      {"solo.VDA", "converted", "solo.step"},      // alone: as before
      {"link", "converted", "link.step"},
      {".vda", "converted", ".vda.step"},          // a hidden file's whole name is kept
      {"link.vda", "skipped", ""},
  };
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const std::string out = scratch.file(std::string("out") + jobs);
    const vdatest::ToolRun run = run_vdafs({"convert-all", in, out, "--to", "step", "-j", jobs, "--report", report});
    EXPECT_EQ(run.status, 1) << run.err;  // one input is not converted
    const auto rows = rows_by_path(slurp(report));
    std::set<std::string> outputs;
    for (const Expected& e : table) {
      SCOPED_TRACE(e.input);
      const auto& row = rows.at(in + "/" + e.input);
      EXPECT_EQ(row.at("status"), e.status) << row.at("reason");
      EXPECT_EQ(row.at("target"), *e.output ? out + "/" + e.output : std::string());
      if (*e.output) outputs.insert(e.output);
    }
    EXPECT_EQ(files_under(out), outputs);
    const auto& refused = rows.at(in + "/part.VDA");
    EXPECT_EQ(refused.at("reason"),
              "not converted: part.VDA.vda, beside it, has the names its output could take; rename one of them");
    EXPECT_NE(run.err.find("vdafs: " + in + "/part.VDA: failed: not converted: part.VDA.vda"), std::string::npos)
        << run.err;
  }
}

// A run killed with its workers leaves no partial output under its name;
// the next run removes what the killed one left and converts the rest.
TEST(ToolConvertAll, AKilledRunLeavesNoPartialOutputAndResumes) {
  ScratchDir scratch;
  const Archive archive = make_archive(scratch, 120);
  const std::string out = scratch.file("out");
  std::size_t convertible = 0;
  for (const auto& [path, expected] : archive.files) convertible += expected.second;

  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(VDAFS_PATH, VDAFS_PATH, "convert-all", archive.dir.c_str(), out.c_str(), "--to", "step", "-j", "2",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(child, child);
  // Kill the run, workers and all, once a few outputs are in place (or when
  // it ended before that on a fast machine).
  int status = 0;
  bool ended = false;
  for (;;) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::size_t done = 0;
    for (const std::string& f : files_under(out)) done += f.find(".vdafs-partial/") == std::string::npos;
    if (done >= 5) break;
    ::usleep(2000);
  }
  ::kill(-child, SIGKILL);
  if (!ended) ::waitpid(child, &status, 0);

  std::size_t whole_before = 0;
  for (const std::string& f : files_under(out)) {
    if (f.find(".vdafs-partial/") != std::string::npos) continue;  // the working folder, never an output
    EXPECT_TRUE(whole_step(out + "/" + f)) << f;
    ++whole_before;
  }
  EXPECT_GE(whole_before, 1u);

  const std::string report = scratch.file("resume.csv");
  const vdatest::ToolRun resumed = run_vdafs({"convert-all", archive.dir, out, "--to", "step", "-j", "2", "--report", report});
  EXPECT_EQ(resumed.status, 1) << resumed.err;
  std::size_t skipped = 0, converted = 0;
  for (const auto& [path, row] : rows_by_path(slurp(report))) {
    skipped += row.at("status") == "skipped" && row.at("target") != "";
    converted += row.at("status") == "converted";
  }
  EXPECT_EQ(skipped, whole_before);
  EXPECT_EQ(skipped + converted, convertible);
  const std::set<std::string> after = files_under(out);
  EXPECT_EQ(after.size(), convertible);
  for (const std::string& f : after) {
    EXPECT_EQ(f.find(".vdafs-partial"), std::string::npos) << f;
    EXPECT_TRUE(whole_step(out + "/" + f)) << f;
  }
}

#endif
