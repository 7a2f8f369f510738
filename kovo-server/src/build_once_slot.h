#pragma once
// BuildOnceSlot<T>: a value built on first use by a blocking task, with at
// most one build running at a time.
//
// The passive-voice linter is not part of the background build of the lint
// state: it is built inside the first passive-voice check, on that check's
// blocking thread. Callers that arrive while a build runs wait for that build
// and take its value instead of starting another. A build that fails (or
// throws) leaves the slot empty; the next caller builds again. (The law-name
// linter, built by its own awaited task, uses the asynchronous BackgroundInit.)
//
//   BuildOnceSlot<PassiveVoiceFacade> slot;
//   auto got = slot.get_or_build([] { return build_passive_voice_facade(); });
//   if (auto* error = std::get_if<std::string>(&got)) fail(*error);
//
// Thread safety: get_or_build() may be called from any number of blocking-pool
// threads; it blocks while another caller builds. Never call it on a runtime
// worker thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace kovo_server {

template <typename T>
class BuildOnceSlot {
 public:
  using BuildResult = std::variant<std::shared_ptr<T>, std::string>;  // value, or the failure text

  BuildOnceSlot() = default;
  BuildOnceSlot(const BuildOnceSlot&) = delete;
  BuildOnceSlot& operator=(const BuildOnceSlot&) = delete;

  // The value, built by `build` when the slot is empty. An exception thrown by
  // `build` reaches this caller; the slot stays empty and usable.
  BuildResult get_or_build(const std::function<BuildResult()>& build) {
    if (auto value = current()) return value;
    // The single permit: later callers queue here while a build runs.
    std::lock_guard<std::mutex> permit(build_mutex_);
    if (auto value = current()) return value;  // built while we waited
    BuildResult built = build();
    if (auto* value = std::get_if<std::shared_ptr<T>>(&built)) {
      if (*value == nullptr) return std::string("build returned no value");
      std::lock_guard<std::mutex> guard(value_mutex_);
      value_ = *value;
    }
    return built;
  }

  // The value when one has been built, else nullptr.
  std::shared_ptr<T> current() const {
    std::lock_guard<std::mutex> guard(value_mutex_);
    return value_;
  }

 private:
  std::mutex build_mutex_;
  mutable std::mutex value_mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace kovo_server
