#pragma once
// Bytes from the operating system's entropy source, for tokens, PKCE
// verifiers, OAuth states, UUIDs and multipart boundaries.
//
//   std::array<std::uint8_t, 32> key;
//   if (int err = kovo::random::fill(key); err != 0) { /* report err */ }
//
// Thread-safe; no state of its own.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kovo::random {

// Fills `out` from getrandom(2), retrying after signals, and from
// /dev/urandom where the kernel lacks getrandom. 0 on success, else the errno
// of the failure (EIO for an early end of /dev/urandom).
int fill(std::span<std::uint8_t> out);

}  // namespace kovo::random
