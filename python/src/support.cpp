// File state, handles, arrays, argument conversion and exceptions.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bindings.h"

namespace vdapy {

// --- file state ------------------------------------------------------------

FileState::FileState(std::unique_ptr<vdaFile> file, std::string label)
    : m_file(std::move(file)), m_label(std::move(label)) {}

// Goes through close() so that the order of teardown there also holds for a File that was not
// closed explicitly.
FileState::~FileState() { close(); }

// The checked way to the file: after close() it throws DeadReference, which Python sees as a
// ReferenceError. Code that must not throw, such as Handle::alive(), asks file_or_null() instead.
vdaFile& FileState::file() const {
  if (!m_file) throw DeadReference("the file " + m_label + " has been closed");
  return *m_file;
}

// May be called repeatedly, as happens when an explicit close is followed by the destructor:
// clearing empty containers and resetting a null pointer do nothing. Handles that outlive this
// find no file and count as dead.
void FileState::close() noexcept {
  // References first: nothing of ours points into the file once it is gone.
  open_sets.clear();
  m_slots.clear();
  m_slots_built = false;
  m_file.reset();
}

namespace {
// The slot n of an automatic name "V<n>", or -1: the library names a new
// entity after its slot whenever that name is free.
int automatic_slot(const utString& name) {
  // "V12" gives 12, while "V" and "VX" give -1. Nine digits at most are accepted, so the value
  // fits an int. The result is just a guess, since a user may choose such a name for an entity in
  // another slot; callers confirm it with entity_at().
  const std::string& s = name.str();
  if (s.size() < 2 || s.size() > 10 || s[0] != 'V') return -1;
  long long n = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    n = n * 10 + (s[i] - '0');
  }
  return n <= 0x7fffffff ? static_cast<int>(n) : -1;
}
}  // namespace

// Needs an open file. Walks the slots by index and skips the empty ones, so the map holds live
// entities alone. The flag is set at the end; from then on adopt() and remove() must keep the map
// in step with the file.
void FileState::build_slot_map() {
  m_slots.clear();
  m_slots.reserve(static_cast<std::size_t>(m_file->num_entities()));
  const int n = m_file->num_slots();
  for (int slot = 0; slot < n; ++slot)
    if (vdaObject* entity = m_file->entity_at(slot)) m_slots.emplace(entity, slot);
  m_slots_built = true;
}

// Finds the slot from an entity's address, with -1 for null, for a closed file and for an entity
// that is not in this file. The full map is built on the first lookup the name cannot settle, so
// files with automatic names can do without it.
int FileState::slot_of(const vdaObject* entity) {
  if (!entity || !m_file) return -1;
  if (!m_slots_built) {
    const int guess = automatic_slot(entity->name());
    // The address comparison proves the guess. An entity named V3 that sits in slot 8 fails it,
    // and the map decides instead.
    if (guess >= 0 && m_file->entity_at(guess) == entity) return guess;
    build_slot_map();
  }
  auto it = m_slots.find(entity);
  return it == m_slots.end() ? -1 : it->second;
}

// Called after an entity has been created, with the number of slots there were before. If there
// were 5 and the file has grown, index 5 is tried first, then the slot in the automatic name, and
// last a scan of the slots, which covers a freed slot taken under a name chosen by the user.
int FileState::adopt(vdaObject* entity, int slots_before) {
  int slot = -1;
  // A new entity takes a freed slot or the next one at the end.
  if (m_file->num_slots() > slots_before && m_file->entity_at(slots_before) == entity) {
    slot = slots_before;
  } else {
    const int guess = automatic_slot(entity->name());
    if (guess >= 0 && m_file->entity_at(guess) == entity) {
      slot = guess;
    } else {
      const int n = m_file->num_slots();
      for (int s = 0; s < n && slot < 0; ++s)
        if (m_file->entity_at(s) == entity) slot = s;
    }
  }
  // Without a built map nothing need be recorded, because a later build_slot_map() will meet the
  // entity in its slot.
  if (m_slots_built) m_slots[entity] = slot;
  return slot;
}

