// The writing interface of the library: the encode engine, which places each
// value's text into records with its delimiter, and the output stream through
// which entities write their statements.
//
// A statement reads `name = KEYWORD / value,value,...`. A value that does not
// fit the rest of a record, with one column kept for the "," after it, goes
// whole onto the next record; only text longer than a record is cut across
// records. Fixed-width fields are right-aligned and never cut across records.
#ifndef VDA_WRITE_VDAOUTSTREAM_H
#define VDA_WRITE_VDAOUTSTREAM_H

#include <iosfwd>

#include "vda/host/export.h"
#include "vda/host/utString.h"
#include "vda/io/vdaIOError.h"
#include "vda/write/vdaEncoder.h"
#include "vda/write/vdaOutBuffer.h"

/// Lays the items of one encoder into the records of its buffer.
class VDA_API vdaOutEngine {
 public:
  /// Builds the buffer on `destination` (not owned); delimiters off.
  explicit vdaOutEngine(std::ostream* destination) noexcept;
  ~vdaOutEngine() = default;
  vdaOutEngine(const vdaOutEngine&) = delete;
  vdaOutEngine& operator=(const vdaOutEngine&) = delete;

  /// Selects the encoder (not owned) whose items the next layout takes.
  void configure_for_encode(vdaEncoder* encoder) noexcept { m_encoder = encoder; }
  /// Free layout: delimiter first when one is pending, a value moves whole to
  /// the next record when it does not fit, text over 72 characters is cut.
  void encode() noexcept;
  /// Free layout of one text, as `encode` lays out an encoder holding just
  /// that text as its one item.
  void encode_text(const char* text, int length) noexcept;
  /// Fixed layout in `width` columns, right-aligned, without delimiters.
  /// A text over 72 characters is cut to its first 72; returns 0 then.
  int fixed_encode(unsigned int width) noexcept;
  /// Separates the following values by "," (on) or not; nothing is pending.
  void use_delimiter(int on) noexcept;

  void new_line() noexcept { m_buffer.new_line(); }
  void set_destination(std::ostream* destination) noexcept { m_buffer.set_destination(destination); }
  int reset() noexcept { return m_buffer.reset(); }
  int finish() noexcept { return m_buffer.finish(); }
  int take_comment_start() noexcept { return m_buffer.take_comment_start(); }
  void position(int& line, int& column) const noexcept { m_buffer.position(line, column); }
  /// Moves the buffer's error records to `list` and places every record of
  /// the list at the current position.
  void collect_errors(vdaIOErrorcoDynArr& list) noexcept;

 protected:
  /// Ends the record first when `room` columns are not left, then appends.
  void single_line_encode(const utString& text, int room) noexcept { place_whole(text.c_str(), text.length(), room); }
  /// Fills records with the text, cutting it wherever a record is full.
  void split_line_encode(const utString& text) noexcept { place_split(text.c_str(), text.length()); }

 private:
  // One item of the free layout; `last` when a delimiter may follow it.
  void place_item(const char* text, int length, bool last) noexcept {
    int room = length;
    if (m_delimiter_on) {
      // The delimiter is one character, and a record always has room for
      // one more: it never needs cutting.
      if (m_delimiter_pending) m_buffer.append(m_delimiter.c_str(), m_delimiter.length());
      m_delimiter_pending = 0;
      // Keeps a column for the "," that follows, so that no record but one
      // after an over-long text begins with a delimiter.
      if (last) ++room;
    }
    if (room > m_buffer.max_space())
      place_split(text, length);
    else
      place_whole(text, length, room);
  }
  void place_whole(const char* text, int length, int room) noexcept {
    if (room > m_buffer.free_space()) m_buffer += static_cast<unsigned int>(m_buffer.free_space());
    if (length > room) length = room;
    if (length > 0) m_buffer.append(text, length);
  }
  void place_split(const char* text, int length) noexcept;

  vdaOutBuffer m_buffer;
  vdaEncoder* m_encoder = nullptr;
  utString m_delimiter;
  int m_delimiter_on = 0;
  int m_delimiter_pending = 0;
};

