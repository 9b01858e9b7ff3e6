// Writing whole files: the header first, slot order, the closing END, and
// the reports that keep a host from being told of success in silence.
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"

using vdatest::entities;
using vdatest::read_text;
using vdatest::records;
using vdatest::text_areas;
using vdatest::write_text;

namespace {

// Null for a missing entity or one of another class, so a failed lookup is caught by the ASSERT_NE
// in the callers and not hidden by a wrong cast.
vdaGroup* as_group(vdaObject* e) { return e && e->isa(vdaGroup::id) ? static_cast<vdaGroup*>(e) : nullptr; }
vdaHeader* as_header(vdaObject* e) { return e && e->isa(vdaHeader::id) ? static_cast<vdaHeader*>(e) : nullptr; }

TEST(FileWrite, NewHeaderLayout) {
  vdaFile file;
  auto* header = new vdaHeader;
  header->rename("HDR");
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  std::vector<std::string> lines = text_areas(w.text);
  ASSERT_EQ(lines.size(), 25u);  // 24 header records and END
  // The count covers the text records only: 23 of them after this one give index 1 to 23, and the
  // END follows at 24.
  EXPECT_EQ(lines[0], "HDR = HEADER / 23");
  EXPECT_EQ(lines[1], std::string(72, '*'));
  EXPECT_EQ(lines[2], "VDAFS VERSION      : Unknown");
  // The title with its blanks is 16 characters, and 28 dashes on each side fill the 72 columns.
  EXPECT_EQ(lines[3], std::string(28, '-') + " SENDER COMPANY " + std::string(28, '-'));
  EXPECT_EQ(lines[4], "NAME               : Unknown");
  EXPECT_EQ(lines[17], std::string(25, '-') + " RECEIVER INFORMATION " + std::string(25, '-'));
  EXPECT_EQ(lines[21], "TOLERANCE          : 0");
  EXPECT_EQ(lines[22], "ANGULAR TOLERANCE  : 0");
  EXPECT_EQ(lines[24], "HDR = END");
  // Every record is 80 columns with its sequence number.
  std::istringstream in(w.text);
  std::string line;
  int sequence = 0;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.size(), 80u);
    // The last eight columns hold the number. It starts at 1 and rises by one with every record,
    // header and END included.
    EXPECT_EQ(std::stoi(line.substr(72)), ++sequence);
  }
}

TEST(FileWrite, HeaderComesFirstAndOnlyTheFirstIsWritten) {
  vdaFile file;
  // H1 has a count of 0 but is written with the full 23 text records. H2 is left out without
  // failing the write, so 24 header records, two groups and the END make 27.
  read_text(file, records({"G1 = GROUP / 0", "H1 = HEADER / 0", "H2 = HEADER / 0", "G2 = GROUP / 1, G1", "E = END"}));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  std::vector<std::string> lines = text_areas(w.text);
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], "H1 = HEADER / 23");
  EXPECT_EQ(lines[24], "G1 = GROUP / 0");
  EXPECT_EQ(lines[25], "G2 = GROUP / 1,G1");
  EXPECT_EQ(lines[26], "H1 = END");
}

TEST(FileWrite, FileWithoutHeaderGetsTheDefaultOne) {
  vdaFile file;
  auto* g = new vdaGroup;
  g->rename("G1");
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(file.num_entities(), 1);  // nothing was added to the file
  std::vector<std::string> lines = text_areas(w.text);
  EXPECT_EQ(lines.front(), "LIBVDA_DEFAULT_HEADER = HEADER / 23");
  // The END takes the name of the header actually written, here the default one, which is not an
  // entity of the file. After reading back it is one.
  EXPECT_EQ(lines.back(), "LIBVDA_DEFAULT_HEADER = END");
  vdaFile again;
  read_text(again, w.text);
  EXPECT_NE(again.find("LIBVDA_DEFAULT_HEADER"), nullptr);
  EXPECT_NE(again.find("G1"), nullptr);
}

