// The entity classes, their sub-record values, and File's constructors.
#include <functional>

#include "bindings.h"

namespace vdapy {

namespace {

// --- class table -------------------------------------------------------------

template <class E>
py::object make_object(Handle&& h) {
  // Needs the Python class of E to be registered already, which bind_entities does. One
  // instantiation per class gives the table below a plain function pointer to store.
  return py::cast(Ref<E>{std::move(h)});
}

// Ties a statement keyword to the library's runtime type and to the function that makes the
// matching Python object. An entity class without a row here comes out as a plain Entity, and its
// keyword is unknown to type_for_keyword.
struct Kind {
  const char* keyword;
  const qvuTypeInfo* id;
  py::object (*make)(Handle&&);
};

const std::vector<Kind>& kinds() {
  // keywords() hands the names out in this order. prepare_at stops at the first row that matches,
  // so a class derived from a listed one would need its row above that of its base.
  static const std::vector<Kind> table = {
      {"HEADER", &vdaHeader::id, &make_object<vdaHeader>},
      {"POINT", &vdaPoint::id, &make_object<vdaPoint>},
      {"PSET", &vdaPset::id, &make_object<vdaPset>},
      {"MDI", &vdaMDI::id, &make_object<vdaMDI>},
      {"CIRCLE", &vdaCircle::id, &make_object<vdaCircle>},
      {"CURVE", &vdaCurve::id, &make_object<vdaCurve>},
      {"SURF", &vdaSurf::id, &make_object<vdaSurf>},
      {"CONS", &vdaCons::id, &make_object<vdaCons>},
      {"FACE", &vdaFace::id, &make_object<vdaFace>},
      {"TOP", &vdaTop::id, &make_object<vdaTop>},
      {"GROUP", &vdaGroup::id, &make_object<vdaGroup>},
      {"TMAT", &vdaTmat::id, &make_object<vdaTmat>},
      {"TLIST", &vdaTlist::id, &make_object<vdaTlist>},
      {"BEGINSET", &vdaBeginSet::id, &make_object<vdaBeginSet>},
      {"ENDSET", &vdaEndSet::id, &make_object<vdaEndSet>},
  };
  return table;
}

}  // namespace

// The match is exact, case included: "CURVE" is found, "curve" gives null. Callers have to handle
// the null.
const qvuTypeInfo* type_for_keyword(const std::string& keyword) {
  for (const Kind& k : kinds())
    if (keyword == k.keyword) return k.id;
  return nullptr;
}

const std::vector<std::string>& keywords() {
  // Derived from kinds() on the first call, so the two lists cannot drift apart. The reference
  // returned stays valid until the program ends.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const Kind& k : kinds()) out.emplace_back(k.keyword);
    return out;
  }();
  return all;
}

namespace {
// The fallback of prepare_at: casting the Handle itself gives an object of the base class Entity,
// with name, keyword and the rest but no properties of its type.
py::object make_entity(Handle&& h) { return py::cast(std::move(h)); }
}  // namespace

// First half of making an entity object: it records what is needed and makes no Python object.
// Code that reads a list prepares the whole list first and calls finish afterwards, because making
// Python objects can run the garbage collector, and with it Python code that changes the file. A
// null entity or a negative slot leaves the result empty, which finish turns into None.
Prepared prepare_at(const StatePtr& state, vdaObject* entity, int slot) {
  Prepared p;
  if (!entity || slot < 0) return p;
  // The slot's generation is read together with the pointer, so the handle names the entity that
  // holds the slot now and not one that takes the slot over after a deletion.
  p.handle = Handle{state, entity, slot, state->generation(slot)};
  // Stands unless a row of the table matches below.
  p.make = &make_entity;
  for (const Kind& k : kinds()) {
    if (entity->isa(*k.id)) {
      p.make = k.make;
      break;
    }
  }
  return p;
}

// For callers that have only the pointer: the slot is looked up here. Code that has just made an
// entity knows its slot and can skip the lookup. Null is tested first, so a reference whose entity
// is gone reads as None.
Prepared prepare(const StatePtr& state, vdaObject* entity) {
  if (!entity) return Prepared{};
  return prepare_at(state, entity, state->slot_of(entity));
}

// Second half of making an entity object; from here on Python code may run. It consumes its
// argument, so a Prepared can be finished once.
py::object finish(Prepared&& prepared) {
  if (!prepared.make) return py::none();
  // Read before the next line moves the handle away: afterwards prepared.handle.state can no
  // longer be used.
  const void* owner = prepared.handle.state->owner;
  py::object entity = prepared.make(std::move(prepared.handle));
  // An entity object keeps its File alive, so that vda.read(path)["C1"]
  // stays usable; File holds no entity object, so this makes no cycle.
  if (owner) {
    // The reference policy makes pybind11 look up the Python object that already wraps this PyFile
    // and leaves ownership where it is; any other policy could copy the File or delete it twice.
    py::object file = py::cast(static_cast<const PyFile*>(owner), py::return_value_policy::reference);
    py::detail::keep_alive_impl(entity, file);
  }
  return entity;
}

namespace {

// --- sub-record values holding references ------------------------------------

/// A piece of a boundary or of a linked surface. The basis curve is kept as
/// the entity object (or None), so a value outliving its entity raises
/// ReferenceError only when that entity is used.
struct TrimmedCurve {
  py::object basis_curve = py::none();
  double start = 0.0;
  double end = 0.0;
};

// The Python side's form of vdaLinkedSurf, with entity objects where the library has references.
// side_of turns it into the library's form; prepare and finish make it from one.
struct LinkedSurf {
  py::object basis_entity = py::none();
  std::vector<TrimmedCurve> trimmed_curves;
};

struct SurfacePair {
  LinkedSurf first;
  LinkedSurf second;
  // A plain int and not the library's enum, so that Python can hand in and compare codes other
  // than 0, 1 and 2.
  int continuity = 0;
};

// Takes an entity object or None but no name, unlike the references of add_cons or add_face: a
// value belongs to no file, so there is nowhere to look a name up. The type is tested when the
// value is made, which puts the error at the faulty call and not at a later assignment.
py::object entity_arg(py::handle value, const std::string& what) {
  if (value.is_none() || handle_of(value)) return py::reinterpret_borrow<py::object>(value);
  throw py::type_error(what + " must be an entity or None");
}

// Compares what the handles designate and not the Python objects, since reading a property twice
// makes two objects of one entity. Two None are equal; None and an entity are not.
bool same_entity(const py::object& a, const py::object& b) {
  const Handle* ha = handle_of(a);
  const Handle* hb = handle_of(b);
  if (!ha || !hb) return a.is_none() && b.is_none();
  return ha->same(*hb);
}

// The parameters are compared exactly, with no tolerance. A NaN differs from itself, so a piece
// holding one is not equal even to its own copy.
bool operator==(const TrimmedCurve& a, const TrimmedCurve& b) {
  return same_entity(a.basis_curve, b.basis_curve) && a.start == b.start && a.end == b.end;
}
// The pieces are compared one by one in order: the same pieces in another order make a different
// side.
bool operator==(const LinkedSurf& a, const LinkedSurf& b) {
  return same_entity(a.basis_entity, b.basis_entity) && a.trimmed_curves == b.trimmed_curves;
}
bool operator==(const SurfacePair& a, const SurfacePair& b) {
  return a.first == b.first && a.second == b.second && a.continuity == b.continuity;
}

std::string repr_of(const py::object& o) { return py::repr(o).cast<std::string>(); }

// Python's repr writes as many digits as are needed to read the same double back, so two
// breakpoints that differ in the last bit look different in an error message: 0.1 + 0.2 shows as
// 0.30000000000000004, where std::to_string would give 0.300000.
std::string number_text(double d) { return py::repr(py::float_(d)).cast<std::string>(); }

// Values from Python sequences of value objects.
template <class V>
std::vector<V> values_of(py::handle seq, const std::string& what, const char* type) {
  // A str counts as a sequence in Python, so it is refused by name; without that an empty string
  // would pass for an empty list of values.
  if (PyUnicode_Check(seq.ptr()) || !PySequence_Check(seq.ptr()))
    throw py::type_error(what + " must be a sequence of vda." + type);
  // The tuple is a snapshot: its items cannot be exchanged or freed while the loop runs, even if
  // the caller passed a list. When iterating fails, Python's own error is already set and is
  // passed on unchanged.
  py::object items = py::reinterpret_steal<py::object>(PySequence_Tuple(seq.ptr()));
  if (!items) throw py::error_already_set();
  std::vector<V> out;
  const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::handle item = PyTuple_GET_ITEM(items.ptr(), i);
    // Tested before the cast so that the message names the position and the type found, as in
    // "segments[2] must be a vda.CurveSegment, not float".
    if (!py::isinstance<V>(item))
      throw py::type_error(what + "[" + std::to_string(i) + "] must be a vda." + type + ", not " +
                           Py_TYPE(item.ptr())->tp_name);
    out.push_back(item.cast<V>());
  }
  return out;
}

// Like values_of, but the items may be of any type; the caller checks them. boundaries_of finds
// sequences inside, references_of finds entities, names or None.
std::vector<py::object> objects_of(py::handle seq, const std::string& what) {
  // Here a str would do real harm: its characters would be taken one by one as entity names, "AB"
  // as a reference to A and one to B.
  if (PyUnicode_Check(seq.ptr()) || !PySequence_Check(seq.ptr()))
    throw py::type_error(what + " must be a sequence");
  py::object items = py::reinterpret_steal<py::object>(PySequence_Tuple(seq.ptr()));
  if (!items) throw py::error_already_set();
  std::vector<py::object> out;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.ptr()); ++i)
    out.push_back(py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(items.ptr(), i)));
  return out;
}

// Turns a Python value into the library's piece for a given file. `what` grows on the way down, so
// an error can name the exact spot, such as
// "surface_pairs[2].first.trimmed_curves[0].basis_curve".
vdaTrimmedCurve piece_of(const TrimmedCurve& t, FileState& state, const std::string& what) {
  vdaTrimmedCurve piece;
  piece.set_basis_curve(reference_to(t.basis_curve, state, what + ".basis_curve"));
  piece.set_parameters(t.start, t.end);
  return piece;
}

// A piece read from the library with its curve as a Prepared, between the reading pass and the
// pass that makes Python objects.
struct PreparedPiece {
  Prepared basis_curve;
  double start = 0.0;
  double end = 0.0;
};

PreparedPiece prepare(const StatePtr& state, const vdaTrimmedCurve& piece) {
  // The first call gives the library's reference, the second the pointer in it, which is null when
  // the curve is None or has been deleted; prepare then yields an empty Prepared.
  return PreparedPiece{prepare(state, piece.basis_curve()()), piece.start_parameter(), piece.end_parameter()};
}

TrimmedCurve finish(PreparedPiece&& p) { return TrimmedCurve{finish(std::move(p.basis_curve)), p.start, p.end}; }

