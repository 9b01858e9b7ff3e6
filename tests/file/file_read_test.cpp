// Reading whole files: the statement loop, sets, groups, unknown statements,
// recovery, tidy-up, and the header's fields and tolerances.
#include <climits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"

using vdatest::entities;
using vdatest::read_text;
using vdatest::records;

namespace {

// Gives null for a missing entity and for one of another class alike. The static_cast is valid
// only because isa has confirmed the class first.
vdaGroup* as_group(vdaObject* e) { return e && e->isa(vdaGroup::id) ? static_cast<vdaGroup*>(e) : nullptr; }
vdaBeginSet* as_set(vdaObject* e) { return e && e->isa(vdaBeginSet::id) ? static_cast<vdaBeginSet*>(e) : nullptr; }
vdaHeader* as_header(vdaObject* e) { return e && e->isa(vdaHeader::id) ? static_cast<vdaHeader*>(e) : nullptr; }

// sender_data fills seven output strings at once. Only the first, the company, is wanted here.
std::string sender_company(const vdaHeader& h) {
  utString a, b, c, d, e, f, g;
  h.sender_data(a, b, c, d, e, f, g);
  return a.str();
}

// Compared as a whole, so any further text on the error stream fails the test as well.
const std::string lost_message =
    "Object(s) in data file may have been lost as an error was found in the file format.\n";

TEST(FileRead, EmptyStreamFailsToConnect) {
  // No bytes, blank lines, and a comment with a blank record all hold no statement. Only this
  // gives the result 0; a read that fails after it has found statements returns 1.
  for (const std::string& input : {std::string(), std::string("\n\n"),
                                   std::string("$$ only a comment\n") + std::string(80, ' ') + "\n"}) {
    vdaFile file;
    auto r = read_text(file, input);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.messages, "Failed to connect to VDA file.\n\n");
    EXPECT_EQ(file.num_entities(), 0);
  }
}

