// A file turned into a link while a reader opens it, without relying on
// timing: through the opener's test seam, the first time open_regular_file
// is asked for a path whose file name is `name`'s, at `stage`, the file is
// moved aside (to "." + its name + ".was" + its extension beside it, a
// hidden name that keeps its kind) and `name` becomes a symbolic link to
// `target`. BeforeOpen plays a swap between a check of the name and the
// open; Opened a swap between the open and the reads.
//
// Installs the process-wide hook for its lifetime: one at a time.
//
//   kovo::fs::testing::SwapOnOpen swap(dir / "notes.txt", "/etc/passwd", kovo::fs::OpenStage::Opened);
//   ingest(dir / "notes.txt");
//   EXPECT_TRUE(swap.swapped());
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "kovo_fs/regular_file.h"

namespace kovo::fs::testing {

class SwapOnOpen {
 public:
  SwapOnOpen(std::filesystem::path name, std::filesystem::path target, OpenStage stage)
      : state_(std::make_shared<State>()) {
    set_open_hook([state = state_, name = std::move(name), target = std::move(target), stage](
                      const std::filesystem::path& asked, OpenStage now) {
      if (now != stage || asked.filename() != name.filename() || state->swapped.exchange(true)) return;
      std::filesystem::rename(name, moved_aside(name));
      std::filesystem::create_symlink(target, name);
    });
  }
  ~SwapOnOpen() { set_open_hook({}); }
  SwapOnOpen(const SwapOnOpen&) = delete;
  SwapOnOpen& operator=(const SwapOnOpen&) = delete;

  static std::filesystem::path moved_aside(const std::filesystem::path& name) {
    return name.parent_path() / ("." + name.stem().native() + ".was" + name.extension().native());
  }

  // Whether the swap has happened.
  bool swapped() const { return state_->swapped.load(); }

 private:
  struct State {
    std::atomic<bool> swapped{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace kovo::fs::testing