// Builds one side in the library's form. The pieces keep their order, and each goes through
// piece_of with its index added to `what`.
vdaLinkedSurf side_of(const LinkedSurf& s, FileState& state, const std::string& what) {
  vdaLinkedSurf side;
  side.set_basis_entity(reference_to(s.basis_entity, state, what + ".basis_entity"));
  side.trimmed_curves_reserve(static_cast<int>(s.trimmed_curves.size()));
  for (std::size_t i = 0; i < s.trimmed_curves.size(); ++i)
    side.set_trimmed_curve(static_cast<int>(i),
                           piece_of(s.trimmed_curves[i], state, what + ".trimmed_curves[" + std::to_string(i) + "]"));
  return side;
}

struct PreparedSide {
  Prepared basis_entity;
  std::vector<PreparedPiece> pieces;
};

// Copies everything wanted from `side`, so the result stays usable even if the entity that owns
// `side` is changed or deleted before finish runs.
PreparedSide prepare(const StatePtr& state, const vdaLinkedSurf& side) {
  PreparedSide s;
  s.basis_entity = prepare(state, side.basis_entity()());
  for (int i = 0; i < side.num_trimmed_curves(); ++i) s.pieces.push_back(prepare(state, side.trimmed_curve(i)));
  return s;
}

// Moves the handles out of the pieces, so p is used up afterwards.
LinkedSurf finish(PreparedSide&& p) {
  LinkedSurf s;
  s.basis_entity = finish(std::move(p.basis_entity));
  for (PreparedPiece& piece : p.pieces) s.trimmed_curves.push_back(finish(std::move(piece)));
  return s;
}

// Boundaries: a sequence of sequences of TrimmedCurve.
std::vector<vdaBoundary> boundaries_of(py::handle value, FileState& state, const std::string& what) {
  std::vector<vdaBoundary> out;
  const std::vector<py::object> items = objects_of(value, what);
  // Two levels are read with two helpers. A flat list of pieces fails on its first item with
  // "boundaries[0] must be a sequence of vda.TrimmedCurve", which tells the caller that one level
  // of nesting is absent. An empty inner sequence gives a boundary without pieces.
  for (std::size_t b = 0; b < items.size(); ++b) {
    const std::string name = what + "[" + std::to_string(b) + "]";
    const std::vector<TrimmedCurve> pieces = values_of<TrimmedCurve>(items[b], name, "TrimmedCurve");
    vdaBoundary boundary;
    boundary.curve_segments_reserve(static_cast<int>(pieces.size()));
    for (std::size_t i = 0; i < pieces.size(); ++i)
      boundary.set_curve_segment(static_cast<int>(i), piece_of(pieces[i], state, name + "[" + std::to_string(i) + "]"));
    out.push_back(boundary);
  }
  return out;
}

// The whole list is converted before the caller creates or replaces a TOP, so an error in the last
// pair leaves the file as it was.
std::vector<vdaSurfacePair> pairs_of(py::handle value, FileState& state, const std::string& what) {
  std::vector<vdaSurfacePair> out;
  const std::vector<SurfacePair> pairs = values_of<SurfacePair>(value, what, "SurfacePair");
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string name = what + "[" + std::to_string(i) + "]";
    vdaSurfacePair pair;
    pair.set_first_linked_surface(side_of(pairs[i].first, state, name + ".first"));
    pair.set_second_linked_surface(side_of(pairs[i].second, state, name + ".second"));
    // The code is not checked here; the `valid` property of SurfacePair tells whether it is 0, 1
    // or 2.
    pair.set_continuity(static_cast<vdaSurfContinuity>(pairs[i].continuity));
    out.push_back(pair);
  }
  return out;
}

// Order and duplicates are kept. An item that cannot be resolved raises with its index, as in
// "members[3]", before the caller has touched an entity.
std::vector<vdaObjectPtr> references_of(py::handle value, FileState& state, const std::string& what) {
  std::vector<vdaObjectPtr> out;
  const std::vector<py::object> items = objects_of(value, what);
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    out.push_back(reference_to(items[i], state, what + "[" + std::to_string(i) + "]"));
  return out;
}

py::list finish_all(std::vector<Prepared>&& prepared) {
  py::list out;
  for (Prepared& p : prepared) out.append(finish(std::move(p)));
  return out;
}

template <class E>
py::list element_list(const StatePtr& state, const E& e) {
  // The loop finishes reading e before the first Python object is made. Were the two mixed, Python
  // code run in between could add or delete elements and upset the index. The template serves
  // GROUP, TLIST and BEGINSET, which share num_elements() and element().
  std::vector<Prepared> prepared;
  for (int i = 0; i < e.num_elements(); ++i) prepared.push_back(prepare(state, e.element(i)()));
  return finish_all(std::move(prepared));
}

// Copies of an entity's values, taken before any Python object is made.
template <class V>
py::list list_of(std::vector<V>&& values) {
  py::list out;
  for (V& v : values) out.append(py::cast(std::move(v)));
  return out;
}

// --- segments and patches ------------------------------------------------------

std::string place(const std::string& what, std::size_t i) { return what + "[" + std::to_string(i) + "]"; }

// Both vectors have one value per segment. The loop begins at 1, so no segment or a single one
// passes. With segments [0, 1] and [1.5, 2] it compares 1.5 with 1.0 and raises "segments[1]
// starts at 1.5 where segments[0] ends at 1.0".
void check_chain(const std::vector<double>& starts, const std::vector<double>& ends, const std::string& what) {
  for (std::size_t i = 1; i < starts.size(); ++i) {
    // An exact comparison, since neighbours share one breakpoint and there is no room for two
    // nearly equal values. A NaN at a joint is refused too, because it equals nothing.
    if (starts[i] != ends[i - 1])
      throw py::value_error(place(what, i) + " starts at " + number_text(starts[i]) + " where " + place(what, i - 1) +
                            " ends at " + number_text(ends[i - 1]) + ": consecutive segments share a breakpoint");
  }
}

// Checks the types and the chain but not each segment's own `valid`, so a segment of order 1, or
// one whose start is not below its end, can still be stored.
std::vector<vdaCurveSegment> curve_segments_of(py::handle value, const std::string& what) {
  std::vector<vdaCurveSegment> segments = values_of<vdaCurveSegment>(value, what, "CurveSegment");
  std::vector<double> starts, ends;
  for (const auto& s : segments) {
    starts.push_back(s.start_parameter());
    ends.push_back(s.end_parameter());
  }
  check_chain(starts, ends, what);
  return segments;
}

std::vector<vdaConsSegment> cons_segments_of(py::handle value, const std::string& what) {
  std::vector<vdaConsSegment> segments = values_of<vdaConsSegment>(value, what, "ConsSegment");
  std::vector<double> starts, ends;
  for (const auto& s : segments) {
    starts.push_back(s.start_parameter());
    ends.push_back(s.end_parameter());
  }
  // The same rule as for a CURVE; the parameters are gathered into plain vectors so that both
  // segment types can use one check.
  check_chain(starts, ends, what);
  return segments;
}

// The patches of an nu by nv grid in storage order (u fastest); the writer
// takes the breakpoints from row 0 and column 0, so every patch must agree.
std::vector<vdaSurfPatch> patches_of(int nu, int nv, py::handle value, const std::string& what) {
  // Zero is allowed and means a grid without patches. Negative counts must go first, because the
  // product test below would let them by: -2 times -3 is 6 and would match six patches.
  if (nu < 0 || nv < 0) throw py::value_error("nu and nv must not be negative");
  std::vector<vdaSurfPatch> patches = values_of<vdaSurfPatch>(value, what, "SurfPatch");
  // Multiplied in 64 bits: 65536 by 65536 does not fit a 32-bit int and could wrap to 0, which an
  // empty list would match.
  if (static_cast<long long>(nu) * nv != static_cast<long long>(patches.size()))
    throw py::value_error(what + " must hold nu * nv = " + std::to_string(static_cast<long long>(nu) * nv) +
                          " patches, not " + std::to_string(patches.size()));
  if (patches.empty()) return patches;  // a count at 0: no row or column to check
  // With nu = 3, patch (2, 1) is at 2 + 3 * 1 = 5.
  auto at = [&](int i, int j) -> const vdaSurfPatch& {
    return patches[static_cast<std::size_t>(i) + static_cast<std::size_t>(nu) * static_cast<std::size_t>(j)];
  };
  // Gives both the position in the flat list the caller passed and the place in the grid, as in
  // "patches[5] (patch 2, 1)".
  auto name = [&](int i, int j) {
    return what + "[" + std::to_string(i + static_cast<long long>(nu) * j) + "] (patch " + std::to_string(i) + ", " +
           std::to_string(j) + ")";
  };
  // Compares each patch with the one in row 0 of its column for the u interval, and with the one
  // in column 0 of its row for the v interval. After this the intervals depend on i alone in u and
  // on j alone in v.
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      const vdaSurfPatch& p = at(i, j);
      const vdaSurfPatch& row = at(i, 0);
      const vdaSurfPatch& column = at(0, j);
      if (p.u_start_parameter() != row.u_start_parameter() || p.u_end_parameter() != row.u_end_parameter())
        throw py::value_error(name(i, j) + " spans another u interval than " + name(i, 0));
      if (p.v_start_parameter() != column.v_start_parameter() || p.v_end_parameter() != column.v_end_parameter())
        throw py::value_error(name(i, j) + " spans another v interval than " + name(0, j));
    }
  }
  // Because the patches agree by now, testing the joints along row 0 in u and along column 0 in v
  // settles them for the whole grid. The order matters: run first, these loops would say nothing
  // about the other rows and columns.
  for (int i = 1; i < nu; ++i)
    if (at(i, 0).u_start_parameter() != at(i - 1, 0).u_end_parameter())
      throw py::value_error(name(i, 0) + " does not start in u where " + name(i - 1, 0) + " ends");
  for (int j = 1; j < nv; ++j)
    if (at(0, j).v_start_parameter() != at(0, j - 1).v_end_parameter())
      throw py::value_error(name(0, j) + " does not start in v where " + name(0, j - 1) + " ends");
  return patches;
}

// Interleaves three coefficient lists into rows of x, y, z.
Array rows3(coRealView x, coRealView y, coRealView z) {
  Array a;
  a.columns = 3;
  // The shortest axis sets the count, since a segment that is not `valid` may hold axes of unequal
  // length: sizes 4, 4 and 3 give 3 rows, and nothing is read past an end.
  const int n = std::min(x.size(), std::min(y.size(), z.size()));
  a.values.reserve(static_cast<std::size_t>(n) * 3);
  for (int i = 0; i < n; ++i) {
    a.values.push_back(x[i]);
    a.values.push_back(y[i]);
    a.values.push_back(z[i]);
  }
  return a;
}

// Has to run before the coefficients are stored: those loops count up to the size of x and use the
// same index in y and z.
void check_axes(std::size_t nx, std::size_t ny, std::size_t nz) {
  if (nx != ny || nx != nz)
    throw py::value_error("x, y and z must hold as many coefficients each (" + std::to_string(nx) + ", " +
                          std::to_string(ny) + ", " + std::to_string(nz) + ")");
}

// Shared by both segment types. The coefficients are left out, so the text describes a segment but
// is no constructor call.
std::string segment_repr(const char* type, int order, double start, double end) {
  return std::string("vda.") + type + "(order=" + std::to_string(order) + ", start=" + number_text(start) +
         ", end=" + number_text(end) + ")";
}

// --- creating and replacing -----------------------------------------------------

