#include "orvane_core/uuid.h"
#include "common/random/random.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace orvane {
namespace {

bool hex_byte(const char* two, std::uint8_t& out) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(two, two + 2, value, 16);
  if (ec != std::errc() || end != two + 2) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace

Uuid Uuid::random_v4() {
  Uuid id;
  if (kovo::random::fill_uuid_v4(id.bytes) != 0) std::abort();
  return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() == 45 && text.substr(0, 9) == "urn:uuid:") text.remove_prefix(9);
  else if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < 36; ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash != (text[i] == '-')) return std::nullopt;
      if (!dash) digits.push_back(text[i]);
    }
  } else if (text.size() == 32) {
    digits = std::string(text);
  } else {
    return std::nullopt;
  }
  Uuid id;
  for (std::size_t i = 0; i < 16; ++i) {
    if (digits[2 * i] == '+' || digits[2 * i] == '-' || !hex_byte(digits.data() + 2 * i, id.bytes[i]))
      return std::nullopt;
  }
  return id;
}

bool Uuid::is_nil() const {
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

std::string Uuid::to_string() const { return kovo::random::format_uuid(bytes); }

std::size_t UuidHash::operator()(const Uuid& id) const {
  std::uint64_t a, b;
  std::memcpy(&a, id.bytes.data(), 8);
  std::memcpy(&b, id.bytes.data() + 8, 8);
  return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

}  // namespace orvane
