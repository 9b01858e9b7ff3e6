// The file drivers: reading a whole file into entities and writing them
// back. They sit above the entities (they know sets, the header and unknown
// statements), while the registry of vdaFile.cpp knows none of them.
#include "vda/core/vdaFile.h"

#include "vda/core/vdaFactory.h"
#include "vda/core/vdaObject.h"
#include "vda/core/vdaObjectSystem.h"
#include "vda/core/vdaUnknown.h"
#include "vda/entities/vdaEntities.h"
#include "vda/read/vdaInStream.h"
#include "vda/write/vdaOutStream.h"

// ---------------------------------------------------------------------------
// Reading and writing whole files.

namespace {

// Makes a file current for the life of the object, then restores the file
// that was current before.
class CurrentFileScope {
 public:
  explicit CurrentFileScope(const vdaFile& file) : m_previous(&vdaObjectSystem::file()) {
    vdaObjectSystem::set_current_file(file);
  }
  ~CurrentFileScope() {
    vdaFilecoDynArrPtrcoPtrcoDynArr live;
    vdaObjectSystem::get_all_files(live);
    for (vdaFile* file : live) {
      if (file == m_previous) vdaObjectSystem::set_current_file(*file);
    }
  }
  CurrentFileScope(const CurrentFileScope&) = delete;
  CurrentFileScope& operator=(const CurrentFileScope&) = delete;

 private:
  vdaFile* m_previous;
};

// The file reader's two reports, each one formatted print on vda_stream's
// error output, or standard error when none is attached.
void report(const char* message) {
  if (qvoabsOutput* errors = vda_stream.error_stream()) {
    errors->print("vda", message);
  } else {
    vda_print_error_message("%s", message);
  }
}

const char* const failed_to_connect = "Failed to connect to VDA file.\n\n";
const char* const objects_lost =
    "Object(s) in data file may have been lost as an error was found in the file format.\n";

// Input codes that are problems, by the table: not a new statement or the
// end of the input.
bool reports_problem(vdaIOErrorCode code) { return vda_input_code_info(code) != nullptr; }

// Codes that the decoders note for one value.
bool is_value_problem(vdaIOErrorCode code) {
  const vdaDiagnosticCodeInfo* info = vda_input_code_info(code);
  return info && info->scope == vdaScopeValue;
}

}  // namespace

void vdaFile::note(vdaDiagnosticKind kind, const vdaPlace& place, const utString& name, const utString& keyword,
                   const utString& detail) {
  vdaDiagnostic diagnostic;
  diagnostic.kind = kind;
  diagnostic.sequence = place.sequence;
  diagnostic.line = place.line;
  diagnostic.column = place.column;
  diagnostic.name = name;
  diagnostic.keyword = keyword;
  diagnostic.detail = detail;
  m_diagnostics.add(diagnostic);
}

bool vdaFile::may_declare(const utString& name) {
  const int slot = m_names.find(name.view());
  if (slot < 0) return true;
  // The first statement to declare a name keeps it; an entity of this read
  // that holds it only automatically gives it up, and the declaring
  // statement takes it with the references made to it during this read.
  if (!read_automatic(slot)) return false;
  const utString fresh = choose_automatic_name(slot);
  rename_object(name, fresh);  // the slot keeps its mark under the fresh name
  return true;
}

namespace {

vdaDiagnostic input_diagnostic(const vdaIOError& error) {
  vdaDiagnostic diagnostic;
  diagnostic.kind = vdaDiagInput;
  diagnostic.code = error.error_type();
  diagnostic.sequence = error.place().sequence;
  diagnostic.line = error.place().line;
  diagnostic.column = error.place().column;
  return diagnostic;
}

}  // namespace

