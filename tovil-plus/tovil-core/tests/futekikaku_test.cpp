/*
 * Tests the rules that mark a law link as improper. split_around_link cuts a text into the part
 * before a link's character span, the link text and the part after it, either by counting
 * characters or through a table from futekikaku_offsets. check_futekikaku finds the jurisdiction
 * whose jtt_cd matches the config's, applies that jurisdiction's Futekikaku lists according to the
 * link's type, and returns a FutekikakuKind. Each rule test builds its Config through config_with
 * and asserts that returned kind.
 */
#include <gtest/gtest.h>

#include "tovil_core/futekikaku.h"
#include "link_test_util.h"

namespace tovil_core {
namespace {

// A "KR" jurisdiction is placed ahead of the "JP" one that holds the rules, so a lookup that
// simply took the first entry would find no rules and return None.
Config config_with(Futekikaku f) {
  Config c;
  c.jtt_cd = "JP";
  Jititai other;
  other.jtt_cd = "KR";
  c.jititai_list.push_back(other);
  Jititai j;
  j.jtt_cd = "JP";
  j.futekikaku = std::move(f);
  c.jititai_list.push_back(std::move(j));
  return c;
}

using testing::link_of;

TEST(Futekikaku, SplitAroundLink) {
  LinkSplit s = split_around_link("旧民法の", link_of(LinkType::HouNm, 1, 2));
  EXPECT_EQ(s.before, "旧");
  EXPECT_EQ(s.link_text, "民法");
  EXPECT_EQ(s.after, "の");
  // Offset 5 lies past the two characters of "民法", so the link text and the after part come out
  // empty rather than failing.
  LinkSplit past = split_around_link("民法", link_of(LinkType::HouNm, 5, 2));
  EXPECT_EQ(past.link_text, "");
  EXPECT_EQ(past.after, "");
}

// Found through the offset table, a link splits its text as counting from
// the start does, past the end too; a text that is not UTF-8 gets no table.
TEST(Futekikaku, SplitThroughOffsets) {
  const std::string text = "旧民法の";
  const std::vector<uint64_t> offsets = futekikaku_offsets(text);
  ASSERT_EQ(offsets.size(), 5u);
  // The table holds 5 entries for 4 characters (each start plus the end). Offsets run up to one
  // past the last entry, and lengths 9 and UINT64_MAX push offset plus length past the end and
  // into overflow, so those edges are compared with the counting path too.
  for (uint64_t offset = 0; offset <= 5; ++offset) {
    for (uint64_t length : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{9}, UINT64_MAX}) {
      const Link l = link_of(LinkType::HouNm, offset, length);
      LinkSplit counted = split_around_link(text, l);
      LinkSplit looked_up = split_around_link(text, l, &offsets);
      EXPECT_EQ(looked_up.before, counted.before) << offset << "+" << length;
      EXPECT_EQ(looked_up.link_text, counted.link_text) << offset << "+" << length;
      EXPECT_EQ(looked_up.after, counted.after) << offset << "+" << length;
    }
  }
  // Input that is not valid UTF-8 yields an empty table.
  EXPECT_TRUE(futekikaku_offsets("\xE6\xB3\x95\xE5").empty());
}

TEST(Futekikaku, LawNameRulesInOrder) {
  Futekikaku f;
  f.daimei_prv = std::vector<std::string>{"旧"};
  f.daimei_nxt = std::vector<std::string>{"の"};
  Config c = config_with(f);
  // Here both the before word "旧" and the after word "の" match, giving LinkDel. With "新" only the
  // after word matches, and the result is OtherWord.
  EXPECT_EQ(check_futekikaku(c, "旧民法の", link_of(LinkType::HouNm, 1, 2)), FutekikakuKind::LinkDel);
  EXPECT_EQ(check_futekikaku(c, "新民法の", link_of(LinkType::HouNm, 1, 2)), FutekikakuKind::OtherWord);
  f.daimei_prv_nxt = TextLists{{"旧", "民法", "の"}};
  // Adding a before/title/after triple that matches exactly turns the same text into OtherWord
  // even though the before and after lists still match, so the triple list takes precedence.
  EXPECT_EQ(check_futekikaku(config_with(f), "旧民法の", link_of(LinkType::HouNm, 1, 2)), FutekikakuKind::OtherWord);
  // The same text as a HouNmHaishi link gets None from these title lists, as do an empty text and
  // a Config with no jurisdictions.
  EXPECT_EQ(check_futekikaku(c, "旧民法の", link_of(LinkType::HouNmHaishi, 1, 2)), FutekikakuKind::None);
  EXPECT_EQ(check_futekikaku(c, "", link_of(LinkType::HouNm, 0, 0)), FutekikakuKind::None);
  EXPECT_EQ(check_futekikaku(Config{}, "旧民法の", link_of(LinkType::HouNm, 1, 2)), FutekikakuKind::None);
}

TEST(Futekikaku, DirectPatterns) {
  Futekikaku f;
  f.daimei_direct = std::vector<std::string>{"*法*"};
  EXPECT_EQ(check_futekikaku(config_with(f), "刑事訴訟法第一条", link_of(LinkType::HouNm, 0, 5)),
            FutekikakuKind::LinkDel);
  // "旧^" matches when 旧 stands right before the link. A link whose own text is literally "旧^"
  // gives None, so ^ is not matched as a plain character.
  f.daimei_direct = std::vector<std::string>{"旧^"};
  EXPECT_EQ(check_futekikaku(config_with(f), "旧民法", link_of(LinkType::HouNm, 1, 2)), FutekikakuKind::LinkDel);
  EXPECT_EQ(check_futekikaku(config_with(f), "旧^", link_of(LinkType::HouNm, 0, 2)), FutekikakuKind::None);
}

TEST(Futekikaku, AbbreviationsAndOtherLinks) {
  Futekikaku f;
  // The ryaku_nxt entry matches a HouNmRyaku link followed by 者 but not one followed by の. For
  // HouNmOther, the link carrying the listed code gives LinkDel although 何か holds none of x, y or
  // z, while code "H1" gives None. The one-element list exercises an entry shorter than four.
  f.ryaku_nxt = TextLists{{"", "者"}};
  f.etc_prv_nxt = TextLists{{"x", "y", "z", "H129100010089"}, {"short"}};
  Config c = config_with(f);
  EXPECT_EQ(check_futekikaku(c, "法者", link_of(LinkType::HouNmRyaku, 0, 1)), FutekikakuKind::OtherWord);
  EXPECT_EQ(check_futekikaku(c, "法の", link_of(LinkType::HouNmRyaku, 0, 1)), FutekikakuKind::None);
  EXPECT_EQ(check_futekikaku(c, "何か", link_of(LinkType::HouNmOther, 0, 1, "H129100010089")), FutekikakuKind::LinkDel);
  EXPECT_EQ(check_futekikaku(c, "何か", link_of(LinkType::HouNmOther, 0, 1, "H1")), FutekikakuKind::None);
}

}  // namespace
}  // namespace tovil_core
