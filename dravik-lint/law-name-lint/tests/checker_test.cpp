/*
 * Tests the law-name checker against the embedded index and word lists. One checker is built per
 * suite and shared by the fixture tests. tokens_of turns surface and part-of-speech tuples into
 * analyser-style tokens with consecutive character and byte offsets, and check runs the phrase
 * scan on them directly. Other tests cover the decoded index's invariants, the line-based lists,
 * article-reference runs, line-level messages and spans, and the error text for each kind of
 * damaged compressed index.
 */
#include "law_name_lint/checker.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "utf8_text.h"

namespace law_name_lint {
namespace {

// One token: its surface and the first three part-of-speech fields. The defaults make a common
// noun.
struct T {
  std::string surface;
  std::string pos = "名詞";
  std::string pos1 = "一般";
  std::string pos2 = "*";
};

// Tokens of a line as the analyser would hand them over.
std::vector<dravik_shared::Token> tokens_of(const std::vector<T>& ts) {
  std::vector<dravik_shared::Token> out;
  std::size_t chars = 0, bytes = 0;
  for (const T& t : ts) {
    dravik_shared::Token tok;
    tok.surface = dravik_shared::make_shared_text(t.surface);
    // Nine feature fields, with the surface repeated at position 6.
    tok.features = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{t.pos, t.pos1, t.pos2, "*", "*", "*", t.surface, "*", "*"});
    tok.index = out.size();
    // Offsets run on without gaps. For {"道路"}, {"法"} the second token starts at character 2 and
    // byte 6, since each of these characters takes three UTF-8 bytes.
    tok.char_offset = chars;
    tok.byte_start = bytes;
    tok.byte_end = bytes + t.surface.size();
    chars += char_count(t.surface);
    bytes = tok.byte_end;
    out.push_back(std::move(tok));
  }
  return out;
}

class LawNameCheckerTest : public ::testing::Test {
 protected:
  // Built once and shared by every fixture test in the suite.
  static void SetUpTestSuite() {
    CheckerResult r = build_law_name_checker();
    ASSERT_TRUE(r.ok()) << r.error().message() << ": " << r.error().detail();
    checker_ = new LawNameChecker(std::move(r).value());
  }
  static void TearDownTestSuite() {
    delete checker_;
    checker_ = nullptr;
  }

  // Calls check_law_names directly, so start and end are character offsets within the given
  // tokens.
  static std::vector<LawNameFinding> check(const std::vector<T>& ts) {
    const std::vector<dravik_shared::Token> tokens = tokens_of(ts);
    return checker_->check_law_names(make_token_views(tokens));
  }

  // A string counts as a title when it is a key of the index's words map.
  static bool is_title(const std::string& s) { return checker_->lookup().index().words.contains(s); }

