// vdafs: the subcommands and their options, each declared once; the help,
// the manual page and the bash completion are all made from these
// declarations.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>

#include "archive.h"
#include "commands.h"
#include "geom_commands.h"

namespace {

using vdafs::Options;

// A positive, finite length, read the same in every locale.
double positive_length(const std::string& text) {
  double value = 0;
  // Written as !(value > 0) the test refuses NaN too, since comparing NaN gives false. The error
  // thrown is a CLI::ParseError, which run() turns into a usage message.
  if (!vdafs::parse_tolerance(text.c_str(), value) || !(value > 0))
    throw CLI::ValidationError("--tolerance", "needs a positive length");
  return value;
}

// Seconds as --timeout takes them: a positive, finite decimal number, read
// the same in every locale (no "nan", "inf" or hexadecimal).
CLI::Validator finite_positive_seconds() {
  // CLI takes an empty string from a validator as acceptance and any other text as the message of
  // a refusal. The check sees the raw text before it is converted into m_options.timeout, and
  // POSITIVE is the description CLI keeps for it.
  return CLI::Validator(
      [](std::string& text) {
        double value = 0;
        if (!vdafs::parse_tolerance(text.c_str(), value) || !(value > 0))
          return std::string("needs a positive number of seconds");
        return std::string();
      },
      "POSITIVE");
}

// A number of significant digits the writer takes, 0 to 767.
bool digit_count(const std::string& text, int& value) {
  // `value` is written only on success, so a refused text leaves the caller's number as it was.
  // The strtol checks cover different failures: errno a number too large for long, end at the
  // start a text without digits, and a character left at end trailing text, as in 12x.
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno || end == text.c_str() || *end || parsed < 0 || parsed > 767) return false;
  value = static_cast<int>(parsed);
  return true;
}

// Ties a declared subcommand to the function that carries it out. The app belongs to m_app, which
// keeps it alive. many_files is also set for convert-all, which run() holds to two words as it
// does diff; convert leaves it unset, since run() takes OUT off the list before it tests this
// field.
struct Command {
  CLI::App* app;
  int (*run)(const Options&);
  bool many_files;  // one FILE unless set; diff takes two
};

// The whole interface. Every option is declared here once, with its help,
// its checks and the subcommands it belongs to.
class Interface {
 public:
  Interface() : m_app("Reads, checks, repairs, shows and converts VDA-FS files.", "vdafs") {
    m_app.set_version_flag("--version", "vdafs " VDAFS_VERSION);
    m_app.set_help_all_flag("--help-all", "Every subcommand's help");
    // An empty group hides an option from the help while it still parses.
    m_app.add_flag("--bash-completion", m_bash_completion, "Print the bash completion script")->group("");
    m_app.add_flag("--manual-page", m_manual_page, "Print the manual page, vdafs(1), in troff")->group("");
    m_app.get_formatter()->column_width(32);
    declare();
  }

  int run(int argc, char** argv);

