// Law citations in paragraph text resolved against the real Japanese law
// dictionary built from data/japanese-law-list: titles, law numbers, the
// error codes of inconsistent citations and abbreviation definitions.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <tuple>

#include "halvren/str_util.h"
#include "tovil_core/dictionary_builder.h"
#include "tovil_core/engine.h"
#include "tovil_core/hou_nm_parser.h"

namespace tovil_core {
namespace {

// 令和8年12月17日
constexpr uint64_t kToday = 5081217;

// One EngineState, loaded once from the first line of the JP config text and the JP dictionary, is
// shared by every test of the suite. Each test gets its own LawNameContext built from that state's
// config.
class HouNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(TOVIL_JP_CONFIG_TEXT);
    std::string text;
    std::getline(in, text);
    state_ = new EngineState(new_jurisdiction_table());
    // The streamed err->text() is evaluated only when the assertion fails, so it never
    // dereferences an empty optional.
    auto err = open_dictionaries(*state_, text, {{"JP", TOVIL_JP_DICTIONARY}});
    ASSERT_FALSE(err.has_value()) << err->text();
  }
  // state_ is a raw owning pointer, freed once after the last test of the suite.
  static void TearDownTestSuite() { delete state_; }

  void SetUp() override {
    ctx_ = new_law_name_context(state_->config);
    // Fixing the reading date keeps the choice among same-titled laws, and whether a law counts as
    // ceased, independent of when the test runs.
    ctx_.naiyo_gz_ymd = kToday;
  }

  // A fresh paragraph: the cited-name map emptied as the caller does.
  HouNamesResult parse(std::string_view text) {
    // Clearing the cited names makes each call a new paragraph, so the first-citation rule (9505)
    // applies again; FirstCitationRuleHoldsPerParagraph depends on this.
    ctx_.cited_names.clear();
    return parse_hou_names(ctx_, text, std::nullopt);
  }

  static std::string code_of_number(std::string_view number) {
    // A number missing from the first jurisdiction fails the calling test through EXPECT and
    // yields "", so callers can ASSERT on emptiness.
    auto h = LawDictionary::find_hatsurei(state_->config.jititai_list.at(0), number);
    EXPECT_TRUE(h.has_value());
    return h ? halvren::build_hou_cd(h->hou_cd_source).value_or("") : "";
  }

  // Record offsets and lengths count characters, not bytes, so expected lengths are computed with
  // char_count.
  static uint64_t chars(std::string_view s) { return halvren::char_count(s); }

  static EngineState* state_;
  LawNameContext ctx_;
};
EngineState* HouNames::state_ = nullptr;

TEST_F(HouNames, EmptyTextFindsNothing) {
  HouNamesResult r = parse("");
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(r.records.empty());
}

// A set stop flag ends the scan of a text where it stands.
TEST_F(HouNames, StopFlagEndsTheScan) {
  std::atomic<bool> stop{false};
  ctx_.stop = &stop;
  EXPECT_EQ(parse("民法第九十条及び会社法第二条").records.size(), 2u);
  stop = true;
  EXPECT_TRUE(parse("民法第九十条及び会社法第二条").records.empty());
}

TEST_F(HouNames, TitleWithItsLawNumber) {
  const std::string civil = code_of_number("明治二十九年四月二十七日法律第八十九号");
  ASSERT_FALSE(civil.empty());
  const std::string cited = "民法（明治二十九年法律第八十九号）";
  // The trailing 第九十条 is outside the record, whose length covers only the title and its
  // parenthesised number.
  HouNamesResult r = parse(cited + "第九十条");
  ASSERT_TRUE(r.found);
  ASSERT_EQ(r.records.size(), 1u);
  const RyakuNmDef& d = r.records[0];
  EXPECT_EQ(d.link_type, LinkType::HouNmHatsurei);
  EXPECT_EQ(d.hou_cd, civil);
  EXPECT_EQ(d.jtt_cd, "JP");
  EXPECT_EQ(d.offset, 0u);
  EXPECT_EQ(d.length, chars(cited));
  EXPECT_FALSE(d.error_info.has_value());
  ASSERT_TRUE(d.hou_name_idx.has_value());
  const Jititai& jp = state_->config.jititai_list.at(0);
  // hou_name_idx resolves back through the dictionary to the title entry 民法.
  EXPECT_EQ(LawDictionary::law_name_at(jp, d.hou_name_idx->hourei, d.hou_name_idx->houname)->hou_nm, "民法");
}

