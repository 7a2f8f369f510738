#include "walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>

#include "kovo_unicode/utf.h"

namespace rgo {
namespace {

enum class EntryType { File, Folder, Other };

struct Entry {
  std::string name;
  unsigned char d_type;
};

// One open level of the walk. The listing is read whole when the folder is
// entered so that no directory handle stays open across levels (deep trees
// would otherwise run out of descriptors).
struct Frame {
  std::filesystem::path folder;
  std::uint64_t depth;
  dev_t dev;
  ino_t ino;
  std::vector<Entry> entries;
  std::size_t next = 0;
};

EntryType type_of(const std::filesystem::path& path, unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return EntryType::File;
    case DT_DIR: return EntryType::Folder;
    case DT_UNKNOWN: break;
    default: return EntryType::Other;  // links, FIFOs, devices, sockets
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return EntryType::Other;
  if (S_ISREG(st.st_mode)) return EntryType::File;
  if (S_ISDIR(st.st_mode)) return EntryType::Folder;
  return EntryType::Other;
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool list_folder(Frame& frame) {
  std::unique_ptr<DIR, CloseDir> dir(::opendir(frame.folder.c_str()));
  if (!dir) return false;
  struct stat st {};
  if (::fstat(::dirfd(dir.get()), &st) != 0) return false;
  frame.dev = st.st_dev;
  frame.ino = st.st_ino;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    frame.entries.push_back({std::string(name), e->d_type});
  }
  return true;
}

// Bind mounts can make a folder its own descendant; such a folder is not
// entered again, so the walk ends even with an unbounded depth.
bool on_stack(const std::vector<Frame>& stack, const Frame& frame) {
  for (const Frame& f : stack) {
    if (f.dev == frame.dev && f.ino == frame.ino) return true;
  }
  return false;
}

}  // namespace

WalkEnd collect_files(const std::vector<std::filesystem::path>& roots, const WalkRules& rules,
                      const std::atomic<bool>& cancel, std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& root : roots) {
    if (cancel.load(std::memory_order_relaxed)) return WalkEnd::Cancelled;
    // The given path itself is taken through a link, as a user would expect
    // when naming a linked folder; it is never tested against the exclude
    // set or the hidden rule.
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      const std::string text = kovo::unicode::sanitize_utf8(root.native());
      if (rules.include.is_match(text) && !rules.exclude.is_match(text)) files.push_back(root);
      continue;
    }
    if (!S_ISDIR(st.st_mode) || rules.max_depth == 0) continue;

    std::vector<Frame> stack;
    Frame top{root, 0, 0, 0, {}};
    if (!list_folder(top)) continue;
    stack.push_back(std::move(top));
    while (!stack.empty()) {
      if (cancel.load(std::memory_order_relaxed)) return WalkEnd::Cancelled;
      Frame& frame = stack.back();
      if (frame.next == frame.entries.size()) {
        stack.pop_back();
        continue;
      }
      const Entry& entry = frame.entries[frame.next++];
      std::filesystem::path path = frame.folder / entry.name;
      const std::uint64_t depth = frame.depth + 1;
      const std::string text = kovo::unicode::sanitize_utf8(path.native());
      if (rules.exclude.is_match(text)) continue;
      if (rules.skip_hidden && entry.name.front() == '.') continue;
      const EntryType type = type_of(path, entry.d_type);
      if (type == EntryType::File) {
        if (rules.include.is_match(text)) files.push_back(std::move(path));
      } else if (type == EntryType::Folder && depth < rules.max_depth) {
        Frame child{std::move(path), depth, 0, 0, {}};
        if (!list_folder(child) || on_stack(stack, child)) continue;
        stack.push_back(std::move(child));  // invalidates `frame`
      }
    }
  }
  return WalkEnd::Done;
}

}  // namespace rgo
