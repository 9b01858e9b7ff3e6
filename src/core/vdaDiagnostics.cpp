/*
 * Turns a diagnostic into a stable code and readable text. A diagnostic stores what happened and
 * the values involved; diagnostic_code() reduces that to one code, and the code indexes a constant
 * table whose row supplies the short name, severity, scope and message template. Severity, scope
 * and message are therefore worked out on each call rather than stored, and a change to a row
 * changes all of them together. vda_diagnostic_text() puts the file and position in front of the
 * message, while the list at the end holds diagnostics up to a limit.
 */
#include "vda/core/vdaDiagnostics.h"

#include <charconv>

namespace {

// The one table of codes, in the enum's order.
constexpr vdaDiagnosticCodeInfo code_table[] = {
    {vdaCodeEmbeddedBlank, "embedded-blank", vdaSeverityWarning, vdaScopeValue, "blank inside a number"},
    {vdaCodeBadInteger, "bad-integer", vdaSeverityWarning, vdaScopeValue, "integer is not wholly a number"},
    {vdaCodeSplitValue, "split-value", vdaSeverityWarning, vdaScopeValue, "number split over two records"},
    {vdaCodeBadReal, "bad-real", vdaSeverityWarning, vdaScopeValue, "real is not wholly a number"},
    {vdaCodeNulByte, "nul-byte", vdaSeverityWarning, vdaScopeStatement, "NUL byte in a record (read as a blank)"},
    {vdaCodeValueLost, "value-lost", vdaSeverityError, vdaScopeValue, "value too long to hold (read as empty)"},
    {vdaCodeNumberOutOfRange, "number-out-of-range", vdaSeverityError, vdaScopeValue,
     "number out of range (read as {detail})"},
    {vdaCodeBadSequenceField, "bad-sequence-field", vdaSeverityError, vdaScopeFile,
     "bad sequence field (columns 73 to 80); reading stopped"},
    {vdaCodeSequenceOrder, "sequence-order", vdaSeverityError, vdaScopeFile,
     "sequence number out of order; reading stopped"},
    {vdaCodeNoSequenceNumbers, "no-sequence-numbers", vdaSeverityError, vdaScopeFile,
     "no record has a sequence number in columns 73 to 80: a free-form file? `vdafs fix` numbers it"},
    {vdaCodeStreamFailure, "stream-failure", vdaSeverityError, vdaScopeFile, "input stream failure"},
    {vdaCodeInput, "input", vdaSeverityError, vdaScopeFile, "input problem"},
    {vdaCodeNoRecord, "no-record", vdaSeverityError, vdaScopeFile, "the input holds no record"},
    {vdaCodeUnknownKeyword, "unknown-keyword", vdaSeverityWarning, vdaScopeStatement,
     "unknown keyword \"{keyword}\" of {name} (dropped)"},
    {vdaCodeDuplicateName, "duplicate-name", vdaSeverityWarning, vdaScopeStatement,
     "name {name} declared twice (the later {keyword} was renamed {detail})"},
    {vdaCodeUnresolvedReference, "unresolved-reference", vdaSeverityWarning, vdaScopeValue,
     "reference to {name}, which no statement declares"},
    {vdaCodeEndSetWithoutSet, "endset-without-set", vdaSeverityWarning, vdaScopeStatement,
     "ENDSET {name} without an open set"},
    {vdaCodeIncompleteStatement, "incomplete-statement", vdaSeverityError, vdaScopeStatement,
     "{keyword} {name}: the statement ends before the values its counts promise"},
    {vdaCodeMissingEnd, "missing-end", vdaSeverityError, vdaScopeFile,
     "the file ends without its closing END statement (truncated?)"},
    {vdaCodeInvalidGeometry, "invalid-geometry", vdaSeverityError, vdaScopeStatement, "{keyword} {name}: {detail}"},
    {vdaCodeLostObjects, "lost-objects", vdaSeverityError, vdaScopeFile,
     "reading stopped before the end of the input; later statements were not read"},
    {vdaCodeUnclosedSet, "unclosed-set", vdaSeverityError, vdaScopeStatement,
     "BEGINSET {name} is never closed by an ENDSET"},
    {vdaCodeWriteLossy, "write-lossy", vdaSeverityError, vdaScopeStatement,
     "Entity {name} ({keyword}) was not written faithfully: {detail}."},
    {vdaCodeWriteIncomplete, "write-incomplete", vdaSeverityError, vdaScopeStatement,
     "Entity {name} ({keyword}) was not written faithfully: its data does not match its counts."},
    {vdaCodeOutputFailed, "output-failed", vdaSeverityError, vdaScopeFile,
     "Writing the VDA file failed: not every record reached the output."},
};
static_assert(sizeof code_table / sizeof code_table[0] == vdaCodeCount, "one row per code");

// Look-ups use the code itself as the row index, so a row out of place would silently give another
// code's name and text. Evaluated at compile time: row 0 must carry code 0, row 1 code 1, and so
// on.
constexpr bool rows_in_order() {
  for (int k = 0; k < vdaCodeCount; ++k)
    if (code_table[k].code != k) return false;
  return true;
}
static_assert(rows_in_order(), "the rows follow the enum");

// Several reader errors may share one code: overflow and underflow both become
// vdaCodeNumberOutOfRange, and message() tells them apart again. An error without a case becomes
// the general vdaCodeInput.
vdaDiagnosticCode input_code(vdaIOErrorCode code) noexcept {
  switch (code) {
    case vdaIOEmbeddedBlank: return vdaCodeEmbeddedBlank;
    case vdaIOBadInteger: return vdaCodeBadInteger;
    case vdaIOSplitValue: return vdaCodeSplitValue;
    case vdaIOBadReal: return vdaCodeBadReal;
    case vdaIONulCharacter: return vdaCodeNulByte;
    case vdaIOValueLost: return vdaCodeValueLost;
    case vdaIORealOverflow:
    case vdaIORealUnderflow: return vdaCodeNumberOutOfRange;
    case vdaIOBadSequenceField: return vdaCodeBadSequenceField;
    case vdaIOSequenceOrder: return vdaCodeSequenceOrder;
    case vdaIOStreamBad:
    case vdaIOStreamFailure: return vdaCodeStreamFailure;
    default: return vdaCodeInput;
  }
}

}  // namespace

