#include "vda/read/vdaInStream.h"

#include <cstdint>
#include <cstring>

namespace {

// Copying a text can run out of memory; the caller then gets the empty text.
void assign_text(utString& target, const utString& value) noexcept {
  try {
    target = value;
  } catch (...) {
    target = utString();
  }
}

bool is_delimiter(char c, char delimiter) noexcept { return c != '\0' && c == delimiter; }

// The blanks at the text: the padding after a record's last value is
// passed over eight at a time while the record area holds eight more
// characters (its text ends with a line feed, which is no blank).
unsigned int count_blanks(const vdaBuffer& buffer) noexcept {
  const char* const text = buffer();
  if (text[0] != ' ') return 0;  // a value after its delimiter, as most are
  unsigned int blanks = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (const unsigned int room = buffer.remaining(); blanks + 8 <= room; blanks += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + blanks, 8);
    const std::uint64_t other = word ^ 0x2020202020202020u;
    if (other != 0) return blanks + static_cast<unsigned int>(__builtin_ctzll(other)) / 8;
  }
#endif
  while (text[blanks] == ' ') ++blanks;
  return blanks;
}

// Skips blanks and line breaks before a value. A frozen buffer has a zero
// character at the cursor: nothing moves.
[[gnu::noinline]] void skip_blanks_and_line_ends(vdaBuffer& buffer) noexcept {
  for (;;) {
    const char* const text = buffer();
    const unsigned int blanks = count_blanks(buffer);
    if (text[blanks] != '\n') {
      buffer += blanks;
      return;
    }
    buffer += blanks + 1;  // past the line feed: loads the next record
  }
}

// Most values follow their delimiter at once: nothing to skip.
void skip_to_value(vdaBuffer& buffer) noexcept {
  const char c = *buffer;
  if (c == ' ' || c == '\n') skip_blanks_and_line_ends(buffer);
}

// Hands the decoder one character at a time up to the delimiter (consumed),
// a frozen buffer, or the decoder's wish for no more.
void slow_decode_at(vdaBuffer& buffer, vdaDecoder& decoder, char delimiter) noexcept {
  for (;;) {
    const char c = *buffer;
    if (c == '\0') return;  // frozen: the statement or the input has ended
    if (is_delimiter(c, delimiter)) {
      ++buffer;
      return;
    }
    int more = 1;
    int used = 0;
    decoder.accept_character(c, more, used);
    if (!more) return;
    ++buffer;
  }
}

// How the one delimited decode reaches its decoder. Any decoder goes
// through its virtual functions. The stream's own real and name decoders
// are of known classes, so their functions are called directly, and each
// adds a shortcut that ends as the character-wise decode would.
struct AnyDecoderSteps {
  vdaDecoder& decoder;
  static constexpr bool marks_start = true;
  void reset_fast() const noexcept { decoder.reset_fast_decode(); }
  void reset_slow() const noexcept { decoder.reset_slow_decode(); }
  void convert() const noexcept { decoder.decode(); }
  bool has_fast() const noexcept { return decoder.fast_decode_avail(); }
  // The characters the fast mode reads at `text`, whose record text ends at
  // `last`.
  int fast(const char* text, const char*) const noexcept { return decoder.decode_fast(text); }
  bool shortcut(vdaBuffer&, char, int) const noexcept { return false; }
};