std::optional<std::string> name_arg(py::handle value) {
  // None asks for an automatic name. An empty string is something else: it goes on to
  // check_new_name and raises ValueError.
  if (value.is_none()) return std::nullopt;
  return text(value, "name");
}

// Looks the name up in the whole file, so call it before the entity carries that name; afterwards
// it would find the entity itself and call the name taken.
void check_new_name(const FileState& state, const std::string& name) {
  if (name.empty()) throw py::value_error("an entity name cannot be empty");
  if (state.file().find(utString(name)))
    throw py::value_error("the name '" + name + "' is already taken in " + state.label());
}

/// Makes an entity of class E in the state's file, under `name` (or an
/// automatic name), as a member of the innermost set opened from Python.
template <class E>
E* create(const StatePtr& state, const std::optional<std::string>& name, Handle& handle, bool join = true) {
  vdaFile& file = state->file();
  // First of all, so that a refused name raises while the file is still unchanged.
  if (name) check_new_name(*state, *name);
  // Must be counted before the entity is made, since adopt needs the number of slots as it was
  // without it.
  const int before = file.num_slots();
  E* entity = nullptr;
  {
    // `new E` takes no file: the entity goes into whichever file is current, so this one is made
    // current for the length of the block and no longer.
    CurrentFile current(file);
    // The file holds the entity from here on, so this function does not delete it.
    entity = new E;
  }
  const int slot = state->adopt(entity, before);
  if (name) entity->rename(utString(*name));
  // back() is the innermost set, so an entity made inside nested sets joins that one alone. The
  // inner BEGINSET itself was made while the outer set was innermost, which makes it a member of
  // the outer one.
  if (join && !state->open_sets.empty()) {
    // Null when the open set has been deleted from Python; the new entity then joins no set, not
    // even an enclosing one.
    if (auto* set = static_cast<vdaBeginSet*>(state->open_sets.back()()))
      set->set_element(set->num_elements(), vdaObjectPtr(entity));
  }
  // Filled for the caller, which goes on to set the entity's data through the returned pointer and
  // wraps the handle at the end.
  handle = Handle{state, entity, slot, state->generation(slot)};
  return entity;
}

/// Gives `target` new contents built by `fill` on an empty entity of the
/// scratch file: the library cannot shrink an entity's lists in place, and
/// assignment copies data only, so the target keeps its name, slot and the
/// references to it.
template <class E>
void replace(E& target, const std::function<void(E&)>& fill) {
  // Declared before `fresh`, so it is destroyed after it: the scratch file stays current until the
  // temporary entity is gone.
  CurrentFile current(scratch_file());
  E fresh;
  // The target still has its old contents here, and callers rely on that to copy over what should
  // stay. If fill throws, the target has not been touched.
  fill(fresh);
  target = fresh;
}

void fill_points(vdaPset& e, const std::vector<double>& p) {
  // The vector is flat, three numbers to a point: six numbers make points 0 and 1, the second from
  // p[3] to p[5].
  for (std::size_t i = 0; i < p.size() / 3; ++i)
    e.set_point(static_cast<int>(i), giPoint3(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
}

// Bounded by the points alone, so v must be as long as p. Both callers make sure of that with
// check_pairs.
void fill_pairs(vdaMDI& e, const std::vector<double>& p, const std::vector<double>& v) {
  for (std::size_t i = 0; i < p.size() / 3; ++i)
    e.set_point_vector(static_cast<int>(i), giPoint3(p[3 * i], p[3 * i + 1], p[3 * i + 2]),
                       giVector3(v[3 * i], v[3 * i + 1], v[3 * i + 2]));
}

// Counts numbers and not rows, which is enough because rows_of was asked for three columns both
// times. The message divides by 3 to speak of points and vectors.
void check_pairs(const std::vector<double>& p, const std::vector<double>& v) {
  if (p.size() != v.size())
    throw py::value_error("an MDI needs as many vectors as points (" + std::to_string(p.size() / 3) + " points, " +
                          std::to_string(v.size() / 3) + " vectors)");
}

// Meant for an empty entity, either just created or the scratch one of replace: on one that held
// more segments, the surplus would stay behind.
void fill_segments(vdaCurve& e, const std::vector<vdaCurveSegment>& s) {
  e.segments_reserve(static_cast<int>(s.size()));
  for (std::size_t i = 0; i < s.size(); ++i) e.set_segment(static_cast<int>(i), s[i]);
}

// The grid size goes in before the patches, which are then placed by (i, j). p must hold nu * nv
// patches, as patches_of has checked; when a count is 0 the loops do nothing.
void fill_patches(vdaSurf& e, int nu, int nv, const std::vector<vdaSurfPatch>& p) {
  e.set_num_patches(nu, nv);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i)
      e.set_patch(i, j, p[static_cast<std::size_t>(i) + static_cast<std::size_t>(nu) * static_cast<std::size_t>(j)]);
}

void fill_segments(vdaCons& e, const std::vector<vdaConsSegment>& s) {
  e.segments_reserve(static_cast<int>(s.size()));
  for (std::size_t i = 0; i < s.size(); ++i) e.set_segment(static_cast<int>(i), s[i]);
}

// The number of boundaries is set first and each is then stored at its index, an empty one
// included.
void fill_boundaries(vdaFace& e, const std::vector<vdaBoundary>& b) {
  e.set_num_boundaries(static_cast<int>(b.size()));
  for (std::size_t i = 0; i < b.size(); ++i) e.set_boundary(static_cast<int>(i), b[i]);
}

void fill_pairs(vdaTop& e, const std::vector<vdaSurfacePair>& p) {
  for (std::size_t i = 0; i < p.size(); ++i) e.set_surface_pair(static_cast<int>(i), p[i]);
}

// Used for GROUP and TLIST. A BEGINSET is not filled this way: create() adds its members as they
// are made.
template <class E>
void fill_elements(E& e, const std::vector<vdaObjectPtr>& r) {
  for (std::size_t i = 0; i < r.size(); ++i) e.set_element(static_cast<int>(i), r[i]);
}

giXform3 matrix_of(py::handle value) {
  // Comes back flat, row after row, so the entry of row r and column c is at 4 * r + c.
  const std::vector<double> m = rows_of(value, 4, "matrix");
  const std::size_t rows = m.size() / 4;
  if (rows != 3 && rows != 4)
    throw py::value_error("matrix must have 3 rows (M | t) or 4 (homogeneous), not " + std::to_string(rows));
  giXform3 x;
  giXform3Acc entries = x.access();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Supplies the last row when three were given: for r = 3 the first three columns get 0 and
      // column 3 gets 1, the bottom row of a homogeneous matrix. With four rows the value given is
      // used.
      const double v = static_cast<std::size_t>(r) < rows ? m[static_cast<std::size_t>(4 * r + c)] : (c == 3 ? 1.0 : 0.0);
      entries.set_matrix_value(r, c, v);
    }
  }
  // The caller's matrix may scale or shear, so it is declared affine and nothing narrower, such as
  // a rotation.
  entries.set_type(giXformAffine);
  return x;
}

// Sixteen values in the row order that matrix_of reads, so a matrix read from one TMAT can be
// assigned to another as it is.
Array matrix_array(const giXform3& x) {
  Array a;
  a.columns = 4;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) a.values.push_back(x.matrix()(r, c));
  return a;
}

// --- header fields ----------------------------------------------------------------

struct HeaderFields {
  utString sender[7];
  utString part[5];
  utString receiver[2];
  explicit HeaderFields(const vdaHeader& h) {
    h.sender_data(sender[0], sender[1], sender[2], sender[3], sender[4], sender[5], sender[6]);
    h.part_data(part[0], part[1], part[2], part[3], part[4]);
    h.receiver_data(receiver[0], receiver[1]);
  }
  void store(vdaHeader& h) const {
    h.set_sender_data(sender[0], sender[1], sender[2], sender[3], sender[4], sender[5], sender[6]);
    h.set_part_data(part[0], part[1], part[2], part[3], part[4]);
    h.set_receiver_data(receiver[0], receiver[1]);
  }
  // Any group other than 0 and 1 means the receiver. The index is not checked; it must fit the
  // group's array, as the rows of header_texts do: up to 6, 4 and 1.
  utString& field(int group, int index) {
    return group == 0 ? sender[index] : group == 1 ? part[index] : receiver[index];
  }
};

// One row describes one text property of Header by its Python name and its place in HeaderFields.
struct HeaderText {
  const char* name;
  int group;  // 0 sender, 1 part, 2 receiver
  int index;
  const char* doc;
};

// The index is the argument's position in sender_data, part_data or receiver_data, so rows may be
// reordered but their numbers may not change. Each row becomes a property of Header and a keyword
// that add_header accepts.
const HeaderText header_texts[] = {
    {"sender_company", 0, 0, "The sending company's name."},
    {"sender_contact", 0, 1, "The sender's contact person."},
    {"sender_telephone", 0, 2, "The sender's telephone number."},
    {"sender_address", 0, 3, "The sender's address."},
    {"generating_system", 0, 4, "The system that wrote the file."},
    {"creation_date", 0, 5, "The date the file was made."},
    {"sending_file_name", 0, 6, "The file's name at the sender."},
    {"project", 1, 0, "The project name."},
    {"part_description", 1, 1, "What the part is."},
    {"variants", 1, 2, "The part's variants."},
    {"confidentiality", 1, 3, "The confidentiality note."},
    {"effective_date", 1, 4, "The date from which the part is in force."},
    {"receiver", 2, 0, "The receiving company's name."},
    {"receiver_contact", 2, 1, "The receiver's contact person."},
};