TEST(FileRead, StatementsBecomeNamedEntitiesAndEndIsDropped) {
  vdaFile file;
  // The END bears the header's name, but it makes no entity and does not compete for that name:
  // four statements give three entities.
  auto r = read_text(file, records({"HDR = HEADER / 0", "G1 = GROUP / 0", "S1 = BEGINSET", "HDR = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.messages, "");
  ASSERT_EQ(file.num_entities(), 3);
  std::vector<vdaObject*> all = entities(file);
  EXPECT_EQ(all[0]->name(), "HDR");
  EXPECT_EQ(all[1]->name(), "G1");
  EXPECT_EQ(all[2]->name(), "S1");
  // The one problem: S1 is never closed.
  ASSERT_EQ(file.diagnostics().size(), 1);
  EXPECT_EQ(file.diagnostics().entries()[0].kind, vdaDiagUnclosedSet);
  // S1 is the third record. The report points at the BEGINSET and not at the END where the
  // omission is noticed.
  EXPECT_EQ(file.diagnostics().entries()[0].sequence, 3);
}

TEST(FileRead, UnknownStatementsLeaveNoTrace) {
  vdaFile file;
  // X1 runs over two records and must be skipped to its real end, or "3., 4." would be taken for a
  // statement. X2 has no slash and is dropped as well.
  auto r = read_text(file, records({"G1 = GROUP / 1, X1", "X1 = WIDGET / 1., 2.,", "  3., 4.", "X2 = UNKNOWN",
                                    "G2 = GROUP / 0", "END = END"}));
  EXPECT_EQ(r.messages, "");
  ASSERT_EQ(file.num_entities(), 2);
  vdaGroup* g1 = as_group(file.find("G1"));
  ASSERT_NE(g1, nullptr);
  EXPECT_EQ(g1->element(0)(), nullptr);  // it named the dropped statement
  // An iterator over the unknown type finds nothing, so no placeholder entity stays in the file
  // for the dropped statements.
  vdaFileTypeIT unknown(&file, vdaUnknown::id);
  EXPECT_EQ(++unknown, 0);
}

TEST(FileRead, NestedSetsHoldTheirStatementsInOrder) {
  vdaFile file;
  read_text(file, records({"S1 = BEGINSET", "P1 = GROUP / 0", "S2 = BEGINSET", "P2 = GROUP / 0", "S2 = ENDSET",
                           "P3 = GROUP / 0", "S1 = ENDSET", "E = END"}));
  vdaBeginSet* s1 = as_set(file.find("S1"));
  vdaBeginSet* s2 = as_set(file.find("S2"));
  ASSERT_TRUE(s1 && s2);
  // The inner BEGINSET is an element of S1, but what it encloses belongs to S2 only and the
  // ENDSETs are not elements: P1, S2 and P3 make three.
  ASSERT_EQ(s1->num_elements(), 3);
  EXPECT_EQ(s1->element(0)(), file.find("P1"));
  EXPECT_EQ(s1->element(1)(), s2);
  EXPECT_EQ(s1->element(2)(), file.find("P3"));
  ASSERT_EQ(s2->num_elements(), 1);
  EXPECT_EQ(s2->element(0)(), file.find("P2"));
  // The ENDSETs keep automatic names and remember the set they closed.
  vdaFileTypeIT ends(&file, vdaEndSet::id);
  // The iterator starts before the first match, so it must be advanced once before ends() yields
  // an entity. The first ENDSET in the file is the one that closed S2.
  ASSERT_TRUE(++ends);
  auto* end = static_cast<vdaEndSet*>(ends());
  EXPECT_EQ(end->begin_set_name(), "S2");
  // The name in front of ENDSET does not become the entity's own name, since the BEGINSET already
  // holds it. Automatic names begin with V.
  EXPECT_EQ(end->name().c_str()[0], 'V');
  EXPECT_EQ(end->num_references(), 0);
}

// Only an ENDSET closes a set, the innermost open one whatever its name;
// END closes none. Each set left open is reported where its BEGINSET stands,
// outermost first, and keeps what was read into it.
TEST(FileRead, SetsNeverClosedAreReportedAtTheirBeginSet) {
  struct Place {
    std::string code;
    int line, column;  // line from 1, column from 0
    bool operator==(const Place& o) const { return code == o.code && line == o.line && column == o.column; }
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<Place> expected;  // every diagnostic, in order
  };
  std::string stopped_early = records({"S1 = BEGINSET", "G1 = GROUP / 0"});
  // records() numbers its two records 1 and 2, so a third one numbered 1 goes backwards and stops
  // the read. Neither the ENDSET nor the END after it takes effect.
  stopped_early += vdatest::record("S1 = ENDSET", 1) + vdatest::record("E = END", 4);
  const Case cases[] = {
      {"closed", records({"S1 = BEGINSET", "G1 = GROUP / 0", "S1 = ENDSET", "E = END"}), {}},
      {"END closes no set", records({"S1 = BEGINSET", "G1 = GROUP / 0", "E = END"}), {{"unclosed-set", 1, 0}}},
      {"the ENDSET closes the innermost set, not the one it names",
       records({"S1 = BEGINSET", "S2 = BEGINSET", "S1 = ENDSET", "E = END"}), {{"unclosed-set", 1, 0}}},
      {"two sets open, outermost first",
       records({"G0 = GROUP / 0", "S1 = BEGINSET", "G1 = GROUP / 0", "S2 = BEGINSET", "E = END"}),
       {{"unclosed-set", 2, 0}, {"unclosed-set", 4, 0}}},
      {"open after an earlier set closed",
       records({"S1 = BEGINSET", "S1 = ENDSET", "S2 = BEGINSET", "E = END"}), {{"unclosed-set", 3, 0}}},
      {"one ENDSET too many", records({"S1 = BEGINSET", "S1 = ENDSET", "S1 = ENDSET", "E = END"}),
       {{"endset-without-set", 3, 0}}},
      {"open at the end of input without END", records({"S1 = BEGINSET", "G1 = GROUP / 0"}),
       {{"missing-end", 2, 0}, {"unclosed-set", 1, 0}}},
      {"reading stopped before its ENDSET (record 3 numbered 1)", stopped_early,
       {{"sequence-order", 3, 72}, {"lost-objects", 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vdaFile file;
    read_text(file, c.text);
    std::vector<Place> found;
    for (const vdaDiagnostic& d : file.diagnostics().entries())
      found.push_back({vda_diagnostic_code(d), d.line, d.column});
    // Stops here on a mismatch, because the loop below uses the index of one list in the other.
    ASSERT_EQ(found.size(), c.expected.size());
    for (std::size_t i = 0; i < found.size(); ++i)
      EXPECT_TRUE(found[i] == c.expected[i]) << i << ": " << found[i].code << " at " << found[i].line << ":"
                                             << found[i].column;
    // A set left open keeps its members.
    if (vdaBeginSet* s1 = as_set(file.find("S1"))) {
      // Not every case has a G1. Where the text holds one, it is the first statement after S1 and
      // so must be its first element.
      if (c.text.find("G1") != std::string::npos) EXPECT_EQ(s1->element(0)(), file.find("G1"));
    }
  }
  // The message names the set.
  vdaFile file;
  read_text(file, records({"S7 = BEGINSET", "E = END"}));
  ASSERT_EQ(file.diagnostics().size(), 1);
  EXPECT_EQ(file.diagnostics().entries()[0].message(), "BEGINSET S7 is never closed by an ENDSET");
  EXPECT_EQ(file.diagnostics().entries()[0].severity(), vdaSeverityError);
}

TEST(FileRead, ForwardAndBackwardReferencesResolve) {
  vdaFile file;
  // G1 names one group declared before it, one declared after it and one that no statement
  // declares. The last must keep its place in the list.
  read_text(file, records({"G0 = GROUP / 0", "G1 = GROUP / 3, G0, G2, NOBODY", "G2 = GROUP / 0", "E = END"}));
  vdaGroup* g1 = as_group(file.find("G1"));
  ASSERT_NE(g1, nullptr);
  ASSERT_EQ(g1->num_elements(), 3);
  EXPECT_EQ(g1->element(0)(), file.find("G0"));
  EXPECT_EQ(g1->element(1)(), file.find("G2"));
  EXPECT_EQ(g1->element(2)(), nullptr);
  // An unresolved reference yields null but still remembers the name it waits for, which lets a
  // later write put that name out again.
  EXPECT_EQ(g1->element(2).pending_name(), "NOBODY");
  // At least one, for the place in G1. The test does not fix how many other references may exist.
  EXPECT_GE(file.find("G2")->num_references(), 1);
}

TEST(FileRead, NameDeclaredTwiceKeepsTheFirst) {
  vdaFile file;
  // The second P1 is not discarded: it stays in the file under an automatic name, and references
  // to P1 go to the first.
  read_text(file, records({"P1 = GROUP / 0", "P1 = GROUP / 0", "G = GROUP / 1, P1", "E = END"}));
  ASSERT_EQ(file.num_entities(), 3);
  std::vector<vdaObject*> all = entities(file);
  EXPECT_EQ(all[0]->name(), "P1");
  EXPECT_EQ(all[1]->name().c_str()[0], 'V');
  EXPECT_EQ(as_group(file.find("G"))->element(0)(), all[0]);
}

TEST(FileRead, AutomaticNamesYieldToDeclarations) {
  // The duplicate P1 keeps an automatic name; a reference by that name made
  // before a statement declares it must designate the declaring statement.
  vdaFile file;
  // While G is read, V1 can be the automatic name of the duplicate P1. Binding the reference at
  // that moment would tie G to the wrong group once the fourth statement declares V1.
  read_text(file, records({"P1 = GROUP / 0", "P1 = GROUP / 0", "G = GROUP / 1, V1", "V1 = GROUP / 0", "E = END"}));
  vdaObject* declared = nullptr;
  for (vdaObject* e : entities(file))
    if (e->name() == "V1") declared = e;
  ASSERT_NE(declared, nullptr);
  // Entities stand in the order of their statements, so index 3 is the declaring group and index 1
  // is the duplicate that has to give the name up.
  EXPECT_EQ(entities(file)[3], declared);  // the fourth statement holds V1
  EXPECT_EQ(as_group(file.find("G"))->element(0)(), declared);
  EXPECT_NE(entities(file)[1]->name(), "V1");  // the duplicate moved on
}

TEST(FileRead, BlankNameKeepsAutomaticName) {
  vdaFile file;
  // The blanks between the commas are an empty name. It counts as the one element and gives a null
  // reference.
  read_text(file, records({"  = GROUP / 0", "G = GROUP / 1,  ,", "E = END"}));
  ASSERT_EQ(file.num_entities(), 2);
  EXPECT_EQ(entities(file)[0]->name().c_str()[0], 'V');
  vdaGroup* g = as_group(file.find("G"));
  ASSERT_EQ(g->num_elements(), 1);
  EXPECT_EQ(g->element(0)(), nullptr);
}

TEST(FileRead, SequenceErrorStopsTheReadAndSaysSo) {
  // The record before has the number 2. The first field repeats that number, the second holds a
  // letter, and the third is a 1 at the left edge of the field.
  for (const std::string& bad_field : {std::string("       2"), std::string("0000001A"), std::string("1       ")}) {
    std::string text = records({"G1 = GROUP / 0", "G2 = GROUP / 0"});
    // The statement is 14 characters long, so 58 blanks bring it to the 72 text columns and the
    // field fills the last eight of the 80.
    text += std::string("G3 = GROUP / 0") + std::string(58, ' ') + bad_field + "\n";
    // G4 is well formed and its number is higher, yet it must not be read: after a sequence error
    // the reader does not pick up again further on.
    text += vdatest::record("G4 = GROUP / 0", 10);
    vdaFile file;
    auto r = read_text(file, text);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(file.num_entities(), 2) << bad_field;
    EXPECT_EQ(r.messages, lost_message);
  }
}

// The numbers have to rise from record to record but need not follow each other directly: 10, 20,
// 30 is accepted without a message.
TEST(FileRead, GapsInSequenceNumbersAreFine) {
  std::string text = vdatest::record("G1 = GROUP / 0", 10) + vdatest::record("G2 = GROUP / 0", 20) +
                     vdatest::record("E = END", 30);
  vdaFile file;
  auto r = read_text(file, text);
  EXPECT_EQ(file.num_entities(), 2);
  EXPECT_EQ(r.messages, "");
}

// A stream buffer that delivers some bytes and then fails hard, as a
// decompressing stream does on a corrupt archive.
class FailingBuffer : public std::streambuf {
 public:
  // The get area points into the object's own string, so it is set only after the text has been
  // moved there. A copy of the buffer would still point into the original.
  explicit FailingBuffer(std::string text) : m_text(std::move(text)) {
    setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
  }

 protected:
  // Called when the delivered bytes are used up. The input functions of std::istream catch the
  // exception and set badbit, so a reader sees a stream gone bad.
  int_type underflow() override { throw std::runtime_error("corrupt archive"); }

 private:
  std::string m_text;
};

TEST(FileRead, StreamGoingBadMidFileEndsTheReadWithLossReported) {
  // A record is 80 columns and a line end, 81 bytes. The cut leaves the first record whole and 40
  // bytes of the second, so the stream fails in the middle of G1.
  FailingBuffer buffer(records({"G1 = GROUP / 2, A,", "  B,", "G2 = GROUP / 0"}).substr(0, 81 + 40));
  std::istream in(&buffer);
  vdaFile file;
  // Has to exist before the read, since it collects what is written to std::cerr.
  vdatest::CapturedErrors errors;
  EXPECT_EQ(file.read(in, std::cerr), 1);
  EXPECT_EQ(errors.text(), lost_message);
  // G1 is kept although its statement was cut off. G2 was never delivered.
  EXPECT_EQ(file.num_entities(), 1);
}

TEST(FileRead, HostStreamWithExceptionsIsRestoredAndNothingThrows) {
  std::istringstream in(records({"G1 = GROUP / 0", "E = END"}));
  // With this mask a std::getline that finds no more input would throw. The read must work without
  // the host's mask and put it back afterwards.
  in.exceptions(std::ios::failbit | std::ios::badbit);
  vdaFile file;
  vdatest::CapturedErrors errors;
  EXPECT_NO_THROW(EXPECT_EQ(file.read(in, std::cerr), 1));
  EXPECT_EQ(in.exceptions(), std::ios::failbit | std::ios::badbit);
  EXPECT_EQ(errors.text(), "");
}

TEST(FileRead, ReadFillsItsOwnFileAndRestoresTheCurrentOne) {
  vdaFile a;
  vdaFile b;  // current
  // No file is named here: the group goes into b because b was constructed last. Reading into a
  // must switch the current file and switch it back.
  auto* kept = new vdaGroup;  // a host entity of b
  auto r = read_text(a, records({"G1 = GROUP / 1, LATER", "E = END"}));
  EXPECT_EQ(r.result, 1);
  // LATER stays a pending name. A reference to an undeclared entity adds nothing to the file.
  EXPECT_EQ(a.num_entities(), 1);
  EXPECT_EQ(b.num_entities(), 1);
  EXPECT_EQ(b.entity_at(0), kept);
  EXPECT_EQ(&vdaObjectSystem::file(), &b);
}

TEST(FileRead, ReadingIntoTheFirstFileKeepsThePrototypes) {
  vdaFilecoDynArrPtrcoPtrcoDynArr files;
  vdaObjectSystem::get_all_files(files);
  ASSERT_GE(files.size(), 1);
  vdaFile& first = *files[0];
  // A read ends with a tidy-up that removes entities which were never read, and the prototypes
  // kept in the first file are such entities. They must be spared, or the factory has nothing to
  // make entities from.
  auto r = read_text(first, records({"G1 = GROUP / 0", "E = END"}));
  EXPECT_EQ(r.result, 1);
  // Prototypes are still there: making entities by keyword works.
  vdaFile scratch;
  // The new entity goes into scratch, the file constructed last, and not into the first file.
  vdaObject* made = vdaFactory::make_one("GROUP");
  EXPECT_TRUE(made->isa(vdaGroup::id));
  ASSERT_NE(vdaFactory::prototype("HEADER"), nullptr);
  EXPECT_TRUE(vdaFactory::prototype("HEADER")->isa(vdaHeader::id));
  // The first file outlives this test, so the group read into it is taken out again for the tests
  // that follow.
  delete first.find("G1");
}

TEST(FileRead, HostileCountsStopAtTheStatementEnd) {
  vdaFile file;
  // The header takes TEXT and stops at the record that begins G, whatever its count says. G stops
  // after A and B. H, G and G2 make the three entities.
  auto r = read_text(file, records({"H = HEADER / 2000000000", "TEXT", "G = GROUP / 2000000000, A, B",
                                    "G2 = GROUP / 0", "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(file.num_entities(), 3);
  EXPECT_EQ(as_group(file.find("G"))->num_elements(), 2);
  EXPECT_NE(file.find("G2"), nullptr);  // the next statement was not swallowed
}

TEST(FileRead, GroupWithNegativeCountHasNoElements) {
  vdaFile file;
  // The two names are passed over, not read as elements.
  read_text(file, records({"G = GROUP / -1, A, B", "E = END"}));
  EXPECT_EQ(as_group(file.find("G"))->num_elements(), 0);
}

TEST(FileRead, VisitedFlagsDecideWhatSurvivesARereadIntoTheSameFile) {
  vdaFile file;
  read_text(file, records({"G1 = GROUP / 0", "E = END"}));
  auto* host_made = new vdaGroup;  // never read: the next tidy-up removes it
  (void)host_made;
  // Reading again adds to what is there. G1 was read before, so it survives the tidy-up and can be
  // referred to by name from the new statements; G1 and G2 make the two entities.
  read_text(file, records({"G2 = GROUP / 1, G1", "E = END"}));
  EXPECT_EQ(file.num_entities(), 2);
  EXPECT_NE(file.find("G1"), nullptr);
  EXPECT_EQ(as_group(file.find("G2"))->element(0)(), file.find("G1"));
}

// --- The header ------------------------------------------------------------

std::vector<std::string> header_records(int count) {
  // Makes the opening record only. The caller adds as many text records as the count announces,
  // and then the END.
  std::vector<std::string> lines{"HDR = HEADER / " + std::to_string(count)};
  return lines;
}

TEST(HeaderRead, FieldsComeFromTheirRecordPositions) {
  std::vector<std::string> lines = header_records(20);
  for (int i = 0; i < 20; ++i) {
    std::string label = "LABEL " + std::to_string(i);
    // The label fills 19 columns, then come the colon and a blank, so the value begins at column
    // 21 counted from 0. The labels are neutral on purpose of the check: these fields are found by
    // record position alone.
    label.resize(19, ' ');
    lines.push_back(label + ": value" + std::to_string(i));
  }
  lines.push_back("E = END");
  vdaFile file;
  read_text(file, records(lines));
  vdaHeader* h = as_header(file.find("HDR"));
  ASSERT_NE(h, nullptr);
  // A field is the rest of the 72 text columns from column 21 on, 51 characters, and keeps its
  // trailing blanks.
  auto padded = [](const std::string& v) { return v + std::string(51 - v.size(), ' '); };
  // The records after the HEADER line count from 0: the version is in record 1, the company in 3,
  // the part data in 11 to 15 and the contact in 18.
  EXPECT_EQ(h->vda_version().str(), padded("value1"));
  EXPECT_EQ(sender_company(*h), padded("value3"));
  utString project, description, variants, confidentiality, date;
  h->part_data(project, description, variants, confidentiality, date);
  EXPECT_EQ(project.str(), padded("value11"));
  EXPECT_EQ(date.str(), padded("value15"));
  utString receiver, contact;
  h->receiver_data(receiver, contact);
  EXPECT_EQ(contact.str(), padded("value18"));
  EXPECT_EQ(h->angular_tolerance(), 0.0);  // 20 records: no tolerance records
  EXPECT_EQ(h->header_lines().size(), 20);
}

TEST(HeaderRead, ShortHeaderSetsOnlyWhatItCarries) {
  vdaFile file;
  read_text(file, records({"HDR = HEADER / 3", "****", "VDAFS VERSION      : 2.0", "---", "E = END"}));
  vdaHeader* h = as_header(file.find("HDR"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->vda_version().str(), "2.0" + std::string(48, ' '));
  // The company would be in record 3, but the header ends after record 2, so the field keeps its
  // initial text. The version in record 1 is still taken.
  EXPECT_EQ(sender_company(*h), "Unknown");
  EXPECT_EQ(h->linear_tolerance(), 0.0);
}

struct ToleranceCase {
  std::vector<std::string> extra;  // records from index 20 on
  double linear, angular;
};

TEST(HeaderRead, TolerancesByLabelInSeveralLanguagesAndCases) {
  // The label decides which tolerance is meant, in either order and in upper or lower case. A
  // label without a match leaves 0.001 and 0.1, while a matching linear label with a value that is
  // no number gives 0.0. D exponents count too: 1.5d-2 is 0.015.
  const ToleranceCase cases[] = {
      {{"TOLERANZ           : 0.02"}, 0.02, 0.1},
      {{"TOLERANCE          : 0.01", "WINKELTOLERANZ     : 0.5"}, 0.01, 0.5},
      {{"MAXIMUM TOLERANCE  : 0.3"}, 0.3, 0.1},
      {{"angle tolerance    : 2.5D-1", "linear toleranz    : 1.5d-2"}, 0.015, 0.25},
      {{"Angular Tolerance  : 1.0E0", "Tolerance          : xyz"}, 0.0, 1.0},
      {{"NO LABEL HERE      : 9.9"}, 0.001, 0.1},
      {{"T\xC4TOLERANZ\xC4        : 0.7"}, 0.7, 0.1},  // bytes above 127 in the label
  };
  for (const ToleranceCase& c : cases) {
    // One extra record gives a count of 21. The twenty filler records put the extras at index 20
    // and beyond, where the tolerances are looked for.
    std::vector<std::string> lines = header_records(20 + static_cast<int>(c.extra.size()));
    for (int i = 0; i < 20; ++i) lines.push_back("****");
    for (const std::string& extra : c.extra) lines.push_back(extra);
    lines.push_back("E = END");
    vdaFile file;
    read_text(file, records(lines));
    vdaHeader* h = as_header(file.find("HDR"));
    ASSERT_NE(h, nullptr);
    EXPECT_DOUBLE_EQ(h->linear_tolerance(), c.linear) << c.extra[0];
    EXPECT_DOUBLE_EQ(h->angular_tolerance(), c.angular) << c.extra[0];
  }
}

TEST(HeaderRead, CountOnTheNextRecordReadsAsZero) {
  vdaFile file;
  // 6 + 58 + 8 characters fill the 72 text columns exactly, so the slash is the last one and the
  // count falls on the next record. It is taken as 0 and the group after it must still be found.
  read_text(file, records({"HDR = " + std::string(58, ' ') + "HEADER /", "23", "G = GROUP / 0", "E = END"}));
  vdaHeader* h = as_header(file.find("HDR"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->header_lines().size(), 0);
  EXPECT_NE(file.find("G"), nullptr);
}

TEST(HeaderRead, TextRecordThatStartsAStatementEndsTheHeader) {
  vdaFile file;
  // The second text record has the form of a statement, so the header ends after one of its three
  // records and NAME is read as a group. The version line then follows the group and no longer
  // belongs to the header.
  read_text(file, records({"HDR = HEADER / 3", "****", "NAME = GROUP / 0", "VDAFS VERSION      : 2.0", "E = END"}));
  vdaHeader* h = as_header(file.find("HDR"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->header_lines().size(), 1);
  EXPECT_EQ(h->vda_version(), "Unknown");
  EXPECT_NE(file.find("NAME"), nullptr);
}

}  // namespace
