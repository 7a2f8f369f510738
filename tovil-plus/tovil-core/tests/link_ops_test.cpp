/*
 * Exercises the value operations on links and the types around them: field-by-field equality
 * (link_eq, token_eq), deep cloning, and removal from a vector of optional link slots. It also
 * covers the text-block views over paragraphs and cells and the debug and pretty-printed text
 * forms. Equality and cloning recurse through tokens into the links those tokens hold, so several
 * tests build two or three levels of nesting. The block tests show that a block edits the
 * paragraph it was made from.
 */
#include <gtest/gtest.h>

#include "tovil_core/link.h"

namespace tovil_core {
namespace {

// One non-default string and one default token, so comparisons and copies reach into
// comp_token_list.
Link base() {
  Link l;
  l.hou_cd = "H1";
  l.comp_token_list.push_back(JbnTextToken{});
  return l;
}

// Each change touches one field on a fresh base(), and every one must break equality. That
// includes moving an optional from absent to a default value (keisyo_link_index = 0, ErrorInfo{}).
TEST(LinkEq, SingleFieldDifferences) {
  Link a = base();
  Link b = base();
  EXPECT_TRUE(link_eq(a, b));
  b.index = 1;
  EXPECT_FALSE(link_eq(a, b));
  b = base();
  b.inyou_sys_kbn = "x";
  EXPECT_FALSE(link_eq(a, b));
  b = base();
  b.keisyo_link_index = 0;
  EXPECT_FALSE(link_eq(a, b));
  b = base();
  b.error_info = ErrorInfo{};
  EXPECT_FALSE(link_eq(a, b));
  b = base();
  b.offset = uint64_t{1} << 32;  // differs only above 32 bits
  EXPECT_FALSE(link_eq(a, b));
}

// A hou_link present on one side only is unequal, while two empty ones are equal. The comparison
// recurses into the nested link's tokens and their own hou_link two levels down.
TEST(LinkEq, NestedTokens) {
  Link a = base();
  Link b = base();
  b.comp_token_list[0].hou_link = Link{};
  EXPECT_FALSE(link_eq(a, b));
  a.comp_token_list[0].hou_link = Link{};
  EXPECT_TRUE(link_eq(a, b));
  a.comp_token_list[0].hou_link->comp_token_list.push_back(JbnTextToken{});
  b.comp_token_list[0].hou_link->comp_token_list.push_back(JbnTextToken{});
  EXPECT_TRUE(link_eq(a, b));
  b.comp_token_list[0].hou_link->comp_token_list[0].hou_link = Link{};
  EXPECT_FALSE(link_eq(a, b));
}

// The kind of detail variant counts, and so does each payload field (separator_dot) and the full
// 64-bit width of numbers. A jou_oya of 2^32 + 3 differs from 3 even though their low 32 bits
// agree.
TEST(TokenEq, Details) {
  JbnTextToken a, b;
  a.poskey_detail = halvren::TibboPosKeyDetail(halvren::PosKeyDetailNone{});
  b.poskey_detail = halvren::TibboPosKeyDetail(halvren::PosKeyDetailUnknown{});
  EXPECT_FALSE(token_eq(a, b));
  a.poskey_detail = halvren::TibboPosKeyDetail(halvren::TibboPosKeyDetailSento{"x"});
  b.poskey_detail = halvren::TibboPosKeyDetail(halvren::TibboPosKeyDetailSento{"x"});
  EXPECT_TRUE(token_eq(a, b));
  halvren::TibboPosKeyDetailJkgEx j;
  j.jkg.jou_oya = 3;
  a.poskey_detail = halvren::TibboPosKeyDetail(j);
  j.separator_dot = true;
  b.poskey_detail = halvren::TibboPosKeyDetail(j);
  EXPECT_FALSE(token_eq(a, b));
  halvren::TibboPosKeyDetailJkgEx big;
  big.jkg.jou_oya = (uint64_t{1} << 32) + 3;
  b.poskey_detail = halvren::TibboPosKeyDetail(big);
  j.separator_dot = false;
  a.poskey_detail = halvren::TibboPosKeyDetail(j);
  EXPECT_FALSE(token_eq(a, b));

  JbnTextToken c, d;
  // An absent group and an empty-string group differ, and so do a set JkgLevel::None and an unset
  // jkg_level.
  c.setsuzokugo_conf = Setsuzokugo{"及び", std::nullopt, std::nullopt};
  d.setsuzokugo_conf = Setsuzokugo{"及び", std::string(), std::nullopt};
  EXPECT_FALSE(token_eq(c, d));
  c.jkg_level = JkgLevel::None;
  d = c;
  EXPECT_TRUE(token_eq(c, d));
  d.jkg_level.reset();
  EXPECT_FALSE(token_eq(c, d));
}

// The clone owns its nested link: the pointers differ, and editing the clone leaves the source
// alone. The clone's data also survives after the source is moved away and destroyed.
TEST(LinkCopy, DeepAndIndependent) {
  Link src = base();
  src.comp_token_list[0].hou_link = Link{};
  src.comp_token_list[0].hou_link->hou_name = "元";
  src.comp_token_list[0].douhou = Douhou{"同法", {"法"}, {}};
  Link copy = clone_link(src);
  EXPECT_NE(copy.comp_token_list[0].hou_link.get(), src.comp_token_list[0].hou_link.get());
  copy.comp_token_list[0].hou_link->hou_name = "変";
  EXPECT_EQ(src.comp_token_list[0].hou_link->hou_name, "元");
  {
    // Moving src into a variable that ends at the brace destroys the source's contents before the
    // clone is read.
    Link gone = std::move(src);
  }
  EXPECT_EQ(copy.comp_token_list[0].douhou->format[0], "法");

  // Cloning a default token keeps every optional empty instead of filling in defaults.
  JbnTextToken t;
  JbnTextToken tc = clone_jbn_text_token(t);
  EXPECT_FALSE(tc.hou_link || tc.douhou || tc.poskey_detail || tc.setsuzokugo_conf);

  // Three levels of exclude_list are copied. The clone compares equal, and a change at the deepest
  // level does not reach the source.
  Scope s;
  s.exclude_list.push_back(Scope{});
  s.exclude_list[0].exclude_list.push_back(Scope{});
  s.exclude_list[0].exclude_list[0].exclude_list.emplace_back().scope_text = "x";
  Scope sc = clone_scope(s);
  EXPECT_EQ(sc, s);
  sc.exclude_list[0].exclude_list[0].exclude_list[0].scope_text = "y";
  EXPECT_EQ(s.exclude_list[0].exclude_list[0].exclude_list[0].scope_text, "x");

  std::vector<ParagraphContent> paras;
  // One paragraph of each ParagraphContent alternative; the clone keeps each entry's order and
  // alternative.
  paras.emplace_back(TextParagraph{"h::::2:1", "第一条", {base()}, 0});
  paras.emplace_back(CellGroup{"", {Tr{CellType::Th, {Cell{"表", {base()}, 0, 1, 1, 1}}}}});
  std::vector<ParagraphContent> copied = clone_paragraph_contents(paras);
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(std::get<TextParagraph>(copied[0]).text, "第一条");
  EXPECT_EQ(std::get<CellGroup>(copied[1]).tr_list[0].cell_list[0].text, "表");
}

// Removing the only slot leaves the vector empty, and removing from the front shifts the later
// slots down in order. An index past the end, or a slot already emptied, returns nothing and
// leaves the size unchanged.
TEST(LinkSlots, Remove) {
  std::vector<std::optional<Link>> one = {base()};
  std::optional<Link> taken = link_slot_vec_remove(one, 0);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(one.empty());

  std::vector<std::optional<Link>> three;
  for (uint64_t i = 0; i < 3; ++i) {
    Link l;
    l.index = i;
    three.emplace_back(l);
  }
  EXPECT_EQ(link_slot_vec_remove(three, 0)->index, 0u);
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0]->index, 1u);
  EXPECT_EQ(three[1]->index, 2u);
  EXPECT_FALSE(link_slot_vec_remove(three, 5));
  three[0].reset();
  EXPECT_FALSE(link_slot_vec_remove(three, 0));
  EXPECT_EQ(three.size(), 2u);
}

