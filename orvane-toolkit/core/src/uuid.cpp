/*
 * Generates, parses and formats Uuid values through the kovo random and UUID helpers, and hashes
 * them so that equal bytes always give equal hashes.
 */
#include "orvane_core/uuid.h"
#include "common/random/random.h"

#include <cstdlib>
#include <cstring>

namespace orvane {

Uuid Uuid::random_v4() {
  Uuid id;
  if (kovo::random::fill_uuid_v4(id.bytes) != 0) std::abort();
  return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  auto parsed = kovo::random::parse_uuid(text);
  if (!parsed) return std::nullopt;
  Uuid id;
  id.bytes = *parsed;
  return id;
}

bool Uuid::is_nil() const {
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

std::string Uuid::to_string() const { return kovo::random::format_uuid(bytes); }

// Reads the two 8-byte halves with memcpy, so alignment does not matter, and multiplies the second
// before the XOR. The result depends on the host's byte order.
std::size_t UuidHash::operator()(const Uuid& id) const {
  std::uint64_t a, b;
  std::memcpy(&a, id.bytes.data(), 8);
  std::memcpy(&b, id.bytes.data() + 8, 8);
  return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

}  // namespace orvane