int vdaFile::read(std::istream& in, utOstream&) {
  CurrentFileScope current(*this);
  m_diagnostics.clear();
  m_statement_places.clear();
  vdaInStream input(in);
  if (!input.reset()) {
    // Records were read but the first broke the sequence: say what is wrong
    // with them rather than that there are none. A file none of whose
    // records is numbered is free-form text; the rest is read to know.
    vdaIOErrorcoDynArr errors = input.errors();
    const vdaIOError* fault = nullptr;
    for (const vdaIOError& error : errors)
      if (error.error_type() == vdaIOBadSequenceField || error.error_type() == vdaIOSequenceOrder) fault = &error;
    if (fault && input.records_checked() > 0 && !input.error_type(vdaIOEndOfInput)) {
      vdaDiagnostic first = input_diagnostic(*fault);
      while (!input.error_type(vdaIOEndOfInput) && !input.error_type(vdaIOStreamFailure) &&
             !input.error_type(vdaIOStreamBad))
        input.skip_line();
      // The last check met the end of the input, not a record.
      if (input.records_numbered() == 0) first.kind = vdaDiagNoSequenceNumbers;
      m_diagnostics.add(first);
    } else {
      note(vdaDiagNoRecord, vdaPlace{0, 1, 0}, utString(""), utString(""));
    }
    report(failed_to_connect);
    return 0;
  }
  m_reading = true;
  m_input = &input;
  std::vector<char>().swap(m_read_automatic_slots);

  // Every collection of the input's codes passes through here, so that each
  // problem becomes a diagnostic once.
  auto scan = [this](vdaInStream& stream) {
    // At the end of the input the checker checks the cleared record, whose
    // empty sequence field is no fault of the file.
    const bool at_end = stream.error_type(vdaIOEndOfInput);
    // Problems of single values come with the place of their own field.
    for (const vdaIOError& error : stream.value_problems())
      if (reports_problem(error.error_type())) m_diagnostics.add(input_diagnostic(error));
    stream.clear_value_problems();
    for (const vdaIOError& error : stream.errors()) {
      if (!reports_problem(error.error_type()) || is_value_problem(error.error_type())) continue;
      if (at_end && (error.error_type() == vdaIOBadSequenceField || error.error_type() == vdaIOSequenceOrder))
        continue;
      m_diagnostics.add(input_diagnostic(error));
    }
  };

  // The sets not yet closed, innermost last, with where each began so that
  // one left open can be reported there.
  struct OpenSet {
    vdaObjectPtr set;
    vdaPlace place;
    utString name;
  };
  coDynArr<OpenSet> open_sets;
  utString name, keyword;
  int lost = 0;
  bool saw_end = false;
  while (input.reset()) {
    const vdaPlace place = input.place();
    input.read_name_declaration(name);
    // The entity takes the name only once its keyword has been read and the
    // entity made: the table's entry for it is on its way by then.
    m_names.prefetch(name.view());
    input.read_type(keyword);
    // An ENDSET's name is its set's, END's the header's, and an unknown
    // statement is dropped: none of them declares its name, so references
    // to those names wait for a statement that does.
    const vdaObject* prototype = vdaFactory::prototype(keyword);
    const bool declares = prototype && !prototype->isa(vdaEndSet::id) && !name.empty();
    m_declared_name = declares ? &name : nullptr;
    vdaObject* entity = vdaObject::create(keyword);
    m_declared_name = nullptr;
    m_statement_places[entity->manager()->system_location()] = place;
    const bool is_end_set = entity->isa(vdaEndSet::id);
    const bool is_unknown = entity->isa(vdaUnknown::id);
    const bool is_end = is_unknown && keyword == "END";
    saw_end = is_end;
    if (is_end_set) static_cast<vdaEndSet*>(entity)->set_begin_set_name(name);
    if (!declares || entity->name() != name) {
      if (declares) note(vdaDiagDuplicateName, place, name, keyword, entity->name());
      mark_read_automatic(entity->manager()->system_location());
    }
    if (!entity->read_statement(input) && !is_unknown) {
      // Where the statement's last value stands: the reader can go there and
      // see what follows is missing.
      const vdaPlace& last = input.last_value_place();
      note(vdaDiagIncompleteStatement, last.line >= place.line ? last : place, name, keyword);
    }

    // An ENDSET closes the innermost open set, whatever name it carries.
    if (is_end_set) {
      if (open_sets.empty()) {
        note(vdaDiagEndSetWithoutSet, place, name, keyword);
      } else {
        open_sets.remove_last();
      }
    } else if (is_unknown) {
      if (!is_end) note(vdaDiagUnknownKeyword, place, name, keyword);
    } else {
      if (!open_sets.empty()) {
        auto* set = static_cast<vdaBeginSet*>(open_sets[open_sets.size() - 1].set());
        if (set) set->set_element(set->num_elements(), vdaObjectPtr(entity));
      }
      if (entity->isa(vdaBeginSet::id))
        open_sets.append(OpenSet{vdaObjectPtr(entity), place, name.empty() ? entity->name() : name});
    }
    if (m_read_observer) {
      try {
        m_read_observer(*entity);
      } catch (...) {
        m_read_observer = nullptr;  // nothing throws out of a read
      }
    }

    // Skip what the entity left unread, up to the next statement.
    scan(input);
    while (!input.error_type(vdaIONewStatement)) {
      if (input.error_type(vdaIOEndOfInput) || input.error_type(vdaIOStreamFailure) ||
          input.error_type(vdaIOStreamBad)) {
        break;
      }
      input.skip_line();
      scan(input);
    }
    if (input.error_type(vdaIOStreamFailure) || input.error_type(vdaIOStreamBad)) lost = 1;
  }
  const bool reached_end = input.error_type(vdaIOEndOfInput);
  const vdaPlace stopped = input.place();
  if (lost || !reached_end) {
    note(vdaDiagLostObjects, stopped, utString(""), utString(""));
    report(objects_lost);
  }
  // The END is missing after the last record there is.
  if (!saw_end && reached_end && !lost)
    note(vdaDiagMissingEnd, vdaPlace{0, stopped.line > 0 ? stopped.line : 1, 0}, utString(""), utString(""));
  // Sets still open at the end stay as read, but the file never closed them.
  // After a read that stopped early, their ENDSETs may be in what was not read.
  if (reached_end && !lost) {
    for (const OpenSet& open : open_sets) note(vdaDiagUnclosedSet, open.place, open.name, utString("BEGINSET"));
  }
  m_reading = false;
  m_input = nullptr;
  std::vector<char>().swap(m_read_automatic_slots);
  tidyup();
  return 1;
}

