// vda.File, vda.read, diagnostics and writing.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bindings.h"

namespace vdapy {

namespace {

// `file` comes from the caller. The texts are copied as bytes here, and the Python properties in
// bind_file turn message, name and keyword into str through latin1.
Diagnostic diagnostic_of(const std::string& file, const vdaDiagnostic& d) {
  Diagnostic out;
  out.file = file;
  out.line = d.line;
  out.sequence = d.sequence;
  out.column = d.column;
  out.severity = vda_severity_name(d.severity());
  out.code = vda_diagnostic_code(d);
  out.message = d.message().str();
  out.name = d.name.str();
  out.keyword = d.keyword.str();
  return out;
}

// What the tool reports for a file: the read's diagnostics and the geometry
// checks, in record order, those without a place last.
std::vector<vdaDiagnostic> problems(const vdaFile& file) {
  // The library fills its own array type; the copy into a vector gives check() a list of its own
  // to walk.
  vdaDiagnosticcoDynArr found;
  vda_file_problems(file, found);
  return std::vector<vdaDiagnostic>(found.begin(), found.end());
}

// A new empty file; the file that was current stays current.
// KeyError carries the key as the caller gave it.
[[noreturn]] void missing(const py::object& key) {
  // Setting the object itself, not a formatted text, lets a handler find the original key in
  // args[0]. The throw then carries the pending Python error through the C++ frames.
  PyErr_SetObject(PyExc_KeyError, key.ptr());
  throw py::error_already_set();
}


// Returns the result of vdaFile::read; zero makes the caller raise ReadError. The redirect lasts
// until this function returns, so it covers the whole read.
int read_into(vdaFile& file, std::istream& in) {
  vdaMessageRedirect quiet;  // the reports are in the diagnostics
  return file.read(in, std::cerr);
}

// Sorts `source` into a path or a text, and a non-null `path` then selects the disk branch. A str
// without a line break counts as a path: "part.vda" is opened, "a\nb" is parsed. One line of text
// therefore has to come as bytes.
py::object read(const py::object& source, bool strict) {
  std::string content;
  std::unique_ptr<PathArg> path;
  if (PyBytes_Check(source.ptr()) || PyByteArray_Check(source.ptr()) || PyMemoryView_Check(source.ptr())) {
    // Gives one bytes object for all three kinds of input. The call returns a new reference, which
    // the steal takes over, or null with the Python error already set.
    py::object bytes = py::reinterpret_steal<py::object>(PyBytes_FromObject(source.ptr()));
    if (!bytes) throw py::error_already_set();
    content = bytes.cast<std::string>();
  } else if (PyUnicode_Check(source.ptr())) {
    const std::string s = source.cast<std::string>();
    // A file name that itself holds a line break can still be read as an os.PathLike, since that
    // branch does not make this test.
    if (s.find('\n') != std::string::npos || s.find('\r') != std::string::npos) {
      content = text(source, "the text");
    } else {
      path = std::make_unique<PathArg>(path_arg(source));
    }
  } else if (py::hasattr(source, "__fspath__")) {
    path = std::make_unique<PathArg>(path_arg(source));
  } else {
    throw py::type_error(std::string("read() takes a path or the text of a file, not ") + Py_TYPE(source.ptr())->tp_name);
  }

  // Made before the read so that errors can use its label. Until the return this is the local
  // owner, so a throw below also frees the half-read file.
  StatePtr state = new_state(path ? path->label : std::string("<text>"));
  int connected = 0;
  if (path) {
    struct stat info {};
    // Tested before the open because a stream may open a directory and fail only when reading,
    // which would then look like a file without records. EISDIR gives Python's IsADirectoryError.
    if (::stat(path->bytes.c_str(), &info) != 0) raise_os_error(errno, *path);
    if (S_ISDIR(info.st_mode)) raise_os_error(EISDIR, *path);
    std::ifstream in(path->bytes, std::ios::binary);
    // The C++ standard does not promise that a failed stream open sets errno, so EIO stands in
    // when it is zero.
    if (!in) raise_os_error(errno ? errno : EIO, *path);
    connected = read_into(state->file(), in);
  } else {
    std::istringstream in(content);
    connected = read_into(state->file(), in);
  }
  if (!connected) {
    // Records that are there but unreadable: their fault has a place.
    const vdaDiagnosticcoDynArr& met = state->file().diagnostics().entries();
    // The first diagnostic explains the failure best when it is about a real record, so its line,
    // sequence and column go into the error. An empty list or vdaDiagNoRecord falls through to the
    // general message.
    if (!met.empty() && met[0].kind != vdaDiagNoRecord)
      raise_at(exceptions().read_error, state->label(), met[0].sequence, met[0].column, "error: " + met[0].message().str(),
               met[0].line);
    raise_at(exceptions().read_error, state->label(), 0, 0, "holds no VDA-FS record");
  }
  // Looks only at what the read met; the geometry checks that File.check() adds do not count here.
  // Warnings are passed over and the first error in stored order is raised, so no File is
  // returned.
  if (strict) {
    for (const vdaDiagnostic& d : state->file().diagnostics().entries()) {
      if (d.severity() != vdaSeverityError) continue;
      raise_at(exceptions().read_error, state->label(), d.sequence, d.column, "error: " + d.message().str(), d.line);
    }
  }
  return py::cast(std::make_unique<PyFile>(state));
}

// Sets the two precisions for a write and puts back what was there before.
class Precisions {
 public:
  // vdaFile::write is given only streams, so the precisions travel through the resource table. The
  // object must live as long as the write that is to see them.
  Precisions(int geometric, int parametric) : m_table(qvo_resource_table_inquire()) {
    // Both checks come before any change to the table. A constructor that throws gets no
    // destructor call, so a value set before a failed check would stay behind.
    check(geometric, qvoOptDoubleGeometricPrecision, "geometric_precision");
    check(parametric, qvoOptDoubleParametricPrecision, "parametric_precision");
    // The lookups must precede the sets, or the new values would be saved as the old ones. The had
    // flags tell a resource that was absent from one that was present.
    m_had_geometric = m_table->lookup_resource(qvoOptDoubleGeometricPrecision.name(), m_geometric);
    m_had_parametric = m_table->lookup_resource(qvoOptDoubleParametricPrecision.name(), m_parametric);
    m_table->set_resource(qvoOptDoubleGeometricPrecision.name(), geometric);
    m_table->set_resource(qvoOptDoubleParametricPrecision.name(), parametric);
  }
  // Runs when write_to returns and also when the write throws, so the settings do not leak into
  // later writes.
  ~Precisions() {
    restore(qvoOptDoubleGeometricPrecision, m_had_geometric, m_geometric);
    restore(qvoOptDoubleParametricPrecision, m_had_parametric, m_parametric);
  }
  // A copy would put the old values back a second time, possibly over the settings of a later
  // write.
  Precisions(const Precisions&) = delete;
  Precisions& operator=(const Precisions&) = delete;

