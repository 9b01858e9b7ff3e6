// GROUPs and sets convert whole: a member that another shape carries (a
// trimmed SURF, a CURVE or CONS on a face's edges) is represented by the
// face that carries it, and only a member that gives no shape is named as
// left out.
#include <Interface_Static.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <map>
#include <set>

#include "convert_support.h"
#include "support/records.h"
#include "vda/convert/vdaShapes.h"

using namespace converttest;

namespace {

// A plate: its SURF S1 trimmed by FACE F1 along CONS K1, whose 3-D curve
// is CURVE C1. Statement 2 is the POINT, 3 a CIRCLE of no radius where the
// group names it; a set encloses them all, one statement further on.
std::string plate(const std::string& group) {
  std::vector<std::string> lines = {
      "P1 = POINT / 0.,0.,0.",
      "CI0 = CIRCLE / 50.,25.,0.,0.,1.,0.,0.,0.,1.,0.,0.,360.",
      "S1 = SURF / 1,1,0.,1.,0.,1.,2,2,0.,100.,0.,0.,0.,0.,50.,0.,0.,0.,0.,0.",
      "C1 = CURVE / 4,0.,1.,2.,3.,4.,2,0.,100.,0.,0.,0.,0.,2,100.,0.,0.,50.,0.,",
      "0.,2,100.,-100.,50.,0.,0.,0.,2,0.,0.,50.,-50.,0.,0.",
      "K1 = CONS / S1,C1,0.,4.,4,0.,1.,2.,3.,4.,2,0.,1.,0.,0.,2,1.,0.,0.,1.,2,",
      "1.,-1.,1.,0.,2,0.,0.,1.,-1.",
      "F1 = FACE / S1,1,1,K1,0.,4.",
  };
  // The circle only where the case names it: it is left out wherever it is.
  if (group != "SET" && group.find("CI0") == std::string::npos) lines.erase(lines.begin() + 1);
  if (group == "SET") {
    lines.insert(lines.begin(), "G1 = BEGINSET /");
    lines.push_back("G1 = ENDSET /");
  } else {
    lines.push_back(group);
  }
  lines.insert(lines.begin(), "H = HEADER / 0");
  lines.push_back("H = END");
  return vdatest::records(lines);
}

struct Built {
  Handle(TDocStd_Document) doc;
  TopoDS_Shape shape;
  vdaConvertReport report;
  Built(const vdaFile& file, const vdaConvertOptions& options) { vda_build_document(file, options, doc, shape, report); }
};

/// The names of the shapes an assembly's components refer to, in order.
std::vector<std::string> component_names(const Handle(XCAFDoc_ShapeTool)& tool, const TDF_Label& assembly) {
  TDF_LabelSequence components;
  tool->GetComponents(assembly, components);
  std::vector<std::string> names;
  for (int i = 1; i <= components.Length(); ++i) {
    TDF_Label referred;
    tool->GetReferredShape(components(i), referred);
    names.push_back(name_of(referred));
  }
  return names;
}

TDF_Label shape_named(const Handle(XCAFDoc_ShapeTool)& tool, const std::string& name) {
  TDF_LabelSequence shapes;
  tool->GetShapes(shapes);
  for (int i = 1; i <= shapes.Length(); ++i)
    if (name_of(shapes(i)) == name) return shapes(i);
  return {};
}

const vdaConvertEntry* entry_of(const std::vector<vdaConvertEntry>& entries, const std::string& name) {
  for (const vdaConvertEntry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace

TEST(Groups, CarriedMembersAreTheirFacesAndOnlyShapelessOnesAreLeftOut) {
  struct Case {
    const char* what;
    const char* group;
    std::vector<std::string> only_keywords;  // the filter; empty: every entity
    std::vector<std::string> components;     // of G1, in order
    std::vector<std::string> carried;        // said in G1's entry
    std::vector<std::pair<std::string, int>> left_out;  // name, sequence
    std::vector<std::string> left_out_codes;
  };
  const Case cases[] = {
      {"surface, face, curve and point", "G1 = GROUP / 4,S1,F1,C1,P1", {}, {"F1", "P1"},
       {"SURF S1 carried by FACE F1", "CURVE C1 carried by FACE F1"}, {}, {}},
      {"carried members alone", "G1 = GROUP / 3,S1,K1,C1", {}, {"F1"},
       {"SURF S1 carried by FACE F1", "CONS K1 carried by FACE F1", "CURVE C1 carried by FACE F1"}, {}, {}},
      {"a circle of no radius", "G1 = GROUP / 3,P1,CI0,S1", {}, {"P1", "F1"}, {"SURF S1 carried by FACE F1"},
       {{"CI0", 3}}, {"zero-length-edge"}},
      {"a set, its point and circle not chosen", "SET", {"BEGINSET", "FACE", "SURF", "CONS", "CURVE"}, {"F1"},
       {"SURF S1 carried by FACE F1", "CURVE C1 carried by FACE F1", "CONS K1 carried by FACE F1"},
       {{"P1", 3}, {"CI0", 4}}, {"structure-member-missing", "structure-member-missing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = read_text(plate(c.group));
    vdaConvertOptions options;
    for (const std::string& k : c.only_keywords) options.filter.keywords.push_back(k);
    Built built(*file, options);
    ASSERT_TRUE(built.report.ok());
    std::vector<std::pair<std::string, int>> left_out;
    std::vector<std::string> left_out_codes;
    for (const vdaConvertEntry& e : built.report.left_out) {
      left_out.push_back({e.name, e.sequence});
      left_out_codes.push_back(e.code);
    }
    EXPECT_EQ(left_out, c.left_out) << codes(built.report.left_out);
    EXPECT_EQ(left_out_codes, c.left_out_codes);
    Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(built.doc->Main());
    const TDF_Label group = shape_named(tool, "G1");
    ASSERT_FALSE(group.IsNull()) << codes(built.report.converted);
    EXPECT_TRUE(tool->IsAssembly(group));
    EXPECT_EQ(component_names(tool, group), c.components);
    const vdaConvertEntry* said = entry_of(built.report.converted, "G1");
    ASSERT_NE(said, nullptr);
    EXPECT_STREQ(said->code, "assembly");
    for (const std::string& carried : c.carried) EXPECT_NE(said->detail.find(carried), std::string::npos) << said->detail;
  }
}

TEST(Groups, TheGroupAndItsMembersComeBackByNameFromStep) {
  ScratchFolder folder;
  const std::string path = folder.path("plate.step");
  auto file = read_text(plate("G1 = GROUP / 4,S1,F1,C1,P1"));
  vdaConvertReport report;
  ASSERT_TRUE(vda_write_shape_file(*file, path, vdaShapeStep, {}, report));
  EXPECT_TRUE(report.left_out.empty()) << codes(report.left_out);

  Handle(TDocStd_Document) doc = new TDocStd_Document("MDTV-XCAF");
  XCAFApp_Application::GetApplication()->InitDocument(doc);
  STEPCAFControl_Controller::Init();
  Interface_Static::SetIVal("read.stepcaf.subshapes.name", 1);
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  ASSERT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone);
  ASSERT_TRUE(reader.Transfer(doc));
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  const TDF_Label group = shape_named(tool, "G1");
  ASSERT_FALSE(group.IsNull());
  EXPECT_TRUE(tool->IsAssembly(group));
  std::vector<std::string> members = component_names(tool, group);
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"F1", "P1"}));
  // The CURVE is the name of the face's edge that carries it.
  std::set<std::string> names;
  for (TDF_ChildIterator it(tool->Label(), true); it.More(); it.Next()) names.insert(name_of(it.Value()));
  EXPECT_EQ(names.count("C1"), 1u);
}

TEST(Groups, EveryExampleGoesToStepAndBackWithNothingLeftOut) {
  int examples = 0;
  for (const Part& part : parts()) {
    if (part.label == "generated") continue;
    SCOPED_TRACE(part.label);
    ++examples;
    ScratchFolder folder;
    const std::string path = folder.path("part.step");
    auto file = read_text(part.text);
    vdaConvertReport out;
    ASSERT_TRUE(vda_write_shape_file(*file, path, vdaShapeStep, {}, out));
    EXPECT_TRUE(out.ok());
    EXPECT_TRUE(out.left_out.empty()) << codes(out.left_out);
    vdaFile back;
    vdaConvertReport in;
    EXPECT_TRUE(vda_read_shape_file(path, vdaShapeStep, back, {}, in));
    EXPECT_TRUE(in.ok());
    EXPECT_TRUE(in.left_out.empty()) << codes(in.left_out);
    // Every GROUP and set comes back as a GROUP of its name.
    std::set<std::string> groups;
    for (const vdaGroup* g : all_of<vdaGroup>(back)) groups.insert(g->name().str());
    for (const vdaGroup* g : all_of<vdaGroup>(*file)) EXPECT_EQ(groups.count(g->name().str()), 1u) << g->name().str();
    for (const vdaBeginSet* s : all_of<vdaBeginSet>(*file)) EXPECT_EQ(groups.count(s->name().str()), 1u) << s->name().str();
  }
  if (examples == 0) GTEST_SKIP() << "no example in examples/";
}
