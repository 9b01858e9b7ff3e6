/*
 * Holds the state that files and entities share: the live files, the current one, and the
 * prototypes that outlived their files. A file's system location is its index in the file list;
 * the slot of a deleted file is null and waits in a free list for reuse. New entities and named
 * references go to the current file, and asking for that file brings the system on line if needed.
 */
#include "vda/core/vdaObjectSystem.h"

#include <cstdio>

#include "vda/core/vdaFile.h"
#include "vda/core/vdaObject.h"

vdaFilecoDynArrPtrcoPtrcoDynArr* vdaObjectSystem::m_file_list = nullptr;
intcoStack* vdaObjectSystem::m_file_free_list = nullptr;
vdaObjectcoDynArrPtrcoPtrcoDynArr* vdaObjectSystem::m_orphan_prototypes = nullptr;
int vdaObjectSystem::m_current_file = 0;
int vdaObjectSystem::m_system_on_line = 0;
int vdaObjectSystem::m_recurse_depth = 0;

vdaObjectSystem::vdaObjectSystem() { initialize_system(); }

vdaObjectSystem::~vdaObjectSystem() {
  if (!m_system_on_line) return;
  const int n = m_file_list->size();
  for (int location = 0; location < n; ++location) {
    if (location < m_file_list->size()) delete (*m_file_list)[location];
  }
  // Prototypes whose files have gone live until now.
  vdaObjectcoDynArrPtrcoPtrcoDynArr* orphans = m_orphan_prototypes;
  // Detached before the loop, so that adopt_prototype cannot append to the list being walked.
  m_orphan_prototypes = nullptr;
  for (vdaObject* prototype : *orphans) delete prototype;
  delete orphans;
  delete m_file_list;
  delete m_file_free_list;
  m_file_list = nullptr;
  m_file_free_list = nullptr;
  m_current_file = 0;
  m_system_on_line = 0;
}

void vdaObjectSystem::initialize_system() {
  if (m_system_on_line) return;
  m_file_list = new vdaFilecoDynArrPtrcoPtrcoDynArr;
  m_file_free_list = new intcoStack;
  m_orphan_prototypes = new vdaObjectcoDynArrPtrcoPtrcoDynArr;
  // Set before the first file is made, so that a call back into this function from its constructor
  // returns at once.
  m_system_on_line = 1;
  new vdaFile;  // the first file; it registers itself and becomes current
}

vdaFile& vdaObjectSystem::file() {
  initialize_system();
  // The current slot is empty once the last file has been deleted, as file_deleted then falls back
  // to location 0.
  if (m_current_file < 0 || m_current_file >= m_file_list->size() || !(*m_file_list)[m_current_file]) {
    new vdaFile;  // no live file is left: a fresh one comes on line, owned by the system
  }
  return *(*m_file_list)[m_current_file];
}

void vdaObjectSystem::set_current_file(const vdaFile& file) {
  const int location = file.system_location();
  if (location >= 0) m_current_file = location;
}

void vdaObjectSystem::get_all_files(vdaFilecoDynArrPtrcoPtrcoDynArr& out) {
  out.clear();
  if (!m_file_list) return;
  for (vdaFile* file : *m_file_list)
    if (file) out.append(file);
}

void vdaObjectSystem::reentrant_start() {
  // Only the outermost start clears the flags: start, start, end, start gives depths 1, 2, 1, 2
  // and one reset.
  if (m_recurse_depth++ == 0) file().reset_visit_flags();
}

void vdaObjectSystem::reentrant_end() {
  if (m_recurse_depth > 0) --m_recurse_depth;
}

void vdaObjectSystem::file_created(vdaFile* file) {
  int location;
  if (!m_file_free_list->empty()) {
    // The slot freed last is reused first, since file_deleted puts it at the front.
    location = m_file_free_list->first();
    m_file_free_list->remove_first();
    (*m_file_list)[location] = file;
  } else {
    location = m_file_list->size();
    m_file_list->append(file);
  }
  file->set_system_location(location);
  m_current_file = location;
}

void vdaObjectSystem::file_deleted(vdaFile* file) {
  if (!m_system_on_line) return;
  const int location = file->system_location();
  // A file whose slot is empty or belongs to another file is left alone, so no location gets on
  // the free list twice.
  if (location < 0 || location >= m_file_list->size() || (*m_file_list)[location] != file) return;
  const bool was_current = m_current_file == location;
  (*m_file_list)[location] = nullptr;
  m_file_free_list->insert_first(location);
  if (!was_current) return;
  m_current_file = 0;
  // The live file at the lowest location becomes current.
  for (int i = 0; i < m_file_list->size(); ++i) {
    if ((*m_file_list)[i]) {
      m_current_file = i;
      break;
    }
  }
}

void vdaObjectSystem::object_created(vdaObject* entity) { file().object_created(entity); }

void vdaObjectSystem::ptr_created(vdaObjectPtr* reference, const utString& name) {
  file().ptr_created(reference, name);
}

void vdaObjectSystem::adopt_prototype(vdaObject* prototype) {
  if (m_orphan_prototypes) m_orphan_prototypes->append(prototype);
}

qvoabsStream& get_vda_stream() { return vda_stream; }

namespace {
void print_to(qvoabsOutput* output, std::FILE* fallback, const char* format, va_list args) {
  if (output) {
    output->vprint("vda", format, args);
  } else {
    std::vfprintf(fallback, format, args);
    std::fflush(fallback);
  }
}
}  // namespace

void vda_print_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_to(vda_stream.output_stream(), stdout, format, args);
  va_end(args);
}

void vda_print_error_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The stream is asked for at each call, so a live vdaMessageRedirect decides where this goes.
  print_to(vda_stream.error_stream(), stderr, format, args);
  va_end(args);
}