 private:
  // Declares what the file subcommands share and records the command in m_commands, where run()
  // finds the function to call and the manual page its sections. A subcommand added to m_app
  // directly, as help is, gets neither and needs its own handling in run(). `details` becomes the
  // footer, so --help and the manual page print the same text.
  CLI::App* subcommand(const char* name, const char* summary, const char* details, int (*run)(const Options&),
                       bool many_files) {
    CLI::App* sub = m_app.add_subcommand(name, summary);
    sub->footer(details);
    sub->allow_extras();  // named by run() with the subcommand's own help
    sub->add_option("FILE", m_options.files, many_files ? "Files to read, - for standard input"
                                                          : "The file to read, - for standard input")
        ->type_name("");
    sub->add_flag("-q,--quiet", m_options.quiet, "No progress line on large files");
    m_commands.push_back({sub, run, many_files});
    return sub;
  }
  void output(CLI::App* sub, const char* what) {
    sub->add_option("-o,--output", m_options.output, what)->type_name("OUT");
  }
  // For the commands that write to standard output when not given -o: "-o -"
  // names standard output, as "-" names standard input, never a file "-".
  void text_output(CLI::App* sub, const char* what) {
    // run() reads an empty output as no -o given, so turning - into the empty string makes both
    // spellings one case.
    sub->add_option("-o,--output", m_options.output, what)
        ->type_name("OUT")
        ->transform([](std::string path) { return path == "-" ? std::string() : path; });
  }
  void jobs(CLI::App* sub, const char* what = "Files worked on at a time (1 unless given), each in a process of its "
                                                "own; the output stays in argument order") {
    sub->add_option("-j,--jobs", m_options.jobs, what)->type_name("N")->check(CLI::PositiveNumber);
  }
  void timeout(CLI::App* sub) {
    sub->add_option("--timeout", m_options.timeout,
                    "Seconds a worker may spend on one file; one that takes longer is stopped and its row says "
                    "so (no limit unless given)")
        ->type_name("SECONDS")
        ->check(finite_positive_seconds());
  }
  void keep_going(CLI::App* sub) {
    sub->add_flag("--keep-going", m_options.keep_going,
                  "Write what was read even when the read reported an error; the exit status stays 1");
  }
  void geometry_tolerance(CLI::App* sub, const char* what = "Chord tolerance in model units (the header's, else 0.01)") {
    sub->add_option_function<std::string>(
           "--tolerance", [this](const std::string& text) { m_options.geom.tolerance = positive_length(text); }, what)
        ->type_name("MM");
  }
  void selection(CLI::App* sub) {
    // The lambdas refer to a member of m_options, not to a local, so they are still valid when
    // run() parses, long after this function has returned.
    vdaEntityFilter& filter = m_options.geom.filter;
    // Each list replaces the one before: TakeLast passes on the last occurrence, and clear() drops
    // what the filter held. So --only FACE --only CURVE selects CURVE alone, while --only
    // FACE,CURVE asks for both.
    sub->add_option_function<std::string>(
           "--only", [&filter](const std::string& list) { filter.keywords.clear(), filter.add_keywords(list); },
           "Only entities of these keywords (FACE,CURVE)")
        ->type_name("KEYWORDS")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    sub->add_option_function<std::string>(
           "--names", [&filter](const std::string& list) { filter.names.clear(), filter.add_names(list); },
           "Only the entities of these names")
        ->type_name("N1,N2")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  void apply_transforms(CLI::App* sub) {
    sub->add_flag("--apply-transforms", m_options.geom.apply_transforms,
                  "Place the entities TLIST statements name by their TMAT");
  }
  void declare();
  // A wrong command line ends with the same status as an unreadable file. The hint points to the
  // narrowest help there is: `vdafs check --help` when `sub` is check, `vdafs --help` when it is
  // null.
  int usage_error(const CLI::App* sub, const std::string& message) const {
    std::cerr << "vdafs: " << message << "\n(see `vdafs " << (sub ? sub->get_name() + " " : std::string())
              << "--help`)\n";
    return vdafs::status_unreadable;
  }
  void print_bash_completion() const;
  void print_manual_page() const;
  const CLI::App* find(const std::string& name) const {
    // The filter that accepts everything is needed: without one CLI returns the subcommands
    // already parsed, and run() calls this before it parses.
    for (const CLI::App* sub : m_app.get_subcommands([](const CLI::App*) { return true; }))
      if (sub->get_name() == name) return sub;
    return nullptr;
  }

  CLI::App m_app;
  // The declared options write into this object through references and captured `this` pointers,
  // so an Interface has to stay at one address from its constructor to the end of run(). main()
  // keeps it as a local.
  Options m_options;
  // In order of declaration, which is also the order of the manual page's sections.
  std::vector<Command> m_commands;
  bool m_bash_completion = false;
  bool m_manual_page = false;
  std::string m_help_topic;
};

// The order of the calls here sets the order in which subcommands and their options are listed.
// Nothing is parsed yet; the callbacks run during m_app.parse(). A new command takes one
// subcommand() call, and also a count check in run() when it takes neither exactly one FILE nor
// any number of them.
void Interface::declare() {
  CLI::App* info = subcommand("info", "Show the header, tolerances and entity counts",
             "Prints the header's fields (bytes outside printable ASCII as \\xNN), the two tolerances\n"
             "(\"not given\" when the header has no record for one), the number of records, the number\n"
             "of entities of each keyword, of sets and of groups, and how many problems `check` counts.",
             vdafs::run_info, true);
  jobs(info);

  CLI::App* check = subcommand(
      "check", "List every problem of a file",
      "Lists each problem as FILE:LINE:COLUMN: severity: message, the line of the file and\n"
      "the column from 1, as editors read it; [record N] follows when the record's sequence\n"
      "number is not the line. --json gives line, sequence and column (from 0). Exit status: 0 nothing to report, 1 problems, 2 a file\n"
      "cannot be opened or holds no record (the worst over all files). Past 100000 problems\n"
      "in a file the rest are counted, not listed; --json then ends the file's entries with\n"
      "one of code not-listed whose not_listed gives their number.\n"
      "--geometry adds, as warnings, what the shapes say at the tolerance (the header's, else\n"
      "0.01): CURVE segments and SURF patches that part, a CONS farther from its 3-D curve\n"
      "(its closest point) or outside its surface's range, FACE loops that do not close, a\n"
      "CIRCLE whose V and W are not orthonormal; and, as a note that changes no exit status,\n"
      "a CONS on its curve whose points lie off the curve's points of equal parameter.",
      vdafs::run_check, true);
  jobs(check);
  check->add_flag("--json", m_options.json, "The problems as a JSON array");
  // run() tests this flag and then calls run_check_geometry() in place of the run_check declared
  // above.
  check->add_flag("--geometry", m_options.geom.geometry, "Add what the shapes say at the tolerance");
  geometry_tolerance(check);

  CLI::App* rewrite = subcommand(
      "rewrite", "Write a file back in the canonical layout",
      "Reads the file and writes it with the library's writer: fresh sequence numbers, the\n"
      "canonical record layout. --lossless writes every real with the fewest digits that read\n"
      "back as the same double (0.1 as 0.1, -0.0 as -0.), whatever the precisions say. With -o\n"
      "the output appears only when the write succeeded.\n"
      "When the read reported an error (a statement cut short, a sequence error, statements\n"
      "lost) nothing is written and the exit status is 1; --keep-going writes the statements\n"
      "read whole, names those left out, and still exits 1.",
      vdafs::run_rewrite, false);
  text_output(rewrite, "Write here, atomically, not to standard output (- is standard output)");
  // The two options differ in name, target and help alone. `digits` points into m_options, so the
  // lambda's copy of it stays good after the loop, and the name gets a string of its own. Both are
  // init-captures because C++17 does not let a lambda capture a structured binding by its name.
  for (auto [name, digits, what] :
       {std::tuple{"--geometric-precision", &m_options.geometric_precision, "Significant digits of coordinates"},
        std::tuple{"--parametric-precision", &m_options.parametric_precision, "Significant digits of parameters"}})
    rewrite
        ->add_option_function<std::string>(
            name,
            [name = std::string(name), digits = digits](const std::string& text) {
              if (!digit_count(text, *digits)) throw CLI::ValidationError(name, "needs a number of digits from 0 to 767");
            },
            what)
        ->type_name("N");
  rewrite->add_flag("--lossless", m_options.lossless, "The fewest digits that read back as the same double");
  keep_going(rewrite);

  CLI::App* exporting = subcommand(
      "export", "Meshes and polylines as OBJ, STL, PLY or glTF",
      "The format comes from OUT's extension: .obj (faces and free surfaces as triangles with\n"
      "normals, curves as l polylines, points as p, a group per entity), .stl (binary, triangles\n"
      "only; --ascii for text), .ply (binary, with edges for curves), .glb or .gltf (glTF 2.0,\n"
      "binary or JSON with the buffer embedded: a node and mesh per entity with normals, curves as\n"
      "line strips, points as points, millimetres and the header in the asset). A SURF that a FACE trims\n"
      "is exported through its faces; a SURF no FACE uses is exported whole. The tolerance is\n"
      "the largest distance of a triangle or segment from the true shape.\n"
      "Several files go into a folder: `vdafs export A.vda B.vda -o DIR --format stl` writes\n"
      "DIR/A.stl and DIR/B.stl, each atomically; -o DIR/ does so for one file too. Two inputs of\n"
      "the same stem, or an output that is an input, are refused before anything is written.\n"
      "With one file -j N is its meshing threads (as many as the process has cores unless given);\n"
      "with several, N files at a time (1 unless given), each in a process of its own, the cores\n"
      "shared among them, the messages in argument order. The output is the same whatever N.\n"
      "Exit status 1 when an entity could not be exported or gave nothing, when a --only keyword\n"
      "or --names name matches no entity (each is named on standard error), and when the read\n"
      "reported an error, which writes nothing unless --keep-going; over several files the worst.",
      vdafs::run_export, true);
  output(exporting, "The mesh file (.obj, .stl, .ply, .glb or .gltf), or the folder of the outputs");
  // Letter case is ignored in the comparison, so STL passes as stl does.
  exporting->add_option("--format", m_options.geom.format, "obj, stl, ply, glb or gltf: the outputs' format in a folder")
      ->type_name("EXT")
      ->check(CLI::IsMember({"obj", "stl", "ply", "glb", "gltf"}, CLI::ignore_case));
  geometry_tolerance(exporting);
  selection(exporting);
  apply_transforms(exporting);
  exporting->add_flag("--ascii", m_options.geom.ascii, "Text STL rather than binary");
  // This fills the same m_options.jobs as elsewhere, but needs a help text of its own: for one
  // file the number means threads, and export_options() hands it on as such.
  jobs(exporting, "One file: the threads that mesh it (the cores unless given); several: files at a time (1 "
                  "unless given). The output is the same whatever N");
  keep_going(exporting);

  CLI::App* view = subcommand(
      "view", "One HTML page that shows the part in 3-D",
      "Writes OUT.html, a single page that works offline: three.js and the part as glTF are\n"
      "inlined and nothing is fetched. Orbit with the left button, pan with the right, zoom with\n"
      "the wheel; the legend toggles each keyword (coloured as in render) and fits the part.\n"
      "Pointing at an entity names it; clicking shows its values as dump gives them. The\n"
      "header's title and fields are shown in a panel, and faces' edges are drawn over the\n"
      "shading. Exit status 1, as for export, when an entity is left out (each is named), the\n"
      "selection misses, or the read reported an error (nothing written unless --keep-going);\n"
      "2 when this build has no three.js.",
      vdafs::run_view, false);
  output(view, "The page, OUT.html");
  geometry_tolerance(view);
  selection(view);
  apply_transforms(view);
  keep_going(view);

  CLI::App* render = subcommand(
      "render", "An SVG picture of a file",
      "Draws curves, circles, face boundaries with a few iso-parameter lines, free surfaces,\n"
      "points and MDI vectors, coloured by keyword, with a legend and a title from the header's\n"
      "project and part (else the file's name), fitted to the page. --shaded fills the faces'\n"
      "triangles, flat shaded and drawn back to front. Each drawn entity is one <path> with its\n"
      "name in data-entity. Exit status 1, as for export, when an entity is left out (each is\n"
      "named), the selection misses, or the read reported an error (nothing written unless\n"
      "--keep-going).",
      vdafs::run_render, false);
  output(render, "The picture, OUT.svg");
  render
      ->add_option_function<std::string>(
          "--view",
          [this](const std::string& name) {
            if (!vda_render_view_of(name, m_options.geom.view))
              throw CLI::ValidationError("--view", "takes iso, front, top or side");
          },
          "The direction of view (iso)")
      ->type_name("iso|front|top|side");
  render->add_flag("--shaded", m_options.geom.shaded, "Fill the faces, flat shaded");
  render
      ->add_option_function<std::string>(
          "--size",
          [this](const std::string& text) {
            int w = 0, h = 0;
            char x = 0, rest = 0;
            // sscanf() must fill exactly three of its four fields. 800x600 fills width, x and
            // height and stops there; 800x600px also fills `rest` and returns 4, and 800x returns
            // 2, so trailing text and a missing height are both refused. The count is tested
            // first, because the fields mean nothing without it.
            if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') ||
                w < vda_render_min_side || h < vda_render_min_side || w > vda_render_max_side ||
                h > vda_render_max_side)
              throw CLI::ValidationError("--size", "takes WIDTHxHEIGHT in pixels, 50 to 20000 each");
            m_options.geom.width = w;
            m_options.geom.height = h;
          },
          "The page in pixels (800x600)")
      ->type_name("WxH");
  geometry_tolerance(render);
  selection(render);
  apply_transforms(render);
  keep_going(render);

