/*
 * Tests the law thesaurus: loading its JSON (object or array entries, defaults, duplicates, parse
 * errors), how enrichment rewrites a chunk's text with the synonyms and scenarios of terms found
 * near its start, and the contents of the built-in dataset. Each test parses a dataset through
 * load, which records a parse error as a failure, then inspects entries() or calls enrich_chunk,
 * enrich_chunks or enriched_text on chunks built from literal text. Expected strings spell out the
 * exact output, so they fix the separator, the sort order of additions and the heading form.
 */
#include "orvane_thesaurus/thesaurus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "orvane_core/text.h"

namespace orvane {
namespace {

// The four reference rows of the built-in dataset.
constexpr std::string_view kFourRows = R"({"name": "t", "comment": "c", "entries": {
  "判決": {"category": "裁判", "synonyms": ["終局判決", "中間判決", "本案判決"], "scenarios": ["裁判所の終局的判断"]},
  "確定判決": {"category": "裁判", "synonyms": ["既判力", "判決の確定"], "scenarios": ["上訴期間が経過して確定した判決"]},
  "解除": {"category": "民法-契約一般", "synonyms": ["契約解除", "解約", "取消し"], "scenarios": ["契約を白紙に戻す", "クーリングオフ", "債務不履行による解除"]},
  "高額療養費": {"category": "健康保険法", "synonyms": ["高額療養費制度", "限度額適用認定証"], "enrich_mode": "literal_only"}
}})";

// Parses text that must load; a parse error is reported with its message, after which std::get on
// the error alternative throws std::bad_variant_access and ends the test.
LawThesaurus load(std::string_view text) {
  auto parsed = parse_thesaurus_json(text);
  if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
  return std::get<LawThesaurus>(std::move(parsed));
}

// Returns the parse error message, or the marker "(loaded)" when parsing succeeded, so an expected
// error can be compared as a plain string.
std::string error_of(std::string_view text) {
  auto parsed = parse_thesaurus_json(text);
  auto* error = std::get_if<std::string>(&parsed);
  return error ? *error : "(loaded)";
}

TEST(ThesaurusLoad, ShapesAndDefaults) {
  // Extra top-level keys and unknown entry keys are ignored, a plain string entry (the ruler) is
  // dropped rather than failing, an array entry is read by position as category, synonyms,
  // scenarios and a mode object, and for the duplicated HACCP key the later value is kept.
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
  // Entries come back ordered by the bytes of their terms, so the ASCII terms precede the one
  // starting with hiragana, and the ruler's term is absent.
  EXPECT_EQ(terms, (std::vector<std::string>{"GMP", "HACCP", "いじめ防止対策推進法"}));
  EXPECT_TRUE(t.entries().at("GMP").synonyms.empty());
  // An object entry without enrich_mode defaults to Both.
  EXPECT_EQ(t.entries().at("GMP").enrich_mode, EnrichMode::Both);
  EXPECT_EQ(t.entries().at("HACCP").category, "second");
  EXPECT_EQ(t.entries().at("いじめ防止対策推進法").enrich_mode, EnrichMode::LiteralOnly);
  // The whole document may also be an array of name, comment and entries.
  EXPECT_TRUE(load(R"(["n", "c", {}])").entries().empty());
}

TEST(ThesaurusLoad, Errors) {
  // Entries that fit no accepted shape (no category, an unknown mode name, a bare number) all give
  // this one message.
  const std::string untagged = "parse thesaurus json: data did not match any variant of untagged enum ThesaurusValue";
  EXPECT_EQ(error_of(R"({"entries": {"x": {"synonyms": []}}})"), untagged);
  EXPECT_EQ(error_of(R"({"entries": {"x": {"category": "c", "enrich_mode": "all"}}})"), untagged);
  EXPECT_EQ(error_of(R"({"entries": {"x": 5}})"), untagged);
  // Other faults (no entries key, a duplicated entries key, text after the object, truncated JSON)
  // still carry the prefix but give a different message.
  for (std::string_view bad : {R"({"name": "n"})", R"({"entries": {}, "entries": {}})", R"({"entries": {}} x)", "{"}) {
    const std::string e = error_of(bad);
    EXPECT_TRUE(e.starts_with("parse thesaurus json: ")) << bad;
    EXPECT_NE(e, untagged) << bad;
  }
}