// Deletes the entity and retires the handles to its slot by raising the slot's generation. A later
// entity may get the same slot and even the same address, and the generation is then what tells it
// from the old one.
void FileState::remove(vdaObject* entity, int slot) {
  // The address must leave the map, or an entity allocated there later would be found under the
  // old slot.
  if (m_slots_built) m_slots.erase(entity);
  delete entity;
  if (slot < 0) return;
  // The table grows when a slot is first retired: removing slot 4 with an empty table resizes it
  // to 5 zeros and then raises the last to 1.
  if (static_cast<std::size_t>(slot) >= m_generations.size()) m_generations.resize(static_cast<std::size_t>(slot) + 1, 0);
  ++m_generations[static_cast<std::size_t>(slot)];
}

// --- handles ---------------------------------------------------------------

bool Handle::alive() const noexcept {
  // Only the raw file pointer is fetched, so this also works after close(). In the test that
  // follows, the null and slot checks come first because generation() and entity_at() depend on
  // them.
  vdaFile* file = state ? state->file_or_null() : nullptr;
  // Compares addresses only: a deleted entity is never dereferenced.
  return file && entity && slot >= 0 && state->generation(slot) == generation && file->entity_at(slot) == entity;
}

// Returns a live entity or throws, with one message for a closed file and one for a deleted
// entity. The pointer should not be kept across calls that may run Python code, since that code
// can delete the entity.
vdaObject* Handle::get() const {
  if (!state || state->closed())
    throw DeadReference("the file " + (state ? state->label() : std::string("?")) +
                        " of this entity has been closed or destroyed");
  if (!alive()) throw DeadReference("this entity has been deleted from " + state->label());
  return entity;
}

// Null means that the value is no handle, which is not an error. The pointer leads into the Python
// object, so it is valid while `value` is kept alive.
const Handle* handle_of(py::handle value) {
  if (!value || !py::isinstance<Handle>(value)) return nullptr;
  return &value.cast<const Handle&>();
}

// --- arrays ----------------------------------------------------------------

Array array_of(coRealView values) {
  Array a;
  a.values.assign(values.begin(), values.end());
  return a;
}

namespace {

// The buffer of `value` when it is a C-contiguous array of native doubles
// of `ndim` dimensions; false (and no Python error) otherwise.
bool double_buffer(py::handle value, int ndim, Py_buffer& view) {
  // On true the caller owns the view and must release it. On false there is nothing to release,
  // and the caller can fall back to reading a sequence.
  if (!PyObject_CheckBuffer(value.ptr())) return false;
  if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
    PyErr_Clear();
    return false;
  }
  // In the buffer protocol a missing format stands for unsigned bytes, so such a buffer is
  // rejected below.
  const char* f = view.format ? view.format : "B";
  // An explicit little-endian "<d" matches the native layout just on a little-endian machine.
  // Other element types, such as 32-bit floats, are turned down and take the slower path, where
  // the items are converted one by one.
  const bool native_double = std::strcmp(f, "d") == 0 || std::strcmp(f, "@d") == 0 || std::strcmp(f, "=d") == 0 ||
                             (std::strcmp(f, "<d") == 0 && PY_LITTLE_ENDIAN);
  if (!native_double || view.ndim != ndim || view.itemsize != static_cast<Py_ssize_t>(sizeof(double))) {
    PyBuffer_Release(&view);
    return false;
  }
  return true;
}

std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

}  // namespace

