// What the source files of the Python module share: the state of one open
// file, the handle that every entity object holds, value arrays, argument
// conversion and the module's exceptions.
//
// Lifetimes: a Python File owns its vdaFile. Entity objects hold a handle:
// the file's shared state, the entity's slot and the slot's generation. A
// handle is checked on every use against the file's registry (is the file
// still open, does the slot still hold this entity, was the slot emptied
// since), so an entity object that outlived its file or its entity raises
// ReferenceError instead of touching freed memory. An entity object also
// keeps its Python File alive, so only close() or a deletion makes it stale.
// Every deletion of an entity goes through FileState::remove, which moves
// the slot's generation on: a later entity that reuses the slot is never
// mistaken for the old one.
//
// The library is used from one thread: the module never releases the GIL.
#ifndef VDA_PYTHON_BINDINGS_H
#define VDA_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "vda/entities/vdaEntities.h"
#include "vda/vda.h"

namespace vdapy {

namespace py = pybind11;

/// Thrown for a closed file or a deleted entity; Python sees ReferenceError.
class DeadReference : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One open file as the Python objects of it share it.
class FileState {
 public:
  FileState(std::unique_ptr<vdaFile> file, std::string label);
  ~FileState();
  FileState(const FileState&) = delete;
  FileState& operator=(const FileState&) = delete;

  /// The file; DeadReference once it is closed.
  vdaFile& file() const;
  vdaFile* file_or_null() const noexcept { return m_file.get(); }
  bool closed() const noexcept { return !m_file; }
  /// Deletes the file and all its entities; every handle goes dead.
  void close() noexcept;

  /// Where the file came from, for messages: a path or "<text>".
  const std::string& label() const noexcept { return m_label; }
  void set_label(std::string label) { m_label = std::move(label); }

  std::uint32_t generation(int slot) const noexcept {
    return slot >= 0 && static_cast<std::size_t>(slot) < m_generations.size() ? m_generations[slot] : 0;
  }
  /// The slot of a live entity of this file, or -1.
  int slot_of(const vdaObject* entity);
  /// Records an entity just made in this file; `slots_before` is the file's
  /// num_slots() before it was made. Returns its slot.
  int adopt(vdaObject* entity, int slots_before);
  /// Deletes a live entity of this file (the library nulls every reference
  /// to it) and retires its slot's generation.
  void remove(vdaObject* entity, int slot);

  /// BEGINSETs opened from Python and not yet closed, innermost last.
  std::vector<vdaObjectPtr> open_sets;
  /// The Python File that owns this state, while it lives; every entity
  /// object of the file keeps it alive.
  void* owner = nullptr;

 private:
  void build_slot_map();

  std::unique_ptr<vdaFile> m_file;
  std::string m_label;
  std::vector<std::uint32_t> m_generations;
  // Entity to slot, built on first need (references, names) and kept up to
  // date by adopt and remove; the library has no public way to ask.
  std::unordered_map<const vdaObject*, int> m_slots;
  bool m_slots_built = false;
};

using StatePtr = std::shared_ptr<FileState>;

/// What an entity object holds.
struct Handle {
  StatePtr state;
  vdaObject* entity = nullptr;
  int slot = -1;
  std::uint32_t generation = 0;

