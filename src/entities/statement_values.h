// Reading and writing the values of a statement, shared by the entity
// readers and writers. Counts read from a file are untrusted: every read
// stops where the statement ends, and arrays grow only as values arrive.
#ifndef VDA_SRC_ENTITIES_STATEMENT_VALUES_H
#define VDA_SRC_ENTITIES_STATEMENT_VALUES_H

#include "vda/entities/vdaCounts.h"
#include "vda/host/containers.h"
#include "vda/read/vdaInStream.h"
#include "vda/write/vdaOutStream.h"

namespace vda {

/// Brings an array to n entries (new ones value-initialised). A host may ask
/// for any size; memory it cannot have makes the call fail, never throw.
template <class Array>
int resize_array(Array& array, long long n) {
  const int size = derived_count(n);
  if (size < 0) return 0;
  try {
    array.resize(size);
  } catch (...) {
    return 0;
  }
  return 1;
}

/// Reads a count; 0 (and a count of 0) when the statement has already ended.
inline int read_count(vdaInStream& in, int& value) {
  value = 0;
  if (in.statement_ended()) return 0;
  in.read_integer(value);
  return 1;
}

/// Replaces `values` with the next `count` reals; 0 when the statement ends
/// first (the values that arrived stay) or memory runs out.
inline int read_reals(vdaInStream& in, int count, doublecoDynArr& values) {
  values.clear();
  if (!values.reserve(initial_reservation(count))) return 0;
  for (int k = 0; k < count; ++k) {
    if (in.statement_ended()) return 0;
    double value = 0.0;
    in.read_double(value);
    // Room doubles as values arrive, up to the count and no further, so an
    // honest count ends with exactly the room it needs.
    if (k == values.capacity() && !values.reserve(count - k < k ? count : 2LL * k)) return 0;
    values.append(value);
  }
  return 1;
}

/// Replaces one axis of `axes` with the next `count` reals, as the array
/// reader above: the room grows as values arrive, never past the count.
template <int Axes>
int read_reals(vdaInStream& in, int count, coAxisArrays<Axes>& axes, int axis) {
  axes.clear(axis);
  if (!axes.reserve(initial_reservation(count))) return 0;
  for (int k = 0; k < count; ++k) {
    if (in.statement_ended()) return 0;
    double value = 0.0;
    in.read_double(value);
    if (k == axes.room() && !axes.reserve(count - k < k ? count : 2 * k)) return 0;
    axes.append_within_room(axis, value);
  }
  return 1;
}

/// Writes `count` values of the axis; entries it lacks go out as 0.
inline void write_reals(vdaOutStream& out, coRealView values, int count) {
  for (int k = 0; k < count; ++k) out.write_double(k < values.size() ? values[k] : 0.0);
}

/// Reads x, y and z into `value`, whatever arrives (0 for a missing value).
/// 0 when the statement had ended before z, which the file would otherwise
/// take as read whole. A missing z is seen once an earlier read has reached
/// the next statement, not when the values stop after a trailing ",".
template <class T>
int read_xyz(vdaInStream& in, T& value) {
  double x = 0.0, y = 0.0, z = 0.0;
  in.read_double(x);
  in.read_double(y);
  const int complete = !in.statement_ended();
  in.read_double(z);
  value = T(x, y, z);
  return complete;
}

/// Only the first segment's start is written; every other start is read
/// back as the end of the segment before it. Notes on `out` the first
/// segment whose start differs from that end, and gives 0 then.
template <class Segments>
int check_breakpoints_agree(vdaOutStream& out, const Segments& segments) {
  for (int i = 1; i < segments.size(); ++i) {
    const double start = segments[i].start_parameter();
    const double end_before = segments[i - 1].end_parameter();
    if (start == end_before) continue;
    utString reason("breakpoints disagree: segment ");
    reason << (i + 1) << " starts at " << start << " where segment " << i << " ends at " << end_before;
    out.note_lossy(reason.c_str());
    return 0;
  }
  return 1;
}

template <class T>
void write_xyz(vdaOutStream& out, const T& value) {
  out.write_double(value.x());
  out.write_double(value.y());
  out.write_double(value.z());
}

}  // namespace vda

#endif
