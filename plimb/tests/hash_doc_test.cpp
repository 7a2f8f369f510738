/*
 * Checks the two MurmurHash functions against SMHasher's verification values. Checks that
 * symbol_id uses its fixed table first and otherwise falls back to murmurhash64a with seed 1.
 * Checks that doc_entities joins tokens into entity spans from their IOB codes, reading label
 * names from one table and entity ids from another.
 */
#include <gtest/gtest.h>

#include "plimb/doc.h"
#include "plimb/hash.h"

namespace {

using namespace kovo::plimb;

// The verification value that SMHasher publishes for each hash: hash the keys
// {}, {0}, {0,1}, ... {0..254} with seeds 256, 255, ... 2, then hash the
// concatenated results with seed 0 and read the first four bytes.
template <class Hash>
uint32_t verification(size_t bytes, Hash hash) {
  // The key holds bytes 0..255, so the prefix of length i is exactly {0..i-1}.
  std::string key(256, '\0');
  std::string hashes(bytes * 256, '\0');
  for (int i = 0; i < 256; ++i) {
    key[i] = static_cast<char>(i);
    // Each result lands at offset i*bytes, so the concatenation is ordered by key length. The seed
    // runs from 256 down to 1.
    hash(std::string_view(key.data(), i), 256 - i, &hashes[i * bytes]);
  }
  std::string final(bytes, '\0');
  hash(hashes, 0, final.data());
  // The fourth byte is widened to uint32_t before the 24-bit shift. A promoted int cannot hold
  // 0xFF000000.
  return static_cast<uint8_t>(final[0]) | static_cast<uint8_t>(final[1]) << 8 |
         static_cast<uint8_t>(final[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(final[3])) << 24;
}

// Writes the eight bytes low byte first, the little-endian layout the verification concatenates.
void put_le(char* out, uint64_t v) {
  for (int b = 0; b < 8; ++b) out[b] = static_cast<char>(v >> (8 * b));
}

TEST(Hash, MurmurHash3x64_128MatchesThePublishedVerificationValue) {
  uint32_t v = verification(16, [](std::string_view k, uint32_t seed, char* out) {
    auto [h1, h2] = murmurhash3_x64_128(k, seed);
    put_le(out, h1);
    put_le(out + 8, h2);
  });
  EXPECT_EQ(v, 0x6384BA69u);
  // Empty input with seed 0 hashes to zero in both halves.
  EXPECT_EQ(murmurhash3_x64_128("", 0), std::make_pair(uint64_t{0}, uint64_t{0}));
}

TEST(Hash, MurmurHash64AMatchesThePublishedVerificationValue) {
  // murmurhash64a yields one 64-bit word, so each key takes 8 bytes.
  uint32_t v = verification(8, [](std::string_view k, uint32_t seed, char* out) { put_le(out, murmurhash64a(k, seed)); });
  EXPECT_EQ(v, 0x1F0D3804u);
}

TEST(SymbolId, FixedTablesAndHashedTexts) {
  struct Case {
    const char* text;
    uint64_t id;
  };
  // Lookups are case-sensitive ("ORG" is 383, "org" is hashed). "FLAGn" maps to n for 19..63, and
  // a leading '+' is accepted. "DEPRECATEDn" maps to 103+n for 001..276, so 276 gives 379.
  for (const Case& c : std::initializer_list<Case>{
           {"", 0},           {"IS_ALPHA", 1},       {"IS_CURRENCY", 18},   {"FLAG19", 19},   {"FLAG63", 63},
           {"FLAG+19", 19},   {"ID", 64},            {"POS", 74},           {"SENT_START", 80}, {"ADJ", 84},
           {"DET", 90},       {"PUNCT", 97},         {"VERB", 100},         {"SPACE", 103},   {"DEPRECATED001", 104},
           {"DEPRECATED276", 379}, {"DEPRECATED+01", 104}, {"PERSON", 380}, {"LANGUAGE", 389}, {"ORG", 383},
           {"CARDINAL", 397}, {"acomp", 398},        {"ccomp", 408},        {"hmod", 418},    {"npadvmod", 428},
           {"pcomp", 438},    {"rcmod", 448},        {"root", 449},         {"acl", 451},     {"ENT_KB_ID", 452},
           {"_", 456}}) {
    EXPECT_EQ(symbol_id(c.text), c.id) << c.text;
  }
  // Each of these near-misses (a leading zero, out of range, too short, wrong case) falls back to
  // the hash. Each lands above 456, the largest fixed id.
  for (const char* hashed : {"org", "FLAG64", "FLAG019", "FLAG", "FLAG+", "DEPRECATED277", "DEPRECATED000",
                             "DEPRECATED1", "ROOT"}) {
    EXPECT_EQ(symbol_id(hashed), murmurhash64a(hashed, 1)) << hashed;
    EXPECT_GT(symbol_id(hashed), 456u) << hashed;
  }
}

// IOB codes as used here: 3 opens an entity, 1 continues one.
DocToken token(std::string text, uint64_t idx, uint8_t iob, uint64_t type, bool space = true, uint64_t ent_id = 0) {
  DocToken t;
  t.text = std::move(text);
  t.idx = idx;
  t.ent_iob = iob;
  t.ent_type = type;
  t.whitespace = space;
  t.ent_id = ent_id;
  return t;
}

TEST(DocEntities, ReadsSpansOffTheTokens) {
  const IdTable labels = {{383, "ORG"}};
  const IdTable ids = {{symbol_id("acme"), "acme"}};
  // "Acme"+" "+"Corp" spans characters 0..9 and tokens 0..2, and takes its ent_id from the first
  // token. "x" has type 0 and yields no entity. "y" continues nothing and is dropped.
  Doc doc = {token("Acme", 0, 3, 383, true, symbol_id("acme")), token("Corp", 5, 1, 383, true),
             token("x", 10, 3, 0), token("y", 12, 1, 383), token("a", 14, 3, 383), token("b", 16, 3, 383, false),
             token("c", 17, 3, 999, true)};
  auto ents = doc_entities(doc, labels, ids);
  ASSERT_EQ(ents.size(), 4u);
  EXPECT_EQ(ents[0], (DocEntity{"Acme Corp", "ORG", std::string("acme"), 0, 2, 0, 9}));
  EXPECT_EQ(ents[1].text, "a");  // two adjacent begins stay two entities
  EXPECT_EQ(ents[2].text, "b");
  EXPECT_EQ(ents[3].label, "999");  // unknown label id: its decimal digits
  // "c" starts at 17 and is one character long, so it ends at 18.
  EXPECT_EQ(ents[3].end_char, 18u);
}

TEST(DocEntities, WhitespaceOnlyBetweenTokens) {
  const IdTable labels = {{383, "ORG"}};
  // idx counts characters, not UTF-8 bytes: "都" sits at 2 and ends at 3. The first token's
  // whitespace=false joins the two texts with no space.
  Doc joined = {token("東京", 0, 3, 383, false), token("都", 2, 1, 383, true)};
  EXPECT_EQ(doc_entities(joined, labels, {})[0].text, "東京都");
  EXPECT_EQ(doc_entities(joined, labels, {})[0].end_char, 3u);
}

}  // namespace