  static LawNameChecker* checker_;
};

LawNameChecker* LawNameCheckerTest::checker_ = nullptr;

TEST_F(LawNameCheckerTest, ShippedIndexKeepsItsInvariants) {
  const LawNameSpellingIndex& x = checker_->lookup().index();
  // The shipped parameters are up to three edits and deletes taken from a seven-character prefix.
  EXPECT_EQ(x.max_dictionary_edit_distance, 3);
  EXPECT_EQ(x.prefix_length, 7);
  EXPECT_GT(x.word_list.size(), 5000u);
  EXPECT_TRUE(std::is_sorted(x.word_list.begin(), x.word_list.end()));
  EXPECT_EQ(std::adjacent_find(x.word_list.begin(), x.word_list.end()), x.word_list.end());
  // The word list is sorted, has no duplicates and is the same size as the words map, so each
  // title appears once in both.
  EXPECT_EQ(x.words.size(), x.word_list.size());
  std::int64_t longest = 0;
  std::vector<std::uint32_t> short_titles;
  for (std::uint32_t i = 0; i < x.word_list.size(); ++i) {
    const std::int64_t n = std::int64_t(char_count(x.word_list[i]));
    longest = std::max(longest, n);
    // Titles of up to three characters lose all their characters within three deletions, so only
    // they should reach the empty variant.
    if (n <= 3) short_titles.push_back(i);
  }
  EXPECT_EQ(x.max_length, longest);
  // Every title ends like a title: that is how the check finds its phrases.
  const LawNameData d = embedded_law_name_data();
  for (const std::string& w : x.word_list) {
    // Each title must end in a listed single suffix character or a listed pair. A pair is looked
    // up followed by a newline, or at the very end of the list, where no newline follows.
    const std::string_view last1 = std::string_view(w).substr(w.size() - tail_bytes(w, 1));
    const std::string_view last2 = std::string_view(w).substr(w.size() - tail_bytes(w, 2));
    const bool ok = d.suffix_chars.find(last1) != std::string_view::npos ||
                    (char_count(w) >= 2 && d.suffix_pairs.find(std::string(last2) + "\n") != std::string_view::npos) ||
                    d.suffix_pairs.ends_with(last2);
    EXPECT_TRUE(ok) << w;
  }
  // The empty variant holds exactly the titles of at most three characters.
  ASSERT_TRUE(x.deletes.contains(delete_key("")));
  // Vector equality also requires the indices in ascending order, which is how short_titles was
  // filled.
  EXPECT_EQ(x.deletes.at(delete_key("")), short_titles);
  // 道路法 is filed under its own digest.
  auto road = std::lower_bound(x.word_list.begin(), x.word_list.end(), std::string("道路法"));
  ASSERT_TRUE(road != x.word_list.end() && *road == "道路法");
  const auto& under = x.deletes.at(delete_key("道路法"));
  // binary_search assumes the stored index list is ascending.
  EXPECT_TRUE(std::binary_search(under.begin(), under.end(), std::uint32_t(road - x.word_list.begin())));
}

TEST_F(LawNameCheckerTest, StoredFrameHasTheAgreedHeader) {
  const LawNameData d = embedded_law_name_data();
  // The size check guards the six fixed reads below.
  ASSERT_GT(d.compressed_index.size(), 6u);
  EXPECT_EQ(d.compressed_index[0], 0x28);
  EXPECT_EQ(d.compressed_index[1], 0xB5);
  EXPECT_EQ(d.compressed_index[2], 0x2F);
  EXPECT_EQ(d.compressed_index[3], 0xFD);
  EXPECT_EQ(d.compressed_index[4], 0x00);  // no checksum, no content size, no dictionary
  EXPECT_EQ(d.compressed_index[5], 0x68);  // 8 MiB window
}

TEST_F(LawNameCheckerTest, ListsAreReadLineByLine) {
  const LawNameData d = embedded_law_name_data();
  // These sizes are byte lengths of the raw texts, not line counts; line counts come from split
  // below.
  EXPECT_EQ(d.suffix_chars.size(), 75u);
  EXPECT_EQ(d.suffix_pairs.size(), 748u);
  EXPECT_EQ(d.generic_terms.size(), 1650u);
  EXPECT_TRUE(d.generic_terms.ends_with("公選令"));
  EXPECT_TRUE(checker_->in_skip_set("公選令"));
  EXPECT_TRUE(checker_->in_skip_set("通則法"));
  // An entry with a trailing carriage return is not in the skip set.
  EXPECT_FALSE(checker_->in_skip_set("通則法\r"));
  EXPECT_TRUE(checker_->in_skip_set("建基法"));
  EXPECT_TRUE(checker_->in_skip_set("ＮＴＴ法"));
  // The abbreviations: distinct, 3 to 64 characters, none a generic term.
  std::vector<std::string> abbreviations, generic;
  // Splits on newlines, drops a trailing carriage return and skips empty lines, so LF and CRLF
  // texts give the same entries.
  auto split = [](std::string_view text, std::vector<std::string>& out) {
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t nl = text.find('\n', at);
      if (nl == std::string_view::npos) nl = text.size();
      std::string line(text.substr(at, nl - at));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) out.push_back(line);
      at = nl + 1;
    }
  };
  split(d.abbreviations, abbreviations);
  split(d.generic_terms, generic);
  EXPECT_EQ(generic.size(), 79u);
  std::vector<std::string> sorted = abbreviations;
  std::sort(sorted.begin(), sorted.end());
  // A sorted copy with adjacent_find checks for duplicates without disturbing the original order.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (const std::string& a : abbreviations) {
    EXPECT_GE(char_count(a), 3u) << a;
    EXPECT_LE(char_count(a), 64u) << a;
    EXPECT_EQ(std::count(generic.begin(), generic.end(), a), 0) << a;
  }
}