const vdaDiagnosticCodeInfo& vda_code_info(vdaDiagnosticCode code) noexcept {
  // A code outside the table, negative ones included, gets the general input row, so the returned
  // reference is valid for every argument.
  return code >= 0 && code < vdaCodeCount ? code_table[code] : code_table[vdaCodeInput];
}

const vdaDiagnosticCodeInfo* vda_input_code_info(vdaIOErrorCode code) noexcept {
  const vdaDiagnosticCode found = input_code(code);
  // vdaCodeInput is what input_code() gives for an error it has no case for, so here it means "no
  // row of its own" and becomes null. Callers must test the result.
  return found == vdaCodeInput ? nullptr : &code_table[found];
}

// Only the kind vdaDiagInput looks at the `code` field; for every other kind listed the kind alone
// decides.
vdaDiagnosticCode vdaDiagnostic::diagnostic_code() const noexcept {
  switch (kind) {
    case vdaDiagInput: return input_code(code);
    case vdaDiagNoRecord: return vdaCodeNoRecord;
    case vdaDiagUnknownKeyword: return vdaCodeUnknownKeyword;
    case vdaDiagDuplicateName: return vdaCodeDuplicateName;
    case vdaDiagUnresolvedReference: return vdaCodeUnresolvedReference;
    case vdaDiagEndSetWithoutSet: return vdaCodeEndSetWithoutSet;
    case vdaDiagIncompleteStatement: return vdaCodeIncompleteStatement;
    case vdaDiagMissingEnd: return vdaCodeMissingEnd;
    case vdaDiagInvalidGeometry: return vdaCodeInvalidGeometry;
    case vdaDiagLostObjects: return vdaCodeLostObjects;
    case vdaDiagUnclosedSet: return vdaCodeUnclosedSet;
    case vdaDiagNoSequenceNumbers: return vdaCodeNoSequenceNumbers;
    case vdaDiagWriteLossy: return vdaCodeWriteLossy;
    case vdaDiagWriteIncomplete: return vdaCodeWriteIncomplete;
    case vdaDiagOutputFailed: return vdaCodeOutputFailed;
  }
  // Reached by a kind that no case names; it is then reported as a general input problem.
  return vdaCodeInput;
}

