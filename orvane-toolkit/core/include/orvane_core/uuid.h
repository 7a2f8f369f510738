// 16-byte UUIDs: the identities of chunks, sources and notebooks.
//
// Stored as 36-character lower-case hyphenated text; parsed from that form,
// 32 bare hexadecimal digits, the braced form and the urn:uuid: form.
//
//   orvane::Uuid id = orvane::Uuid::random_v4();
//   std::string text = id.to_string();  // "1b4e28ba-2fa1-41d2-883f-0016d3cca427"
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static Uuid nil() { return {}; }
  // Version 4 from getrandom(2). The process cannot go on without ids, so a
  // random source that fails for good aborts (it never does on Linux >= 3.17).
  static Uuid random_v4();
  static std::optional<Uuid> parse(std::string_view text);

  bool is_nil() const;
  std::string to_string() const;
  auto operator<=>(const Uuid&) const = default;
};

struct UuidHash {
  std::size_t operator()(const Uuid& id) const;
};

}  // namespace orvane
