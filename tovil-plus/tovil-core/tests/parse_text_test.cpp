// Whole-text parses over the real Japanese dictionary and configuration:
// law names with their codes, positions, own-law references, and the
// request-level behaviours (empty text, date code, stopped requests).
#include <gtest/gtest.h>

#include <map>
#include <random>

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

// Article and paragraph of a link's start key; {0, 0} for a key without them.
std::pair<uint64_t, uint64_t> article_of(const Link& l) {
  const halvren::TibboPosKey k = halvren::TibboPosKey::from_key(l.poskey_from);
  const auto* d = std::get_if<halvren::TibboPosKeyDetailJkgEx>(&k.key_info);
  return d == nullptr ? std::pair<uint64_t, uint64_t>{0, 0} : std::pair{d->jkg.jou_oya, d->jkg.kou_oya};
}

std::vector<const Link*> kept_links(const std::vector<ParagraphContent>& ps, size_t i) {
  std::vector<const Link*> out;
  for (const Link& l : links_of(ps, i)) {
    if (!l.delete_flg) out.push_back(&l);
  }
  return out;
}

struct Provision {
  const char* law_number;
  uint64_t article;
  uint64_t paragraph;
};

void expect_provisions(const std::string& text, const std::vector<Provision>& want,
                       std::optional<std::string> own = std::nullopt) {
  auto ps = parsed(jp_engine(), text, std::move(own));
  ASSERT_EQ(ps.size(), 1u) << text;
  const std::vector<const Link*> links = kept_links(ps, 0);
  ASSERT_EQ(links.size(), want.size()) << text;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(links[i]->hou_cd, code_of(want[i].law_number)) << text << " #" << i;
    EXPECT_EQ(article_of(*links[i]), (std::pair{want[i].article, want[i].paragraph})) << text << " #" << i;
  }
}

constexpr const char* kCivil = "明治二十九年法律第八十九号";
constexpr const char* kCompanies = "平成十七年法律第八十六号";

// A text and the provisions that its kept links name, in order.
struct CitedText {
  std::string text;
  std::vector<Provision> want;
};

TEST(ParseText, EveryProvisionOfAChainIsLinkedToTheCitedLaw) {
  const CitedText cases[] = {
      {"民法第三条及び第五条", {{kCivil, 3, 0}, {kCivil, 5, 0}}},
      {"民法第三条、第五条及び第七条", {{kCivil, 3, 0}, {kCivil, 5, 0}, {kCivil, 7, 0}}},
      {"民法第三条第一項及び第二項", {{kCivil, 3, 1}, {kCivil, 3, 2}}},
      {"会社法（平成十七年法律第八十六号）第二条第一項及び第三項", {{kCompanies, 2, 1}, {kCompanies, 2, 3}}},
      {"民法第三条第一項若しくは第二項又は第五条の規定", {{kCivil, 3, 1}, {kCivil, 3, 2}, {kCivil, 5, 0}}},
      {"民法第九十条並びに第九十一条", {{kCivil, 90, 0}, {kCivil, 91, 0}}},
      {"民法第三条ないし第五条", {{kCivil, 3, 0}, {kCivil, 5, 0}}},
      // A later 同条 is the chain's last article.
      {"民法第三条及び第五条の規定により、同条第二項", {{kCivil, 3, 0}, {kCivil, 5, 0}, {kCivil, 5, 2}}},
  };
  for (const CitedText& c : cases) expect_provisions(c.text, c.want);
}

// A chain goes on past a proviso word (ただし書, 本文, 前段, 後段), with or
// without a note in parentheses after it, as it goes on past a paragraph.
TEST(ParseText, ChainsGoOnPastProvisoWords) {
  const CitedText cases[] = {
      {"民法第三条ただし書及び第五条", {{kCivil, 3, 0}, {kCivil, 5, 0}}},
      {"民法第九十条本文及び第九十二条の規定", {{kCivil, 90, 0}, {kCivil, 92, 0}}},
      {"民法第九十五条第一項前段、第九十六条第二項又は第九十八条第一項後段若しくは第九十九条第一項の規定",
       {{kCivil, 95, 1}, {kCivil, 96, 2}, {kCivil, 98, 1}, {kCivil, 99, 1}}},
      {"民法第三条ただし書（第二号に係る部分に限る。）及び第五条", {{kCivil, 3, 0}, {kCivil, 3, 1}, {kCivil, 5, 0}}},
      {"民法第百条但書並びに第百一条第一項ただし書から第三項まで", {{kCivil, 100, 0}, {kCivil, 101, 1}}},
      {"会社法第二条第一項ただし書、第三項ただし書又は第五項", {{kCompanies, 2, 1}, {kCompanies, 2, 3}, {kCompanies, 2, 5}}},
  };
  for (const CitedText& c : cases) expect_provisions(c.text, c.want);
  // In a statute read as its own law, the provision after the proviso word
  // is the cited law's, not the statute's own.
  expect_provisions("第二条　民法第三条ただし書及び第五条の規定は、適用しない。", {{kCivil, 3, 0}, {kCivil, 5, 0}},
                    code_of(kCompanies));
}

