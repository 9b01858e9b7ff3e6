#include "repair.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vdafs {

namespace {

constexpr std::size_t text_width = 72;
constexpr std::size_t record_width = 80;
constexpr std::size_t block_size = 1 << 16;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool all_blank(const std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (text[i] != ' ') return false;
  return true;
}

// The eight columns hold one integer as strtol reads it, to the last column.
bool sequence_field(const char* field, long& number) {
  std::size_t i = 0;
  while (i < 8 && is_space(field[i])) ++i;
  bool negative = false;
  if (i < 8 && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  if (i == 8) return false;
  long value = 0;
  for (; i < 8; ++i) {
    if (!is_digit(field[i])) return false;
    value = value * 10 + (field[i] - '0');
  }
  number = negative ? -value : value;
  return true;
}

// A sequence field spoilt by a stray letter or misplaced blanks, rather than
// text running past column 72: digits among letters, signs and blanks only,
// and set apart from the text before it.
bool damaged_field(const char* field, char before) {
  bool digit = false;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = field[i];
    if (is_digit(c)) {
      digit = true;
    } else if (!(c == ' ' || c == '+' || c == '-' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      return false;
    }
  }
  return digit && (before == ' ' || field[0] == ' ' || field[0] == '0');
}

// Characters that end a name or stand between values.
bool name_character(char c) { return c != ' ' && c != ',' && c != '/' && c != '=' && c != '\0'; }

// The keyword of a statement's first record: after the first "=", up to "/".
std::string keyword_of(const char* text) {
  const char* end = text + text_width;
  const char* p = std::find(text, end, '=');
  if (p == end) return {};
  ++p;
  while (p < end && *p == ' ') ++p;
  const char* q = std::find(p, end, '/');
  while (q > p && q[-1] == ' ') --q;
  return std::string(p, q);
}

std::string shown(const char* field) {
  std::string text(field, 8);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

bool begins_statement(const char* text) {
  for (std::size_t i = 2; i < 40; ++i)
    if (text[i] == '=' && text[i - 1] != '=' && text[i + 1] != '=') return true;
  return false;
}

RecordRepair::RecordRepair(std::istream& in, Report report)
    : m_in(in), m_report(std::move(report)), m_block(block_size) {
  setg(m_record, m_record, m_record);
}

std::streambuf::int_type RecordRepair::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!produce()) return traits_type::eof();
  return traits_type::to_int_type(*gptr());
}

RecordOrigin RecordRepair::origin(long long sequence) const {
  auto after = std::upper_bound(m_anchors.begin(), m_anchors.end(), sequence,
                                [](long long s, const Anchor& a) { return s < a.sequence; });
  if (sequence <= 0 || after == m_anchors.begin()) return {};
  const Anchor& a = *(after - 1);
  if (a.column != 0) return {a.line, a.column};
  return {a.line + static_cast<std::uint64_t>(sequence - a.sequence), 0};
}

// --- input ---------------------------------------------------------------------

bool RecordRepair::refill() {
  if (m_input_done) return false;
  std::streamsize got = 0;
  try {
    m_in.read(m_block.data(), static_cast<std::streamsize>(m_block.size()));
    got = m_in.gcount();
  } catch (...) {  // a host stream that throws on failure
    got = 0;
    m_input_failed = true;
  }
  if (got <= 0) {
    m_input_done = true;
    if (m_in.bad() || (m_in.fail() && !m_in.eof())) m_input_failed = true;
    return false;
  }
  m_pos = 0;
  m_end = static_cast<std::size_t>(got);
  if (!m_binary_seen) m_binary_seen = std::memchr(m_block.data(), '\0', m_end) != nullptr;
  return true;
}

int RecordRepair::next_byte() {
  if (m_pos == m_end && !refill()) return -1;
  return static_cast<unsigned char>(m_block[m_pos++]);
}

int RecordRepair::peek_byte() {
  if (m_pos == m_end && !refill()) return -1;
  return static_cast<unsigned char>(m_block[m_pos]);
}

// Takes characters of the current line into the window until it holds
// `want` of them or the line ends. A line ends at a line feed, a carriage
// return, or both, and at the end of the input.
void RecordRepair::fill(std::size_t want) {
  while (!m_line_done && m_window.size() < want) {
    if (m_pos == m_end && !refill()) {
      m_line_done = true;
      break;
    }
    const char* from = m_block.data() + m_pos;
    const std::size_t n = std::min(want - m_window.size(), m_end - m_pos);
    std::size_t k = 0;
    while (k < n && from[k] != '\n' && from[k] != '\r') ++k;
    m_window.append(from, k);
    m_line_length += k;
    m_pos += k;
    if (k < n) {
      const char end = m_block[m_pos++];
      if (end == '\r' && peek_byte() == '\n') ++m_pos;
      m_line_done = true;
    }
  }
}

// Passes over blanks of the current line without taking them.
std::uint64_t RecordRepair::skip_blanks() {
  std::uint64_t skipped = 0;
  while (!m_line_done && peek_byte() == ' ') {
    const std::size_t start = m_pos;
    while (m_pos < m_end && m_block[m_pos] == ' ') ++m_pos;
    skipped += m_pos - start;
  }
  m_line_length += skipped;
  return skipped;
}

// As fill, for text: blanks past column 72 only separate, so a run of them
// is kept as one and the window stays short however long the run.
void RecordRepair::fill_text() {
  if (m_window.size() > text_width + 1 && all_blank(m_window, text_width, m_window.size())) {
    m_collapsed += m_window.size() - (text_width + 1);
    m_window.resize(text_width + 1);
  }
  while (!m_line_done && m_window.size() < record_width + 1) {
    if (m_window.size() == text_width + 1 && m_window[text_width] == ' ') m_collapsed += skip_blanks();
    const std::size_t before = m_window.size();
    fill(m_window.size() == text_width + 1 ? before + 1 : record_width + 1);
    if (m_window.size() == before) break;
  }
}

// Drops the rest of the line (a long comment).
void RecordRepair::drain_line() {
  while (!m_line_done) {
    m_window.clear();
    fill(block_size);
  }
  m_window.clear();
}

void RecordRepair::consume(std::size_t n) {
  n = std::min(n, m_window.size());
  m_window.erase(0, n);
  m_window_column += n;
}

// --- lines ---------------------------------------------------------------------

void RecordRepair::start_line() {
  ++m_line;
  m_in_line = true;
  m_line_done = false;
  m_window.clear();
  m_line_length = 0;
  m_window_column = 0;
  m_collapsed = 0;
  m_mode = Mode::undecided;
  m_after_comment = false;
  m_line_records = 0;
  m_line_text_records = 0;
  m_line_tabs = false;
}

void RecordRepair::finish_line() {
  m_in_line = false;
  if (m_line_text_records > 0 && m_line_text_records == m_line_records) {
    if (m_run && !m_run_broken) {
      m_run_last = m_line;
    } else {
      flush_run();
      m_run = true;
      m_run_broken = false;
      m_run_first = m_run_last = m_line;
    }
  } else if (m_line_records > 0) {
    m_run_broken = true;
  }
  if (m_line_text_records > 0 && m_line_records > 1)
    note(m_line, "line of " + std::to_string(m_line_length) + " characters split into " +
                     std::to_string(m_line_records) + " records");
  if (m_line_tabs) note(m_line, "tab characters outside names replaced by blanks");
}

bool RecordRepair::produce() {
  while (!m_exhausted) {
    if (!m_in_line) {
      if (peek_byte() < 0) break;
      start_line();
    }
    if (produce_from_line()) return true;
    if (m_exhausted) break;
    drain_line();
    finish_line();
  }
  flush_run();
  return false;
}

// Hands out the next record of the current line; false when the line has
// none left.
bool RecordRepair::produce_from_line() {
  for (;;) {
    if (m_mode != Mode::text) {
      // A line longer than a record is checked a record ahead, so that
      // records without line ends are told from free-form text.
      fill(m_mode == Mode::undecided ? 2 * record_width + 1 : record_width + 1);
      if (m_window.empty()) return false;
      const std::size_t chunk = std::min(m_window.size(), record_width);
      if (chunk >= 2 && m_window[0] == '$' && m_window[1] == '$') {
        consume(chunk);  // a comment record; its sequence field is not looked at
        m_after_comment = m_mode == Mode::undecided;
        continue;
      }
      if (all_blank(m_window, 0, chunk)) {  // a blank record, dropped as the reader drops it
        consume(chunk);
        continue;
      }
      if (m_window.size() > text_width) {
        char field[8];
        for (std::size_t i = 0; i < 8; ++i) field[i] = text_width + i < chunk ? m_window[text_width + i] : ' ';
        long number = 0;
        const bool valid = sequence_field(field, number);
        bool record = valid || damaged_field(field, m_window[text_width - 1]);
        if (m_mode == Mode::undecided && m_window.size() > record_width)
          record = record && starts_records(field, valid ? &number : nullptr);
        if (record) {
          if (valid) {
            if (m_have_input_sequence && number <= m_last_input_sequence)
              note(m_line, "sequence number " + std::to_string(number) + " out of order after " +
                               std::to_string(m_last_input_sequence) + "; renumbered");
            m_have_input_sequence = true;
            m_last_input_sequence = number;
          } else {
            note(m_line, "sequence field \"" + shown(field) + "\" is not a number; renumbered");
          }
          m_mode = Mode::records;
          m_after_comment = false;
          const bool handed = emit(m_window.data(), text_width, m_window_column);
          consume(chunk);
          return handed;
        }
      }
      if (m_after_comment) {  // the rest of a long comment line
        m_window.clear();
        return false;
      }
      m_mode = Mode::text;
    }
    if (emit_text()) return true;
    if (m_exhausted || (m_window.empty() && m_line_done)) return false;
  }
}

// Hands out the next piece of a text line: all of it when it fits in 72
// columns, else up to its last delimiter before column 73.
bool RecordRepair::emit_text() {
  fill_text();
  const std::size_t size = m_window.size();
  if (size <= text_width || (m_line_done && all_blank(m_window, text_width, size))) {
    const std::size_t length = std::min(size, text_width);
    bool handed = false;
    if (!all_blank(m_window, 0, length)) {
      ++m_line_text_records;
      handed = emit(m_window.data(), length, m_window_column);
    }
    m_window.clear();
    m_collapsed = 0;
    return handed;
  }
  std::size_t cut = text_width, resume = text_width;
  if (m_window[text_width] == ' ') {
    resume = text_width + 1;
  } else {
    const std::size_t delimiter = m_window.find_last_of(",/=", text_width - 1);
    const std::size_t blank = m_window.find_last_of(' ', text_width - 1);
    if (delimiter != std::string::npos) {
      cut = resume = delimiter + 1;
    } else if (blank != std::string::npos && blank > 0) {
      cut = blank;
      resume = blank + 1;
    }
  }
  bool handed = false;
  if (!all_blank(m_window, 0, cut)) {
    ++m_line_text_records;
    handed = emit(m_window.data(), cut, m_window_column);
  }
  consume(resume);
  if (resume == text_width + 1) {
    m_window_column += m_collapsed;
    m_collapsed = 0;
  }
  while (!m_window.empty() && m_window[0] == ' ') consume(1);  // blanks before the next value
  return handed;
}

// --- records -------------------------------------------------------------------

bool RecordRepair::emit(const char* text, std::size_t length, std::uint64_t column) {
  if (m_sequence >= max_sequence) {
    m_exhausted = true;
    return false;
  }
  ++m_sequence;
  length = std::min(length, text_width);
  std::memcpy(m_record, text, length);
  std::memset(m_record + length, ' ', text_width - length);
  clean_tabs();
  follow_statements();
  if (!m_statement_seen) m_statement_seen = begins_statement(m_record);
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, m_sequence);
  const std::size_t n = static_cast<std::size_t>(written.ptr - digits);
  std::memset(m_record + text_width, ' ', 8 - n);
  std::memcpy(m_record + record_width - n, digits, n);
  m_record[record_width] = '\n';

