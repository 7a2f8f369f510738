/*
 * Checks numbering detection, from single patterns up to whole-document passes.
 * numbering_pattern_table compiles one shared table of ordered patterns. detect_numbering matches
 * a paragraph's text against that table and uses a MarkerContext to carry what earlier paragraphs
 * looked like. The later tests go through the parse entry point: list labels, implicit first
 * paragraphs, supplementary and appendix scopes, indent groups and the JSON form. Tests that index
 * table entries depend on the table's order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "fixtures.h"
#include "numbering_detection.h"
#include "ooxml_parser/json_form.h"

namespace ooxml_parser {
namespace {

using NT = NumberingType;

// Each use also checks that the table recorded no compile error. The same static table is returned
// every time.
const PatternTable& table() {
  const PatternTable& t = numbering_pattern_table();
  EXPECT_TRUE(t.error.empty()) << t.error;
  return t;
}

// A fresh context means no earlier paragraph can steer the result. Setting label to true treats
// the text as a list label, which allows forms such as a bare "1." or "2.5".
std::optional<NumberingDetection> detect(std::string_view text, bool label = false) {
  MarkerContext context;
  return detect_numbering(table(), text, context, label);
}

// Group 1 of table entry `position` for `text`, or "<none>".
std::string group1(size_t position, std::string_view text) {
  kovo::regex::Match m;
  if (match_pattern(table().entries[position].pattern, text, "test", m) != PatternMatch::Matched) return "<none>";
  return std::string(m.group_text(text, 1));
}

TEST(NumberingPatterns, TableCompilesInOrder) {
  ASSERT_EQ(table().entries.size(), kNumberingPatternCount);
  ASSERT_TRUE(table().measurement);
  EXPECT_EQ(table().entries[0].number_text_rule, NumberTextRule::ArticleRange);
  EXPECT_EQ(table().entries[8].number_text_rule, NumberTextRule::ArticleRange);
  EXPECT_EQ(table().entries[1].number_text_rule, NumberTextRule::ArticleBranch);
  EXPECT_EQ(table().entries[9].number_text_rule, NumberTextRule::ArticleBranch);
  EXPECT_EQ(table().entries[23].numbering_type, NT::ParagraphLevel7);
  EXPECT_EQ(table().entries[29].numbering_type, NT::ParagraphLevel1);
  EXPECT_EQ(table().entries[51].numbering_type, NT::BareUpperLetter);
  EXPECT_EQ(&numbering_pattern_table(), &table());  // built once
}

TEST(NumberingPatterns, MatchesOfSingleEntries) {
  // Entry 0 takes plain article ranges but refuses a branch number such as "の2", which entry 1
  // accepts. With nine dotted numbers, entry 23 captures only the first eight.
  EXPECT_EQ(group1(0, "第5条から第7条まで"), "5");
  EXPECT_EQ(group1(0, "第5条の2から第7条"), "<none>");
  EXPECT_EQ(group1(1, "第5条の2から第7条"), "5");
  EXPECT_EQ(group1(37, "(aa)"), "a");
  EXPECT_EQ(group1(23, "1.2.3.4.5.6.7.8.9"), "1.2.3.4.5.6.7.8");
  EXPECT_EQ(group1(18, "ARTICLE IV"), "IV");
  // Entries 17 to 22 do not match the all-lower-case "article", although the detection cases show
  // that "Article" and "ARTICLE" are found.
  for (size_t position = 17; position <= 22; ++position) EXPECT_EQ(group1(position, "article 5"), "<none>");
  const auto& measurement = *table().measurement;
  // A measurement is a decimal number followed at once by a unit, or standing alone between
  // spaces. A space before the unit, four whole digits, or a unit longer than the listed one
  // ("kgs") does not count.
  for (const char* yes : {"1.5kg", "12.5㎡", "３．２", " 2.5 "}) EXPECT_TRUE(measurement.search(yes)) << yes;
  for (const char* no : {"1.5 kg", "12.5 ㎡", "1234.5", "1.5kgs"}) EXPECT_FALSE(measurement.search(no)) << no;
}

// With a match limit of 1000, the nested quantifier gives up on forty a's followed by a b. Giving
// up counts as no match and logs one warning that names the pattern but never the subject. "aaab"
// fails within the limit and logs nothing, so the log has exactly one line.
TEST(NumberingPatterns, AMatcherThatGivesUpIsNoMatchAndLogged) {
  kovo::regex::Options options;
  options.match_limit = 1000;
  auto slow = kovo::regex::Regex::compile("^(a+)+$", options);
  ASSERT_TRUE(slow.ok());
  const std::string subject = std::string(40, 'a') + "b";
  kovo::regex::Match m;
  testing::internal::CaptureStderr();
  EXPECT_EQ(match_pattern(slow.value(), subject, "test pattern", m), PatternMatch::NoMatch);
  EXPECT_EQ(match_pattern(slow.value(), "aaab", "test pattern", m), PatternMatch::NoMatch);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" WARN ooxml_parser::numbering: pattern gave up, taken as no match pattern=\"test pattern\""),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(subject), std::string::npos);  // the text itself is never logged
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// number is 0 when the value is not computed, for example for mixed digits, or does not fit: 99999
// is more than the 65535 a uint16_t holds. parts and range_end hold the article number and a
// range's end as numbers.
struct Case {
  const char* text;
  bool label;
  std::optional<NT> type;
  const char* number_text;
  const char* marker;
  uint16_t number;
  std::vector<uint16_t> parts;
  std::vector<uint16_t> range_end;
};

// Each case runs alone with a fresh context, so kana such as (イ), which belongs to both the iroha
// and the aiueo order, gets only the first guess.
TEST(NumberingDetection, SingleTexts) {
  // Cases to note: a leading zero-width space is ignored. Full-width digits stay in the number
  // text, but markers use half-width brackets. Ranges are written "5~7" and branches "5-2"; "及び"
  // lists reduce to first~last. A bare "1." or "2.5" is numbering only when label is true. Numbers
  // followed at once by a date or unit are rejected, and so are ordinal references such as 第一項 and
  // article references followed by particles like の規定.
  const std::vector<Case> cases = {
      {"", false, std::nullopt, "", "", 0, {}, {}},
      {" \u3000\t", false, std::nullopt, "", "", 0, {}, {}},
      {"十条", false, std::nullopt, "", "", 0, {}, {}},
      {"百", false, std::nullopt, "", "", 0, {}, {}},
      {"(12)", false, NT::ParenDecimal, "12", "(12)", 12, {}, {}},
      {"（１２）本文", false, NT::ParenDecimal, "１２", "(１２)", 12, {}, {}},
      {"(99999)", false, NT::ParenDecimal, "99999", "(99999)", 0, {}, {}},
      {"\u200B第5条 (目的)", false, NT::Jou, "5", "第5条", 5, {5}, {}},
      {"第5条　見出し", false, NT::Jou, "5", "第5条", 5, {5}, {}},
      {"第 ５ 条", false, NT::Jou, "５", "第５条", 5, {5}, {}},
      {"第十二条", false, NT::JouKanji, "十二", "第十二条", 12, {12}, {}},
      {"第1十条", false, NT::JouKanji, "1十", "第1十条", 0, {}, {}},
      {"第三百二十章", false, NT::ShouKanji, "三百二十", "第三百二十章", 320, {}, {}},
      {"第2節", false, NT::Setu, "2", "第2節", 2, {}, {}},
      {"第5条から第7条まで", false, NT::Jou, "5~7", "第5条から第7条まで", 5, {5}, {7}},
      {"第3条〜5の2", false, NT::Jou, "3~5-2", "第3条〜5の2", 3, {3}, {5, 2}},
      {"第1条、第2条及び第4条", false, NT::Jou, "1~4", "第1条、第2条及び第4条", 1, {1}, {4}},
      {"第五条から第七条まで", false, NT::JouKanji, "五~七", "第五条から第七条まで", 5, {5}, {7}},
      {"第5条の2", false, NT::JouBranch, "5-2", "第5条の2", 5, {5, 2}, {}},
      {"第5条の2の3 本文", false, NT::JouBranch, "5-2-3", "第5条の2の3", 5, {5, 2, 3}, {}},
      {"第五条の二", false, NT::JouKanjiBranch, "五-二", "第五条の二", 5, {5, 2}, {}},
      {"第1回", false, NT::JouNoSuffix, "1", "第1", 1, {}, {}},
      {"1.", true, NT::ParagraphDecimal, "1", "1.", 1, {}, {}},
      {"2.1", true, NT::ParagraphLevel1, "2.1", "2.1", 1, {}, {}},
      {"1.2.3", true, NT::ParagraphLevel2, "1.2.3", "1.2.3", 3, {}, {}},
      {"1.2.10", true, NT::ParagraphLevel2, "1.2.10", "1.2.10", 10, {}, {}},
      {"1)", true, NT::ParenDecimalTrailing, "1", "1)", 1, {}, {}},
      {"1.2.3.4.5.6.7.8.9", true, NT::ParagraphLevel7, "1.2.3.4.5.6.7.8", "1.2.3.4.5.6.7.8", 8, {}, {}},
      {"1. 総則", false, NT::ParagraphDecimal, "1", "1.", 1, {}, {}},
      {"1.", false, std::nullopt, "", "", 0, {}, {}},
      {"1.5kg", false, std::nullopt, "", "", 0, {}, {}},
      {"2.5", false, std::nullopt, "", "", 0, {}, {}},
      {"2.5", true, NT::ParagraphLevel1, "2.5", "2.5", 5, {}, {}},
      {"3) 総則", false, NT::ParenDecimalTrailing, "3", "3)", 3, {}, {}},
      {"Article 5", false, NT::EnglishArticleDecimal, "5", "Article 5", 5, {}, {}},
      {"ARTICLE IV", false, NT::EnglishArticleRoman, "IV", "Article IV", 4, {}, {}},
      {"Chapter XIV: Scope", false, NT::EnglishChapterRoman, "XIV", "Chapter XIV", 14, {}, {}},
      {"SECTION 12. Notices", false, NT::EnglishSectionDecimal, "12", "Section 12", 12, {}, {}},
      {"Articles 5", false, std::nullopt, "", "", 0, {}, {}},
      {"(iv)", false, NT::ParenLowerRoman, "iv", "(iv)", 4, {}, {}},
      {"(i)", false, NT::ParenLowerRoman, "i", "(i)", 1, {}, {}},
      {"ｉｘ) 項目", false, NT::ParenLowerRomanTrailing, "ｉｘ", "ｉｘ)", 9, {}, {}},
      {"(イ)", false, NT::ParenIroha, "イ", "(イ)", 0, {}, {}},
      {"(ア)", false, NT::ParenAiueo, "ア", "(ア)", 0, {}, {}},
      {"(ヰ)", false, NT::ParenIroha, "ヰ", "(ヰ)", 24, {}, {}},
      {"(ガ)", false, NT::ParenIroha, "ガ", "(ガ)", 0, {}, {}},
      {"(カ)", false, NT::ParenIroha, "カ", "(カ)", 13, {}, {}},
      {"ｱ) 半角", false, NT::ParenAiueoTrailing, "ｱ", "ｱ)", 0, {}, {}},
      {"①", false, NT::CircledNumber, "①", "①", 1, {}, {}},
      {"㊿ 項目", false, NT::CircledNumber, "㊿", "㊿", 50, {}, {}},
      {"一般条項", false, NT::JapaneseKanjiNumber, "一", "一", 1, {}, {}},
      // Items from 十 on, and words that merely start with 十 or 百.
      {"十　前各号に掲げるもののほか", false, NT::JapaneseKanjiNumber, "十", "十", 10, {}, {}},
      {"十一　その他", false, NT::JapaneseKanjiNumber, "十一", "十一", 11, {}, {}},
      {"二十三 その他", false, NT::JapaneseKanjiNumber, "二十三", "二十三", 23, {}, {}},
      {"十分な注意をもって", false, std::nullopt, "", "", 0, {}, {}},
      {"百貨店", false, std::nullopt, "", "", 0, {}, {}},
      // A leading number ends where its digits end: dates and amounts are no numbering.
      {"2026年1月15日に締結する", false, std::nullopt, "", "", 0, {}, {}},
      {"1000円を支払う", false, std::nullopt, "", "", 0, {}, {}},
      {"１２３４５の件", false, std::nullopt, "", "", 0, {}, {}},
      {"12 総則", false, NT::ParagraphDecimal, "12", "12", 12, {}, {}},
      {"Article 1000 of", false, std::nullopt, "", "", 0, {}, {}},
      // Nor does a number followed at once by a counter or a unit.
      {"12月31日までに届け出る", false, std::nullopt, "", "", 0, {}, {}},
      {"１年以内に", false, std::nullopt, "", "", 0, {}, {}},
      {"3か月前までに", false, std::nullopt, "", "", 0, {}, {}},
      {"50%を超える", false, std::nullopt, "", "", 0, {}, {}},
      {"5項目", false, std::nullopt, "", "", 0, {}, {}},
      {"三月以内に", false, std::nullopt, "", "", 0, {}, {}},
      {"十二月", false, std::nullopt, "", "", 0, {}, {}},
      {"一か月", false, std::nullopt, "", "", 0, {}, {}},
      {"　第一項の規定により", false, std::nullopt, "", "", 0, {}, {}},
      {"第二号に掲げる", false, std::nullopt, "", "", 0, {}, {}},
      {"第1項の規定", false, std::nullopt, "", "", 0, {}, {}},
      {"第一種金融商品取引業", false, std::nullopt, "", "", 0, {}, {}},
      {"12. 月例報告", false, NT::ParagraphDecimal, "12", "12.", 12, {}, {}},
      {"12 月例報告", false, NT::ParagraphDecimal, "12", "12", 12, {}, {}},
      {"三　月例報告", false, NT::JapaneseKanjiNumber, "三", "三", 3, {}, {}},
      {"第一　総則", false, NT::JouKanjiNoSuffix, "一", "第一", 1, {}, {}},
      {"第一編　総則", false, NT::JouKanjiNoSuffix, "一", "第一", 1, {}, {}},
      // A paragraph that opens with a reference is no article heading.
      {"第五条の規定により", false, std::nullopt, "", "", 0, {}, {}},
      {"第5条に定める", false, std::nullopt, "", "", 0, {}, {}},
      {"第十条を準用する", false, std::nullopt, "", "", 0, {}, {}},
      {"第5条", false, NT::Jou, "5", "第5条", 5, {5}, {}},
      {"第十条（定義）", false, NT::JouKanji, "十", "第十条", 10, {10}, {}},
      {"(12", false, std::nullopt, "", "", 0, {}, {}},
      {"(本文)", false, std::nullopt, "", "", 0, {}, {}},
  };
  // The ASSERT ends the whole test at the first case whose presence is wrong. SCOPED_TRACE names
  // that case's text in the failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto d = detect(c.text, c.label);
    ASSERT_EQ(d.has_value(), c.type.has_value());
    if (!d) continue;
    EXPECT_EQ(d->numbering_type, *c.type);
    EXPECT_EQ(d->text, c.number_text);
    EXPECT_EQ(d->marker_text, c.marker);
    EXPECT_EQ(d->number, c.number);
    EXPECT_EQ(d->article_number_parts, c.parts);
    EXPECT_EQ(d->article_range_end_parts, c.range_end);
  }
}

// Texts detected one after another with one context: the types and numbers.
std::vector<std::pair<std::optional<NT>, uint16_t>> run(const std::vector<std::string>& texts) {
  // One context is shared, so each detection sees the ones before it.
  MarkerContext context;
  std::vector<std::pair<std::optional<NT>, uint16_t>> out;
  for (const std::string& t : texts) {
    auto d = detect_numbering(table(), t, context, false);
    out.emplace_back(d ? std::optional<NT>(d->numbering_type) : std::nullopt, d ? d->number : 0);
  }
  return out;
}

TEST(NumberingDetection, ContextCarriesLetterAndKanaSequences) {
  using R = std::vector<std::pair<std::optional<NT>, uint16_t>>;
  // "B." is taken as the next letter after "A.", but "C." skips a letter and is no numbering. In
  // the same way, (i) after (h) is the ninth letter and not Roman one.
  EXPECT_EQ(run({"A. Smith", "B. Jones"}), (R{{NT::BareUpperLetter, 1}, {NT::BareUpperLetter, 2}}));
  EXPECT_EQ(run({"A. Smith", "C. Brown"}), (R{{NT::BareUpperLetter, 1}, {std::nullopt, 0}}));
  EXPECT_EQ(run({"(a)", "(b)", "(c)", "(d)", "(e)", "(f)", "(g)", "(h)", "(i)"}).back(),
            (std::pair<std::optional<NT>, uint16_t>{NT::ParenRepeatedLowerLetter, 9}));
  // (イ) right after (ア) continues the aiueo order as number 1. On its own, (イ) is read as iroha 0.
  EXPECT_EQ(run({"(ア)", "(イ)"}), (R{{NT::ParenAiueo, 0}, {NT::ParenAiueo, 1}}));
  EXPECT_EQ(run({"(イ)"}), (R{{NT::ParenIroha, 0}}));
}

// A blank-label heading needs a space or an opening bracket right after 条. A letter, a branch の,
// or a space followed by a comma rejects it.
TEST(NumberingDetection, BlankLabelHeadingLooksAtTheCharacterAfterTheSuffix) {
  const auto d = detect_blank_label_heading("第3条　本文");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->numbering_type, NT::Jou);
  EXPECT_EQ(d->number, 3);
  EXPECT_TRUE(detect_blank_label_heading("第3条「定義」"));
  EXPECT_FALSE(detect_blank_label_heading("第3条見出し"));
  EXPECT_FALSE(detect_blank_label_heading("第3条の2"));
  EXPECT_FALSE(detect_blank_label_heading("第3条 、"));
}

TEST(NumberingDetection, ValuesAndMarkers) {
  // A Roman string too long to be valid gives 0. Kanji digits without a multiplier add up, so 二三
  // is 5. A trailing dot spoils a dotted level number. A branch text with no article number
  // formats to an empty marker. Article parts take only a range's start.
  EXPECT_EQ(numbering_value(NT::BareUpperRoman, "XIV"), 14);
  EXPECT_EQ(numbering_value(NT::BareUpperRoman, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"), 0);
  EXPECT_EQ(numbering_value(NT::JouKanji, "百五"), 105);
  EXPECT_EQ(numbering_value(NT::JouKanji, "二三"), 5);
  EXPECT_EQ(numbering_value(NT::ParenUpperLetterTrailing, "ｚ"), 26);
  EXPECT_EQ(numbering_value(NT::ParagraphLevel1, "1."), 0);
  EXPECT_EQ(format_marker_text(NT::JouBranch, "5-2-3"), "第5条の2の3");
  EXPECT_EQ(format_marker_text(NT::JouBranch, "-2"), "");
  EXPECT_EQ(collect_article_number_parts(NT::Jou, "5~7"), (std::vector<uint16_t>{5}));
  EXPECT_EQ(collect_article_number_parts(NT::JouKanji, "五-二"), (std::vector<uint16_t>{5, 2}));
}

// Eight threads read the shared table at once, each with its own context, over 50 rounds. Every
// thread must produce exactly what a single run does.
TEST(NumberingDetection, SameResultsFromManyThreads) {
  const std::vector<std::string> texts = {"第5条から第7条まで", "(a)", "(b)", "(i)", "A. x", "B. y", "(カ)",
                                          "1.5kg", "1. 総則", "ARTICLE IV", "第五条の二", "㊱", "ｲ. 半角"};
  auto detect_all = [&] {
    MarkerContext context;
    std::vector<std::optional<NumberingDetection>> out;
    for (int round = 0; round < 50; ++round) {
      for (const std::string& t : texts) out.push_back(detect_numbering(table(), t, context, false));
    }
    return out;
  };
  const auto expected = detect_all();
  std::vector<std::vector<std::optional<NumberingDetection>>> results(8);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r, &detect_all] { r = detect_all(); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

// --- document passes, through the parse entry point ---

using ooxml_test::p;
using ooxml_test::r;

std::string para(const std::string& text) { return p(r(text)); }

// One entry per paragraph, nullopt where nothing was detected.
std::vector<std::optional<NT>> types(const OoxmlDocument& doc) {
  std::vector<std::optional<NT>> out;
  for (const Paragraph& x : doc.paragraphs) {
    out.push_back(x.numbering_detection ? std::optional<NT>(x.numbering_detection->numbering_type) : std::nullopt);
  }
  return out;
}

// The document pass revises kana guesses from the paragraphs around them. カ, キ, ク as a run become
// aiueo 5, 6 and 7, while イ, ロ, ハ stay iroha 0, 1 and 2.
TEST(NumberingPass, KanaSequencesFollowTheirNeighbours) {
  auto doc = ooxml_test::parse_body(para("(カ)") + para("(キ)") + para("(ク)"));
  EXPECT_EQ(types(doc), (std::vector<std::optional<NT>>{NT::ParenAiueo, NT::ParenAiueo, NT::ParenAiueo}));
  std::vector<uint16_t> numbers;
  for (const auto& x : doc.paragraphs) numbers.push_back(x.numbering_detection->number);
  EXPECT_EQ(numbers, (std::vector<uint16_t>{5, 6, 7}));

  doc = ooxml_test::parse_body(para("(イ)") + para("(ロ)") + para("(ハ)"));
  numbers.clear();
  for (const auto& x : doc.paragraphs) numbers.push_back(x.numbering_detection->number);
  EXPECT_EQ(types(doc), (std::vector<std::optional<NT>>{NT::ParenIroha, NT::ParenIroha, NT::ParenIroha}));
  EXPECT_EQ(numbers, (std::vector<uint16_t>{0, 1, 2}));

  doc = ooxml_test::parse_body(para("(ア)") + para("(イ)") + para("(ウ)"));
  EXPECT_EQ(types(doc), (std::vector<std::optional<NT>>{NT::ParenAiueo, NT::ParenAiueo, NT::ParenAiueo}));

  // No neighbour of its own class: the first guess stays.
  doc = ooxml_test::parse_body(para("(カ)") + para("キ) 別の形"));
  EXPECT_EQ(types(doc), (std::vector<std::optional<NT>>{NT::ParenIroha, NT::ParenIrohaTrailing}));
  // ヰ belongs only to the iroha order, so the first paragraph keeps its iroha guess and ヰ keeps
  // its number 24.
  doc = ooxml_test::parse_body(para("(ン)") + para("(ヰ)") + para("(カ)"));
  EXPECT_EQ(doc.paragraphs[0].numbering_detection->numbering_type, NT::ParenIroha);
  EXPECT_EQ(doc.paragraphs[1].numbering_detection->number, 24);
}

// abstractNum 0 is decimal "%1" starting at 1, used by numId 1 and by numId 2, which can take an
// override. abstractNum 1's label is only a tab, so paragraphs in numId 3 fall back on their own
// text.
std::string numbering_part(const std::string& start_override = "") {
  return std::string("<w:numbering") + ooxml_test::kNamespaces +
         "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
         "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1\"/></w:lvl></w:abstractNum>"
         "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/>"
         "<w:lvlText w:val=\"\t\"/></w:lvl></w:abstractNum>"
         "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
         "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/>" +
         start_override +
         "</w:num><w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/></w:num></w:numbering>";
}

std::string listed(const std::string& num_id, const std::string& text) {
  return p("<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + num_id + "\"/></w:numPr></w:pPr>" + r(text));
}

// Detection reads the rendered label before the body text: "5\t" comes from the override. With the
// tab-only label of numId 3, only a blank-label heading is found. So listed "第3条見出し" and "第3条の2"
// get nothing, while the same "第3条の2" outside a list is a JouBranch.
TEST(NumberingPass, ListLabelsAreReadBeforeBodyText) {
  const std::string override_5 = "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/></w:lvlOverride>";
  auto parsed = parse_ooxml_package(
      ooxml_test::PackageBuilder()
          .body(listed("1", "目的") + listed("1", "定義") + listed("2", "第9条") + listed("3", "第3条　本文") +
                listed("3", "第3条見出し") + listed("3", "第3条の2") + para("第3条の2"))
          .part("/word/numbering.xml", numbering_part(override_5))
          .flat_opc(),
      {});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const auto& ps = parsed.document->paragraphs;
  ASSERT_EQ(ps.size(), 7u);
  // Labels 1, 2, then the start override restarts numId 2 at 5.
  EXPECT_EQ(ps[0].numbering_detection->numbering_type, NT::ParagraphDecimal);
  EXPECT_EQ(ps[1].numbering_detection->number, 2);
  EXPECT_EQ(ps[2].accepted_numbering_text, "5\t");
  EXPECT_EQ(ps[2].numbering_detection->number, 5);
  EXPECT_EQ(ps[2].numbering_detection->numbering_type, NT::ParagraphDecimal);
  EXPECT_EQ(ps[3].numbering_detection->numbering_type, NT::Jou);
  EXPECT_EQ(ps[3].numbering_detection->number, 3);
  EXPECT_FALSE(ps[4].numbering_detection);
  EXPECT_FALSE(ps[5].numbering_detection);
  EXPECT_EQ(ps[6].numbering_detection->numbering_type, NT::JouBranch);
}

TEST(NumberingPass, ImplicitFirstParagraphs) {
  using V = std::vector<std::optional<NT>>;
  // Confirmed by the 2 after the first candidate.
  auto doc = ooxml_test::parse_body(para("第1条") + para("本文") + p("") + para("2 次項") + para("第2条") +
                                    para("項のみ") + para("第3条") + para("最後の項"));
  // The paragraph after an article, with no number of its own, becomes its first paragraph with
  // number 1 and an empty marker. An empty paragraph is passed over and gets no type.
  EXPECT_EQ(types(doc), (V{NT::Jou, NT::NoNumberingFirstParagraph, std::nullopt, NT::ParagraphDecimal, NT::Jou,
                           NT::NoNumberingFirstParagraph, NT::Jou, NT::NoNumberingFirstParagraph}));
  EXPECT_EQ(doc.paragraphs[1].numbering_detection->number, 1);
  EXPECT_EQ(doc.paragraphs[1].numbering_detection->marker_text, "");
  // Not confirmed: neither the one before the next article nor the last one.
  doc = ooxml_test::parse_body(para("第1条") + para("本文") + para("第2条") + para("最後の項"));
  EXPECT_EQ(types(doc), (V{NT::Jou, std::nullopt, NT::Jou, std::nullopt}));
  // A follower numbered 3 or unnumbered rejects; a 1 accepts on its own.
  doc = ooxml_test::parse_body(para("第1条") + para("本文") + para("3 三項") + para("第2条") + para("本文") +
                               para("続き") + para("第3条") + para("本文") + para("1 一"));
  EXPECT_EQ(types(doc), (V{NT::Jou, std::nullopt, NT::ParagraphDecimal, NT::Jou, std::nullopt, std::nullopt,
                           NT::Jou, NT::NoNumberingFirstParagraph, NT::ParagraphDecimal}));
}

// Headings before the first article open no scope, and neither does a sentence that merely starts
// with 附則. A scope title is kept with its inner ideographic space but without leading spaces.
// Indexes count across kinds, so the first appendix is number 2. Paragraphs in table cells inherit
// the open scope. A title of more than 70 characters opens nothing.
TEST(NumberingPass, ScopesOpenAfterTheFirstArticle) {
  auto doc = ooxml_test::parse_body(
      para("附則") + para("第1条") + para("本文") + para("附　則") + para("附則の規定により") + para("別紙のとおり") +
      "<w:tbl><w:tr><w:tc>" + para("別表第二") + "</w:tc></w:tr></w:tbl>" + para("　別表第一（第三条関係）") +
      para("別表" + std::string(70, 'x')) + para("後"));
  const auto& ps = doc.paragraphs;
  ASSERT_EQ(ps.size(), 11u);
  EXPECT_EQ(ps[0].numbering_scope, NumberingScope{});
  EXPECT_EQ(ps[2].numbering_scope, NumberingScope{});
  EXPECT_EQ(ps[3].numbering_scope, (NumberingScope{"supplementary-1", "supplementary", "附　則", 1}));
  EXPECT_EQ(ps[5].numbering_scope.id, "supplementary-1");
  EXPECT_EQ(ps[6].numbering_scope.id, "supplementary-1");  // inside a table cell
  EXPECT_EQ(ps[8].numbering_scope, (NumberingScope{"appendix-2", "appendix", "別表第一（第三条関係）", 2}));
  EXPECT_EQ(ps[10].numbering_scope.id, "appendix-2");  // the over-long title opened nothing
  EXPECT_FALSE(scope_heading("別紙の" ));
  EXPECT_EQ(scope_heading("様式第1号")->first, "appendix");
}

// The TOC field runs across paragraphs from begin to end. A 附則 inside it stays in "main", and only
// the one after the field's end opens a scope.
TEST(NumberingPass, NoScopeInsideATableOfContents) {
  const auto fld = [](const char* type) {
    return std::string("<w:r><w:fldChar w:fldCharType=\"") + type + "\"/></w:r>";
  };
  const std::string toc_begin = fld("begin") +
                                "<w:r><w:instrText xml:space=\"preserve\">TOC \\o</w:instrText></w:r>" +
                                fld("separate");
  auto doc = ooxml_test::parse_body(para("第1条") + p(toc_begin + r("目次")) + para("附則") + p(r("終") + fld("end")) +
                                    para("附則"));
  const auto& ps = doc.paragraphs;
  ASSERT_EQ(ps.size(), 5u);
  EXPECT_EQ(ps[2].numbering_scope.id, "main");
  EXPECT_EQ(ps[4].numbering_scope.id, "supplementary-1");
}

ParagraphIndent indent(std::optional<int32_t> start, std::optional<SpecialIndent> special = std::nullopt) {
  ParagraphIndent i;
  i.start = start;
  i.special = special;
  return i;
}

// Every paragraph built here has number 1 and text "1". Only the type and indent vary.
Paragraph detected(NT type, std::optional<ParagraphIndent> ind) {
  Paragraph p;
  p.numbering_detection = NumberingDetection{type, 1, "1", "1", {}, {}};
  p.indent = ind;
  return p;
}

TEST(IndentGroups, HeadingAndListTypes) {
  const SpecialIndent hanging{SpecialIndentKind::Hanging, 200, std::nullopt};
  EXPECT_TRUE(build_indent_groups({Paragraph{}}).empty());

  std::vector<Paragraph> ps = {detected(NT::Jou, std::nullopt), Paragraph{}, detected(NT::JouBranch, std::nullopt),
                               detected(NT::Jou, indent(240)), detected(NT::JouKanjiBranch, std::nullopt)};
  // A paragraph without an indent counts as indent 0. JouBranch joins the Jou group, and
  // JouKanjiBranch opens a JouKanji group at index 4. Paragraphs with no detection are left out,
  // and the third field is the group's first paragraph index.
  auto groups = build_indent_groups(ps);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (IndentGroup{NT::Jou, indent(0), 0}));
  EXPECT_EQ(groups[1], (IndentGroup{NT::JouKanji, indent(0), 4}));

  // The dominant special (hanging, 4 paragraphs) has no entry more frequent
  // than the first one, which therefore stays.
  ps.clear();
  for (int i = 0; i < 3; ++i) ps.push_back(detected(NT::Shou, indent(0)));
  for (int i = 0; i < 2; ++i) ps.push_back(detected(NT::Shou, indent(100, hanging)));
  for (int i = 0; i < 2; ++i) ps.push_back(detected(NT::Shou, indent(200, hanging)));
  groups = build_indent_groups(ps);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].indent, indent(0));
  // With a third hanging entry the dominant one wins.
  ps.push_back(detected(NT::Shou, indent(100, hanging)));
  ps.push_back(detected(NT::Shou, indent(100, hanging)));
  // Four paragraphs with 100 and a hanging indent now outnumber the three with 0. The group takes
  // that indent, and its first index moves to 3, where that indent first appears.
  EXPECT_EQ(build_indent_groups(ps)[0], (IndentGroup{NT::Shou, indent(100, hanging), 3}));

  ps = {detected(NT::ParenDecimal, indent(420)), detected(NT::ParenDecimal, indent(840)),
        detected(NT::CircledNumber, indent(10)), detected(NT::ParenDecimal, indent(420)),
        detected(NT::ParagraphDecimal, indent(420, hanging)), detected(NT::ParagraphDecimal, indent(420))};
  // 420 appears twice for ParenDecimal against one 840, so 420 is the group's indent. The two
  // ParagraphDecimal paragraphs, one hanging and one not, come out as separate groups.
  groups = build_indent_groups(ps);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0], (IndentGroup{NT::ParenDecimal, indent(420), 0}));
  EXPECT_EQ(groups[1], (IndentGroup{NT::CircledNumber, indent(10), 2}));
  EXPECT_EQ(groups[2], (IndentGroup{NT::ParagraphDecimal, indent(420, hanging), 4}));
  EXPECT_EQ(groups[3], (IndentGroup{NT::ParagraphDecimal, indent(420), 5}));
}

TEST(IndentGroups, BuiltByTheParse) {
  // One article indented 240 is outvoted by two at 0. The plain sentence is in no group.
  auto doc = ooxml_test::parse_body(para("第1条") + p("<w:pPr><w:ind w:left=\"240\"/></w:pPr>" + r("第2条")) +
                                    para("第3条") + para("普通の文"));
  ASSERT_EQ(doc.indent_groups.size(), 1u);
  EXPECT_EQ(doc.indent_groups[0], (IndentGroup{NT::Jou, indent(0), 0}));
}

}  // namespace
}  // namespace ooxml_parser

namespace ooxml_parser {
namespace {

TEST(NumberingJson, DetectionScopeAndIndentGroupsAreWritten) {
  const auto doc = ooxml_test::parse_body(ooxml_test::p(ooxml_test::r("第5条の2 経過措置")) +
                                          ooxml_test::p(ooxml_test::r("附則")));
  std::string json;
  // The detection, the scope and the indent groups are written with their fields in a fixed order.
  // The searches below depend on that order and on there being no spaces.
  serialize_parsed_document(&doc, json);
  EXPECT_NE(json.find("\"numbering_detection\":{\"numbering_type\":\"JouBranch\",\"number\":5,\"text\":\"5-2\","
                      "\"marker_text\":\"第5条の2\",\"article_number_parts\":[5,2],\"article_range_end_parts\":[]}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"numbering_scope\":{\"id\":\"supplementary-1\",\"kind\":\"supplementary\",\"title\":\"附則\","
                      "\"index\":1}"),
            std::string::npos);
  const size_t groups = json.find("\"indent_groups\":[{\"numbering_type\":\"Jou\",\"indent\":{");
  ASSERT_NE(groups, std::string::npos);
  EXPECT_NE(json.find("\"first_paragraph_index\":0}]", groups), std::string::npos);
}

}  // namespace
}  // namespace ooxml_parser