 // Both ends are allowed: 1 and key.cap() pass, 0 and key.cap() + 1 raise ValueError. It is public
 // and static so that File.write can call it before it opens the file.
 static void check(int value, const intcoResourceKey& key, const char* what) {
    if (value < 1 || value > key.cap())
      throw py::value_error(std::string(what) + " must lie in 1 to " + std::to_string(key.cap()) + ", not " +
                            std::to_string(value));
  }
 private:
  void restore(const intcoResourceKey& key, int had, int value) {
    // A resource that was absent is removed again; setting it to the zero in the member would
    // leave an entry that was not there before.
    if (had) {
      m_table->set_resource(key.name(), value);
    } else {
      m_table->remove_resource(key.name());
    }
  }
  coResourceTable* m_table;
  int m_had_geometric = 0, m_had_parametric = 0;
  int m_geometric = 0, m_parametric = 0;
};


// Writes the file to `out`; what the write met, one entry a line, when it
// was not faithful.
int write_to(vdaFile& file, std::ostream& out, int geometric, int parametric, std::string& reports) {
  // Checks the range again for write() and is the only check for to_text(). Declared first, it
  // stays in force for the whole write.
  Precisions precisions(geometric, parametric);
  vdaMessageRedirect quiet;  // the list says it
  const int ok = file.write(out, std::cerr);
  reports.clear();
  // Gathered whether or not the write succeeded; the callers use the text only when the result is
  // zero. The break goes between entries, so "a" and "b" give "a\nb" with none at the end.
  for (const vdaDiagnostic& d : file.write_diagnostics().entries())
    reports += (reports.empty() ? "" : "\n") + d.message().str();
  return ok;
}

// State of one Python iteration. It holds the file's state, which stays alive after the File
// object is dropped, and a slot number in place of a pointer, so deleting an entity between two
// steps leaves nothing dangling. A null `type` lets every entity through.
struct EntityIterator {
  StatePtr state;
  int next = 0;
  const qvuTypeInfo* type = nullptr;
};

// Works in two passes: the slots are walked to the end and the matches prepared, and only then
// does finish() make the list items. The slot order is kept in both.
py::list entities_of(const StatePtr& state, const qvuTypeInfo* type) {
  vdaFile& file = state->file();
  std::vector<Prepared> prepared;
  const int n = file.num_slots();
  for (int slot = 0; slot < n; ++slot) {
    vdaObject* e = file.entity_at(slot);
    // A slot can be empty, in which case entity_at gives null. The test for null must come first,
    // since isa is called on the entity.
    if (e && (!type || e->isa(*type))) prepared.push_back(prepare_at(state, e, slot));
  }
  py::list out;
  for (Prepared& p : prepared) out.append(finish(std::move(p)));
  return out;
}

// Folds only a to z, so the result does not depend on the locale: 'c' is 99 - 97 + 65 = 67, which
// is 'C'. The error quotes the keyword as the caller typed it and lists the known ones.
const qvuTypeInfo* keyword_type(const std::string& keyword) {
  std::string upper = keyword;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const qvuTypeInfo* type = type_for_keyword(upper);
  if (!type) {
    std::string known;
    for (const std::string& k : keywords()) known += (known.empty() ? "" : ", ") + k;
    throw py::value_error("unknown keyword '" + keyword + "' (one of " + known + ")");
  }
  return type;
}

// Times one plain C++ read of a file, for the benchmark.
double cxx_read_seconds(const std::string& path) {
  // The current file is noted before the new vdaFile is constructed and set again after it, so
  // that the benchmark leaves the current file as it was.
  vdaFile* previous = &vdaObjectSystem::file();
  auto file = std::make_unique<vdaFile>();
  vdaObjectSystem::set_current_file(*previous);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw py::value_error("cannot open " + path);
  vdaMessageRedirect quiet;
  // The clock starts after the open and the redirect, and stops before `file` is destroyed, so
  // neither setup nor cleanup is counted. A steady clock is immune to changes of the system time.
  const auto start = std::chrono::steady_clock::now();
  file->read(in, std::cerr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds;
}

}  // namespace

// Both read() and File() start here. The current file is noted before construction and set again
// after it, so making a File does not switch it. The FileState takes over the vdaFile, and the
// shared pointer lets entity objects and iterators keep it alive.
StatePtr new_state(std::string label) {
  vdaFile* previous = &vdaObjectSystem::file();
  auto file = std::make_unique<vdaFile>();
  vdaObjectSystem::set_current_file(*previous);
  return std::make_shared<FileState>(std::move(file), std::move(label));
}

// Keeps three forms of one path: the object for OSError's filename, the bytes for the system calls
// and the str for messages. os.fspath raises TypeError for a value that is no path.
PathArg path_arg(py::handle value) {
  py::module_ os = py::module_::import("os");
  PathArg p;
  p.object = os.attr("fspath")(value);
  p.bytes = os.attr("fsencode")(p.object).cast<std::string>();
  p.label = os.attr("fsdecode")(p.object).cast<std::string>();
  // C calls stop at the first null byte, so "a\0b" would open "a" if it were let through.
  if (p.bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
  return p;
}

// The Python call reads errno, so it is set right before it. Python picks the subclass from the
// number: ENOENT gives FileNotFoundError.
[[noreturn]] void raise_os_error(int error, const PathArg& path) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.object.ptr());
  throw py::error_already_set();
}


// Registers Diagnostic, the iterator, File and the module's functions. The File methods that need
// the entities go through state->file(), which raises once the file is closed; `source`, `closed`
// and repr() work without it.
void bind_file(py::module_& m, Classes& classes) {
  py::class_<Diagnostic>(m, "Diagnostic",
                         "One problem of a file, as `File.check()` reports it.\n\n"
                         "line is the line of the file (from 1), sequence the record's sequence\n"
                         "number (0 where its field holds none), column the column in the line,\n"
                         "counted from 0 (str() shows it from 1, as editors do); severity is\n"
                         "\"error\" or \"warning\"; code a short stable name (\"sequence-order\",\n"
                         "\"unknown-keyword\", ...), one of the README's list.")
      .def_readonly("file", &Diagnostic::file, "Where the file came from: its path or \"<text>\".")
      .def_readonly("line", &Diagnostic::line, "The line of the file, from 1; 0 when there is none.")
      .def_readonly("sequence", &Diagnostic::sequence, "The record's sequence number; 0 where it has none.")
      .def_readonly("column", &Diagnostic::column, "The column in the line, from 0.")
      .def_readonly("severity", &Diagnostic::severity, "\"error\" or \"warning\".")
      .def_readonly("code", &Diagnostic::code, "A short stable name of the problem.")
      .def_property_readonly(
          "message", [](const Diagnostic& d) { return latin1(d.message); }, "One line of text, without the place.")
      .def_property_readonly(
          "name", [](const Diagnostic& d) { return latin1(d.name); },
          "The entity or referenced name, when one applies, else \"\".")
      .def_property_readonly(
          "keyword", [](const Diagnostic& d) { return latin1(d.keyword); },
          "The statement's keyword, when one applies, else \"\".")
      .def("__str__",
           [](const Diagnostic& d) {
             // Formatted by Python's str.format, so that the latin1 texts join as str objects and
             // their bytes are not taken for UTF-8.
             return py::str("{}: {}: {}{}").format(d.place(), d.severity, latin1(d.message), d.record_note());
           })
      .def("__repr__", [](const Diagnostic& d) {
        return py::str("<vda.Diagnostic {} {} {}: {}>").format(d.place(), d.severity, d.code, latin1(d.message));
      });

  py::class_<EntityIterator>(m, "_EntityIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", [](EntityIterator& it) {
        // Asked anew at each step, so closing the file in the middle of a loop raises at the next
        // one. The slot count is also read anew, so entities added behind the current place are
        // still visited.
        vdaFile& file = it.state->file();
        const int n = file.num_slots();
        for (int slot = it.next; slot < n; ++slot) {
          vdaObject* e = file.entity_at(slot);
          if (!e || (it.type && !e->isa(*it.type))) continue;
          // Moves past the found slot before wrapping it. With slots 0 and 2 filled and 1 empty,
          // `next` goes from 0 to 1, then to 3, and the third call stops.
          it.next = slot + 1;
          return wrap_at(it.state, e, slot);
        }
        it.next = n;
        throw py::stop_iteration();
      });

  auto file = py::class_<PyFile>(m, "File",
                                 "A VDA-FS file in memory: the entities of one file.\n\n"
                                 "``vda.read()`` makes one from a file; ``vda.File()`` makes an empty one.\n"
                                 "A File is iterable over its entities in slot order (the order in which\n"
                                 "they are written), ``len(f)`` counts them, ``f[\"NAME\"]`` finds one by name.\n\n"
                                 "The entities belong to the File, and every entity object keeps it\n"
                                 "alive: ``vda.read(path)[\"C1\"]`` is usable on its own. Once the File is\n"
                                 "closed (``close()``, or the end of ``with vda.read(path) as f:``), every\n"
                                 "entity object of it raises ReferenceError.");
  // Puts the class into the caller's record, through which code outside this function can reach
  // it.
  classes.file = file;

  file.def(py::init([] { return std::make_unique<PyFile>(new_state("<new>")); }), "An empty file.")
      .def_property_readonly(
          "source", [](const PyFile& f) { return f.state->label(); },
          "Where the file came from: its path, \"<text>\" or \"<new>\".")
      .def_property_readonly(
          "closed", [](const PyFile& f) { return f.state->closed(); }, "True once the file has been closed.")
      .def(
          "close", [](PyFile& f) { f.state->close(); },
          "Deletes the file's entities now; entity objects of it raise ReferenceError from now on.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](PyFile& f, py::args) {
        // The file is closed even when the block raised; returning false lets that exception go on
        // to the caller.
        f.state->close();
        return false;
      })
      .def("__len__", [](const PyFile& f) { return f.state->file().num_entities(); })
      .def(
          "__iter__", [](const PyFile& f) { return EntityIterator{f.state, 0, nullptr}; },
          "The entities in slot order.")
      .def(
          "__getitem__",
          [](const PyFile& f, const py::object& key) {
            // The name is looked up at each call and the entity is wrapped with the shared state,
            // so the result outlives the File object. A null result becomes KeyError here and None
            // in find().
            vdaObject* e = f.state->file().find(utString(name_key(key)));
            if (!e) missing(key);
            return wrap(f.state, e);
          },
          "The entity holding a name; KeyError when none does.")
      .def(
          "__delitem__",
          [](const PyFile& f, const py::object& key) {
            vdaObject* e = f.state->file().find(utString(name_key(key)));
            if (!e) missing(key);
            // The lookup by name gives no slot, and remove() needs one, so slot_of supplies it.
            f.state->remove(e, f.state->slot_of(e));
          },
          "Deletes the entity holding a name.")
      .def("__contains__",
           [](const PyFile& f, const py::object& item) {
             // A str asks whether a name is held; anything else asks whether that very entity is
             // in this file.
             if (PyUnicode_Check(item.ptr())) return f.state->file().find(utString(text(item, "name"))) != nullptr;
             const Handle* h = handle_of(item);
             f.state->file();  // a closed file raises
             // Something that is no entity gives False, not TypeError. So does an entity of
             // another File, or one already deleted, even if a new entity now has its name.
             return h && h->state == f.state && h->alive();
           })
      .def(
          "find",
          [](const PyFile& f, const std::string& name) {
            vdaObject* e = f.state->file().find(utString(name));
            return e ? wrap(f.state, e) : py::none();
          },
          py::arg("name"), "The entity holding `name`, or None.")
      .def(
          "entities",
          [](const PyFile& f, const py::object& keyword) {
            // None becomes a null type, which entities_of takes as no filter. An unknown keyword
            // raises ValueError before any slot is looked at.
            return entities_of(f.state, keyword.is_none() ? nullptr : keyword_type(text(keyword, "keyword")));
          },
          py::arg("keyword") = py::none(),
          "The entities in slot order, as a list; with a keyword (\"CURVE\", any case)\n"
          "only those of that statement.")
      .def_property_readonly(
          "header",
          [](const PyFile& f) -> py::object {
            // The iterator has to be advanced once before it() gives an entity; a false result of
            // that first step means there is no header.
            vdaFileTypeIT it(&f.state->file(), vdaHeader::id);
            return ++it ? wrap(f.state, it()) : py::none();
          },
          "The first HEADER entity, or None (a file without one is written with a\n"
          "default header).")
      .def(
          "remove",
          [](const PyFile& f, const py::object& entity) {
            const Handle* h = handle_of(entity);
            if (!h) throw py::type_error("remove() takes an entity");
            // Has to come before the removal: a slot number has meaning only within its own file,
            // and here it would be applied to this one.
            if (h->state != f.state) throw py::value_error("the entity belongs to another file");
            vdaObject* e = h->get();
            f.state->remove(e, h->slot);
          },
          py::arg("entity"),
          "Deletes an entity of this file. Every reference to it becomes None and\n"
          "every object of it raises ReferenceError from now on.")
      .def(
          "check",
          [](const PyFile& f) {
            py::list out;
            // The label is added to each entry here, so a Diagnostic still names its file when
            // lists of several files are mixed.
            for (const vdaDiagnostic& d : problems(f.state->file())) out.append(diagnostic_of(f.state->label(), d));
            return out;
          },
          "The file's problems as a list of Diagnostic: what the last read met, then\n"
          "the geometry that its class's rules reject (orders outside 2 to 25,\n"
          "breakpoints not increasing, ...), in record order; problems without a\n"
          "place come last. The same list as ``vdafs check``.")
      .def(
          "write",
          [](const PyFile& f, const py::object& path, int geometric_precision, int parametric_precision) {
            // Arguments first: a refused call leaves an existing file alone.
            Precisions::check(geometric_precision, qvoOptDoubleGeometricPrecision, "geometric_precision");
            // write_to checks these again, but by then the stream has been opened with trunc and
            // the old content is gone.
            Precisions::check(parametric_precision, qvoOptDoubleParametricPrecision, "parametric_precision");
            const PathArg p = path_arg(path);
            // Fetched before the stream is opened, so that writing a closed File raises without
            // emptying the target.
            vdaFile& file = f.state->file();
            std::ofstream out(p.bytes, std::ios::binary | std::ios::trunc);
            if (!out) raise_os_error(errno ? errno : EIO, p);
            std::string reports;
            const int ok = write_to(file, out, geometric_precision, parametric_precision, reports);
            // Closing flushes the buffer, so a full disk may show only here. The stream is tested
            // afterwards for that reason, and an OSError goes before a WriteError.
            out.close();
            if (!out) raise_os_error(errno ? errno : EIO, p);
            // Raised only after the close, so what could be written is already in the file, and
            // the error carries the gathered messages.
            if (!ok) raise_at(exceptions().write_error, p.label, 0, 0, reports.empty() ? "write failed" : reports);
          },
          py::arg("path"), py::arg("geometric_precision") = 7, py::arg("parametric_precision") = 12,
          "Writes the file: the header, every other entity in slot order, END.\n\n"
          "Reals are written with `geometric_precision` significant digits in\n"
          "points, point sets, point-vector sets and circles' centres, radii and\n"
          "planes, and with `parametric_precision` in the rest: polynomial\n"
          "coefficients, breakpoints, angles, matrices and trim parameters.\n"
          "Raises WriteError, after writing what it could, when an entity cannot be\n"
          "written so that it reads back as it stands; OSError when the file cannot\n"
          "be written.")
      .def(
          "to_text",
          [](const PyFile& f, int geometric_precision, int parametric_precision) {
            // Takes the same path as write(), but into memory. When the write is not faithful the
            // text is dropped with the exception, so no partial text is returned.
            std::ostringstream out;
            std::string reports;
            const int ok = write_to(f.state->file(), out, geometric_precision, parametric_precision, reports);
            if (!ok) raise_at(exceptions().write_error, f.state->label(), 0, 0, reports.empty() ? "write failed" : reports);
            // Each byte becomes one character, so the str has the length of the file that write()
            // would make.
            return latin1(out.str());
          },
          py::arg("geometric_precision") = 7, py::arg("parametric_precision") = 12,
          "The text that write() would write, as a str (one character per byte).")
      .def("__repr__", [](const PyFile& f) {
        // Tested first because state->file() raises on a closed file, and repr() has to work there
        // too.
        if (f.state->closed()) return "<vda.File " + f.state->label() + " (closed)>";
        return "<vda.File " + f.state->label() + ", " + std::to_string(f.state->file().num_entities()) + " entities>";
      });

  // With `strict` left out, a file with errors is still returned and its problems wait in
  // File.check().
  m.def("read", &read, py::arg("source"), py::arg("strict") = false,
        "Reads a VDA-FS file and returns a File.\n\n"
        "`source` is a path (str or os.PathLike), or the text of a file: bytes, or\n"
        "a str holding a line break. Problems of the file do not stop the read;\n"
        "File.check() lists them. With strict=True the first error among them\n"
        "raises ReadError instead. Input that holds no record raises ReadError,\n"
        "a path that cannot be opened OSError. Error messages read\n"
        "\"FILE:LINE:COLUMN: ...\", the column from 1.");
  m.def("_cxx_read_seconds", &cxx_read_seconds, py::arg("path"),
        "Seconds that a plain C++ vdaFile::read of the file takes (for the benchmark).");
}

}  // namespace vdapy
