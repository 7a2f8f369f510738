/*
 * Checks the readers of abbreviation definitions in law text. parse_ryaku_scope reads a 以下…という
 * note into a RyakuNmDef with name, define_kind and scope; parse_scope_list splits a scope text
 * into Scope entries; and the とは readers read definition items and sentences between character
 * positions. Two tests build random texts from fixed pieces with a seeded std::mt19937, so every
 * run sees the same cases: one checks may_define_ryaku_scope against parse_ryaku_scope, and one
 * checks the offset-table とは readers against the counting ones.
 */
#include <gtest/gtest.h>

#include <random>

#include "tovil_core/exclude_words.h"
#include "tovil_core/ryaku_def_parser.h"

namespace tovil_core {
namespace {

// Each call starts from a default RyakuNmDef, so no result carries over between cases.
RyakuNmDef scope_of(std::string_view text) {
  RyakuNmDef d;
  parse_ryaku_scope(text, d);
  return d;
}

TEST(RyakuDefParser, NotesWithoutScope) {
  RyakuNmDef a = scope_of("以下「民法」という。");
  EXPECT_EQ(a.ryaku_nm, "民法");
  // This note form gives define_kind 1 and scope From with an empty scope list.
  EXPECT_EQ(a.define_kind, 1);
  EXPECT_EQ(a.scope_info.scope_type, ScopeType::From);
  EXPECT_TRUE(a.scope_info.scope_list.empty());
  EXPECT_EQ(scope_of("以下民法という").ryaku_nm, "民法");
  EXPECT_EQ(scope_of("以下、「法」という。").ryaku_nm, "法");
  // と呼ぶ instead of という defines nothing, as do an empty text and a bare という with no name.
  EXPECT_EQ(scope_of("以下「法」と呼ぶ。").define_kind, 0);
  EXPECT_EQ(scope_of("").define_kind, 0);
  EXPECT_EQ(scope_of("という").define_kind, 0);
}

// Only the ending decides whether a stretch defines a name; the text before
// it (a whole nested law name, as a parenthesis hands in) is read only then.
TEST(RyakuDefParser, EndingDecidesBeforeTheTextIsRead) {
  struct Case {
    std::string_view text;
    std::string_view name;
    uint8_t kind;
  };
  // 以下 or 以下、 with nothing before という gives kind 1 with an empty name; a text ending in ） or in a
  // doubled 。, or one lacking the whole という, defines nothing whatever it holds before.
  const Case cases[] = {
      {"甲という", "甲", 1},
      {"甲という。", "甲", 1},
      {"「甲」という", "甲", 1},
      {"以下、甲という。", "甲", 1},
      {"以下という", "", 1},
      {"以下、という。", "", 1},
      {"民法（民法（以下「甲」という。）という）", "", 0},
      {"民法（民法（）", "", 0},
      {"民法（民法（））", "", 0},
      {"という。", "", 0},
      {"という。。", "", 0},
      {"甲という。。", "", 0},
      {"。", "", 0},
      {"いう。", "", 0},
  };
  for (const Case& c : cases) {
    const RyakuNmDef d = scope_of(c.text);
    EXPECT_EQ(d.ryaku_nm, c.name) << c.text;
    EXPECT_EQ(d.define_kind, c.kind) << c.text;
  }
}

TEST(RyakuDefParser, Scopes) {
  RyakuNmDef single = scope_of("以下この条において「法」という。");
  EXPECT_EQ(single.ryaku_nm, "法");
  // この条 gives scope Single with one entry whose jkg and hss levels are still None.
  EXPECT_EQ(single.scope_info.scope_type, ScopeType::Single);
  ASSERT_EQ(single.scope_info.scope_list.size(), 1u);
  EXPECT_EQ(single.scope_info.scope_list[0].scope_text, "この条");
  EXPECT_EQ(single.scope_info.scope_list[0].jkg_level, JkgLevel::None);
  EXPECT_EQ(single.scope_info.scope_list[0].hss_level, HssLevel::None);

  RyakuNmDef range = scope_of("以下第一条から第三条までにおいて「法」という。");
  // A から…まで range gives Multiple with one entry holding both ends.
  EXPECT_EQ(range.scope_info.scope_type, ScopeType::Multiple);
  ASSERT_EQ(range.scope_info.scope_list.size(), 1u);
  EXPECT_EQ(range.scope_info.scope_list[0].scope_text_from, "第一条");
  EXPECT_EQ(range.scope_info.scope_list[0].scope_text_to, "第三条");

  RyakuNmDef two = scope_of("以下次条及び第五条において「法」という。");
  EXPECT_EQ(two.scope_info.scope_type, ScopeType::Multiple);
  // 及び splits the scope into two entries in written order.
  ASSERT_EQ(two.scope_info.scope_list.size(), 2u);
  EXPECT_EQ(two.scope_info.scope_list[0].scope_text, "次条");
  EXPECT_EQ(two.scope_info.scope_list[1].scope_text, "第五条");

  RyakuNmDef except = scope_of("以下第二条（第三項を除く。）において「法」という。");
  ASSERT_EQ(except.scope_info.scope_list.size(), 1u);
  EXPECT_EQ(except.scope_info.scope_list[0].scope_text, "第二条");
  ASSERT_EQ(except.scope_info.scope_list[0].exclude_list.size(), 1u);
  // The parenthesised exclusion goes to exclude_list of its scope and keeps its 。.
  EXPECT_EQ(except.scope_info.scope_list[0].exclude_list[0].scope_text, "第三項を除く。");

  RyakuNmDef no_end = scope_of("以下この章「法」という。");
  EXPECT_EQ(no_end.ryaku_nm, "法");
  EXPECT_EQ(no_end.scope_info.scope_type, ScopeType::From);
  // Without において the name is still read, the scope falls back to From, and error_message quotes
  // the scope text in brackets.
  EXPECT_EQ(no_end.scope_info.error_message, "法令名略称の適用範囲の終わりを示す文字列が無い[この章]");
}

TEST(RyakuDefParser, ScopeLists) {
  auto one = parse_scope_list("第二条（第三項及び第四項を除く。）");
  ASSERT_EQ(one.size(), 1u);
  // 及び inside the exclusion gives two exclusions.
  EXPECT_EQ(one[0].exclude_list.size(), 2u);
  auto until = parse_scope_list("第一条から第三条までの規定");
  ASSERT_EQ(until.size(), 1u);
  EXPECT_EQ(until[0].scope_text_from, "第一条");
  // Text after まで, here の規定, does not change either end.
  EXPECT_EQ(until[0].scope_text_to, "第三条");
  auto to_only = parse_scope_list("第三条まで");
  EXPECT_EQ(to_only[0].scope_text_to, "第三条");
  // A trailing 、 adds no empty scope, while a leading one does, giving 2 entries.
  EXPECT_EQ(parse_scope_list("第一条、").size(), 1u);
  EXPECT_EQ(parse_scope_list("、第一条").size(), 2u);
  // A 、 directly before （ does not split, so one scope remains.
  EXPECT_EQ(parse_scope_list("第一条、（第二条").size(), 1u);
  auto open = parse_scope_list("第一条、第二（条");
  ASSERT_EQ(open.size(), 2u);
  // Here the （ sits inside the second part, so the split stays and the second scope keeps 第二（条.
  EXPECT_EQ(open[1].scope_text, "第二（条");
}

// The range pattern backtracks quadratically on a long place text without
// まで; the match limit ends the search, which then reads as no range.
TEST(RyakuDefParser, LongPlaceTextStaysBounded) {
  std::string place;
  for (int i = 0; i < 20000; ++i) place += "から";
  // When no range is found, the whole text comes back as one plain scope.
  auto scopes = parse_scope_list(place);
  ASSERT_EQ(scopes.size(), 1u);
  EXPECT_EQ(scopes[0].scope_text, place);
}

// Read from the end alone, may_define_ryaku_scope is false only where
// parse_ryaku_scope defines nothing.
TEST(RyakuDefParser, ScopesThatCannotDefineAreToldFromTheEnd) {
  EXPECT_TRUE(may_define_ryaku_scope("以下「法」という。"));
  EXPECT_TRUE(may_define_ryaku_scope("法という"));
  EXPECT_FALSE(may_define_ryaku_scope("以下「法」という。）"));
  EXPECT_FALSE(may_define_ryaku_scope("という。"));
  EXPECT_FALSE(may_define_ryaku_scope(""));
  constexpr std::string_view kPieces[] = {"以下", "、", "「", "」", "という", "。", "法", "この条において", "）", "a"};
  // The fixed seed 41 makes the 5000 texts the same on every run.
  std::mt19937 rng(41);
  for (int k = 0; k < 5000; ++k) {
    std::string t;
    // Each text joins 0 to 6 pieces, since rng() % 7 ranges over 0..6.
    for (size_t n = rng() % 7; n > 0; --n) t += kPieces[rng() % std::size(kPieces)];
    // Only texts that may_define_ryaku_scope rejects are parsed, and each must give kind 0, an
    // empty name and the default scope type.
    if (may_define_ryaku_scope(t)) continue;
    const RyakuNmDef d = scope_of(t);
    EXPECT_EQ(d.define_kind, 0) << t;
    EXPECT_TRUE(d.ryaku_nm.empty()) << t;
    EXPECT_EQ(d.scope_info.scope_type, RyakuNmDef{}.scope_info.scope_type) << t;
  }
}

// Through offset tables the とは readers find what the counting ones find,
// for every law-name span of generated texts.
TEST(RyakuDefParser, TohaReadersMatchThroughOffsets) {
  constexpr std::string_view kPieces[] = {"　", "「", "」", "とは", "、", "この法律において", "法", "をいう。", "を", "一"};
  const std::vector<std::string> kinds = {"法律"};
  std::mt19937 rng(41);
  int terms = 0, sentences = 0;  // cases that define, so both ways are tried
  auto same = [](const RyakuNmDef& a, const RyakuNmDef& b) {
    return a.ryaku_nm == b.ryaku_nm && a.define_kind == b.define_kind &&
           a.scope_info.scope_type == b.scope_info.scope_type;
  };
  for (int k = 0; k < 1500; ++k) {
    std::string text;
    for (size_t n = rng() % 10; n > 0; --n) text += kPieces[rng() % std::size(kPieces)];
    const std::vector<uint64_t> offsets = char_byte_offsets(text);
    // offsets.size() - 1 is taken as the character count n, so start and end run over every span,
    // the empty ones and those ending at the text's end included.
    CharReads reads(text, &offsets);
    const auto n = static_cast<int32_t>(offsets.size() - 1);
    // The position index_of gives for the first full-width space is passed only to the indexed
    // sentence reader.
    const int32_t space = string_util::index_of(text, "　", 0);
    for (int32_t start = 0; start <= n; ++start) {
      for (int32_t end = start; end <= n; ++end) {
        RyakuNmDef counted, indexed;
        parse_toha_term(text, start, end, counted);
        parse_toha_term(reads, start, end, indexed);
        EXPECT_TRUE(same(counted, indexed)) << text << " " << start << ".." << end;
        RyakuNmDef counted2, indexed2;
        parse_toha_definition(text, start, end, counted2, kinds);
        parse_toha_definition(reads, space, start, end, indexed2, kinds);
        EXPECT_TRUE(same(counted2, indexed2)) << text << " " << start << ".." << end;
        terms += counted.define_kind != 0;
        sentences += counted2.define_kind != 0;
      }
    }
  }
  // Both counts above zero show the random texts held defining cases, so the comparisons were not
  // all between empty results.
  EXPECT_GT(terms, 0);
  EXPECT_GT(sentences, 0);
}

TEST(RyakuDefParser, QuotedNames) {
  RyakuNmDef d;
  // 「法」 gives the name 法 with scope From; an extra 「 inside the quotes defines nothing.
  parse_quoted_ryaku_name("「法」", d);
  EXPECT_EQ(d.ryaku_nm, "法");
  EXPECT_EQ(d.scope_info.scope_type, ScopeType::From);
  RyakuNmDef bad;
  parse_quoted_ryaku_name("「法「」", bad);
  EXPECT_EQ(bad.define_kind, 0);
}

TEST(RyakuDefParser, DefinitionTermsAndSentences) {
  RyakuNmDef list;
  const std::string item = "一　法　個人情報の保護に関する法律をいう。";
  // Characters 4 to 17, end excluded, cover 個人情報の保護に関する法律; the term 法 before the space becomes the
  // name, with kind 2 and scope All.
  parse_toha_term(item, 4, 17, list);
  EXPECT_EQ(list.ryaku_nm, "法");
  EXPECT_EQ(list.define_kind, 2);
  EXPECT_EQ(list.scope_info.scope_type, ScopeType::All);

  RyakuNmDef toha;
  const std::string t = "　法とは、個人情報の保護に関する法律";
  // Characters 5 to 18 cover the law name after 、, and 法 before とは becomes the name.
  parse_toha_term(t, 5, 18, toha);
  EXPECT_EQ(toha.ryaku_nm, "法");

  RyakuNmDef sentence;
  const std::string s = "第二条　この法律において「法」とは、個人情報の保護に関する法律をいう。";
  // Characters 18 to 31 cover 個人情報の保護に関する法律, ending in the listed kind 法律, giving kind 3 and scope
  // All.
  parse_toha_definition(s, 18, 31, sentence, {"法律"});
  EXPECT_EQ(sentence.ryaku_nm, "法");
  EXPECT_EQ(sentence.define_kind, 3);
  EXPECT_EQ(sentence.scope_info.scope_type, ScopeType::All);

  RyakuNmDef wrong_tail;
  // Ending the span at 30 drops the final 律, and an empty kind list likewise defines nothing.
  parse_toha_definition(s, 18, 30, wrong_tail, {"法律"});
  EXPECT_EQ(wrong_tail.define_kind, 0);
  RyakuNmDef no_words;
  parse_toha_definition(s, 18, 31, no_words, {});
  EXPECT_EQ(no_words.define_kind, 0);
}

TEST(RyakuDefParser, SetError) {
  RyakuNmDef d;
  // set_error stores the code in error_info, which starts empty.
  d.set_error("E01", "message");
  ASSERT_TRUE(d.error_info.has_value());
  EXPECT_EQ(d.error_info->error_cd, "E01");
}

}  // namespace
}  // namespace tovil_core