// When the text starts with an ASCII parenthesised heading, the additions go inside it after " ｜
// シナリオ: "; otherwise they are prefixed as a parenthesised line ending in a newline. Additions from
// all matched entries are merged and sorted by code point: in the second case both 判決 and 確定判決
// match, and their seven words run from 上 (U+4E0A) to 裁 (U+88C1).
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
  // Every case must report a change; the literal_only row adds only its two synonyms, full-width
  // （） is not taken as a heading, and an empty () heading still receives the separator.
  for (const Case& c : cases) {
    Chunk chunk;
    chunk.text = c.before;
    EXPECT_TRUE(t.enrich_chunk(chunk)) << c.before;
    EXPECT_EQ(chunk.text, c.after);
  }
}

// A term counts only near the start of a chunk: 200 filler characters put 判決 at characters 201–202
// and nothing is added, while 198 put it at 199–200 and it matches. Empty and unrelated texts
// match nothing, so enrich_chunks reports 0 changed chunks.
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
  // 198 * 3 cuts the filler on a character boundary because each あ takes three bytes in UTF-8.
  inside.text = filler.substr(0, 198 * 3) + "判決";
  EXPECT_TRUE(t.enrich_chunk(inside));
}

// Four terms occur in 甲乙丙丁戊 but only three are used: both three-character terms and one of the
// two-character ones.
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
  // A scenario_only entry with no scenarios has nothing to add, so enrich_chunk returns false and
  // leaves the text unchanged.
  auto empty = load(R"({"entries": {"甲": {"category": "c", "synonyms": ["x"], "enrich_mode": "scenario_only"}}})");
  Chunk untouched;
  untouched.text = "甲の条項";
  EXPECT_FALSE(empty.enrich_chunk(untouched));
  EXPECT_EQ(untouched.text, "甲の条項");
}

// The built-in dataset must hold each reference row with identical category, synonyms, scenarios
// and mode; extra entries are allowed.
TEST(BuiltinDataset, HoldsTheReferenceRowsAsQuoted) {
  auto builtin = load(builtin_thesaurus_json());
  EXPECT_EQ(builtin.name(), "jp-law-thesaurus-v8");
  auto reference = load(kFourRows);
  for (const auto& [term, quoted] : reference.entries()) {
    ASSERT_TRUE(builtin.entries().contains(term)) << term;
    const ThesaurusEntry& entry = builtin.entries().at(term);
    EXPECT_EQ(entry.category, quoted.category) << term;
    EXPECT_EQ(entry.synonyms, quoted.synonyms) << term;
    EXPECT_EQ(entry.scenarios, quoted.scenarios) << term;
    EXPECT_EQ(entry.enrich_mode, quoted.enrich_mode) << term;
  }
}