// The last real of a statement stands before blanks and the record's end,
// and the character-wise decode would take that whole run one character at
// a time. For a value of number characters only (a sign, digits, point,
// exponent), the slow path stores exactly the characters the fast one read
// and converts them to the same double, noting only the value's presence;
// blanks after it, a line end and then the next statement or a delimiter
// change nothing of that. Anything else goes the slow way (0).
[[gnu::noinline]] bool finish_after_blanks(vdaBuffer& buffer, vdaDoubleDecoder& decoder, char delimiter, int used) noexcept {
  const char* const text = buffer();
  const char first = text[0];
  if (!((first >= '0' && first <= '9') || first == '.' || first == '+' || first == '-')) return false;
  const char* p = text + used;
  while (*p == ' ') ++p;
  const bool blanks = p != text + used;
  if (is_delimiter(*p, delimiter)) {
    buffer += static_cast<unsigned int>(p - text) + 1;
    return true;
  }
  if (*p != '\n') return false;  // more text on the record: the slow path joins it to the value
  char value[vdaBuffer::record_columns];  // the value lies within the record text
  std::memcpy(value, text, static_cast<std::size_t>(used));
  buffer += static_cast<unsigned int>(p - text) + 1;  // past the line feed: loads the next record
  const char c = *buffer;
  if (c == '\0') return true;  // the statement or the input has ended
  if (is_delimiter(c, delimiter)) {
    ++buffer;
    return true;
  }
  // The value may go on on this record: the decoder takes up the state the
  // characters so far put it in, and the slow path continues from here.
  decoder.vdaDoubleDecoder::reset_slow_decode();
  int more = 1, taken = 0;
  for (int i = 0; i < used; ++i) decoder.accept_character(value[i], more, taken);
  if (blanks) decoder.accept_character(' ', more, taken);
  decoder.accept_character('\n', more, taken);
  slow_decode_at(buffer, decoder, delimiter);
  decoder.vdaDecoder::decode();
  return true;
}

struct RealDecoderSteps {
  vdaDoubleDecoder& decoder;
  void reset_fast() const noexcept { decoder.vdaDoubleDecoder::reset_fast_decode(); }
  void reset_slow() const noexcept { decoder.vdaDoubleDecoder::reset_slow_decode(); }
  void convert() const noexcept { decoder.vdaDecoder::decode(); }
  static constexpr bool has_fast() noexcept { return true; }
  // A number out of range is reported where its own characters begin.
  static constexpr bool marks_start = true;
  // The record text ends with a zero character: bounded, not measured.
  int fast(const char* text, const char* last) const noexcept {
    return decoder.vdaDoubleDecoder::decode_fast_within(text, last);
  }
  bool shortcut(vdaBuffer& buffer, char delimiter, int used) const noexcept {
    return used > 0 && finish_after_blanks(buffer, decoder, delimiter, used);
  }
};

struct NameDecoderSteps {
  vdaNameDecoder& decoder;
  void reset_fast() const noexcept { decoder.vdaTextDecoder::reset_fast_decode(); }
  void reset_slow() const noexcept { decoder.vdaTextDecoder::reset_slow_decode(); }
  void convert() const noexcept { decoder.vdaDecoder::decode(); }
  static constexpr bool has_fast() noexcept { return false; }  // names have none
  static constexpr bool marks_start = true;
  int fast(const char*, const char*) const noexcept { return 0; }
  // When the delimiter stands on this record before its line end, the
  // decoder takes the run in one step, with the character-wise result.
  bool shortcut(vdaBuffer& buffer, char delimiter, int) const noexcept {
    const char* const text = buffer();
    const char* p = text;
    while (*p != '\0' && *p != '\n' && *p != delimiter) ++p;
    if (!is_delimiter(*p, delimiter)) return false;
    decoder.vdaTextDecoder::decode_run(text, static_cast<int>(p - text));
    buffer += static_cast<unsigned int>(p - text) + 1;
    return true;
  }
};