TEST(ArticleReferenceRunTest, OnlyKanjiNumberedArticleParagraphAndItemRuns) {
  // The accepted cases consist only of 第, kanji numerals and 条, 項 or 号, plus the empty string. A の
  // branch, Arabic digits, a missing 第, a missing unit or a missing number are all refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"第三条第二項", true}, {"第十二号", true}, {"", true},      {"第三条の二", false},
      {"三条", false},        {"第条", false},   {"第3条", false}, {"第三", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(is_article_reference_run(text), want) << text;
}

struct Misspelling {
  std::vector<T> tokens;
  std::string suggestion;
};

TEST_F(LawNameCheckerTest, FindsMisspelledTitlesAtDistancesOneToThree) {
  const std::string privacy = "個人情報の保護に関する法律";
  const std::string agencies = "行政機関の保有する個人情報の保護に関する法律";
  ASSERT_TRUE(is_title(privacy));
  ASSERT_TRUE(is_title(agencies));
  ASSERT_TRUE(is_title("道路法"));
  const std::vector<Misspelling> cases = {
      // One wrong character, tokenised as the analyser does: the case particle
      // compound に関する lets the scan take the whole title.
      {{{"個人"}, {"情報"}, {"の", "助詞", "連体化"}, {"保穫", "名詞", "サ変接続"},
        {"に関する", "助詞", "格助詞", "連語"}, {"法律"}},
       privacy},
      {{{"個人晴報の保穫に関する"}, {"法律"}}, privacy},            // two substitutions
      {{{"個人情報の護保に関する"}, {"法律"}}, privacy},            // a transposition
      {{{"行政機関の保有する個人晴報の保穫に関すろ"}, {"法律"}}, agencies},  // three
      {{{"道露"}, {"法", "名詞", "接尾"}}, "道路法"},
  };
  // Each misspelling must give exactly one finding spanning the whole phrase, from character 0 to
  // its length in code points.
  for (const Misspelling& c : cases) {
    const std::vector<LawNameFinding> found = check(c.tokens);
    std::string phrase;
    for (const T& t : c.tokens) phrase += t.surface;
    ASSERT_EQ(found.size(), 1u) << phrase;
    EXPECT_EQ(found[0].original, phrase);
    EXPECT_EQ(found[0].suggestion, c.suggestion);
    EXPECT_EQ(found[0].start, 0u);
    EXPECT_EQ(found[0].end, char_count(phrase));
  }
}

TEST_F(LawNameCheckerTest, StaysSilent) {
  const std::vector<std::pair<std::string, std::vector<T>>> cases = {
      {"correct title", {{"個人"}, {"情報"}, {"の", "助詞", "連体化"}, {"保護", "名詞", "サ変接続"},
                         {"に関する", "助詞", "格助詞", "連語"}, {"法律"}}},
      {"correct short title", {{"道路"}, {"法", "名詞", "接尾"}}},
      {"correct title in one token", {{"会社法"}}},
      {"generic term", {{"施行"}, {"法", "名詞", "接尾"}}},
      {"abbreviation", {{"建基法"}}},
      {"two characters", {{"民放"}}},
      {"tail of its suggestion", {{"事訴訟法"}}},
      {"no title-like ending", {{"個人情報の保穫に関する"}, {"規定"}}},
      {"head rejected by the scan", {{"正しい法", "形容詞", "自立"}}},
      {"topic particle cuts the phrase", {{"個人情報"}, {"は", "助詞", "係助詞"}, {"法"}}},
  };
  // The case name is printed when a finding appears.
  for (const auto& [name, tokens] : cases) EXPECT_TRUE(check(tokens).empty()) << name;
}

TEST_F(LawNameCheckerTest, EveryTitleALawHasHadIsKnown) {
  // Renamed between the 2020 and the 2026 law lists: both titles are titles,
  // written correctly neither is a finding, and a slip in either is found.
  const std::vector<std::pair<std::string, std::string>> renamed = {
      {"製造委託等に係る中小受託事業者に対する代金の支払の遅延等の防止に関する法律", "下請代金支払遅延等防止法"},
      {"金融サービスの提供及び利用環境の整備等に関する法律", "金融商品の販売等に関する法律"},
  };
  for (const auto& [current, former] : renamed) {
    for (const std::string& title : {current, former}) {
      EXPECT_TRUE(is_title(title)) << title;
      // Each title is split into all but its last three bytes and a final suffix noun of three
      // bytes. That is one character here, since every title checked ends in a three-byte kanji.
      EXPECT_TRUE(check({{title.substr(0, title.size() - 3)}, {title.substr(title.size() - 3), "名詞", "接尾"}}).empty())
          << title;
    }
  }
  // 遅廷 for 遅延 is one substitution in the current title, and it must still be found.
  const std::vector<LawNameFinding> slip = check({{"製造委託等に係る中小受託事業者に対する代金の支払の遅廷等の防止に関する"}, {"法律"}});
  ASSERT_EQ(slip.size(), 1u);
  EXPECT_EQ(slip[0].suggestion, renamed[0].first);
}

TEST_F(LawNameCheckerTest, AllowedDistanceGrowsWithLength) {
  ASSERT_TRUE(is_title("道路運送車両法"));    // 7 characters: one edit allowed
  ASSERT_TRUE(is_title("建築基準法施行令"));  // 8 characters: two edits allowed
  // 車輌 for 車両 is one substitution, within the seven-character allowance.
  EXPECT_EQ(check({{"道路運送車輌"}, {"法", "名詞", "接尾"}}).size(), 1u);
  // Two substitutions exceed that allowance.
  EXPECT_TRUE(check({{"道路運〇〇両"}, {"法", "名詞", "接尾"}}).empty());
  const std::vector<LawNameFinding> eight = check({{"建築基〇〇施行"}, {"令", "名詞", "接尾"}});
  ASSERT_EQ(eight.size(), 1u);
  EXPECT_EQ(eight[0].suggestion, "建築基準法施行令");
}

TEST_F(LawNameCheckerTest, KindOfInstrumentMustBeKept) {
  // The nearest title ends in 規則, the phrase in 法: no finding.
  ASSERT_TRUE(is_title("建築基準法施行規則"));
  // The look-up alone offers a 規則 title, so the silence below comes from the check refusing that
  // suggestion.
  const std::vector<Suggestion> near = checker_->lookup().lookup_closest("建築基準法施行規法", 2);
  ASSERT_FALSE(near.empty());
  ASSERT_TRUE(near[0].term.ends_with("規則"));
  EXPECT_TRUE(check({{"建築基準法施行規法"}}).empty());
}

TEST_F(LawNameCheckerTest, ArticleReferencesJoinRanges) {
  const std::vector<T> left = {{"道露"}, {"法", "名詞", "接尾"}};
  const std::vector<T> right = {{"個人晴報の保穫に関する"}, {"法律"}};
  auto line = [&](const std::string& gap) {
    std::vector<T> ts = left;
    ts.push_back({gap, "記号", "一般"});
    ts.insert(ts.end(), right.begin(), right.end());
    return ts;
  };
  // Separated by other text: two findings, the right one first.
  const std::vector<LawNameFinding> apart = check(line("、"));
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0].suggestion, "個人情報の保護に関する法律");
  EXPECT_EQ(apart[0].start, 4u);
  EXPECT_EQ(apart[1].suggestion, "道路法");
  // Separated by article references only: one joined phrase, which is no
  // title's misspelling.
  EXPECT_TRUE(check(line("第三条第二項")).empty());
}

