/*
 * Converts polynomial coefficients between the power and Bernstein bases, hands out unique
 * writable names, and wraps a conversion so that what Open CASCADE prints lands in a caller's
 * string. The name book puts wanted and reserved names through the same normalisation, so both
 * compare in one spelling. The session takes a process-wide mutex, swaps the default messenger's
 * printers and the buffers of std::cout and std::cerr, and puts them back when destroyed. The
 * remaining functions create an XCAF document, fill a report entry and turn the exception being
 * handled into text.
 */
#include "convert_support.h"

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Standard_Failure.hxx>
#include <TCollection_AsciiString.hxx>
#include <XCAFApp_Application.hxx>

#include <cctype>
#include <exception>
#include <iostream>
#include <sstream>
#include <new>

namespace vdaconvert {

// After step i the product is C(n - k + i, i), so the division leaves no remainder: C(5, 2) goes
// 1, 4, 10.
double binomial(int n, int k) {
  if (k < 0 || k > n) return 0;
  double c = 1;
  for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;  // each step stays an integer
  return c;
}

// b is written while a is still being read, so the arrays must not overlap. With n = 2, count = 2
// and a = {0, 1}, b becomes {0, 0.5, 1}.
void power_to_bezier(const double* a, int count, int n, double* b) {
  // u^k = sum over i >= k of C(i, k) / C(n, k) B_i^n(u).
  for (int i = 0; i <= n; ++i) {
    double s = 0;
    for (int k = 0; k <= i && k < count; ++k) s += binomial(i, k) / binomial(n, k) * a[k];
    b[i] = s;
  }
}

// Each a_k is C(n, k) times the k-th forward difference of b at 0: {0, 0.5, 1} gives {0, 1, 0}.
void bezier_to_power(const double* b, int n, double* a) {
  for (int k = 0; k <= n; ++k) {
    double s = 0;
    for (int i = 0; i <= k; ++i) s += ((k - i) % 2 ? -1.0 : 1.0) * binomial(k, i) * b[i];
    a[k] = binomial(n, k) * s;
  }
}

namespace {

// A name the writer writes and the reader reads back as it is: letters,
// digits and underscores, upper case, starting with a letter, short enough
// that the "=" stays in the columns a declaration allows.
std::string writable_name(const std::string& wanted) {
  std::string name;
  for (char c : wanted) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 128)
      name += static_cast<char>(std::toupper(u));
    else if (c == '_' || c == '-' || c == ' ' || c == '.')
      name += '_';
    if (name.size() == 32) break;
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  // A name starting with a digit or underscore counts as unwritable and comes back empty: "2nd"
  // gives "", while "left-wing 2." gives "LEFT_WING_2".
  if (!name.empty() && !std::isalpha(static_cast<unsigned char>(name[0]))) return {};
  return name;
}

}  // namespace

void NameBook::reserve(const std::string& name) {
  const std::string writable = writable_name(name);
  if (!writable.empty()) m_reserved.insert(writable);
}

// A wanted name is granted even when reserved; only the numbered fallback steps around
// reservations.
std::string NameBook::unique(const std::string& wanted, const std::string& prefix) {
  const std::string name = writable_name(wanted);
  if (!name.empty() && m_used.insert(name).second) return name;
  for (long long n = 1;; ++n) {
    std::string candidate = prefix + std::to_string(n);
    if (!m_reserved.count(candidate) && m_used.insert(candidate).second) return candidate;
  }
}

namespace {

std::mutex& session_mutex() {
  static std::mutex m;
  return m;
}

class CapturePrinter : public Message_Printer {
 public:
  explicit CapturePrinter(std::string& text) : m_text(text) { SetTraceLevel(Message_Info); }

 protected:
  void send(const TCollection_AsciiString& text, const Message_Gravity gravity) const override {
    if (gravity < Message_Info) return;  // traces would flood the report
    if (m_text.size() > (1u << 20)) return;  // bounded, whatever a file makes Open CASCADE say
    m_text += text.ToCString();
    if (m_text.empty() || m_text.back() != '\n') m_text += '\n';
  }

 private:
  std::string& m_text;
};

}  // namespace

// Some of Open CASCADE writes to std::cout and std::cerr itself: while a
// session runs, both streams write into the report instead.
struct OcctSession::Saved {
  Message_SequenceOfPrinters printers;
  std::stringbuf console;
  std::streambuf* out = nullptr;
  std::streambuf* err = nullptr;
  std::string* messages = nullptr;
};

// m_lock is declared first, so the mutex is held before any global is touched. Sessions must not
// nest on one thread, as std::mutex is not recursive, and messages must outlive the session.
OcctSession::OcctSession(std::string& messages) : m_lock(session_mutex()), m_saved(new Saved) {
  const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
  m_saved->printers = messenger->Printers();
  m_saved->messages = &messages;
  messenger->ChangePrinters().Clear();
  messenger->AddPrinter(new CapturePrinter(messages));
  m_saved->out = std::cout.rdbuf(&m_saved->console);
  m_saved->err = std::cerr.rdbuf(&m_saved->console);
}

// The streams get their buffers back before m_saved, which owns the capturing one, is deleted; the
// lock is released after this body.
OcctSession::~OcctSession() {
  std::cout.rdbuf(m_saved->out);
  std::cerr.rdbuf(m_saved->err);
  const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
  messenger->ChangePrinters() = m_saved->printers;
  const std::string console = m_saved->console.str();
  *m_saved->messages += console.substr(0, 1u << 20);
  delete m_saved;
}

Handle(TDocStd_Document) new_document() {
  Handle(TDocStd_Document) document = new TDocStd_Document("MDTV-XCAF");
  XCAFApp_Application::GetApplication()->InitDocument(document);
  return document;
}

vdaConvertEntry entry(const std::string& keyword, const std::string& name, const vdaPlace& at, const char* code,
                      const std::string& detail) {
  vdaConvertEntry e;
  e.keyword = keyword;
  e.name = name;
  e.sequence = at.sequence;
  e.line = at.line;
  e.column = at.column;
  e.code = code;
  e.detail = detail;
  return e;
}

// Rethrows the exception in flight to sort it by type, so it may be called only from inside a
// catch handler.
std::string describe_current_exception() {
  try {
    throw;
  } catch (const Standard_Failure& failure) {
    const char* text = failure.GetMessageString();
    return std::string("Open CASCADE: ") + failure.DynamicType()->Name() + (text && *text ? std::string(": ") + text : "");
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace vdaconvert