// 同条, 同項 and 同号 name the provision of their level read last. When that
// is the text's own provision, which has no link without the paragraph's
// position, the phrase names no law either, never the law cited before it.
TEST(ParseText, SameProvisionPhraseAfterTheTextsOwnProvisionNamesNoOtherLaw) {
  const CitedText cases[] = {
      {"民法第九十条の規定により、第九十一条及び同条第二項を適用する。", {{kCivil, 90, 0}}},
      {"会社法第二条第一項の規定にかかわらず、第五条第二項及び同項第一号に定めるところによる。", {{kCompanies, 2, 1}}},
      {"民法第九十条の規定により、第九十一条第一項及び同項第二号並びに同条第三項", {{kCivil, 90, 0}}},
      // The cited law's provision read last again: the phrase names it.
      {"民法第九十条の規定により、第九十一条及び民法第九十二条並びに同条第二項",
       {{kCivil, 90, 0}, {kCivil, 92, 0}, {kCivil, 92, 2}}},
  };
  for (const CitedText& c : cases) expect_provisions(c.text, c.want);
  // Read as the statute's own text, the own article is placed, and so is 同条.
  const std::string own = code_of(kCompanies);
  auto ps = parsed(jp_engine(), "第一条　甲とする。\n２　乙とする。\n第二条　民法第九十条の規定により、第一条及び同条第二項を適用する。",
                   own);
  ASSERT_EQ(ps.size(), 3u);
  const std::vector<const Link*> links = kept_links(ps, 2);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0]->hou_cd, code_of(kCivil));
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(links[i]->hou_cd, own) << i;
  EXPECT_EQ(article_of(*links[1]), (std::pair<uint64_t, uint64_t>{1, 0}));
  EXPECT_EQ(article_of(*links[2]), (std::pair<uint64_t, uint64_t>{1, 2}));
}

// What was right before the same-provision and proviso words were read anew
// stays right.
TEST(ParseText, CitedProvisionsThatWereRightStayRight) {
  const CitedText cases[] = {
      {"民法第七百九条の規定にかかわらず、同条の規定", {{kCivil, 709, 0}, {kCivil, 709, 0}}},
      {"民法第三条の規定は、同法同条第二項について準用する。", {{kCivil, 3, 0}, {kCivil, 3, 2}}},
      {"民法第三条第一項及び第二項並びに同条第三項", {{kCivil, 3, 1}, {kCivil, 3, 2}, {kCivil, 3, 3}}},
      {"民法第九十条（第三号を除く。）及び第九十一条", {{kCivil, 90, 0}, {kCivil, 90, 1}, {kCivil, 91, 0}}},
      // Quoted replacement text is never linked, nor is it what 同条 names.
      {"民法第三条中「第五条」とあるのは「第六条」と、同条第二項中「前項」とあるのは「第一項」とする。",
       {{kCivil, 3, 0}, {kCivil, 3, 2}}},
  };
  for (const CitedText& c : cases) expect_provisions(c.text, c.want);
}

TEST(ParseText, SameLawPhrasesNameTheLawCitedBefore) {
  expect_provisions("民法第三条の規定は、同法第五条", {{kCivil, 3, 0}, {kCivil, 5, 0}});
  expect_provisions("会社法施行令第一条の規定は、同令第二条",
                    {{"平成十七年政令第三百六十四号", 1, 0}, {"平成十七年政令第三百六十四号", 2, 0}});
  // The enforcement order of the cited law is not the law itself.
  expect_provisions("民法第三条の規定は、同法施行令第二条", {{kCivil, 3, 0}});
  // Words that begin like a same-law phrase stay words.
  expect_provisions("民法第三条の規定は、同法人に適用する。", {{kCivil, 3, 0}});
}

TEST(ParseText, SameLawWithoutACitedLawIsNotTheDocumentsOwnLaw) {
  auto ps = parsed(jp_engine(), "第一条　この法律は、会社の設立について定める。\n第二条　同法第一条の規定を準用する。",
                   code_of(kCompanies));
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_FALSE(std::get<TextParagraph>(ps[1]).poskey.empty());
  EXPECT_TRUE(kept_links(ps, 1).empty());
}