// Terms the dataset is described with, met in a chunk head: the words the
// enrichment must add, and the scenarios a literal-only entry still lists
// but must leave out.
TEST(BuiltinDataset, NamedTermsEnrichTheirChunks) {
  // For each named term the entry's category and mode are checked, every left_out scenario must
  // really be listed in the entry, and the enriched text must end with the original text, contain
  // every added word and none of the left_out ones.
  auto t = load(builtin_thesaurus_json());
  struct Case {
    std::string term;
    std::string category;
    EnrichMode mode;
    std::string text;
    std::vector<std::string> added;
    std::vector<std::string> left_out;
  } cases[] = {
      {"MVNO", "電気通信事業法", EnrichMode::LiteralOnly, "MVNOとの卸契約の条件", {"仮想移動体通信事業者", "格安SIM"}, {}},
      {"GMP", "薬機法", EnrichMode::LiteralOnly, "GMP適合性調査を申請する", {"製造管理及び品質管理の基準"}, {}},
      {"HACCP", "食品衛生法", EnrichMode::LiteralOnly, "HACCPに基づく衛生管理の手引書", {"危害要因分析重要管理点"}, {}},
      {"いじめ防止対策推進法", "教育法", EnrichMode::LiteralOnly, "いじめ防止対策推進法に基づく対策",
       {"いじめ防止基本方針"}, {}},
      {"職務発明", "特許法", EnrichMode::LiteralOnly, "職務発明の届出は発明をした従業者が行う。",
       {"相当の利益"}, {"社員が会社で発明した"}},
      {"固定資産税", "税法-地方税", EnrichMode::Both, "固定資産税の納税通知書", {"賦課期日", "家や土地にかかる税金"}, {}},
      {"手付", "重要事項説明", EnrichMode::Both, "手付の額は売買代金の一割とする", {"手付金", "契約のときに先に払うお金"}, {}},
  };
  for (const Case& c : cases) {
    if (!t.entries().contains(c.term)) {
      ADD_FAILURE() << "no entry for " << c.term;
      continue;
    }
    const ThesaurusEntry& entry = t.entries().at(c.term);
    EXPECT_EQ(entry.category, c.category) << c.term;
    EXPECT_EQ(entry.enrich_mode, c.mode) << c.term;
    for (const std::string& scenario : c.left_out)
      EXPECT_NE(std::find(entry.scenarios.begin(), entry.scenarios.end(), scenario), entry.scenarios.end()) << scenario;
    // value_or("") turns a missing enrichment into a string that fails the ends_with check
    // whenever the case text is non-empty.
    const std::string enriched = t.enriched_text(c.text).value_or("");
    EXPECT_TRUE(enriched.ends_with(c.text)) << enriched;
    for (const std::string& word : c.added) EXPECT_NE(enriched.find(word), std::string::npos) << c.term << ": " << word;
    for (const std::string& word : c.left_out) EXPECT_EQ(enriched.find(word), std::string::npos) << c.term << ": " << word;
  }
}

// The size and shape the built-in dataset is supplied with.
TEST(BuiltinDataset, SizeAndShape) {
  auto t = load(builtin_thesaurus_json());
  std::map<std::string, std::size_t> per_category;
  std::size_t synonyms = 0, scenarios = 0, without_scenarios = 0, literal_only = 0, literal_with_scenarios = 0;
  // Per-entry bounds: term length in characters, 1 to 9 synonyms, at most 5 scenarios and no
  // ScenarioOnly mode; totals are summed for the exact counts below.
  for (const auto& [term, entry] : t.entries()) {
    EXPECT_GE(char_count(term), 2u) << term;
    EXPECT_LE(char_count(term), 14u) << term;
    EXPECT_GE(entry.synonyms.size(), 1u) << term;
    EXPECT_LE(entry.synonyms.size(), 9u) << term;
    EXPECT_LE(entry.scenarios.size(), 5u) << term;
    EXPECT_NE(entry.enrich_mode, EnrichMode::ScenarioOnly) << term;
    ++per_category[entry.category];
    synonyms += entry.synonyms.size();
    scenarios += entry.scenarios.size();
    without_scenarios += entry.scenarios.empty();
    if (entry.enrich_mode == EnrichMode::LiteralOnly) {
      ++literal_only;
      literal_with_scenarios += !entry.scenarios.empty();
    }
  }
  EXPECT_EQ(t.entries().size(), 649u);
  EXPECT_EQ(per_category.size(), 117u);
  EXPECT_EQ(synonyms, 1572u);
  EXPECT_EQ(scenarios, 781u);
  EXPECT_EQ(without_scenarios, 191u);
  EXPECT_EQ(literal_only, 295u);
  EXPECT_EQ(literal_with_scenarios, 104u);
  // The eleven largest categories are checked and then erased, so the final loop requires every
  // remaining category to hold fewer than 15 entries.
  const std::pair<std::string, std::size_t> largest[] = {
      {"税法-地方税", 30}, {"特許法", 21}, {"重要事項説明", 20}, {"薬機法", 19},   {"規程一般", 19}, {"医療法", 16},
      {"民事訴訟", 16},    {"契約一般", 16}, {"特許明細書", 16}, {"金商法", 15}, {"労働基準法", 15},
  };
  for (const auto& [category, count] : largest) {
    // operator[] yields 0 for a category the dataset lacks, so a missing one fails this comparison
    // instead of throwing.
    EXPECT_EQ(per_category[category], count) << category;
    per_category.erase(category);
  }
  for (const auto& [category, count] : per_category) EXPECT_LT(count, 15u) << category;
}

}  // namespace
}  // namespace orvane
