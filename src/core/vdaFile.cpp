#include "vda/core/vdaFile.h"

#include <charconv>

#include "core/entity_storage.h"

#include "vda/core/vdaObject.h"
#include "vda/core/vdaObjectSystem.h"
#include "vda/read/vdaInStream.h"

vdaFile::vdaFile() {
  vdaObjectSystem::initialize_system();
  vdaObjectSystem::file_created(this);
}

vdaFile::~vdaFile() {
  vdaObjectSystem::file_deleted(this);
  // Every entity goes: no name needs taking out one by one, and no slot
  // is kept for reuse (growing that list would make the allocator gather
  // up every block freed so far, again and again).
  m_names.clear();
  m_closing = true;
  // References still waiting for a name see null from now on; the
  // placeholders go first, so that none of them is left to tell a reference
  // held within that has gone.
  m_pending.clear();
  // A reference held within and its target go together without telling
  // each other: that would touch every set's member a second time.
  const bool skip_within = m_holds_within && !m_tell_when_going && m_system_location >= 0;
  const int going_before = vdaObjectManager::s_file_going;
  if (skip_within) vdaObjectManager::s_file_going = m_system_location + 1;
  auto let_go = [this, skip_within](int slot) {
    vdaObjectManager* manager = m_managers[slot];
    if (!manager || !manager->object()) return;
    if (manager->m_prototype) {
      // Prototypes outlive their file: detach and hand them to the system.
      m_managers[slot] = nullptr;
      manager->set_file(nullptr);
      manager->set_system_location(-1);
      vdaObjectSystem::adopt_prototype(manager->object());
      return;
    }
    manager->m_going_with_file = skip_within;
    delete manager->object();  // frees the slot through object_deleted
  };
  // Nothing clears a holder's references to what goes before it: holders go
  // first, so that a holder's destructor (a host's subclass) still finds
  // its members.
  if (skip_within)
    for (const int slot : m_holder_slots)
      if (slot >= 0 && slot < m_managers.size() && m_managers[slot] && m_managers[slot]->m_holds_within) let_go(slot);
  for (int slot = 0; slot < m_managers.size(); ++slot) let_go(slot);
  vdaObjectManager::s_file_going = going_before;
  delete m_entity_storage;  // the chunks of prototypes live on
}

std::uint32_t vdaFile::NameTable::hash(std::string_view name) noexcept {
  return co_hash(name.data(), name.size());
}

int vdaFile::NameTable::find(std::string_view name, std::uint32_t name_hash) const noexcept {
  if (m_count == 0) return -1;
  const std::size_t mask = m_entries.size() - 1;
  for (std::size_t i = home(name_hash);; i = (i + 1) & mask) {
    const Entry& entry = m_entries[i];
    if (entry.slot < 0) return -1;
    if (entry.hash == name_hash && m_managers[entry.slot]->system_name().view() == name) return entry.slot;
  }
}

void vdaFile::NameTable::prefetch(std::string_view name) const noexcept {
#if defined(__GNUC__)
  if (m_count > 0) __builtin_prefetch(&m_entries[home(hash(name))]);
#else
  (void)name;
#endif
}

void vdaFile::NameTable::insert(int slot) { insert(slot, hash(m_managers[slot]->system_name().view())); }

void vdaFile::NameTable::insert(int slot, std::uint32_t name_hash) {
  // Three quarters full at most: an entry is 8 bytes, so a search stays
  // within a line or two, and the table costs 11 to 21 bytes a name.
  if (4 * (m_count + 1) > 3 * m_entries.size()) grow();
  const std::size_t mask = m_entries.size() - 1;
  std::size_t i = home(name_hash);
  while (m_entries[i].slot >= 0) i = (i + 1) & mask;
  m_entries[i] = Entry{name_hash, slot};
  ++m_count;
}