  CLI::App* convert = subcommand(
      "convert", "VDA-FS to and from STEP, IGES and BREP",
      "vdafs convert IN OUT (or IN -o OUT). The formats come from the extensions: .vda, .stp or\n"
      ".step, .igs or .iges, .brep; one side is a shape file, read and written by Open CASCADE.\n"
      "Curves, surfaces and faces become B-splines that equal them; faces a TOP joins are sewn\n"
      "into shells; GROUPs, sets and TLISTs become assemblies (STEP only). Read back, faces\n"
      "become FACE with SURF and CONS, shared edges TOP, free edges CURVE, assemblies GROUP.\n"
      "OUT appears only when the whole write succeeded. A summary on standard output says what\n"
      "became what; every entity approximated or left out is named on standard error with the\n"
      "reason. Exit status 1, as for export, when an entity is left out, the selection misses,\n"
      "the write fails, or the read reported an error (nothing written unless --keep-going);\n"
      "2 when IN cannot be read, an extension names no format, or this vdafs was built without\n"
      "Open CASCADE.",
      vdafs::run_convert, false);
  // The second word and -o are two ways to give the same thing; run() moves the word into
  // m_options.output and refuses a line that has both.
  output(convert, "The file to write, when not given as OUT");
  geometry_tolerance(convert, "Edge, sewing and approximation tolerance in model units (the header's, else 0.001)");
  selection(convert);
  keep_going(convert);

