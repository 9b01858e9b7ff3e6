// Diagnostics: what a read of a file met, one entry per problem, with the
// sequence number of the record and the column. `vdaFile::read` fills the
// file's list; it changes nothing of how the file is read.
#ifndef VDA_CORE_VDADIAGNOSTICS_H
#define VDA_CORE_VDADIAGNOSTICS_H

#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/utString.h"
#include "vda/read/vdaIOError.h"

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
  vdaDiagUnclosedSet           ///< a BEGINSET that no ENDSET closes before the input ends
};

enum vdaDiagnosticSeverity { vdaSeverityWarning = 0, vdaSeverityError = 1 };

struct VDA_API vdaDiagnostic {
  vdaDiagnosticKind kind = vdaDiagInput;
  vdaIOErrorCode code = vdaIOValuePresent;  ///< for vdaDiagInput
  int sequence = 0;                         ///< sequence number of the record
  int column = 0;                           ///< column in the record's text, from 0
  utString name;                            ///< the entity or referenced name, when one applies
  utString keyword;                         ///< the statement's keyword, when one applies
  utString detail;                          ///< further text, when one applies

  vdaDiagnosticSeverity severity() const noexcept;
  /// One line of human text, without the place.
  utString message() const;
};

using vdaDiagnosticcoDynArr = coDynArr<vdaDiagnostic>;

/// A short stable name of the problem ("sequence-order", "unknown-keyword",
/// ...), for machine-readable output.
VDA_API const char* vda_diagnostic_code(const vdaDiagnostic& diagnostic) noexcept;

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