void vdaFile::NameTable::grow() {
  const std::size_t size = m_entries.empty() ? 64 : 2 * m_entries.size();
  std::vector<Entry> grown(size, Entry{0, -1});  // may throw: the table stays as it was
  unsigned int shift = 64;
  for (std::size_t n = size; n > 1; n /= 2) --shift;
  m_entries.swap(grown);
  m_shift = shift;
  const std::size_t mask = size - 1;
  for (const Entry& entry : grown) {
    if (entry.slot < 0) continue;
    std::size_t i = home(entry.hash);
    while (m_entries[i].slot >= 0) i = (i + 1) & mask;
    m_entries[i] = entry;
  }
}

void vdaFile::NameTable::remove(std::string_view name) noexcept {
  if (m_count == 0) return;
  const std::uint32_t name_hash = hash(name);
  const std::size_t mask = m_entries.size() - 1;
  std::size_t hole = home(name_hash);
  for (;; hole = (hole + 1) & mask) {
    const Entry& entry = m_entries[hole];
    if (entry.slot < 0) return;
    if (entry.hash == name_hash && m_managers[entry.slot]->system_name().view() == name) break;
  }
  // Later entries of the run move back into the hole unless that would put
  // them before their home, so every search still meets its entry before an
  // empty one.
  for (std::size_t next = (hole + 1) & mask; m_entries[next].slot >= 0; next = (next + 1) & mask) {
    const std::size_t wanted = home(m_entries[next].hash);
    if (((next - wanted) & mask) >= ((next - hole) & mask)) {
      m_entries[hole] = m_entries[next];
      hole = next;
    }
  }
  m_entries[hole].slot = -1;
  --m_count;
}

void vdaFile::NameTable::clear() noexcept {
  m_entries.clear();
  m_entries.shrink_to_fit();
  m_count = 0;
  m_shift = 64;
}

int vdaFile::PendingNames::find(std::string_view name) const noexcept {
  if (m_index.empty()) return -1;
  const std::size_t mask = m_index.size() - 1;
  for (std::size_t slot = co_hash(name.data(), name.size()) & mask;; slot = (slot + 1) & mask) {
    const int position = m_index[slot];
    if (position < 0) return -1;
    const Entry& entry = m_entries[static_cast<std::size_t>(position)];
    if (entry.placeholder && entry.placeholder->system_name().view() == name) return position;
  }
}

void vdaFile::PendingNames::add(vdaObjectManager* placeholder, const vdaPlace& first_reference) {
  // At most half the slots used, taken entries counted, keeps probes short.
  if (2 * (m_entries.size() + 1) > m_index.size()) {
    const std::size_t live = m_entries.size() - m_taken + 1;
    std::size_t slots = 16;
    while (slots < 3 * live) slots *= 2;  // the next rebuild comes after half as many again
    rebuild_index(slots);
  }
  m_entries.push_back(Entry{placeholder, first_reference});
  const std::string_view name = placeholder->system_name().view();
  const std::size_t mask = m_index.size() - 1;
  std::size_t slot = co_hash(name.data(), name.size()) & mask;
  while (m_index[slot] >= 0) slot = (slot + 1) & mask;
  m_index[slot] = static_cast<int>(m_entries.size() - 1);
}

vdaObjectManager* vdaFile::PendingNames::take(int position) noexcept {
  Entry& entry = m_entries[static_cast<std::size_t>(position)];
  vdaObjectManager* placeholder = entry.placeholder;
  entry.placeholder = nullptr;  // its index slot stays, so probes go on past it
  ++m_taken;
  return placeholder;
}

void vdaFile::PendingNames::rebuild_index(std::size_t slots) {
  // Taken entries go; the rest keep their order.
  std::size_t kept = 0;
  for (const Entry& entry : m_entries) {
    if (entry.placeholder) m_entries[kept++] = entry;
  }
  m_entries.resize(kept);
  m_taken = 0;
  m_index.assign(slots, -1);
  const std::size_t mask = slots - 1;
  for (std::size_t position = 0; position < kept; ++position) {
    const std::string_view name = m_entries[position].placeholder->system_name().view();
    std::size_t slot = co_hash(name.data(), name.size()) & mask;
    while (m_index[slot] >= 0) slot = (slot + 1) & mask;
    m_index[slot] = static_cast<int>(position);
  }
}