TEST(TextBlocks, ParagraphAndCell) {
  // The fourth TextParagraph field is the offset that block.offset() reports.
  TextParagraph p{"", "本文", {base(), base()}, 3};
  // The block refers to p: set_links and links_mut change p.link_info_list directly.
  TextParagraphBlock block(p);
  EXPECT_EQ(block.text(), "本文");
  EXPECT_EQ(block.offset(), 3u);
  Link only;
  only.index = 9;
  block.set_links({only});
  ASSERT_EQ(block.links().size(), 1u);
  EXPECT_EQ(p.link_info_list[0].index, 9u);
  block.links_mut().clear();
  EXPECT_TRUE(p.link_info_list.empty());
  Cell c{"セル", {}, 2, 0, 1, 1};
  CellBlock cb(c);
  EXPECT_EQ(cb.text(), "セル");
  EXPECT_EQ(cb.offset(), 2u);
}

// token_type_name gives the enumerator's spelling, while token_type_json gives the JSON spelling,
// which is empty for EMPTY. debug_string writes a "Type { field: value, ... }" form, with present
// optionals shown as Some(...).
TEST(Diagnostics, Names) {
  EXPECT_EQ(token_type_name(TokenType::EMPTY), "EMPTY");
  EXPECT_EQ(token_type_json(TokenType::EMPTY), "");
  EXPECT_EQ(process_type_name(ProcessType::RELATE_POS_KEY_PREV), "RELATE_POS_KEY_PREV");
  EXPECT_EQ(token_type_name(TokenType::OTHER_TEXT), "OTHER_TEXT");
  JbnTextToken t;
  halvren::TibboPosKeyDetailJkgEx j;
  t.poskey_detail = halvren::TibboPosKeyDetail(j);
  std::string d = debug_string(t);
  // rfind with position 0 checks for a prefix.
  EXPECT_EQ(d.rfind("JbnTextToken { offset: 0", 0), 0u);
  EXPECT_NE(d.find("token_type: EMPTY"), std::string::npos);
  EXPECT_NE(d.find("poskey_detail: Some(Jkg(TibboPosKeyDetailJkgEx {"), std::string::npos);
  EXPECT_NE(debug_string(base()).find("hou_cd: \"H1\""), std::string::npos);
  EXPECT_EQ(debug_string(ScopeInfo{}), "ScopeInfo { scope_type: None, scope_list: [], error_message: \"\" }");
}

}  // namespace
}  // namespace tovil_core

