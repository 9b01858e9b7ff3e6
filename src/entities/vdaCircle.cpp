#include "vda/entities/vdaCircle.h"

#include "entities/statement_values.h"

#include "vda/host/resources.h"
#include "vda/host/utMath.h"
#include "vda/read/vdaInStream.h"
#include "vda/write/vdaOutStream.h"

const qvuTypeInfo* const vdaCircleParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaCircle::id("vdaCircle", vdaCircleParents);

using vda::read_xyz;
using vda::write_xyz;

namespace {

double lowest() noexcept { return -utMath::max_double(); }

}  // namespace

// An untouched circle writes the lowest double in all twelve places, so a
// reader sees at once that it was never filled in rather than a plausible
// circle at the origin.
vdaCircle::vdaCircle()
    : m_centre(lowest(), lowest(), lowest()),
      m_radius(lowest()),
      m_plane_w(lowest(), lowest(), lowest()),
      m_plane_v(lowest(), lowest(), lowest()),
      m_start_angle(lowest()),
      m_end_angle(lowest()) {}

void vdaCircle::set_plane(const giVector3& v, const giVector3& w) noexcept {
  // Copied whole before storing, so set_plane(plane_w(), plane_v()) swaps.
  const giVector3 new_v(v), new_w(w);
  m_plane_v = new_v;
  m_plane_w = new_w;
}

void vdaCircle::set_angular_limits(double start, double end) noexcept {
  m_start_angle = start;
  m_end_angle = end;
}

int vdaCircle::read_data(vdaInStream& in) {
  read_xyz(in, m_centre);
  in.read_double(m_radius);
  read_xyz(in, m_plane_v);
  read_xyz(in, m_plane_w);
  in.read_double(m_start_angle);
  // Every field is set whatever arrives; a statement that ended before its
  // last value is still reported, which the stream alone would let pass.
  const int complete = !in.statement_ended();
  in.read_double(m_end_angle);
  return complete;
}

int vdaCircle::write_data(vdaOutStream& out) {
  const int width = qvo_option(qvoOptDoubleFieldWidth);
  const int precision = qvo_option(qvoOptDoubleParametricPrecision);
  write_xyz(out, m_centre);
  out.write_double(m_radius);
  write_xyz(out, m_plane_v);
  write_xyz(out, m_plane_w);
  out.push_double_format(width, precision);
  out.write_double(m_start_angle);
  out.write_double(m_end_angle);
  out.pop_double_format();
  return 1;
}

void vdaCircle::type_name(utString& keyword) const { keyword = "CIRCLE"; }
