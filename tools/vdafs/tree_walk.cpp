/*
 * Turns root paths into a stream of entries, one for each call of next. A walk keeps a stack of
 * folders, each with its sorted names and the place of the next one: entering a subfolder pushes
 * it, a folder with no names left is popped, so a folder's contents come out at its own place
 * among its siblings. What cannot be listed becomes an entry with a reason, and the walk goes on
 * after it. Path resolution and the containment test also serve the wording of link entries.
 */
#include "tree_walk.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vdafs {

namespace {

// With a null buffer realpath allocates its result, which has to be freed here. An empty string
// means the path could not be resolved.
std::string real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return "";
  std::string out(resolved);
  std::free(resolved);
  return out;
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// Moves trailing names from `existing` to `rest` until what remains resolves. With only /data
// present, /data/new/a.txt fails, then /data/new fails, then /data resolves, and "new/a.txt" is
// joined back on.
std::string resolved_path(const std::string& path) {
  std::string existing = path.empty() ? "." : path;
  std::string rest;
  for (;;) {
    const std::string real = real_path(existing);
    if (!real.empty()) return rest.empty() ? real : joined(real, rest);
    const std::size_t slash = existing.find_last_of('/');
    const std::string name = slash == std::string::npos ? existing : existing.substr(slash + 1);
    rest = rest.empty() ? name : joined(name, rest);
    if (slash == std::string::npos) existing = ".";
    else existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
}

// The slash added to `outer` keeps /a/bc from counting as below /a/b. `outer` must not be empty,
// since its last character is read.
bool lies_within(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  const std::string prefix = outer.back() == '/' ? outer : outer + "/";
  return inner.compare(0, prefix.size(), prefix) == 0;
}

TreeWalk::TreeWalk(const std::string& root) : m_root(root), m_root_real(real_path(root)) {}

// Lists the whole folder and closes it before pushing it, so no directory handle stays open while
// the walk is deeper down. On failure nothing is pushed and `failure` is filled in for the caller
// to hand out.
bool TreeWalk::enter(const std::string& path, const std::string& relative, WalkEntry& failure) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    failure.kind = WalkEntry::unreadable;
    failure.path = path;
    failure.relative = relative;
    failure.reason = std::string("the folder cannot be listed: ") + std::strerror(errno);
    return false;
  }
  Folder folder;
  folder.path = path;
  folder.relative = relative;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) folder.names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(folder.names.begin(), folder.names.end());
  m_stack.push_back(std::move(folder));
  return true;
}

std::string TreeWalk::link_reason(const std::string& path) const {
  char target[PATH_MAX];
  // readlink writes no terminator, so the text is built from the returned length.
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  const std::string shown = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
  const std::string real = real_path(path);
  if (real.empty()) return "a symbolic link to " + shown + ", which does not exist; not followed";
  if (!m_root_real.empty() && lies_within(real, m_root_real))
    return "a symbolic link to " + shown + " inside the folder; not followed: its target is listed where it lies";
  return "a symbolic link to " + shown + " out of the folder; not followed";
}

bool TreeWalk::next(WalkEntry& entry) {
  entry = WalkEntry{};
  if (!m_started) {
    m_started = true;
    struct stat info {};
    // stat follows a link given as the root; the entries below use lstat, so links there are seen
    // as links.
    if (::stat(m_root.c_str(), &info) != 0) {
      entry.kind = WalkEntry::unreadable;
      entry.path = m_root;
      entry.reason = std::strerror(errno);
      return true;
    }
    if (!S_ISDIR(info.st_mode)) {
      entry.kind = S_ISREG(info.st_mode) ? WalkEntry::file : WalkEntry::skipped;
      entry.path = m_root;
      const std::size_t slash = m_root.find_last_of('/');
      entry.relative = slash == std::string::npos ? m_root : m_root.substr(slash + 1);
      m_root_name.assign(1, entry.relative);
      if (!S_ISREG(info.st_mode)) entry.reason = kind_of(info.st_mode);
      return true;
    }
    // A root that cannot be listed is the walk's one entry: the stack stays empty and the
    // following call returns false.
    if (!enter(m_root, "", entry)) return true;
  }
  while (!m_stack.empty()) {
    Folder& top = m_stack.back();
    if (top.next == top.names.size()) {
      m_stack.pop_back();
      continue;
    }
    // The place moves on before the entry is examined, so one that fails is not met again.
    const std::string& name = top.names[top.next++];  // kept: sibling_names
    const std::string path = joined(top.path, name);
    const std::string relative = joined(top.relative, name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      // Gone since the folder was listed.
      entry.kind = WalkEntry::unreadable;
      entry.path = path;
      entry.relative = relative;
      entry.reason = std::strerror(errno);
      return true;
    }
    if (S_ISDIR(info.st_mode)) {
      // A push may move the folders on the stack, so `top` must not be used after this call;
      // `path` and `relative` are copies.
      if (!enter(path, relative, entry)) return true;
      continue;
    }
    entry.path = path;
    entry.relative = relative;
    if (S_ISREG(info.st_mode)) {
      entry.kind = WalkEntry::file;
    } else {
      entry.kind = WalkEntry::skipped;
      entry.reason = S_ISLNK(info.st_mode) ? link_reason(path) : kind_of(info.st_mode);
    }
    return true;
  }
  return false;
}

// Relies on next leaving the entry's folder on top of the stack: finished subfolders are popped
// before a further name is taken from their parent.
const std::vector<std::string>& TreeWalk::sibling_names() const noexcept {
  return m_stack.empty() ? m_root_name : m_stack.back().names;
}

const std::vector<std::string>& TreeWalks::sibling_names() const noexcept {
  static const std::vector<std::string> none;
  return m_walk.empty() ? none : m_walk.back().sibling_names();
}

bool TreeWalks::next(WalkEntry& entry) {
  while (m_index < m_roots.size()) {
    // A walk is made only when its root's turn comes and is dropped at its end, so one at most
    // exists.
    if (m_walk.empty()) m_walk.emplace_back(m_roots[m_index]);
    if (m_walk.back().next(entry)) return true;
    m_walk.clear();
    ++m_index;
  }
  return false;
}

}  // namespace vdafs