TEST_F(LawNameCheckerTest, BracketedStretchIsTakenWhole) {
  // Inside brackets any part of speech is kept; the leading bracket is trimmed.
  const std::vector<LawNameFinding> found =
      check({{"「", "記号", "括弧開"}, {"個人", "名詞", "一般"}, {"（", "記号", "括弧開"}, {"晴報", "形容詞", "自立"},
             {"）", "記号", "括弧閉"}, {"の", "助詞", "連体化"}, {"保護", "名詞", "サ変接続"},
             {"に関する", "助詞", "格助詞", "連語"}, {"法律"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].original, "個人（晴報）の保護に関する法律");
  // The start is 1 because the trimmed 「 occupies character 0.
  EXPECT_EQ(found[0].start, 1u);
}

TEST_F(LawNameCheckerTest, CheckLineMakesMessagesAndPlacesSpans) {
  LawNameChecker& c = *checker_;
  // The checker is shared by the suite, so earlier findings are cleared first.
  c.reset();
  const std::vector<dravik_shared::Token> tokens = tokens_of({{"甲"}, {"は", "助詞", "係助詞"}, {"道露"}, {"法", "名詞", "接尾"}});
  c.check_line(tokens, 4, 10);
  ASSERT_EQ(c.findings().size(), 1u);
  const LawNameSuggestion& s = c.findings()[0];
  EXPECT_EQ(s.original, "道露法");
  EXPECT_EQ(s.message, "道露法: 法令名「道路法」の誤記の可能性があります。");
  // The span holds block 4 and offsets 12 to 15: the line starts at offset 10, 甲は takes two
  // characters, and 道露法 takes the next three.
  EXPECT_EQ(s.span, (dravik_lint_core::LintSpan{4, 12, 15}));
  // take_findings hands the findings over and leaves the list empty.
  std::vector<LawNameSuggestion> taken = c.take_findings();
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_TRUE(c.findings().empty());
  // A line with no tokens adds nothing.
  c.check_line(tokens_of({}), 0, 0);
  EXPECT_TRUE(c.findings().empty());
}

std::string compress(std::string_view record) {
  // ZSTD_compressBound gives the largest possible output size. The buffer is then cut to the size
  // actually written, at compression level 3.
  std::string out(ZSTD_compressBound(record.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), record.data(), record.size(), 3));
  return out;
}