// The tokens of a paragraph's links, link after link, in reading order: the
// link of a token is looked up by halving on that order.
void expect_tokens_in_reading_order(const std::vector<Link>& links, const std::string& text) {
  std::optional<uint64_t> last;
  for (const Link& l : links) {
    for (const JbnTextToken& t : l.comp_token_list) {
      if (last) EXPECT_LT(*last, t.index) << text;
      last = t.index;
    }
  }
}

// Long chains on one line, of bare articles and of 同法 phrases: each link
// continues the law named first (同法 the law-name link itself).
TEST(ParseText, LongChainsOnOneLineKeepTheCitedLaw) {
  std::string chain = "民法第三条";
  std::string same = "民法第三条、";
  std::vector<Provision> want{{kCivil, 3, 0}};
  for (int i = 0; i < 300; ++i) {
    chain += "、第五条";
    same += "同法第五条、";
    want.push_back({kCivil, 5, 0});
  }
  for (const std::string& text : {chain, same}) {
    expect_provisions(text, want);
    auto ps = parsed(jp_engine(), text);
    ASSERT_EQ(ps.size(), 1u);
    const std::vector<Link>& links = links_of(ps, 0);
    ASSERT_EQ(links.size(), want.size());
    expect_tokens_in_reading_order(links, text);
    for (size_t i = 1; i < links.size(); ++i) {
      EXPECT_EQ(links[i].keisyo_link_index, text == chain ? i - 1 : 0u) << i;
    }
  }
}

// 同法 and 同令 take the newest law-name link of their kind, over the links
// of other laws and the position links between, on a long line too.
TEST(ParseText, SameLawPhrasesTakeTheNewestLawOfTheirKind) {
  const std::string unit = "会社法施行令第一条、民法第二条、同令第三条、同法第四条、会社法第五条、同法第六条、同令第七条、";
  const std::optional<size_t> none;
  const std::optional<size_t> source[] = {none, none, 0, 1, none, 4, 0};
  const char* names[] = {"会社法施行令", "民法", "会社法施行令", "民法", "会社法", "会社法", "会社法施行令"};
  std::string text;
  for (int i = 0; i < 60; ++i) text += unit;
  auto ps = parsed(jp_engine(), text);
  ASSERT_EQ(ps.size(), 1u);
  const std::vector<Link>& links = links_of(ps, 0);
  ASSERT_EQ(links.size(), 60 * std::size(source));
  for (size_t i = 0; i < links.size(); ++i) {
    const size_t base = i - i % std::size(source);
    const std::optional<size_t>& s = source[i % std::size(source)];
    EXPECT_EQ(links[i].keisyo_link_index, s ? std::optional<uint64_t>(base + *s) : std::nullopt) << i;
    EXPECT_EQ(links[i].hou_name, names[i % std::size(source)]) << i;
  }
}

// A 同令 far behind its ordinance, past many law names of another kind, still
// finds it; a newer ordinance then takes over.
TEST(ParseText, SameOrdinancePhraseReachesPastOtherLaws) {
  std::string text = "会社法施行令第一条";
  for (int i = 0; i < 200; ++i) text += "、民法第二条";
  for (int i = 0; i < 200; ++i) text += "、同令第三条";
  text += "、会社法施行令第四条、民法第五条、同令第六条、同法第七条";
  auto ps = parsed(jp_engine(), text);
  ASSERT_EQ(ps.size(), 1u);
  const std::vector<Link>& links = links_of(ps, 0);
  ASSERT_EQ(links.size(), 405u);
  for (size_t i = 201; i < 401; ++i) {
    EXPECT_EQ(links[i].keisyo_link_index, std::optional<uint64_t>(0)) << i;
    EXPECT_EQ(links[i].hou_name, "会社法施行令") << i;
  }
  EXPECT_EQ(links[403].keisyo_link_index, std::optional<uint64_t>(401));
  EXPECT_EQ(links[403].hou_name, "会社法施行令");
  EXPECT_EQ(links[404].keisyo_link_index, std::optional<uint64_t>(402));
  EXPECT_EQ(links[404].hou_name, "民法");
}

