/*
 * Keeps a header both as raw text records and as separate fields. Reading stores each fixed-width
 * record and picks its value out by the record's position; writing ignores the raw records and
 * lays out new ones from the fields. The two directions share the label width and the record
 * positions, so layout_records and the decode methods have to change together.
 */
#include "vda/entities/vdaHeader.h"

#include <string>

#include "vda/read/vdaInStream.h"
#include "vda/read/vdaNumber.h"
#include "vda/write/vdaOutStream.h"

const qvuTypeInfo* const vdaHeaderParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaHeader::id("vdaHeader", vdaHeaderParents);

namespace {

constexpr int text_width = 72;
// Each label in layout_records is padded to this length, colon and blank included: "NAME" takes 4
// characters, 15 blanks, the colon and a blank, 21 in all. A value therefore starts at offset 21
// in both directions.
constexpr int label_width = 21;

// Lower case by ASCII rules alone: bytes above 127 and every locale's own
// case rules are left out.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte - 'A' + 'a');
  }
  return text;
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

utString labelled(const char* label, const utString& value) {
  utString text(label);
  text << value;
  return text;
}

utString labelled(const char* label, double value) {
  utString text(label);
  text << value;
  return text;
}

}  // namespace

vdaHeader::vdaHeader() = default;

// Slot n of the sender array is record n + 3, so the telephone in slot 2 is record 5. This order,
// the one in set_sender_data and the labels in layout_records must agree.
void vdaHeader::sender_data(utString& company, utString& contact, utString& telephone, utString& address,
                            utString& system, utString& date, utString& file_name) const {
  company = m_fields.sender[0];
  contact = m_fields.sender[1];
  telephone = m_fields.sender[2];
  address = m_fields.sender[3];
  system = m_fields.sender[4];
  date = m_fields.sender[5];
  file_name = m_fields.sender[6];
}

// Changes the fields alone. Raw lines from an earlier reading stay as they were, and write_data
// goes by the fields.
void vdaHeader::set_sender_data(const utString& company, const utString& contact, const utString& telephone,
                                const utString& address, const utString& system, const utString& date,
                                const utString& file_name) {
  m_fields.sender[0] = company;
  m_fields.sender[1] = contact;
  m_fields.sender[2] = telephone;
  m_fields.sender[3] = address;
  m_fields.sender[4] = system;
  m_fields.sender[5] = date;
  m_fields.sender[6] = file_name;
}

// Slot n here is record n + 11, as decode_header_line and layout_records have it.
void vdaHeader::part_data(utString& project, utString& description, utString& variants,
                          utString& confidentiality, utString& effective_date) const {
  project = m_fields.part[0];
  description = m_fields.part[1];
  variants = m_fields.part[2];
  confidentiality = m_fields.part[3];
  effective_date = m_fields.part[4];
}

void vdaHeader::set_part_data(const utString& project, const utString& description, const utString& variants,
                              const utString& confidentiality, const utString& effective_date) {
  m_fields.part[0] = project;
  m_fields.part[1] = description;
  m_fields.part[2] = variants;
  m_fields.part[3] = confidentiality;
  m_fields.part[4] = effective_date;
}

// Slot n here is record n + 17.
void vdaHeader::receiver_data(utString& name, utString& contact) const {
  name = m_fields.receiver[0];
  contact = m_fields.receiver[1];
}

void vdaHeader::set_receiver_data(const utString& name, const utString& contact) {
  m_fields.receiver[0] = name;
  m_fields.receiver[1] = contact;
}

int vdaHeader::read_data(vdaInStream& in) {
  // The count stands on the keyword's record: read the rest of that record,
  // its line end included, which brings up the first text record.
  int line = 0, column = 0;
  in.position(line, column);
  int count = 0;
  // At column 10 the field is 73 - 10 = 63 characters wide. From column 73 on the width is held at
  // 1, because the difference would be zero or, cast to unsigned, a huge number.
  in.read_integer(column < 73 ? static_cast<unsigned int>(73 - column) : 1u, count);
  m_lines.clear();
  utString text, line_end;
  for (int i = 0; i < count; ++i) {
    // A count larger than the records given: the fields read stay, and the
    // statement is reported as incomplete.
    if (in.statement_ended()) return 0;
    in.read_string(text_width, text);
    decode_header_line(i, text);
    // The line end is taken as a field of its own, so that the next record is read from its first
    // character.
    in.read_string(1, line_end);
  }
  return 1;
}

// Positions count from 0: record 4 fills sender[1], record 12 fills part[1]. Rulers and title
// records match no branch and are kept as raw lines alone.
void vdaHeader::decode_header_line(int index, utString line) {
  m_lines[index] = line;
  // With 21 characters or fewer there is nothing after the label, and the field keeps the value it
  // had.
  if (line.length() <= label_width) return;
  const utString value(line, label_width);
  if (index == 1) {
    m_fields.version = value;
  } else if (index >= 3 && index <= 9) {
    m_fields.sender[index - 3] = value;
  } else if (index >= 11 && index <= 15) {
    m_fields.part[index - 11] = value;
  } else if (index == 17 || index == 18) {
    m_fields.receiver[index - 17] = value;
  } else if (index >= 20) {
    decode_extra_header_lines(index, line);
  }
}

