// The walk of an archive's folders: sorted by name (byte order, the same in
// every locale), every entry once, no symbolic link followed. A link is an
// entry of its own that says where it points: one out of the folder is not
// followed so that the walk stays inside it, one inside is not followed
// because its target has a row of its own where it lies. Memory grows with
// the depth and the largest folder, never with the number of files.
#ifndef VDAFS_TREE_WALK_H
#define VDAFS_TREE_WALK_H

#include <string>
#include <vector>

namespace vdafs {

struct WalkEntry {
  enum Kind {
    file,       ///< a regular file: to be read
    skipped,    ///< a link or something else that is not read; `reason` says what
    unreadable  ///< a folder or root that cannot be listed; `reason` says why
  };
  Kind kind = file;
  std::string path;      ///< the root as given, then the names below it
  std::string relative;  ///< below the root; the file's name for a root that is a file
  std::string reason;
};

class TreeWalk {
 public:
  /// Walks `root`: a folder (the root itself is followed when it is a link,
  /// as it was named) or a single file.
  explicit TreeWalk(const std::string& root);
  /// The next entry in walk order; false at the end.
  bool next(WalkEntry& entry);
  /// The names, sorted, of the folder that holds the last entry `next` gave
  /// (for a root that is a file, its own name): until the next call.
  const std::vector<std::string>& sibling_names() const noexcept;

 private:
  struct Folder {
    std::string path, relative;
    std::vector<std::string> names;  // sorted
    std::size_t next = 0;
  };
  bool enter(const std::string& path, const std::string& relative, WalkEntry& failure);
  std::string link_reason(const std::string& path) const;

  std::string m_root;
  std::string m_root_real;  // resolved, for telling a link's target inside from outside
  std::vector<Folder> m_stack;
  bool m_started = false;
  std::vector<std::string> m_root_name;  // a root that is a file: its name
};

/// The walks of several roots, one after the other.
class TreeWalks {
 public:
  explicit TreeWalks(const std::vector<std::string>& roots) : m_roots(roots) {}
  bool next(WalkEntry& entry);
  const std::vector<std::string>& sibling_names() const noexcept;

 private:
  const std::vector<std::string>& m_roots;
  std::size_t m_index = 0;
  std::vector<TreeWalk> m_walk;  // the current one, or none
};

/// The resolved absolute form of `path`, which need not exist yet: its
/// longest existing leading part resolved, the rest appended.
std::string resolved_path(const std::string& path);
/// Whether `inner` is `outer` or lies below it (both resolved).
bool lies_within(const std::string& inner, const std::string& outer);

}  // namespace vdafs

#endif