TEST(FileWrite, NewEntityTakesTheDeletedSlotsPlace) {
  vdaFile file;
  auto* a = new vdaGroup;
  auto* b = new vdaGroup;
  auto* c = new vdaGroup;
  a->rename("A");
  b->rename("B");
  c->rename("C");
  // This frees the second slot. D is created last but fills that slot, and since writing follows
  // the slots, it comes out between A and C.
  delete b;
  auto* d = new vdaGroup;
  d->rename("D");
  std::vector<std::string> lines = text_areas(write_text(file).text);
  // The default header takes indexes 0 to 23, so the first entity is at 24.
  EXPECT_EQ(lines[24], "A = GROUP / 0");
  EXPECT_EQ(lines[25], "D = GROUP / 0");
  EXPECT_EQ(lines[26], "C = GROUP / 0");
}

TEST(FileWrite, NullGroupMembersKeepTheirPlace) {
  vdaFile file;
  auto* p = new vdaGroup;
  p->rename("P1");
  auto* gone = new vdaGroup;
  auto* g = new vdaGroup;
  g->rename("G");
  g->set_element(0, vdaObjectPtr(p));
  g->set_element(1, vdaObjectPtr(gone));
  g->set_element(2, vdaObjectPtr(utString("NEVER")));
  // Deleted while G still refers to it: the reference becomes null and G keeps three elements.
  delete gone;
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  std::vector<std::string> lines = text_areas(w.text);
  // A deleted member is written as an empty name and an unresolved one by the name it waits for.
  // Without the empty place, NEVER would move up from index 2 to 1.
  EXPECT_EQ(lines[25], "G = GROUP / 3,P1,,NEVER");
  vdaFile again;
  read_text(again, w.text);
  vdaGroup* read_back = as_group(again.find("G"));
  ASSERT_NE(read_back, nullptr);
  ASSERT_EQ(read_back->num_elements(), 3);
  EXPECT_EQ(read_back->element(0)(), again.find("P1"));
  EXPECT_EQ(read_back->element(1)(), nullptr);
  EXPECT_EQ(read_back->element(2)(), nullptr);
}

TEST(FileWrite, EntityThatCannotReadBackIsReportedAndTheWriteFails) {
  vdaFile file;
  auto* p = new vdaGroup;
  p->rename("A=B");  // a name the reader stops at "="
  auto* q = new vdaGroup;
  q->rename("Q");
  auto w = write_text(file);
  // The result is 0 although the rest of the file is complete: a single entity that would not read
  // back is enough.
  EXPECT_EQ(w.result, 0);
  EXPECT_NE(w.messages.find("A=B"), std::string::npos);
  EXPECT_NE(w.messages.find("GROUP"), std::string::npos);
  // Everything else is still written.
  EXPECT_NE(w.text.find("Q = GROUP / 0"), std::string::npos);
}

TEST(FileWrite, FullDiskIsNotSuccess) {
  // On Linux this device opens normally and refuses the data with a "no space" error. A
  // std::ofstream buffers its output, so the failure may show only when it is flushed, and the
  // write must look at the stream's state before it claims success.
  std::ofstream full("/dev/full");
  if (!full) GTEST_SKIP() << "/dev/full is not available here";
  vdaFile file;
  new vdaHeader;
  vdatest::CapturedErrors errors;
  EXPECT_EQ(file.write(full, std::cerr), 0);
  EXPECT_NE(errors.text(), "");
  ASSERT_EQ(file.write_diagnostics().size(), 1);
  EXPECT_STREQ(vda_diagnostic_code(file.write_diagnostics().entries()[0]), "output-failed");
}

