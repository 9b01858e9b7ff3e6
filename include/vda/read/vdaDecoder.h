// Value decoders: one per kind of value of a statement.
//
// A decoder turns the characters of one value into an int, a double or a
// utString, in one of two modes. Fast decoding converts a well-formed value's
// whole text with one call and reports how many characters it used; the
// engine keeps the result only when the value ends where it must. Slow
// decoding is a state machine fed one character at a time: it copes with
// blanks and line breaks inside a value, and with names, which have no fast
// mode. Decoders know nothing of records; a line feed stands for the end of a
// record's text. They note what they find as error codes.
#ifndef VDA_READ_VDADECODER_H
#define VDA_READ_VDADECODER_H

#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"
#include "vda/io/vdaIOError.h"

class VDA_API vdaDecoder {
 public:
  /// The longest value a decoder collects; a longer one is delivered as the
  /// empty value with vdaIOValueLost, never silently shortened.
  static constexpr int max_value_length = 1 << 16;

  /// `fast`: 1 when fast decoding may be tried.
  explicit vdaDecoder(int fast) noexcept;
  virtual ~vdaDecoder();
  vdaDecoder(const vdaDecoder&) = delete;
  vdaDecoder& operator=(const vdaDecoder&) = delete;

  /// Fast decoding of a zero-terminated text; the characters used. Here: 0.
  virtual int decode_fast(const char* text) noexcept;
  /// Feeds one character to the current state. `more` is 0 once the decoder
  /// wants no more characters; `used` is 1.
  virtual void accept_character(char c, int& more, int& used) noexcept;
  /// Runs the current action: after slow decoding the conversion, then
  /// nothing.
  virtual void decode() noexcept;
  /// Resets the value and empties the error list, so that no note of an
  /// earlier value is mistaken for this one's.
  virtual void reset_fast_decode() noexcept = 0;
  /// Back to the start state: buffer and error list emptied, value reset.
  virtual void reset_slow_decode() noexcept = 0;

  /// Appends the noted records in order and empties the decoder's list.
  void collect_errors(vdaIOErrorcoDynArr& list) noexcept;
  /// The codes noted for the current value, left in place.
  const vdaIOErrorcoDynArr& noted() const noexcept {
    list_presence();
    return m_errors;
  }
  /// 1 when the first code noted for the current value is vdaIOValuePresent.
  int presence_noted_first() const noexcept {
    return m_present_at == 0 || (!m_errors.empty() && m_errors[0].error_type() == vdaIOValuePresent);
  }
  /// 1 when a code other than vdaIOValuePresent was noted for the current
  /// value.
  int problem_noted() const noexcept {
    const int listed = m_errors.size();
    return listed > 1 || (listed == 1 && m_errors[0].error_type() != vdaIOValuePresent);
  }
  /// The fast flag.
  int fast_decode_avail() const noexcept { return m_fast; }
  /// For a number not wholly a number: how many of its characters (blanks
  /// not counted) come before the first that is wrong; -1 for any other.
  int wrong_character() const noexcept { return m_wrong_character; }

 protected:
  using State = void (vdaDecoder::*)(char) noexcept;
  using Action = void (vdaDecoder::*)() noexcept;

  /// The collected characters (zero-terminated once converted).
  const char* buffer() const noexcept { return m_buffer.data(); }
  /// The number of collected characters.
  int buffer_length() const noexcept { return m_buffer.size(); }
  /// Appends one character; 0 when it cannot be held (the value is lost).
  int add_to_buffer(char c) noexcept;
  /// Appends n characters as n calls of add_to_buffer would.
  void add_run_to_buffer(const char* text, int n) noexcept;
  /// 1 when a character could not be held since the last reset.
  int value_lost() const noexcept { return m_lost; }
  /// Notes vdaIOValuePresent when n > 0.
  void check_for_default(const char*, int n) noexcept {
    if (n > 0) note_presence();
  }
  /// The text up to its zero character, through the host's string converter.
  /// Sets `ok` to 0 (and gives an empty string) when memory ran out.
  utString decode_string(const char* text, int length, int& ok) noexcept;
  void set_error(vdaIOErrorCode code) noexcept {
    if (code == vdaIOValuePresent)
      note_presence();
    else
      vda_note_error(m_errors, code);
  }
  void reset() noexcept;
  void reset_buffer() noexcept;
  void reset_flags() noexcept {
    m_errors.clear();
    m_present_at = -1;
    m_wrong_character = -1;
  }
  /// Notes `code` for a value whose first wrong character is `offset` in.
  void set_wrong_character(vdaIOErrorCode code, int offset) noexcept {
    set_error(code);
    m_wrong_character = offset;
  }
  void use_character(char c) noexcept { (this->*m_state)(c); }

