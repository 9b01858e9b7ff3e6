/*
 * Runs vdafs render on example parts and checks the SVG it writes. parse_xml turns the text into a
 * flat list of elements or reports the first fault, so a test must look at the error before it
 * relies on the list. The tests then compare the drawn entities, the views and the picture size
 * with what was asked for, and the title with what the header of the part gives.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/records.h"
#include "tool/tool_support.h"

using vdatest::example;
using vdatest::run_vdafs;
using vdatest::ScratchDir;
using vdatest::slurp;

namespace {

// Neither the text inside an element nor its place in the tree is kept; the list is in the order
// of the opening tags, so the root comes first.
struct Element {
  std::string tag;
  std::map<std::string, std::string> attributes;
};

// A strict little XML reader: the declaration, nested elements with quoted
// attributes, text with the five entities. Sets `error` on the first fault.
std::vector<Element> parse_xml(const std::string& text, std::string& error) {
  std::vector<Element> elements;
  // The tags still waiting for their end, innermost last. An end tag has to match the last one.
  std::vector<std::string> open;
  std::size_t i = 0;
  // Only the first fault is kept, since later ones may just follow from it, and a set error also
  // ends the loops. The position is that of i, which inside a tag still points at its opening
  // bracket.
  auto fail = [&](const std::string& why) {
    if (error.empty()) error = why + " at " + std::to_string(i);
  };
  if (text.rfind("<?xml", 0) == 0) i = text.find("?>") + 2;
  while (i < text.size() && error.empty()) {
    if (text[i] != '<') {
      if (text[i] == '&') {
        const std::size_t semi = text.find(';', i);
        // With no semicolon ahead the entity becomes the empty string, which is none of the five
        // and so counts as a fault.
        const std::string entity = text.substr(i, semi == std::string::npos ? 0 : semi - i + 1);
        if (entity != "&lt;" && entity != "&gt;" && entity != "&amp;" && entity != "&quot;" && entity != "&apos;")
          fail("bad entity");
      }
      if (open.empty() && text[i] != '\n' && text[i] != ' ') fail("text outside the root");
      ++i;
      continue;
    }
    if (text.compare(i, 2, "</") == 0) {
      const std::size_t end = text.find('>', i);
      const std::string name = text.substr(i + 2, end - i - 2);
      if (open.empty() || open.back() != name) fail("mismatched </" + name + ">");
      else open.pop_back();
      i = end + 1;
      continue;
    }
    Element e;
    std::size_t k = i + 1;
    while (k < text.size() && text[k] != ' ' && text[k] != '>' && text[k] != '/') e.tag += text[k++];
    if (e.tag.empty()) fail("empty tag");
    // Tells the two ways a tag can end apart: an element closed by /> gets no end tag and must not
    // be put on the open list.
    bool closed = false;
    while (k < text.size() && error.empty()) {
      while (text[k] == ' ' || text[k] == '\n') ++k;
      if (text[k] == '>') {
        ++k;
        break;
      }
      if (text.compare(k, 2, "/>") == 0) {
        closed = true;
        k += 2;
        break;
      }
      // The name reaches up to the equals sign, and a double quote has to follow at once. For
      // width="800" the value starts at eq + 2 and ends before the next quote.
      const std::size_t eq = text.find('=', k);
      const std::string name = text.substr(k, eq - k);
      if (eq == std::string::npos || text[eq + 1] != '"') {
        fail("unquoted attribute");
        break;
      }
      const std::size_t close = text.find('"', eq + 2);
      const std::string value = text.substr(eq + 2, close - eq - 2);
      if (value.find('<') != std::string::npos) fail("< in an attribute");
      if (e.attributes.count(name)) fail("attribute twice");
      e.attributes[name] = value;
      k = close + 1;
    }
    // Checked before the element is added: once it were in the list, the first root would be taken
    // for a second one.
    if (open.empty() && !elements.empty()) fail("a second root");
    elements.push_back(e);
    if (!closed) open.push_back(e.tag);
    i = k;
  }
  if (error.empty() && !open.empty()) error = "unclosed <" + open.back() + ">";
  return elements;
}

}  // namespace

TEST(ToolRender, SvgParsesAndHoldsOneElementPerDrawnEntity) {
  ScratchDir dir;
  for (bool shaded : {false, true}) {
    const std::string out = dir.file(shaded ? "s.svg" : "w.svg");
    std::vector<std::string> args{"render", example("holed_plate.vda"), "-o", out};
    if (shaded) args.push_back("--shaded");
    auto run = run_vdafs(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    const std::vector<Element> elements = parse_xml(slurp(out), error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(elements.empty());
    EXPECT_EQ(elements.front().tag, "svg");
    // The width when no --size is given.
    EXPECT_EQ(elements.front().attributes.at("width"), "800");
    // A multiset, because an entity drawn twice has to show up as a difference, which a set would
    // hide.
    std::multiset<std::string> drawn;
    std::map<std::string, std::string> keyword;
    int polygons = 0;
    for (const Element& e : elements) {
      if (e.tag == "polygon") ++polygons;
      auto it = e.attributes.find("data-entity");
      if (it == e.attributes.end()) continue;
      EXPECT_EQ(e.tag, "path");
      drawn.insert(it->second);
      keyword[it->second] = e.attributes.at("class");
    }
    // The trimmed SURF is drawn as its FACE, boundary CONS as the face's
    // boundaries; the group draws nothing of its own.
    EXPECT_EQ(drawn, (std::multiset<std::string>{"F1", "RIB", "WASHER", "BOLTS", "NORMALS", "CENTRE"}));
    EXPECT_EQ(keyword["F1"], "FACE");
    EXPECT_EQ(keyword["WASHER"], "CIRCLE");
    // Works in both directions: the shaded picture needs more than 100 polygons, the plain one
    // must not have that many.
    EXPECT_EQ(polygons > 100, shaded);
    const std::string svg = slurp(out);
    EXPECT_NE(svg.find("examples: bent plate with two holes"), std::string::npos);  // the header's title
    EXPECT_NE(svg.find(">FACE (1)</text>"), std::string::npos);                      // the legend
  }
}

TEST(ToolRender, ViewsSizeAndUsage) {
  ScratchDir dir;
  std::set<std::string> pictures;
  for (const char* view : {"iso", "front", "top", "side"}) {
    const std::string out = dir.file(std::string(view) + ".svg");
    ASSERT_EQ(run_vdafs({"render", example("bracket.vda"), "-o", out, "--view", view, "--size", "400x300"}).status, 0);
    const std::string svg = slurp(out);
    EXPECT_NE(svg.find("width=\"400\" height=\"300\""), std::string::npos);
    std::string error;
    parse_xml(svg, error);
    EXPECT_EQ(error, "") << view;
    // Cut at the first group, so that two views count as different by what is drawn and not by
    // anything ahead of it. Two equal pictures would leave fewer than four in the set.
    pictures.insert(svg.substr(svg.find("<g")));
  }
  EXPECT_EQ(pictures.size(), 4u);
  // An unknown view, a size that is not two numbers, and no output at all are errors of usage,
  // hence status 2.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", example("bracket.vda"), "-o", dir.file("x.svg"), "--view", "below"},
        std::vector<std::string>{"render", example("bracket.vda"), "-o", dir.file("x.svg"), "--size", "big"},
        std::vector<std::string>{"render", example("bracket.vda")}}) {
    EXPECT_EQ(run_vdafs(args).status, 2);
  }
}

// The title is what the header gives, else the file's name.
TEST(ToolRender, TitleFromTheHeaderFieldsGiven) {
  const auto with_part = [](const std::string& project, const std::string& description) {
    std::vector<std::string> texts = {"H = HEADER / 13"};
    for (int k = 0; k < 13; ++k) texts.push_back("----");
    texts[12] = "PROJECT            : " + project;
    texts[13] = "OBJECT CODE        : " + description;
    texts.push_back("P1 = POINT / 1.,2.,3.");
    texts.push_back("H = END");
    return vdatest::records(texts);
  };
  // The rows cover both fields given, either one missing and both missing. UNKNOWN and none, in
  // small or capital letters, count as not given, and the last row has no header lines at all.
  struct Case {
    std::string text;
    const char* title;  // empty: the file's name
  } const cases[] = {
      {with_part("AXLE", "hub flange"), "AXLE: hub flange"},
      {with_part("UNKNOWN", "hub flange"), "hub flange"},
      {with_part("AXLE", "none"), "AXLE"},
      {with_part("UNKNOWN", "NONE"), ""},
      {vdatest::records({"H = HEADER / 0", "P1 = POINT / 1.,2.,3.", "H = END"}), ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::string input = dir.write("part.vda", c.text);
    ASSERT_EQ(run_vdafs({"render", input, "-o", dir.file("p.svg")}).status, 0);
    const std::string svg = slurp(dir.file("p.svg"));
    const std::string title = *c.title ? c.title : input;
    // The text is matched from the end of the opening tag to the closing one, so the title has to
    // be complete: AXLE alone does not match where AXLE: hub flange was written.
    EXPECT_NE(svg.find("fill=\"#222222\">" + title + "</text>"), std::string::npos) << title << "\n"
                                                                                     << svg.substr(0, 400);
  }
}
