// vdaFile: one VDA-FS file in memory, and the registry of its entities.
//
// A file keeps every entity registered with it in a numbered slot under a
// name unique within the file, gives new entities automatic names, renames
// them, and files references by name, resolving them against its entities
// or parking them under placeholders until an entity declares the name.
// A newly constructed file is the current file: entities and references
// built from then on land in it.
#ifndef VDA_CORE_VDAFILE_H
#define VDA_CORE_VDAFILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>
#include <utility>
#include <vector>

#include "vda/core/vdaDiagnostics.h"
#include "vda/core/vdaObjectManager.h"
#include "vda/core/vdaObjectPtr.h"
#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/qvoabs.h"
#include "vda/host/qvuTypeInfo.h"
#include "vda/host/utString.h"

class vdaInStream;
class vdaObject;
namespace vda {
class EntityStorage;
}

using vdaObjectManagercoPageArrPtrcoPtrcoPageArr = coPageArr<vdaObjectManager*>;
using utStringvdaObjectManagercoTablePtrcoPtrcoTable = coTable<vdaObjectManager*>;

class VDA_API vdaFile {
 public:
  /// An empty file; it becomes the current file.
  vdaFile();
  vdaFile(const vdaFile&) = delete;
  vdaFile& operator=(const vdaFile&) = delete;
  /// Deletes every entity of the file (prototypes excepted, see vdaFactory).
  ~vdaFile();

  /// Reads a whole VDA-FS file into this file, which is current while the
  /// read runs. 1 when the input delivered a first record, 0 when not.
  /// `messages` is not used; reports go to vda_stream's error output.
  int read(std::istream& in, utOstream& messages);
  /// Told by every read, on the reading thread, each entity a statement
  /// made, once the statement is read and the entity entered in the set
  /// being read (so after statement_place() knows it). What the rest of the
  /// read may still change about it:
  ///  - its name, while it holds one automatically (its statement declared
  ///    none, or one already taken): a later statement declaring that name
  ///    renames it, and so does the end of the read when a reference waits
  ///    for the name;
  ///  - its record: references to it that later statements make;
  ///  - its references that wait for a name (pending()): they designate the
  ///    entity that declares the name later, if one does; a reference that
  ///    is null or designates an entity of a read stays as it is (one to an
  ///    entity no read made turns null, as the end of the read deletes it);
  ///  - a BEGINSET's elements, until its ENDSET;
  ///  - unknown statements and END: deleted at the end of the read.
  /// Everything else its statement gave stays as it is. The observer must
  /// not throw; one that does is dropped for the rest of the read. An
  /// empty function (the default) costs the read nothing.
  void set_read_observer(std::function<void(const vdaObject&)> observer) noexcept {
    m_read_observer = std::move(observer);
  }
  /// Writes the header, every other entity in slot order and the closing END.
  /// 1 when every record reached the stream and every entity was written as
  /// it stands; 0 otherwise, with a report on vda_stream's error output and
  /// an entry in write_diagnostics().
  int write(std::ostream& out, utOstream& messages);
  /// What the last write met: an entity whose value would not read back as
  /// it stands (write-lossy) or whose data does not match its counts
  /// (write-incomplete), each with its name and keyword, and the output
  /// failing (output-failed). Entries carry no line.
  const vdaDiagnosticList& write_diagnostics() const noexcept { return m_write_diagnostics; }
  /// The sequence number of the record on which the entity's statement
  /// began, for entities the last read made; 0 for any other.
  int statement_sequence(const vdaObject* entity) const noexcept;
  /// Where the entity's statement began (sequence number, line, column),
  /// for entities the last read made; all 0 for any other.
  vdaPlace statement_place(const vdaObject* entity) const noexcept;
  /// What the last read met, one entry per problem.
  const vdaDiagnosticList& diagnostics() const noexcept { return m_diagnostics; }

  /// The number of entities in the file: header, sets and all.
  int num_entities() const noexcept { return m_num_entities; }
  /// The host's message stream for this file; stored, not used.
  qvoabsOutput* message_stream() const noexcept { return m_message_stream; }
  void set_message_stream(qvoabsOutput* stream) noexcept { m_message_stream = stream; }