  CLI::App* dump = subcommand(
      "dump", "Every entity and its values as JSON",
      "Writes every entity in slot order as JSON: name, keyword and all values, references by\n"
      "the current name of their target (null when there is none), reals in the shortest form\n"
      "that reads back as the same double. When the read reported an error, it dumps what was\n"
      "read, names the error and exits 1.",
      vdafs::run_dump, false);
  text_output(dump, "Write here, atomically, not to standard output (- is standard output)");

  CLI::App* diff = subcommand(
      "diff", "Compare two files entity by entity",
      "Matches the entities of A and B by name and lists, in A's order, what was added,\n"
      "removed, renamed (same keyword and values under another name) or changed: keyword,\n"
      "counts, orders, parameters, coefficients, header fields, references and members.\n"
      "Reals are equal within the relative tolerance; record layout, sequence numbers and\n"
      "the spelling of numbers never count. Exit status: 0 equal, 1 different, 2 a file\n"
      "cannot be read.",
      vdafs::run_diff, true);
  // Fills m_options.tolerance, a relative figure, whereas geometry_tolerance() fills
  // geom.tolerance, a length. There is no positive_length() here, so the test for zero made there
  // does not apply.
  diff->add_option_function<std::string>(
          "--tolerance",
          [this](const std::string& text) {
            if (!vdafs::parse_tolerance(text.c_str(), m_options.tolerance))
              throw CLI::ValidationError("--tolerance", "needs a relative tolerance, a number from 0 up");
          },
          "Relative difference of reals taken as equal (1e-9)")
      ->type_name("REL");
  diff->add_flag("--json", m_options.json, "The differences as JSON");

