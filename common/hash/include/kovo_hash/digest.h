// The 32-byte digest type shared by BLAKE3 and SHA-256, and its hex form.
//
//   std::string hex = kovo::hash::to_hex(kovo::hash::sha256("abc"));
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kovo::hash {

using Digest256 = std::array<std::uint8_t, 32>;

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace kovo::hash