TEST_F(HouNames, CompaniesActByNumberInsideASentence) {
  const std::string companies = code_of_number("平成十七年七月二十六日法律第八十六号");
  HouNamesResult r = parse("この法律は、会社法（平成十七年法律第八十六号）の規定による。");
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].link_type, LinkType::HouNmHatsurei);
  EXPECT_EQ(r.records[0].hou_cd, companies);
  // Offset 6 is the character count of この法律は、, which precedes 会社法.
  EXPECT_EQ(r.records[0].offset, 6u);
}

TEST_F(HouNames, ErrorCodesOfInconsistentCitations) {
  struct Case {
    std::string text;
    std::string code;
    LinkType type;
  };
  const std::string companies = code_of_number("平成十七年七月二十六日法律第八十六号");
  const Case cases[] = {
      // The number of another registered law.
      {"民法（平成十七年法律第八十六号）", "9213", LinkType::HouNm},
      // A number that names no registered law.
      {"民法（平成三十年法律第九百九十九号）", "9500", LinkType::HouNm},
      // A number in parentheses with no title before it.
      {"（平成十七年法律第八十六号）", "9210", LinkType::Hatsurei},
      // First citation of a title without its number.
      {"民法の規定", "9505", LinkType::HouNm},
  };
  for (const Case& c : cases) {
    HouNamesResult r = parse(c.text);
    ASSERT_EQ(r.records.size(), 1u) << c.text;
    const RyakuNmDef& d = r.records[0];
    ASSERT_TRUE(d.error_info.has_value()) << c.text;
    EXPECT_EQ(d.error_info->error_cd, c.code) << c.text;
    EXPECT_EQ(d.link_type, c.type) << c.text;
  }
  // The mismatch message lists the number's law code and then the cited title, and hou_cd follows
  // the number rather than the title.
  HouNamesResult wrong = parse("民法（平成十七年法律第八十六号）");
  EXPECT_EQ(wrong.records[0].error_info->error_message,
            "引用解析結果の引用先法令番号と引用題名が一致しません。[" + companies + ",民法]");
  EXPECT_EQ(wrong.records[0].hou_cd, companies);
  HouNamesResult bare = parse("（平成十七年法律第八十六号）");
  // A bare-number record spans the whole parenthesis, brackets included.
  EXPECT_EQ(bare.records[0].offset, 0u);
  EXPECT_EQ(bare.records[0].length, chars("（平成十七年法律第八十六号）"));
  EXPECT_EQ(bare.records[0].error_info->error_message, "「平成十七年法律第八十六号」が指し示す題名が登録されていません。");
  EXPECT_EQ(parse("民法の規定").records[0].error_info->error_message,
            "最初に引用された題名のため、法令番号が必要です。[民法]");
}

TEST_F(HouNames, LawNumberFollowedByMoreTextInTheParenthesis) {
  // The parenthesis gives no record (and no "9210"); the scan then reads the
  // number itself as a bare law number inside it.
  HouNamesResult r = parse("（平成十七年法律第八十六号の規定）");
  ASSERT_EQ(r.records.size(), 1u);
  // Offset 1 skips the opening parenthesis, and the record covers only the number.
  EXPECT_EQ(r.records[0].offset, 1u);
  EXPECT_EQ(r.records[0].length, chars("平成十七年法律第八十六号"));
  EXPECT_EQ(r.records[0].link_type, LinkType::Hatsurei);
  EXPECT_FALSE(r.records[0].error_info.has_value());
}

TEST_F(HouNames, FirstCitationRuleHoldsPerParagraph) {
  // The second 民法 passes because the first, though it was flagged 9505, was already remembered as
  // cited within the paragraph.
  HouNamesResult r = parse("民法及び民法");
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0].error_info->error_cd, "9505");
  EXPECT_FALSE(r.records[1].error_info.has_value());
  // The next paragraph starts over.
  EXPECT_EQ(parse("民法").records[0].error_info->error_cd, "9505");
}

