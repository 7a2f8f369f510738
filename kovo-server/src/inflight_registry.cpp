#include "inflight_registry.h"

#include <bit>
#include <mutex>
#include <thread>

#include "common/log/log.h"
#include "common/random/random.h"
#include "kovo_hash/siphash.h"

namespace kovo_server {

namespace {

std::uint64_t random_word() {
  // Placement only gets less unpredictable without the kernel's source;
  // correctness does not depend on it.
  std::uint64_t word = 0;
  kovo::random::fill_seed({&word, 1});
  return word;
}

}  // namespace

std::size_t InflightRegistry::KeyHash::operator()(std::string_view key) const noexcept {
  return static_cast<std::size_t>(kovo::hash::siphash13(k0, k1, key));
}

InflightRegistry::InflightRegistry(std::size_t shards) : hash_{random_word(), random_word()} {
  if (shards == 0) shards = std::bit_ceil(std::max(1u, std::thread::hardware_concurrency()) * 4u);
  shards_.reserve(shards);
  for (std::size_t i = 0; i < shards; ++i) shards_.push_back(std::make_unique<Shard>(hash_));
}

InflightRegistry::Shard& InflightRegistry::shard_of(std::string_view id) {
  // The high bits pick the shard; the map inside uses the whole hash.
  const std::uint64_t h = kovo::hash::siphash13(hash_.k0, hash_.k1, id);
  return *shards_[static_cast<std::size_t>((h >> 32) % shards_.size())];
}

CancelToken InflightRegistry::register_request(std::string_view id) {
  Shard& shard = shard_of(id);
  {
    std::shared_lock lock(shard.mutex);
    if (auto it = shard.map.find(id); it != shard.map.end()) return it->second;
  }
  CancelToken fresh;
  std::string key(id);
  std::unique_lock lock(shard.mutex);
  // Another request may have entered the id meanwhile; the newer flag wins,
  // the older one stays valid for whoever holds it.
  shard.map.insert_or_assign(std::move(key), fresh);
  return fresh;
}

void InflightRegistry::cancel_request(std::string_view id) {
  Shard& shard = shard_of(id);
  std::unique_lock lock(shard.mutex);
  auto it = shard.map.find(id);
  if (it == shard.map.end()) it = shard.map.emplace(std::string(id), CancelToken()).first;
  it->second.cancel();
}

void InflightRegistry::remove_request(std::string_view id) {
  Shard& shard = shard_of(id);
  std::unordered_map<std::string, CancelToken, KeyHash, KeyEqual>::node_type removed;
  {
    std::unique_lock lock(shard.mutex);
    auto it = shard.map.find(id);
    if (it == shard.map.end()) return;
    removed = shard.map.extract(it);
  }
  // The id and the registry's handle are released here, outside the lock.
}

std::size_t InflightRegistry::size() const {
  std::size_t n = 0;
  for (const auto& shard : shards_) {
    std::shared_lock lock(shard->mutex);
    n += shard->map.size();
  }
  return n;
}

CancelGuard::CancelGuard(SharedInflightRegistry registry, std::string id, GuardEvent event)
    : registry_(std::move(registry)), id_(std::move(id)), event_(event) {}

CancelGuard::~CancelGuard() {
  if (!completed_) {
    registry_->cancel_request(id_);
    kovo::log::event(kovo::log::Level::Warn, event_.target, event_.message, {{event_.id_field, id_}});
  }
  registry_->remove_request(id_);
}

}  // namespace kovo_server
