// The input stream from which entities read their parameters.
//
// vdaIOEngine drives one decoder at a time over the line buffer's text: it
// skips blanks and line breaks before a value, tries the decoder's fast mode
// and falls back to character-by-character decoding, steps over delimiters,
// and stamps collected error records with their place. vdaInStream puts the
// reads of names, keywords, integers, reals and texts on top, and answers
// queries about the codes noted since the last read.
//
// Nothing here throws, and no read fails as a call: every read delivers a
// value (0, 0.0 or the empty string for an empty field) and notes codes.
#ifndef VDA_READ_VDAINSTREAM_H
#define VDA_READ_VDAINSTREAM_H

#include <istream>

#include "vda/host/export.h"
#include "vda/host/utString.h"
#include "vda/read/vdaBuffer.h"
#include "vda/read/vdaDecoder.h"
#include "vda/io/vdaIOError.h"

class VDA_API vdaIOEngine {
 public:
  /// Builds the buffer, which loads the first record; delimiter ",".
  explicit vdaIOEngine(std::istream& in) noexcept;
  ~vdaIOEngine();
  vdaIOEngine(const vdaIOEngine&) = delete;
  vdaIOEngine& operator=(const vdaIOEngine&) = delete;

  /// Makes the decoder current; it is not owned.
  void configure_for_decode(vdaDecoder* decoder) noexcept { m_decoder = decoder; }
  /// Sets the character that ends a delimited value.
  void configure_delimiter(char delimiter) noexcept { m_delimiter = delimiter; }
  /// Decodes one value that ends at the delimiter (consumed) or at the end
  /// of the statement.
  void decode() noexcept;
  /// Decodes the next n characters of the record as they stand.
  void fixed_decode(unsigned int n) noexcept;
  /// The buffer's reset.
  int reset() noexcept { return m_buffer.reset(); }
  /// The buffer's skip_line.
  void skip_line() noexcept { m_buffer.skip_line(); }
  /// The buffer's position.
  void position(int& line, int& column) const noexcept { m_buffer.position(line, column); }
  /// The buffer's place: sequence number, line of the file and column.
  vdaPlace place() const noexcept { return m_buffer.place(); }
  const vdaBuffer& buffer() const noexcept { return m_buffer; }
  /// 1 when the buffer is frozen: the statement has ended.
  int statement_ended() const noexcept { return m_buffer.frozen(); }
  /// Appends the buffer's records, then the current decoder's, and gives
  /// every record in the list the current position.
  void collect_errors(vdaIOErrorcoDynArr& list) noexcept;

 protected:
  void pre_decode() noexcept;
  int fast_decode() noexcept;
  void slow_decode() noexcept;
  int fixed_fast_decode(unsigned int n) noexcept;
  void fixed_slow_decode(unsigned int n) noexcept;
  int delimiter(char c) const noexcept { return c != '\0' && c == m_delimiter; }
  int delimiter_check(int check, char c) const noexcept { return check && delimiter(c); }

 private:
  friend class vdaInStream;
  /// decode() with the stream's own real decoder, whose type is known.
  VDA_LOCAL void decode_real(vdaDoubleDecoder& decoder) noexcept;
  /// decode() with the stream's own name decoder.
  VDA_LOCAL void decode_name(vdaNameDecoder& decoder) noexcept;
  /// The one delimited decode, through the steps of a kind of decoder.
  template <class Steps>
  VDA_LOCAL void decode_delimited(Steps steps) noexcept;

  vdaBuffer m_buffer;
  vdaDecoder* m_decoder = nullptr;
  char m_delimiter = ',';
  // Where the last number's own characters began, past blanks and line
  // ends: a number out of range, or not wholly a number, is reported there.
  vdaPlace m_number_place;
};

class VDA_API vdaInStream {
 public:
  /// Loads the first record at once.
  explicit vdaInStream(std::istream& in) noexcept;
  ~vdaInStream();
  vdaInStream(const vdaInStream&) = delete;
  vdaInStream& operator=(const vdaInStream&) = delete;