void vdaFile::tidyup() {
  for (int slot = 0; slot < m_managers.size(); ++slot) {
    vdaObjectManager* manager = m_managers[slot];
    if (!manager || manager->m_prototype || !manager->object()) continue;
    vdaObject* entity = manager->object();
    if (!manager->visited() || entity->isa(vdaUnknown::id)) delete entity;
  }
  // References to names that no statement declared stay pending under their
  // placeholders: they designate nothing, and their names are written back.
  // Nothing below adds a waiting name: fresh automatic names are in no use.
  for (int position = 0; position < m_pending.size(); ++position) {
    const PendingNames::Entry entry = m_pending[position];
    vdaObjectManager* placeholder = entry.placeholder;
    if (!placeholder) continue;
    if (placeholder->num_references() == 0) {  // every reference has gone
      delete m_pending.take(position);
      continue;
    }
    const utString& name = placeholder->system_name();
    vdaDiagnostic unresolved;
    unresolved.kind = vdaDiagUnresolvedReference;
    unresolved.sequence = entry.first_reference.sequence;
    unresolved.line = entry.first_reference.line;
    unresolved.column = entry.first_reference.column;
    unresolved.name = name;
    m_diagnostics.add(unresolved);
    // An entity of this read that holds the name only automatically (an
    // ENDSET, a duplicate declaration) gives it up, or the written name
    // would designate it when read back.
    if (const int slot = m_names.find(name.view()); slot >= 0) {
      const utString fresh = choose_automatic_name(slot);
      rename_object(name, fresh);
    }
  }
}

utString vdaFile::default_header_name() const {
  // Neither an entity nor a kept reference may share the name, or the
  // written file would name two statements alike or resolve the reference.
  utString name(vdaHeader::default_name());
  for (int n = 2; name_in_use(name); ++n) {
    name = vdaHeader::default_name();
    name << n;
  }
  return name;
}

int vdaFile::write(std::ostream& out, utOstream&) {
  m_write_diagnostics.clear();
  vdaOutStream output(&out);
  int faithful = 1;
  // Each problem is an entry of the list and, in the same words, a message.
  auto report_write = [this](vdaDiagnosticKind kind, const utString& name, const utString& keyword,
                             const utString& detail) {
    vdaDiagnostic d;
    d.kind = kind;
    d.name = name;
    d.keyword = keyword;
    d.detail = detail;
    m_write_diagnostics.add(d);
    vda_print_error_message("%s\n", d.message().c_str());
  };
  // Reports an entity whose statement will not read back as it stands.
  auto write_entity = [&](vdaObject* entity) {
    output.clear_lossy();
    const int complete = entity->write_statement(output);
    if (complete && !output.lossy()) return;
    faithful = 0;
    if (output.lossy())
      report_write(vdaDiagWriteLossy, entity->name(), entity->keyword(), output.lossy_reason());
    else
      report_write(vdaDiagWriteIncomplete, entity->name(), entity->keyword(), utString(""));
  };

  utString header;
  vdaFileTypeIT headers(this, vdaHeader::id);
  if (++headers) {
    header = headers()->name();
    write_entity(headers());
  } else {
    header = default_header_name();
    vdaHeader::write_default(output, header);
  }
  vdaFileIT all(this, 0);
  while (++all) {
    vdaObject* entity = all();
    if (entity->isa(vdaHeader::id)) continue;
    write_entity(entity);
    if (!output.reset()) break;
    output.new_line();
  }
  output.use_delimiter(0);
  utString end_declaration = header;
  output.write_name_declaration(end_declaration);
  output.write_string(3, utString("END"));
  int delivered = output.reset();
  delivered = output.finish() && delivered;
  if (!delivered) report_write(vdaDiagOutputFailed, utString(""), utString(""), utString(""));
  return delivered && faithful ? 1 : 0;
}
