// Error records and places of reading and writing, shared by both.
//
// Each reading or writing component keeps its own list of records, holding
// each code at most once; a record gets its place (the record's sequence
// number and the column) when the list is collected.
#ifndef VDA_IO_VDAIOERROR_H
#define VDA_IO_VDAIOERROR_H

#include "vda/host/containers.h"
#include "vda/host/export.h"

/// Where something stands in the input: the sequence number of its record
/// (0 where the record's field holds none), the line of the file, counted
/// from 1 (0 for no line, as on writing), and the column in that line,
/// counted from 0.
struct vdaPlace {
  int sequence = 0;
  int line = 0;
  int column = 0;
};

enum vdaIOErrorCode {
  vdaIOValuePresent = 0,        ///< the field held a value (information only)
  vdaIOEmbeddedBlank = 1,       ///< a number went on after blanks
  vdaIOBadInteger = 2,          ///< integer text not wholly a number
  vdaIOSplitValue = 4,          ///< a number went on after a line break
  vdaIONewStatement = 5,        ///< the record just loaded begins a statement
  vdaIOBadSequenceField = 6,    ///< columns 73 to 80 are not one integer
  vdaIOSequenceOrder = 7,       ///< sequence number not above the previous one
  vdaIOStreamBad = 8,           ///< the stream's bad bit is set
  vdaIOEndOfInput = 9,          ///< the input has ended
  vdaIOStreamFailure = 10,      ///< the stream failed, or a one-character line
  vdaIONumberingExhausted = 11, ///< a written record would pass 9999999
  vdaIOBadReal = 12,            ///< real text not wholly a number; its leading part is used
  vdaIONulCharacter = 13,       ///< a record held a NUL byte, read as a blank
  vdaIOValueLost = 14,          ///< a value too long to hold; the empty value is delivered
  vdaIORealOverflow = 15,       ///< a real beyond the largest double, read as an infinity
  vdaIORealUnderflow = 16       ///< a real too small for any double but not zero, read as 0
};

class VDA_API vdaIOError {
 public:
  vdaIOError() noexcept = default;
  explicit vdaIOError(vdaIOErrorCode code) noexcept : m_code(code) {}

  vdaIOErrorCode error_type() const noexcept { return m_code; }
  void set_error_type(vdaIOErrorCode code) noexcept { m_code = code; }
  /// Sets the sequence number and the column; the line of the file stays.
  void set_location(int sequence, int column) noexcept {
    m_place.sequence = sequence;
    m_place.column = column;
  }
  void set_place(const vdaPlace& place) noexcept { m_place = place; }
  /// Where the error was collected, or where its value stands.
  const vdaPlace& place() const noexcept { return m_place; }
  /// The sequence number of the record at which the error was collected.
  int line() const noexcept { return m_place.sequence; }
  /// The column, counted from 0.
  int column() const noexcept { return m_place.column; }

 private:
  vdaIOErrorCode m_code = vdaIOValuePresent;
  vdaPlace m_place;
};

using vdaIOErrorcoDynArr = coDynArr<vdaIOError>;

/// Appends a record with `code` unless the list already holds that code.
/// When memory runs out the record is dropped; nothing is thrown.
VDA_API void vda_note_error(vdaIOErrorcoDynArr& list, vdaIOErrorCode code) noexcept;
/// 1 when the list holds a record with `code`.
VDA_API int vda_has_error(const vdaIOErrorcoDynArr& list, vdaIOErrorCode code) noexcept;
/// Appends every record of `from` to `to`, in order, and empties `from`.
/// When memory runs out the records that do not fit are dropped.
VDA_API void vda_move_errors(vdaIOErrorcoDynArr& from, vdaIOErrorcoDynArr& to) noexcept;

#endif