  const bool same_run = !m_anchors.empty() && column == 0 && m_anchors.back().column == 0 &&
                        m_line - m_anchors.back().line ==
                            static_cast<std::uint64_t>(m_sequence - m_anchors.back().sequence);
  if (!same_run) m_anchors.push_back({m_sequence, m_line, column});
  ++m_line_records;
  setg(m_record, m_record, m_record + record_width + 1);
  return true;
}

// A tab is an ordinary character of a name, so one between two characters
// that may belong to a name stays; every other one is layout and becomes a
// blank, and in the fixed-width text of a header every one does.
void RecordRepair::clean_tabs() {
  const bool header_text = m_in_header && !begins_statement(m_record);
  for (std::size_t i = 0; i < text_width; ++i) {
    if (m_record[i] != '\t') continue;
    bool keep = false;
    if (!header_text) {
      std::size_t left = i, right = i;
      while (left > 0 && m_record[left - 1] == '\t') --left;
      while (right + 1 < text_width && m_record[right + 1] == '\t') ++right;
      keep = left > 0 && right + 1 < text_width && name_character(m_record[left - 1]) &&
             name_character(m_record[right + 1]);
    }
    if (!keep) {
      m_record[i] = ' ';
      m_line_tabs = true;
    }
  }
}

// Knows whether the next records are a header's fixed-width text.
void RecordRepair::follow_statements() {
  if (begins_statement(m_record)) m_in_header = keyword_of(m_record) == "HEADER";
}

