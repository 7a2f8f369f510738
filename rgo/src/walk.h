// The folder walk that collects the files a search will read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "rgo/glob.h"

namespace rgo {

struct WalkRules {
  std::uint64_t max_depth;
  const GlobSet& include;
  const GlobSet& exclude;
  bool skip_hidden;
};

enum class WalkEnd { Done, Cancelled };

// Depth-first over each root in order, entries in the order the file system
// lists them, symbolic links never followed below a root. Appends every
// regular file that the rules select to `files`. Errors of the walk (missing
// paths, unreadable folders) are skipped. Returns Cancelled as soon as it sees
// `cancel` set.
WalkEnd collect_files(const std::vector<std::filesystem::path>& roots, const WalkRules& rules,
                      const std::atomic<bool>& cancel, std::vector<std::filesystem::path>& files);

}  // namespace rgo
