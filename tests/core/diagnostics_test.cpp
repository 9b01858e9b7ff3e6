// The table of diagnostic codes: one row per code, and the README lists
// exactly its rows.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "vda/core/vdaDiagnostics.h"
#include "vda/core/vdaMessages.h"
#include "vda/core/vdaObjectSystem.h"

namespace {

// Both the row check and the README comparison take their scope wording from here, so changing a
// phrase means changing the README rows with it.
const char* scope_words(vdaDiagnosticScope scope) {
  switch (scope) {
    case vdaScopeValue: return "a value";
    case vdaScopeStatement: return "a statement";
    case vdaScopeFile: return "the file";
  }
  // Reached only by a scope that matches no case; the empty text is what the row check rejects.
  return "";
}

TEST(CodeTable, EveryCodeHasAUniqueNameAMessageAndASeverity) {
  std::set<std::string> names;
  for (int k = 0; k < vdaCodeCount; ++k) {
    const vdaDiagnosticCodeInfo& row = vda_code_info(static_cast<vdaDiagnosticCode>(k));
    SCOPED_TRACE(row.name);
    // Rows must stand in the order of the codes, since looking up k has to give the row whose own
    // code is k.
    EXPECT_EQ(row.code, k);
    // Asserted rather than expected: a null name or message would next be turned into a
    // std::string, which is undefined.
    ASSERT_NE(row.name, nullptr);
    ASSERT_NE(row.message, nullptr);
    EXPECT_NE(std::string(row.message), "");
    EXPECT_TRUE(names.insert(row.name).second) << "name used twice";
    EXPECT_TRUE(row.severity == vdaSeverityWarning || row.severity == vdaSeverityError);
    EXPECT_NE(std::string(scope_words(row.scope)), "");
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(vdaCodeCount));
}

// For input entries the code picks the row; for the other kinds the kind does, with the code left
// at vdaIOValuePresent. Overflow and underflow share one name and severity but differ in text, so
// a name alone does not settle the message.
TEST(CodeTable, AnEntryTakesNameSeverityAndTextFromItsRow) {
  struct Case {
    vdaDiagnosticKind kind;
    vdaIOErrorCode code;
    const char* name;
    vdaDiagnosticSeverity severity;
    const char* message;
  };
  const Case cases[] = {
      {vdaDiagInput, vdaIOBadReal, "bad-real", vdaSeverityWarning, "real is not wholly a number"},
      {vdaDiagInput, vdaIORealOverflow, "number-out-of-range", vdaSeverityError, "number out of range (read as infinity)"},
      {vdaDiagInput, vdaIORealUnderflow, "number-out-of-range", vdaSeverityError, "number out of range (read as 0)"},
      {vdaDiagInput, vdaIOStreamBad, "stream-failure", vdaSeverityError, "input stream failure"},
      {vdaDiagUnknownKeyword, vdaIOValuePresent, "unknown-keyword", vdaSeverityWarning, "unknown keyword \"KW\" of N1 (dropped)"},
      {vdaDiagDuplicateName, vdaIOValuePresent, "duplicate-name", vdaSeverityWarning,
       "name N1 declared twice (the later KW was renamed V7)"},
      {vdaDiagWriteLossy, vdaIOValuePresent, "write-lossy", vdaSeverityError,
       "Entity N1 (KW) was not written faithfully: V7."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vdaDiagnostic d;
    d.kind = c.kind;
    d.code = c.code;
    d.name = "N1";
    d.keyword = "KW";
    d.detail = "V7";
    if (c.kind == vdaDiagInput) d.detail = "";
    // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(vda_diagnostic_code(d), c.name);
    EXPECT_EQ(d.severity(), c.severity);
    EXPECT_EQ(d.message().str(), c.message);
  }
  // Codes that are no problem have no row of their own.
  EXPECT_EQ(vda_input_code_info(vdaIONewStatement), nullptr);
  EXPECT_EQ(vda_input_code_info(vdaIOEndOfInput), nullptr);
}

TEST(CodeTable, TheTextFormGoesToLineAndColumnFromOne) {
  struct Case {
    int line, sequence, column;
    const char* text;
  };
  const Case cases[] = {
      {22, 22, 72, "part.vda:22:73: error: sequence number out of order; reading stopped"},
      {5, 40, 0, "part.vda:5:1: error: sequence number out of order; reading stopped [record 40]"},
      {5, 0, 3, "part.vda:5:4: error: sequence number out of order; reading stopped"},
      {0, 0, 0, "part.vda: error: sequence number out of order; reading stopped"},
  };
  for (const Case& c : cases) {
    vdaDiagnostic d;
    // The kind stays at its default, so the expected text relies on that default letting the code
    // choose the row.
    d.code = vdaIOSequenceOrder;
    d.line = c.line;
    d.sequence = c.sequence;
    d.column = c.column;
    EXPECT_EQ(vda_diagnostic_text(d, "part.vda").str(), c.text);
  }
}

TEST(CodeTable, TheReadmeListsEveryRowAsTheTableHasIt) {
  std::ifstream readme(VDA_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  std::map<std::string, std::string> listed;  // name -> "severity | scope | message"
  for (std::string line; std::getline(readme, line);) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (line.rfind("| `", 0) != 0) continue;
    const std::size_t end = line.find("` | ");
    if (end == std::string::npos) continue;
    // For a line starting "| `bad-real` | ", end is 11: the name is the 8 characters from 3, and
    // the rest starts at 15. The rest stays one string, so its spacing must match too.
    std::string rest = line.substr(end + 4);
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, " |") == 0) rest.resize(rest.size() - 2);
    listed[line.substr(3, end - 3)] = rest;
  }
  for (int k = 0; k < vdaCodeCount; ++k) {
    const vdaDiagnosticCodeInfo& row = vda_code_info(static_cast<vdaDiagnosticCode>(k));
    SCOPED_TRACE(row.name);
    const auto found = listed.find(row.name);
    ASSERT_NE(found, listed.end()) << "not in the README";
    std::ostringstream expected;
    expected << vda_severity_name(row.severity) << " | " << scope_words(row.scope) << " | " << row.message;
    EXPECT_EQ(found->second, expected.str());
  }
}

// Messages are kept whole however long, and a redirect gives the stream
// back as it found it, nested or not.
TEST(MessageRedirect, KeepsMessagesWholeAndRestoresTheStream) {
  qvoabsOutput* const before = vda_stream.error_stream();
  const std::string long_name(5000, 'N');
  // Declared outside the block so that it outlives the redirect writing into it and can be read
  // afterwards.
  vdaMessageText outer_text;
  {
    vdaMessageRedirect outer(&outer_text);
    vda_print_error_message("Entity %s was not written.\n", long_name.c_str());
    {
      vdaMessageRedirect silenced;  // nothing
      vda_print_error_message("dropped\n");
    }
    // The inner redirect must give back the outer one's target, not the stream's original output.
    EXPECT_EQ(vda_stream.error_stream(), &outer_text);
    vda_print_error_message("%d\n", 2);
  }
  EXPECT_EQ(vda_stream.error_stream(), before);
  EXPECT_EQ(outer_text.text(), "Entity " + long_name + " was not written.\n2\n");
}

}  // namespace
