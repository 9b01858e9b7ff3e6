// vdafs: inspect, check, rewrite and dump VDA-FS files.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "commands.h"
#include "geom_commands.h"

namespace {

using vdafs::Options;

struct Subcommand {
  const char* usage;
  const char* summary;
  const char* details;
  int (*run)(const Options&);
  bool many_files;
};

const std::map<std::string, Subcommand>& subcommands() {
  static const std::map<std::string, Subcommand> table = {
      {"info",
       {"vdafs info FILE... [--quiet]", "show the header, tolerances and entity counts",
        "Prints the header's fields, the two tolerances, the number of records, the number of\n"
        "entities of each keyword, of sets and of groups, and how many problems `check` lists.\n",
        vdafs::run_info, true}},
      {"check",
       {"vdafs check FILE... [--json] [--quiet] [--geometry [--tolerance MM]]", "list every problem of a file",
        "Lists each problem as FILE:SEQUENCE:COLUMN: severity: message, where SEQUENCE is the\n"
        "record's sequence number. Exit status: 0 nothing to report, 1 problems, 2 a file\n"
        "cannot be opened or holds no record (the worst over all files).\n"
        "--geometry adds, as warnings, what the shapes say at the tolerance (the header's, else\n"
        "0.01): CURVE segments and SURF patches that part, a CONS that strays from its 3-D curve\n"
        "or leaves its surface's range, FACE loops that do not close, a CIRCLE whose V and W are\n"
        "not orthonormal.\n",
        vdafs::run_check, true}},
      {"rewrite",
       {"vdafs rewrite FILE [-o OUT] [--geometric-precision N] [--parametric-precision N] [--lossless]",
        "write a file back in the canonical layout",
        "Reads the file and writes it with the library's writer: fresh sequence numbers, the\n"
        "canonical record layout. --lossless writes every real with the fewest digits that read\n"
        "back as the same double (0.1 as 0.1, -0.0 as -0.), whatever the precisions say. With -o\n"
        "the output appears only when the write succeeded.\n",
        vdafs::run_rewrite, false}},
      {"export",
       {"vdafs export FILE -o OUT [--tolerance MM] [--only KEYWORDS] [--names N1,N2] [--apply-transforms] [--ascii]",
        "meshes and polylines as OBJ, STL or PLY",
        "The format comes from OUT's extension: .obj (faces and free surfaces as triangles with\n"
        "normals, curves as l polylines, points as p, a group per entity), .stl (binary, triangles\n"
        "only; --ascii for text) or .ply (binary, with edges for curves). A SURF that a FACE trims\n"
        "is exported through its faces; a SURF no FACE uses is exported whole. The tolerance is\n"
        "the largest distance of a triangle or segment from the true shape: the header's, else\n"
        "0.01. --only takes keywords (FACE,CURVE), --names entity names; --apply-transforms maps\n"
        "the entities that TLIST statements name by their TMAT. Exit status 1 when an entity could\n"
        "not be exported (each is named on standard error).\n",
        vdafs::run_export, false}},
      {"render",
       {"vdafs render FILE -o OUT.svg [--view iso|front|top|side] [--shaded] [--size WxH] [--only KEYWORDS] [--names N1,N2] [--apply-transforms]",
        "an SVG picture of a file",
        "Draws curves, circles, face boundaries with a few iso-parameter lines, free surfaces,\n"
        "points and MDI vectors, coloured by keyword, with a legend and the header's title, fitted\n"
        "to the page (800x600 unless --size). --shaded fills the faces' triangles, flat shaded and\n"
        "drawn back to front. Each drawn entity is one <path> with its name in data-entity.\n",
        vdafs::run_render, false}},
      {"dump",
       {"vdafs dump FILE [-o OUT] [--quiet]", "every entity and its values as JSON",
        "Writes every entity in slot order as JSON: name, keyword and all values, references by\n"
        "the current name of their target (null when there is none), reals in the shortest form\n"
        "that reads back as the same double.\n",
        vdafs::run_dump, false}},
      {"diff",
       {"vdafs diff A B [--tolerance REL] [--json]", "compare two files entity by entity",
        "Matches the entities of A and B by name and lists, in A's order, what was added,\n"
        "removed, renamed (same keyword and values under another name) or changed: keyword,\n"
        "counts, orders, parameters, coefficients, header fields, references and members.\n"
        "Reals are equal within the relative tolerance (default 1e-9); record layout, sequence\n"
        "numbers and the spelling of numbers never count. Exit status: 0 equal, 1 different,\n"
        "2 a file cannot be read.\n",
        vdafs::run_diff, true}},
      {"fix",
       {"vdafs fix FILE [-o OUT] [--quiet]", "repair the record layout of a broken file",
        "Takes lines without sequence numbers as text and numbers them anew, cuts lines longer\n"
        "than 72 columns at their last delimiter, renumbers sequence numbers out of order or\n"
        "damaged, turns tabs outside names into blanks and adds a missing END; geometry is not\n"
        "touched. Each repair is listed on standard error as FILE:LINE: fixed: what, and what\n"
        "cannot be repaired as check lists it, placed at the input line. Then the file is\n"
        "written as rewrite writes it. The input is never changed. Exit status: 0 all\n"
        "repaired, 1 problems remain, 2 the file cannot be read.\n",
        vdafs::run_fix, false}},
  };
  return table;
}

void print_usage(std::ostream& out) {
  out << "usage: vdafs SUBCOMMAND [OPTIONS] FILE...\n\n"
         "Subcommands:\n";
  for (const auto& [name, command] : subcommands()) {
    out << "  " << name << std::string(10 - name.size(), ' ') << command.summary << '\n';
  }
  out << "\nFILE may be - for standard input. `vdafs help SUBCOMMAND` tells more.\n"
         "Options: --help, --version.\n";
}

int usage_error(const std::string& message) {
  std::cerr << "vdafs: " << message << "\n(see `vdafs --help`)\n";
  return vdafs::status_unreadable;
}

bool parse_count(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno || end == text || *end || parsed < 0 || parsed > 767) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    print_usage(std::cerr);
    return vdafs::status_unreadable;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    print_usage(std::cout);
    return vdafs::status_ok;
  }
  if (first == "--version") {
    std::cout << "vdafs " << VDAFS_VERSION << '\n';
    return vdafs::status_ok;
  }
  if (first == "help") {
    if (argc < 3) {
      print_usage(std::cout);
      return vdafs::status_ok;
    }
    auto it = subcommands().find(argv[2]);
    if (it == subcommands().end()) return usage_error(std::string("unknown subcommand '") + argv[2] + "'");
    std::cout << "usage: " << it->second.usage << "\n\n" << it->second.details;
    return vdafs::status_ok;
  }
  auto command = subcommands().find(first);
  if (command == subcommands().end()) return usage_error("unknown subcommand '" + first + "'");

  Options options;
  bool files_only = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* option) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)option;
      return argv[++i];
    };
    if (files_only || arg == "-" || arg.empty() || arg[0] != '-') {
      options.files.push_back(arg);
    } else if (arg == "--") {
      files_only = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << "usage: " << command->second.usage << "\n\n" << command->second.details;
      return vdafs::status_ok;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--json" && (first == "check" || first == "diff")) {
      options.json = true;
    } else if (arg == "--tolerance" && first == "diff") {
      const char* text = value("--tolerance");
      if (!text || !vdafs::parse_tolerance(text, options.tolerance))
        return usage_error("--tolerance needs a relative tolerance, a number from 0 up");
    } else if ((arg == "-o" || arg == "--output") && (first == "rewrite" || first == "dump" || first == "fix")) {
      const char* out = value("-o");
      if (!out) return usage_error("-o needs a file name");
      options.output = out;
    } else if (arg == "--lossless" && first == "rewrite") {
      options.lossless = true;
    } else if ((arg == "--geometric-precision" || arg == "--parametric-precision") && first == "rewrite") {
      const char* text = value(arg.c_str());
      int digits = 0;
      if (!text || !parse_count(text, digits)) return usage_error(arg + " needs a number of digits from 0 to 767");
      (arg == "--geometric-precision" ? options.geometric_precision : options.parametric_precision) = digits;
    } else if (std::string error; int taken = vdafs::parse_geom_option(first, i, argc, argv, options, error)) {
      if (taken < 0) return usage_error(error);
    } else {
      return usage_error("unknown option '" + arg + "' for " + first);
    }
  }
  if (options.files.empty()) return usage_error(first + " needs a FILE");
  if (!command->second.many_files && options.files.size() > 1)
    return usage_error(first + " takes one FILE");
  if (first == "diff" && options.files.size() != 2) return usage_error("diff takes two FILEs");
  if (first == "check" && vdafs::geom_options().geometry) return vdafs::run_check_geometry(options);
  return command->second.run(options);
}