  /// A name ended by "=".
  void read_name_declaration(utString& name) noexcept;
  /// A keyword ended by "/".
  void read_type(utString& keyword) noexcept;
  /// A name ended by ",".
  void read_name_reference(utString& name) noexcept;
  /// An integer ended by ",".
  void read_integer(int& value) noexcept;
  /// An integer from the next n characters as they stand.
  void read_integer(unsigned int n, int& value) noexcept;
  /// A real ended by ","; "D" or "d" may be the exponent letter.
  void read_double(double& value) noexcept;
  /// The next n characters as they stand.
  void read_string(unsigned int n, utString& text) noexcept;

  /// 1 when any record was noted since the last read (collects if needed).
  int error() noexcept;
  /// 1 when a record with `code` was noted since the last read.
  int error_type(vdaIOErrorCode code) noexcept;
  /// The records noted since the last read, each with line and column.
  const vdaIOErrorcoDynArr& errors() noexcept;
  /// 1 when the statement has ended: the buffer is frozen at a new
  /// statement, at the end of the input or after a fatal error. Collects,
  /// clears and notes nothing, so a reader of a counted list may ask before
  /// every element.
  int statement_ended() const noexcept { return m_engine.statement_ended(); }
  /// Readies the buffer for the next statement; 0 when reading must stop.
  int reset() noexcept;
  /// Abandons the rest of the record and loads the next one.
  void skip_line() noexcept;
  /// The last sequence number and the cursor's column, from 0.
  void position(int& line, int& column) const noexcept { m_engine.position(line, column); }
  /// Where the cursor stands: sequence number, line of the file, column.
  vdaPlace place() const noexcept { return m_engine.place(); }
  /// Where the field of the last value read began.
  const vdaPlace& value_place() const noexcept { return m_value_place; }
  /// Where the last value that held anything began (past blanks).
  const vdaPlace& last_value_place() const noexcept { return m_last_value_place; }
  /// Records checked so far, and those whose sequence field held a number.
  int records_checked() const noexcept { return m_engine.buffer().records_checked(); }
  int records_numbered() const noexcept { return m_engine.buffer().records_numbered(); }
  /// Where the field of the last delimited value (number or name) began:
  /// its sequence number and column.
  void value_position(int& line, int& column) const noexcept {
    line = m_value_place.sequence;
    column = m_value_place.column;
  }

  /// Problems of single values (embedded blanks, split values, integers
  /// that are not wholly numbers, values too long to hold), each placed at
  /// the record and column where its value's field began; a number out of
  /// range is placed where its first character stands. The error queries
  /// only see the last value's codes; this list keeps every value's, until
  /// `clear_value_problems`. At most `max_value_problems` are kept.
  const vdaIOErrorcoDynArr& value_problems() const noexcept { return m_value_problems; }
  void clear_value_problems() noexcept { m_value_problems.clear(); }
  static constexpr int max_value_problems = 1024;

 protected:
  void collect_errors() noexcept;

 private:
  VDA_LOCAL void collect_if_needed() noexcept;
  void decode_delimited(vdaDecoder& decoder, char delimiter) noexcept {
    m_collected = 0;
    m_value_place = m_engine.place();
    m_engine.configure_for_decode(&decoder);
    m_engine.configure_delimiter(delimiter);
    if (&decoder == &m_double_decoder)
      m_engine.decode_real(m_double_decoder);
    else if (&decoder == &m_name_decoder)
      m_engine.decode_name(m_name_decoder);
    else
      m_engine.decode();
    // A well-formed value notes at most "value present", which is no problem.
    if (decoder.presence_noted_first()) m_last_value_place = m_engine.m_number_place;
    if (decoder.problem_noted()) keep_value_problems(decoder, m_value_place, m_engine.m_number_place);
  }
  VDA_LOCAL void decode_fixed(vdaDecoder& decoder, unsigned int n) noexcept;
  /// Places each problem at its field's start, a number out of range at the
  /// number's own start and one not wholly a number at its first wrong
  /// character.
  VDA_LOCAL void keep_value_problems(const vdaDecoder& decoder, const vdaPlace& field,
                                     const vdaPlace& number) noexcept;

  vdaIOEngine m_engine;
  vdaIOErrorcoDynArr m_errors;
  int m_collected = 0;
  vdaIntDecoder m_int_decoder;
  vdaDoubleDecoder m_double_decoder;
  vdaStrDecoder m_str_decoder;
  vdaNameDecoder m_name_decoder;
  vdaIOErrorcoDynArr m_value_problems;
  vdaPlace m_value_place;
  vdaPlace m_last_value_place;
};

#endif