void vdaFile::PendingNames::clear() noexcept {
  for (const Entry& entry : m_entries) delete entry.placeholder;
  m_entries.clear();
  m_index.clear();
  m_taken = 0;
}

void vdaFile::replace_entity(vdaObject*, vdaObject*) {}

void vdaFile::mark_read_automatic(int slot) {
  if (slot < 0) return;
  const std::size_t at = static_cast<std::size_t>(slot);
  if (at >= m_read_automatic_slots.size()) m_read_automatic_slots.resize(at + 1, 0);
  m_read_automatic_slots[at] = 1;
}

vdaObject* vdaFile::visible_entity(int slot) const noexcept {
  if (slot < 0 || slot >= m_managers.size()) return nullptr;
  const vdaObjectManager* manager = m_managers[slot];
  if (!manager || manager->m_prototype) return nullptr;
  return manager->object();
}

vdaObject* vdaFile::entity_at(int slot) const noexcept { return visible_entity(slot); }

int vdaFile::statement_sequence(const vdaObject* entity) const noexcept { return statement_place(entity).sequence; }

vdaPlace vdaFile::statement_place(const vdaObject* entity) const noexcept {
  if (!entity || !entity->manager() || entity->manager()->file() != this) return vdaPlace{};
  const int slot = entity->manager()->system_location();
  return slot >= 0 && slot < m_statement_places.size() ? m_statement_places[slot] : vdaPlace{};
}

vdaObject* vdaFile::find(const utString& name) const {
  const int slot = m_names.find(name.view());
  return slot >= 0 ? visible_entity(slot) : nullptr;
}

utString vdaFile::make_name(int n) {
  // "V" and the decimal digits, built in place: every entity gets one.
  char text[16] = {'V'};
  const auto end = std::to_chars(text + 1, text + sizeof text, n).ptr;
  return utString(text, static_cast<std::size_t>(end - text));
}

bool vdaFile::name_in_use(const utString& name) const {
  return m_names.member(name.view()) || m_pending.find(name.view()) >= 0;
}

utString vdaFile::choose_automatic_name(int slot) {
  utString name = make_name(slot);
  if (!name_in_use(name)) return name;
  int n = m_next_automatic > slot ? m_next_automatic : slot + 1;
  for (;; ++n) {
    name = make_name(n);
    if (!name_in_use(name)) break;
  }
  m_next_automatic = n + 1;
  return name;
}

void vdaFile::object_created(vdaObject* entity) {
  int slot;
  if (!m_free_slots.empty()) {
    slot = m_free_slots.first();
    m_free_slots.remove_first();
  } else {
    slot = m_managers.size();
  }
  // The entity of the statement being read takes its declared name at once;
  // any other entity (and one whose name is taken) an automatic name.
  const utString* declared = m_declared_name;
  m_declared_name = nullptr;
  vdaObjectManager* manager = entity->manager();
  vdaObjectManager* placeholder = nullptr;
  utString name;
  // A name no entity holds yet, the usual case, costs one look-up: its hash
  // serves the entry too.
  const std::uint32_t declared_hash = declared ? NameTable::hash(declared->view()) : 0;
  const bool unheld = declared && m_names.find(declared->view(), declared_hash) < 0;
  if (declared && (unheld || may_declare(*declared))) {
    name = *declared;
    const int waiting = m_pending.find(name.view());
    if (waiting >= 0) placeholder = m_pending.take(waiting);  // references wait for the name: they designate the entity
  } else {
    name = choose_automatic_name(slot);
  }
  if (placeholder) {
    manager->take_references(*placeholder);
    delete placeholder;
  }
  manager->set_object(entity);
  manager->set_system_location(slot);
  manager->set_system_name(name);
  manager->set_file(this);
  m_managers[slot] = manager;
  if (unheld)
    m_names.insert(slot, declared_hash);
  else
    m_names.insert(slot);
  if (slot < m_statement_places.size()) m_statement_places[slot] = vdaPlace{};  // a reused slot
  if (read_automatic(slot)) m_read_automatic_slots[static_cast<std::size_t>(slot)] = 0;
  ++m_num_entities;
}

