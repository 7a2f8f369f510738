// BLAKE3 hashing (the default, unkeyed mode) with extendable output.
//
// Thread safety: blake3() is pure; a Blake3Hasher belongs to one thread at a
// time. Input of any length is taken in pieces of any size.
//
//   kovo::hash::Digest256 d = kovo::hash::blake3("abc");
//   kovo::hash::Blake3Hasher h;
//   h.update(part1);
//   h.update(part2);
//   std::string hex = kovo::hash::to_hex(h.finish());
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kovo_hash/digest.h"

namespace kovo::hash {

class Blake3Hasher {
 public:
  Blake3Hasher();

  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data) {
    update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  }
  // The 32-byte digest of everything written so far; the hasher is unchanged.
  Digest256 finish() const;
  // The first out.size() bytes of the extendable output (its first 32 bytes
  // are the digest).
  void finish_xof(std::span<std::uint8_t> out) const;

 private:
  struct ChunkState {
    std::array<std::uint32_t, 8> cv;
    std::uint64_t chunk_counter = 0;
    std::array<std::uint8_t, 64> block{};
    std::uint8_t block_len = 0;
    std::uint8_t blocks_compressed = 0;
    std::size_t len() const { return std::size_t{blocks_compressed} * 64 + block_len; }
  };

  void push_chunk_cv(std::array<std::uint32_t, 8> cv, std::uint64_t total_chunks);

  ChunkState chunk_;
  // Chaining values of completed subtrees; at most one per bit of the chunk count.
  std::vector<std::array<std::uint32_t, 8>> cv_stack_;
};

Digest256 blake3(std::span<const std::uint8_t> data);
Digest256 blake3(std::string_view data);

}  // namespace kovo::hash