TEST_F(HouNames, CitedWithNumberThenWithout) {
  HouNamesResult r = parse("民法（明治二十九年法律第八十九号）及び民法");
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0].link_type, LinkType::HouNmHatsurei);
  // Once a title has been cited with its number, a later bare mention in the same paragraph is a
  // plain HouNm with no error.
  EXPECT_EQ(r.records[1].link_type, LinkType::HouNm);
  EXPECT_FALSE(r.records[1].error_info.has_value());
}

TEST_F(HouNames, OwnLawNeedsNoNumber) {
  // Making the civil code the document's own law lifts the number requirement for it.
  ctx_.own_hou_cd = code_of_number("明治二十九年四月二十七日法律第八十九号");
  HouNamesResult r = parse("民法の規定");
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_FALSE(r.records[0].error_info.has_value());
}

TEST_F(HouNames, QuotedTitlesAreSkipped) {
  EXPECT_FALSE(parse("「民法」").found);
  // An unclosed quotation ends the scan.
  EXPECT_FALSE(parse("「民法").found);
  HouNamesResult r = parse("会社法及び「民法」");
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].offset, 0u);
}

TEST_F(HouNames, AbbreviationDefinitions) {
  const std::string note = "民法（以下「法」という。）";
  HouNamesResult r = parse(note + "第一条");
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].define_kind, 1);
  EXPECT_EQ(r.records[0].ryaku_nm, "法");
  // The record spans the title and the whole abbreviation note; define_kind 1 and ryaku_nm carry
  // the defined name.
  EXPECT_EQ(r.records[0].length, chars(note));

  const std::string both = "民法（明治二十九年法律第八十九号。以下「法」という。）";
  HouNamesResult b = parse(both);
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].link_type, LinkType::HouNmHatsurei);
  EXPECT_EQ(b.records[0].define_kind, 1);
  EXPECT_EQ(b.records[0].ryaku_nm, "法");
  EXPECT_EQ(b.records[0].length, chars(both));

  // Another title after the "。" becomes a record of its own.
  HouNamesResult two = parse("民法（明治二十九年法律第八十九号。会社法を含む。）");
  ASSERT_EQ(two.records.size(), 2u);
  // The first record ends just after 。, and the title that follows starts a second record at that
  // same character.
  EXPECT_EQ(two.records[0].length, chars("民法（明治二十九年法律第八十九号。"));
  EXPECT_EQ(two.records[1].offset, chars("民法（明治二十九年法律第八十九号。"));
}

