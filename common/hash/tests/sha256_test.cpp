/*
 * Checks SHA-256 against published digests, and checks that a hasher keeps its state across a move
 * and stays usable after finish.
 */
#include "kovo_hash/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace kovo::hash {
namespace {

struct Vector {
  std::string input;
  std::string hex;
};

TEST(Sha256Test, PublishedVectors) {
  const std::vector<Vector> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : cases) EXPECT_EQ(to_hex(sha256(v.input)), v.hex);
}

TEST(Sha256Test, IncrementalAndMoved) {
  Sha256Hasher h;
  h.update("ab");
  Sha256Hasher moved = std::move(h);
  moved.update("c");
  EXPECT_EQ(moved.finish(), sha256("abc"));
  // After the finish above, moved still holds "abc", so this update completes the 56-byte message
  // of the third published vector.
  moved.update("dbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(to_hex(moved.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace kovo::hash