// What a write met is a list, entry by entry with the entity's name,
// keyword and code; the message stream gets the same words, whole.
TEST(FileWrite, WhatTheWriteMetIsAList) {
  struct Expected {
    const char* code;
    std::string name;
    const char* keyword;
  };
  struct Case {
    const char* what;
    // A plain function pointer, which the lambdas convert to because they capture nothing. It must
    // be called after the case's vdaFile is constructed, since the new entities enter the current
    // file.
    void (*build)();
    int result;
    std::vector<Expected> expected;
  };
  // A name fails if the reader would cut it at "=" or if, like the 80 letters here, it is longer
  // than the 72 text columns of a record. Entries come in the order of the entities, and Q gets
  // none.
  const Case cases[] = {
      {"a clean file", [] { (new vdaGroup)->rename("Q"); }, 1, {}},
      {"a name the reader stops at",
       [] {
         (new vdaGroup)->rename("A=B");
         (new vdaGroup)->rename("Q");
       },
       0, {{"write-lossy", "A=B", "GROUP"}}},
      {"two names, each reported",
       [] {
         (new vdaGroup)->rename("A=B");
         (new vdaPoint)->rename(std::string(80, 'N'));
       },
       0, {{"write-lossy", "A=B", "GROUP"}, {"write-lossy", std::string(80, 'N'), "POINT"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vdaFile file;
    c.build();
    auto w = write_text(file);
    EXPECT_EQ(w.result, c.result);
    const vdaDiagnosticcoDynArr& got = file.write_diagnostics().entries();
    // Must stop on a mismatch, because the loop indexes both lists up to the expected size.
    ASSERT_EQ(static_cast<std::size_t>(got.size()), c.expected.size()) << w.messages;
    std::string all;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const vdaDiagnostic& d = got[static_cast<int>(i)];
      EXPECT_STREQ(vda_diagnostic_code(d), c.expected[i].code);
      EXPECT_EQ(d.name.str(), c.expected[i].name);
      EXPECT_EQ(d.keyword.str(), c.expected[i].keyword);
      EXPECT_EQ(d.line, 0) << "a write has no line";
      // Each entry appears in the stream as its message and a line end. Joining them in list order
      // must give the stream's text exactly, with nothing before, between or after.
      all += d.message().str() + "\n";
    }
    EXPECT_EQ(w.messages, all) << "the stream has the list's words";
  }
}

TEST(FileWrite, HeaderTextNeverStartsAStatement) {
  vdaFile file;
  auto* header = new vdaHeader;
  header->rename("HDR");
  // A single "=" in a field would make its record look like the start of a statement, and the
  // reader would end the header there. It is written as ":", while "==" is left as it is.
  header->set_sender_data("R = 5 FILLET", "A == B", "x", "y", "z", "d", "f");
  // The angular tolerance comes first and the linear one second, as the values read back below
  // show.
  header->set_tolerances(0.5, 0.01);
  auto w = write_text(file);
  std::vector<std::string> lines = text_areas(w.text);
  EXPECT_EQ(lines[4], "NAME               : R : 5 FILLET");
  EXPECT_EQ(lines[5], "CONTACT PERSON     : A == B");  // runs of "=" are harmless
  vdaFile again;
  read_text(again, w.text);
  vdaHeader* h = as_header(again.find("HDR"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->linear_tolerance(), 0.01);
  EXPECT_EQ(h->angular_tolerance(), 0.5);
  // Only the header comes back: no field was taken for a statement of its own.
  EXPECT_EQ(again.num_entities(), 1);
}

TEST(FileWrite, OverlongHeaderFieldIsCutAndReported) {
  vdaFile file;
  auto* header = new vdaHeader;
  // A value has 51 columns after its label, so 60 characters cannot fit. The rest is cut off to
  // keep the record within 72 columns, and the loss makes the write return 0.
  header->set_vda_version(utString(std::string(60, 'x')));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 0);
  EXPECT_NE(w.messages.find("HEADER"), std::string::npos);
  for (const std::string& line : text_areas(w.text)) EXPECT_LE(line.size(), 72u);
}

TEST(FileWrite, RoundTripKeepsEntitiesNamesSetsGroupsAndHeader) {
  vdaFile original;
  // The two tolerances are records 20 and 21 counted from 0, so a count of 22 just takes them in.
  // G1 names S2 and G2 before either is declared.
  read_text(original, records({"H = HEADER / 22", "****", "VDAFS VERSION      : 2.0", "---",
                               "NAME               : ACME Stamping", "", "", "", "", "", "", "", "", "", "", "",
                               "", "", "", "", "", "TOLERANCE          : 0.02", "ANGULAR TOLERANCE  : 0.25", "S1 = BEGINSET", "G1 = GROUP / 2, S2, G2",
                               "S2 = BEGINSET", "G2 = GROUP / 0", "S2 = ENDSET", "S1 = ENDSET", "H = END"}));
  auto first = write_text(original);
  EXPECT_EQ(first.result, 1);
  vdaFile copy;
  read_text(copy, first.text);
  EXPECT_EQ(copy.num_entities(), original.num_entities());
  vdaHeader* h = as_header(copy.find("H"));
  ASSERT_NE(h, nullptr);
  // A field that was read has trailing blanks up to its full width, so only the beginning is
  // compared.
  EXPECT_EQ(h->vda_version().str().substr(0, 3), "2.0");
  EXPECT_EQ(h->linear_tolerance(), 0.02);
  EXPECT_EQ(h->angular_tolerance(), 0.25);
  auto* s1 = static_cast<vdaBeginSet*>(copy.find("S1"));
  ASSERT_NE(s1, nullptr);
  // G1 and the inner set S2 are the elements. G2 belongs to S2, and the ENDSETs are not counted.
  ASSERT_EQ(s1->num_elements(), 2);  // G1, S2
  EXPECT_EQ(s1->element(1)(), copy.find("S2"));
  vdaGroup* g1 = as_group(copy.find("G1"));
  EXPECT_EQ(g1->element(0)(), copy.find("S2"));
  EXPECT_EQ(g1->element(1)(), copy.find("G2"));
  // Writing what was read back gives the same bytes.
  EXPECT_EQ(write_text(copy).text, first.text);
}

}  // namespace

// Every keyword between them: the examples read, write and read back to the
// same values, at the default precisions and at 17 digits.
TEST(FileWrite, ExampleFilesWithEveryKeywordReadBackToTheSameValues) {
  // Collected over both files, so the final count checks what the two examples cover together.
  std::set<std::string> keywords;
  for (const char* name : {"bracket.vda", "assembly.vda"}) {
    SCOPED_TRACE(name);
    // Opened as binary so that line ends arrive unchanged, since the text is compared byte for
    // byte below.
    std::ifstream in(std::string(VDA_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    vdaFile original;
    ASSERT_EQ(read_text(original, text.str()).result, 1);
    EXPECT_EQ(original.diagnostics().size(), 0);
    for (vdaObject* e : entities(original)) keywords.insert(e->keyword().str());
    auto first = write_text(original);
    ASSERT_EQ(first.result, 1) << first.messages;
    EXPECT_EQ(first.text, text.str()) << "the example is not in the canonical layout";

    coResourceTable* options = qvo_resource_table_inquire();
    // 17 significant digits are enough to bring any IEEE double back exactly, so the second write
    // can differ from the first only if reading or writing changed a value.
    options->set_resource(qvoOptDoubleGeometricPrecision.name(), 17);
    options->set_resource(qvoOptDoubleParametricPrecision.name(), 17);
    auto exact = write_text(original);
    vdaFile copy;
    read_text(copy, exact.text);
    EXPECT_EQ(write_text(copy).text, exact.text);
    // The next example must be written at the default precisions again to match its file. Only
    // EXPECTs stand between the change and this line, so a failed check does not skip it.
    options->restore_defaults();
  }
  EXPECT_EQ(keywords.size(), 15u);
}