// Floats are read directly, while other objects go through PyFloat_AsDouble, which accepts ints
// and types with `__float__` or `__index__`. str and bytes are kept out up front and end in the
// TypeError. Infinities and nan are accepted here.
double number(py::handle value, const std::string& what) {
  if (PyFloat_Check(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
  if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr())) {
    const double d = PyFloat_AsDouble(value.ptr());
    // -1.0 is both a valid value and the error marker, so the Python error state has to decide
    // between them.
    if (!(d == -1.0 && PyErr_Occurred())) return d;
    // The pending error is dropped because the TypeError below replaces it, naming the argument.
    PyErr_Clear();
  }
  throw py::type_error(what + " must be a number, not " + type_name(value));
}

// Reads a one-dimensional buffer of native doubles in one copy, and other sequences item by item.
// Either way the result is independent of the Python object, so later changes to that do not reach
// it.
std::vector<double> numbers(py::handle value, const std::string& what) {
  std::vector<double> out;
  Py_buffer view;
  if (double_buffer(value, 1, view)) {
    const double* data = static_cast<const double*>(view.buf);
    out.assign(data, data + view.shape[0]);
    PyBuffer_Release(&view);
    return out;
  }
  // str and bytes pass the sequence check, so they are excluded by name. Sets and generators fail
  // it and are refused too.
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr()))
    throw py::type_error(what + " must be a sequence of numbers, not " + type_name(value));
  // A tuple of the items: converting one may run Python code, which cannot
  // change a tuple under our feet.
  py::object seq = py::reinterpret_steal<py::object>(PySequence_Tuple(value.ptr()));
  if (!seq) throw py::error_already_set();
  const Py_ssize_t n = PyTuple_GET_SIZE(seq.ptr());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GET_ITEM(seq.ptr(), i);
    if (PyFloat_Check(item)) {
      out.push_back(PyFloat_AS_DOUBLE(item));
    } else {
      // The indexed name, such as "knots[3]", is put together just for items that are not floats,
      // which spares plain lists of floats a string per item.
      out.push_back(number(item, what + "[" + std::to_string(i) + "]"));
    }
  }
  return out;
}

// Returns the rows flattened one after another, so a 4 by 3 input gives 12 values and the caller
// must know the column count to split them. No rows is accepted and gives an empty vector.
std::vector<double> rows_of(py::handle value, int columns, const std::string& what) {
  std::vector<double> out;
  Py_buffer view;
  if (double_buffer(value, 2, view)) {
    // A buffer of the wrong width is refused outright, since reading it item by item would fail in
    // the same way. The view has to be released before the throw.
    if (view.shape[1] != columns) {
      PyBuffer_Release(&view);
      throw py::value_error(what + " must have " + std::to_string(columns) + " columns");
    }
    const double* data = static_cast<const double*>(view.buf);
    out.assign(data, data + view.shape[0] * columns);
    PyBuffer_Release(&view);
    return out;
  }
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr()))
    throw py::type_error(what + " must be a sequence of " + std::to_string(columns) + "-tuples, not " +
                         type_name(value));
  py::object seq = py::reinterpret_steal<py::object>(PySequence_Tuple(value.ptr()));
  if (!seq) throw py::error_already_set();
  const Py_ssize_t n = PyTuple_GET_SIZE(seq.ptr());
  out.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(columns));
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::handle item = PyTuple_GET_ITEM(seq.ptr(), i);
    const std::string name = what + "[" + std::to_string(i) + "]";
    // Because numbers() does the reading, a row may itself be a buffer of doubles. A flat list
    // such as [1, 2, 3] fails at its first item, which is no sequence, and the error names that
    // item.
    std::vector<double> row = numbers(item, name);
    if (row.size() != static_cast<std::size_t>(columns))
      throw py::value_error(name + " must hold " + std::to_string(columns) + " numbers, not " +
                            std::to_string(row.size()));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

giPoint3 point3(py::handle value, const std::string& what) {
  const std::vector<double> v = numbers(value, what);
  if (v.size() != 3) throw py::value_error(what + " must hold 3 numbers, not " + std::to_string(v.size()));
  return giPoint3(v[0], v[1], v[2]);
}