vdaDiagnosticSeverity vdaDiagnostic::severity() const noexcept { return vda_code_info(diagnostic_code()).severity; }

vdaDiagnosticScope vdaDiagnostic::scope() const noexcept { return vda_code_info(diagnostic_code()).scope; }

// Walks the row's template from left to right, copying characters and putting values in place of
// placeholders. For "{keyword} {name}: {detail}" with POINT, P1 and "bad", the result is "POINT
// P1: bad". Inserted values are not scanned again, so a name that itself contains "{detail}"
// appears as it stands.
utString vdaDiagnostic::message() const {
  // A number out of range says what it was read as.
  utString range;
  // A detail supplied with the diagnostic is kept; only an empty one gives way to the default.
  // `range` lives outside the branch because this pointer is still read in the loop below.
  const utString* shown_detail = &detail;
  if (kind == vdaDiagInput && detail.empty() && (code == vdaIORealOverflow || code == vdaIORealUnderflow)) {
    range = code == vdaIORealOverflow ? "infinity" : "0";
    shown_detail = &range;
  }
  std::string text;
  const std::string_view form = vda_code_info(diagnostic_code()).message;
  for (std::size_t k = 0; k < form.size();) {
    const struct {
      std::string_view placeholder;
      const utString* value;
    } fields[] = {{"{name}", &name}, {"{keyword}", &keyword}, {"{detail}", shown_detail}};
    bool replaced = false;
    for (const auto& field : fields) {
      // Near the end of the template compare() takes only the characters left, so a short tail
      // fails to match instead of reading past the end.
      if (form.compare(k, field.placeholder.size(), field.placeholder) != 0) continue;
      text += field.value->str();
      k += field.placeholder.size();
      replaced = true;
      break;
    }
    // Braces that form no known placeholder are copied as ordinary characters. Each pass moves k
    // forward, here by one or above by the placeholder's length, so the loop ends.
    if (!replaced) text += form[k++];
  }
  return utString(text.data(), text.size());
}

const char* vda_diagnostic_code(const vdaDiagnostic& d) noexcept { return vda_code_info(d.diagnostic_code()).name; }

// Anything other than vdaSeverityError reads as a warning.
const char* vda_severity_name(vdaDiagnosticSeverity severity) noexcept {
  return severity == vdaSeverityError ? "error" : "warning";
}

utString vda_diagnostic_text(const vdaDiagnostic& d, const utString& file) {
  utString text;
  text << file;
  // A line of zero or less means no known position, and the text goes straight from the file to
  // the severity. The stored column counts from zero, the printed one from one.
  if (d.line > 0) text << ":" << d.line << ":" << d.column + 1;
  text << ": " << vda_severity_name(d.severity()) << ": " << d.message();
  // The record number is added only when it says something the line number does not.
  if (d.line > 0 && d.sequence > 0 && d.sequence != d.line) text << " [record " << d.sequence << "]";
  return text;
}

void vdaDiagnosticList::add(const vdaDiagnostic& diagnostic) {
  // Once the list is full the earlier entries stay and later ones are only counted, which bounds
  // the memory a badly damaged input can take.
  if (m_entries.size() >= limit) {
    ++m_dropped;
    return;
  }
  m_entries.append(diagnostic);
}