  /// True while the file is open and the entity is in it.
  bool alive() const noexcept;
  /// The entity; DeadReference when it or its file is gone.
  vdaObject* get() const;
  template <class E>
  E* as() const {
    return static_cast<E*>(get());
  }
  bool same(const Handle& other) const noexcept {
    return state == other.state && slot == other.slot && generation == other.generation && entity == other.entity;
  }
};

/// One C++ type per Python entity class (pybind11 wants distinct types).
template <class E>
struct Ref : Handle {
  using entity_type = E;
  E* get() const { return as<E>(); }
};

/// The state of a new, empty file labelled `label`; the current file stays.
StatePtr new_state(std::string label);

/// The Python File.
class PyFile {
 public:
  explicit PyFile(StatePtr s) : state(std::move(s)) { state->owner = this; }
  ~PyFile() {
    state->owner = nullptr;
    state->close();
  }
  PyFile(const PyFile&) = delete;
  PyFile& operator=(const PyFile&) = delete;
  StatePtr state;
};

/// An entity object prepared in C++ alone. Making Python objects can run
/// Python code (a collection, a finaliser) that deletes entities, so getters
/// first gather everything they return as Prepared values, reading entities
/// only then, and make the Python objects afterwards.
struct Prepared {
  Handle handle;
  py::object (*make)(Handle&&) = nullptr;  // null: None
};
/// For `entity` (none for null or an entity of another file).
Prepared prepare(const StatePtr& state, vdaObject* entity);
/// For the entity at a known slot.
Prepared prepare_at(const StatePtr& state, vdaObject* entity, int slot);
/// The object of the right class, or None; reads no entity.
py::object finish(Prepared&& prepared);
/// prepare and finish at once, where nothing else is read afterwards.
inline py::object wrap(const StatePtr& state, vdaObject* entity) { return finish(prepare(state, entity)); }
inline py::object wrap_at(const StatePtr& state, vdaObject* entity, int slot) {
  return finish(prepare_at(state, entity, slot));
}
/// The handle inside an entity object, or null when `value` is none.
const Handle* handle_of(py::handle value);
/// The class identity for a statement keyword ("CURVE"), or null.
const qvuTypeInfo* type_for_keyword(const std::string& keyword);
/// The keywords of every entity class, in the library's order.
const std::vector<std::string>& keywords();

/// A snapshot of numbers: a 1-D sequence of floats, or rows of `columns`
/// floats. It is a Python sequence and exports a read-only buffer, so
/// numpy.asarray takes it without a copy and without NumPy being needed here.
struct Array {
  std::vector<double> values;
  int columns = 0;  // 0: one dimension
  std::size_t rows() const noexcept { return columns ? values.size() / static_cast<std::size_t>(columns) : values.size(); }
};
Array array_of(coRealView values);

/// Argument conversion; `what` names the argument in error messages.
double number(py::handle value, const std::string& what);
std::vector<double> numbers(py::handle value, const std::string& what);
/// Rows of `columns` numbers each, flattened.
std::vector<double> rows_of(py::handle value, int columns, const std::string& what);
giPoint3 point3(py::handle value, const std::string& what);
giVector3 vector3(py::handle value, const std::string& what);
py::tuple tuple_of(const giPoint3& p);
py::tuple tuple_of(const giVector3& v);
/// Text from and for a file is one character per byte (Latin-1): any byte
/// a file holds reads as a str and writes back unchanged. `text` takes a
/// str argument and raises ValueError for a character beyond U+00FF.
std::string text(py::handle value, const std::string& what);
py::str latin1(const std::string& bytes);
/// A name to look up: a str as `text` takes it, or bytes as they are.
std::string name_key(py::handle value);
/// Issues a RuntimeWarning `stack_level` Python frames up (1: the code that
/// called into the module); the message may quote a file's text.
void warn(const std::string& message, int stack_level);

/// A reference argument for an entity of `state`'s file: an entity object of
/// that file, a name held in it, or None.
vdaObjectPtr reference_to(py::handle value, FileState& state, const std::string& what);
/// A reference from a handle kept in a value object; null for none.
vdaObjectPtr reference_to(const std::optional<Handle>& handle, FileState& state, const std::string& what);
/// The handle of what a reference designates, or none.
std::optional<Handle> handle_for(const StatePtr& state, const vdaObjectPtr& reference);

/// Makes a file current for the life of the object, then restores the file
/// that was current before (when it still lives).
class CurrentFile {
 public:
  explicit CurrentFile(const vdaFile& file);
  ~CurrentFile();
  CurrentFile(const CurrentFile&) = delete;
  CurrentFile& operator=(const CurrentFile&) = delete;

 private:
  vdaFile* m_previous;
};

/// A file of the module's own for temporary entities, so that building a
/// value never touches a user's file.
vdaFile& scratch_file();

/// The module's exception classes (vda.Error, vda.ReadError, vda.WriteError).
struct Exceptions {
  PyObject* error = nullptr;
  PyObject* read_error = nullptr;
  PyObject* write_error = nullptr;
};
Exceptions& exceptions();
/// Raises `type` with file, line, sequence and column attributes; the
/// message is "FILE:LINE:COLUMN: TEXT", the column from 1 (the place left
/// out where the line is 0).
[[noreturn]] void raise_at(PyObject* type, const std::string& file, int sequence, int column, const std::string& text,
                           int line = 0);

/// One problem of a file, as File.check() lists it (vda.Diagnostic).
struct Diagnostic {
  std::string file;
  int line = 0;
  int sequence = 0;
  int column = 0;
  std::string severity;
  std::string code;
  std::string message;
  std::string name;
  std::string keyword;

  /// " [record N]" when the record's sequence number is not the line.
  std::string record_note() const {
    return line > 0 && sequence > 0 && sequence != line ? " [record " + std::to_string(sequence) + "]" : "";
  }
  std::string place() const {
    std::string s = file;
    if (line > 0) s += ":" + std::to_string(line) + ":" + std::to_string(column + 1);
    return s;
  }
};

/// A path argument (str, bytes or os.PathLike) as bytes for the system and
/// as text for messages.
struct PathArg {
  std::string bytes;
  std::string label;
  py::object object;  // for OSError's filename
};
PathArg path_arg(py::handle value);
/// Raises OSError for `error` (an errno value) naming the path.
[[noreturn]] void raise_os_error(int error, const PathArg& path);

/// The Python classes that later source files add methods to.
struct Classes {
  py::module_ module;
  py::object file;     // vda.File
  py::object curve;    // vda.Curve
  py::object surf;     // vda.Surf
  py::object face;     // vda.Face
};

/// Looks up a class bound earlier, to add methods to it.
template <class T, class... Extra>
py::class_<T, Extra...> existing_class(const py::object& type) {
  return py::reinterpret_borrow<py::class_<T, Extra...>>(type);
}

void bind_support(py::module_& m);
void bind_entities(py::module_& m, Classes& classes);
void bind_file(py::module_& m, Classes& classes);
/// Defined in geom_bindings.cpp, which python/CMakeLists.txt compiles (with
/// VDA_PYTHON_GEOMETRY defined) only when a vda_geom target exists. It adds
/// methods to the classes above, for instance
///   existing_class<Ref<vdaCurve>, Handle>(classes.curve).def("evaluate", ...);
/// where each method converts its arguments first, then takes the entity
/// with `r.get()` (ReferenceError for a stale one).
void bind_geometry(Classes& classes);

}  // namespace vdapy

#endif
