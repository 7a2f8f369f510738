#include "box_client/json_map.h"

#include "common/random/random.h"
#include "kovo_hash/siphash.h"

namespace kovo::box {

namespace {

// Per-thread keys: drawn from the kernel once, then the first half is stepped
// for every new map so that two maps never share a key.
struct ThreadKeys {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
  ThreadKeys() {
    // Without the kernel's source the order is still unpredictable enough
    // for a map that is not a security boundary on its own.
    uint64_t words[2];
    kovo::random::fill_seed(words);
    k0 = words[0];
    k1 = words[1];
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
