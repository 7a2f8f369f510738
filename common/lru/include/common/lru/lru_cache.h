// LruCache: a size-bounded least-recently-used map.
//
// Ownership: owns its keys and values.
// Thread safety: none; every process-wide cache built on it wraps one of
// these in a mutex of its own.
//
//   LruCache<int, std::string> c(2);
//   c.put(1, "a");
//   if (std::string* v = c.get(1)) { ... }   // 1 is now the most recent
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace kovo {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class LruCache {
 public:
  // REQUIRES: capacity > 0
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

  // The value under key, made most recently used; nullptr when absent. The
  // pointer is valid until the next put().
  V* get(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }

  // Inserts or replaces; a full cache first drops its least recently used entry.
  void put(K key, V value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    if (order_.size() >= capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(std::move(key), std::move(value));
    index_.emplace(order_.front().first, order_.begin());
  }

  void clear() {
    index_.clear();
    order_.clear();
  }
  std::size_t size() const { return order_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  using Entry = std::pair<K, V>;
  std::size_t capacity_;
  std::list<Entry> order_;
  std::unordered_map<K, typename std::list<Entry>::iterator, Hash, Eq> index_;
};

}  // namespace kovo