/// The stream every entity writes its statement to.
class VDA_API vdaOutStream {
 public:
  /// Writes to `destination` (not owned), which outlives the stream. Its
  /// exception mask is cleared for the stream's life and restored after.
  explicit vdaOutStream(std::ostream* destination) noexcept;
  /// Writes a record that still holds text and flushes the destination.
  ~vdaOutStream() = default;
  vdaOutStream(const vdaOutStream&) = delete;
  vdaOutStream& operator=(const vdaOutStream&) = delete;

  /// Appends " = " to `name` itself (callers pass a copy), then writes it.
  void write_name_declaration(utString& name) noexcept;
  /// Writes the name of a referenced entity; empty stands for no entity.
  void write_name_reference(utString& name) noexcept;
  /// Appends " / " to `keyword` itself, then writes it.
  void write_type(utString& keyword) noexcept;
  void write_integer(int value) noexcept;
  /// Right-aligned in `width` columns.
  void write_integer(int width, int value) noexcept;
  /// In the current real format.
  void write_double(double value) noexcept;
  /// Right-aligned in `width` columns; at most 72 characters are written.
  void write_string(int width, utString text) noexcept;
  /// Ends the current record if it holds text; delimiters are unchanged.
  void new_line() noexcept { m_engine.new_line(); }
  /// Separates the following values by "," (on) or not.
  void use_delimiter(int on) noexcept { m_engine.use_delimiter(on); }
  void push_double_format(int width, int precision) noexcept { m_double_encoder.push_format(width, precision); }
  void pop_double_format() noexcept { m_double_encoder.pop_format(); }
  /// Writes every real from now on with the fewest digits that read back as
  /// the same double (1), or in the pushed formats (0). A new stream takes
  /// the `qvoOptDoubleLossless` option.
  void set_lossless_reals(int on) noexcept { m_double_encoder.set_lossless(on); }
  int lossless_reals() const noexcept { return m_double_encoder.lossless(); }
  /// Ends a record that holds text on the old destination, then switches.
  void set_destination(std::ostream* destination) noexcept { m_engine.set_destination(destination); }

  /// 1 when write errors were noted since the last successful `reset`.
  int error() noexcept;
  /// 1 when an error with `code` was noted since the last successful `reset`.
  int error_type(vdaIOErrorCode code) noexcept;
  /// 1 while the stream can be written to. After a failure it stays 0 until
  /// the errors have been looked at (`error`, `error_type`); running out of
  /// sequence numbers keeps it 0 for good.
  int reset() noexcept;
  /// Ends a record that holds text and flushes; 1 only when every record so
  /// far reached the destination in full and it is still good.
  int finish() noexcept { return m_engine.finish(); }

  /// 1 when some value written since `clear_lossy` will not read back as it
  /// was given (an unreadable name, a cut text, an infinite real).
  int lossy() const noexcept { return m_lossy; }
  /// What the first such value was, in a few words.
  const utString& lossy_reason() const noexcept { return m_lossy_reason; }
  void clear_lossy() noexcept;
  /// Marks what was written since `clear_lossy` as not faithful, for a
  /// writer that knows its entity will not read back as it stands; the
  /// first reason is kept.
  void note_lossy(const char* reason) noexcept;

 private:
  VDA_LOCAL void collect_errors() noexcept;
  VDA_LOCAL void free_write(vdaEncoder& encoder) noexcept;
  VDA_LOCAL void fixed_write(vdaEncoder& encoder, int width) noexcept;
  VDA_LOCAL void check_written(const vdaEncoder& encoder) noexcept;

  vdaIOErrorcoDynArr m_errors;
  vdaOutEngine m_engine;
  vdaIntEncoder m_int_encoder;
  vdaDoubleEncoder m_double_encoder;
  vdaNameEncoder m_name_encoder;
  vdaStrEncoder m_str_encoder;
  int m_lossy = 0;
  utString m_lossy_reason;
};

#endif
