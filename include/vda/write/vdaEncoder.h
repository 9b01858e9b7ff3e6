// Value encoders: each turns one value into the text that stands for it in a
// record. The output stream owns one of each kind, empties it before every
// value and hands its items to the engine, which lays them into records. A
// real, the bulk of every file, skips the item: the stream formats it with
// `format_real` and hands the text to the engine directly.
//
// Reals are written in one form whatever the host's locale: the "C" locale's
// "%-W.PG" digits, with "D" as the exponent letter, at least three exponent
// digits, and a decimal point always present ("0.", "100.", "1.D+020"). In
// the lossless mode the digits are instead the fewest that read back as the
// same double, laid out as at 17 digits, and a negative zero keeps its sign.
#ifndef VDA_WRITE_VDAENCODER_H
#define VDA_WRITE_VDAENCODER_H

#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"

/// The texts produced since the last `reset`, in order.
class VDA_API vdaEncoder {
 public:
  vdaEncoder() = default;
  ~vdaEncoder() = default;

  /// Empties the item list (its storage is kept for the next value).
  void reset() noexcept { m_count = 0; }
  int num_items() const noexcept { return m_count; }
  /// Item i, counted from 0; i must be below `num_items()`.
  const utString& get_string(int i) const noexcept { return m_items[i]; }

 protected:
  /// Appends a copy of `text`; without memory the item is left out.
  void append_string(utString& text) noexcept;
  void append_text(const char* text, int n) noexcept;
  /// Appends `text` as the host's string converter gives it, using
  /// `converted` as reusable room.
  void append_converted(const utString& text, charcoDynArr& converted) noexcept;

 private:
  // Items past m_count are left from earlier values: their storage is
  // reused, so a value's text is copied without allocating.
  utStringcoDynArr m_items;
  int m_count = 0;
};

/// Integers in the "%d" form.
class VDA_API vdaIntEncoder : public vdaEncoder {
 public:
  void encode(int value) noexcept;
};

/// One real format: built once when pushed, used for every value after.
struct vdaDoubleFormat {
  int width = 0;
  int precision = 0;
  utString text;  // "%-W.PG", as the C library would be given it
};

/// Reals under a stack of formats; the bottom one comes from the host's
/// field-width and geometric-precision options. In the lossless mode
/// (`qvoOptDoubleLossless` when the encoder is built, or `set_lossless`) the
/// formats are kept but not used.
class VDA_API vdaDoubleEncoder : public vdaEncoder {
 public:
  /// Size of the area a real is formatted into; every value fits at every
  /// precision accepted by `push_format`.
  static constexpr int work_area_size = 924;
  /// The most significant digits a format asks for: past it a double has no
  /// further exact digits to show.
  static constexpr int max_precision = 767;
  static constexpr int max_width = 100;

  /// Pushes the default format and takes the lossless mode, read from the
  /// host options once.
  vdaDoubleEncoder();
  ~vdaDoubleEncoder() = default;

  /// Appends the value's text in the top format.
  void encode(double value) noexcept;
  /// Makes width and precision the format in use. A negative value gives the
  /// option's default, a value past the limit the limit.
  void push_format(int width, int precision) noexcept;
  /// Goes back to the previous format; the default format is never popped.
  void pop_format() noexcept;

  int width() const noexcept { return top().width; }
  int precision() const noexcept { return top().precision; }
  /// The top format as a C format string, e.g. "%-10.7G".
  const utString& format_string() const noexcept { return top().text; }
  /// 1 while every real is written losslessly.
  int lossless() const noexcept { return m_lossless; }
  void set_lossless(int on) noexcept { m_lossless = on ? 1 : 0; }

  /// Writes the text of `value` as this encoder writes it now (top format,
  /// or lossless) into `area`; returns its length.
  int format(double value, char (&area)[work_area_size]) const noexcept;

  /// Writes the text of `value` at `precision` significant digits into
  /// `area`; returns its length. `precision` must lie in 0 .. max_precision.
  static int format_real(double value, int precision, char (&area)[work_area_size]) noexcept;
  /// Writes the shortest text that reads back as exactly `value` into
  /// `area`: plain below 1e17 and from 1e-4 on, with a "D" exponent
  /// otherwise, "-0." for a negative zero. Infinities and NaN are written as
  /// `format_real` writes them. Returns its length.
  static int format_real_lossless(double value, char (&area)[work_area_size]) noexcept;

 private:
  static utString generate_format_string(int width, int precision);
  const vdaDoubleFormat& top() const noexcept;

  coStack<vdaDoubleFormat> m_formats;
  int m_lossless = 0;
};

/// Names and keywords, through the host's string converter.
class VDA_API vdaNameEncoder : public vdaEncoder {
 public:
  void encode(utString& name) noexcept;

 private:
  charcoDynArr m_converted;  // reused, so a name costs only its own text
};

/// Free text for fixed-width fields, through the host's string converter.
class VDA_API vdaStrEncoder : public vdaEncoder {
 public:
  void encode(const utString& text) noexcept;

 private:
  charcoDynArr m_converted;
};

#endif