  CLI::App* fix = subcommand(
      "fix", "Repair the record layout of a broken file",
      "Takes lines without sequence numbers as text and numbers them anew, cuts lines longer\n"
      "than 72 columns at their last delimiter, renumbers sequence numbers out of order or\n"
      "damaged, turns tabs outside names into blanks and adds a missing END; geometry is not\n"
      "touched. Each repair is listed on standard error as FILE:LINE: fixed: what, and what\n"
      "cannot be repaired as check lists it, placed at the input line. Then the file is\n"
      "written as rewrite writes it, every real with the digits that read back as itself.\n"
      "An error the repair cannot mend (a statement cut short, statements lost) writes\n"
      "nothing unless --keep-going. The input is never changed. Exit status: 0 all repaired,\n"
      "1 problems remain, 2 the file cannot be read or holds no statement.",
      vdafs::run_fix, false);
  text_output(fix, "Write here, atomically, not to standard output (- is standard output)");
  keep_going(fix);

  CLI::App* audit = subcommand(
      "audit", "One report row per file of whole folders",
      "vdafs audit DIR... --report REPORT.csv|REPORT.json. Walks each DIR (a FILE is audited\n"
      "alone) in name order, the same on every machine, and writes one row per entry: path,\n"
      "size, records, status, reason, the header's generating system and date, the entities\n"
      "per keyword, errors and warnings (problems past the reader's cap count as errors),\n"
      "the first three problems at LINE:COLUMN (from 1), and whether `vdafs fix` would repair\n"
      "every problem. Status: clean (no problem), repairable (fix repairs every problem),\n"
      "problems (fix leaves some), unreadable (cannot be opened, holds no VDA-FS record, or\n"
      "its worker died: the reason says which), skipped (a symbolic link, never followed:\n"
      "one inside DIR has its target listed where it lies, one out of DIR is not entered).\n"
      "Files are read in -j worker processes, so a file that kills its worker is a row, not\n"
      "the end of the audit; rows reach the report in walk order as they are done, through a\n"
      "bounded window. The report appears, whole, when the audit ends (CSV with a header line,\n"
      "or one JSON array, a row a line); it may not lie in a DIR. A bar shows on a terminal.\n"
      "Exit status: 0 every file clean, 1 any other row (links aside) or a failed report,\n"
      "2 a wrong command line.",
      vdafs::run_audit, true);
  audit->add_option("--report", m_options.report, "The report: .csv or .json")->type_name("REPORT")->required();
  jobs(audit, "Files read at a time, each worker a process of its own (1 unless given); the rows stay in "
              "walk order");
  timeout(audit);