// Goes through point3(), so the accepted input and the messages are the same for points and
// vectors.
giVector3 vector3(py::handle value, const std::string& what) {
  const giPoint3 p = point3(value, what);
  return giVector3(p.x(), p.y(), p.z());
}

py::tuple tuple_of(const giPoint3& p) { return py::make_tuple(p.x(), p.y(), p.z()); }
py::tuple tuple_of(const giVector3& v) { return py::make_tuple(v.x(), v.y(), v.z()); }

// Converts to one byte per character: U+00D8 becomes the byte D8. latin1() is the inverse, so text
// survives the trip in both directions.
std::string text(py::handle value, const std::string& what) {
  if (!PyUnicode_Check(value.ptr())) throw py::type_error(what + " must be a str, not " + type_name(value));
  py::object bytes = py::reinterpret_steal<py::object>(PyUnicode_AsLatin1String(value.ptr()));
  if (!bytes) {
    // The encoder's own error must be cleared before a different exception is thrown in its place.
    PyErr_Clear();
    throw py::value_error(what + " holds a character beyond U+00FF; a file's text has one byte per character");
  }
  return std::string(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

// Latin-1 maps every byte value to a character, so decoding cannot fail because of what the text
// contains.
py::str latin1(const std::string& bytes) {
  PyObject* s = PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr);
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// --- references ------------------------------------------------------------

vdaObjectPtr reference_to(py::handle value, FileState& state, const std::string& what) {
  // None is a valid argument and gives a null reference. A handle is passed to the overload below,
  // which checks its file, and a str is looked up by name in `state`, with a KeyError when nothing
  // is found.
  if (value.is_none()) return vdaObjectPtr();
  if (const Handle* h = handle_of(value)) return reference_to(std::optional<Handle>(*h), state, what);
  if (PyUnicode_Check(value.ptr())) {
    const std::string name = text(value, what);
    vdaObject* entity = state.file().find(utString(name));
    if (!entity) throw py::key_error(what + ": no entity named '" + name + "' in " + state.label());
    return vdaObjectPtr(entity);
  }
  throw py::type_error(what + " must be an entity, an entity name or None, not " + type_name(value));
}

vdaObjectPtr reference_to(const std::optional<Handle>& handle, FileState& state, const std::string& what) {
  if (!handle) return vdaObjectPtr();
  // Compares the states by address, not by label, so two File objects read from the same path
  // count as different files. Once this holds, get() still throws if the entity has been deleted.
  if (handle->state.get() != &state)
    throw py::value_error(what + ": the entity belongs to another file (" +
                          (handle->state ? handle->state->label() : std::string("?")) + ")");
  return vdaObjectPtr(handle->get());
}

// The way back from a library reference to a Python handle. The slot's present generation is
// stored with it, so the handle stays valid until remove() raises that number. A null reference
// gives no handle.
std::optional<Handle> handle_for(const StatePtr& state, const vdaObjectPtr& reference) {
  vdaObject* entity = reference();
  if (!entity) return std::nullopt;
  const int slot = state->slot_of(entity);
  if (slot < 0) return std::nullopt;  // an entity of another file
  return Handle{state, entity, slot, state->generation(slot)};
}

// --- current file, scratch file, messages ------------------------------------

CurrentFile::CurrentFile(const vdaFile& file) : m_previous(&vdaObjectSystem::file()) {
  // The current file is a library-wide setting; the previous one was noted in the initializer
  // above, before this line replaces it.
  vdaObjectSystem::set_current_file(file);
}

// The previous file may have been deleted in the meantime, so its address is looked up among the
// live files and restored only if found. The old pointer itself is not dereferenced.
CurrentFile::~CurrentFile() {
  vdaFilecoDynArrPtrcoPtrcoDynArr live;
  vdaObjectSystem::get_all_files(live);
  for (vdaFile* file : live)
    if (file == m_previous) vdaObjectSystem::set_current_file(*file);
}

vdaFile& scratch_file() {
  // Lives until the library goes away; the object system deletes it then.
  static vdaFile* scratch = [] {
    // The current file is noted before the new one is constructed and set again afterwards, so
    // that the first use of the scratch file leaves the caller's current file in place.
    vdaFile* previous = &vdaObjectSystem::file();
    auto* file = new vdaFile;
    vdaObjectSystem::set_current_file(*previous);
    return file;
  }();
  return *scratch;
}

// --- exceptions ------------------------------------------------------------

Exceptions& exceptions() {
  // One shared set of exception types. bind_support() fills it, so that must run before code
  // raises with one of them.
  static Exceptions e;
  return e;
}

void raise_at(PyObject* type, const std::string& file, int sequence, int column, const std::string& text, int line) {
  std::string message = file;
  if (line > 0) message += ":" + std::to_string(line) + ":" + std::to_string(column + 1);
  message += ": ";
  // The place is ours (the label is a Python str); the text may quote the file.
  py::str full = py::str("{}{}").format(message, latin1(text));
  // The instance is made here, rather than by setting a type and a string, because the place is to
  // be attached to it as attributes.
  PyObject* error = PyObject_CallFunctionObjArgs(type, full.ptr(), nullptr);
  if (!error) throw py::error_already_set();
  py::handle e(error);
  e.attr("file") = py::str(file);
  e.attr("line") = py::int_(line);
  e.attr("sequence") = py::int_(sequence);
  e.attr("column") = py::int_(column);
  // PyErr_SetObject takes its own reference, so ours is given up next. The throw then picks up the
  // error just set, which is why that must happen first.
  PyErr_SetObject(type, error);
  Py_DECREF(error);
  throw py::error_already_set();
}

// --- binding ---------------------------------------------------------------

namespace {

// Borrowing adds a reference to the shared NotImplemented object, which keeps its count balanced
// when the result is released.
py::object not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

// With 3 columns, row 2 reads values 6 to 8; with columns 0 the row is an index into plain floats.
// The index is not checked here, so callers must pass one below the row count.
py::object item(const Array& a, std::size_t row) {
  if (!a.columns) return py::float_(a.values[row]);
  py::tuple t(a.columns);
  for (int c = 0; c < a.columns; ++c)
    t[static_cast<std::size_t>(c)] = py::float_(a.values[row * static_cast<std::size_t>(a.columns) + c]);
  return std::move(t);
}

py::list to_list(const Array& a) {
  py::list out(a.rows());
  for (std::size_t i = 0; i < a.rows(); ++i) out[i] = item(a, i);
  return out;
}

// Compares values exactly, with no tolerance, so an Array that holds a nan does not equal even
// itself. Against another Array the column counts must agree first; other objects are converted by
// the same readers that take arguments.
py::object equals(const Array& a, py::handle other) {
  std::vector<double> values;
  if (py::isinstance<Array>(other)) {
    const Array& b = other.cast<const Array&>();
    if (b.columns != a.columns) return py::bool_(false);
    values = b.values;
  } else {
    try {
      values = a.columns ? rows_of(other, a.columns, "other") : numbers(other, "other");
    } catch (py::error_already_set&) {
      // A value that cannot be converted is no error in a comparison: NotImplemented lets Python
      // try the other operand and then fall back to identity. Both kinds of exception need
      // catching, since the readers throw pybind11's own types as well as pending Python errors.
      return not_implemented();
    } catch (py::builtin_exception&) {
      return not_implemented();
    }
  }
  return py::bool_(values == a.values);
}

const double empty_buffer[1] = {0.0};

}  // namespace

namespace {
// A message may quote a file's text (a name) beside a path that came from
// Python: read as UTF-8 when it is, else one character per byte, so that
// raising or warning never fails with a UnicodeDecodeError of its own.
PyObject* message_text(const std::string& message) {
  // Returns a new reference, or null with a Python error set. UTF-8 has to be tried first, because
  // Latin-1 accepts any bytes and would garble a valid UTF-8 path.
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), nullptr);
  if (!text) {
    PyErr_Clear();
    text = PyUnicode_DecodeLatin1(message.data(), static_cast<Py_ssize_t>(message.size()), nullptr);
  }
  return text;
}

void set_error(PyObject* type, const std::exception& e) {
  PyObject* text = message_text(e.what());
  if (!text) return;  // the decoder's own error stands
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}
}  // namespace

