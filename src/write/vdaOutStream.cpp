/*
 * Turns names, keywords, integers, reals and strings into text and lays that text into numbered
 * records. The stream first checks a value for content a reader could not recover, then has an
 * encoder turn it into items, which the engine places in the record buffer, either freely or
 * right-aligned in a field. Two kinds of trouble are kept apart: output errors, pulled up from the
 * buffer into a list on request, and a lossy mark with its first reason. A value marked lossy for
 * its content is still written. The check for a record starting as a comment has to follow the
 * write that may cause it.
 */
#include "vda/write/vdaOutStream.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// vdaOutEngine

vdaOutEngine::vdaOutEngine(std::ostream* destination) noexcept : m_buffer(destination), m_delimiter(",") {}

// Items go out in the encoder's order, and just the last one carries the final flag. The delimiter
// mark is set once, after the loop, so a value made of several items counts as one.
void vdaOutEngine::encode() noexcept {
  if (!m_encoder) return;
  const int count = m_encoder->num_items();
  for (int i = 0; i < count; ++i) {
    const utString& text = m_encoder->get_string(i);
    place_item(text.c_str(), text.length(), i == count - 1);
  }
  if (m_delimiter_on) m_delimiter_pending = 1;
}

// Takes a value that is already one finished piece of text: it is its own last item and leaves the
// same delimiter mark as encode(), so both can be mixed in one statement.
void vdaOutEngine::encode_text(const char* text, int length) noexcept {
  place_item(text, length, true);
  if (m_delimiter_on) m_delimiter_pending = 1;
}

// Right-aligns each item in width columns: a text of 3 in a width of 10 moves the buffer on by 7
// first. A text wider than the field is not cut to width; the result is 0 only when one exceeds
// the record's text area.
int vdaOutEngine::fixed_encode(unsigned int width) noexcept {
  if (!m_encoder) return 1;
  int whole = 1;
  const int count = m_encoder->num_items();
  for (int i = 0; i < count; ++i) {
    const utString& text = m_encoder->get_string(i);
    int length = text.length();
    if (length > m_buffer.max_space()) {
      // A field never spans records: what passes column 72 is dropped.
      length = m_buffer.max_space();
      whole = 0;
    }
    const unsigned int used = static_cast<unsigned int>(length);
    // The comparison must come before the subtraction: both values are unsigned, so a text longer
    // than the field would wrap to a huge advance.
    if (used < width) m_buffer += width - used;
    single_line_encode(text, length);
  }
  return whole;
}

// Clears the pending mark as well, so what earlier values left behind does not carry over into the
// new mode.
void vdaOutEngine::use_delimiter(int on) noexcept {
  m_delimiter_on = on;
  m_delimiter_pending = 0;
}

// Stamps the buffer's present position on every record in the list, including those the caller had
// put there before. Pass an empty list to keep older locations intact.
void vdaOutEngine::collect_errors(vdaIOErrorcoDynArr& list) noexcept {
  m_buffer.collect_errors(list);
  int line = 0;
  int column = 0;
  m_buffer.position(line, column);
  for (vdaIOError& error : list) error.set_location(line, column);
}

// Cuts a text wherever the record ends. With 30 columns free, 150 characters go out as pieces of
// 30, 72 and 48.
void vdaOutEngine::place_split(const char* text, int length) noexcept {
  const char* rest = text;
  int remaining = length;
  while (remaining > 0) {
    const int free = m_buffer.free_space();
    const int piece = remaining < free ? remaining : free;
    // A piece that fills the record sends it off and returns the cursor to column 1, so the next
    // pass finds free space again. Without that the loop would not end.
    m_buffer.append(rest, piece);
    rest += piece;
    remaining -= piece;
  }
}

// ---------------------------------------------------------------------------
// vdaOutStream

namespace {

// The "=" of a declaration must lie in columns 3 to 40 for a reader to find
// the statement; a statement starts in column 1, so the name followed by
// " = " may have at most 38 characters.
constexpr int longest_declared_name = 38;

// Searches by length rather than up to a terminator, so a null character inside the text does not
// hide what follows it.
bool holds(const utString& text, char c) noexcept {
  return std::memchr(text.c_str(), c, static_cast<std::size_t>(text.length())) != nullptr;
}

bool has_outer_blanks(const utString& text) noexcept {
  const int n = text.length();
  return n > 0 && (text[0] == ' ' || text[n - 1] == ' ');
}

// Why a name declaration will not be found again by a reader, or null.
const char* declaration_problem(const utString& name) noexcept {
  const int n = name.length();
  // The empty name needs its own test, since the checks below would let it pass.
  if (n == 0) return "name cannot be read back: empty";
  if (holds(name, '\n')) return "name cannot be read back: holds a line feed";
  if (holds(name, '=')) return "name cannot be read back: holds \"=\"";
  if (n >= 2 && name[0] == '$' && name[1] == '$') return "name cannot be read back: starts with \"$$\"";
  if (has_outer_blanks(name)) return "name cannot be read back: leading or trailing blanks";
  if (n > longest_declared_name) return "name cannot be read back: its \"=\" passes column 40";
  return nullptr;
}

// Why a name reference will not read back as the same name, or null. An
// empty reference stands for no entity and reads back as such.
const char* reference_problem(const utString& name) noexcept {
  if (holds(name, '\n')) return "name reference cannot be read back: holds a line feed";
  if (holds(name, ',')) return "name reference cannot be read back: holds \",\"";
  if (holds(name, '=')) return "name reference cannot be read back: holds \"=\"";
  if (has_outer_blanks(name)) return "name reference cannot be read back: leading or trailing blanks";
  return nullptr;
}

}  // namespace