  /// Has no effect.
  void replace_entity(vdaObject* old_entity, vdaObject* new_entity);

  /// The entity at a slot, or null for a free slot, a prototype or a slot
  /// past the end.
  vdaObject* entity_at(int slot) const noexcept;
  /// The entity holding `name`, or null.
  vdaObject* find(const utString& name) const;
  /// One past the highest slot ever used.
  int num_slots() const noexcept { return m_managers.size(); }

 private:
  friend class vdaObject;
  friend class vdaObjectManager;
  friend class vda::EntityStorage;
  friend class vdaObjectSystem;
  friend class vdaFactory;
  friend class vdaFileIT;
  friend class vdaFileTypeIT;

  void tidyup();
  /// Whether the statement being read may take `name` at once; an entity
  /// of this read that holds it automatically gives it up (see the source).
  bool may_declare(const utString& name);
  void note(vdaDiagnosticKind kind, const vdaPlace& place, const utString& name, const utString& keyword,
            const utString& detail = utString());

  void object_created(vdaObject* entity);
  void object_deleted(vdaObject* entity);
  void ptr_created(vdaObjectPtr* reference, const utString& name);
  void rename_object(const utString& old_name, const utString& new_name);
  utString make_name(int n);
  void reset_visit_flags();
  int system_location() const noexcept { return m_system_location; }
  void set_system_location(int location) noexcept { m_system_location = location; }

  /// An automatic name for `slot` that no entity holds and no reference waits for.
  utString choose_automatic_name(int slot);
  bool name_in_use(const utString& name) const;
  /// The header name written for a file without a header: one it does not use.
  utString default_header_name() const;
  /// Hides a factory prototype from every walk of the file.
  void hide_prototype(vdaObject* prototype);
  /// The entity of a visible slot, or null.
  vdaObject* visible_entity(int slot) const noexcept;

  vdaObjectManagercoPageArrPtrcoPtrcoPageArr m_managers;
  // Name to slot, by open addressing. An entry is a slot and its name's
  // hash; the name itself is the one the slot's manager holds, so each name
  // is stored once, and a look-up reads another entity's name only when the
  // hashes agree. An entry is entered once its manager holds the name, and
  // taken out before the manager lets it go.
  class NameTable {
   public:
    explicit NameTable(const vdaObjectManagercoPageArrPtrcoPtrcoPageArr& managers) noexcept : m_managers(managers) {}
    int size() const noexcept { return static_cast<int>(m_count); }
    /// The hash a look-up of `name` uses.
    static std::uint32_t hash(std::string_view name) noexcept;
    /// The slot entered under `name`, or -1.
    int find(std::string_view name) const noexcept { return find(name, hash(name)); }
    int find(std::string_view name, std::uint32_t name_hash) const noexcept;
    bool member(std::string_view name) const noexcept { return find(name) >= 0; }
    /// Starts loading the entries a look-up of `name` reads first, so that
    /// the look-up, a little later, need not wait for them.
    void prefetch(std::string_view name) const noexcept;
    /// Enters `slot` under the name its manager holds, which is not entered
    /// yet; its hash is `name_hash`. Throws std::bad_alloc when the table
    /// cannot grow, entering nothing.
    void insert(int slot, std::uint32_t name_hash);
    void insert(int slot);
    /// Takes out the entry of `name`, if any.
    void remove(std::string_view name) noexcept;
    void clear() noexcept;

