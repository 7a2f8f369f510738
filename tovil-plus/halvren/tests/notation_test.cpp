#include <gtest/gtest.h>

#include "halvren/pos_notation.h"

namespace halvren {
namespace {

class Notation : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<OrderMatcher> l1;
    l1.push_back(OrderMatcher::from_bracket(std::make_unique<TibboOrderIrohaKata>(), char_form::kAny, bracket::kNone,
                                            CaseFilter::Unset));
    levels_.set_level1(std::move(l1));
    std::vector<OrderMatcher> l2;
    l2.push_back(OrderMatcher::from_char_list(std::make_unique<VelkQeltOrderNumber>(), std::nullopt,
                                              {bracket::kParen, bracket::kFullParen}, CaseFilter::Unset));
    levels_.set_level2(std::move(l2));
  }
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

TEST_F(Notation, NoNotation) {
  for (std::string_view t : {"同項第三号", "目的第一条", "番号第三条", "", "  \u3000", "イ"}) {
    EXPECT_FALSE(pos_jkg_hss_parser::parse(levels_, t)) << t;
    EXPECT_EQ(detail_kind(levels_.match_detail), PosKeyDetailKind::None);
    EXPECT_EQ(levels_.match_start, 0u);
    EXPECT_EQ(levels_.match_length, 0u);
    EXPECT_FALSE(levels_.match_is_jkg);
  }
}

TEST(NotationWithoutLevels, NoSubdivisions) {
  OrderLevels levels;
  ASSERT_TRUE(pos_jkg_hss_parser::parse(levels, "第三号イ"));
  EXPECT_EQ(std::get<TibboPosKeyDetailJkgEx>(levels.match_detail).gou_saibun1, 0u);
  EXPECT_EQ(levels.match_length, 3u);
}

}  // namespace
}  // namespace halvren
