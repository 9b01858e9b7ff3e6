// Diagnostics: what a read or a write of a file met, one entry per problem,
// with its place. `vdaFile::read` and `vdaFile::write` fill their lists;
// neither changes how the file is read or written.
//
// Every code is one row of one table (vda_code_info): its stable name (the
// `code` of machine-readable output), its severity, what it belongs to and
// its message. Nothing else spells a code's name, text or severity.
#ifndef VDA_CORE_VDADIAGNOSTICS_H
#define VDA_CORE_VDADIAGNOSTICS_H

#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"
#include "vda/io/vdaIOError.h"

enum vdaDiagnosticKind {
  vdaDiagInput,                ///< an input code (embedded blank, split value, sequence, stream)
  vdaDiagNoRecord,             ///< the input held no record
  vdaDiagUnknownKeyword,       ///< a statement with an unknown keyword, dropped
  vdaDiagDuplicateName,        ///< a name declared twice; the later entity got an automatic name
  vdaDiagUnresolvedReference,  ///< a reference to a name no statement declares
  vdaDiagEndSetWithoutSet,     ///< an ENDSET with no open set
  vdaDiagIncompleteStatement,  ///< a statement ended before the values its counts promise
  vdaDiagMissingEnd,           ///< the file ends without its closing END statement
  vdaDiagInvalidGeometry,      ///< geometry its class's `valid` rejects (filled by checkers)
  vdaDiagLostObjects,          ///< reading stopped before the end of the input
  vdaDiagUnclosedSet,          ///< a BEGINSET that no ENDSET closes before the input ends
  vdaDiagNoSequenceNumbers,    ///< no record carries a sequence number: a free-form file
  vdaDiagWriteLossy,           ///< written, but a value will not read back as it stands
  vdaDiagWriteIncomplete,      ///< written, but the entity's data does not match its counts
  vdaDiagOutputFailed          ///< not every record reached the output stream
};

enum vdaDiagnosticSeverity { vdaSeverityWarning = 0, vdaSeverityError = 1 };

/// What a code belongs to: one value of a statement, a whole statement (or
/// the entity written from it), or the file.
enum vdaDiagnosticScope { vdaScopeValue, vdaScopeStatement, vdaScopeFile };

/// One code per row of the table, in the table's order.
enum vdaDiagnosticCode {
  vdaCodeEmbeddedBlank,       ///< a number went on after blanks; read whole
  vdaCodeBadInteger,          ///< integer text not wholly a number
  vdaCodeSplitValue,          ///< a number went on after a record break; read whole
  vdaCodeBadReal,             ///< real text not wholly a number; its leading part is used
  vdaCodeNulByte,             ///< a NUL byte in a record, read as a blank
  vdaCodeValueLost,           ///< a value too long to hold, read as empty
  vdaCodeNumberOutOfRange,    ///< a real beyond the doubles, read as an infinity or 0
  vdaCodeBadSequenceField,    ///< columns 73 to 80 are not one integer; reading stopped
  vdaCodeSequenceOrder,       ///< a sequence number not above the one before; reading stopped
  vdaCodeNoSequenceNumbers,   ///< no record has a sequence number
  vdaCodeStreamFailure,       ///< the input stream failed
  vdaCodeInput,               ///< any other input code
  vdaCodeNoRecord,            ///< the input holds no record
  vdaCodeUnknownKeyword,      ///< a statement with an unknown keyword, dropped
  vdaCodeDuplicateName,       ///< a name declared twice
  vdaCodeUnresolvedReference, ///< a reference to a name no statement declares
  vdaCodeEndSetWithoutSet,    ///< an ENDSET with no open set
  vdaCodeIncompleteStatement, ///< a statement ended before the values its counts promise
  vdaCodeMissingEnd,          ///< no closing END statement
  vdaCodeInvalidGeometry,     ///< geometry its class's `valid` rejects
  vdaCodeLostObjects,         ///< reading stopped before the end of the input
  vdaCodeUnclosedSet,         ///< a BEGINSET no ENDSET closes
  vdaCodeWriteLossy,          ///< a written value will not read back as it stands
  vdaCodeWriteIncomplete,     ///< a written entity's data does not match its counts
  vdaCodeOutputFailed,        ///< the output stream failed
  vdaCodeCount                ///< the number of codes, not a code
};

/// One row of the table.
struct vdaDiagnosticCodeInfo {
  vdaDiagnosticCode code;
  const char* name;  ///< stable, for machine-readable output: "sequence-order"
  vdaDiagnosticSeverity severity;
  vdaDiagnosticScope scope;
  /// The message; {name}, {keyword} and {detail} stand for the entry's fields.
  const char* message;
};

/// The row of a code; the row of vdaCodeInput for a value outside the enum.
VDA_API const vdaDiagnosticCodeInfo& vda_code_info(vdaDiagnosticCode code) noexcept;

struct VDA_API vdaDiagnostic {
  vdaDiagnosticKind kind = vdaDiagInput;
  vdaIOErrorCode code = vdaIOValuePresent;  ///< for vdaDiagInput
  int sequence = 0;                         ///< sequence number of the record; 0 where it has none
  int column = 0;                           ///< column in the line, counted from 0 (text forms show it from 1)
  int line = 0;                             ///< line of the file, counted from 1; 0 for a write
  utString name;                            ///< the entity or referenced name, when one applies
  utString keyword;                         ///< the statement's keyword, when one applies
  utString detail;                          ///< further text, when one applies

  /// The entry's row of the table.
  vdaDiagnosticCode diagnostic_code() const noexcept;
  vdaDiagnosticSeverity severity() const noexcept;
  vdaDiagnosticScope scope() const noexcept;
  /// One line of human text, without the place.
  utString message() const;
};

using vdaDiagnosticcoDynArr = coDynArr<vdaDiagnostic>;

/// The stable name of the entry's code ("sequence-order", "unknown-keyword",
/// ...), for machine-readable output.
VDA_API const char* vda_diagnostic_code(const vdaDiagnostic& diagnostic) noexcept;
/// "error" or "warning".
VDA_API const char* vda_severity_name(vdaDiagnosticSeverity severity) noexcept;
/// The entry as editors and terminals read it: `FILE:LINE:COL: severity:
/// message`, the column from 1, with ` [record N]` after it when the
/// record's sequence number is not the line. An entry without a line (of a
/// write) is `FILE: severity: message`.
VDA_API utString vda_diagnostic_text(const vdaDiagnostic& diagnostic, const utString& file);
/// The table row of an input code the file driver reports, or null for
/// codes that are no problem (a new statement, the end of the input).
VDA_API const vdaDiagnosticCodeInfo* vda_input_code_info(vdaIOErrorCode code) noexcept;

/// A bounded list: past `limit` entries only the count grows, so a hostile
/// file cannot make the list outgrow its input.
class VDA_API vdaDiagnosticList {
 public:
  static constexpr int limit = 100000;

  void add(const vdaDiagnostic& diagnostic);
  void clear() noexcept {
    m_entries.clear();
    m_dropped = 0;
  }
  const vdaDiagnosticcoDynArr& entries() const noexcept { return m_entries; }
  int size() const noexcept { return m_entries.size(); }
  /// Entries not kept because the list was full.
  long long dropped() const noexcept { return m_dropped; }

 private:
  vdaDiagnosticcoDynArr m_entries;
  long long m_dropped = 0;
};

#endif
