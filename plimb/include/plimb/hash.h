// The two published MurmurHash functions the runtime depends on: the 128-bit
// x64 variant of MurmurHash3 (hash embeddings) and MurmurHash64A (symbol ids).
// Both read their blocks little-endian, so results are the same on every host.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace kovo::plimb {

// MurmurHash3_x64_128: returns (h1, h2).
std::pair<uint64_t, uint64_t> murmurhash3_x64_128(std::string_view key, uint64_t seed);

// MurmurHash64A.
uint64_t murmurhash64a(std::string_view key, uint64_t seed);

}  // namespace kovo::plimb
