// Where abbreviation definitions apply: written scopes resolved into keys.
#include <gtest/gtest.h>

#include "link_test_util.h"
#include "tovil_core/ryaku_mapping.h"

namespace tovil_core {
namespace {

using namespace tovil_core::testing;

// Builds a definition at a paragraph index with the given scope type and scope list.
RyakuDefinition defined(std::string name, uint64_t paragraph, ScopeType type, std::vector<Scope> scopes = {}) {
  RyakuDefinition d;
  d.ryaku_nm = std::move(name);
  d.paragraph_idx = paragraph;
  d.jtt_cd = "JP";
  d.scope_info.scope_type = type;
  d.scope_info.scope_list = std::move(scopes);
  return d;
}

Scope written(std::string text) {
  Scope s;
  s.scope_text = std::move(text);
  return s;
}

// Each key text becomes a paragraph whose index is its place in the list; config and pos_keys stay
// default and empty.
struct Document {
  Config config;
  std::vector<ParagraphInfo> paragraphs;
  std::vector<halvren::TibboPosKey> pos_keys;
  explicit Document(std::vector<std::string> keys) {
    for (size_t i = 0; i < keys.size(); ++i) paragraphs.push_back(text_paragraph(i, keys[i]));
  }
};

TEST(RyakuMapping, FromAndAllDefinitions) {
  Document doc({article_text(1), article_text(2), article_text(3), article_text(4), article_text(5), article_text(6),
                article_text(7), article_text(8)});
  std::vector<RyakuDefinition> defs = {defined("", 0, ScopeType::All), defined("法", 7, ScopeType::From),
                                       defined("令", 1, ScopeType::All)};
  RyakuNmMappingList list = build_ryaku_nm_mapping_list(doc.config, defs, doc.paragraphs, doc.pos_keys);
  // The definition without a name is not listed: indexes count the others.
  ASSERT_EQ(list.defs.size(), 2u);
  // From definitions go to pairs as (definition index, paragraph): 法 at paragraph 7 is index 0
  // once the nameless one is dropped. The All definition 令 is index 1 in all_idx, pending holds 0,
  // and active stays empty.
  EXPECT_EQ(list.pairs, (std::vector<std::pair<size_t, uint64_t>>{{0, 7}}));
  EXPECT_EQ(list.all_idx, (std::vector<size_t>{1}));
  EXPECT_EQ(list.pending, (std::vector<size_t>{0}));
  EXPECT_TRUE(list.active.empty());
}

TEST(RyakuMapping, SkippedDefinitions) {
  Document doc({article_text(1), "h:s:::2:1.0.0.0-0.0-0.0.0-0-0-0-0"});
  RyakuDefinition with_error = defined("法", 0, ScopeType::All);
  // None of the three enters all_idx or pairs: one has an error message, one sits at paragraph 1
  // whose key has second field s, and the Single one has no scopes.
  with_error.scope_info.error_message = "bad";
  std::vector<RyakuDefinition> defs = {with_error, defined("令", 1, ScopeType::All),
                                       defined("規則", 0, ScopeType::Single)};
  RyakuNmMappingList list = build_ryaku_nm_mapping_list(doc.config, defs, doc.paragraphs, doc.pos_keys);
  EXPECT_TRUE(list.all_idx.empty());
  EXPECT_TRUE(list.pairs.empty());
}

TEST(RyakuMapping, ThisArticleScope) {
  Document doc({article_text(2), article_text(3), article_text(3, 2), article_text(4)});
  // この条 written at paragraph 2, which holds article 3 paragraph 2, resolves to article 3 at level
  // Jou in the list's copy of the definition.
  std::vector<RyakuDefinition> defs = {defined("法", 2, ScopeType::Single, {written("この条")})};
  RyakuNmMappingList list = build_ryaku_nm_mapping_list(doc.config, defs, doc.paragraphs, doc.pos_keys);
  ASSERT_EQ(list.pairs.size(), 1u);
  EXPECT_EQ(list.pairs[0].second, 2u);
  const Scope& s = list.defs[0].get().scope_info.scope_list[0];
  EXPECT_EQ(jkg_of(s.pos), (Jkg3{3, 0, 0}));
  EXPECT_EQ(s.jkg_level, JkgLevel::Jou);
  EXPECT_TRUE(s.exclude_list.empty());
  // Paragraph 1 (article 3) lies inside the scope, and paragraph 3 (article 4) lies outside it.
  EXPECT_TRUE(scope_list_contains(list.defs[0].get().scope_info.scope_list, ParagraphCursor{&doc.paragraphs, 1}));
  EXPECT_FALSE(scope_list_contains(list.defs[0].get().scope_info.scope_list, ParagraphCursor{&doc.paragraphs, 3}));
  // The borrowed input is unchanged.
  EXPECT_TRUE(defs[0].scope_info.scope_list[0].pos.empty());
}

TEST(RyakuMapping, ScopeTexts) {
  Document doc({article_text(2), article_text(3, 2), article_text(4), article_text(5)});
  RyakuNmMappingList list = build_ryaku_nm_mapping_list(doc.config, {}, doc.paragraphs, doc.pos_keys);
  const ParagraphInfo& d = doc.paragraphs[1];
  auto key = [&](std::string_view text) {
    // Texts resolve against paragraph 1, article 3 paragraph 2: 次条 gives 4-0-0, この項 gives 3-2-0,
    // and 第二条第一号 gets paragraph 1 between article and item, giving 2-1-1.
    auto k = resolve_scope_text_key(list, text, d);
    return k ? jkg_of(halvren::pos_key_to_string(*k)) : Jkg3{};
  };
  EXPECT_EQ(key("次条"), (Jkg3{4, 0, 0}));
  EXPECT_EQ(key("この項"), (Jkg3{3, 2, 0}));
  EXPECT_EQ(key("第二条第一号"), (Jkg3{2, 1, 1}));
  auto supplementary = resolve_scope_text_key(list, "附則第三条", d);
  ASSERT_TRUE(supplementary.has_value());
  // 附則 switches soz_bunrui to "s" while the numbers stay 3-0-0.
  EXPECT_EQ(supplementary->soz_bunrui, "s");
  EXPECT_EQ(jkg_of(halvren::pos_key_to_string(*supplementary)), (Jkg3{3, 0, 0}));
  // A paragraph without a key resolves nothing.
  ParagraphInfo keyless = text_paragraph(0, "");
  EXPECT_FALSE(resolve_scope_text_key(list, "次条", keyless).has_value());
}

TEST(RyakuMapping, EachItemScopeExcludesTheProvisionItself) {
  Document doc({article_text(3), article_text(3, 0, 1), article_text(3, 0, 2)});
  RyakuNmMappingList list = build_ryaku_nm_mapping_list(doc.config, {}, doc.paragraphs, doc.pos_keys);
  Scope items = written("第三条各号");
  // 第三条各号 resolves to article 3 with one exclusion of that same key at level Gou; a plain 第三条 gets
  // no exclusion.
  resolve_scope(list, items, doc.paragraphs[0]);
  EXPECT_EQ(jkg_of(items.pos), (Jkg3{3, 0, 0}));
  ASSERT_EQ(items.exclude_list.size(), 1u);
  EXPECT_EQ(items.exclude_list[0].pos, items.pos);
  EXPECT_EQ(items.exclude_list[0].jkg_level, JkgLevel::Gou);
  EXPECT_EQ(items.exclude_list[0].hss_level, HssLevel::None);
  Scope article = written("第三条");
  resolve_scope(list, article, doc.paragraphs[0]);
  EXPECT_TRUE(article.exclude_list.empty());
}

TEST(RyakuMapping, UntilScopeStartsAtTheDefiningParagraph) {
  Document doc({article_text(2), article_text(3), article_text(4), article_text(5)});
  RyakuNmMappingList list = build_ryaku_nm_mapping_list(doc.config, {}, doc.paragraphs, doc.pos_keys);
  Scope s;
  s.scope_text_to = "第五条";
  // With only scope_text_to set, pos_from is the defining paragraph's own key (article 3) and
  // pos_to is article 5, both at level Jou.
  resolve_scope(list, s, doc.paragraphs[1]);
  EXPECT_EQ(s.pos_from, article_text(3));
  EXPECT_EQ(jkg_of(s.pos_to), (Jkg3{5, 0, 0}));
  EXPECT_EQ(s.jkg_level_from, JkgLevel::Jou);
  EXPECT_EQ(s.jkg_level_to, JkgLevel::Jou);
  // Paragraph 2 (article 4) lies inside the range, and paragraph 0 (article 2) lies before it.
  EXPECT_TRUE(scope_list_contains({s}, ParagraphCursor{&doc.paragraphs, 2}));
  EXPECT_FALSE(scope_list_contains({s}, ParagraphCursor{&doc.paragraphs, 0}));
}

}  // namespace
}  // namespace tovil_core