// The padding of a text record is layout, not content.
std::string without_trailing_blanks(const utString& s) {
  // Cuts at the end only: leading blanks stay, and a text of nothing but blanks becomes empty.
  std::string t = s.str();
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Every entity class has Handle, the Python class Entity, as its base, so name, file, delete and
// the rest need no repeating. pybind11 wants the base registered before the classes derived from
// it.
template <class E>
using Cls = py::class_<Ref<E>, Handle>;

// --- property shapes ------------------------------------------------------------
// Each setter converts its argument first (the argument check names the
// property), then takes the entity: a stale object raises ReferenceError
// before anything changes.

/// A value read from the entity: `get(const E&)` returns what Python sees.
template <class E, class Get>
void readonly(Cls<E>& cls, const char* name, Get get, const char* doc) {
  // r.get() runs at each access and not when the object is made, so a read from a deleted entity
  // raises ReferenceError instead of following a stale pointer.
  cls.def_property_readonly(name, [get](const Ref<E>& r) { return get(*r.get()); }, doc);
}

// Declared without a general definition on purpose of type checking: value_property with a type
// that has no specialisation below does not build.
template <class V>
V converted(py::handle value, const std::string& what);
template <>
double converted<double>(py::handle value, const std::string& what) { return number(value, what); }
template <>
giPoint3 converted<giPoint3>(py::handle value, const std::string& what) { return point3(value, what); }
template <>
giVector3 converted<giVector3>(py::handle value, const std::string& what) { return vector3(value, what); }

// The overload for double changes nothing; it lets value_property treat numbers, points and
// vectors with the same code.
double shown(double d) { return d; }
py::tuple shown(const giPoint3& p) { return tuple_of(p); }
py::tuple shown(const giVector3& v) { return tuple_of(v); }

/// A real, a point or a vector: `get(const E&)` returns it, `set(E&, V)`
/// stores it; Python sees a float or an (x, y, z) tuple.
template <class V, class E, class Get, class Set>
void value_property(Cls<E>& cls, const char* name, Get get, Set set, const char* doc) {
  // A copy that the setter keeps, because the lambda lives as long as the Python class and is used
  // in error messages long after this call.
  const std::string what = name;
  cls.def_property(
      name, [get](const Ref<E>& r) { return shown(get(*r.get())); },
      [set, what](const Ref<E>& r, const py::object& v) {
        const V value = converted<V>(v, what);
        set(*r.get(), value);
      },
      doc);
}

/// Text of the file (a name, a header field): `get(const E&)` returns the
/// bytes, `set(E&, const utString&)` stores them.
template <class E, class Get, class Set>
void text_property(Cls<E>& cls, const char* name, Get get, Set set, const char* doc) {
  const std::string what = name;
  cls.def_property(
      name, [get](const Ref<E>& r) { return latin1(get(*r.get())); },
      [set, what](const Ref<E>& r, const py::object& v) {
        const std::string s = text(v, what);
        set(*r.get(), utString(s));
      },
      doc);
}

/// A reference to one entity: `get(const E&)` returns the vdaObjectPtr,
/// `set(E&, vdaObjectPtr)` stores one; Python sees the entity or None and
/// assigns an entity of the same file, a name or None.
template <class E, class Get, class Set>
void reference_property(Cls<E>& cls, const char* name, Get get, Set set, const char* doc) {
  const std::string what = name;
  cls.def_property(
      name, [get](const Ref<E>& r) { return wrap(r.state, get(*r.get())()); },
      [set, what](const Ref<E>& r, const py::object& v) {
        vdaObjectPtr p = reference_to(v, *r.state, what);
        set(*r.get(), p);
      },
      doc);
}

/// A list of entities (members, elements). Assigning rebuilds the entity
/// with the new list; `keep(E& fresh, const E& old)` carries over what
/// else it holds.
template <class E, class Keep>
void entity_list_property(Cls<E>& cls, const char* name, Keep keep, const char* doc) {
  const std::string what = name;
  cls.def_property(
      name, [](const Ref<E>& r) { return element_list(r.state, *r.get()); },
      [keep, what](const Ref<E>& r, const py::object& v) {
        // All references are resolved before the entity is rebuilt, so one unknown name leaves the
        // old list in place.
        const std::vector<vdaObjectPtr> p = references_of(v, *r.state, what);
        E* target = r.get();
        // keep runs on the empty entity while the target still has its old data. For a TLIST it
        // copies the transform, which the final assignment would otherwise replace with none.
        replace<E>(*target, [&](E& e) {
          keep(e, *target);
          fill_elements(e, p);
        });
      },
      doc);
}

}  // namespace