void vdaFile::object_deleted(vdaObject* entity) {
  vdaObjectManager* manager = entity->manager();
  const int slot = manager->system_location();
  if (slot >= 0 && slot < m_managers.size() && m_managers[slot] == manager) {
    if (!manager->m_prototype) {
      m_names.remove(manager->system_name().view());  // while the slot still holds the name
      --m_num_entities;
    }
    m_managers[slot] = nullptr;
    if (!m_closing) m_free_slots.insert_first(slot);
  }
  manager->set_file(nullptr);
  manager->set_system_location(-1);
}

void vdaFile::ptr_created(vdaObjectPtr* reference, const utString& name) {
  // An empty name never designates an entity and leaves no placeholder.
  if (name.empty()) return;
  const int slot = m_names.find(name.view());
  if (slot >= 0 && !(m_reading && read_automatic(slot))) {
    m_managers[slot]->add_pointer(reference);
    return;
  }
  const int waiting = m_pending.find(name.view());
  vdaObjectManager* placeholder;
  if (waiting >= 0) {
    placeholder = m_pending[waiting].placeholder;
  } else {
    placeholder = new vdaObjectManager;
    placeholder->set_file(this);
    placeholder->set_system_name(name);  // the key, and the name written if nothing declares it
    m_pending.add(placeholder, m_input ? m_input->value_place() : vdaPlace());
  }
  placeholder->add_pointer(reference);
}

void vdaFile::rename_object(const utString& old_name, const utString& new_name) {
  if (new_name.empty()) return;
  const utString previous = old_name;  // usually the manager's own name field
  const int slot = m_names.find(previous.view());
  if (slot < 0 || m_names.member(new_name.view())) return;
  vdaObjectManager* manager = m_managers[slot];
  // Taken out while the manager holds the old name; entered again under the
  // new one below, which cannot make the table grow.
  m_names.remove(previous.view());
  const int waiting = m_pending.find(new_name.view());
  if (waiting >= 0) {
    // References waiting for the name move over to the entity's record and
    // designate it from now on.
    vdaObjectManager* placeholder = m_pending.take(waiting);
    manager->take_references(*placeholder);
    delete placeholder;
  }
  manager->set_system_name(new_name);
  m_names.insert(slot);
}

void vdaFile::reset_visit_flags() {
  for (int slot = 0; slot < m_managers.size(); ++slot) {
    if (vdaObjectManager* manager = m_managers[slot]) {
      manager->set_visited(0);
      manager->set_validated(0);
    }
  }
}

void vdaFile::hide_prototype(vdaObject* prototype) {
  vdaObjectManager* manager = prototype->manager();
  if (manager->m_prototype || manager->file() != this) return;
  manager->m_prototype = true;
  // It may hold references held within, which must be told when the file goes.
  if (m_holds_within) m_tell_when_going = true;
  m_names.remove(manager->system_name().view());
  --m_num_entities;
}

int vdaFileIT::operator++() {
  if (m_file) {
    const int n = m_file->m_managers.size();
    for (int slot = m_slot + 1; slot < n; ++slot) {
      vdaObject* entity = m_file->visible_entity(slot);
      if (!entity) continue;
      if (m_unreferenced_only && entity->num_references() != 0) continue;
      m_slot = slot;
      return 1;
    }
  }
  m_slot = -1;
  return 0;
}

vdaObject* vdaFileIT::operator()() const noexcept { return m_file ? m_file->visible_entity(m_slot) : nullptr; }

int vdaFileTypeIT::operator++() {
  if (m_file) {
    const int n = m_file->m_managers.size();
    for (int slot = m_slot + 1; slot < n; ++slot) {
      vdaObject* entity = m_file->visible_entity(slot);
      if (!entity || !entity->isa(*m_type)) continue;
      m_slot = slot;
      return 1;
    }
  }
  m_slot = -1;
  return 0;
}

vdaObject* vdaFileTypeIT::operator()() const noexcept { return m_file ? m_file->visible_entity(m_slot) : nullptr; }
