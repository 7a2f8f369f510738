// Whole-text parses over the real Japanese dictionary and configuration:
// law names with their codes, positions, own-law references, and the
// request-level behaviours (empty text, date code, stopped requests).
#include <gtest/gtest.h>

#include <map>

#include "jp_engine.h"
#include "statute_lines.h"
#include "tovil_core/document_parse.h"
#include "tovil_core/engine.h"
#include "tovil_core/parse_text.h"

namespace tovil_core {
namespace {

using tovil_test::code_of;
using tovil_test::jp_engine;

std::vector<ParagraphContent> parsed(const EngineState& engine, std::string text,
                                     std::optional<std::string> hou_cd = std::nullopt) {
  ParseTextOptions o;
  o.text = std::move(text);
  o.jkg_style = "vertical";
  o.hou_cd = std::move(hou_cd);
  o.naiyo_gz_ymd = "5080401";
  auto r = parse_text(engine, std::move(o));
  if (auto* stop = std::get_if<ParseStopped>(&r)) ADD_FAILURE() << stop->message;
  auto* out = std::get_if<std::vector<ParagraphContent>>(&r);
  return out ? std::move(*out) : std::vector<ParagraphContent>{};
}

const std::vector<Link>& links_of(const std::vector<ParagraphContent>& ps, size_t i) {
  return std::get<TextParagraph>(ps.at(i)).link_info_list;
}

TEST(ParseText, LawNamesWithTheirCodes) {
  struct Case {
    std::string text;
    std::string law_number;
    uint64_t article;  // 0: the law as a whole
  };
  const Case cases[] = {
      {"民法の規定による。", "明治二十九年法律第八十九号", 0},
      {"民法第九十条の規定による。", "明治二十九年法律第八十九号", 90},
      {"会社法第二条に規定する株式会社", "平成十七年法律第八十六号", 2},
      {"これは刑法第百九十九条の罪とする。", "明治四十年法律第四十五号", 199},
      {"民法（明治二十九年法律第八十九号）第五条", "明治二十九年法律第八十九号", 5},
  };
  for (const Case& c : cases) {
    const std::string hou_cd = code_of(c.law_number);
    ASSERT_FALSE(hou_cd.empty());
    auto ps = parsed(jp_engine(), c.text);
    ASSERT_EQ(ps.size(), 1u) << c.text;
    const auto& links = links_of(ps, 0);
    auto it = std::find_if(links.begin(), links.end(), [&](const Link& l) { return l.hou_cd == hou_cd; });
    ASSERT_NE(it, links.end()) << c.text;
    EXPECT_EQ(it->jtt_cd, "JP") << c.text;
    const halvren::TibboPosKey k = halvren::TibboPosKey::from_key(it->poskey_from);
    if (c.article == 0) {
      EXPECT_EQ(k.soz_bunrui, "A") << c.text;
    } else {
      const auto* d = std::get_if<halvren::TibboPosKeyDetailJkgEx>(&k.key_info);
      ASSERT_NE(d, nullptr) << c.text << " " << it->poskey_from;
      EXPECT_EQ(d->jkg.jou_oya, c.article) << c.text;
    }
  }
}

TEST(ParseText, RealStatuteArticlesNameOtherLaws) {
  const std::string xml = tovil_test::read_file(std::filesystem::path(PROJECT_SOURCE_DIR) / "testdata" / "statutes" /
                                                "denshi-shohisha-keiyaku-tokurei-ho" / "413AC0000000095.xml");
  const std::string text = tovil_test::statute_lines(xml);
  ASSERT_NE(text.find("民法"), std::string::npos);
  const std::string civil = code_of("明治二十九年法律第八十九号");
  auto ps = parsed(jp_engine(), text, code_of("平成十三年法律第九十五号"));
  ASSERT_GT(ps.size(), 3u);
  size_t civil_code = 0;
  size_t keyed = 0;
  for (const ParagraphContent& p : ps) {
    const auto& t = std::get<TextParagraph>(p);
    if (!t.poskey.empty()) ++keyed;
    for (const Link& l : t.link_info_list) {
      if (l.hou_cd == civil) ++civil_code;
      EXPECT_FALSE(l.delete_flg);
    }
  }
  EXPECT_GT(civil_code, 0u);
  EXPECT_GT(keyed, 3u);  // the structure pass ran
}

TEST(ParseText, RealStatutesCiteOtherLawsWithArticles) {
  // Each statute parsed whole as its own law; somewhere in it the other law
  // is cited with an article.
  struct Case {
    const char* dir;
    const char* file;
    const char* own_number;
    const char* cited_number;
  };
  const Case cases[] = {
      {"kaisha-ho", "417AC0000000086.xml", "平成十七年法律第八十六号", "明治二十九年法律第八十九号"},  // 民法
      {"kaisha-ho", "417AC0000000086.xml", "平成十七年法律第八十六号", "明治三十二年法律第四十八号"},  // 商法
      {"hasan-ho", "416AC0000000075.xml", "平成十六年法律第七十五号", "平成十七年法律第八十六号"},    // 会社法
      {"minji-hozen-ho", "401AC0000000091.xml", "平成元年法律第九十一号", "平成八年法律第百九号"},     // 民事訴訟法
  };
  std::map<std::string, std::vector<ParagraphContent>> parsed_statutes;
  for (const Case& c : cases) {
    auto& ps = parsed_statutes[c.dir];
    if (ps.empty()) {
      const std::string text = tovil_test::statute_lines(tovil_test::read_file(
          std::filesystem::path(PROJECT_SOURCE_DIR) / "testdata" / "statutes" / c.dir / c.file));
      ps = parsed(jp_engine(), text, code_of(c.own_number));
    }
    const std::string cited = code_of(c.cited_number);
    size_t with_article = 0;
    for (const ParagraphContent& p : ps) {
      for (const Link& l : std::get<TextParagraph>(p).link_info_list) {
        if (l.hou_cd != cited) continue;
        const auto k = halvren::TibboPosKey::from_key(l.poskey_from);
        const auto* d = std::get_if<halvren::TibboPosKeyDetailJkgEx>(&k.key_info);
        if (d != nullptr && d->jkg.jou_oya != 0) ++with_article;
      }
    }
    EXPECT_GT(with_article, 0u) << c.dir << " citing " << c.cited_number;
  }
}

TEST(ParseText, WhiteSpaceOnlyAndNoLawCode) {
  EXPECT_TRUE(parsed(jp_engine(), " \n\t\r\n ").empty());
  for (std::optional<std::string> code : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto ps = parsed(jp_engine(), "第一条　この法律は、民法の特例を定める。\n２　前項の規定", code);
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_TRUE(std::get<TextParagraph>(ps[0]).poskey.empty());
    // No key, no law code: the relative 前項 gets no link.
    for (const Link& l : links_of(ps, 1)) EXPECT_FALSE(l.hou_cd.empty());
  }
}

struct FixedClock final : halvren::Clock {
  halvren::Moment now() const override { return halvren::FixedOffsetZone(9 * 3600).moment_at(2026, 12, 17, 12, 0, 0); }
};

TEST(ParseText, DateCodeOfTheRequest) {
  FixedClock clock;
  EXPECT_EQ(request_date_code(std::string("5080401"), clock), 5080401u);
  EXPECT_EQ(request_date_code(std::string("+508040"), clock), 508040u);
  const uint64_t today = request_date_code(std::nullopt, clock);
  EXPECT_EQ(today, 5081217u);
  EXPECT_EQ(request_date_code(std::string("508040"), clock), today);
  EXPECT_EQ(request_date_code(std::string("50804x1"), clock), today);
}

TEST(ParseText, UnmatchedJurisdictionYieldsNoLinks) {
  EngineState other;
  other.config = jp_engine().config;
  other.hou_sbt_name_map = jp_engine().hou_sbt_name_map;
  other.config.jtt_cd = "XX";
  auto ps = parsed(other, "民法第九十条及び会社法第二条の規定", code_of("平成十七年法律第八十六号"));
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_TRUE(links_of(ps, 0).empty());
}

TEST(ParseText, BrokenInvariantStopsTheRequest) {
  DocumentParseState state(jp_engine());
  reset_document_parse_state(state, std::nullopt, 5080401, 0);
  auto stop = prepare_ryaku_definitions(state, TextParagraph{"h:A:::0", "本文", {}, 0});
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message, "position key must contain a detail part");
}

// A digit zero before a numeral unit once kept the numeral scan in place for
// ever; every notation style reads these texts to their end.
TEST(ParseText, ZeroBeforeAUnitIsReadToTheEnd) {
  for (const char* style : {"vertical", "horizontal", "none-vertical", "none-horizontal"}) {
    for (const char* text : {"第0十条", "第０十条", "第〇十条", "民法第0十条の規定により、同法第０百条", "第0万十条及び第0十0条"}) {
      ParseTextOptions o;
      o.text = text;
      o.jkg_style = style;
      o.naiyo_gz_ymd = "5080401";
      auto r = parse_text(jp_engine(), std::move(o));
      auto* ps = std::get_if<std::vector<ParagraphContent>>(&r);
      ASSERT_NE(ps, nullptr) << text << " " << style;
      ASSERT_EQ(ps->size(), 1u) << text;
      EXPECT_EQ(std::get<TextParagraph>(ps->at(0)).text, text);
    }
  }
}

ParseTextOptions stopped_options(std::string text, const std::atomic<bool>& stop) {
  ParseTextOptions o;
  o.text = std::move(text);
  o.jkg_style = "vertical";
  o.naiyo_gz_ymd = "5080401";
  o.stop = &stop;
  return o;
}

// A set stop flag ends the parse with the cancelled outcome, never with
// paragraphs: many short paragraphs and one long line alike.
TEST(ParseText, StopFlagCancelsTheParse) {
  std::string lines;
  std::string line;
  for (int i = 0; i < 2000; ++i) {
    lines += "民法第九十条の規定により、会社法第二条に規定する株式会社\n";
    line += "民法第九十条の規定により、";
  }
  const std::atomic<bool> stop{true};
  for (const std::string& text : {lines, line}) {
    auto r = parse_text(jp_engine(), stopped_options(text, stop));
    auto* stopped = std::get_if<ParseStopped>(&r);
    ASSERT_NE(stopped, nullptr);
    EXPECT_TRUE(stopped->cancelled);
    EXPECT_EQ(stopped->message, kParseCancelled);
  }
  const std::atomic<bool> go{false};
  auto r = parse_text(jp_engine(), stopped_options(line, go));
  EXPECT_TRUE(std::holds_alternative<std::vector<ParagraphContent>>(r));
}

// The paragraph pass polls the flag on its own: a flag set after the
// abbreviation pass still stops it.
TEST(ParseText, StopFlagCancelsTheParagraphPass) {
  std::string line;
  for (int i = 0; i < 2000; ++i) line += "民法第九十条の規定により、";
  for (const std::string& text : {line, std::string("第一条\n") + line}) {
    std::atomic<bool> stop{false};
    DocumentParseState state(jp_engine());
    reset_document_parse_state(state, std::nullopt, 5080401, 0);
    state.stop = &stop;
    ASSERT_FALSE(prepare_ryaku_definitions(state, TextParagraph{"", text, {}, 0}).has_value());
    stop = true;
    auto r = parse_document_paragraphs(std::move(state));
    auto* stopped = std::get_if<ParseStopped>(&r);
    ASSERT_NE(stopped, nullptr);
    EXPECT_TRUE(stopped->cancelled);
  }
}

}  // namespace
}  // namespace tovil_core
