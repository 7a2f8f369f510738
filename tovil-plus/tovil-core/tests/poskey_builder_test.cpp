// Position keys built from position tokens, base keys and levels.
#include <gtest/gtest.h>

#include "link_test_util.h"
#include "tovil_core/exclude_words.h"
#include "tovil_core/pos_key_ops.h"
#include "tovil_core/poskey_builder.h"

namespace tovil_core {
namespace {

using namespace tovil_core::testing;
using halvren::DanrakuInfo;
using halvren::TibboPosKey;

TEST(PosKeyBuilder, DefaultKeyIsArticleOneParagraphOneItemOne) {
  TibboPosKey k = default_pos_key();
  EXPECT_EQ(halvren::pos_key_to_string(k), kDefaultPosKey);
  // jkg_of reads a key string back into its three numbers.
  EXPECT_EQ(jkg_of(kDefaultPosKey), (Jkg3{1, 1, 1}));
}

TEST(PosKeyBuilder, ParagraphTokenTakesTheArticleOfTheBase) {
  // A paragraph token with no article, jkg(0, 2), takes article 5 from the base, giving 5-2-0,
  // with code L30, use "2" and soz_bunrui "A".
  auto k = build_pos_key(article_token(0, 0, 3, jkg(0, 2)), article_key(5));
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(jkg_of(halvren::pos_key_to_string(*k)), (Jkg3{5, 2, 0}));
  EXPECT_EQ(k->soz_syubetsu, "L30");
  EXPECT_EQ(k->key_use_kbn, "2");
  EXPECT_EQ(k->soz_bunrui, "A");
}

TEST(PosKeyBuilder, ArticleAndItemNameTheFirstParagraphOnlyThroughTheBase) {
  JbnTextToken t = article_token(0, 0, 6, jkg(5, 0, 2));
  // Against the default base a missing paragraph becomes 1, giving 5-1-2; built from the token
  // alone it stays 0, giving 5-0-2.
  EXPECT_EQ(jkg_of(halvren::pos_key_to_string(*build_pos_key(t, default_pos_key()))), (Jkg3{5, 1, 2}));
  EXPECT_EQ(jkg_of(halvren::pos_key_to_string(*build_pos_key_from_token(t))), (Jkg3{5, 0, 2}));
}

TEST(PosKeyBuilder, LevelsWithAReference) {
  JbnTextToken t = token(0, 0, 3, TokenType::RELATE_POS_KEY_PREV, ProcessType::RELATE_POS_KEY_PREV);
  t.poskey_use_kbn = PosKeyUseKbn::Jkg;
  t.poskey_soz_bunrui = DanrakuInfo::All;
  t.jkg_level = JkgLevel::Gou;
  // A previous-position token at level Gou against article 3 gives 3-1-1: the levels below the
  // article are set to 1.
  auto k = build_pos_key_from_levels(t, article_key(3));
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(jkg_of(halvren::pos_key_to_string(*k)), (Jkg3{3, 1, 1}));
  // Without its level the token gives no key.
  t.jkg_level.reset();
  EXPECT_FALSE(build_pos_key_from_levels(t, article_key(3)).has_value());
}

TEST(PosKeyBuilder, PartChapterCodes) {
  JbnTextToken t = token(0, 0, 3, TokenType::POS_KEY, ProcessType::POS_KEY);
  t.poskey_use_kbn = PosKeyUseKbn::Hss;
  t.poskey_soz_bunrui = DanrakuInfo::All;
  halvren::TibboPosKeyDetailHss h;
  h.setsu_oya = 2;
  t.poskey_detail = halvren::TibboPosKeyDetail{h};
  // setsu_oya set gives K30, no part set gives K10, and level Syou through
  // build_pos_key_from_levels gives K20.
  EXPECT_EQ(build_pos_key_from_token(t)->soz_syubetsu, "K30");
  t.poskey_detail = halvren::TibboPosKeyDetail{halvren::TibboPosKeyDetailHss{}};
  EXPECT_EQ(build_pos_key_from_token(t)->soz_syubetsu, "K10");
  t.hss_level = HssLevel::Syou;
  EXPECT_EQ(build_pos_key_from_levels(t, std::nullopt)->soz_syubetsu, "K20");
}

TEST(PosKeyBuilder, AppendedTableCodes) {
  JbnTextToken t = token(0, 0, 4, TokenType::POS_KEY, ProcessType::POS_KEY);
  t.poskey_use_kbn = PosKeyUseKbn::Sento;
  t.poskey_soz_bunrui = DanrakuInfo::Beppyou;
  t.poskey_detail = halvren::TibboPosKeyDetail{halvren::TibboPosKeyDetailSento{"別表第一"}};
  // Appended-table tokens give S10 and soz_bunrui "b" through build_pos_key and
  // build_pos_key_from_token, but build_pos_key_from_levels leaves the code empty.
  EXPECT_EQ(build_pos_key(t, default_pos_key())->soz_syubetsu, "S10");
  EXPECT_EQ(build_pos_key_from_token(t)->soz_syubetsu, "S10");
  EXPECT_EQ(build_pos_key_from_token(t)->soz_bunrui, "b");
  EXPECT_EQ(build_pos_key_from_levels(t, std::nullopt)->soz_syubetsu, "");
}

TEST(PosKeyBuilder, KeyForTokenNeedsTheParagraphKeyForArticles) {
  std::vector<ParagraphInfo> ps = {text_paragraph(0, "")};
  ParagraphCursor cur{&ps, 0};
  // An article token needs the paragraph's key for its article, so a paragraph with empty key text
  // gives no key; a chapter token needs no base and comes out with use "1".
  EXPECT_FALSE(pos_key_for_token(article_token(0, 0, 3, jkg(0, 2)), cur).has_value());
  JbnTextToken chapter = token(0, 0, 3, TokenType::POS_KEY, ProcessType::POS_KEY);
  chapter.poskey_use_kbn = PosKeyUseKbn::Hss;
  chapter.poskey_soz_bunrui = DanrakuInfo::All;
  halvren::TibboPosKeyDetailHss h;
  h.syou_oya = 2;
  chapter.poskey_detail = halvren::TibboPosKeyDetail{h};
  auto k = pos_key_for_token(chapter, cur);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->key_use_kbn, "1");

