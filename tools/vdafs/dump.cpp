// vdafs dump: every entity and its values as JSON.
#include <fstream>
#include <iostream>

#include "commands.h"
#include "json.h"

namespace vdafs {

namespace {

void reference(JsonWriter& json, const vdaObjectPtr& p) {
  const vdaObject* target = p();
  if (target) {
    json.string(target->name().view());
  } else {
    json.null();
  }
}

void point(JsonWriter& json, double x, double y, double z) {
  json.begin_array();
  json.number(x);
  json.number(y);
  json.number(z);
  json.end_array();
}

void reals(JsonWriter& json, const doublecoDynArr& values) {
  json.begin_array();
  for (double v : values) json.number(v);
  json.end_array();
}

void text(JsonWriter& json, const char* key, const utString& value) { json.key(key).string(value.view()); }

void header(JsonWriter& json, const vdaHeader& h) {
  text(json, "version", h.vda_version());
  utString s[7];
  h.sender_data(s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
  json.key("sender").begin_object();
  const char* sender_keys[] = {"company", "contact", "telephone", "address", "system", "date", "file_name"};
  for (int i = 0; i < 7; ++i) text(json, sender_keys[i], s[i]);
  json.end_object();
  utString p[5];
  h.part_data(p[0], p[1], p[2], p[3], p[4]);
  json.key("part").begin_object();
  const char* part_keys[] = {"project", "description", "variants", "confidentiality", "effective_date"};
  for (int i = 0; i < 5; ++i) text(json, part_keys[i], p[i]);
  json.end_object();
  utString r[2];
  h.receiver_data(r[0], r[1]);
  json.key("receiver").begin_object();
  text(json, "name", r[0]);
  text(json, "contact", r[1]);
  json.end_object();
  json.key("linear_tolerance").number(h.linear_tolerance());
  json.key("angular_tolerance").number(h.angular_tolerance());
}

void trimmed_curves(JsonWriter& json, int count, const vdaTrimmedCurve& (*at)(const void*, int), const void* owner) {
  json.begin_array();
  for (int k = 0; k < count; ++k) {
    const vdaTrimmedCurve& piece = at(owner, k);
    json.begin_object();
    json.key("curve");
    reference(json, piece.basis_curve());
    json.key("start").number(piece.start_parameter());
    json.key("end").number(piece.end_parameter());
    json.end_object();
  }
  json.end_array();
}

void linked_surface(JsonWriter& json, const vdaLinkedSurf& side) {
  json.begin_object();
  json.key("entity");
  reference(json, side.basis_entity());
  json.key("pieces");
  trimmed_curves(json, side.num_trimmed_curves(),
                 [](const void* o, int k) -> const vdaTrimmedCurve& {
                   return static_cast<const vdaLinkedSurf*>(o)->trimmed_curve(k);
                 },
                 &side);
  json.end_object();
}

void members(JsonWriter& json, int count, const vdaObjectPtr& (*at)(const void*, int), const void* owner) {
  json.begin_array();
  for (int i = 0; i < count; ++i) reference(json, at(owner, i));
  json.end_array();
}

void values(JsonWriter& json, vdaObject* e) {
  if (e->isa(vdaHeader::id)) {
    header(json, *static_cast<vdaHeader*>(e));
  } else if (e->isa(vdaPoint::id)) {
    const giPoint3& p = static_cast<vdaPoint*>(e)->point();
    json.key("point");
    point(json, p.x(), p.y(), p.z());
  } else if (e->isa(vdaPset::id)) {
    auto* ps = static_cast<vdaPset*>(e);
    json.key("points").begin_array();
    for (int i = 0; i < ps->num_points(); ++i) point(json, ps->point(i).x(), ps->point(i).y(), ps->point(i).z());
    json.end_array();
  } else if (e->isa(vdaMDI::id)) {
    auto* mdi = static_cast<vdaMDI*>(e);
    json.key("points").begin_array();
    for (int i = 0; i < mdi->num_points(); ++i) point(json, mdi->point(i).x(), mdi->point(i).y(), mdi->point(i).z());
    json.end_array();
    json.key("vectors").begin_array();
    for (int i = 0; i < mdi->num_point_vector(); ++i)
      point(json, mdi->vector(i).x(), mdi->vector(i).y(), mdi->vector(i).z());
    json.end_array();
  } else if (e->isa(vdaCircle::id)) {
    auto* c = static_cast<vdaCircle*>(e);
    json.key("centre");
    point(json, c->centre().x(), c->centre().y(), c->centre().z());
    json.key("radius").number(c->radius());
    json.key("v");
    point(json, c->plane_v().x(), c->plane_v().y(), c->plane_v().z());
    json.key("w");
    point(json, c->plane_w().x(), c->plane_w().y(), c->plane_w().z());
    json.key("start_angle").number(c->start_angle());
    json.key("end_angle").number(c->end_angle());
  } else if (e->isa(vdaCurve::id)) {
    auto* c = static_cast<vdaCurve*>(e);
    json.key("segments").begin_array();
    for (int i = 0; i < c->num_segments(); ++i) {
      const vdaCurveSegment& s = c->segment(i);
      json.begin_object();
      json.key("order").number(static_cast<long long>(s.order()));
      json.key("start").number(s.start_parameter());
      json.key("end").number(s.end_parameter());
      json.key("x");
      reals(json, s.x_coeffs());
      json.key("y");
      reals(json, s.y_coeffs());
      json.key("z");
      reals(json, s.z_coeffs());
      json.end_object();
    }
    json.end_array();
  } else if (e->isa(vdaSurf::id)) {
    auto* s = static_cast<vdaSurf*>(e);
    json.key("patches_in_u").number(static_cast<long long>(s->num_patches_in_u()));
    json.key("patches_in_v").number(static_cast<long long>(s->num_patches_in_v()));
    json.key("patches").begin_array();
    for (int i = 0; i < s->num_patches(); ++i) {
      const vdaSurfPatch& p = s->patch_at(i);
      json.begin_object();
      json.key("u_order").number(static_cast<long long>(p.u_order()));
      json.key("v_order").number(static_cast<long long>(p.v_order()));
      json.key("u_start").number(p.u_start_parameter());
      json.key("u_end").number(p.u_end_parameter());
      json.key("v_start").number(p.v_start_parameter());
      json.key("v_end").number(p.v_end_parameter());
      json.key("x");
      reals(json, p.x_coeffs());
      json.key("y");
      reals(json, p.y_coeffs());
      json.key("z");
      reals(json, p.z_coeffs());
      json.end_object();
    }
    json.end_array();
  } else if (e->isa(vdaCons::id)) {
    auto* c = static_cast<vdaCons*>(e);
    json.key("surface");
    reference(json, c->basis_surface());
    json.key("curve");
    reference(json, c->curve_3d());
    json.key("start").number(c->start_parameter());
    json.key("end").number(c->end_parameter());
    json.key("segments").begin_array();
    for (int i = 0; i < c->num_segments(); ++i) {
      const vdaConsSegment& s = c->segment(i);
      json.begin_object();
      json.key("order").number(static_cast<long long>(s.order()));
      json.key("start").number(s.start_parameter());
      json.key("end").number(s.end_parameter());
      json.key("u");
      reals(json, s.u_coeffs());
      json.key("v");
      reals(json, s.v_coeffs());
      json.end_object();
    }
    json.end_array();
  } else if (e->isa(vdaFace::id)) {
    auto* f = static_cast<vdaFace*>(e);
    json.key("surface");
    reference(json, f->basis_surface());
    json.key("boundaries").begin_array();
    for (int i = 0; i < f->num_boundaries(); ++i) {
      const vdaBoundary& b = f->boundary(i);
      trimmed_curves(json, b.num_curve_segments(),
                     [](const void* o, int k) -> const vdaTrimmedCurve& {
                       return static_cast<const vdaBoundary*>(o)->curve_segment(k);
                     },
                     &b);
    }
    json.end_array();
  } else if (e->isa(vdaTop::id)) {
    auto* t = static_cast<vdaTop*>(e);
    json.key("pairs").begin_array();
    for (int i = 0; i < t->num_surface_pairs(); ++i) {
      const vdaSurfacePair& pair = t->surface_pair(i);
      json.begin_object();
      json.key("first");
      linked_surface(json, pair.first_linked_surface());
      json.key("second");
      linked_surface(json, pair.second_linked_surface());
      json.key("continuity").number(static_cast<long long>(pair.continuity()));
      json.end_object();
    }
    json.end_array();
  } else if (e->isa(vdaGroup::id)) {
    auto* g = static_cast<vdaGroup*>(e);
    json.key("members");
    members(json, g->num_elements(),
            [](const void* o, int i) -> const vdaObjectPtr& { return static_cast<const vdaGroup*>(o)->element(i); }, g);
  } else if (e->isa(vdaBeginSet::id)) {
    auto* s = static_cast<vdaBeginSet*>(e);
    json.key("members");
    members(json, s->num_elements(),
            [](const void* o, int i) -> const vdaObjectPtr& { return static_cast<const vdaBeginSet*>(o)->element(i); },
            s);
  } else if (e->isa(vdaEndSet::id)) {
    text(json, "set", static_cast<vdaEndSet*>(e)->begin_set_name());
  } else if (e->isa(vdaTmat::id)) {
    const giXform3& m = static_cast<vdaTmat*>(e)->matrix();
    json.key("matrix").begin_array();
    for (int r = 0; r < 3; ++r) {
      json.begin_array();
      for (int c = 0; c < 3; ++c) json.number(m.matrix()(r, c));
      json.end_array();
    }
    json.end_array();
    json.key("translation");
    point(json, m.matrix()(0, 3), m.matrix()(1, 3), m.matrix()(2, 3));
  } else if (e->isa(vdaTlist::id)) {
    auto* t = static_cast<vdaTlist*>(e);
    json.key("transform");
    reference(json, t->transform());
    json.key("elements");
    members(json, t->num_elements(),
            [](const void* o, int i) -> const vdaObjectPtr& { return static_cast<const vdaTlist*>(o)->element(i); }, t);
  }
}

void dump(const vdaFile& file, std::ostream& out) {
  JsonWriter json(out);
  json.begin_array();
  vdaFileIT it(&file, 0);
  while (++it) {
    vdaObject* e = it();
    json.begin_object();
    json.key("name").string(e->name().view());
    json.key("keyword").string(e->keyword().view());
    values(json, e);
    json.end_object();
  }
  json.end_array();
}

}  // namespace

int run_dump(const Options& options) {
  const std::string& path = options.files.front();
  LoadedFile loaded = load(path, options.quiet);
  if (!loaded.error.empty()) {
    std::cerr << "vdafs: " << (path == "-" ? "<stdin>" : path) << ": " << loaded.error << '\n';
    return status_unreadable;
  }
  if (options.output.empty()) {
    dump(*loaded.file, std::cout);
    std::cout.flush();
    return std::cout ? status_ok : status_problems;
  }
  std::string error;
  const bool ok = write_atomically(options.output, [&](std::ostream& out) {
    dump(*loaded.file, out);
    return static_cast<bool>(out);
  }, error);
  if (!error.empty()) std::cerr << "vdafs: " << options.output << ": " << error << '\n';
  return ok ? status_ok : status_problems;
}

}  // namespace vdafs