   private:
    struct Entry {
      std::uint32_t hash;
      int slot;  // -1: empty
    };
    std::size_t home(std::uint32_t name_hash) const noexcept {
      return static_cast<std::size_t>((name_hash * 0x9E3779B97F4A7C15ull) >> m_shift);
    }
    void grow();
    const vdaObjectManagercoPageArrPtrcoPtrcoPageArr& m_managers;
    std::vector<Entry> m_entries;  // a power of two, at most three quarters used
    std::size_t m_count = 0;
    unsigned int m_shift = 64;
  };
  NameTable m_names{m_managers};
  // Names that references wait for, in the order of their first use, so that
  // reports of names nothing declares come in file order. Each name is held
  // once, by its placeholder; the index holds positions in the list only, as
  // a file of a million undeclared names must stay small.
  class PendingNames {
   public:
    struct Entry {
      vdaObjectManager* placeholder;  // null once a declaration took it
      vdaPlace first_reference;       // for the report when nothing declares it
    };
    /// The position of the waiting name, or -1.
    int find(std::string_view name) const noexcept;
    /// Adds a placeholder whose system name is not waiting yet.
    void add(vdaObjectManager* placeholder, const vdaPlace& first_reference);
    /// Takes the placeholder at `position` out; the caller owns it.
    vdaObjectManager* take(int position) noexcept;
    int size() const noexcept { return static_cast<int>(m_entries.size()); }
    const Entry& operator[](int position) const noexcept { return m_entries[static_cast<std::size_t>(position)]; }
    /// Deletes every placeholder.
    void clear() noexcept;

   private:
    void rebuild_index(std::size_t slots);
    std::vector<Entry> m_entries;
    std::vector<int> m_index;  // open addressing by name: positions, -1 for empty
    std::size_t m_taken = 0;   // entries whose placeholder was taken
  };
  PendingNames m_pending;
  intcoStack m_free_slots;
  int m_system_location = -1;
  qvoabsOutput* m_message_stream = nullptr;
  int m_num_entities = 0;
  // Where the search for an automatic name goes on after a collision; it only
  // grows, so files full of declared "V<n>" names stay linear.
  int m_next_automatic = 0;
  vdaDiagnosticList m_diagnostics;
  vdaDiagnosticList m_write_diagnostics;
  coDynArr<vdaPlace> m_statement_places;  // by slot, for the last read
  // While a read runs: the automatic names that entities of this read kept
  // (ENDSETs, duplicate or blank declarations). A reference by such a name
  // waits for a statement that declares it instead of designating them.
  // Marked by slot: the name is found first, and its slot tells.
  std::vector<char> m_read_automatic_slots;
  bool read_automatic(int slot) const noexcept {
    return slot >= 0 && static_cast<std::size_t>(slot) < m_read_automatic_slots.size() &&
           m_read_automatic_slots[static_cast<std::size_t>(slot)];
  }
  void mark_read_automatic(int slot);
  bool m_reading = false;
  bool m_closing = false;  // the file is being destroyed
  // Some entity holds a reference into another entity of the file (see
  // vdaObjectManager::hold_within): destroying the file may skip telling
  // either, unless a prototype of the file, which outlives it, may hold one,
  // or a holder could not be listed.
  bool m_holds_within = false;
  bool m_tell_when_going = false;
  // The slots of the entities that hold references held within: they go
  // first, so that a holder's destructor (a host's subclass) still finds
  // what it holds. A slot taken again since may be listed twice.
  std::vector<int> m_holder_slots;
  // Where the entities made while the file is current take their blocks;
  // made at the first.
  vda::EntityStorage* m_entity_storage = nullptr;
  const vdaInStream* m_input = nullptr;  // while a read runs: where references are read
  const utString* m_declared_name = nullptr;  // for the next entity made: the name its statement declares
  std::function<void(const vdaObject&)> m_read_observer;
};

/// Walks the entities of a file in ascending slot order.
class VDA_API vdaFileIT {
 public:
  /// With `unreferenced_only`, only entities no reference designates.
  vdaFileIT(const vdaFile* file, int unreferenced_only) noexcept
      : m_file(file), m_unreferenced_only(unreferenced_only) {}
  /// Moves to the next accepted entity; 0 (and slot -1) when there is none.
  int operator++();
  vdaObject* operator()() const noexcept;

 private:
  const vdaFile* m_file;
  int m_unreferenced_only;
  int m_slot = -1;
};

/// Walks the entities of one exact class, in ascending slot order.
class VDA_API vdaFileTypeIT {
 public:
  vdaFileTypeIT(const vdaFile* file, const qvuTypeInfo& type) noexcept : m_file(file), m_type(&type) {}
  int operator++();
  vdaObject* operator()() const noexcept;

 private:
  const vdaFile* m_file;
  const qvuTypeInfo* m_type;
  int m_slot = -1;
};

#endif