TEST(LawNameBuildErrorTest, EachFailureHasItsText) {
  // A one-title index gives a small valid record to damage in known ways.
  const std::string good = compress(encode_spelling_index(build_spelling_index({"道路法"})));
  std::string corrupt = good;
  corrupt[corrupt.size() / 2 + 3] ^= 0x5A;
  corrupt[corrupt.size() - 2] ^= 0x5A;
  // Appending three bytes and dropping three bytes must both fail at decompression. A valid frame
  // holding non-record bytes must fail at decoding.
  const std::string trailing = good + "xyz";
  const std::string cut = good.substr(0, good.size() - 3);
  const std::string not_a_record = compress("not a record");
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty", "", std::string(kErrorZstdHeader)},
      {"not zstd", "hello world", std::string(kErrorZstdHeader)},
      {"cut short", cut, std::string(kErrorDecompress)},
      {"bytes after the frame", trailing, std::string(kErrorDecompress)},
      {"not a record", not_a_record, std::string(kErrorRecord)},
  };
  for (const Case& c : cases) {
    // Each case starts from the embedded data and replaces only the compressed index, so the error
    // comes from those bytes.
    LawNameData d = embedded_law_name_data();
    d.compressed_index = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    CheckerResult r = build_law_name_checker(d);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name << ": " << r.error().detail();
  }
  LawNameData d = embedded_law_name_data();
  d.compressed_index = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(good.data()), good.size());
  // The untouched record builds, which shows the failures above come from the damage alone.
  EXPECT_TRUE(build_law_name_checker(d).ok());
}

}  // namespace
}  // namespace law_name_lint