// 同条 takes the article of the newest link that names one, also after 同法,
// on a long line too.
TEST(ParseText, SameArticlePhrasesTakeTheNewestArticle) {
  const std::string unit = "民法第三条、同条、同条、会社法第二条、同法同条第二項、同条、";
  const std::optional<size_t> none;
  const std::optional<size_t> source[] = {none, 0, 1, none, 3, 4};
  const Provision want[] = {{kCivil, 3, 0}, {kCivil, 3, 0}, {kCivil, 3, 0}, {kCompanies, 2, 0}, {kCompanies, 2, 2},
                            {kCompanies, 2, 0}};
  std::string text;
  std::vector<Provision> wants;
  for (int i = 0; i < 60; ++i) {
    text += unit;
    wants.insert(wants.end(), std::begin(want), std::end(want));
  }
  expect_provisions(text, wants);
  auto ps = parsed(jp_engine(), text);
  ASSERT_EQ(ps.size(), 1u);
  const std::vector<Link>& links = links_of(ps, 0);
  ASSERT_EQ(links.size(), wants.size());
  for (size_t i = 0; i < links.size(); ++i) {
    const size_t base = i - i % std::size(source);
    const std::optional<size_t>& s = source[i % std::size(source)];
    EXPECT_EQ(links[i].keisyo_link_index, s ? std::optional<uint64_t>(base + *s) : std::nullopt) << i;
  }
}

// Item markers that continue an item (イ, then ロ（１）) are read at every
// item of a long chain alike.
TEST(ParseText, ItemMarkersContinueEveryItemOfALongChain) {
  std::string text = "第一条　民法第三条、";
  for (int i = 0; i < 200; ++i) text += "同法第五条第一項第一号イ、ロ（１）、";
  auto ps = parsed(jp_engine(), text);
  ASSERT_EQ(ps.size(), 1u);
  const std::vector<Link>& links = links_of(ps, 0);
  ASSERT_EQ(links.size(), 401u);
  EXPECT_EQ(links[0].poskey_from, "h:hL30:::2:3.0.0.0-0.0-0.0.0-0-0-0-0");
  for (size_t i = 1; i < links.size(); ++i) {
    const bool item = i % 2 == 1;
    EXPECT_EQ(links[i].poskey_from, item ? "h:hL30:::2:5.0.0.0-1.0-1.0.0-1-0-0-0" : "h:hL30:::2:5.0.0.0-1.0-1.0.0-2-1-0-0")
        << i;
    EXPECT_EQ(links[i].length, item ? 12u : 4u) << i;
    EXPECT_EQ(links[i].hou_cd, code_of(kCivil)) << i;
  }
}

TEST(ParseText, LinksHoldTheirTokensInReadingOrder) {
  const char* pieces[] = {"民法", "会社法", "第", "一", "三", "十", "条", "項", "号", "の", "、", "及び", "又は",
                          "から", "まで", "同法", "同条", "同項", "前条", "次項", "（", "）", "ただし書", "並びに",
                          "平成元年法律第一号", "別表第一", "の規定により", "同令", "施行令"};
  std::mt19937 rng(41);
  for (int n = 0; n < 400; ++n) {
    std::string text;
    const size_t length = 1 + rng() % 60;
    for (size_t i = 0; i < length; ++i) text += pieces[rng() % std::size(pieces)];
    const std::optional<std::string> owns[] = {std::nullopt, code_of(kCivil)};
    for (const std::optional<std::string>& own : owns) {
      auto ps = parsed(jp_engine(), text, own);
      for (size_t i = 0; i < ps.size(); ++i) {
        if (std::holds_alternative<TextParagraph>(ps[i])) expect_tokens_in_reading_order(links_of(ps, i), text);
      }
    }
  }
}

TEST(ParseText, RenamedLawIsFoundByEveryNameAndReportedByItsCurrentOne) {
  struct Case {
    const char* law_number;
    const char* current;
    const char* former;
  };
  const Case cases[] = {
      {"平成十二年法律第百一号", "金融サービスの提供及び利用環境の整備等に関する法律", "金融商品の販売等に関する法律"},
      {"昭和三十一年法律第百二十号", "製造委託等に係る中小受託事業者に対する代金の支払の遅延等の防止に関する法律",
       "下請代金支払遅延等防止法"},
  };
  for (const Case& c : cases) {
    for (const char* name : {c.current, c.former}) {
      auto ps = parsed(jp_engine(), std::string(name) + "第三条");
      ASSERT_EQ(ps.size(), 1u);
      const std::vector<const Link*> links = kept_links(ps, 0);
      ASSERT_EQ(links.size(), 1u) << name;
      EXPECT_EQ(links[0]->hou_cd, code_of(c.law_number)) << name;
      EXPECT_EQ(links[0]->hou_name, c.current) << name;
      EXPECT_EQ(article_of(*links[0]), (std::pair<uint64_t, uint64_t>{3, 0})) << name;
    }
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