// The order of registration matters: Entity has to exist before the classes derived from it, and
// the File class before the add_ methods at the end. The Curve, Surf and Face classes are also
// stored in `classes` for other bindings.
void bind_entities(py::module_& m, Classes& classes) {
  // --- sub-record values --------------------------------------------------------

  py::class_<vdaCurveSegment>(m, "CurveSegment",
                              "One polynomial segment of a CURVE, a value (a copy of the curve's).\n\n"
                              "x, y and z hold the coefficients of each axis, index 0 first, for the\n"
                              "segment's global parameter interval [start, end]; order is the number\n"
                              "of coefficients per axis (degree + 1).")
      .def(py::init([](double start, double end, const py::object& x, const py::object& y, const py::object& z) {
             const std::vector<double> xs = numbers(x, "x"), ys = numbers(y, "y"), zs = numbers(z, "z");
             // All three lists are converted and compared before the segment is built.
             check_axes(xs.size(), ys.size(), zs.size());
             vdaCurveSegment s;
             // The order follows from the data: four coefficients per axis make a cubic, order 4.
             // Empty lists are accepted and give a segment of order 0, which is not `valid`.
             s.set_order(static_cast<int>(xs.size()));
             for (std::size_t i = 0; i < xs.size(); ++i) s.set_coeffs(static_cast<int>(i), giPoint3(xs[i], ys[i], zs[i]));
             s.set_parameters(start, end);
             return s;
           }),
           py::arg("start"), py::arg("end"), py::arg("x"), py::arg("y"), py::arg("z"))
      .def_property_readonly("order", &vdaCurveSegment::order, "Coefficients per axis; -1 when never set.")
      .def_property_readonly("start", &vdaCurveSegment::start_parameter, "The global parameter where it begins.")
      .def_property_readonly("end", &vdaCurveSegment::end_parameter, "The global parameter where it ends.")
      .def_property_readonly(
          "x", [](const vdaCurveSegment& s) { return array_of(s.x_coeffs()); }, "The x coefficients, an Array.")
      .def_property_readonly(
          "y", [](const vdaCurveSegment& s) { return array_of(s.y_coeffs()); }, "The y coefficients, an Array.")
      .def_property_readonly(
          "z", [](const vdaCurveSegment& s) { return array_of(s.z_coeffs()); }, "The z coefficients, an Array.")
      .def_property_readonly(
          "coefficients", [](const vdaCurveSegment& s) { return rows3(s.x_coeffs(), s.y_coeffs(), s.z_coeffs()); },
          "The coefficients as rows (x, y, z), index 0 first.")
      .def_property_readonly(
          "valid", [](const vdaCurveSegment& s) { return s.valid() != 0; },
          "True when 2 <= order <= 25, each axis holds order values and start < end.")
      .def("__eq__",
           [](const vdaCurveSegment& a, const vdaCurveSegment& b) {
             // array_of copies the coefficients into vectors, whose comparison covers the length
             // as well as the values. It is exact, so segments that differ by rounding are not
             // equal.
             return a.order() == b.order() && a.start_parameter() == b.start_parameter() &&
                    a.end_parameter() == b.end_parameter() && array_of(a.x_coeffs()).values == array_of(b.x_coeffs()).values &&
                    array_of(a.y_coeffs()).values == array_of(b.y_coeffs()).values &&
                    array_of(a.z_coeffs()).values == array_of(b.z_coeffs()).values;
           })
      .def("__repr__", [](const vdaCurveSegment& s) {
        return segment_repr("CurveSegment", s.order(), s.start_parameter(), s.end_parameter());
      });
  // Segments compare by value, so hashing is switched off: a hash by identity would give equal
  // segments different hashes, and sets and dicts would miss them.
  m.attr("CurveSegment").attr("__hash__") = py::none();

  py::class_<vdaSurfPatch>(m, "SurfPatch",
                           "One polynomial patch of a SURF, a value (a copy of the surface's).\n\n"
                           "x, y and z hold u_order * v_order coefficients each; coefficient (i, j)\n"
                           "is at index i + u_order * j. The patch spans [u_start, u_end] x\n"
                           "[v_start, v_end] of the surface's parameters.")
      .def(py::init([](double u_start, double u_end, double v_start, double v_end, int u_order, int v_order,
                       const py::object& x, const py::object& y, const py::object& z) {
             const std::vector<double> xs = numbers(x, "x"), ys = numbers(y, "y"), zs = numbers(z, "z");
             check_axes(xs.size(), ys.size(), zs.size());
             // As with the patch grid, two negative orders could have a product that fits the
             // list.
             if (u_order < 0 || v_order < 0) throw py::value_error("orders must not be negative");
             if (static_cast<long long>(u_order) * v_order != static_cast<long long>(xs.size()))
               throw py::value_error("a patch of orders " + std::to_string(u_order) + " x " + std::to_string(v_order) +
                                     " holds " + std::to_string(static_cast<long long>(u_order) * v_order) +
                                     " coefficients per axis, not " + std::to_string(xs.size()));
             vdaSurfPatch p;
             p.set_order(u_order, v_order);
             for (int j = 0; j < v_order; ++j)
               for (int i = 0; i < u_order; ++i) {
                 // With orders 4 by 3, coefficient (1, 2) is at 1 + 4 * 2 = 9 of 12. The
                 // constructor and `coefficient` must use the same formula.
                 const std::size_t k = static_cast<std::size_t>(i) + static_cast<std::size_t>(u_order) * j;
                 p.set_coeffs(i, j, giPoint3(xs[k], ys[k], zs[k]));
               }
             p.set_u_parameters(u_start, u_end);
             p.set_v_parameters(v_start, v_end);
             return p;
           }),
           py::arg("u_start"), py::arg("u_end"), py::arg("v_start"), py::arg("v_end"), py::arg("u_order"),
           py::arg("v_order"), py::arg("x"), py::arg("y"), py::arg("z"))
      .def_property_readonly("u_order", &vdaSurfPatch::u_order, "Coefficients in u (degree + 1); -1 when never set.")
      .def_property_readonly("v_order", &vdaSurfPatch::v_order, "Coefficients in v (degree + 1); -1 when never set.")
      .def_property_readonly("u_start", &vdaSurfPatch::u_start_parameter, "Where the patch begins in u.")
      .def_property_readonly("u_end", &vdaSurfPatch::u_end_parameter, "Where the patch ends in u.")
      .def_property_readonly("v_start", &vdaSurfPatch::v_start_parameter, "Where the patch begins in v.")
      .def_property_readonly("v_end", &vdaSurfPatch::v_end_parameter, "Where the patch ends in v.")
      .def_property_readonly(
          "x", [](const vdaSurfPatch& p) { return array_of(p.x_coeffs()); }, "The x coefficients, an Array.")
      .def_property_readonly(
          "y", [](const vdaSurfPatch& p) { return array_of(p.y_coeffs()); }, "The y coefficients, an Array.")
      .def_property_readonly(
          "z", [](const vdaSurfPatch& p) { return array_of(p.z_coeffs()); }, "The z coefficients, an Array.")
      .def_property_readonly(
          "coefficients", [](const vdaSurfPatch& p) { return rows3(p.x_coeffs(), p.y_coeffs(), p.z_coeffs()); },
          "The coefficients as rows (x, y, z) in storage order (i fastest).")
      .def(
          "coefficient",
          [](const vdaSurfPatch& p, int i, int j) {
            // Computed before i and j are checked, hence in 64 bits: arguments far out of range
            // could overflow an int here.
            const long long k = i + static_cast<long long>(p.u_order()) * j;
            // The orders alone are not enough, since a patch that is not `valid` may hold fewer
            // coefficients than they promise. A patch whose orders were never set has -1 there, so
            // any index is refused.
            if (i < 0 || j < 0 || i >= p.u_order() || j >= p.v_order() || k >= p.x_coeffs().size() ||
                k >= p.y_coeffs().size() || k >= p.z_coeffs().size())
              throw py::index_error("no coefficient (" + std::to_string(i) + ", " + std::to_string(j) + ")");
            return tuple_of(p.coeffs(i, j));
          },
          py::arg("i"), py::arg("j"), "Coefficient (i, j) as (x, y, z).")
      .def_property_readonly(
          "valid", [](const vdaSurfPatch& p) { return p.valid() != 0; },
          "True when both orders lie in 2 to 25, each axis holds u_order * v_order\n"
          "values and both intervals increase.")
      .def("__eq__",
           [](const vdaSurfPatch& a, const vdaSurfPatch& b) {
             // The orders are part of the comparison: a 2 by 6 and a 3 by 4 patch may hold the
             // same twelve numbers per axis and still be different surfaces.
             return a.u_order() == b.u_order() && a.v_order() == b.v_order() &&
                    a.u_start_parameter() == b.u_start_parameter() && a.u_end_parameter() == b.u_end_parameter() &&
                    a.v_start_parameter() == b.v_start_parameter() && a.v_end_parameter() == b.v_end_parameter() &&
                    array_of(a.x_coeffs()).values == array_of(b.x_coeffs()).values &&
                    array_of(a.y_coeffs()).values == array_of(b.y_coeffs()).values &&
                    array_of(a.z_coeffs()).values == array_of(b.z_coeffs()).values;
           })
      .def("__repr__", [](const vdaSurfPatch& p) {
        return "vda.SurfPatch(u_order=" + std::to_string(p.u_order()) + ", v_order=" + std::to_string(p.v_order()) +
               ", u=[" + number_text(p.u_start_parameter()) + ", " + number_text(p.u_end_parameter()) + "], v=[" +
               number_text(p.v_start_parameter()) + ", " + number_text(p.v_end_parameter()) + "])";
      });
  m.attr("SurfPatch").attr("__hash__") = py::none();

  py::class_<vdaConsSegment>(m, "ConsSegment",
                             "One segment of a CONS in the surface's parameter plane, a value.\n\n"
                             "u and v hold the coefficients of each plane coordinate, index 0 first.")
      .def(py::init([](double start, double end, const py::object& u, const py::object& v) {
             const std::vector<double> us = numbers(u, "u"), vs = numbers(v, "v");
             // The loop below counts by u and reads v at the same index, so unequal lengths have
             // to be refused before it.
             if (us.size() != vs.size())
               throw py::value_error("u and v must hold as many coefficients each (" + std::to_string(us.size()) + ", " +
                                     std::to_string(vs.size()) + ")");
             vdaConsSegment s;
             s.set_order(static_cast<int>(us.size()));
             for (std::size_t i = 0; i < us.size(); ++i) s.set_coeffs(static_cast<int>(i), giPoint2(us[i], vs[i]));
             s.set_parameters(start, end);
             return s;
           }),
           py::arg("start"), py::arg("end"), py::arg("u"), py::arg("v"))
      .def_property_readonly("order", &vdaConsSegment::order, "Coefficients per plane coordinate (degree + 1).")
      .def_property_readonly("start", &vdaConsSegment::start_parameter, "The parameter where it begins.")
      .def_property_readonly("end", &vdaConsSegment::end_parameter, "The parameter where it ends.")
      .def_property_readonly(
          "u", [](const vdaConsSegment& s) { return array_of(s.u_coeffs()); }, "The u coefficients, an Array.")
      .def_property_readonly(
          "v", [](const vdaConsSegment& s) { return array_of(s.v_coeffs()); }, "The v coefficients, an Array.")
      .def_property_readonly(
          "coefficients",
          [](const vdaConsSegment& s) {
            Array a;
            a.columns = 2;
            // Stops at the shorter list, as rows3 does, so a segment with unequal u and v still
            // gives whole rows.
            for (int i = 0; i < std::min(s.u_coeffs().size(), s.v_coeffs().size()); ++i) {
              a.values.push_back(s.u_coeffs()[i]);
              a.values.push_back(s.v_coeffs()[i]);
            }
            return a;
          },
          "The coefficients as rows (u, v).")
      .def_property_readonly(
          "valid", [](const vdaConsSegment& s) { return s.valid() != 0; },
          "True when 2 <= order <= 25, u and v hold order values and start < end.")
      .def("__eq__",
           [](const vdaConsSegment& a, const vdaConsSegment& b) {
             return a.order() == b.order() && a.start_parameter() == b.start_parameter() &&
                    a.end_parameter() == b.end_parameter() && array_of(a.u_coeffs()).values == array_of(b.u_coeffs()).values &&
                    array_of(a.v_coeffs()).values == array_of(b.v_coeffs()).values;
           })
      .def("__repr__", [](const vdaConsSegment& s) {
        return segment_repr("ConsSegment", s.order(), s.start_parameter(), s.end_parameter());
      });
  m.attr("ConsSegment").attr("__hash__") = py::none();

  py::class_<TrimmedCurve>(m, "TrimmedCurve",
                           "A piece of a boundary (FACE) or of a linked surface (TOP), a value:\n"
                           "the interval [start, end] of basis_curve's parameter (start may exceed\n"
                           "end: the piece then runs against the curve).")
      .def(py::init([](const py::object& basis_curve, double start, double end) {
             // The value holds the entity object itself and through it the File, so a piece kept
             // alone in Python keeps its file alive.
             return TrimmedCurve{entity_arg(basis_curve, "basis_curve"), start, end};
           }),
           py::arg("basis_curve"), py::arg("start"), py::arg("end"))
      .def_readonly("basis_curve", &TrimmedCurve::basis_curve, "The curve entity (usually a CONS), or None.")
      .def_readonly("start", &TrimmedCurve::start, "Where the piece begins on the basis curve.")
      .def_readonly("end", &TrimmedCurve::end, "Where the piece ends on the basis curve.")
      .def("__eq__", [](const TrimmedCurve& a, const TrimmedCurve& b) { return a == b; })
      .def("__repr__", [](const TrimmedCurve& t) {
        // The repr of a deleted curve does not raise, since Entity's own repr covers that case;
        // the text can therefore be printed at any time.
        return "vda.TrimmedCurve(" + repr_of(t.basis_curve) + ", " + number_text(t.start) + ", " + number_text(t.end) + ")";
      });
  m.attr("TrimmedCurve").attr("__hash__") = py::none();

  py::class_<LinkedSurf>(m, "LinkedSurf",
                         "One side of a TOP surface pair, a value: the basis entity (a FACE or a\n"
                         "SURF) and the pieces along which it meets the other side.")
      .def(py::init([](const py::object& basis_entity, const py::object& trimmed_curves) {
             return LinkedSurf{entity_arg(basis_entity, "basis_entity"),
                               values_of<TrimmedCurve>(trimmed_curves, "trimmed_curves", "TrimmedCurve")};
           }),
           py::arg("basis_entity"), py::arg("trimmed_curves"))
      .def_readonly("basis_entity", &LinkedSurf::basis_entity, "The FACE or SURF entity, or None.")
      .def_property_readonly(
          "trimmed_curves",
          [](const LinkedSurf& s) {
            // A new list at each access: appending to it does not change the value. To change the
            // pieces, make another LinkedSurf.
            py::list out;
            for (const TrimmedCurve& t : s.trimmed_curves) out.append(t);
            return out;
          },
          "The pieces, a list of TrimmedCurve.")
      .def("__eq__", [](const LinkedSurf& a, const LinkedSurf& b) { return a == b; })
      .def("__repr__", [](const LinkedSurf& s) {
        return "vda.LinkedSurf(" + repr_of(s.basis_entity) + ", " + std::to_string(s.trimmed_curves.size()) + " pieces)";
      });
  m.attr("LinkedSurf").attr("__hash__") = py::none();

  py::class_<SurfacePair>(m, "SurfacePair",
                          "Two linked surfaces of a TOP and the continuity with which they meet\n"
                          "(0: position, 1: tangent, 2: curvature; other codes are kept as read).")
      .def(py::init([](const LinkedSurf& first, const LinkedSurf& second, int continuity) {
             return SurfacePair{first, second, continuity};
           }),
           py::arg("first"), py::arg("second"), py::arg("continuity"))
      .def_readonly("first", &SurfacePair::first, "The first LinkedSurf.")
      .def_readonly("second", &SurfacePair::second, "The second LinkedSurf.")
      .def_readonly("continuity", &SurfacePair::continuity, "The continuity code, as read or given.")
      .def_property_readonly(
          "valid",
          [](const SurfacePair& p) { return p.continuity >= 0 && p.continuity <= 2; },
          "True when the continuity code is 0, 1 or 2.")
      .def("__eq__", [](const SurfacePair& a, const SurfacePair& b) { return a == b; })
      .def("__repr__", [](const SurfacePair& p) {
        return "vda.SurfacePair(" + repr_of(p.first.basis_entity) + ", " + repr_of(p.second.basis_entity) +
               ", continuity=" + std::to_string(p.continuity) + ")";
      });
  m.attr("SurfacePair").attr("__hash__") = py::none();

  // --- entities --------------------------------------------------------------------

  py::class_<Handle>(m, "Entity",
                     "Base of the entity classes: one statement of a file.\n\n"
                     "An entity object refers to an entity of a File and keeps that File\n"
                     "alive; once the entity is deleted or its File closed, every use raises\n"
                     "ReferenceError (`alive` tells without raising). Two objects of the same\n"
                     "entity compare equal. Values are copies: changing what a property\n"
                     "returned changes nothing; assign the property to change the entity.")
      .def_property(
          "name", [](const Handle& h) { return latin1(h.get()->name().str()); },
          [](const Handle& h, const py::object& value) {
            const std::string name = text(value, "name");
            vdaObject* e = h.get();
            // Needed before the check below, which would find this very entity under the name and
            // report it as taken.
            if (name == e->name().str()) return;
            check_new_name(*h.state, name);
            e->rename(utString(name));
          },
          "The entity's name, unique within its file. Assigning renames it;\n"
          "references to it follow. A name another entity holds raises ValueError.")
      .def_property_readonly(
          "keyword", [](const Handle& h) { return h.get()->keyword().str(); }, "The statement keyword (\"CURVE\", ...).")
      .def_property_readonly(
          "file",
          [](const Handle& h) {
            // Called for its check alone: an entity that is gone raises before the File is looked
            // at.
            h.get();
            // The state can outlive the PyFile that owned it, because handles share it; without an
            // owner there is no File object to return.
            if (!h.state->owner) throw DeadReference("the file of this entity has been destroyed");
            return py::cast(static_cast<PyFile*>(h.state->owner), py::return_value_policy::reference);
          },
          "The File the entity belongs to.")
      .def_property_readonly(
          "sequence", [](const Handle& h) { return h.state->file().statement_sequence(h.get()); },
          "The sequence number of the record on which the entity's statement began\n"
          "in the file read; 0 for an entity made later.")
      .def_property_readonly(
          "num_references", [](const Handle& h) { return h.get()->num_references(); },
          "How many references (of other entities, sets, groups) designate it.")
      .def_property_readonly("alive", &Handle::alive, "True while the entity and its file exist.")
      .def(
          "delete",
          [](const Handle& h) {
            // Raises if the entity is already gone, so a second delete() through any object of it
            // gives ReferenceError and removes nothing.
            vdaObject* e = h.get();
            h.state->remove(e, h.slot);
          },
          "Deletes the entity from its file: references to it become None, and\n"
          "every object of it raises ReferenceError from now on.")
      .def("__eq__",
           [](const Handle& a, const py::object& b) -> py::object {
             const Handle* hb = handle_of(b);
             // Lets Python ask the other operand and then fall back on identity, so comparing an
             // entity with a number gives False and no exception.
             if (!hb) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             return py::bool_(a.same(*hb));
           })
      .def("__hash__",
           [](const Handle& h) {
             // Uses the handle's own fields and never the entity, so the hash survives renaming
             // and deletion, and a dead object can still be taken out of a dict. The multipliers
             // keep small numbers apart: without them slot 3 with generation 3 would cancel in the
             // XOR.
             return std::hash<const void*>()(h.state.get()) ^ (std::hash<int>()(h.slot) * 31u) ^
                    (std::hash<std::uint32_t>()(h.generation) * 131u);
           })
      .def("__repr__", [](py::object self) -> py::object {
        // Takes the Python object and not a Handle, because the class name has to come from
        // Python: the same function then serves Curve, Face and the others.
        const Handle* h = handle_of(self);
        const std::string type = py::str(py::type::handle_of(self).attr("__name__")).cast<std::string>();
        // A repr must work on dead objects too, since debuggers and tracebacks call it; h->entity
        // below may be read only after this test.
        if (!h || !h->alive()) return py::str("<vda." + type + " (deleted, or its file closed)>");
        return py::str("<vda.{} {}>").format(type, latin1(h->entity->name().str()));
      });

  Cls<vdaHeader> header(m, "Header",
                        "HEADER: the file's header text. Its fields are attributes (str, with the\n"
                        "record's trailing blanks removed); the writer lays them out in its own\n"
                        "23-record form. `lines` holds the text records as read.");
  text_property(
      header, "version", [](const vdaHeader& h) { return without_trailing_blanks(h.vda_version()); },
      [](vdaHeader& h, const utString& s) { h.set_vda_version(s); }, "The VDA-FS version.");
  // The library sets both tolerances in one call, the angular one first, so this setter and the
  // next each read the other value back and pass it on.
  value_property<double>(
      header, "linear_tolerance", [](const vdaHeader& h) { return h.linear_tolerance(); },
      [](vdaHeader& h, double t) { h.set_tolerances(h.angular_tolerance(), t); },
      "The linear tolerance (its \"TOLERANCE\" record).");
  value_property<double>(
      header, "angular_tolerance", [](const vdaHeader& h) { return h.angular_tolerance(); },
      [](vdaHeader& h, double t) { h.set_tolerances(t, h.linear_tolerance()); },
      "The angular tolerance (its \"ANGULAR TOLERANCE\" record).");
  header
      .def_property_readonly(
          "lines",
          [](const Ref<vdaHeader>& r) {
            // The lines are copied into C++ strings before any Python string is made, so the loop
            // over the header's own list has ended when Python code can run.
            std::vector<std::string> lines;
            for (const utString& line : r.get()->header_lines()) lines.push_back(line.str());
            py::list out;
            for (const std::string& line : lines) out.append(latin1(line));
            return out;
          },
          "The text records of the statement as last read.");
  for (const HeaderText& field : header_texts) {
    // The lambdas below keep these numbers by value, as they are called long after this loop has
    // ended.
    const int group = field.group, index = field.index;
    text_property(
        header, field.name,
        [group, index](const vdaHeader& h) {
          // Loads all fields to return one; the header itself is not changed.
          HeaderFields f(h);
          return without_trailing_blanks(f.field(group, index));
        },
        [group, index](vdaHeader& h, const utString& s) {
          // Load, change one, store: the library takes whole groups, so without the load the other
          // fields would be overwritten with empty texts.
          HeaderFields f(h);
          f.field(group, index) = s;
          f.store(h);
        },
        field.doc);
  }

  Cls<vdaPoint> point(m, "Point", "POINT: one point.");
  value_property<giPoint3>(
      point, "point", [](const vdaPoint& e) { return e.point(); },
      [](vdaPoint& e, const giPoint3& p) { e.set_point(p); }, "(x, y, z).");
  readonly(point, "x", [](const vdaPoint& e) { return e.point().x(); }, "The x coordinate.");
  readonly(point, "y", [](const vdaPoint& e) { return e.point().y(); }, "The y coordinate.");
  readonly(point, "z", [](const vdaPoint& e) { return e.point().z(); }, "The z coordinate.");

  Cls<vdaPset> pset(m, "Pset", "PSET: a point set.");
  pset.def_property(
          "points",
          [](const Ref<vdaPset>& r) {
            const vdaPset* e = r.get();
            // A flat Array with three columns: two points give six values. The coordinates are
            // copied, so changing the Array does not move a point.
            Array a;
            a.columns = 3;
            a.values.reserve(static_cast<std::size_t>(e->num_points()) * 3);
            for (int i = 0; i < e->num_points(); ++i) {
              a.values.push_back(e->point(i).x());
              a.values.push_back(e->point(i).y());
              a.values.push_back(e->point(i).z());
            }
            return a;
          },
          [](const Ref<vdaPset>& r, const py::object& v) {
            const std::vector<double> p = rows_of(v, 3, "points");
            // Goes through replace because writing the points in place would leave old ones at the
            // end whenever the new list is shorter.
            replace<vdaPset>(*r.get(), [&](vdaPset& e) { fill_points(e, p); });
          },
          "The points as an Array of rows (x, y, z); assign any sequence of 3-tuples\n"
          "or an (n, 3) array.");
  readonly(pset, "num_points", [](const vdaPset& e) { return e.num_points(); }, "How many points it holds.");

  // One function for both lists, which are read in the same way but with their own counts. The two
  // properties capture it by value, since it goes out of scope when bind_entities returns.
  auto mdi_points = [](const vdaMDI& e, bool vectors) {
    Array a;
    a.columns = 3;
    const int n = vectors ? e.num_point_vector() : e.num_points();
    for (int i = 0; i < n; ++i) {
      if (vectors) {
        a.values.insert(a.values.end(), {e.vector(i).x(), e.vector(i).y(), e.vector(i).z()});
      } else {
        a.values.insert(a.values.end(), {e.point(i).x(), e.point(i).y(), e.point(i).z()});
      }
    }
    return a;
  };
  Cls<vdaMDI> mdi(m, "MDI", "MDI: points, each with a vector.");
  readonly(mdi, "points", [mdi_points](const vdaMDI& e) { return mdi_points(e, false); },
           "The points as an Array of rows (x, y, z).");
  readonly(mdi, "vectors", [mdi_points](const vdaMDI& e) { return mdi_points(e, true); },
           "The vectors as an Array of rows (x, y, z), one per point.");
  // Points and vectors are read-only one by one and are replaced together here, because assigning
  // either alone could leave a point without its vector.
  mdi.def(
          "set_pairs",
          [](const Ref<vdaMDI>& r, const py::object& points, const py::object& vectors) {
            const std::vector<double> p = rows_of(points, 3, "points");
            const std::vector<double> v = rows_of(vectors, 3, "vectors");
            check_pairs(p, v);
            replace<vdaMDI>(*r.get(), [&](vdaMDI& e) { fill_pairs(e, p, v); });
          },
          py::arg("points"), py::arg("vectors"), "Replaces the points and their vectors (as many of each).");
  readonly(mdi, "num_points", [](const vdaMDI& e) { return e.num_point_vector(); },
           "How many point-vector pairs it holds.");

  Cls<vdaCircle> circle(m, "Circle",
                        "CIRCLE: an arc of centre and radius in the plane of the vectors V\n"
                        "(plane_v) and W (plane_w), from start_angle to end_angle. The values are\n"
                        "kept as given: nothing is normalised or converted.");
  value_property<giPoint3>(
      circle, "centre", [](const vdaCircle& c) { return c.centre(); },
      [](vdaCircle& c, const giPoint3& p) { c.set_centre(p); }, "The centre, (x, y, z).");
  value_property<double>(
      circle, "radius", [](const vdaCircle& c) { return c.radius(); }, [](vdaCircle& c, double d) { c.set_radius(d); },
      "The radius, as given (not checked to be positive).");
  // set_plane takes both vectors, so changing V passes the present W back, and the other way round
  // in plane_w. The two angles work alike through set_angular_limits.
  value_property<giVector3>(
      circle, "plane_v", [](const vdaCircle& c) { return c.plane_v(); },
      [](vdaCircle& c, const giVector3& v) { c.set_plane(v, c.plane_w()); },
      "V, the first vector spanning the plane, (x, y, z).");
  value_property<giVector3>(
      circle, "plane_w", [](const vdaCircle& c) { return c.plane_w(); },
      [](vdaCircle& c, const giVector3& w) { c.set_plane(c.plane_v(), w); },
      "W, the second vector spanning the plane, (x, y, z).");
  value_property<double>(
      circle, "start_angle", [](const vdaCircle& c) { return c.start_angle(); },
      [](vdaCircle& c, double d) { c.set_angular_limits(d, c.end_angle()); }, "Where the arc begins, as given.");
  value_property<double>(
      circle, "end_angle", [](const vdaCircle& c) { return c.end_angle(); },
      [](vdaCircle& c, double d) { c.set_angular_limits(c.start_angle(), d); }, "Where the arc ends, as given.");

  auto curve = Cls<vdaCurve>(m, "Curve", "CURVE: a piecewise polynomial space curve.");
  // Kept so that code elsewhere can add to the class, as this function adds to File through
  // classes.file.
  classes.curve = curve;
  curve
      .def_property(
          "segments",
          [](const Ref<vdaCurve>& r) {
            const vdaCurve* e = r.get();
            // The segments are copied out first and become Python objects in list_of, after the
            // entity has been read.
            std::vector<vdaCurveSegment> copies;
            for (int i = 0; i < e->num_segments(); ++i) copies.push_back(e->segment(i));
            return list_of(std::move(copies));
          },
          [](const Ref<vdaCurve>& r, const py::object& v) {
            // Types and breakpoints are checked before replace, so a broken chain raises with the
            // old segments still in place.
            const std::vector<vdaCurveSegment> s = curve_segments_of(v, "segments");
            replace<vdaCurve>(*r.get(), [&](vdaCurve& e) { fill_segments(e, s); });
          },
          "The segments as a list of CurveSegment; assign a sequence of them, each\n"
          "starting where the one before ends.");
  readonly(curve, "num_segments", [](const vdaCurve& e) { return e.num_segments(); }, "How many segments it holds.");

  auto surf = Cls<vdaSurf>(m, "Surf",
                           "SURF: a piecewise polynomial surface on a grid of nu by nv patches;\n"
                           "patch (i, j) is at index i + nu * j of `patches`.");
  classes.surf = surf;
  readonly(surf, "nu", [](const vdaSurf& e) { return e.num_patches_in_u(); }, "Patches in u.");
  readonly(surf, "nv", [](const vdaSurf& e) { return e.num_patches_in_v(); }, "Patches in v.");
  readonly(surf, "grid_breakpoints_u", [](const vdaSurf& e) { return array_of(e.grid_breakpoints_u()); },
           "Breakpoints in u of a grid without patches (nu or nv 0), as read, an Array;\n"
           "empty otherwise. Writing gives them back.");
  readonly(surf, "grid_breakpoints_v", [](const vdaSurf& e) { return array_of(e.grid_breakpoints_v()); },
           "Breakpoints in v of a grid without patches, as read, an Array; empty otherwise.");
  surf.def_property_readonly(
          "patches",
          [](const Ref<vdaSurf>& r) {
            const vdaSurf* e = r.get();
            std::vector<vdaSurfPatch> copies;
            // Counts the patches held and not nu * nv, which may differ for a surface that is not
            // sound; patch(i, j) below guards against the same case.
            for (int i = 0; i < e->num_patches(); ++i) copies.push_back(e->patch_at(i));
            return list_of(std::move(copies));
          },
          "The patches held, in storage order (u fastest), as a list of SurfPatch.");
  readonly(surf, "num_patches", [](const vdaSurf& e) { return e.num_patches(); },
           "How many patches it holds (nu * nv for a sound surface).");
  surf.def(
          "patch",
          [](const Ref<vdaSurf>& r, int i, int j) {
            const vdaSurf* e = r.get();
            // With nu = 3, patch (1, 2) gives k = 7. It is computed in 64 bits because i and j
            // have not been checked yet, and then compared with the number of patches held.
            const long long k = i + static_cast<long long>(e->num_patches_in_u()) * j;
            if (i < 0 || j < 0 || i >= e->num_patches_in_u() || j >= e->num_patches_in_v() || k >= e->num_patches())
              throw py::index_error("no patch (" + std::to_string(i) + ", " + std::to_string(j) + ")");
            return e->patch(i, j);
          },
          py::arg("i"), py::arg("j"), "Patch (i, j).")
      .def(
          "set_patches",
          [](const Ref<vdaSurf>& r, int nu, int nv, const py::object& patches) {
            // Checks the whole grid before the surface is touched.
            const std::vector<vdaSurfPatch> p = patches_of(nu, nv, patches, "patches");
            replace<vdaSurf>(*r.get(), [&](vdaSurf& e) { fill_patches(e, nu, nv, p); });
          },
          py::arg("nu"), py::arg("nv"), py::arg("patches"),
          "Replaces the grid: nu * nv patches in storage order, whose intervals\n"
          "agree along each row and column.");

  Cls<vdaCons> cons(m, "Cons",
                    "CONS: a curve on a surface, a piecewise polynomial in the parameter plane\n"
                    "of basis_surface, with its associated space curve curve_3d.");
  reference_property(
      cons, "basis_surface", [](const vdaCons& c) { return c.basis_surface(); },
      [](vdaCons& c, const vdaObjectPtr& p) { c.set_basis_surface(p); }, "The surface entity, or None.");
  reference_property(
      cons, "curve_3d", [](const vdaCons& c) { return c.curve_3d(); },
      [](vdaCons& c, const vdaObjectPtr& p) { c.set_curve_3d(p); }, "The space curve entity, or None.");
  // The two parameters are stored as a pair, so `start` passes the present end along and `end` the
  // present start. They are the CONS statement's own and are not compared with the segments'
  // breakpoints.
  value_property<double>(
      cons, "start", [](const vdaCons& c) { return c.start_parameter(); },
      [](vdaCons& c, double d) { c.set_parameters(d, c.end_parameter()); },
      "The first of the statement's own parameter pair.");
  value_property<double>(
      cons, "end", [](const vdaCons& c) { return c.end_parameter(); },
      [](vdaCons& c, double d) { c.set_parameters(c.start_parameter(), d); },
      "The second of the statement's own parameter pair.");
  cons.def_property(
          "segments",
          [](const Ref<vdaCons>& r) {
            const vdaCons* e = r.get();
            std::vector<vdaConsSegment> copies;
            for (int i = 0; i < e->num_segments(); ++i) copies.push_back(e->segment(i));
            return list_of(std::move(copies));
          },
          [](const Ref<vdaCons>& r, const py::object& v) {
            const std::vector<vdaConsSegment> s = cons_segments_of(v, "segments");
            vdaCons* target = r.get();
            replace<vdaCons>(*target, [&](vdaCons& e) {
              // The fresh entity replaces the target's whole data, so whatever a change of
              // segments should leave alone has to be copied in first: the surface, the space
              // curve and the parameter pair.
              e.set_basis_surface(target->basis_surface());
              e.set_curve_3d(target->curve_3d());
              e.set_parameters(target->start_parameter(), target->end_parameter());
              fill_segments(e, s);
            });
          },
          "The segments as a list of ConsSegment.");
  readonly(cons, "num_segments", [](const vdaCons& e) { return e.num_segments(); }, "How many segments it holds.");

  auto face = Cls<vdaFace>(m, "Face",
                           "FACE: a trimmed region of basis_surface, bounded by boundaries, each a\n"
                           "chain (list) of TrimmedCurve.");
  classes.face = face;
  reference_property(
      face, "basis_surface", [](const vdaFace& f) { return f.basis_surface(); },
      [](vdaFace& f, const vdaObjectPtr& p) { f.set_basis_surface(p); }, "The surface entity, or None.");
  face.def_property(
          "boundaries",
          [](const Ref<vdaFace>& r) {
            const vdaFace* e = r.get();
            // One list per boundary, sized in advance, so a boundary without pieces shows as an
            // empty list and the positions match the entity's.
            std::vector<std::vector<PreparedPiece>> prepared(static_cast<std::size_t>(e->num_boundaries()));
            for (int b = 0; b < e->num_boundaries(); ++b) {
              const vdaBoundary& boundary = e->boundary(b);
              for (int i = 0; i < boundary.num_curve_segments(); ++i)
                prepared[static_cast<std::size_t>(b)].push_back(prepare(r.state, boundary.curve_segment(i)));
            }
            // The second pass: the entity is no longer read from here on, so Python code that runs
            // meanwhile may change the face without harm to the loop.
            py::list out;
            for (auto& boundary : prepared) {
              py::list pieces;
              for (PreparedPiece& piece : boundary) pieces.append(finish(std::move(piece)));
              out.append(pieces);
            }
            return out;
          },
          [](const Ref<vdaFace>& r, const py::object& v) {
            const std::vector<vdaBoundary> b = boundaries_of(v, *r.state, "boundaries");
            vdaFace* target = r.get();
            replace<vdaFace>(*target, [&](vdaFace& e) {
              // Carries the surface over; without this line assigning boundaries would leave the
              // face without its basis_surface.
              e.set_basis_surface(target->basis_surface());
              fill_boundaries(e, b);
            });
          },
          "The boundaries as a list of lists of TrimmedCurve.");

  Cls<vdaTop>(m, "Top", "TOP: which pairs of surface entities meet along which curves.")
      .def_property(
          "surface_pairs",
          [](const Ref<vdaTop>& r) {
            const vdaTop* e = r.get();
            // Holds a pair between the two passes. Both sides are copied out with their entities
            // as handles, so nothing points into the TOP while the Python objects are made.
            struct PreparedPair {
              PreparedSide first, second;
              int continuity;
            };
            std::vector<PreparedPair> prepared;
            for (int i = 0; i < e->num_surface_pairs(); ++i) {
              const vdaSurfacePair& p = e->surface_pair(i);
              prepared.push_back(PreparedPair{prepare(r.state, p.first_linked_surface()),
                                              prepare(r.state, p.second_linked_surface()), p.continuity()});
            }
            py::list out;
            for (PreparedPair& p : prepared)
              out.append(SurfacePair{finish(std::move(p.first)), finish(std::move(p.second)), p.continuity});
            return out;
          },
          [](const Ref<vdaTop>& r, const py::object& v) {
            const std::vector<vdaSurfacePair> p = pairs_of(v, *r.state, "surface_pairs");
            // A TOP is rebuilt from its pairs alone, so there is nothing to carry over as there is
            // for a CONS or a FACE.
            replace<vdaTop>(*r.get(), [&](vdaTop& e) { fill_pairs(e, p); });
          },
          "The pairs as a list of SurfacePair.");

  // The keep function is empty because the members are the data of a GROUP that the assignment
  // replaces; its name stays with the target.
  Cls<vdaGroup> group(m, "Group", "GROUP: a named list of entities.");
  entity_list_property(
      group, "members", [](vdaGroup&, const vdaGroup&) {},
      "The members as a list (None for a member that is gone); assign a\n"
      "sequence of entities or names.");

  Cls<vdaTmat> tmat(m, "Tmat", "TMAT: an affine map p -> M p + t of space (never applied by the library).");
  tmat.def_property(
          "matrix", [](const Ref<vdaTmat>& r) { return matrix_array(r.get()->matrix()); },
          [](const Ref<vdaTmat>& r, const py::object& v) {
            // Converted first, so a matrix of the wrong shape raises before the entity is touched.
            // The matrix is overwritten as a whole, which is why no scratch entity is needed.
            const giXform3 x = matrix_of(v);
            r.get()->set_matrix(x);
          },
          "The homogeneous 4 x 4 matrix as an Array of rows, t in column 3. Assign\n"
          "3 rows (M | t) or 4.");
  readonly(
      tmat, "translation",
      [](const vdaTmat& e) {
        // The translation is column 3 of the first three rows; row 3 holds the homogeneous part
        // and is left out.
        const giMatrix4& mx = e.matrix().matrix();
        return py::make_tuple(mx(0, 3), mx(1, 3), mx(2, 3));
      },
      "t as (x, y, z).");

  Cls<vdaTlist> tlist(m, "Tlist", "TLIST: a TMAT and the entities it applies to.");
  reference_property(
      tlist, "transform", [](const vdaTlist& t) { return t.transform(); },
      [](vdaTlist& t, const vdaObjectPtr& p) { t.set_transform(p); }, "The TMAT entity, or None.");
  // Unlike a GROUP, a TLIST holds more than its list, so the keep function copies the transform to
  // the rebuilt entity.
  entity_list_property(
      tlist, "elements", [](vdaTlist& fresh, const vdaTlist& old) { fresh.set_transform(old.transform()); },
      "The entities transformed, as a list.");

  Cls<vdaBeginSet>(m, "BeginSet",
                   "BEGINSET: opens a set; its members are the statements up to its ENDSET.\n"
                   "Membership is conveyed by statement order on writing, so it is not\n"
                   "assignable: make members between File.begin_set() and File.end_set().")
      .def_property_readonly(
          "members", [](const Ref<vdaBeginSet>& r) { return element_list(r.state, *r.get()); },
          "The members as a list (None for a member that is gone).");

  Cls<vdaEndSet> end_set(m, "EndSet",
                         "ENDSET: closes the innermost open set. Its statement carries the name of\n"
                         "the set it closes (begin_set_name); the entity itself has an automatic name.");
  text_property(
      end_set, "begin_set_name", [](const vdaEndSet& e) { return e.begin_set_name().str(); },
      [](vdaEndSet& e, const utString& s) { e.set_begin_set_name(s); },
      "The name of the set it closes, which its statement carries.");

  // --- constructors on File ------------------------------------------------------

  auto file = existing_class<PyFile>(classes.file);

  file.def(
          "add_header",
          [](const PyFile& f, const py::object& name, py::kwargs fields) {
            const std::optional<std::string> n = name_arg(name);
            // Walks the entities of type HEADER in this file. The first step already tells whether
            // there is one, and its name goes into the message.
            vdaFileTypeIT headers(&f.state->file(), vdaHeader::id);
            if (++headers) throw py::value_error("the file already has a header, " + headers()->name().str());
            // The keys are checked before anything is made, so a misspelt field raises TypeError
            // and leaves the file without a header.
            for (auto item : fields) {
              const std::string key = py::str(item.first).cast<std::string>();
              // These three properties are not in header_texts and are therefore listed by hand. A
              // new Header property outside that table has to be added here as well.
              bool known = key == "version" || key == "linear_tolerance" || key == "angular_tolerance";
              for (const HeaderText& t : header_texts) known = known || key == t.name;
              if (!known) throw py::type_error("add_header() got an unknown field '" + key + "'");
            }
            Handle h;
            create<vdaHeader>(f.state, n, h);
            // Wrapped before the fields are set, since they go through the Python properties and
            // so get the same conversions and error messages as an assignment.
            py::object header = wrap_at(h.state, h.entity, h.slot);
            // A value of the wrong type shows only now, when the header exists. It is removed
            // again; otherwise the failed call would leave a header behind, and the corrected call
            // would be refused as a second one.
            try {
              for (auto item : fields) py::setattr(header, item.first, item.second);
            } catch (...) {
              // Setting attributes can run Python code, which may have deleted the header already,
              // so it is removed only if it still exists.
              if (h.alive()) h.state->remove(h.entity, h.slot);
              throw;
            }
            return header;
          },
          py::arg("name") = py::none(),
          "Makes the file's HEADER; its fields come as keyword arguments (version=,\n"
          "sender_company=, ..., linear_tolerance=, angular_tolerance=), the rest\n"
          "stay \"Unknown\". A file has one header: a second raises ValueError.")
      .def(
          "add_point",
          [](const PyFile& f, const py::object& name, double x, double y, double z) {
            // The add_ methods follow one order: convert the arguments, create the entity, fill
            // it, wrap it. Errors in the arguments then surface before create() has changed the
            // file.
            const std::optional<std::string> n = name_arg(name);
            Handle h;
            create<vdaPoint>(f.state, n, h)->set_point(giPoint3(x, y, z));
            // Passes on the slot that create() found, so it need not be looked up from the
            // pointer.
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("x"), py::arg("y"), py::arg("z"), "Makes a POINT.")
      .def(
          "add_pset",
          [](const PyFile& f, const py::object& name, const py::object& points) {
            const std::optional<std::string> n = name_arg(name);
            const std::vector<double> p = rows_of(points, 3, "points");
            Handle h;
            fill_points(*create<vdaPset>(f.state, n, h), p);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("points"), "Makes a PSET of a sequence of (x, y, z) or an (n, 3) array.")
      .def(
          "add_mdi",
          [](const PyFile& f, const py::object& name, const py::object& points, const py::object& vectors) {
            const std::optional<std::string> n = name_arg(name);
            const std::vector<double> p = rows_of(points, 3, "points");
            const std::vector<double> v = rows_of(vectors, 3, "vectors");
            // Must precede create(): fill_pairs reads the vectors by the number of points, and a
            // mismatch found later would leave an empty MDI in the file.
            check_pairs(p, v);
            Handle h;
            fill_pairs(*create<vdaMDI>(f.state, n, h), p, v);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("points"), py::arg("vectors"), "Makes an MDI: points and one vector each.")
      .def(
          "add_circle",
          [](const PyFile& f, const py::object& name, const py::object& centre, double radius, const py::object& plane_v, const py::object& plane_w,
             double start_angle, double end_angle) {
            const std::optional<std::string> n = name_arg(name);
            // The centre and the two vectors are converted ahead of create(), so a tuple of the
            // wrong length leaves no half-filled circle.
            const giPoint3 c = point3(centre, "centre");
            const giVector3 v = vector3(plane_v, "plane_v"), w = vector3(plane_w, "plane_w");
            Handle h;
            vdaCircle* e = create<vdaCircle>(f.state, n, h);
            e->set_centre(c);
            e->set_radius(radius);
            e->set_plane(v, w);
            e->set_angular_limits(start_angle, end_angle);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("centre"), py::arg("radius"), py::arg("plane_v"), py::arg("plane_w"),
          py::arg("start_angle"), py::arg("end_angle"), "Makes a CIRCLE.")
      .def(
          "add_curve",
          [](const PyFile& f, const py::object& name, const py::object& segments) {
            const std::optional<std::string> n = name_arg(name);
            // The same check as the `segments` setter, so a curve made here and one assigned later
            // obey the same chain rule.
            const std::vector<vdaCurveSegment> s = curve_segments_of(segments, "segments");
            Handle h;
            fill_segments(*create<vdaCurve>(f.state, n, h), s);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("segments"), "Makes a CURVE of a sequence of CurveSegment.")
      .def(
          "add_surf",
          [](const PyFile& f, const py::object& name, int nu, int nv, const py::object& patches) {
            const std::optional<std::string> n = name_arg(name);
            // Counts of 0 with an empty sequence are accepted and make a SURF without patches.
            const std::vector<vdaSurfPatch> p = patches_of(nu, nv, patches, "patches");
            Handle h;
            fill_patches(*create<vdaSurf>(f.state, n, h), nu, nv, p);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("nu"), py::arg("nv"), py::arg("patches"),
          "Makes a SURF of nu * nv SurfPatch in storage order (u fastest).")
      .def(
          "add_cons",
          [](const PyFile& f, const py::object& name, const py::object& basis_surface, const py::object& curve_3d, double start, double end,
             const py::object& segments) {
            const std::optional<std::string> n = name_arg(name);
            // Resolved before the CONS exists, so a name given for the surface or the space curve
            // cannot mean the CONS being made.
            vdaObjectPtr surface = reference_to(basis_surface, *f.state, "basis_surface");
            vdaObjectPtr space = reference_to(curve_3d, *f.state, "curve_3d");
            const std::vector<vdaConsSegment> s = cons_segments_of(segments, "segments");
            Handle h;
            vdaCons* e = create<vdaCons>(f.state, n, h);
            e->set_basis_surface(surface);
            e->set_curve_3d(space);
            e->set_parameters(start, end);
            // Goes straight into the new entity: it is empty, so the detour through replace that
            // the setter takes is not needed.
            fill_segments(*e, s);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("basis_surface"), py::arg("curve_3d"), py::arg("start"), py::arg("end"),
          py::arg("segments"),
          "Makes a CONS on basis_surface (an entity, its name, or None) with the\n"
          "space curve curve_3d (likewise), the parameter pair and ConsSegments.")
      .def(
          "add_face",
          [](const PyFile& f, const py::object& name, const py::object& basis_surface, const py::object& boundaries) {
            const std::optional<std::string> n = name_arg(name);
            vdaObjectPtr surface = reference_to(basis_surface, *f.state, "basis_surface");
            // Each piece's basis curve is resolved in this file, with errors such as
            // "boundaries[0][2].basis_curve", before the FACE is created.
            const std::vector<vdaBoundary> b = boundaries_of(boundaries, *f.state, "boundaries");
            Handle h;
            vdaFace* e = create<vdaFace>(f.state, n, h);
            e->set_basis_surface(surface);
            fill_boundaries(*e, b);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("basis_surface"), py::arg("boundaries"),
          "Makes a FACE; boundaries is a sequence of sequences of TrimmedCurve.")
      .def(
          "add_top",
          [](const PyFile& f, const py::object& name, const py::object& surface_pairs) {
            const std::optional<std::string> n = name_arg(name);
            // Both sides of every pair are converted here, so create() runs only when the whole
            // list has been accepted.
            const std::vector<vdaSurfacePair> p = pairs_of(surface_pairs, *f.state, "surface_pairs");
            Handle h;
            fill_pairs(*create<vdaTop>(f.state, n, h), p);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("surface_pairs"), "Makes a TOP of a sequence of SurfacePair.")
      .def(
          "add_group",
          [](const PyFile& f, const py::object& name, const py::object& members) {
            const std::optional<std::string> n = name_arg(name);
            // The members are looked up before the GROUP exists, so it cannot be listed among its
            // own members by name.
            const std::vector<vdaObjectPtr> p = references_of(members, *f.state, "members");
            Handle h;
            fill_elements(*create<vdaGroup>(f.state, n, h), p);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("members"), "Makes a GROUP of entities (or their names).")
      .def(
          "add_tmat",
          [](const PyFile& f, const py::object& name, const py::object& matrix) {
            const std::optional<std::string> n = name_arg(name);
            const giXform3 x = matrix.is_none() ? giXform3() : matrix_of(matrix);
            Handle h;
            vdaTmat* e = create<vdaTmat>(f.state, n, h);
            // With None nothing is set, and the new TMAT keeps the matrix it was constructed with.
            if (!matrix.is_none()) e->set_matrix(x);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("matrix") = py::none(),
          "Makes a TMAT of 3 rows (M | t) or 4; the identity when matrix is None.")
      .def(
          "add_tlist",
          [](const PyFile& f, const py::object& name, const py::object& transform, const py::object& elements) {
            const std::optional<std::string> n = name_arg(name);
            vdaObjectPtr t = reference_to(transform, *f.state, "transform");
            // The transform and the elements are both resolved first; an error in either leaves no
            // TLIST behind.
            const std::vector<vdaObjectPtr> p = references_of(elements, *f.state, "elements");
            Handle h;
            vdaTlist* e = create<vdaTlist>(f.state, n, h);
            e->set_transform(t);
            fill_elements(*e, p);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"), py::arg("transform"), py::arg("elements"), "Makes a TLIST: a TMAT and its entities.")
      .def(
          "begin_set",
          [](const PyFile& f, const py::object& name) {
            const std::optional<std::string> n = name_arg(name);
            Handle h;
            // Created while the enclosing set is still the innermost, so a nested set becomes a
            // member of the outer one and not of itself.
            vdaBeginSet* e = create<vdaBeginSet>(f.state, n, h);
            // Stores a library reference and not the bare pointer: it turns null if the set is
            // deleted, which create() and end_set() test for.
            f.state->open_sets.emplace_back(e);
            return wrap_at(h.state, h.entity, h.slot);
          },
          py::arg("name"),
          "Makes a BEGINSET and opens the set: every entity made from now on until\n"
          "end_set() is a member (sets nest). Members are written after their\n"
          "BEGINSET in slot order; an entity made later may take a slot freed by a\n"
          "deletion, so make sets before deleting entities.")
      .def(
          "end_set",
          [](const PyFile& f) {
            FileState& state = *f.state;
            // Called for its check only: a closed file is reported as such and not as having no
            // open set.
            state.file();
            if (state.open_sets.empty()) throw py::value_error("no set is open");
            vdaObject* set = state.open_sets.back()();
            // Taken off before the null test, so a deleted set raises once and the next end_set()
            // reaches the set around it.
            state.open_sets.pop_back();
            if (!set) throw py::value_error("the open set has been deleted");
            // The name is read now and copied into the ENDSET; a later rename of the BEGINSET does
            // not go through this code.
            const utString set_name = set->name();
            Handle h;
            // The last argument keeps the ENDSET out of any set. The closed set is off the stack
            // already, so without it the ENDSET would join the enclosing set as a member.
            create<vdaEndSet>(f.state, std::nullopt, h, false)->set_begin_set_name(set_name);
            return wrap_at(h.state, h.entity, h.slot);
          },
          "Closes the innermost set opened with begin_set() with an ENDSET.");
}

}  // namespace vdapy
