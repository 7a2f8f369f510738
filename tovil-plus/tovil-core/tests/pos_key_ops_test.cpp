/*
 * Checks the position-key helpers on keys built by jkg, which set only the three numbers of a
 * TibboPosKeyDetailJkgEx, and on free-text keys from the *_sento_key makers. The tests cover
 * comparing, equality, level checks, filling unset upper parts from a reference key, cutting a key
 * down to a level, matching a key against key strings, and finding an appendix key by its text.
 */
#include <gtest/gtest.h>

#include "tovil_core/pos_key_ops.h"

namespace tovil_core {
namespace {

using halvren::TibboPosKey;

// Every key built here has soz_bunrui "h" and key_use_kbn "2", and any part left at 0 is one that
// inherit_pos_key_upper_parts may fill.
TibboPosKey jkg(uint64_t jou, uint64_t kou = 0, uint64_t gou = 0) {
  TibboPosKey k;
  k.soz_bunrui = "h";
  k.key_use_kbn = "2";
  halvren::TibboPosKeyDetailJkgEx d;
  d.jkg.jou_oya = jou;
  d.jkg.kou_oya = kou;
  d.jkg.gou_oya = gou;
  k.key_info = d;
  return k;
}

// std::get throws std::bad_variant_access if key_info holds another detail type, so only keys from
// jkg may be passed.
const halvren::TibboPosKeyDetailJkgEx& jd(const TibboPosKey& k) { return std::get<halvren::TibboPosKeyDetailJkgEx>(k.key_info); }

TEST(PosKeyOps, Compare) {
  // A part that is 0 in either key is not compared: 3-2 against 0-2 gives 0.
  EXPECT_EQ(compare_pos_keys(jkg(3, 2), jkg(0, 2)), 0);
  // The result is the signed difference of the first differing part: 3 - 4 = -1 here and 5 - 3 = 2
  // below.
  EXPECT_EQ(compare_pos_keys(jkg(3, 2), jkg(4)), -1);
  EXPECT_EQ(compare_pos_keys(jkg(5), jkg(3)), 2);
  // A jkg key compared with a free-text appendix key gives 0.
  EXPECT_EQ(compare_pos_keys(jkg(3), appendix_sento_key("別表")), 0);
  EXPECT_TRUE(pos_keys_equal(jkg(3, 2), jkg(3, 2)));
  EXPECT_FALSE(pos_keys_equal(jkg(3, 2), jkg(3, 1)));
  EXPECT_TRUE(pos_keys_equal(table_sento_key("別表第一"), table_sento_key("別表第一")));
  // Two free-text keys with empty text are not equal, so equality here needs non-empty text.
  EXPECT_FALSE(pos_keys_equal(table_sento_key(""), table_sento_key("")));
  // jkg(3, 2) has a kou part like jkg(0, 1) does; jkg(3) has none, so it fails.
  EXPECT_TRUE(pos_key_has_level_of(jkg(3, 2), jkg(0, 1)));
  EXPECT_FALSE(pos_key_has_level_of(jkg(3), jkg(0, 1)));
}

TEST(PosKeyOps, InheritUpperParts) {
  TibboPosKey item = jkg(0, 0, 1);
  // The item's zero jou and kou are taken from the reference (3 and 2), while its own gou 1 stays
  // instead of the reference's 5.
  inherit_pos_key_upper_parts(item, jkg(3, 2, 5));
  EXPECT_EQ(jd(item).jkg.jou_oya, 3u);
  EXPECT_EQ(jd(item).jkg.kou_oya, 2u);
  EXPECT_EQ(jd(item).jkg.gou_oya, 1u);
  TibboPosKey whole = jkg(7, 1);
  // A key that already has its jou keeps 7 and takes nothing from the reference.
  inherit_pos_key_upper_parts(whole, jkg(3, 2, 5));
  EXPECT_EQ(jd(whole).jkg.jou_oya, 7u);

  halvren::TibboPosKeyDetailHss div;
  div.moku_oya = 4;
  halvren::TibboPosKeyDetailHss ref;
  ref.hen_oya = 1, ref.syou_oya = 2, ref.setsu_oya = 3, ref.kan_oya = 9;
  // hen_oya and kan_oya come from ref, while div's own moku_oya 4 stays.
  inherit_hss_upper_parts(div, ref);
  EXPECT_EQ(div.hen_oya, 1u);
  EXPECT_EQ(div.kan_oya, 9u);
  EXPECT_EQ(div.moku_oya, 4u);
}

TEST(PosKeyOps, CutAtLevels) {
  TibboPosKey key = jkg(3, 2, 5);
  // Level 0 keeps only jou, level 1 keeps jou and kou and clears gou, and a level past the last
  // (7) keeps all three parts.
  EXPECT_EQ(jd(pos_key_cut_at_jkg_level(key, 0)).jkg.kou_oya, 0u);
  EXPECT_EQ(jd(pos_key_cut_at_jkg_level(key, 1)).jkg.kou_oya, 2u);
  EXPECT_EQ(jd(pos_key_cut_at_jkg_level(key, 1)).jkg.gou_oya, 0u);
  EXPECT_EQ(jd(pos_key_cut_at_jkg_level(key, 7)).jkg.gou_oya, 5u);
  // A free-text key still comes back with key_use_kbn "3".
  EXPECT_EQ(pos_key_cut_at_jkg_level(appendix_sento_key("x"), 0).key_use_kbn, "3");
}

TEST(PosKeyOps, SelfPosition) {
  const TibboPosKey here = TibboPosKey::from_key("h:h:::2:1-2");
  // A key string naming the enclosing article 1 matches the position 1-2, as does the exact
  // string; a sibling paragraph, another article, an empty string or a free-text key do not.
  EXPECT_TRUE(is_self_position(here, "h:h:::2:1", std::nullopt));
  EXPECT_TRUE(is_self_position(here, "h:h:::2:1-2", std::nullopt));
  EXPECT_FALSE(is_self_position(here, "h:h:::2:1-1", std::nullopt));
  EXPECT_FALSE(is_self_position(here, "h:h:::2:2", std::nullopt));
  EXPECT_FALSE(is_self_position(here, "", std::nullopt));
  EXPECT_FALSE(is_self_position(table_sento_key("別表"), "h:h:::2:1", std::nullopt));
}

TEST(PosKeyOps, FreeTextKeysAndAppendixReferences) {
  TibboPosKey f = appendix_sento_key("付録第一");
  // Appendix keys get soz_bunrui "f" and code U10, and form keys get code T10.
  EXPECT_EQ(f.soz_bunrui, "f");
  EXPECT_EQ(f.soz_syubetsu, "U10");
  EXPECT_EQ(form_sento_key("様式").soz_syubetsu, "T10");
  const std::vector<TibboPosKey> keys = {table_sento_key("別表第1（第三条関係）"), form_sento_key("様式")};
  // 別表第一 finds the stored 別表第1（第三条関係）, though one writes the numeral in kanji, the other in Arabic
  // digits and with a trailing parenthesis.
  auto t = parse_appendix_pos_key(keys, "別表第一");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(std::get<halvren::TibboPosKeyDetailSento>(t->key_info).text, "別表第1（第三条関係）");
  // 別記様式 finds the form key, whose soz_bunrui is "y".
  auto y = parse_appendix_pos_key(keys, "別記様式");
  ASSERT_TRUE(y.has_value());
  EXPECT_EQ(y->soz_bunrui, "y");
  // A text with no matching key, or an empty key list, gives nullopt.
  EXPECT_FALSE(parse_appendix_pos_key(keys, "付図").has_value());
  EXPECT_FALSE(parse_appendix_pos_key({}, "別表第一").has_value());
}

}  // namespace
}  // namespace tovil_core