  ps[0] = text_paragraph(0, article_text(4));
  // Once the paragraph's key text names article 4, the paragraph token gives 4-2-0.
  EXPECT_EQ(jkg_of(halvren::pos_key_to_string(*pos_key_for_token(article_token(0, 0, 3, jkg(0, 2)), cur))),
            (Jkg3{4, 2, 0}));
  // The cached key wins over the key text.
  ps[0].poskey_cache = article_key(9);
  EXPECT_EQ(jkg_of(halvren::pos_key_to_string(*pos_key_for_token(article_token(0, 0, 3, jkg(0, 2)), cur))),
            (Jkg3{9, 2, 0}));
}

TEST(PosKeyBuilder, FreeTextKeysResolveToTheAppendix) {
  const TibboPosKey table = table_sento_key("別表第1（第三条関係）");
  Link l;
  l.poskey_from = halvren::pos_key_to_string(table_sento_key("別表第一"));
  l.poskey_to = article_text(3);
  // The free-text poskey_from becomes the string of the stored table key it matches, while
  // poskey_to, an article key, is left as it was.
  resolve_sento_pos_key(l, {table});
  EXPECT_EQ(l.poskey_from, halvren::pos_key_to_string(table));
  EXPECT_EQ(l.poskey_to, article_text(3));
}

TEST(PosKeyBuilder, CharAt) {
  const std::string text = "a第三条";
  // Offsets index characters, not bytes: index 2 is 三, which starts at byte 4 because 'a' takes
  // one byte and 第 three in UTF-8.
  const auto offsets = char_byte_offsets(text);
  EXPECT_EQ(char_at(text, offsets, 0), U'a');
  EXPECT_EQ(char_at(text, offsets, 2), U'三');
  EXPECT_EQ(char_at(text, offsets, 3), U'条');
}

}  // namespace
}  // namespace tovil_core
