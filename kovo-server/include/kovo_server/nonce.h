#pragma once
// Bearer tokens: 32 bytes from the operating system's cryptographic random
// source, written as 64 lowercase hexadecimal characters.
//
// Thread safety: all functions may be called from any thread.
//
//   auto drawn = kovo_server::generate_nonce();
//   if (!drawn.ok()) { fail(drawn.error().description()); }
//   kovo_server::SharedToken token = drawn.value();
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "common/result/result.h"

namespace kovo_server {

// Shared, immutable token text; copies raise a reference count only.
using SharedToken = std::shared_ptr<const std::string>;

inline constexpr std::size_t kNonceBytes = 32;

// The random source could deliver no bytes.
struct EntropyError {
  int error_number = 0;  // errno of the failing call
  std::string description() const;
};

// getrandom(2), falling back to /dev/urandom only when the system call is
// missing. Never returns fewer than 32 bytes on success.
kovo::Result<SharedToken, EntropyError> generate_nonce();

// Writes `prefix`, `token` and one line feed to standard output in a single
// write and returns once the line has left the process. Gives the errno of a
// failed write, or 0. A process without a standard output handle (EBADF)
// loses the line and gets 0, so start-up carries on.
int write_token_line(std::string_view prefix, std::string_view token);

}  // namespace kovo_server