  /// Ends a decode: later characters and decode calls change nothing.
  void freeze_states() noexcept {
    m_state = &vdaDecoder::frozen_state;
    m_action = &vdaDecoder::passive_decode;
  }
  void frozen_state(char) noexcept {}
  void passive_decode() noexcept {}

  State m_state;
  Action m_action;
  int m_wrong_character = -1;

 private:
  // Nearly every value notes its presence and nothing else: that note is
  // held as the place in the list where it belongs, and its record is made
  // only when someone asks for the list.
  void note_presence() noexcept {
    if (m_present_at < 0 && !vda_has_error(m_errors, vdaIOValuePresent)) m_present_at = m_errors.size();
  }
  /// Puts the held presence note into the list, at its place.
  void list_presence() const noexcept;

  int m_fast;
  int m_lost = 0;
  charcoDynArr m_buffer;
  mutable vdaIOErrorcoDynArr m_errors;
  // Where the held presence note stands in the list; -1 while none is held.
  mutable int m_present_at = -1;
};

/// The states shared by the integer and real decoders: blanks and line
/// breaks never enter the buffer, and the parts around them are joined.
/// Characters are stored as they stand; the real conversion itself reads
/// "D" as an exponent letter, so that a hexadecimal "D" digit stays a digit.
class VDA_API vdaNumberDecoder : public vdaDecoder {
 protected:
  vdaNumberDecoder() noexcept;
  /// Back to the start state with an empty buffer and list.
  void start_slow_decode(Action conversion) noexcept;

  void start_state(char c) noexcept;
  void storing_state(char c) noexcept;
  void embedded_blank_state(char c) noexcept;
  void embedded_split_state(char c) noexcept;
  void split_line_state(char c) noexcept;

 private:
  void store_from(char c) noexcept;
};

class VDA_API vdaIntDecoder : public vdaNumberDecoder {
 public:
  vdaIntDecoder() noexcept;
  int decode_fast(const char* text) noexcept override;
  void reset_fast_decode() noexcept override;
  void reset_slow_decode() noexcept override;
  int decoded_value() const noexcept { return m_value; }

 protected:
  void active_decode() noexcept;

 private:
  int m_value = 0;
};

class VDA_API vdaDoubleDecoder : public vdaNumberDecoder {
 public:
  vdaDoubleDecoder() noexcept;
  int decode_fast(const char* text) noexcept override;
  /// What decode_fast does, with the text's end given instead of measured:
  /// [text, last) must be readable, and the value is read as far as it goes
  /// within it, never past a zero character.
  int decode_fast_within(const char* text, const char* last) noexcept;
  void reset_fast_decode() noexcept override {
    m_value = 0.0;
    reset_flags();
  }
  void reset_slow_decode() noexcept override;
  double decoded_value() const noexcept { return m_value; }

 protected:
  void active_decode() noexcept;

 private:
  /// Reads the value; a number beyond the doubles is noted, and kept as
  /// what it is read as.
  VDA_LOCAL void convert(const char* text, const char* last, const char*& end) noexcept;

  double m_value = 0.0;
};

/// The states shared by the text and name decoders: leading blanks and line
/// breaks are skipped, blanks inside and after the text kept, line breaks
/// inside dropped.
class VDA_API vdaTextDecoder : public vdaDecoder {
 public:
  void reset_fast_decode() noexcept override;
  void reset_slow_decode() noexcept override;
  const utString& decoded_value() const noexcept { return m_value; }
  /// The whole slow decode of n characters that hold no line feed and no
  /// zero character: as reset_slow_decode, accept_character for each of
  /// them and decode would do, in one step.
  void decode_run(const char* text, int n) noexcept;

 protected:
  /// `trim`: 1 when trailing blanks are removed from the converted text.
  vdaTextDecoder(int fast, int trim) noexcept;
  void start_state(char c) noexcept;
  void storing_string_state(char c) noexcept;
  void active_decode() noexcept;

  utString m_value;

 private:
  int m_trim;
};

/// Fixed-width text, taken as it stands.
class VDA_API vdaStrDecoder : public vdaTextDecoder {
 public:
  vdaStrDecoder() noexcept;
  int decode_fast(const char* text) noexcept override;
};

/// Names and keywords: no fast mode; trailing blanks removed.
class VDA_API vdaNameDecoder : public vdaTextDecoder {
 public:
  vdaNameDecoder() noexcept;
};

#endif
