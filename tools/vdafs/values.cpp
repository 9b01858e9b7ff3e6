/*
 * Translates each entity class into one sequence of visitor calls. walk_values tests the class and
 * passes the entity to the helper for it, which reads the accessors and sends records, lists and
 * single values to the visitor. Each begin call is matched by its end call, and records and lists
 * nest. A list's count is sent before its contents, so a helper has to send just as many items as
 * it announced. Nothing is stored between calls; the order of the calls and their keys are what a
 * visitor has to go by.
 */
#include "values.h"

namespace vdafs {

namespace {

// A pending pointer holds a name without an entity, so it must be asked for before the pointer is
// read; otherwise the visitor would see a plain null and the name would be lost.
void reference(ValueVisitor& v, std::string_view key, const vdaObjectPtr& p) {
  if (p.pending())
    v.undeclared_reference(key, p.pending_name().view());
  else
    v.reference(key, p());
}

// A point is a tuple: the empty element name tells the visitor that the three values carry their
// own keys. The point's own key is empty when it is an item of a numbered list.
void point(ValueVisitor& v, std::string_view key, double x, double y, double z) {
  v.begin_list(key, {}, 3);
  v.real("x", x);
  v.real("y", y);
  v.real("z", z);
  v.end_list();
}

void point(ValueVisitor& v, std::string_view key, const giPoint3& p) { point(v, key, p.x(), p.y(), p.z()); }
void point(ValueVisitor& v, std::string_view key, const giVector3& p) { point(v, key, p.x(), p.y(), p.z()); }

// The values go out without keys because the list is numbered; `element` is what names one of
// them, as in "x coefficient" 2. The length is marked as implied since it follows from the order,
// so a visitor can tell it from a count written in the statement.
void coefficients(ValueVisitor& v, std::string_view key, std::string_view element, coRealView values) {
  v.begin_list(key, element, static_cast<std::size_t>(values.size()), ValueVisitor::Length::implied);
  for (double value : values) v.real({}, value);
  v.end_list();
}

void text(ValueVisitor& v, std::string_view key, const utString& value) { v.text(key, value.view()); }

// The accessors fill their strings by position, so each key array must keep the order of the
// arguments in the call above it. Swapping two keys would label values wrongly without any error.
void header(ValueVisitor& v, const vdaHeader& h) {
  text(v, "version", h.vda_version());
  utString s[7];
  h.sender_data(s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
  v.begin_record("sender");
  const char* sender_keys[] = {"company", "contact", "telephone", "address", "system", "date", "file_name"};
  for (int i = 0; i < 7; ++i) text(v, sender_keys[i], s[i]);
  v.end_record();
  utString p[5];
  h.part_data(p[0], p[1], p[2], p[3], p[4]);
  v.begin_record("part");
  const char* part_keys[] = {"project", "description", "variants", "confidentiality", "effective_date"};
  for (int i = 0; i < 5; ++i) text(v, part_keys[i], p[i]);
  v.end_record();
  utString r[2];
  h.receiver_data(r[0], r[1]);
  v.begin_record("receiver");
  text(v, "name", r[0]);
  text(v, "contact", r[1]);
  v.end_record();
  v.real("linear_tolerance", h.linear_tolerance());
  v.real("angular_tolerance", h.angular_tolerance());
}

// Linked surfaces and boundaries both hold trimmed curves but reach them through differently named
// accessors, so the caller passes the accessor as `at`. Each piece becomes an unnamed record of
// its basis curve and the parameter range used of it.
template <class Owner, class At>
void trimmed_curves(ValueVisitor& v, std::string_view key, int count, const Owner& owner, At at) {
  v.begin_list(key, "piece", static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    const vdaTrimmedCurve& piece = at(owner, k);
    v.begin_record({});
    reference(v, "curve", piece.basis_curve());
    v.real("start", piece.start_parameter());
    v.real("end", piece.end_parameter());
    v.end_record();
  }
  v.end_list();
}

void linked_surface(ValueVisitor& v, std::string_view key, const vdaLinkedSurf& side) {
  v.begin_record(key);
  reference(v, "entity", side.basis_entity());
  trimmed_curves(v, "pieces", side.num_trimmed_curves(), side,
                 [](const vdaLinkedSurf& s, int k) -> const vdaTrimmedCurve& { return s.trimmed_curve(k); });
  v.end_record();
}

// Serves groups, sets and transformation lists, which share num_elements and element. The members
// are sent as references, not walked themselves, so a group inside a group is not expanded.
template <class Owner>
void members(ValueVisitor& v, std::string_view key, std::string_view element, const Owner& owner) {
  const int count = owner.num_elements();
  v.begin_list(key, element, static_cast<std::size_t>(count), ValueVisitor::Length::members);
  for (int i = 0; i < count; ++i) reference(v, {}, owner.element(i));
  v.end_list();
}

// One record for each segment, with its order ahead of the coefficient lists whose length depends
// on it.
void curve(ValueVisitor& v, const vdaCurve& c) {
  v.begin_list("segments", "segment", static_cast<std::size_t>(c.num_segments()));
  for (int i = 0; i < c.num_segments(); ++i) {
    const vdaCurveSegment& s = c.segment(i);
    v.begin_record({});
    v.integer("order", s.order());
    v.real("start", s.start_parameter());
    v.real("end", s.end_parameter());
    coefficients(v, "x", "x coefficient", s.x_coeffs());
    coefficients(v, "y", "y coefficient", s.y_coeffs());
    coefficients(v, "z", "z coefficient", s.z_coeffs());
    v.end_record();
  }
  v.end_list();
}

// The patches go out as one flat list in the order of patch_at; the two counts sent first let a
// visitor recover the grid.
void surface(ValueVisitor& v, const vdaSurf& s) {
  v.integer("patches_in_u", s.num_patches_in_u());
  v.integer("patches_in_v", s.num_patches_in_v());
  // Only a grid without patches holds its breakpoints apart from them.
  if (s.num_patches_in_u() == 0 || s.num_patches_in_v() == 0) {
    coefficients(v, "grid_breakpoints_u", "u breakpoint", s.grid_breakpoints_u());
    coefficients(v, "grid_breakpoints_v", "v breakpoint", s.grid_breakpoints_v());
  }
  v.begin_list("patches", "patch", static_cast<std::size_t>(s.num_patches()));
  for (int i = 0; i < s.num_patches(); ++i) {
    const vdaSurfPatch& p = s.patch_at(i);
    v.begin_record({});
    v.integer("u_order", p.u_order());
    v.integer("v_order", p.v_order());
    v.real("u_start", p.u_start_parameter());
    v.real("u_end", p.u_end_parameter());
    v.real("v_start", p.v_start_parameter());
    v.real("v_end", p.v_end_parameter());
    coefficients(v, "x", "x coefficient", p.x_coeffs());
    coefficients(v, "y", "y coefficient", p.y_coeffs());
    coefficients(v, "z", "z coefficient", p.z_coeffs());
    v.end_record();
  }
  v.end_list();
}

// Both the surface and the 3-D curve are references, and either may be null or undeclared. The
// segments have coefficients in u and v only, as they lie in the surface's parameter plane.
void curve_on_surface(ValueVisitor& v, const vdaCons& c) {
  reference(v, "surface", c.basis_surface());
  reference(v, "curve", c.curve_3d());
  v.real("start", c.start_parameter());
  v.real("end", c.end_parameter());
  v.begin_list("segments", "segment", static_cast<std::size_t>(c.num_segments()));
  for (int i = 0; i < c.num_segments(); ++i) {
    const vdaConsSegment& s = c.segment(i);
    v.begin_record({});
    v.integer("order", s.order());
    v.real("start", s.start_parameter());
    v.real("end", s.end_parameter());
    coefficients(v, "u", "u coefficient", s.u_coeffs());
    coefficients(v, "v", "v coefficient", s.v_coeffs());
    v.end_record();
  }
  v.end_list();
}

// A list of lists: each boundary is an item of the numbered outer list, so its own list of pieces
// gets an empty key.
void face(ValueVisitor& v, const vdaFace& f) {
  reference(v, "surface", f.basis_surface());
  v.begin_list("boundaries", "boundary", static_cast<std::size_t>(f.num_boundaries()));
  for (int i = 0; i < f.num_boundaries(); ++i) {
    const vdaBoundary& b = f.boundary(i);
    trimmed_curves(v, {}, b.num_curve_segments(), b,
                   [](const vdaBoundary& o, int k) -> const vdaTrimmedCurve& { return o.curve_segment(k); });
  }
  v.end_list();
}

// Each pair nests two linked surfaces, and each of those an entity reference and its pieces. A
// piece's start value is thus reached through pairs, first or second, then pieces.
void topology(ValueVisitor& v, const vdaTop& t) {
  v.begin_list("pairs", "pair", static_cast<std::size_t>(t.num_surface_pairs()));
  for (int i = 0; i < t.num_surface_pairs(); ++i) {
    const vdaSurfacePair& pair = t.surface_pair(i);
    v.begin_record({});
    linked_surface(v, "first", pair.first_linked_surface());
    linked_surface(v, "second", pair.second_linked_surface());
    v.integer("continuity", pair.continuity());
    v.end_record();
  }
  v.end_list();
}

// Splits the matrix into its upper left 3 by 3 part and the fourth column, which is the
// translation. The rows and columns are tuples, not numbered lists, so they carry the keys "row 1"
// to "row 3" and "column 1" to "column 3"; the indices into the matrix start at 0.
void transformation(ValueVisitor& v, const vdaTmat& t) {
  const giMatrix4& m = t.matrix().matrix();
  static const char* const rows[] = {"row 1", "row 2", "row 3"};
  static const char* const columns[] = {"column 1", "column 2", "column 3"};
  v.begin_list("matrix", {}, 3);
  for (int r = 0; r < 3; ++r) {
    v.begin_list(rows[r], {}, 3);
    for (int c = 0; c < 3; ++c) v.real(columns[c], m(r, c));
    v.end_list();
  }
  v.end_list();
  point(v, "translation", m(0, 3), m(1, 3), m(2, 3));
}

}  // namespace

// The isa test on each branch is what makes its static_cast valid, so the two must name the same
// class. An entity that matches no branch produces no calls at all, so a new class needs a branch
// here before its values can be seen.
void walk_values(const vdaObject& e, ValueVisitor& v) {
  if (e.isa(vdaHeader::id)) {
    header(v, static_cast<const vdaHeader&>(e));
  } else if (e.isa(vdaPoint::id)) {
    point(v, "point", static_cast<const vdaPoint&>(e).point());
  } else if (e.isa(vdaPset::id)) {
    const auto& ps = static_cast<const vdaPset&>(e);
    v.begin_list("points", "point", static_cast<std::size_t>(ps.num_points()));
    for (int i = 0; i < ps.num_points(); ++i) point(v, {}, ps.point(i));
    v.end_list();
  } else if (e.isa(vdaMDI::id)) {
    const auto& mdi = static_cast<const vdaMDI&>(e);
    v.begin_list("points", "point", static_cast<std::size_t>(mdi.num_points()));
    for (int i = 0; i < mdi.num_points(); ++i) point(v, {}, mdi.point(i));
    v.end_list();
    // Points and vectors have separate counts, so each list is run by its own.
    v.begin_list("vectors", "vector", static_cast<std::size_t>(mdi.num_point_vector()));
    for (int i = 0; i < mdi.num_point_vector(); ++i) point(v, {}, mdi.vector(i));
    v.end_list();
  } else if (e.isa(vdaCircle::id)) {
    const auto& c = static_cast<const vdaCircle&>(e);
    point(v, "centre", c.centre());
    v.real("radius", c.radius());
    point(v, "v", c.plane_v());
    point(v, "w", c.plane_w());
    v.real("start_angle", c.start_angle());
    v.real("end_angle", c.end_angle());
  } else if (e.isa(vdaCurve::id)) {
    curve(v, static_cast<const vdaCurve&>(e));
  } else if (e.isa(vdaSurf::id)) {
    surface(v, static_cast<const vdaSurf&>(e));
  } else if (e.isa(vdaCons::id)) {
    curve_on_surface(v, static_cast<const vdaCons&>(e));
  } else if (e.isa(vdaFace::id)) {
    face(v, static_cast<const vdaFace&>(e));
  } else if (e.isa(vdaTop::id)) {
    topology(v, static_cast<const vdaTop&>(e));
  } else if (e.isa(vdaGroup::id)) {
    members(v, "members", "member", static_cast<const vdaGroup&>(e));
  } else if (e.isa(vdaBeginSet::id)) {
    members(v, "members", "member", static_cast<const vdaBeginSet&>(e));
  } else if (e.isa(vdaEndSet::id)) {
    // The set is sent as text because this accessor gives a name, not a pointer to an entity.
    text(v, "set", static_cast<const vdaEndSet&>(e).begin_set_name());
  } else if (e.isa(vdaTmat::id)) {
    transformation(v, static_cast<const vdaTmat&>(e));
  } else if (e.isa(vdaTlist::id)) {
    const auto& t = static_cast<const vdaTlist&>(e);
    reference(v, "transform", t.transform());
    members(v, "elements", "element", t);
  }
}

}  // namespace vdafs