// Scopes that hold other scopes: a stretch to the closing that ends in
// という (and a full stop) defines, however much it holds; the others leave
// the title alone.
TEST_F(HouNames, NestedScopes) {
  struct Case {
    std::string text;
    std::vector<std::tuple<uint64_t, uint64_t, int, std::string>> want;  // offset, length, kind, name
  };
  // In the first case, 民法（以下「法」という。 is 12 characters, so the inner scope starts at offset 12 and
  // spans the 13 characters up to its own closing parenthesis; the outer title keeps length 2 and
  // kind 0.
  const Case cases[] = {
      {"民法（以下「法」という。民法（以下「法」という。））", {{0, 2, 0, ""}, {12, 13, 1, "法"}}},
      {"民法（以下「甲」という。会社法（以下「乙」という）という。）",
       {{0, 30, 1, "「甲」という。会社法（以下「乙」という）"}}},
      {"民法（民法（以下「乙」という。）以下「甲」という。）第一条", {{0, 26, 1, "乙」という。）以下「甲"}}},
      {"民法（以下「甲」という。民法（以下「乙」という。）第一条）", {{0, 2, 0, ""}, {12, 13, 1, "乙"}}},
  };
  for (const Case& c : cases) {
    HouNamesResult r = parse(c.text);
    std::vector<std::tuple<uint64_t, uint64_t, int, std::string>> got;
    for (const RyakuNmDef& d : r.records) got.emplace_back(d.offset, d.length, d.define_kind, d.ryaku_nm);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST_F(HouNames, SlashSeparatedNumbersReadAsCommas) {
  HouNamesResult r = parse("民法（明治二十九年法律第八十九号／明治三十一年法律第九号）");
  ASSERT_EQ(r.records.size(), 1u);
  // Two numbers joined by ／ inside one parenthesis still give a single record from offset 0.
  EXPECT_EQ(r.records[0].offset, 0u);
}

TEST_F(HouNames, OddTextEndsCleanly) {
  // Unbalanced brackets, lone era names, numbers cut short, text that ends
  // right after a title or an opening parenthesis.
  const std::string texts[] = {"民法（",          "民法（明治",         "（明治二十九年", "明治",
                               "民法（（（（",     "）民法（」「",       "民法「",         "平成十七年法律第",
                               "民法(明治二十九年法律第八十九号)", "民法（明治二十九年法律第八十九号",
                               "民法（明治二十九年法律第八十九号。", "「」「」民法", "民法（以下「法」",
                               "（）",             "民法（平成）"};
  // For each malformed input the records must lie in order, not overlap and stay within the text's
  // character count; no particular record set is required.
  for (const std::string& t : texts) {
    HouNamesResult r = parse(t);
    const uint64_t n = chars(t);
    uint64_t end = 0;
    for (const RyakuNmDef& d : r.records) {
      EXPECT_GE(d.offset, end) << t;
      EXPECT_LE(d.offset + d.length, n) << t;
      end = d.offset + d.length;
    }
  }
  // ASCII parentheses read like full-width ones.
  HouNamesResult ascii = parse("民法(明治二十九年法律第八十九号)");
  ASSERT_EQ(ascii.records.size(), 1u);
  EXPECT_EQ(ascii.records[0].link_type, LinkType::HouNmHatsurei);
}

TEST_F(HouNames, CitedNameMap) {
  HouNamesResult r = parse("民法（明治二十九年法律第八十九号）");
  ASSERT_EQ(r.records.size(), 1u);
  // parse remembered the title in ctx_, so it counts as cited, while a fresh context does not.
  EXPECT_TRUE(is_cited_name(ctx_, r.records[0]));
  RyakuNmDef number_only;
  number_only.link_type = LinkType::Hatsurei;
  LawNameContext empty = new_law_name_context(state_->config);
  EXPECT_FALSE(is_cited_name(empty, r.records[0]));
  // A number-only record has no title to store, so the map stays empty.
  remember_cited_name(empty, number_only);
  EXPECT_TRUE(empty.cited_names.empty());
  // A stored citation with a greater law code is kept.
  RyakuNmDef later = r.records[0];
  later.hou_cd = "H999";
  remember_cited_name(empty, later);
  RyakuNmDef earlier = r.records[0];
  earlier.hou_cd = "H100";
  remember_cited_name(empty, earlier);
  EXPECT_EQ(empty.cited_names.at("民法").hou_cd, "H999");
  // A record without a law code replaces the stored one, unlike a record with a smaller code.
  earlier.hou_cd.reset();
  remember_cited_name(empty, earlier);
  EXPECT_FALSE(empty.cited_names.at("民法").hou_cd.has_value());
}

}  // namespace
}  // namespace tovil_core

namespace tovil_core {
namespace {

// Builds a law with a single title entry that shares its code. Ceased defaults to 0, which 甲法's
// HouNm result shows is not read as ceased.
Hourei law(std::string code, std::string title, uint64_t promulgated, uint64_t ceased = 0, bool amending = false) {
  HouName n;
  n.hou_cd = code;
  n.hou_nm = std::move(title);
  Hourei h;
  h.hou_cd = std::move(code);
  h.sti_kof_ymd = promulgated;
  h.skk_ymd = ceased;
  h.kaisei_flg = amending;
  h.hou_name_list = std::vector<HouName>{std::move(n)};
  return h;
}

// A jurisdiction over a small dictionary of titles, read as of 令和8年.
class SmallDictionary : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two pairs share a title and are listed in opposite orders, so the choice between them cannot
    // come from list position.
    const std::vector<Hourei> laws = {
        law("H410A", "甲法", 4100101), law("H420A", "甲法", 4200101),            // older first
        law("H420B", "己法", 4200101), law("H410B", "己法", 4100101),            // newer first
        law("H501C", "乙法", 3100101, 5010101), law("H502D", "丙法", 3100101, 0, true),
        law("H503E", "丁、戊法", 3100101)};
    auto image = DictionaryV2::open_bytes(build_dictionary(laws, DictionaryBuildOptions{}).value());
    ASSERT_TRUE(image.ok());
    Jititai j;
    j.jtt_cd = "JP";
    j.image = image.value();
    config_.jtt_cd = "JP";
    config_.jititai_list.push_back(std::move(j));
    ctx_ = new_law_name_context(config_);
    // This reading date is numerically above every promulgation date in the list.
    ctx_.naiyo_gz_ymd = 5081217;
  }

