#include "vda/core/vdaDiagnostics.h"

namespace {
const char* input_text(vdaIOErrorCode code) {
  switch (code) {
    case vdaIOEmbeddedBlank: return "blank inside a number";
    case vdaIOBadInteger: return "integer is not wholly a number";
    case vdaIOSplitValue: return "number split over two records";
    case vdaIOBadSequenceField: return "bad sequence field (columns 73 to 80); reading stopped";
    case vdaIOSequenceOrder: return "sequence number out of order; reading stopped";
    case vdaIOStreamBad: return "input stream failed (bad)";
    case vdaIOEndOfInput: return "end of input";
    case vdaIOStreamFailure: return "input stream failure";
    case vdaIONumberingExhausted: return "sequence numbers exhausted";
    case vdaIOBadReal: return "real is not wholly a number";
    case vdaIONulCharacter: return "NUL byte in a record (read as a blank)";
    case vdaIOValueLost: return "value too long to hold (read as empty)";
    case vdaIORealOverflow: return "number out of range (read as infinity)";
    case vdaIORealUnderflow: return "number out of range (read as 0)";
    default: return "input problem";
  }
}
}  // namespace

vdaDiagnosticSeverity vdaDiagnostic::severity() const noexcept {
  switch (kind) {
    case vdaDiagInput:
      switch (code) {
        case vdaIOEmbeddedBlank:
        case vdaIOSplitValue:
        case vdaIOBadInteger:
        case vdaIOBadReal:
        case vdaIONulCharacter:
          return vdaSeverityWarning;
        default:
          return vdaSeverityError;
      }
    case vdaDiagUnknownKeyword:
    case vdaDiagDuplicateName:
    case vdaDiagUnresolvedReference:
    case vdaDiagEndSetWithoutSet:
      return vdaSeverityWarning;
    default:
      return vdaSeverityError;
  }
}

utString vdaDiagnostic::message() const {
  utString text;
  switch (kind) {
    case vdaDiagInput: text << input_text(code); break;
    case vdaDiagNoRecord: text << "the input holds no record"; break;
    case vdaDiagUnknownKeyword: text << "unknown keyword \"" << keyword << "\" of " << name << " (dropped)"; break;
    case vdaDiagDuplicateName: text << "name " << name << " declared twice (the later " << keyword << " was renamed " << detail << ")"; break;
    case vdaDiagUnresolvedReference: text << "reference to " << name << ", which no statement declares"; break;
    case vdaDiagEndSetWithoutSet: text << "ENDSET " << name << " without an open set"; break;
    case vdaDiagIncompleteStatement: text << keyword << " " << name << ": the statement ends before the values its counts promise"; break;
    case vdaDiagMissingEnd: text << "the file ends without its closing END statement (truncated?)"; break;
    case vdaDiagInvalidGeometry: text << keyword << " " << name << ": " << detail; break;
    case vdaDiagLostObjects: text << "reading stopped before the end of the input; later statements were not read"; break;
    case vdaDiagUnclosedSet: text << "BEGINSET " << name << " is never closed by an ENDSET"; break;
  }
  return text;
}

void vdaDiagnosticList::add(const vdaDiagnostic& diagnostic) {
  if (m_entries.size() >= limit) {
    ++m_dropped;
    return;
  }
  m_entries.append(diagnostic);
}

const char* vda_diagnostic_code(const vdaDiagnostic& d) noexcept {
  switch (d.kind) {
    case vdaDiagInput:
      switch (d.code) {
        case vdaIOEmbeddedBlank: return "embedded-blank";
        case vdaIOBadInteger: return "bad-integer";
        case vdaIOSplitValue: return "split-value";
        case vdaIOBadSequenceField: return "bad-sequence-field";
        case vdaIOSequenceOrder: return "sequence-order";
        case vdaIOStreamBad:
        case vdaIOStreamFailure: return "stream-failure";
        case vdaIOBadReal: return "bad-real";
        case vdaIONulCharacter: return "nul-byte";
        case vdaIOValueLost: return "value-lost";
        case vdaIORealOverflow:
        case vdaIORealUnderflow: return "number-out-of-range";
        default: return "input";
      }
    case vdaDiagNoRecord: return "no-record";
    case vdaDiagUnknownKeyword: return "unknown-keyword";
    case vdaDiagDuplicateName: return "duplicate-name";
    case vdaDiagUnresolvedReference: return "unresolved-reference";
    case vdaDiagEndSetWithoutSet: return "endset-without-set";
    case vdaDiagIncompleteStatement: return "incomplete-statement";
    case vdaDiagMissingEnd: return "missing-end";
    case vdaDiagInvalidGeometry: return "invalid-geometry";
    case vdaDiagLostObjects: return "lost-objects";
    case vdaDiagUnclosedSet: return "unclosed-set";
  }
  return "unknown";
}
