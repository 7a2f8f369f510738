/*
 * Computes BLAKE3 hashes of input fed all at once or in pieces. Input is cut into 1024-byte chunks
 * of 64-byte blocks, and each chunk is compressed block by block into an 8-word chaining value.
 * Completed chunks are merged pairwise into parent nodes on a stack of chaining values. The last
 * block of the current chunk stays buffered until more input shows it is not final, so finish_xof
 * can flag it as the chunk end and, when it is the top of the whole tree, as the root. Output
 * keeps the inputs of a node's final compression so the root can be re-run for any number of
 * output bytes.
 */
#include "kovo_hash/blake3.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kovo::hash {

namespace {

using Words8 = std::array<std::uint32_t, 8>;
using Words16 = std::array<std::uint32_t, 16>;

// Starting chaining value of every chunk, the chaining value of every parent node, and the source
// of state words 8 to 11 in each compression.
constexpr Words8 kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                       0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
// Reorders the 16 message words between rounds; it is applied six times over the seven rounds.
constexpr std::array<std::uint8_t, 16> PERMUTATION = {2, 6, 3, 10, 7, 0, 4, 13,
                                                      1, 11, 12, 5, 9, 14, 15, 8};
// Distinct bits, so they combine with |; kRoot is added only in root_bytes.
constexpr std::uint32_t kChunkStart = 1;
constexpr std::uint32_t kChunkEnd = 2;
constexpr std::uint32_t kParent = 4;
constexpr std::uint32_t kRoot = 8;
constexpr std::size_t kBlockLen = 64;
constexpr std::size_t kChunkLen = 1024;

// Mixes four state words with two message words by add, xor and rotate; in compress, the column
// calls and then the diagonal calls each touch every state word once.
inline void g(Words16& s, int a, int b, int c, int d, std::uint32_t mx, std::uint32_t my) {
  s[a] = s[a] + s[b] + mx;
  s[d] = std::rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = std::rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = std::rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = std::rotr(s[b] ^ s[c], 7);
}

// Returns all 16 state words. The first 8 are the new chaining value; the second 8, also xored
// with the input cv, are the extra output words that root_bytes reads. The 64-bit counter enters
// as its low word, then its high word.
Words16 compress(const Words8& cv, const Words16& block, std::uint64_t counter,
                 std::uint32_t block_len, std::uint32_t flags) {
  Words16 s = {cv[0], cv[1], cv[2], cv[3], cv[4], cv[5], cv[6], cv[7],
               kIv[0], kIv[1], kIv[2], kIv[3], static_cast<std::uint32_t>(counter),
               static_cast<std::uint32_t>(counter >> 32), block_len, flags};
  Words16 m = block;
  for (int round = 0; round < 7; ++round) {
    g(s, 0, 4, 8, 12, m[0], m[1]);
    g(s, 1, 5, 9, 13, m[2], m[3]);
    g(s, 2, 6, 10, 14, m[4], m[5]);
    g(s, 3, 7, 11, 15, m[6], m[7]);
    g(s, 0, 5, 10, 15, m[8], m[9]);
    g(s, 1, 6, 11, 12, m[10], m[11]);
    g(s, 2, 7, 8, 13, m[12], m[13]);
    g(s, 3, 4, 9, 14, m[14], m[15]);
    if (round < 6) {
      Words16 p;
      for (int i = 0; i < 16; ++i) p[i] = m[PERMUTATION[i]];
      m = p;
    }
  }
  for (int i = 0; i < 8; ++i) {
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

// Reads 64 bytes as 16 little-endian words whatever the host byte order, so bytes 01 02 03 04 give
// word 0x04030201.
Words16 words_of(const std::uint8_t* block) {
  Words16 w;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* p = block + 4 * i;
    w[i] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  }
  return w;
}

Words8 first8(const Words16& s) {
  Words8 out;
  std::copy_n(s.begin(), 8, out.begin());
  return out;
}

// The inputs of the last compression of a node, kept so that the root can be
// re-run with the kRoot flag and any output block counter.
struct Output {
  Words8 cv;
  Words16 block;
  std::uint64_t counter;
  std::uint32_t block_len;
  std::uint32_t flags;

  Words8 chaining_value() const { return first8(compress(cv, block, counter, block_len, flags)); }

  // Emits 64 bytes per compression, raising the output block counter each time and writing each
  // word low byte first; 131 bytes take counters 0, 1 and 2 and keep 3 bytes of the last block.
  void root_bytes(std::span<std::uint8_t> out) const {
    std::uint64_t block_counter = 0;
    for (std::size_t at = 0; at < out.size(); ++block_counter) {
      const Words16 w = compress(cv, block, block_counter, block_len, flags | kRoot);
      for (std::size_t i = 0; i < 16 && at < out.size(); ++i) {
        for (int k = 0; k < 4 && at < out.size(); ++k) out[at++] = static_cast<std::uint8_t>(w[i] >> (8 * k));
      }
    }
  }
};

// A parent's block is the left child's chaining value followed by the right's, so it is always a
// full 64-byte block with counter 0.
Output parent_output(const Words8& left, const Words8& right) {
  Words16 block;
  std::copy(left.begin(), left.end(), block.begin());
  std::copy(right.begin(), right.end(), block.begin() + 8);
  return Output{kIv, block, 0, kBlockLen, kParent};
}

}  // namespace

Blake3Hasher::Blake3Hasher() { chunk_.cv = kIv; }

// total_chunks counts chunks including this one. For the 4th chunk (binary 100) it merges twice:
// first with the 3rd chunk's cv, then with the parent of chunks 1 and 2. That leaves one cv for
// the four-chunk subtree.
void Blake3Hasher::push_chunk_cv(std::array<std::uint32_t, 8> cv, std::uint64_t total_chunks) {
  // Each trailing zero bit of the chunk count closes one complete subtree.
  while ((total_chunks & 1) == 0) {
    cv = parent_output(cv_stack_.back(), cv).chaining_value();
    cv_stack_.pop_back();
    total_chunks >>= 1;
  }
  cv_stack_.push_back(cv);
}

void Blake3Hasher::update(std::span<const std::uint8_t> data) {
  std::size_t at = 0;
  while (at < data.size()) {
    if (chunk_.len() == kChunkLen) {
      // The chunk is complete and more input follows: it cannot be the root.
      const Output out{chunk_.cv, words_of(chunk_.block.data()), chunk_.chunk_counter,
                       chunk_.block_len, kChunkEnd};
      // Counts the finished chunk for the merge and becomes the next chunk's counter, so each
      // chunk's compressions carry its index.
      const std::uint64_t total = chunk_.chunk_counter + 1;
      push_chunk_cv(out.chaining_value(), total);
      chunk_ = ChunkState{};
      chunk_.cv = kIv;
      chunk_.chunk_counter = total;
    }
    // A full block is compressed only when more bytes arrive, so the input's final block always
    // stays buffered for finish_xof. The first block of a chunk gets kChunkStart.
    if (chunk_.block_len == kBlockLen) {
      const std::uint32_t flags = chunk_.blocks_compressed == 0 ? kChunkStart : 0;
      chunk_.cv = first8(compress(chunk_.cv, words_of(chunk_.block.data()), chunk_.chunk_counter,
                                  kBlockLen, flags));
      ++chunk_.blocks_compressed;
      // Zeroing keeps stale bytes out of a later short final block, since words_of always reads
      // all 64 bytes.
      chunk_.block.fill(0);
      chunk_.block_len = 0;
    }
    // Takes at most the room left in the block. With 10 bytes buffered and 100 incoming it takes
    // 54, and the rest waits for the next pass.
    const std::size_t take = std::min(kBlockLen - chunk_.block_len, data.size() - at);
    std::memcpy(chunk_.block.data() + chunk_.block_len, data.data() + at, take);
    chunk_.block_len = static_cast<std::uint8_t>(chunk_.block_len + take);
    at += take;
  }
}

// The buffered chunk, possibly partial or empty, is the rightmost leaf. Folding it into the
// stacked cvs from the top down gives the root's Output without changing the hasher, so more
// updates and finishes may follow. With no input at all it is one empty block flagged as both
// start and end.
void Blake3Hasher::finish_xof(std::span<std::uint8_t> out) const {
  const std::uint32_t start = chunk_.blocks_compressed == 0 ? kChunkStart : 0;
  Output output{chunk_.cv, words_of(chunk_.block.data()), chunk_.chunk_counter, chunk_.block_len,
                start | kChunkEnd};
  for (std::size_t i = cv_stack_.size(); i > 0; --i) {
    output = parent_output(cv_stack_[i - 1], output.chaining_value());
  }
  output.root_bytes(out);
}

// The first 32 bytes of the extended output.
Digest256 Blake3Hasher::finish() const {
  Digest256 d{};
  finish_xof(d);
  return d;
}

Digest256 blake3(std::span<const std::uint8_t> data) {
  Blake3Hasher h;
  h.update(data);
  return h.finish();
}

Digest256 blake3(std::string_view data) {
  Blake3Hasher h;
  h.update(data);
  return h.finish();
}

}  // namespace kovo::hash
