#include "orvane_thesaurus/thesaurus.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The four reference rows of the built-in dataset.
constexpr std::string_view kFourRows = R"({"name": "t", "comment": "c", "entries": {
  "判決": {"category": "裁判", "synonyms": ["終局判決", "中間判決", "本案判決"], "scenarios": ["裁判所の終局的判断"]},
  "確定判決": {"category": "裁判", "synonyms": ["既判力", "判決の確定"], "scenarios": ["上訴期間が経過して確定した判決"]},
  "解除": {"category": "民法-契約一般", "synonyms": ["契約解除", "解約", "取消し"], "scenarios": ["契約を白紙に戻す", "クーリングオフ", "債務不履行による解除"]},
  "高額療養費": {"category": "健康保険法", "synonyms": ["高額療養費制度", "限度額適用認定証"], "enrich_mode": "literal_only"}
}})";

LawThesaurus load(std::string_view text) {
  auto parsed = parse_thesaurus_json(text);
  if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
  return std::get<LawThesaurus>(std::move(parsed));
}

std::string error_of(std::string_view text) {
  auto parsed = parse_thesaurus_json(text);
  auto* error = std::get_if<std::string>(&parsed);
  return error ? *error : "(loaded)";
}

TEST(ThesaurusLoad, ShapesAndDefaults) {
  auto t = load(R"({"name": "n", "extra": 1, "entries": {
    "GMP": {"category": "薬機法", "unknown": true},
    "判決": "----- a ruler -----",
    "いじめ防止対策推進法": ["教育法", ["重大事態"], [], {"literal_only": null}],
    "HACCP": {"category": "first"},
    "HACCP": {"category": "second"}
  }})");
  EXPECT_EQ(t.name(), "n");
  std::vector<std::string> terms;
  for (const auto& [term, entry] : t.entries()) terms.push_back(term);
  EXPECT_EQ(terms, (std::vector<std::string>{"GMP", "HACCP", "いじめ防止対策推進法"}));
  EXPECT_TRUE(t.entries().at("GMP").synonyms.empty());
  EXPECT_EQ(t.entries().at("GMP").enrich_mode, EnrichMode::Both);
  EXPECT_EQ(t.entries().at("HACCP").category, "second");
  EXPECT_EQ(t.entries().at("いじめ防止対策推進法").enrich_mode, EnrichMode::LiteralOnly);
  EXPECT_TRUE(load(R"(["n", "c", {}])").entries().empty());
}

TEST(ThesaurusLoad, Errors) {
  const std::string untagged = "parse thesaurus json: data did not match any variant of untagged enum ThesaurusValue";
  EXPECT_EQ(error_of(R"({"entries": {"x": {"synonyms": []}}})"), untagged);
  EXPECT_EQ(error_of(R"({"entries": {"x": {"category": "c", "enrich_mode": "all"}}})"), untagged);
  EXPECT_EQ(error_of(R"({"entries": {"x": 5}})"), untagged);
  for (std::string_view bad : {R"({"name": "n"})", R"({"entries": {}, "entries": {}})", R"({"entries": {}} x)", "{"}) {
    const std::string e = error_of(bad);
    EXPECT_TRUE(e.starts_with("parse thesaurus json: ")) << bad;
    EXPECT_NE(e, untagged) << bad;
  }
}

TEST(Enrichment, ReferenceRows) {
  auto t = load(kFourRows);
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"(契約の解除)第十条 甲又は乙は、相手方が本契約に違反したときは、本契約を解除することができる。",
       "(契約の解除 ｜ シナリオ: クーリングオフ, 債務不履行による解除, 取消し, 契約を白紙に戻す, 契約解除, 解約)第十条 "
       "甲又は乙は、相手方が本契約に違反したときは、本契約を解除することができる。"},
      {"確定判決の効力は当事者に及ぶ。",
       "(上訴期間が経過して確定した判決, 中間判決, 判決の確定, 既判力, 本案判決, 終局判決, 裁判所の終局的判断)\n"
       "確定判決の効力は当事者に及ぶ。"},
      {"本件は高額療養費の支給に関する。", "(限度額適用認定証, 高額療養費制度)\n本件は高額療養費の支給に関する。"},
      {"（解除）全角の括弧は見出しとみなさない", "(クーリングオフ, 債務不履行による解除, 取消し, 契約を白紙に戻す, 契約解除, 解約)\n（解除）全角の括弧は見出しとみなさない"},
      {"()判決", "( ｜ シナリオ: 中間判決, 本案判決, 終局判決, 裁判所の終局的判断)判決"},
  };
  for (const Case& c : cases) {
    Chunk chunk;
    chunk.text = c.before;
    EXPECT_TRUE(t.enrich_chunk(chunk)) << c.before;
    EXPECT_EQ(chunk.text, c.after);
  }
}

TEST(Enrichment, HeadLimitAndNoMatch) {
  auto t = load(kFourRows);
  std::vector<Chunk> chunks(3);
  chunks[0].text = "";
  chunks[1].text = "関係のない本文";
  std::string filler;
  for (int i = 0; i < 200; ++i) filler += "あ";
  chunks[2].text = filler + "判決";
  EXPECT_EQ(t.enrich_chunks(chunks), 0u);
  Chunk inside;
  inside.text = filler.substr(0, 198 * 3) + "判決";
  EXPECT_TRUE(t.enrich_chunk(inside));
}

TEST(Enrichment, ThreeLongestTermsAndEmptyAdditions) {
  auto t = load(R"({"entries": {
    "甲乙": {"category": "c", "synonyms": ["s1"]},
    "甲乙丙": {"category": "c", "synonyms": ["s2"]},
    "乙丙": {"category": "c", "synonyms": ["s3"]},
    "丙丁戊": {"category": "c", "synonyms": ["s4"]}
  }})");
  Chunk chunk;
  chunk.text = "甲乙丙丁戊";
  EXPECT_TRUE(t.enrich_chunk(chunk));
  // Of the two-character terms, 乙丙 (U+4E59 first) wins the tie against 甲乙 (U+7532).
  EXPECT_EQ(chunk.text, "(s2, s3, s4)\n甲乙丙丁戊");
  auto empty = load(R"({"entries": {"甲": {"category": "c", "synonyms": ["x"], "enrich_mode": "scenario_only"}}})");
  Chunk untouched;
  untouched.text = "甲の条項";
  EXPECT_FALSE(empty.enrich_chunk(untouched));
  EXPECT_EQ(untouched.text, "甲の条項");
}

TEST(BuiltinDataset, ParsesWithReferenceRows) {
  auto t = load(builtin_thesaurus_json());
  EXPECT_EQ(t.name(), "jp-law-thesaurus-v8");
  EXPECT_EQ(t.entries().size(), 531u);
  EXPECT_EQ(t.entries().at("確定判決").synonyms, (std::vector<std::string>{"既判力", "判決の確定"}));
  EXPECT_EQ(t.entries().at("高額療養費").enrich_mode, EnrichMode::LiteralOnly);
  for (const auto& [term, entry] : t.entries()) EXPECT_FALSE(entry.synonyms.empty()) << term;
}

}  // namespace
}  // namespace orvane
