#pragma once
// Bytes from the operating system's entropy source, for tokens, PKCE
// verifiers, OAuth states, UUIDs and multipart boundaries; seeds for hash
// keys and id generators; version-4 UUIDs, their text form and its parsing.
//
//   std::array<std::uint8_t, 32> key;
//   if (int err = kovo::random::fill(key); err != 0) { /* report err */ }
//
//   std::uint64_t seed[2];
//   kovo::random::fill_seed(seed);  // never fails
//
//   kovo::random::Uuid id;
//   if (kovo::random::fill_uuid_v4(id) == 0) log(kovo::random::format_uuid(id));
//   auto parsed = kovo::random::parse_uuid("{1b4e28ba-2fa1-41d2-883f-0016d3cca427}");
//
// Thread-safe; no state of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result/result.h"

namespace kovo::random {

// Fills `out` from getrandom(2), retrying after signals, and from
// /dev/urandom where the kernel lacks getrandom. 0 on success, else the errno
// of the failure (EIO for an early end of /dev/urandom).
int fill(std::span<std::uint8_t> out);

// Fills `out` for keys that must differ between runs and threads but need
// not be secret (hash-flooding keys, trace id generators): from fill(), or,
// when the kernel's source fails, from the clock, the thread and the address
// of `out`, so that a caller never has to stop for want of entropy.
void fill_seed(std::span<std::uint64_t> out);

using Uuid = std::array<std::uint8_t, 16>;

// A random (version 4, variant 1) UUID from fill(); 0 on success, else the
// errno that fill() gave, with `out` left unspecified.
int fill_uuid_v4(Uuid& out);

// The 36-character lower-case hyphenated form ("1b4e28ba-2fa1-41d2-…").
std::string format_uuid(const Uuid& id);

// The 16 bytes of a UUID written as 32 hexadecimal digits, as 8-4-4-4-12
// groups joined by "-", as those groups in braces, or as those groups after
// "urn:uuid:"; digits in either case. Otherwise a description of what is
// wrong ("invalid length: …", "invalid character: …", "invalid group …").
kovo::Result<Uuid, std::string> parse_uuid(std::string_view text);

}  // namespace kovo::random
