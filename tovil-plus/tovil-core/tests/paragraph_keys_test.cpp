// Position keys across the paragraphs of a document.
#include <gtest/gtest.h>

#include "link_test_util.h"
#include "tovil_core/pos_key_ops.h"
#include "tovil_core/poskey_builder.h"

namespace tovil_core {
namespace {

using namespace tovil_core::testing;

// Each key text becomes a text paragraph whose index is its position in the list.
std::vector<ParagraphInfo> articles(std::vector<std::string> keys) {
  std::vector<ParagraphInfo> ps;
  for (size_t i = 0; i < keys.size(); ++i) ps.push_back(text_paragraph(i, keys[i]));
  return ps;
}

// An absent key maps to a default Jkg3, so a missing result shows up as a mismatch.
Jkg3 jkg3(const std::optional<halvren::TibboPosKey>& k) {
  return k ? jkg_of(halvren::pos_key_to_string(*k)) : Jkg3{};
}

TEST(ParagraphKeys, FindNextKeys) {
  // The keys are articles 3, 3 paragraph 2, 4 and 5, and the cursor starts at the first.
  auto ps = articles({article_text(3), article_text(3, 2), article_text(4), article_text(5)});
  ParagraphCursor c{&ps, 0};
  // At article level, 3 paragraph 2 shares the start paragraph's article and is passed over, so
  // the first match is 4 and the second is 5.
  EXPECT_EQ(jkg3(find_pos_key_in_next_paragraphs(c, PosKeyUseKbn::Jkg, JkgLevel::Jou, std::nullopt, 1)),
            (Jkg3{4, 0, 0}));
  EXPECT_EQ(jkg3(find_pos_key_in_next_paragraphs(c, PosKeyUseKbn::Jkg, JkgLevel::Jou, std::nullopt, 2)),
            (Jkg3{5, 0, 0}));
  // At paragraph level, the paragraph-2 key is the first match.
  EXPECT_EQ(jkg3(find_pos_key_in_next_paragraphs(c, PosKeyUseKbn::Jkg, JkgLevel::Kou, std::nullopt, 1)),
            (Jkg3{3, 2, 0}));
  EXPECT_FALSE(find_pos_key_in_next_paragraphs(c, PosKeyUseKbn::Jkg, JkgLevel::Jou, std::nullopt, 3));
  // A search for article keys needs its level.
  EXPECT_FALSE(find_pos_key_in_next_paragraphs(c, PosKeyUseKbn::Jkg, std::nullopt, std::nullopt, 1));
  // Excluded paragraphs are neither returned nor counted.
  ps[2].exclude = true;
  EXPECT_EQ(jkg3(find_pos_key_in_next_paragraphs(c, PosKeyUseKbn::Jkg, JkgLevel::Jou, std::nullopt, 1)),
            (Jkg3{5, 0, 0}));
  ParagraphCursor last{&ps, 3};
  // Searching back from index 3, the excluded article 4 is skipped, and the full key {3,2,0} is
  // returned.
  EXPECT_EQ(jkg3(find_pos_key_in_prev_paragraphs(last, PosKeyUseKbn::Jkg, JkgLevel::Jou, std::nullopt, 1)),
            (Jkg3{3, 2, 0}));
}

TEST(ParagraphKeys, ParagraphKeyOfAKind) {
  const std::string table = halvren::pos_key_to_string(table_sento_key("別表第一"));
  auto ps = articles({article_text(3), table});
  ParagraphCursor c{&ps, 1};
  // Asking for an article key on a table paragraph gives nothing, while the Sento kind gives the
  // table key.
  EXPECT_FALSE(paragraph_pos_key(c, PosKeyUseKbn::Jkg).has_value());
  auto sento = paragraph_pos_key(c, PosKeyUseKbn::Sento);
  ASSERT_TRUE(sento.has_value());
  EXPECT_EQ(sento->key_use_kbn, "3");
  // A paragraph without a key text takes the nearest article before it.
  ps.push_back(text_paragraph(2, ""));
  ParagraphCursor blank{&ps, 2};
  // Index 1 holds a table, so the blank paragraph reaches back to article 3 at index 0.
  EXPECT_EQ(jkg3(paragraph_pos_key(blank, PosKeyUseKbn::Jkg)), (Jkg3{3, 0, 0}));
  EXPECT_FALSE(heading_pos_key(blank).has_value());
}

TEST(ParagraphKeys, MatchesAndRanges) {
  auto ps = articles({article_text(3, 0, 2)});
  ParagraphCursor c{&ps, 0};
  // The paragraph is article 3 item 2. It matches article 3 at article level but not item 1 at
  // item level.
  EXPECT_TRUE(paragraph_matches_pos_key(c, article_key(3), JkgLevel::Jou, HssLevel::None));
  EXPECT_FALSE(paragraph_matches_pos_key(c, article_key(4), JkgLevel::Jou, HssLevel::None));
  EXPECT_FALSE(paragraph_matches_pos_key(c, article_key(3, 0, 1), JkgLevel::Gou, HssLevel::None));
  EXPECT_TRUE(paragraph_in_pos_key_range(c, article_key(3), article_key(3), JkgLevel::Jou, HssLevel::None,
                                         JkgLevel::Jou, HssLevel::None));
  // Both range ends are inclusive: 3..3 and 2..5 contain article 3, but 4..5 does not.
  EXPECT_TRUE(paragraph_in_pos_key_range(c, article_key(2), article_key(5), JkgLevel::Jou, HssLevel::None,
                                         JkgLevel::Jou, HssLevel::None));
  EXPECT_FALSE(paragraph_in_pos_key_range(c, article_key(4), article_key(5), JkgLevel::Jou, HssLevel::None,
                                          JkgLevel::Jou, HssLevel::None));
}

}  // namespace
}  // namespace tovil_core
