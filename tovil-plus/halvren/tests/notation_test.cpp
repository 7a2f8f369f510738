/*
 * Checks how article, paragraph, item and part notations are read into OrderLevels, whose match
 * fields and detail variant each parse overwrites. fill_levels supplies two item-subdivision
 * levels; SetUp fills levels_, and a test's cases reuse it. pos_jkg_hss_parser::parse reads what
 * it can, while parse_pos_notation takes jkg and hss depths that decide what is recorded and
 * linked. Later tests cover match_item_markers, parse_pos_notation_prefix against a whole-text
 * parse, the debug records of the backward scan, and key_use_kbn_code.
 */
#include <gtest/gtest.h>

#include <map>

#include "common/log/filter.h"
#include "common/log/log.h"
#include "halvren/pos_notation.h"

namespace halvren {
namespace {

// Item subdivisions イ and （２）.
void fill_levels(OrderLevels& levels) {
  std::vector<OrderMatcher> l1;
  l1.push_back(OrderMatcher::from_bracket(std::make_unique<TibboOrderIrohaKata>(), char_form::kAny, bracket::kNone,
                                          CaseFilter::Unset));
  levels.set_level1(std::move(l1));
  std::vector<OrderMatcher> l2;
  l2.push_back(OrderMatcher::from_char_list(std::make_unique<VelkQeltOrderNumber>(), std::nullopt,
                                            {bracket::kParen, bracket::kFullParen}, CaseFilter::Unset));
  levels.set_level2(std::move(l2));
}

class Notation : public ::testing::Test {
 protected:
  void SetUp() override { fill_levels(levels_); }
  // std::get throws if the last parse left the other alternative, so each test uses the accessor
  // that matches match_is_jkg.
  const TibboPosKeyDetailJkgEx& jkg() const { return std::get<TibboPosKeyDetailJkgEx>(levels_.match_detail); }
  const TibboPosKeyDetailHss& hss() const { return std::get<TibboPosKeyDetailHss>(levels_.match_detail); }
  OrderLevels levels_;
};

TEST_F(Notation, Articles) {
  struct Case {
    std::string_view text;
    uint64_t jou, eda1, eda2, eda3, kou, gou, saibun1, saibun2;
    uint64_t start, length;
  };
  // Start and length count characters, and spaces inside are counted. Only three の branches are
  // taken, so a fourth branch and a trailing の fall outside the length. A lone イ is refused, but
  // before 第三条 the イ alone is read.
  const Case cases[] = {
      {"第三条", 3, 0, 0, 0, 0, 0, 0, 0, 0, 3},
      {"三条", 3, 0, 0, 0, 0, 0, 0, 0, 0, 2},
      {"第三条の二の三", 3, 2, 3, 0, 0, 0, 0, 0, 0, 7},
      {"第三条の二の三の四の五", 3, 2, 3, 4, 0, 0, 0, 0, 0, 9},
      {"第三条の", 3, 0, 0, 0, 0, 0, 0, 0, 0, 3},
      {"第十二条第一項第三号イ", 12, 0, 0, 0, 1, 3, 1, 0, 0, 11},
      {"第十二条第一項第三号イ（２）", 12, 0, 0, 0, 1, 3, 1, 2, 0, 14},
      {"第二条第三号", 2, 0, 0, 0, 0, 3, 0, 0, 0, 6},
      {"第 三 条", 3, 0, 0, 0, 0, 0, 0, 0, 0, 5},
      {"第２項", 0, 0, 0, 0, 2, 0, 0, 0, 0, 3},
      {"イ 第三条", 0, 0, 0, 0, 0, 0, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(pos_jkg_hss_parser::parse(levels_, c.text)) << c.text;
    ASSERT_TRUE(levels_.match_is_jkg) << c.text;
    const auto& d = jkg();
    EXPECT_EQ(d.jkg.jou_oya, c.jou) << c.text;
    EXPECT_EQ(d.jkg.jou_eda1, c.eda1) << c.text;
    EXPECT_EQ(d.jkg.jou_eda2, c.eda2) << c.text;
    EXPECT_EQ(d.jkg.jou_eda3, c.eda3) << c.text;
    EXPECT_EQ(d.jkg.kou_oya, c.kou) << c.text;
    EXPECT_EQ(d.jkg.gou_oya, c.gou) << c.text;
    EXPECT_EQ(d.gou_saibun1, c.saibun1) << c.text;
    EXPECT_EQ(d.gou_saibun2, c.saibun2) << c.text;
    EXPECT_FALSE(d.separator_dot);
    EXPECT_EQ(levels_.match_start, c.start) << c.text;
    EXPECT_EQ(levels_.match_length, c.length) << c.text;
  }
}

// Each parse replaces the whole detail, so setsu_oya reads 0 for the second text.
TEST_F(Notation, Parts) {
  ASSERT_TRUE(pos_jkg_hss_parser::parse(levels_, "第一編第二章の二第三節"));
  EXPECT_FALSE(levels_.match_is_jkg);
  EXPECT_EQ(hss().hen_oya, 1u);
  EXPECT_EQ(hss().syou_oya, 2u);
  EXPECT_EQ(hss().syou_eda1, 2u);
  EXPECT_EQ(hss().setsu_oya, 3u);
  EXPECT_EQ(levels_.match_length, 11u);
  ASSERT_TRUE(pos_jkg_hss_parser::parse(levels_, "第一章第二款"));
  EXPECT_EQ(hss().syou_oya, 1u);
  EXPECT_EQ(hss().kan_oya, 2u);
  EXPECT_EQ(hss().setsu_oya, 0u);
}

// A failed parse resets the detail to None and the match fields to zero, so nothing stays over
// from a previous case.
TEST_F(Notation, NoNotation) {
  for (std::string_view t : {"同項第三号", "目的第一条", "番号第三条", "", "  \u3000", "イ"}) {
    EXPECT_FALSE(pos_jkg_hss_parser::parse(levels_, t)) << t;
    EXPECT_EQ(detail_kind(levels_.match_detail), PosKeyDetailKind::None);
    EXPECT_EQ(levels_.match_start, 0u);
    EXPECT_EQ(levels_.match_length, 0u);
    EXPECT_FALSE(levels_.match_is_jkg);
  }
}

// With no subdivision levels set, イ is not read and the match stops after 号.
TEST(NotationWithoutLevels, NoSubdivisions) {
  OrderLevels levels;
  ASSERT_TRUE(pos_jkg_hss_parser::parse(levels, "第三号イ"));
  EXPECT_EQ(std::get<TibboPosKeyDetailJkgEx>(levels.match_detail).gou_saibun1, 0u);
  EXPECT_EQ(levels.match_length, 3u);
}

// Depth-aware reading: what is recorded, what is linked.
class LevelledNotation : public Notation {};

// In these cases, jkg depth 0 records and links only the 条 part, 2 links through 号, 3 adds the
// first subdivision, and 4 or more adds the second. Length still covers everything read. hss depth
// 1 records 編 and 章, linking six of nine characters. Only the first of two joined articles is
// read, and a leading law name moves match_start to 2.
TEST_F(LevelledNotation, DepthsDecideRecordedAndLinkedParts) {
  struct Case {
    std::string_view text;
    uint8_t jkg, hss;
    uint64_t start, length, linked;
    bool is_jkg;
    TibboPosKeyDetail detail;
  };
  auto jkg = [](uint64_t jou, uint64_t eda1, uint64_t eda2, uint64_t eda3, uint64_t kou, uint64_t gou,
                uint64_t s1 = 0, uint64_t s2 = 0) {
    TibboPosKeyDetailJkgEx d;
    d.jkg.jou_oya = jou;
    d.jkg.jou_eda1 = eda1;
    d.jkg.jou_eda2 = eda2;
    d.jkg.jou_eda3 = eda3;
    d.jkg.kou_oya = kou;
    d.jkg.gou_oya = gou;
    d.gou_saibun1 = s1;
    d.gou_saibun2 = s2;
    return TibboPosKeyDetail(d);
  };
  TibboPosKeyDetailHss hen_syou;
  hen_syou.hen_oya = 2;
  hen_syou.syou_oya = 1;
  const Case cases[] = {
      {"第三条第二項第一号", 7, 5, 0, 9, 9, true, jkg(3, 0, 0, 0, 2, 1)},
      {"第三条第二項第一号", 0, 5, 0, 9, 3, true, jkg(3, 0, 0, 0, 0, 0)},
      {"第十二条の二第三項", 7, 5, 0, 9, 9, true, jkg(12, 2, 0, 0, 3, 0)},
      {"第三条の二の三の四の五", 7, 5, 0, 9, 9, true, jkg(3, 2, 3, 4, 0, 0)},
      {"第三条\u3000の\u3000二", 7, 5, 0, 7, 7, true, jkg(3, 2, 0, 0, 0, 0)},
      {"第二編第一章第三節", 7, 1, 0, 9, 6, false, TibboPosKeyDetail(hen_syou)},
      {"第三条及び第五条", 7, 5, 0, 3, 3, true, jkg(3, 0, 0, 0, 0, 0)},
      {"民法第九十条", 7, 5, 2, 4, 4, true, jkg(90, 0, 0, 0, 0, 0)},
      {"第一号イ", 3, 5, 0, 4, 4, true, jkg(0, 0, 0, 0, 0, 1, 1)},
      {"第一号イ", 2, 5, 0, 4, 3, true, jkg(0, 0, 0, 0, 0, 1)},
      {"第一号イ（２）", 7, 5, 0, 7, 7, true, jkg(0, 0, 0, 0, 0, 1, 1, 2)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(parse_pos_notation(levels_, c.text, c.jkg, c.hss)) << c.text;
    EXPECT_EQ(levels_.match_start, c.start) << c.text;
    EXPECT_EQ(levels_.match_length, c.length) << c.text;
    EXPECT_EQ(levels_.match_linked_length, c.linked) << c.text;
    EXPECT_EQ(levels_.match_is_jkg, c.is_jkg) << c.text;
    EXPECT_EQ(levels_.match_detail, c.detail) << c.text;
  }
}

// The first parse succeeds so that each refusal below must also clear its results. Refused texts
// include 同条, a lone 項, 前条 and a number with no level.
TEST_F(LevelledNotation, NoNumberBeforeTheFirstLevelCharIsFalse) {
  ASSERT_TRUE(parse_pos_notation(levels_, "第三条", 7, 5));
  for (std::string_view t : {"同条第二項", "項", "", "第三", "前条"}) {
    EXPECT_FALSE(parse_pos_notation(levels_, t, 7, 5)) << t;
    EXPECT_EQ(detail_kind(levels_.match_detail), PosKeyDetailKind::None) << t;
    EXPECT_EQ(levels_.match_length, 0u) << t;
    EXPECT_EQ(levels_.match_linked_length, 0u) << t;
    EXPECT_FALSE(levels_.match_is_jkg) << t;
  }
}

// ロ is level 1's second marker, so s1 is 2. Length is 4 at every depth: depths 7 and 4 link both
// levels, 3 links ロ only, and 2 links neither.
TEST_F(LevelledNotation, ItemMarkersContinueAnItemReference) {
  struct Case {
    uint8_t jkg;
    uint64_t linked, s1, s2;
  };
  for (const Case& c : {Case{7, 4, 2, 2}, Case{4, 4, 2, 2}, Case{3, 1, 2, 0}, Case{2, 0, 0, 0}}) {
    auto m = match_item_markers("ロ（２）", 0, levels_, c.jkg);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->length, 4u);
    EXPECT_EQ(m->linked_length, c.linked) << int(c.jkg);
    EXPECT_EQ(m->detail.gou_saibun1, c.s1);
    EXPECT_EQ(m->detail.gou_saibun2, c.s2);
  }
  // Level 1 finds nothing at "（２）"; level 2 still reads it there.
  auto m = match_item_markers("（２）", 0, levels_, 7);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->length, 3u);
  EXPECT_EQ(m->detail.gou_saibun1, 0u);
  EXPECT_EQ(m->detail.gou_saibun2, 2u);
  EXPECT_FALSE(match_item_markers("及び", 0, levels_, 7).has_value());
  EXPECT_FALSE(match_item_markers("", 0, levels_, 7).has_value());
  // A start past the end of ロ finds nothing.
  EXPECT_FALSE(match_item_markers("ロ", 5, levels_, 7).has_value());
}

// Every prefix whose reading is settled reads as the whole text does; with
// at_start, as the whole text does when its notation opens it. A reading
// followed by a long tail settles within a hundred characters.
TEST_F(LevelledNotation, ASettledPrefixReadsAsTheWholeText) {
  // Forty copies make each tailed text far over 300 bytes, so the early-settling check applies to
  // it.
  std::string tail;
  for (int k = 0; k < 40; ++k) tail += "前条第一項第一号";
  const std::string texts[] = {
      "第三条第二項第一号イ（２）" + tail,
      "第三条\u3000\u3000\u3000の二" + tail,
      "民法第九十条" + tail,
      "第一号" + std::string(60, ' ') + "イ、" + tail,
      "第十二条の二第三項。",
      "第十二",
      "第一二三四五六七八九〇一二三四五六七八九〇一二三条" + tail,
      "1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2条" + tail,
      "（平成十五年法律第百三十八号（" + tail,
      "項" + tail,
  };
  for (const std::string& text : texts) {
    std::vector<size_t> cuts;
    // Cuts fall before every byte that is not a UTF-8 continuation byte (10xxxxxx), plus the end,
    // so prefix k holds k characters.
    for (size_t b = 0; b <= text.size(); ++b) {
      if (b == text.size() || (static_cast<unsigned char>(text[b]) & 0xC0) != 0x80) cuts.push_back(b);
    }
    for (bool at_start : {false, true}) {
      OrderLevels whole;
      fill_levels(whole);
      // The reference uses a fresh OrderLevels filled the same way. With at_start, it counts only
      // if the notation begins at character 0.
      const bool found = parse_pos_notation(whole, text, 7, 5) && (!at_start || whole.match_start == 0);
      bool settled_early = false;
      // levels_ is reused for each prefix, so after a settled reading its fields must match the
      // reference even though unsettled calls ran before it.
      for (size_t k = 0; k < cuts.size(); ++k) {
        const bool is_whole = k + 1 == cuts.size();
        PrefixReading r = parse_pos_notation_prefix(levels_, std::string_view(text).substr(0, cuts[k]), is_whole,
                                                    at_start, 7, 5);
        if (is_whole) {
          EXPECT_TRUE(r.settled) << text;
        }
        if (!r.settled) continue;
        settled_early = settled_early || k <= 100;
        ASSERT_EQ(r.found, found) << text << " prefix " << k << " at_start " << at_start;
        if (!found) continue;
        EXPECT_EQ(levels_.match_start, whole.match_start) << text << " prefix " << k;
        EXPECT_EQ(levels_.match_length, whole.match_length) << text << " prefix " << k;
        EXPECT_EQ(levels_.match_linked_length, whole.match_linked_length) << text << " prefix " << k;
        EXPECT_EQ(levels_.match_is_jkg, whole.match_is_jkg) << text << " prefix " << k;
        EXPECT_EQ(levels_.match_detail, whole.match_detail) << text << " prefix " << k;
      }
      if (text.size() > 300) {
        EXPECT_TRUE(settled_early) << text << " at_start " << at_start;
      }
    }
  }
}

// 九十条 opens a notation without 第. A leading law name, a leading space, a list, or a number with no
// level is refused at the start. Without at_start, the law-name text is found at character 2.
TEST_F(LevelledNotation, AtStartOnlyANotationThatOpensTheText) {
  EXPECT_TRUE(parse_pos_notation_prefix(levels_, "第三\u3000条", true, true, 7, 5).found);
  EXPECT_TRUE(parse_pos_notation_prefix(levels_, "九十条", true, true, 7, 5).found);
  for (std::string_view t : {"民法第九十条", "\u3000第三条", "第三、第四条", "第三", ""}) {
    EXPECT_FALSE(parse_pos_notation_prefix(levels_, t, true, true, 7, 5).found) << t;
  }
  PrefixReading r = parse_pos_notation_prefix(levels_, "民法第九十条", true, false, 7, 5);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(levels_.match_start, 2u);
}

// Only Debug events of the parser's target are kept, as field-name maps. The filter silences other
// targets and the writer drops printed lines. All three are restored before the event checks.
TEST(LevelledNotationLog, EachStepBackToTheNumberIsADebugRecord) {
  struct Seen : kovo::log::EventObserver {
    std::vector<std::map<std::string, std::string>> events;
    void on_event(const kovo::log::EventView& e) override {
      if (e.target != "tovil_core::poskey::pos_jkg_hss_parser" || e.level != kovo::log::Level::Debug) return;
      std::map<std::string, std::string> f;
      for (const kovo::log::Field& field : e.fields) f[std::string(field.name)] = std::string(field.value);
      events.push_back(std::move(f));
    }
  };
  auto seen = std::make_shared<Seen>();
  kovo::log::install_filter(*kovo::log::Filter::parse("off,tovil_core::poskey::pos_jkg_hss_parser=debug"));
  auto previous_writer = kovo::log::set_line_writer([](std::string_view) {});
  auto previous = kovo::log::set_event_observer(seen);
  OrderLevels levels;
  ASSERT_TRUE(parse_pos_notation(levels, "第三\u3000条", 7, 5));
  kovo::log::set_event_observer(previous);
  kovo::log::set_line_writer(previous_writer);
  kovo::log::install_filter(kovo::log::Filter::defaults());
  // From 条 at 3 back: the space (char 2, byte 6, 3 bytes), then 三 (char 1, byte 3).
  ASSERT_EQ(seen->events.size(), 2u);
  EXPECT_EQ(seen->events[0]["start"], "2");
  EXPECT_EQ(seen->events[0]["pos"], "2");
  EXPECT_EQ(seen->events[0]["byte_offset"], "6");
  EXPECT_EQ(seen->events[0]["byte_len"], "3");
  EXPECT_EQ(seen->events[1]["pos"], "1");
  EXPECT_EQ(seen->events[1]["byte_offset"], "3");
}

// 0 gives K10, 4 gives K50 and 5 gives an empty string.
TEST(KeyUseKbnCode, PartLevels) {
  EXPECT_EQ(key_use_kbn_code(0), "K10");
  EXPECT_EQ(key_use_kbn_code(4), "K50");
  EXPECT_EQ(key_use_kbn_code(5), "");
}

}  // namespace
}  // namespace halvren
