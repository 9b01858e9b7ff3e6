// vdaHeader: the HEADER statement, a count and that many 72-column text
// records. The library reads the fields by their record position and the
// tolerances by label from the 21st record on, and always writes its own
// 23-record layout.
#ifndef VDA_ENTITIES_VDAHEADER_H
#define VDA_ENTITIES_VDAHEADER_H

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/host/containers.h"

class VDA_API vdaHeader : public vdaObject {
  VDA_ENTITY_IDENTITY(vdaHeader)
 public:
  /// Every text "Unknown", both tolerances 0.
  vdaHeader();

  const utString& vda_version() const noexcept { return m_fields.version; }
  void set_vda_version(const utString& version) { m_fields.version = version; }
  void sender_data(utString& company, utString& contact, utString& telephone, utString& address,
                   utString& system, utString& date, utString& file_name) const;
  void set_sender_data(const utString& company, const utString& contact, const utString& telephone,
                       const utString& address, const utString& system, const utString& date,
                       const utString& file_name);
  void part_data(utString& project, utString& description, utString& variants, utString& confidentiality,
                 utString& effective_date) const;
  void set_part_data(const utString& project, const utString& description, const utString& variants,
                     const utString& confidentiality, const utString& effective_date);
  void receiver_data(utString& name, utString& contact) const;
  void set_receiver_data(const utString& name, const utString& contact);
  double angular_tolerance() const noexcept { return m_fields.angular_tolerance; }
  double linear_tolerance() const noexcept { return m_fields.linear_tolerance; }
  void set_tolerances(double angular, double linear) noexcept {
    m_fields.angular_tolerance = angular;
    m_fields.linear_tolerance = linear;
  }
  /// The text records as last read.
  const utStringcoDynArr& header_lines() const noexcept { return m_lines; }

  /// Writes a complete HEADER statement with every field "Unknown", without
  /// an entity: what a file without a header gets on writing.
  static void write_default(vdaOutStream& out, const utString& name);
  /// The name of that default header.
  static const char* default_name() noexcept { return "LIBVDA_DEFAULT_HEADER"; }

 protected:
  int read_data(vdaInStream& in) override;
  int write_data(vdaOutStream& out) override;
  void type_name(utString& keyword) const override;
  /// Pads the text to 72 columns and writes it as one text record. A lone
  /// "=" in columns 3 to 40 would make a reader take the record as the start
  /// of a statement, so each such "=" is written as ":".
  virtual void write_string(vdaOutStream& out, utString text);

  void decode_header_line(int index, utString line);
  void decode_extra_header_lines(int index, utString line);

 private:
  struct Fields {
    utString version{"Unknown"};
    utString sender[7] = {"Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown"};
    utString part[5] = {"Unknown", "Unknown", "Unknown", "Unknown", "Unknown"};
    utString receiver[2] = {"Unknown", "Unknown"};
    double angular_tolerance = 0.0;
    double linear_tolerance = 0.0;
  };
  static constexpr int record_count = 23;
  /// The 23 text records of the written layout, before padding.
  static void layout_records(const Fields& fields, utString (&records)[record_count]);
  static void write_text_record(vdaOutStream& out, utString text);

  static vdaFactory mytype;
  utStringcoDynArr m_lines;
  Fields m_fields;
};

extern VDA_API const qvuTypeInfo* const vdaHeaderParents[];

#endif
