// The page of `vdafs view` and File.view: three.js, the part as GLB, the
// entities' values and the legend's colours, all inlined; the page fetches
// nothing.
#include "view_page.h"

#include <cstdint>
#include <sstream>

#include "dump_json.h"
#include "vda/geom/vdaSvgRender.h"
#if VDAFS_HAVE_VIEWER
#include "viewer_assets.h"
#endif

namespace vdafs {

namespace {

#if VDAFS_HAVE_VIEWER

// Takes three bytes at a time as 24 bits and writes four digits of 6 bits each. Absent bytes count
// as 0 and their digits become "=": the single byte 0x41 gives 0x410000, digits 16 and 16, so
// "QQ==". The casts to unsigned char keep bytes from 0x80 up from being sign-extended into their
// neighbours' bits.
std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t k = 0; k < bytes.size(); k += 3) {
    const std::uint32_t b0 = static_cast<unsigned char>(bytes[k]);
    const std::uint32_t b1 = k + 1 < bytes.size() ? static_cast<unsigned char>(bytes[k + 1]) : 0;
    const std::uint32_t b2 = k + 2 < bytes.size() ? static_cast<unsigned char>(bytes[k + 2]) : 0;
    const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += k + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += k + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// JSON inside a <script> element: no "<" may open a tag or a comment there,
// and outside strings JSON has none.
std::string script_safe_json(std::string json) {
  // A JSON parser reads the escape back as "<", so the values arrive unchanged.
  replace_all(json, "<", "\\u003c");
  return json;
}

// A byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
std::string html_text(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c >= 0x80) out += static_cast<char>(0xc0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3f));  // Latin-1
    else out += static_cast<char>(c);
  }
  return out;
}

// A module as an import map's data: URL.
std::string module_url(const std::string& source) { return "data:text/javascript;base64," + base64(source); }

// Uses the first header's project and description: "Door" and "left" give "Door: left", and one
// alone stands without the colon. The fallback serves when there is no header or both are empty.
std::string page_title(const vdaFile& file, const std::string& fallback) {
  vdaFileTypeIT it(&file, vdaHeader::id);
  // The iterator has to be advanced once before it stands on its first entity.
  if (!++it) return fallback;
  utString project, description, variants, confidentiality, effective;
  static_cast<const vdaHeader*>(it())->part_data(project, description, variants, confidentiality, effective);
  auto clean = [](const utString& s) {
    std::string t = s.str();
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    // A field that reads "Unknown" counts as empty, so it does not end up in the title.
    return t == "Unknown" ? std::string() : t;
  };
  std::string title = clean(project);
  const std::string part = clean(description);
  if (!part.empty()) title += (title.empty() ? "" : ": ") + part;
  return title.empty() ? fallback : title;
}

std::string make_page(const vdaFile& file, const std::string& glb, const std::string& title) {
  std::ostringstream values;
  dump(file, values, false);
  // A length above 1 means an item already follows the bracket, so a comma is due.
  std::string colours = "[";
  for (const vdaKeywordColour& c : vda_keyword_colours())
    colours += std::string(colours.size() > 1 ? "," : "") + "{\"keyword\":\"" + c.keyword + "\",\"rgb\":\"" + c.rgb + "\"}";
  colours += "]";
  // three.module.js imports its core by a relative path, which a data: URL
  // cannot resolve: the import map names it.
  std::string three = viewer_assets::three_module;
  // The text searched for must match the module's import exactly; otherwise the relative path
  // stays and the browser cannot load the core.
  replace_all(three, "from './three.core.js'", "from 'three/core'");
  const std::string import_map = "<script type=\"importmap\">{\"imports\":{\"three\":\"" + module_url(three) +
                                 "\",\"three/core\":\"" + module_url(viewer_assets::three_core) +
                                 "\",\"three/addons/controls/OrbitControls.js\":\"" +
                                 module_url(viewer_assets::orbit_controls) + "\"}}</script>";
  // The base64 alphabet has no "<", so the GLB needs no escaping inside its script element.
  const std::string data = "<script id=\"vda-part\" type=\"application/octet-stream\">" + base64(glb) +
                           "</script>\n<script id=\"vda-values\" type=\"application/json\">" +
                           script_safe_json(values.str()) +
                           "</script>\n<script id=\"vda-colours\" type=\"application/json\">" + colours + "</script>";
  std::string viewer = viewer_assets::viewer;
  // The HTML parser ends a script at "</script" even within a JavaScript string. There the added
  // backslash changes nothing in the string's value.
  replace_all(viewer, "</script", "<\\/script");
  std::string page = viewer_assets::page;
  // The title goes in before the data, so a value that happens to read like the title's marker is
  // left alone. The other markers begin with "<", which is escaped in both title and values.
  replace_all(page, "@VDA_TITLE@", html_text(title));
  replace_all(page, "<!--VDA:DATA-->", data);
  replace_all(page, "<!--VDA:IMPORTMAP-->", import_map);
  replace_all(page, "<!--VDA:VIEWER-->", "<script type=\"module\">\n" + viewer + "</script>");
  return page;
}

#endif

}  // namespace

// The macro must be defined as a number: #if takes an undefined name as 0, but this expression
// would not compile.
bool view_page_available() { return VDAFS_HAVE_VIEWER != 0; }

const char* view_page_unavailable_reason() {
  return "this build has no three.js (run scripts/install-deps.sh, then build again)";
}

const char* view_page_three_version() {
#if VDAFS_HAVE_VIEWER
  return viewer_assets::three_version;
#else
  return "";
#endif
}

// Without the viewer the result is an empty string, not an error, so callers ask
// view_page_available first, as run_view does.
std::string view_page(const vdaFile& file, const std::string& glb, const std::string& fallback_title) {
#if VDAFS_HAVE_VIEWER
  return make_page(file, glb, page_title(file, fallback_title));
#else
  (void)file, (void)glb, (void)fallback_title;
  return "";
#endif
}

}  // namespace vdafs