// Throws when the warning filters make it an error, so a caller should have its state in order by
// then.
void warn(const std::string& message, int stack_level) {
  py::object text = py::reinterpret_steal<py::object>(message_text(message));
  if (!text) throw py::error_already_set();
  py::module_::import("warnings").attr("warn")(text, py::handle(PyExc_RuntimeWarning), stack_level);
}

// bytes are taken as they stand and a str becomes Latin-1, so b"\xd8" and the character U+00D8
// give the same key.
std::string name_key(py::handle value) {
  if (PyBytes_Check(value.ptr())) return value.cast<std::string>();
  return text(value, "name");
}

void bind_support(py::module_& m) {
  // pybind11 tries the latest registered translator first, so this one handles the listed types
  // before the built-in one does, and with message_text() as the decoder. Other exceptions leave
  // the handler uncaught and pass to the next translator.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const DeadReference& e) {
      set_error(PyExc_ReferenceError, e);
    } catch (const py::key_error& e) {
      set_error(PyExc_KeyError, e);
    } catch (const py::index_error& e) {
      set_error(PyExc_IndexError, e);
    } catch (const py::value_error& e) {
      set_error(PyExc_ValueError, e);
    } catch (const py::type_error& e) {
      set_error(PyExc_TypeError, e);
    }
  });

  Exceptions& e = exceptions();
  e.error = PyErr_NewExceptionWithDoc(
      "vda.Error",
      "Base of the module's errors. Carries `file`, `sequence` (the record's\n"
      "sequence number, 0 when there is no place) and `column` (in the record's\n"
      "text, from 0).",
      nullptr, nullptr);
  e.read_error = PyErr_NewExceptionWithDoc("vda.ReadError", "A file could not be read (or, with strict=True, read cleanly).",
                                           e.error, nullptr);
  e.write_error = PyErr_NewExceptionWithDoc(
      "vda.WriteError",
      "A file was written, but not every entity as it stands (the message\n"
      "says which and why), or not every record reached the output.",
      e.error, nullptr);
  if (!e.error || !e.read_error || !e.write_error) throw py::error_already_set();
  // Defaults on the classes let handlers read these attributes even from an instance that was not
  // made by raise_at().
  for (PyObject* type : {e.error, e.read_error, e.write_error}) {
    py::handle t(type);
    t.attr("file") = py::none();
    t.attr("sequence") = 0;
    t.attr("column") = 0;
  }
  // add_object() takes a reference of its own, so the pointers in exceptions() stay valid even if
  // Python code deletes the module's attribute.
  m.add_object("Error", py::handle(e.error));
  m.add_object("ReadError", py::handle(e.read_error));
  m.add_object("WriteError", py::handle(e.write_error));

  py::class_<Array>(m, "Array", py::buffer_protocol(),
                    "A read-only snapshot of numbers: floats, or rows of floats as tuples.\n\n"
                    "It is a sequence (len, indexing, slicing, iteration, comparison with any\n"
                    "sequence of the same numbers) and exports a buffer, so\n"
                    "``numpy.asarray(a)`` gives a NumPy array of shape (n,) or (n, columns)\n"
                    "without copying. It is a copy of the entity's values: changing the\n"
                    "entity later does not change it.")
      .def_buffer([](Array& a) -> py::buffer_info {
        // An empty vector may give a null data pointer, so the buffer then points at a static
        // dummy. Casting away const is acceptable because the view is marked read-only, and its
        // length of 0 means that nothing is read.
        void* data = a.values.empty() ? const_cast<double*>(empty_buffer) : a.values.data();
        if (!a.columns) {
          return py::buffer_info(data, sizeof(double), py::format_descriptor<double>::format(), 1,
                                 {static_cast<py::ssize_t>(a.values.size())}, {static_cast<py::ssize_t>(sizeof(double))},
                                 true);
        }
        // The strides are in bytes: with 3 columns of 8-byte doubles a row is 24 apart and a
        // column 8. The final true marks the buffer read-only, which keeps the snapshot unchanged
        // through NumPy views.
        return py::buffer_info(
            data, sizeof(double), py::format_descriptor<double>::format(), 2,
            {static_cast<py::ssize_t>(a.rows()), static_cast<py::ssize_t>(a.columns)},
            {static_cast<py::ssize_t>(sizeof(double) * static_cast<std::size_t>(a.columns)),
             static_cast<py::ssize_t>(sizeof(double))},
            true);
      })
      .def("__len__", [](const Array& a) { return a.rows(); })
      .def("__getitem__",
           [](const Array& a, py::ssize_t i) {
             const auto n = static_cast<py::ssize_t>(a.rows());
             // With 5 rows, -1 becomes 4, while -6 becomes -1 and is then refused. The length is
             // held as a signed number so that this arithmetic works.
             if (i < 0) i += n;
             if (i < 0 || i >= n) throw py::index_error("Array index out of range");
             return item(a, static_cast<std::size_t>(i));
           })
      .def("__getitem__",
           [](const Array& a, const py::slice& s) {
             py::ssize_t start = 0, stop = 0, step = 0, length = 0;
             if (!s.compute(static_cast<py::ssize_t>(a.rows()), &start, &stop, &step, &length))
               throw py::error_already_set();
             Array out;
             out.columns = a.columns;
             // A flat Array is treated as one value per row, so the same loop copies both shapes.
             const std::size_t width = a.columns ? static_cast<std::size_t>(a.columns) : 1;
             // Counting by length instead of comparing with `stop` works for either direction:
             // a[::-1] on 3 rows visits 2, 1, 0.
             for (py::ssize_t k = 0, i = start; k < length; ++k, i += step)
               for (std::size_t c = 0; c < width; ++c) out.values.push_back(a.values[static_cast<std::size_t>(i) * width + c]);
             return out;
           })
      .def("__iter__", [](const Array& a) { return py::iter(to_list(a)); })
      .def("__eq__", [](const Array& a, py::handle other) { return equals(a, other); })
      .def("__ne__",
           [](const Array& a, py::handle other) -> py::object {
             py::object r = equals(a, other);
             // NotImplemented has to be handed on as it is, since it is no bool that could be
             // negated.
             if (r.ptr() == Py_NotImplemented) return r;
             return py::bool_(!r.cast<bool>());
           })
      .def("__repr__", [](const Array& a) { return "vda.Array(" + py::repr(to_list(a)).cast<std::string>() + ")"; })
      .def("tolist", &to_list, "The values as a list (of floats, or of tuples for rows).")
      .def(
          "numpy", [](py::object self) { return py::module_::import("numpy").attr("array")(self); },
          "A NumPy array holding a copy of the values; needs NumPy.")
      .def_property_readonly(
          "shape",
          [](const Array& a) {
            return a.columns ? py::make_tuple(a.rows(), a.columns) : py::make_tuple(a.values.size());
          },
          "(n,) or (n, columns).");
  // An Array can equal a list or tuple of the same numbers, and a hash would have to agree with
  // theirs. Setting it to None makes hash() raise a TypeError, so Arrays cannot serve as dict
  // keys.
  m.attr("Array").attr("__hash__") = py::none();
}

}  // namespace vdapy