// Gives the engine an encoder from the start; each later write through an encoder switches it to
// the one it needs.
vdaOutStream::vdaOutStream(std::ostream* destination) noexcept
    : m_engine(destination), m_lossy_reason("") {
  m_engine.configure_for_encode(&m_int_encoder);
}

void vdaOutStream::write_name_declaration(utString& name) noexcept {
  // Has to run before " = " is appended, or each name would be reported for holding "=" and ending
  // in a blank.
  if (const char* problem = declaration_problem(name)) note_lossy(problem);
  try {
    name << " = ";
  } catch (...) {
    note_lossy("out of memory: a value was dropped");
    return;
  }
  m_name_encoder.reset();
  m_name_encoder.encode(name);
  free_write(m_name_encoder);
}

void vdaOutStream::write_name_reference(utString& name) noexcept {
  if (const char* problem = reference_problem(name)) note_lossy(problem);
  m_name_encoder.reset();
  m_name_encoder.encode(name);
  free_write(m_name_encoder);
}

void vdaOutStream::write_type(utString& keyword) noexcept {
  try {
    keyword << " / ";
  } catch (...) {
    note_lossy("out of memory: a value was dropped");
    return;
  }
  m_name_encoder.reset();
  m_name_encoder.encode(keyword);
  free_write(m_name_encoder);
}

void vdaOutStream::write_integer(int value) noexcept {
  m_int_encoder.reset();
  m_int_encoder.encode(value);
  free_write(m_int_encoder);
}

void vdaOutStream::write_integer(int width, int value) noexcept {
  m_int_encoder.reset();
  m_int_encoder.encode(value);
  fixed_write(m_int_encoder, width);
}

void vdaOutStream::write_double(double value) noexcept {
  // The note does not stop the write: the formatted text of such a value still goes into the
  // record.
  if (std::isnan(value))
    note_lossy("real cannot be read back: not a number");
  else if (std::isinf(value))
    note_lossy("real cannot be read back: infinite");
  // Straight from the formatting area into the record: a real needs no item
  // of its own, so writing one allocates nothing and cannot be dropped.
  char area[vdaDoubleEncoder::work_area_size];
  m_engine.encode_text(area, m_double_encoder.format(value, area));
  if (m_engine.take_comment_start()) note_lossy("a record begins with \"$$\" and would read as a comment");
}

void vdaOutStream::write_string(int width, utString text) noexcept {
  if (holds(text, '\n')) note_lossy("text cannot be read back: holds a line feed");
  m_str_encoder.reset();
  m_str_encoder.encode(text);
  fixed_write(m_str_encoder, width);
}

// Not a pure query: it first pulls waiting records up from the engine, which fixes their location
// at this moment.
int vdaOutStream::error() noexcept {
  collect_errors();
  return m_errors.empty() ? 0 : 1;
}

int vdaOutStream::error_type(vdaIOErrorCode code) noexcept {
  collect_errors();
  return vda_has_error(m_errors, code);
}

int vdaOutStream::reset() noexcept {
  // The list is emptied only if the engine can write again; otherwise the reasons stay readable.
  // The lossy mark is untouched and has clear_lossy() for itself.
  const int usable = m_engine.reset();
  if (usable) m_errors.clear();
  return usable;
}

void vdaOutStream::clear_lossy() noexcept {
  m_lossy = 0;
  m_lossy_reason.clear();
}

void vdaOutStream::collect_errors() noexcept {
  // Fresh records get the place where they were collected; records already
  // in the list keep theirs, and a code is kept once.
  vdaIOErrorcoDynArr fresh;
  m_engine.collect_errors(fresh);
  try {
    for (const vdaIOError& error : fresh)
      if (!vda_has_error(m_errors, error.error_type())) m_errors.append(error);
  } catch (...) {
  }
}

void vdaOutStream::free_write(vdaEncoder& encoder) noexcept {
  m_engine.configure_for_encode(&encoder);
  m_engine.encode();
  check_written(encoder);
}

void vdaOutStream::fixed_write(vdaEncoder& encoder, int width) noexcept {
  m_engine.configure_for_encode(&encoder);
  // A negative width becomes 0, meaning no padding; cast directly to unsigned it would ask for an
  // enormous field.
  if (!m_engine.fixed_encode(width > 0 ? static_cast<unsigned int>(width) : 0U))
    note_lossy("text longer than 72 characters: cut to its first 72");
  check_written(encoder);
}

void vdaOutStream::check_written(const vdaEncoder& encoder) noexcept {
  if (encoder.num_items() == 0) note_lossy("out of memory: a value was dropped");
  if (m_engine.take_comment_start()) note_lossy("a record begins with \"$$\" and would read as a comment");
}

void vdaOutStream::note_lossy(const char* reason) noexcept {
  // The first reason stays until clear_lossy(). The flag is set before the text is copied, so it
  // holds even if the copy runs out of memory.
  if (m_lossy) return;
  m_lossy = 1;
  try {
    m_lossy_reason = reason;
  } catch (...) {
  }
}
