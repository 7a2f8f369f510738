/*
 * Checks the law-code builder and splitter against fixed tables, then checks the
 * promulgation-expression parser that fills the builder's source record. Each parser case is also
 * passed through build_hou_cd, so a change in how the parser fills numbers, kinds or date codes
 * shows up as a different law code. The last test compares parse_at, which reads a slice of an
 * already-split text, with parse() of the same slice copied out. It runs over fixed and seeded
 * random texts and compares every field except the three texts.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "halvren/hatsurei_parser.h"
#include "halvren/hou_cd.h"

namespace halvren {
namespace {

// Source fields are the type code, numbers, date code, sub-number flag and number kind. The code
// is H, then the era digit and two-digit year from the date code (4310401 gives 4 and 31), then
// the type code, then a number part set by the kind. Kind 1 pads to four digits, and sub-numbers
// add 0 and two two-digit branches. Kind 2 pads to five digits, adds two branches and ends in A.
// Kind 3 with no number writes the date's month and day, 0401, then A.
TEST(HouCd, Build) {
  struct Case {
    HouCdSource src;
    std::optional<std::string> want;
  };
  // These cases are refused: date code 999999, an empty or four-character type code, a kind-1
  // number of 10000, kind 0, and a branch of 100. A seven-character type code is copied in as it
  // stands.
  const Case cases[] = {
      {{"99999", {12}, 4310401, false, 1}, "H431999990012"},
      {{"99999", {12, 2}, 4310401, true, 1}, "H43199999001200200"},
      {{"99999", {12345}, 4310401, false, 2}, "H43199999123450000A"},
      {{"99999", {}, 4310401, false, 3}, "H431999990401A"},
      {{"99999", {12}, 999999, false, 1}, std::nullopt},
      {{"", {12}, 4310401, false, 1}, std::nullopt},
      {{"1234", {12}, 4310401, false, 1}, std::nullopt},
      {{"99999", {10000}, 4310401, false, 1}, std::nullopt},
      {{"99999", {12}, 4310401, false, 0}, std::nullopt},
      {{"99999", {1, 100}, 4310401, true, 1}, std::nullopt},
      {{"x99999y", {1}, 4310401, false, 1}, "H431x99999y0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_hou_cd(c.src), c.want) << c.src.sbt_code;
}

// The split trims spaces, drops H, and cuts 1, 2 and 5 characters, with the rest as the number
// part, which may be empty. A piece too short to fill stops the split, so H4319 ends before the
// type, and hou_cd_sbt_part needs all five type characters.
TEST(HouCd, SplitAndSbtPart) {
  EXPECT_EQ(split_hou_cd(" H431999990012 "), (std::vector<std::string>{"4", "31", "99999", "0012"}));
  EXPECT_EQ(split_hou_cd("H43199999"), (std::vector<std::string>{"4", "31", "99999", ""}));
  EXPECT_EQ(split_hou_cd("H43"), (std::vector<std::string>{"4"}));
  EXPECT_EQ(split_hou_cd("H4319"), (std::vector<std::string>{"4", "31"}));
  EXPECT_TRUE(split_hou_cd("").empty());
  EXPECT_EQ(hou_cd_sbt_part("H43199999"), "99999");
  EXPECT_FALSE(hou_cd_sbt_part("H4319999"));
}

// Only 法律 is known, with code 12345. A failed parse is reported against its text and yields an
// empty record, so table loops go on checking later cases.
class Hatsurei : public ::testing::Test {
 protected:
  HatsureiParser parser_{{{"法律", "12345"}}};
  HatsureiInfo parse(std::string_view text) {
    auto info = parser_.parse(text);
    EXPECT_TRUE(info.has_value()) << text;
    return info.value_or(HatsureiInfo{});
  }
};

TEST_F(Hatsurei, FullExpression) {
  HatsureiInfo i = parse("平成31年4月1日法律第12号");
  EXPECT_TRUE(i.status_list.empty());
  EXPECT_EQ(i.date_text, "平成31年4月1日");
  EXPECT_EQ(i.sbt_text, "法律");
  EXPECT_EQ(i.hou_number_text, "第12号");
  EXPECT_EQ(i.hou_cd_source.numbers, std::vector<uint32_t>{12});
  EXPECT_EQ(i.hou_cd_source.number_kind, 1);
  EXPECT_EQ(i.hou_cd_source.date_code, 4310401);
  EXPECT_EQ(i.char_start, 0u);
  // The length counts characters: 平成31年4月1日 is nine, and 法律第12号 is six.
  EXPECT_EQ(i.char_len, 15u);
  EXPECT_EQ(build_hou_cd(i.hou_cd_source), "H431123450012");
}

// With no law type the type code is 99999. A type with no number takes kind 3 with month and day
// as its number (401). A year with neither gives kind 0 and no code. A number past 32 bits is held
// as UINT32_MAX, and the builder refuses it.
TEST_F(Hatsurei, Table) {
  struct Case {
    std::string_view text;
    std::vector<uint8_t> status;
    std::vector<uint32_t> numbers;
    uint8_t kind;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"平成31年4月 日法律第12号", {}, {12}, 1, "H431123450012"},
      {"令和元年法律第3号の2", {}, {3, 2}, 1, "H50112345000300200"},
      {"令和元年法律第3号の2の4", {}, {3, 2, 4}, 1, "H50112345000300204"},
      {"平成31年4月1日第12号", {3}, {12}, 1, "H431999990012"},
      {"平成31年4月1日法律", {}, {401}, 3, "H431123450401A"},
      {"平成31年法律", {5}, {}, 0, std::nullopt},
      {"平成31年第一", {3}, {1}, 1, "H431999990001"},
      {"平成31年法律 X 12", {6, 5}, {}, 0, std::nullopt},
      {"平成31年法律 X 12。", {7, 6, 5}, {}, 0, std::nullopt},
      {"第12条", {1}, {}, 0, std::nullopt},
      {"平成31年4月1日法律第12345号", {}, {12345}, 2, "H43112345123450000A"},
      {"平成31年4月1日法律第5000000000号", {}, {UINT32_MAX}, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    HatsureiInfo i = parse(c.text);
    EXPECT_EQ(i.status_list, c.status) << c.text;
    EXPECT_EQ(i.hou_cd_source.numbers, c.numbers) << c.text;
    EXPECT_EQ(i.hou_cd_source.number_kind, c.kind) << c.text;
    EXPECT_EQ(build_hou_cd(i.hou_cd_source), c.code) << c.text;
  }
  // A blank day still yields 4310401, while the date text keeps the space. 元年 alone gives year 01,
  // with 9999 in place of month and day.
  HatsureiInfo blank = parse("平成31年4月 日法律第12号");
  EXPECT_EQ(blank.hou_cd_source.date_code, 4310401);
  EXPECT_EQ(blank.date_text, "平成31年4月 日");
  HatsureiInfo gannen = parse("令和元年法律第3号の2");
  EXPECT_TRUE(gannen.hou_cd_source.has_sub_numbers);
  EXPECT_EQ(gannen.hou_cd_source.date_code, 5019999);
  EXPECT_EQ(parse("平成31年4月1日第12号").hou_cd_source.sbt_code, "99999");
  // 第12条 returns a record carrying status 1, whereas these texts return none at all.
  EXPECT_FALSE(parser_.parse("法律の題名"));
  EXPECT_FALSE(parser_.parse(""));
}

// When one name has two codes, the first in list order is used, status 4 is reported, and every
// code is listed. A name written with ・ also matches ， or 、 in its place, with no status.
TEST(HatsureiParser, AmbiguousAndNormalisedNames) {
  HatsureiParser p({{"法律", "12345"}, {"法律", "54321"}});
  auto i = p.parse("平成31年4月1日法律第12号");
  ASSERT_TRUE(i);
  EXPECT_EQ(i->status_list, std::vector<uint8_t>{4});
  EXPECT_EQ(i->hou_cd_source.sbt_code, "12345");
  EXPECT_EQ(i->sbt_code_list, (std::vector<std::string>{"12345", "54321"}));

  HatsureiParser q(std::vector<std::pair<std::string, std::string>>{{"A・B", "11111"}});
  for (std::string_view t : {"平成31年4月1日A・B第1号", "平成31年4月1日A，B第1号", "平成31年4月1日A、B第1号"}) {
    auto r = q.parse(t);
    ASSERT_TRUE(r) << t;
    EXPECT_EQ(r->hou_cd_source.sbt_code, "11111") << t;
    EXPECT_TRUE(r->status_list.empty()) << t;
  }
  // Equal pointers show that a copied parser shares the trie object.
  HatsureiParser copy = q;
  EXPECT_EQ(copy.sbt_trie().get(), q.sbt_trie().get());
}

// What parse_at keeps of a record: all but its three texts.
std::string shape(const std::optional<HatsureiInfo>& i) {
  if (!i) return "none";
  std::ostringstream o;
  o << "status";
  for (uint8_t s : i->status_list) o << ' ' << int{s};
  o << " | sbt " << i->hou_cd_source.sbt_code << " numbers";
  for (uint32_t n : i->hou_cd_source.numbers) o << ' ' << n;
  o << " | date " << i->hou_cd_source.date_code << " sub " << i->hou_cd_source.has_sub_numbers << " kind "
    << int{i->hou_cd_source.number_kind} << " | codes";
  for (const std::string& c : i->sbt_code_list) o << ' ' << c;
  o << " | at " << i->char_start << " len " << i->char_len;
  return o.str();
}

// parse_at at each era name, up to the text's end and up to each bracket or
// full stop after it, reads as parse() of that stretch alone. The texts are
// built from the pieces a promulgation expression is made of, so that dates,
// numerals, spaces and law types meet in every order.
TEST(HatsureiParser, ParseAtReadsAsTheStretchAlone) {
  const HatsureiParser p({{"法律", "12345"}, {"政令", "23456"}, {"内閣府、総務省令", "34567"},
                          {"規則", "45678"}, {"規則", "56789"}, {"法", "67890"}, {"第一種規則", "78901"}});
  std::vector<std::string> texts = {
      "平成十五年法律第百三十八号（平成十五年法律第百三十八号（",
      "（平成十五年十月一日政令（平成元年政令、平成二年",
      "平成元年法律　　　　　　　　第一号",
      "平成31年4月1日内閣府／総務省令第3号の2の3-4ノ5の6",
      "令和元年 規則 第 1,000号）。昭和二十年法律。",
      "平成十年平成十年平成十年。1.5",
      "明治二十九年四月二十七日法律第八十九号",
      "平成三十年十二月　日法第二号",
      "平成三十年十二月一日第一種規則第二号",
  };
  const std::vector<std::string> pieces = {
      "平成", "令和", "昭和", "明治", "大正", "元", "一", "二", "十", "百", "千", "万", "〇", "零", "1", "2",
      "３", "０", "年", "月", "日", "法律", "政令", "内閣府", "／", "総務省令", "規則", "法", "第", "号",
      "の", "-", "、", "，", "・", ",", "．", ".", " ", "　", "\n", "（", "）", "(", ")", "。", "平", "H",
      "x", "条", "第一種規則"};
  // The fixed seed makes the 3000 random texts of 1 to 24 pieces the same on each run, so failures
  // repeat.
  std::mt19937 rng(41);
  for (int t = 0; t < 3000; ++t) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    texts.push_back(std::move(text));
  }
  size_t compared = 0;
  for (const std::string& text : texts) {
    const DatedText dated(text);
    const std::vector<char32_t>& cps = dated.cps;
    // starts holds one byte offset per code point plus one past the end, so b may equal
    // cps.size(). With slash, each three-byte ／ becomes 、, letting 内閣府／総務省令 match 内閣府、総務省令.
    auto stretch = [&](uint64_t a, uint64_t b, bool slash) {
      std::string s(text.substr(dated.starts[a], dated.starts[b] - dated.starts[a]));
      for (size_t q = 0; slash && (q = s.find("／", q)) != std::string::npos; q += 3) s.replace(q, 3, "、");
      return s;
    };
    // An era name needs two code points. Ends are exclusive: the text's end and each closing
    // bracket or 。 from at onward.
    for (uint64_t at = 0; at + 1 < cps.size(); ++at) {
      const std::u32string_view two(cps.data() + at, 2);
      if (two != U"平成" && two != U"令和" && two != U"昭和" && two != U"明治" && two != U"大正") continue;
      std::vector<uint64_t> ends = {cps.size()};
      for (uint64_t e = at; e < cps.size(); ++e) {
        if (cps[e] == U'）' || cps[e] == U')' || cps[e] == U'。') ends.push_back(e);
      }
      for (uint64_t end : ends) {
        for (bool slash : {false, true}) {
          const std::optional<HatsureiInfo> got = p.parse_at(dated, at, end, slash);
          ASSERT_EQ(shape(got), shape(p.parse(stretch(at, end, slash))))
              << text << " at " << at << " end " << end << " slash " << slash;
          // parse_at leaves the three texts empty, which is why shape omits them.
          if (got) {
            EXPECT_TRUE(got->date_text.empty() && got->sbt_text.empty() && got->hou_number_text.empty());
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 3000u);
}

}  // namespace
}  // namespace halvren
