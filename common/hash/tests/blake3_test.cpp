/*
 * Checks the BLAKE3 code against published digests for lengths around the 64-byte block and
 * 1024-byte chunk edges, and against a published extended output. It also checks that several
 * piece sizes give the same digest as one update, and compares with the b3sum tool on random data
 * when that tool is installed.
 */
#include "kovo_hash/blake3.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace kovo::hash {
namespace {

// The official vectors' input: byte i is i mod 251.
std::vector<std::uint8_t> vector_input(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

struct Vector {
  std::size_t input_len;
  const char* hash;
};

TEST(Blake3Test, OfficialVectors) {
  // Lengths sit just below, at and just above block and chunk multiples, so the lazy-flush and
  // subtree-merge paths in update and finish_xof all run; 102400 bytes is 100 chunks.
  const std::vector<Vector> cases = {
      {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
      {63, "e9bc37a594daad83be9470df7f7b3798297c3d834ce80ba85d6e207627b7db7b"},
      {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98"},
      {65, "de1e5fa0be70df6d2be8fffd0e99ceaa8eb6e8c93a63f2d8d1c30ecb6b263dee"},
      {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
      {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
      {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
      {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
      {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
      {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
      {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
      {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
      {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
      {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
      {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
      {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
      {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
      {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
  };
  for (const Vector& v : cases) {
    EXPECT_EQ(to_hex(blake3(vector_input(v.input_len))), v.hash) << "length " << v.input_len;
  }
}

TEST(Blake3Test, ExtendedOutputOfficialVector) {
  Blake3Hasher h;
  h.update(vector_input(1023));
  // 131 bytes needs three output blocks, the last cut after 3 bytes; its first 32 bytes equal the
  // 1023-byte digest above.
  std::vector<std::uint8_t> out(131);
  h.finish_xof(out);
  EXPECT_EQ(to_hex(out),
            "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11a182d27a591b05592b15607500e1e8"
            "dd56bc6c7fc063715b7a1d737df5bad3339c56778957d870eb9717b57ea3d9fb68d1b55127bba6a906a4a24bbd5acb"
            "2d123a37b28f9e9a81bbaae360d58f85e5fc9d75f7c370a0cc09b6522d9c8d822f2f28f485");
}

TEST(Blake3Test, PiecewiseEqualsWhole) {
  const std::vector<std::uint8_t> input = vector_input(5121);
  const Digest256 whole = blake3(input);
  // 5121 bytes is five full chunks plus one byte. Pieces below, at and above block and chunk sizes
  // put piece edges at many offsets, and sizes that do not divide 5121 end with a short piece
  // (1000 leaves 121).
  for (std::size_t piece : {1u, 63u, 64u, 65u, 1000u, 1024u, 4096u}) {
    Blake3Hasher h;
    for (std::size_t at = 0; at < input.size(); at += piece) {
      h.update(std::span(input).subspan(at, std::min(piece, input.size() - at)));
    }
    EXPECT_EQ(h.finish(), whole) << "piece " << piece;
  }
}

// The b3sum tool, when installed, is a second opinion on random inputs.
TEST(Blake3Test, AgreesWithB3sum) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum not installed";
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  // A fixed seed gives the same inputs on every run.
  std::mt19937 rng(7);
  for (std::size_t len : {0u, 1u, 1025u, 3000u, 65536u, 200001u}) {
    std::vector<std::uint8_t> data(len);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    // The process id in the name keeps parallel test runs from sharing a file.
    const std::filesystem::path file = dir / ("kovo_b3_" + std::to_string(::getpid()) + "_" + std::to_string(len));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    const std::string cmd = "b3sum --no-names '" + file.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[128] = {};
    // b3sum prints the 64 hex characters and then a line end, so only the first 64 characters are
    // compared.
    const std::size_t n = std::fread(buf, 1, sizeof(buf) - 1, p);
    pclose(p);
    std::filesystem::remove(file);
    EXPECT_EQ(std::string(buf, n).substr(0, 64), to_hex(blake3(data))) << "length " << len;
  }
}

}  // namespace
}  // namespace kovo::hash
