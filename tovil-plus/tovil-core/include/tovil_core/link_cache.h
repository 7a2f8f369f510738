// In-memory binary cache form of links, tokens and scopes: little-endian
// numbers, no padding, texts and lists prefixed by a u64 length or count,
// optional values behind a 0/1 tag byte, enumerations as u32.
//
//   std::vector<uint8_t> buf;
//   uint64_t size = 0;
//   tovil_core::link_cache_size(link, size);
//   buf.reserve(size);
//   tovil_core::write_link_cache(link, buf);
//   tovil_core::CacheReader r(buf);
//   tovil_core::CacheResult<tovil_core::Link> back = tovil_core::read_link_cache(r);
//
// The bytes are written and read by the same process; a reading error means
// the bytes were not written by these functions. Thread safety: pure.
#pragma once

#include "common/result/result.h"
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tovil_core/link.h"

namespace tovil_core {

enum class CacheErrorKind : uint8_t {
  UnexpectedEnd,     // fewer bytes left than the value needs
  InvalidFlag,       // a flag byte other than 0 and 1 (`byte`)
  InvalidOptionTag,  // a tag byte other than 0 and 1 (`byte`)
  InvalidText,       // not UTF-8 (`valid_up_to`, `error_len`)
  InvalidEnum,       // `value` at or above `count`
  TooDeep,           // links nested deeper than kMaxCachedLinkDepth
};

struct CacheError {
  CacheErrorKind kind = CacheErrorKind::UnexpectedEnd;
  uint8_t byte = 0;
  uint64_t valid_up_to = 0;
  std::optional<uint64_t> error_len;
  uint32_t value = 0;
  uint32_t count = 0;
  std::string to_string() const;
};

// Nested links (a token's link, whose tokens hold links) deeper than this are
// refused when reading, so a damaged buffer cannot exhaust the stack.
inline constexpr int kMaxCachedLinkDepth = 256;

template <class T>
using CacheResult = kovo::Result<T, CacheError>;

// A cursor over cached bytes. REQUIRES: the bytes outlive the reader.
class CacheReader {
 public:
  explicit CacheReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t position() const { return pos_; }
  uint64_t remaining() const { return bytes_.size() - pos_; }

  // Primitive reads; false with `error` set on failure.
  bool u64(uint64_t& out, CacheError& error);
  bool i32(int32_t& out, CacheError& error);
  bool flag(bool& out, CacheError& error);
  bool tag(bool& present, CacheError& error);
  bool enumeration(uint32_t count, uint32_t& out, CacheError& error);
  bool text(std::string& out, CacheError& error);

 private:
  bool take(size_t n, const uint8_t*& at, CacheError& error);
  std::span<const uint8_t> bytes_;
  uint64_t pos_ = 0;
};

void write_link_cache(const Link& link, std::vector<uint8_t>& out);
// Adds to `total` exactly the bytes write_link_cache appends for `link`.
void link_cache_size(const Link& link, uint64_t& total);
CacheResult<Link> read_link_cache(CacheReader& r);
// A u64 count, then that many links.
CacheResult<std::vector<Link>> read_link_vec_cache(CacheReader& r);

// The scopes one after another (the caller writes the count before them).
void write_scope_vec_cache(const std::vector<Scope>& scopes, std::vector<uint8_t>& out);
// Adds 8 for the count and the bytes of every scope.
void scope_vec_cache_size(const std::vector<Scope>& scopes, uint64_t& total);
// A u64 count, then that many scopes.
CacheResult<std::vector<Scope>> read_scope_cache(CacheReader& r);
CacheResult<std::string> read_cache_string(CacheReader& r);

void append_cache_u64(std::vector<uint8_t>& out, uint64_t v);

}  // namespace tovil_core