  RyakuNmDef first(std::string_view text) {
    ctx_.cited_names.clear();
    HouNamesResult r = parse_hou_names(ctx_, text, std::nullopt);
    EXPECT_FALSE(r.records.empty()) << text;
    // When nothing is found, the EXPECT has already failed, and an empty record is returned so the
    // caller can continue.
    return r.records.empty() ? RyakuNmDef{} : r.records[0];
  }

  Config config_;
  LawNameContext ctx_;
};

TEST_F(SmallDictionary, SameTitleChoosesByPromulgationDate) {
  // At the default date, both titles resolve to the H420 law whatever its position in the list.
  EXPECT_EQ(first("甲法").hou_cd, "H420A");
  EXPECT_EQ(first("己法").hou_cd, "H420B");
  // 4150101 lies between the two promulgation dates, so 甲法 falls back to H410A.
  ctx_.naiyo_gz_ymd = 4150101;
  EXPECT_EQ(first("甲法").hou_cd, "H410A");
  // The first candidate is dated after the target date and stays chosen.
  EXPECT_EQ(first("己法").hou_cd, "H420B");
}

TEST_F(SmallDictionary, OwnLawWinsAmongTheCandidates) {
  // The own law is chosen over the newer H420A and, being the document's own, carries no 9505.
  ctx_.own_hou_cd = "H410A";
  RyakuNmDef own = first("甲法");
  EXPECT_EQ(own.hou_cd, "H410A");
  EXPECT_FALSE(own.error_info.has_value());
}

TEST_F(SmallDictionary, LinkTypeOfTheLaw) {
  EXPECT_EQ(first("乙法").link_type, LinkType::HouNmHaishi);
  // The amending flag gives HouNmKaisei, and the 5010101 ceasing date gives HouNmHaishi at the
  // default date.
  EXPECT_EQ(first("丙法").link_type, LinkType::HouNmKaisei);
  EXPECT_EQ(first("甲法").link_type, LinkType::HouNm);
  // Read as of a date before it ceased, the law is in force.
  ctx_.naiyo_gz_ymd = 4300101;
  EXPECT_EQ(first("乙法").link_type, LinkType::HouNm);
}

TEST_F(SmallDictionary, CommasMatchTheEnumerationMark) {
  // The full-width comma and the ASCII comma both match the title stored with 、, and each match is
  // 4 characters long.
  for (std::string_view text : {"丁、戊法", "丁，戊法", "丁,戊法"}) {
    RyakuNmDef d = first(text);
    EXPECT_EQ(d.hou_cd, "H503E") << text;
    EXPECT_EQ(d.length, 4u) << text;
  }
}

TEST_F(SmallDictionary, JurisdictionWithoutFirstCitationRule) {
  EXPECT_EQ(first("甲法").error_info->error_cd, "9505");
  // inyou_sys_kbn "2" switches off the first-citation rule. The change is made to config_ after
  // SetUp and is expected to reach ctx_.
  config_.jititai_list[0].inyou_sys_kbn = "2";
  EXPECT_FALSE(first("甲法").error_info.has_value());
}

TEST_F(SmallDictionary, NoJurisdictionsFindNoTitles) {
  Config empty;
  empty.jtt_cd = "JP";
  LawNameContext ctx = new_law_name_context(empty);
  // With no jurisdictions, even a title carrying an abbreviation note is not found.
  EXPECT_FALSE(parse_hou_names(ctx, "甲法（以下「法」という。）", std::nullopt).found);
}

}  // namespace
}  // namespace tovil_core