  CLI::App* convert_all = subcommand(
      "convert-all", "Convert whole folders, mirroring their tree",
      "vdafs convert-all DIR OUT --to step|iges|vda. Converts every file under DIR (walked as\n"
      "audit walks it) to OUT/same/folders/NAME.step (.iges, .vda: a .vda or .vdafs extension\n"
      "is replaced, any other kept before it; files of a folder that would share an output,\n"
      "as part.vda and part.VDA, never do: the first in byte order keeps the name, the others\n"
      "keep their whole name before the format's extension), as `vdafs convert` would, making\n"
      "the folders.\n"
      "Each output is written in a hidden folder beside it and renamed into place, so a run\n"
      "that is stopped leaves no partial output; the next run at that output removes what the\n"
      "stopped one left. A file whose output is newer than it is skipped, so a second run\n"
      "resumes. OUT and DIR may not lie in each other. --report writes one row per file\n"
      "(status converted, skipped, failed or unreadable, with the reason and the entities\n"
      "converted, approximated and left out); standard error names every file not converted\n"
      "whole.\n"
      "Exit status: 0 every file converted or skipped, 1 any failed, unreadable or with\n"
      "entities left out, 2 a wrong command line or no Open CASCADE in this vdafs.",
      vdafs::run_convert_all, true);
  convert_all
      ->add_option_function<std::string>(
          "--to",
          [this](const std::string& to) {
            if (to != "step" && to != "iges" && to != "vda") throw CLI::ValidationError("--to", "takes step, iges or vda");
            m_options.to = to;
          },
          "The format to write")
      ->type_name("step|iges|vda")
      ->required();
  convert_all->add_option("--report", m_options.report, "One row per file: .csv or .json")->type_name("REPORT");
  jobs(convert_all, "Files converted at a time, each worker a process of its own (1 unless given)");
  timeout(convert_all);

  // Declared directly, so it has no entry in m_commands. run() answers `vdafs help SUBCOMMAND`
  // before parsing; the declaration puts help into the listing and the completion, and lets a bare
  // `vdafs help` parse.
  CLI::App* help = m_app.add_subcommand("help", "Tell more about a subcommand: vdafs help SUBCOMMAND");
  help->add_option("SUBCOMMAND", m_help_topic, "The subcommand");
  // Set last: subcommands take their parent's footer when they are added.
  m_app.footer("FILE may be - for standard input. `vdafs help SUBCOMMAND` or `vdafs SUBCOMMAND --help`\n"
               "tells more.");
}