// Whether the first record of a line longer than a record begins records
// without line ends rather than free-form text, in which a long real easily
// puts eight digits into columns 73 to 80: the field must be aligned as a
// numbering writes it, and the next record must carry a higher number (any
// number after a damaged field; where no full record follows, no digit may
// go on after column 80).
bool RecordRepair::starts_records(const char* field, const long* number) const {
  if (!(field[0] == ' ' || field[0] == '0' || field[0] == '+')) return false;
  const char* next = m_window.data() + record_width;
  const bool next_is_record = m_window.size() >= 2 * record_width && !(next[0] == '$' && next[1] == '$') &&
                              !all_blank(m_window, record_width, 2 * record_width);
  if (!next_is_record) return number && !is_digit(*next);
  long following = 0;
  return sequence_field(next + text_width, following) && (!number || following > *number);
}

// --- reports -------------------------------------------------------------------

void RecordRepair::note(std::uint64_t line, std::string what) {
  flush_run();
  m_report({line, std::move(what)});
}

void RecordRepair::flush_run() {
  if (!m_run) return;
  m_run = false;
  std::string what = "no sequence number in columns 73 to 80; taken as text and numbered anew";
  if (m_run_last > m_run_first)
    what += " (lines " + std::to_string(m_run_first) + " to " + std::to_string(m_run_last) + ")";
  m_report({m_run_first, std::move(what)});
}

FixLeaves problems_fix_leaves(const vdaFile& file) {
  FixLeaves leaves;
  vdaDiagnosticcoDynArr found;
  vda_file_problems(file, found);
  for (const vdaDiagnostic& d : found) {
    if (d.kind == vdaDiagMissingEnd) {
      leaves.adds_end = true;  // the writer closes every file with its END
      continue;
    }
    leaves.problems.push_back(d);
  }
  return leaves;
}

bool fix_repairs_all(const RecordRepair& repair, const vdaFile& file, bool connected) {
  if (repair.input_failed() || !connected || repair.exhausted() || file.num_entities() == 0) return false;
  return file.diagnostics().dropped() == 0 && problems_fix_leaves(file).problems.empty();
}

}  // namespace vdafs