namespace tovil_core {
namespace {

// pretty_debug re-indents the one-line debug form: four spaces per nesting level, one field per
// line and a trailing comma after each field. Escaped quotes, commas and braces inside a string
// stay on that string's line.
TEST(Diagnostics, PrettyForm) {
  halvren::TibboPosKeyDetailJkgEx j;
  j.jkg.jou_oya = 3;
  std::string pretty = pretty_debug(halvren::detail_debug(halvren::TibboPosKeyDetail(j)));
  EXPECT_EQ(pretty.rfind("Jkg(\n    TibboPosKeyDetailJkgEx {\n        jkg: TibboPosKeyDetailJkg {\n"
                         "            jou_oya: 3,\n",
                         0),
            0u);
  EXPECT_NE(pretty.find("        separator_dot: false,\n    },\n)"), std::string::npos);

  Link l;
  l.hou_name = "a, \"b\" {c}";
  std::string p = pretty_debug(debug_string(l));
  EXPECT_NE(p.find("    hou_name: \"a, \\\"b\\\" {c}\",\n"), std::string::npos);
  EXPECT_NE(p.find("    comp_token_list: [],\n"), std::string::npos);
  // The pretty text ends at the closing brace, with no newline after it.
  EXPECT_EQ(p.back(), '}');
  EXPECT_EQ(pretty_debug(halvren::detail_debug(halvren::TibboPosKeyDetail(halvren::TibboPosKeyDetailSento{"x\"y"}))),
            "Sento(\n    TibboPosKeyDetailSento {\n        text: \"x\\\"y\",\n    },\n)");
}

}  // namespace
}  // namespace tovil_core