// Works in stages: the first word is checked by hand, CLI parses the line, requests that run no
// command are answered, and last the FILE words are gathered and counted before the command's
// function gets m_options. The counts depend on that order, since leftover words can still add
// FILEs after the parse. The return value is the exit status.
int Interface::run(int argc, char** argv) {
  if (argc < 2) {
    // Help that was not asked for goes to standard error with a failing status; help that was
    // asked for goes to standard output.
    std::cerr << m_app.help();
    return vdafs::status_unreadable;
  }
  // A first word that names no subcommand would be taken as a stray FILE.
  const std::string first = argv[1];
  // Words that begin with a dash are left to the parser, as is an empty one. `vdafs chek a.vda`
  // stops here, with the misspelt word in the message.
  if (!first.empty() && first[0] != '-' && !find(first))
    return usage_error(nullptr, "unknown subcommand '" + first + "'");
  // `vdafs help SUBCOMMAND` shows what `vdafs SUBCOMMAND --help` shows.
  if (first == "help" && argc > 2) {
    const CLI::App* topic = find(argv[2]);
    if (!topic || topic->get_name() == "help")
      return usage_error(nullptr, std::string("unknown subcommand '") + argv[2] + "'");
    std::cout << topic->help(m_app.get_name());
    return vdafs::status_ok;
  }
  // CLI reports requests for help and version as exceptions derived from ParseError, so their
  // handlers must stand before the general one, which would print them as usage errors. exit()
  // prints the text asked for and returns the status.
  try {
    m_app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return m_app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return m_app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return m_app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Finds the subcommand CLI had entered when it failed, so that the hint names that one's help.
    // It stays null when the error came before any subcommand.
    const CLI::App* sub = nullptr;
    for (const Command& c : m_commands)
      if (c.app->parsed()) sub = c.app;
    return usage_error(sub, e.what());
  }
  if (m_bash_completion || m_manual_page) {
    m_bash_completion ? print_bash_completion() : print_manual_page();
    return vdafs::status_ok;
  }
  if (m_app.get_subcommand("help")->parsed()) {
    std::cout << m_app.help();
    return vdafs::status_ok;
  }
  for (const Command& c : m_commands) {
    if (!c.app->parsed()) continue;
    const std::string name = c.app->get_name();
    bool files_only = false;  // past "--" every word is a FILE
    // allow_extras() leaves here the words CLI did not place. Take the leftovers -, -- and -x.vda:
    // the first is a single character and so a FILE, standard input; the second sets files_only
    // and is dropped itself; the third is then a FILE although it begins with a dash. Without the
    // -- before it, -x.vda is refused as an unknown option.
    for (const std::string& extra : c.app->remaining()) {
      if (files_only || extra.size() < 2 || extra[0] != '-') {
        m_options.files.push_back(extra);
      } else if (extra == "--") {
        files_only = true;
      } else {
        return usage_error(c.app, "unknown option '" + extra + "' for " + name);
      }
    }
    if (m_options.files.empty()) return usage_error(c.app, name + " needs a FILE");
    if (name == "diff" && m_options.files.size() != 2) return usage_error(c.app, "diff takes two FILEs");
    if (name == "convert" && m_options.files.size() > 2) return usage_error(c.app, "convert takes IN and OUT");
    if (name == "convert-all" && m_options.files.size() != 2) return usage_error(c.app, "convert-all takes DIR and OUT");
    // `convert part.vda part.step` leaves part.vda alone in files and part.step in output, the
    // same state as with `-o part.step`. OUT has to leave the list, or the test for one FILE below
    // would refuse the line.
    if (name == "convert" && m_options.files.size() == 2) {
      if (!m_options.output.empty()) return usage_error(c.app, "convert takes OUT or -o OUT, not both");
      m_options.output = m_options.files.back();
      m_options.files.pop_back();
    }
    if (!c.many_files && m_options.files.size() > 1) return usage_error(c.app, name + " takes one FILE");
    // A result other than zero is the exit status of a refusal. The call has to come after OUT was
    // moved above, or convert's second word would not yet be in m_options.output.
    if (int refused = vdafs::refuse_input_as_output(m_options)) return refused;
    if (name == "check" && m_options.geom.geometry) return vdafs::run_check_geometry(m_options);
    return c.run(m_options);
  }
  std::cerr << m_app.help();
  return vdafs::status_unreadable;
}

// Completes subcommands, then each subcommand's options, then file names.
void Interface::print_bash_completion() const {
  // `cases` collects one branch of the script's case statement for each subcommand, help included.
  // CLI gives option names without their dashes, so these are put back here; the positional FILE
  // has neither a long nor a short name and adds no word.
  std::string subcommands, cases;
  for (const CLI::App* sub : m_app.get_subcommands([](const CLI::App*) { return true; })) {
    subcommands += (subcommands.empty() ? "" : " ") + sub->get_name();
    std::string words;
    for (const CLI::Option* option : sub->get_options()) {
      for (const std::string& name : option->get_lnames()) words += " --" + name;
      for (const std::string& name : option->get_snames()) words += " -" + name;
    }
    // A literal $commands, which bash expands when the script runs, so `vdafs help` completes to
    // the subcommands. It needs its leading blank because the next line cuts off the first
    // character.
    if (sub->get_name() == "help") words = " $commands";
    // Every word was added with a blank before it, and substr(1) drops the first one. An empty
    // list takes substr(0) instead, since substr(1) on an empty string throws.
    cases += "    " + sub->get_name() + ") words=\"" + words.substr(words.empty() ? 0 : 1) + "\" ;;\n";
  }
  // The script goes by position: word 1 is completed from the subcommands and the global options,
  // later words from the branch chosen by word 1, or from file names when the current word does
  // not begin with a dash. --help, --help-all and --version are spelled out here and not read from
  // m_app, so a new global option must be added to this text too.
  std::cout << "# bash completion for vdafs, made by `vdafs --bash-completion`\n"
               "_vdafs() {\n"
               "  local cur=${COMP_WORDS[COMP_CWORD]} commands=\"" << subcommands << "\" words\n"
               "  if ((COMP_CWORD == 1)); then\n"
               "    COMPREPLY=($(compgen -W \"$commands --help --help-all --version\" -- \"$cur\"))\n"
               "    return\n"
               "  fi\n"
               "  case ${COMP_WORDS[1]} in\n"
            << cases
            << "    *) words=\"\" ;;\n"
               "  esac\n"
               "  if [[ $cur == -* || ${COMP_WORDS[1]} == help ]]; then\n"
               "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
               "  else\n"
               "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
               "  fi\n"
               "}\n"
               "complete -o filenames -F _vdafs vdafs\n";
}