void vdaHeader::decode_extra_header_lines(int index, utString line) {
  // Record 20 puts both tolerances back to their defaults before any label is looked at, so a
  // header that gives just one of them gets 0.1 or 0.001 for the other. The reset must come first,
  // since record 20 may carry a tolerance itself.
  if (index == 20) {
    m_fields.angular_tolerance = 0.1;
    m_fields.linear_tolerance = 0.001;
  }
  // 19 characters are the label without its colon and blank.
  const std::string label = ascii_lower(utString(line, 0, 19).str());
  // The shortened word matches both "tolerance" and "toleranz". Other extra records, such as the
  // closing row of stars, stop here.
  if (!contains(label, "toleran")) return;
  const utString value(line, label_width);
  const double tolerance = vda::text_to_double(value.c_str(), value.c_str() + value.length(), nullptr);
  // A tolerance label with no word for an angle is taken as the linear one, so a plain "TOLERANCE"
  // sets linear_tolerance.
  if (contains(label, "angular") || contains(label, "angle") || contains(label, "winkel")) {
    m_fields.angular_tolerance = tolerance;
  } else {
    m_fields.linear_tolerance = tolerance;
  }
}

// Fills positions 0 to 22, so the array needs at least 23 slots. A record moved here must move in
// decode_header_line too.
void vdaHeader::layout_records(const Fields& f, utString (&records)[record_count]) {
  const utString stars(std::string(72, '*'));
  // The dash count is chosen per title so that the record is exactly 72 wide: 28 + 16 + 28 for the
  // sender, 27 + 18 + 27 for the part, 25 + 22 + 25 for the receiver.
  auto title = [](int dashes, const char* words) {
    utString text(std::string(static_cast<std::size_t>(dashes), '-'));
    text << words << std::string(static_cast<std::size_t>(dashes), '-').c_str();
    return text;
  };
  records[0] = stars;
  records[1] = labelled("VDAFS VERSION      : ", f.version);
  records[2] = title(28, " SENDER COMPANY ");
  records[3] = labelled("NAME               : ", f.sender[0]);
  records[4] = labelled("CONTACT PERSON     : ", f.sender[1]);
  records[5] = labelled("TELEPHONE NUMBER   : ", f.sender[2]);
  records[6] = labelled("ADDRESS            : ", f.sender[3]);
  records[7] = labelled("GENERATING SYSTEM  : ", f.sender[4]);
  records[8] = labelled("CREATION DATE      : ", f.sender[5]);
  records[9] = labelled("SENDING FILENAME   : ", f.sender[6]);
  records[10] = title(27, " PART INFORMATION ");
  records[11] = labelled("PROJECT NAME       : ", f.part[0]);
  records[12] = labelled("PART DESCRIPTION   : ", f.part[1]);
  records[13] = labelled("VARIANTS           : ", f.part[2]);
  records[14] = labelled("CONFIDENTIALITY    : ", f.part[3]);
  records[15] = labelled("EFFECTIVE DATE     : ", f.part[4]);
  records[16] = title(25, " RECEIVER INFORMATION ");
  records[17] = labelled("NAME               : ", f.receiver[0]);
  records[18] = labelled("CONTACT PERSON     : ", f.receiver[1]);
  records[19] = stars;
  records[20] = labelled("TOLERANCE          : ", f.linear_tolerance);
  records[21] = labelled("ANGULAR TOLERANCE  : ", f.angular_tolerance);
  records[22] = stars;
}

int vdaHeader::write_data(vdaOutStream& out) {
  // The reader takes 72 characters and one line end per record, which leaves no room for a
  // separator between records.
  out.use_delimiter(0);
  out.write_integer(record_count);
  out.new_line();
  utString records[record_count];
  layout_records(m_fields, records);
  for (const utString& record : records) write_string(out, record);
  return 1;
}

// Writes a whole statement, name and keyword included, from newly built default fields; the fields
// of a header object play no part.
void vdaHeader::write_default(vdaOutStream& out, const utString& name) {
  out.use_delimiter(0);
  utString declaration = name;
  out.write_name_declaration(declaration);
  utString keyword("HEADER");
  out.write_type(keyword);
  out.write_integer(record_count);
  out.new_line();
  utString records[record_count];
  layout_records(Fields(), records);
  for (const utString& record : records) write_text_record(out, record);
}

void vdaHeader::write_string(vdaOutStream& out, utString text) { write_text_record(out, text); }

void vdaHeader::write_text_record(vdaOutStream& out, utString text) {
  std::string padded = text.str();
  // Short text is filled with blanks because the reader takes 72 characters whatever the text's
  // length.
  if (padded.size() < static_cast<std::size_t>(text_width)) padded.resize(text_width, ' ');
  // Columns 3 to 40 are where a reader looks for a statement's "=".
  for (std::size_t c = 2; c < 40 && c + 1 < padded.size(); ++c) {
    // A lone "=" becomes a colon, while "==" stays, since each of its signs has another beside it.
    // Starting at index 2 and testing c + 1 keep both neighbours inside the string.
    if (padded[c] == '=' && padded[c - 1] != '=' && padded[c + 1] != '=') padded[c] = ':';
  }
  out.write_string(text_width, utString(std::move(padded)));
}

void vdaHeader::type_name(utString& keyword) const { keyword = "HEADER"; }
