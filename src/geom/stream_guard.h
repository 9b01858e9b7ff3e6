// Clears a host stream's exception mask while the geometry library writes
// to it: a failing write must report failure, never throw through us.
#ifndef VDA_GEOM_STREAM_GUARD_H
#define VDA_GEOM_STREAM_GUARD_H

#include <ios>

namespace vdageom {

class StreamExceptionsOff {
 public:
  explicit StreamExceptionsOff(std::ios& stream) : m_stream(stream), m_mask(stream.exceptions()) {
    stream.exceptions(std::ios::goodbit);
  }
  // Restoring the mask on a failed stream throws by the stream's own rules;
  // the mask is back all the same and the caller sees the state.
  ~StreamExceptionsOff() {
    try {
      m_stream.exceptions(m_mask);
    } catch (...) {
    }
  }
  StreamExceptionsOff(const StreamExceptionsOff&) = delete;
  StreamExceptionsOff& operator=(const StreamExceptionsOff&) = delete;

 private:
  std::ios& m_stream;
  std::ios::iostate m_mask;
};

}  // namespace vdageom

#endif