// Text as troff shows it: backslashes and hyphens escaped, no line taken
// for a request.
std::string troff(const std::string& text) {
  std::string out;
  // Starts true because the text may open an output line. There a period or an apostrophe would
  // make troff read the line as a request, so the zero-width \& goes before it: `.stl files`
  // becomes `\&.stl files`. A newline in the text sets the flag again.
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    line_start = c == '\n';
  }
  return out;
}

void Interface::print_manual_page() const {
  // The literals are troff already and are written raw, while descriptions and footers from the
  // declarations go through troff(). Passing the literals through it as well would print their \fB
  // and \fR as visible text.
  std::cout << ".TH VDAFS 1 \"\" \"vdafs " VDAFS_VERSION "\" \"User Commands\"\n"
               ".SH NAME\nvdafs \\- read, check, repair, show and convert VDA\\-FS files\n"
               ".SH SYNOPSIS\n.B vdafs\n.I SUBCOMMAND\n[\\fIOPTIONS\\fR] \\fIFILE\\fR...\n.br\n"
               ".B vdafs help\n.I SUBCOMMAND\n.SH DESCRIPTION\n"
            << troff(m_app.get_description()) << "\n.PP\n" << troff(m_app.get_footer())
            << "\nEvery subcommand takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR.\n.SH SUBCOMMANDS\n";
  for (const Command& c : m_commands) {
    std::cout << ".SS \"vdafs " << c.app->get_name() << " [OPTIONS] FILE" << (c.many_files ? "..." : "") << "\"\n"
              << troff(c.app->get_description()) << ".\n.PP\n" << troff(c.app->get_footer()) << '\n';
    for (const CLI::Option* option : c.app->get_options()) {
      // The test for a positional must come first: FILE has no long name, and front() on an empty
      // list is undefined. For the same reason each option with dashes needs a long name. The help
      // options are skipped because the page has already named --help for all subcommands.
      if (!option->nonpositional() || option->get_lnames().front().rfind("help", 0) == 0) continue;
      std::string names;
      for (const std::string& name : option->get_snames()) names += "\\fB\\-" + troff(name) + "\\fR, ";
      for (const std::string& name : option->get_lnames()) names += "\\fB\\-\\-" + troff(name) + "\\fR, ";
      // Cuts off the comma and blank after the last name. For jobs this leaves `\fB\-j\fR,
      // \fB\-\-jobs\fR`.
      names.resize(names.size() - 2);
      const std::string type = option->get_type_name();
      std::cout << ".TP\n" << names << (type.empty() ? "" : " \\fI" + troff(type) + "\\fR") << '\n'
                << troff(option->get_description()) << '\n';
    }
  }
  // Fixed text, not drawn from the declarations: a change in what a status means has to be made
  // here as well as in the subcommands' details.
  std::cout << ".SH \"EXIT STATUS\"\n0: done, nothing to report. 1: problems found, an entity left out, a failed\n"
               "write, or a read that reported an error. 2: a file cannot be read, or the command\n"
               "line is wrong (an unknown option, a bad value, an output naming an input).\n"
               ".SH FILES\nThe bash completion is what \\fBvdafs \\-\\-bash\\-completion\\fR prints.\n";
}

}  // namespace

int main(int argc, char** argv) {
  Interface interface;
  const int status = interface.run(argc, argv);
  // A report lost to a full disk or a closed pipe is no success. A command
  // that failed has said why already.
  errno = 0;
  // The stream is emptied into stdout first, and fflush() then hands stdout's buffer to the
  // system; the other way round, text the stream still held would escape the check. errno was
  // cleared so that an older error is not taken for the cause.
  std::cout.flush();
  const bool lost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  // A command's own failing status is returned unchanged; status_ok alone gives way to
  // status_problems when output was lost.
  if (!lost || status != vdafs::status_ok) return vdafs::end_process(status);
  std::cerr << "vdafs: standard output: " << vdafs::write_failure() << '\n';
  return vdafs::end_process(vdafs::status_problems);
}
