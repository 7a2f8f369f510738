/*
 * Checks PosKeyTries, which stores registered position keys and answers whether a key, or a
 * position above a registered one, exists. Keys are written as strings and parsed with
 * TibboPosKey::from_key, and the exists and add helpers fail the test whenever an error comes
 * back. The last test calls trie_insert_path and trie_contains_path directly on dotted paths.
 */
#include <gtest/gtest.h>

#include "tovil_core/pos_key_tries.h"

namespace tovil_core {
namespace {

using halvren::TibboPosKey;

bool exists(const PosKeyTries& t, const std::string& key_text) {
  TibboPosKey key = TibboPosKey::from_key(key_text);
  PosKeyExists r = t.pos_key_exists(key);
  // pos_key_exists returns a variant, and anything other than a bool fails here and counts as
  // absent.
  EXPECT_TRUE(std::holds_alternative<bool>(r)) << key_text;
  return std::holds_alternative<bool>(r) && std::get<bool>(r);
}

void add(PosKeyTries& t, const std::string& key_text) {
  TibboPosKey key = TibboPosKey::from_key(key_text);
  // An empty optional from register_pos_key means success; the second argument is the key's own
  // string form.
  EXPECT_FALSE(t.register_pos_key(key, halvren::pos_key_to_string(key)).has_value()) << key_text;
}

TEST(PosKeyTries, ArticlesAndParagraphs) {
  PosKeyTries t;
  // Registering paragraph 3-2 makes article 3 exist too, but no item below it and no other
  // article.
  add(t, "h:h:::2:3-2");
  EXPECT_TRUE(exists(t, "h:h:::2:3"));
  EXPECT_TRUE(exists(t, "h:h:::2:3-2"));
  EXPECT_FALSE(exists(t, "h:h:::2:3-2-1"));
  EXPECT_FALSE(exists(t, "h:h:::2:4"));
  PosKeyTries article_only;
  // With only the article registered, its paragraphs are not found.
  add(article_only, "h:h:::2:3");
  EXPECT_TRUE(exists(article_only, "h:h:::2:3"));
  EXPECT_FALSE(exists(article_only, "h:h:::2:3-2"));
}

TEST(PosKeyTries, SupplementaryAndMainAreApart) {
  PosKeyTries t;
  // Keys whose second field is s and keys whose second field is h are kept apart, in both
  // directions.
  add(t, "h:s:::2:1");
  EXPECT_TRUE(exists(t, "h:s:::2:1"));
  EXPECT_FALSE(exists(t, "h:h:::2:1"));
  add(t, "h:h:::2:2");
  EXPECT_FALSE(exists(t, "h:s:::2:2"));
}

TEST(PosKeyTries, AmendmentProvisionsAsAWhole) {
  PosKeyTries t;
  EXPECT_FALSE(exists(t, "h:k:H417100010086::2:0"));
  // A last field of 0 asks for the code as a whole: it exists only after some key under the same
  // code is registered, and another code stays absent.
  add(t, "h:k:H417100010086::2:5");
  EXPECT_TRUE(exists(t, "h:k:H417100010086::2:5"));
  EXPECT_TRUE(exists(t, "h:k:H417100010086::2:0"));
  EXPECT_FALSE(exists(t, "h:k:H417100010086::2:6"));
  EXPECT_FALSE(exists(t, "h:k:H129100010089::2:0"));
}

TEST(PosKeyTries, FreeTextKeysCompareAfterNumeralNormalisation) {
  PosKeyTries t;
  // Kanji and Arabic numerals match after normalising, but a different soz_bunrui "y" does not.
  add(t, "h:b:::3:別表第一");
  EXPECT_TRUE(exists(t, "h:b:::3:別表第1"));
  EXPECT_TRUE(exists(t, "h:b:::3:別表第一"));
  EXPECT_FALSE(exists(t, "h:b:::3:別表第二"));
  EXPECT_FALSE(exists(t, "h:y:::3:別表第一"));
}

TEST(PosKeyTries, KeysOfUseZeroAreNeitherStoredNorFound) {
  PosKeyTries t;
  // A key of use 0 gives no error on registering, yet is not found afterwards.
  add(t, "h:A:::0:");
  EXPECT_FALSE(exists(t, "h:A:::0:"));
}

TEST(PosKeyTries, MissingDetailIsAnInternalError) {
  PosKeyTries t;
  TibboPosKey key = TibboPosKey::from_key("h:h:::2:3");
  // The string passed in has no detail field, so registering returns this message instead of
  // storing the key.
  auto err = t.register_pos_key(key, "h:h:::2");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message, "position key must contain a detail part");
}

TEST(PosKeyTries, PathsStopAtTrailingZeros) {
  PosKeyTrieNode root;
  // The path is stored only down to its last non-zero part, so depth 1 exists and depth 2 does
  // not.
  trie_insert_path(root, "3.0.0.0-2.0-0.0.0-0-0-0-0");
  EXPECT_TRUE(trie_contains_path(root, "3.0.0.0-2.0-0.0.0-0-0-0-0", 1));
  EXPECT_FALSE(trie_contains_path(root, "3.0.0.0-2.0-0.0.0-0-0-0-0", 2));
  PosKeyTrieNode zero;
  // An all-zero path still adds one child under the root, and that child has no children.
  trie_insert_path(zero, "0.0.0.0-0.0-0.0.0-0-0-0-0");
  EXPECT_EQ(zero.children.size(), 1u);
  EXPECT_TRUE(zero.children.begin()->second->children.empty());
}

}  // namespace
}  // namespace tovil_core
