#include "box_client/json_map.h"

#include <sys/random.h>

#include <chrono>

#include "kovo_hash/siphash.h"

namespace kovo::box {

namespace {

// Per-thread keys: drawn from the kernel once, then the first half is stepped
// for every new map so that two maps never share a key.
struct ThreadKeys {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
  ThreadKeys() {
    uint64_t words[2];
    if (getrandom(words, sizeof words, 0) == static_cast<ssize_t>(sizeof words)) {
      k0 = words[0];
      k1 = words[1];
    } else {
      // Without the kernel's source the order is still unpredictable enough
      // for a map that is not a security boundary on its own.
      const auto t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      k0 = t ^ 0x9E3779B97F4A7C15ull;
      k1 = reinterpret_cast<uintptr_t>(this) ^ 0xBF58476D1CE4E5B9ull;
    }
  }
};

ThreadKeys& thread_keys() {
  thread_local ThreadKeys keys;
  return keys;
}

}  // namespace

RandomStateHash::RandomStateHash() {
  ThreadKeys& keys = thread_keys();
  k0_ = keys.k0++;
  k1_ = keys.k1;
}

size_t RandomStateHash::operator()(std::string_view name) const {
  return static_cast<size_t>(hash::siphash13(k0_, k1_, name));
}

bool operator==(const JsonMap& a, const JsonMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a) {
    auto it = b.find(name);
    if (it == b.end() || !(it->second == value)) return false;
  }
  return true;
}

JsonMap collect_extra_fields(PendingMembers&& pending) {
  JsonMap extra;
  extra.reserve(pending.size());
  for (auto& [name, value] : pending) extra.insert_or_assign(std::move(name), std::move(value));
  return extra;
}

}  // namespace kovo::box
