// The map that every Box record keeps its unlisted members in.
//
// A JsonMap goes from member name to the member's value exactly as read.
// It is a hash map keyed by SipHash-1-3 with a per-map random key: the key of
// each new map comes from a per-thread generator that is seeded from the
// kernel on first use, so member names chosen by the far side cannot force
// collisions, and the visiting order of the entries is not defined (it
// differs between maps and between runs).
//
//   kovo::box::JsonMap extra;
//   extra.insert_or_assign("collections", kovo::json::Value::array());
//
// Thread safety: a value type; const use from many threads is safe. Making a
// new map touches only the calling thread's generator.
#ifndef KOVO_BOX_CLIENT_JSON_MAP_H_
#define KOVO_BOX_CLIENT_JSON_MAP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json/value.h"

namespace kovo::box {

// Hashes member names with a key drawn when the hasher is made.
class RandomStateHash {
 public:
  using is_transparent = void;
  RandomStateHash();
  size_t operator()(std::string_view name) const;

 private:
  uint64_t k0_;
  uint64_t k1_;
};

class JsonMap : public std::unordered_map<std::string, json::Value, RandomStateHash, std::equal_to<>> {
 public:
  using unordered_map::unordered_map;

  // Two maps are equal when they hold the same names with equal values. Each
  // map hashes with its own key, so every name is looked up afresh in the
  // other map (the standard comparison may reuse one map's hash codes).
  friend bool operator==(const JsonMap& a, const JsonMap& b);
};

// Members that a record's decoder set aside, in the order met.
using PendingMembers = std::vector<std::pair<std::string, json::Value>>;

// Builds a record's `extra`: inserts in list order, so the later of two
// members with one name wins. Takes the values over.
JsonMap collect_extra_fields(PendingMembers&& pending);

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_JSON_MAP_H_