// The fast mode at the cursor: 1, with the cursor past the delimiter, when
// the value ends at one. `used` gets what the fast mode read, -1 when the
// decoder has no fast mode. The delimiter is the engine's own, taken where
// it is compared rather than held in a register across the conversion.
template <class Steps>
int fast_decode_at(vdaBuffer& buffer, Steps steps, const char& delimiter, int& used) noexcept {
  used = -1;
  if (!steps.has_fast()) return 0;
  const char* const text = buffer();
  used = steps.fast(text, text + buffer.remaining());
  if (!is_delimiter(text[used], delimiter)) return 0;
  buffer += static_cast<unsigned int>(used) + 1;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- engine

vdaIOEngine::vdaIOEngine(std::istream& in) noexcept : m_buffer(in) {}

vdaIOEngine::~vdaIOEngine() = default;

// One delimited value: blanks and line breaks before it skipped, the fast
// mode tried, then the decoder's shortcut, then the character-wise decode
// after a slow reset, which discards what the fast mode left.
template <class Steps>
void vdaIOEngine::decode_delimited(Steps steps) noexcept {
  steps.reset_fast();
  skip_to_value(m_buffer);
  if constexpr (Steps::marks_start) m_number_place = m_buffer.place();
  int used;
  if (fast_decode_at(m_buffer, steps, m_delimiter, used)) return;
  if (steps.shortcut(m_buffer, m_delimiter, used)) return;
  steps.reset_slow();
  slow_decode_at(m_buffer, steps.decoder, m_delimiter);
  steps.convert();
}

void vdaIOEngine::decode() noexcept {
  if (m_decoder == nullptr) return;
  decode_delimited(AnyDecoderSteps{*m_decoder});
}

void vdaIOEngine::decode_real(vdaDoubleDecoder& decoder) noexcept {
  m_decoder = &decoder;
  decode_delimited(RealDecoderSteps{decoder});
}

void vdaIOEngine::decode_name(vdaNameDecoder& decoder) noexcept {
  m_decoder = &decoder;
  decode_delimited(NameDecoderSteps{decoder});
}

void vdaIOEngine::fixed_decode(unsigned int n) noexcept {
  if (m_decoder == nullptr) return;
  m_decoder->reset_fast_decode();
  if (fixed_fast_decode(n)) return;
  m_decoder->reset_slow_decode();
  fixed_slow_decode(n);
  m_decoder->decode();
}

void vdaIOEngine::collect_errors(vdaIOErrorcoDynArr& list) noexcept {
  m_buffer.collect_errors(list);
  if (m_decoder != nullptr) m_decoder->collect_errors(list);
  for (vdaIOError& error : list) error.set_place(m_buffer.place_of(error.error_type()));
}

// The steps of decode(), for a class built on the engine.
void vdaIOEngine::pre_decode() noexcept { skip_to_value(m_buffer); }

int vdaIOEngine::fast_decode() noexcept {
  if (m_decoder == nullptr) return 0;
  int used;
  return fast_decode_at(m_buffer, AnyDecoderSteps{*m_decoder}, m_delimiter, used);
}

void vdaIOEngine::slow_decode() noexcept {
  if (m_decoder != nullptr) slow_decode_at(m_buffer, *m_decoder, m_delimiter);
}

int vdaIOEngine::fixed_fast_decode(unsigned int n) noexcept {
  if (!m_decoder->fast_decode_avail()) return 0;
  // The field must lie within the record; it is converted from a copy, so
  // the record itself is never written.
  if (n > m_buffer.remaining()) return 0;
  char field[vdaBuffer::record_columns + 1];
  std::memcpy(field, m_buffer(), n);
  field[n] = '\0';
  if (m_decoder->decode_fast(field) != static_cast<int>(n)) return 0;
  m_buffer += n;
  return 1;
}

void vdaIOEngine::fixed_slow_decode(unsigned int n) noexcept {
  if (n == 0) return;
  // The record area always ends with a zero character, so the scan stays
  // inside it whatever n is. The first n - 1 characters are handed over;
  // the n-th is stepped over unseen.
  const char* const text = m_buffer();
  for (unsigned int i = 0;; ++i) {
    const char c = text[i];
    if (c == '\0') return;
    if (i + 1 == n) {
      m_buffer += n;
      return;
    }
    int more = 1;
    int used = 0;
    m_decoder->accept_character(c, more, used);
  }
}

// ---------------------------------------------------------------- stream

vdaInStream::vdaInStream(std::istream& in) noexcept : m_engine(in) {
  m_engine.configure_for_decode(&m_int_decoder);
}

vdaInStream::~vdaInStream() = default;

void vdaInStream::decode_fixed(vdaDecoder& decoder, unsigned int n) noexcept {
  m_collected = 0;
  m_value_place = m_engine.place();
  m_engine.configure_for_decode(&decoder);
  m_engine.fixed_decode(n);
  // A value of the text columns; a record's line end is none.
  if (decoder.presence_noted_first() && m_value_place.column < 72) m_last_value_place = m_value_place;
  if (decoder.problem_noted()) keep_value_problems(decoder, m_value_place, m_value_place);
}

void vdaInStream::keep_value_problems(const vdaDecoder& decoder, const vdaPlace& field,
                                      const vdaPlace& number) noexcept {
  for (const vdaIOError& noted : decoder.noted()) {
    const vdaIOErrorCode code = noted.error_type();
    if (code == vdaIOValuePresent || m_value_problems.size() >= max_value_problems) continue;
    vdaIOError problem(code);
    if (code == vdaIORealOverflow || code == vdaIORealUnderflow) {
      problem.set_place(number);
    } else if ((code == vdaIOBadReal || code == vdaIOBadInteger) && decoder.wrong_character() >= 0) {
      // Counted in the number's own characters: exact while the number
      // holds no blank and no record break before the wrong one.
      vdaPlace wrong = number;
      wrong.column += decoder.wrong_character();
      problem.set_place(wrong);
    } else {
      problem.set_place(field);
    }
    try {
      m_value_problems.append(problem);
    } catch (...) {
      return;  // out of memory: the problem goes unlisted, the read goes on
    }
  }
}

void vdaInStream::read_name_declaration(utString& name) noexcept {
  decode_delimited(m_name_decoder, '=');
  assign_text(name, m_name_decoder.decoded_value());
}

void vdaInStream::read_type(utString& keyword) noexcept {
  decode_delimited(m_name_decoder, '/');
  assign_text(keyword, m_name_decoder.decoded_value());
}

void vdaInStream::read_name_reference(utString& name) noexcept {
  decode_delimited(m_name_decoder, ',');
  assign_text(name, m_name_decoder.decoded_value());
}

void vdaInStream::read_integer(int& value) noexcept {
  decode_delimited(m_int_decoder, ',');
  value = m_int_decoder.decoded_value();
}

void vdaInStream::read_integer(unsigned int n, int& value) noexcept {
  decode_fixed(m_int_decoder, n);
  value = m_int_decoder.decoded_value();
}

void vdaInStream::read_double(double& value) noexcept {
  decode_delimited(m_double_decoder, ',');
  value = m_double_decoder.decoded_value();
}

void vdaInStream::read_string(unsigned int n, utString& text) noexcept {
  decode_fixed(m_str_decoder, n);
  assign_text(text, m_str_decoder.decoded_value());
}

int vdaInStream::error() noexcept {
  collect_if_needed();
  return m_errors.size() > 0;
}

int vdaInStream::error_type(vdaIOErrorCode code) noexcept {
  collect_if_needed();
  return vda_has_error(m_errors, code);
}

const vdaIOErrorcoDynArr& vdaInStream::errors() noexcept {
  collect_if_needed();
  return m_errors;
}

int vdaInStream::reset() noexcept {
  const int usable = m_engine.reset();
  if (usable) {
    m_errors.clear();
    m_collected = 0;
  }
  return usable;
}

void vdaInStream::skip_line() noexcept {
  m_engine.skip_line();
  m_collected = 0;
}

void vdaInStream::collect_errors() noexcept {
  m_errors.clear();
  m_engine.collect_errors(m_errors);
  m_collected = 1;
}

void vdaInStream::collect_if_needed() noexcept {
  if (!m_collected) collect_errors();
}
