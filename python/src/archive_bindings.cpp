// The rows of an archive's audit and migration: audit_file, convert_file
// and their CSV headers, as `vdafs audit` and `vdafs convert-all` compute
// and render them. The GIL is released while a file is worked on; the
// library's own work is serialized within the process (library_lock).
#include "archive_bindings.h"

#include "audit_row.h"
#include "worker_pool.h"
#ifdef VDA_PYTHON_ARCHIVE_CONVERT
#include "convert_row.h"
#endif

namespace vdapy {

namespace {

// Paths and texts as the file system gives them: bytes that are no UTF-8
// come back as the surrogates os.fsdecode makes.
py::str text(const std::string& bytes) {
  // With "surrogateescape" each byte that does not decode becomes one lone surrogate, U+DC00 plus
  // the byte: a stray 0xE9 turns into U+DCE9. Where the file system encoding is UTF-8 with that
  // same handler, `file_system_path` turns it back into 0xE9, so a path taken from a row can be
  // passed in again.
  PyObject* decoded = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  // A null result means that Python's error indicator is already set; `error_already_set` takes
  // that error over and pybind11 raises it in the caller.
  if (!decoded) throw py::error_already_set();
  // The decoder returned a new reference, so it is stolen here; borrowing it would leak one string
  // per call.
  return py::reinterpret_steal<py::str>(decoded);
}

// A path as the file system takes it: str (surrogates of undecodable bytes
// included), bytes or os.PathLike, through os.fsencode.
std::string file_system_path(const py::object& path) {
  // `os.fsencode` raises TypeError for anything but str, bytes or a path object. The cast copies
  // the bytes into a string of our own, which is what lets callers use the path after giving up
  // the GIL.
  return py::bytes(py::module_::import("os").attr("fsencode")(path)).cast<std::string>();
}

// Builds Python objects throughout, so the caller must hold the GIL.
py::dict audit_dict(const vdafs::AuditRow& row) {
  py::dict out;
  out["path"] = text(row.path);
  out["size"] = row.size;
  out["records"] = row.records;
  out["status"] = row.status;
  // Goes through `text` because pybind11's own string conversion decodes strictly and would raise
  // on bytes that are not UTF-8.
  out["reason"] = text(row.reason);
  out["system"] = text(row.system);
  out["date"] = text(row.date);
  py::dict keywords;
  for (const auto& [keyword, count] : row.keywords) keywords[text(keyword)] = count;
  out["keywords"] = keywords;
  out["errors"] = row.errors;
  out["warnings"] = row.warnings;
  py::list problems;
  for (const vdafs::RowProblem& p : row.first_problems) {
    py::dict problem;
    problem["line"] = p.line;
    problem["column"] = p.column;
    problem["severity"] = p.severity;
    problem["code"] = p.code;
    problem["message"] = text(p.message);
    problems.append(problem);
  }
  out["first_problems"] = problems;
  out["fix_repairs"] = row.fix_repairs;
  // Both renderings come from the row as it stands now, so every change to the row has to be made
  // before this function is called.
  out["csv"] = text(vdafs::audit_csv(row));
  out["json"] = text(vdafs::audit_json(row));
  return out;
}

#ifdef VDA_PYTHON_ARCHIVE_CONVERT
// The conversion counterpart of `audit_dict`, under the same conditions: GIL held, row complete.
py::dict convert_dict(const vdafs::ConvertRow& row) {
  py::dict out;
  out["source"] = text(row.source);
  out["target"] = text(row.target);
  out["to"] = row.to;
  out["size"] = row.size;
  out["status"] = row.status;
  out["reason"] = text(row.reason);
  out["converted"] = row.converted;
  out["approximated"] = row.approximated;
  out["left_out"] = row.left_out;
  out["csv"] = text(vdafs::convert_csv(row));
  out["json"] = text(vdafs::convert_json(row));
  return out;
}
#endif

}  // namespace

// The conversion functions are registered only when VDA_PYTHON_ARCHIVE_CONVERT is defined; without
// it the module lacks those attributes altogether.
void bind_archive(py::module_& m) {
  m.def(
      "audit_file",
      [](const py::object& path_object) {
        // Converted while the GIL is still held, since `os.fsencode` runs Python code.
        const std::string path = file_system_path(path_object);
        // Declared outside the inner block so that it outlives the release and can be turned into
        // a dict afterwards.
        vdafs::AuditRow row;
        {
          // Until the closing brace other Python threads run, so nothing in this block may touch a
          // Python object. The destructor takes the GIL back, also when the call throws.
          py::gil_scoped_release released;
          row = vdafs::audit_file(path);
        }
        return audit_dict(row);
      },
      py::arg("path"),
      "The audit row of one file, as `vdafs audit` writes it: a dict keyed by the\n"
      "report's columns, plus 'csv' (the row as one CSV line) and 'json' (one JSON\n"
      "object). Never raises for a bad file: status 'unreadable' with the reason.");
  m.def("audit_csv_header", &vdafs::audit_csv_header, "The CSV header line of the audit report.");
  m.def("overtime_reason", &vdafs::overtime_reason, py::arg("seconds"),
        "Why a file that took longer than `seconds` was stopped, as the rows of\n"
        "`vdafs audit --timeout` and `vdafs convert-all --timeout` say it.");
  m.def(
      "audit_row_of",
      [](const py::object& path_object, const std::string& status, const std::string& reason) {
        const std::string path = file_system_path(path_object);
        // Only the exact status "skipped" selects `skipped_row`; every other text, "unreadable"
        // included, starts from `stopped_row`.
        vdafs::AuditRow row = status == "skipped" ? vdafs::skipped_row(path, reason) : vdafs::stopped_row(path, reason);
        // The caller's status replaces the one the helper gave, unchecked, and before `audit_dict`
        // renders the CSV and JSON texts from the row.
        row.status = status;
        return audit_dict(row);
      },
      py::arg("path"), py::arg("status"), py::arg("reason"),
      "The audit row of an entry no file's audit gave: a link or other entry the\n"
      "walk does not read (status 'skipped'), or a file whose work stopped\n"
      "('unreadable'), as `vdafs audit` writes it.");
#ifdef VDA_PYTHON_ARCHIVE_CONVERT
  m.def(
      "convert_file",
      [](const py::object& source_object, const py::object& target_object, const std::string& to, bool resume) {
        // Both paths become plain strings before the GIL goes.
        const std::string source = file_system_path(source_object), target = file_system_path(target_object);
        vdafs::ConvertRow row;
        {
          // Same pattern as in `audit_file`: only C++ values are used until the block ends.
          py::gil_scoped_release released;
          row = vdafs::convert_file(source, target, to, resume);
        }
        return convert_dict(row);
      },
      py::arg("src"), py::arg("dst"), py::arg("to"), py::arg("resume") = true,
      "Converts one VDA-FS file to 'step', 'iges' or 'vda' as `vdafs convert-all`\n"
      "does: atomically, dst's folder made if needed, skipped (status 'skipped')\n"
      "when resume and dst is newer than src. The row as a dict with 'csv' and\n"
      "'json'; status 'converted', 'skipped', 'failed' or 'unreadable' with the reason.");
  m.def("convert_csv_header", &vdafs::convert_csv_header, "The CSV header line of the conversion report.");
  m.def(
      "convert_row_of",
      [](const py::object& source_object, const py::object& target_object, const std::string& to,
         const std::string& status, const std::string& reason) {
        // Unlike `convert_file`, this keeps the GIL throughout, as the path conversions run inside
        // the same expression.
        return convert_dict(vdafs::convert_row_of(file_system_path(source_object), file_system_path(target_object), to,
                                                  status, reason));
      },
      py::arg("src"), py::arg("dst"), py::arg("to"), py::arg("status"), py::arg("reason"),
      "The conversion row of a source no conversion gave: a link the walk does\n"
      "not read, or a file whose conversion stopped, as `vdafs convert-all` writes it.");
  m.def(
      "convert_output_name",
      [](const py::object& folder, const py::object& name, const std::string& to, const py::object& in_folder) {
        // The folder's names as the walk holds them: str, as os.listdir gives.
        auto listed = [&in_folder](const std::string& candidate) { return in_folder(text(candidate)).cast<bool>(); };
        std::string taken_by;
        // The GIL stays held here because `listed` calls back into Python. The result is stored
        // first since the call also fills `taken_by`; inside the `make_tuple` arguments, whose
        // evaluation order is unspecified, `taken_by` could be read too early.
        const std::string output =
            vdafs::convert_output_name(file_system_path(folder), file_system_path(name), to, listed, taken_by);
        return py::make_tuple(text(output), text(taken_by));
      },
      py::arg("folder"), py::arg("name"), py::arg("to"), py::arg("in_folder"),
      "The name the conversion of the file name, in folder, gets in the mirrored\n"
      "folder, as `vdafs convert-all` names it: (output, ''); or ('', other) when\n"
      "every name its output could take is the other file's of the folder.\n"
      "in_folder(entry) tells whether an entry (str) is listed in the folder.");
  m.def(
      "remove_partial_folder", [](const py::object& target) { vdafs::remove_partial_folder(file_system_path(target)); },
      py::arg("dst"), "Removes what a stopped conversion to dst left in its working folder.");
#endif
}

}  // namespace vdapy
