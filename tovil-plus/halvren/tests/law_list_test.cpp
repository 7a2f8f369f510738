// Every law of the bundled law list: its promulgation expression parses into
// a law code whose parts give back the era, the era year, the law type and
// the number the list states.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "halvren/hatsurei_parser.h"
#include "halvren/hou_cd.h"
#include "halvren/number_format.h"
#include "halvren/number_matcher.h"

namespace halvren {
namespace {

// A Row is one CSV line: the file it came from, the first column, and the third column holding the
// law's number text.
struct Row {
  std::string file;
  std::string date;  // YYYYMMDD
  std::string number_text;
};

// KOVO_SOURCE_DIR, when set, overrides the build's PROJECT_SOURCE_DIR. A trailing \r is dropped so
// CRLF files split alike, and lines with fewer than three commas are skipped.
std::vector<Row> read_rows() {
  const char* root = std::getenv("KOVO_SOURCE_DIR");
  std::filesystem::path dir = std::filesystem::path(root != nullptr ? root : PROJECT_SOURCE_DIR) / "data" / "japanese-law-list";
  std::vector<Row> rows;
  for (const char* name : {"constitution-and-acts.csv", "cabinet-and-imperial-orders.csv", "ministerial-ordinances.csv"}) {
    std::ifstream in(dir / name);
    EXPECT_TRUE(in.good()) << (dir / name);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t a = line.find(',');
      size_t b = line.find(',', a + 1);
      size_t c = line.find(',', b + 1);
      if (a == std::string::npos || b == std::string::npos || c == std::string::npos) continue;
      rows.push_back(Row{name, line.substr(0, a), line.substr(b + 1, c - b - 1)});
    }
  }
  return rows;
}

// Tries each numeral and the dash ― in turn, and sets cut to the matched byte length (three in
// UTF-8), so the caller can peel trailing numerals one at a time.
bool ends_with_numeral_char(const std::string& s, size_t& cut) {
  static const std::vector<std::string> kChars = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千", "―"};
  for (const std::string& c : kChars) {
    if (s.size() >= c.size() && s.compare(s.size() - c.size(), c.size(), c) == 0) {
      cut = c.size();
      return true;
    }
  }
  return false;
}

// Text the matcher cannot read fails the test and returns -1.
int64_t number_of(std::string_view text) {
  auto v = jpn_number_matcher::parse_number(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(-1);
}

std::string kansuji(int64_t v) {
  std::string out;
  append_number_in_style(out, NumberKind::Kansuji, v, NumberMatch{});
  return out;
}

struct Expected {
  std::string text;  // promulgation expression handed to the parser
  std::string era_digit;
  int64_t era_year = 0;
  std::string type_name;
  std::vector<int64_t> numbers;
  int64_t mmdd = 0;
};

// The era is the first six bytes, two three-byte kanji, and the year runs up to 年, with 元 read as
// 1. Without a readable month and day, these come from the date column and are inserted in kansuji
// after 年. For example, 20190401 with 平成三十一年法律第十二号 gives 平成三十一年四月一日法律第十二号 and mmdd 401.
Expected expect_row(const Row& row) {
  static const std::map<std::string, std::string> kEras = {
      {"明治", "1"}, {"大正", "2"}, {"昭和", "3"}, {"平成", "4"}, {"令和", "5"}};
  Expected e;
  const std::string& n = row.number_text;
  std::string era = n.substr(0, 6);
  e.era_digit = kEras.at(era);
  size_t nen = n.find("年");
  std::string year = n.substr(6, nen - 6);
  e.era_year = year == "元" ? 1 : number_of(year);
  std::string rest = n.substr(nen + 3);
  size_t tsuki = rest.find("月");
  size_t hi = rest.find("日");
  bool dated = false;
  if (tsuki != std::string::npos && hi != std::string::npos && tsuki < hi) {
    auto m = jpn_number_matcher::parse_number(rest.substr(0, tsuki));
    auto d = jpn_number_matcher::parse_number(rest.substr(tsuki + 3, hi - tsuki - 3));
    if (m && d) {
      dated = true;
      e.mmdd = *m * 100 + *d;
      e.text = n;
      rest = rest.substr(hi + 3);
    }
  }
  if (!dated) {
    int64_t month = std::stoll(row.date.substr(4, 2));
    int64_t day = std::stoll(row.date.substr(6, 2));
    e.mmdd = month * 100 + day;
    e.text = n.substr(0, nen + 3) + kansuji(month) + "月" + kansuji(day) + "日" + rest;
  }
  // With 第 after the type, the number lies between the last 第 and the last 号. Otherwise trailing
  // numerals and dashes are peeled off and the rest is split at each ―, so 人事院規則九―一〇二 gives 人事院規則
  // with 9 and 102. Text with neither leaves numbers empty.
  size_t dai = rest.rfind("第");
  if (dai != std::string::npos && dai > 0) {
    e.type_name = rest.substr(0, dai);
    size_t gou = rest.rfind("号");
    e.numbers.push_back(number_of(rest.substr(dai + 3, gou - dai - 3)));
  } else {
    std::string type = rest;
    size_t cut = 0;
    while (ends_with_numeral_char(type, cut)) type.resize(type.size() - cut);
    e.type_name = type;
    std::string numbers = rest.substr(type.size());
    size_t start = 0;
    while (!numbers.empty() && start <= numbers.size()) {
      size_t dash = numbers.find("―", start);
      e.numbers.push_back(number_of(numbers.substr(start, dash == std::string::npos ? std::string::npos : dash - start)));
      if (dash == std::string::npos) break;
      start = dash + 3;
    }
  }
  return e;
}

// Pads with zeros on the left; a value wider than width comes back whole.
std::string padded(int64_t v, size_t width) {
  std::string s = std::to_string(v);
  return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
}

TEST(LawList, EveryLawCodeParsesBack) {
  std::vector<Row> rows = read_rows();
  ASSERT_GT(rows.size(), 8000u);
  std::vector<Expected> expected;
  // Each distinct type name gets a five-digit code counting up from 10000 in the map's sorted
  // order.
  std::map<std::string, std::string> codes;
  for (const Row& r : rows) {
    expected.push_back(expect_row(r));
    codes.emplace(expected.back().type_name, "");
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  int next = 10000;
  for (auto& [name, code] : codes) {
    code = std::to_string(next++);
    pairs.emplace_back(name, code);
  }
  HatsureiParser parser(pairs);

  size_t checked = 0;
  size_t refused = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(rows[i].number_text + " / " + e.text);
    auto info = parser.parse(e.text);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->status_list.empty());
    EXPECT_EQ(info->char_start, 0u);
    std::optional<std::string> code = build_hou_cd(info->hou_cd_source);
    // A few rules carry a branch number above 99 (人事院規則九―一〇二), which the
    // two digits of the layout cannot hold: those get no law code at all.
    bool fits = e.numbers.empty() ||
                (e.numbers[0] <= 99999 && (e.numbers.size() < 2 || e.numbers[1] <= 99) &&
                 (e.numbers.size() < 3 || e.numbers[2] <= 99));
    // Refused rows are counted, and the final check keeps them under one per cent of the list.
    if (!fits) {
      EXPECT_FALSE(code.has_value());
      ++refused;
      continue;
    }
    ASSERT_TRUE(code.has_value());
    std::vector<std::string> parts = split_hou_cd(*code);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], e.era_digit);
    EXPECT_EQ(parts[1], padded(e.era_year, 2));
    EXPECT_EQ(parts[2], codes.at(e.type_name));
    const std::string& num = parts[3];
    // These branches mirror the builder's layouts. No number gives month, day and A. A lone number
    // below 10000 gives four digits. Sub-numbers give four digits, a 0 and two two-digit branches.
    // A number of 10000 or more gives five digits, two branches and A.
    if (e.numbers.empty()) {
      EXPECT_EQ(num, padded(e.mmdd, 4) + "A");
    } else if (e.numbers.size() == 1 && e.numbers[0] < 10000) {
      EXPECT_EQ(num, padded(e.numbers[0], 4));
    } else if (e.numbers[0] < 10000) {
      EXPECT_EQ(num, padded(e.numbers[0], 4) + "0" + padded(e.numbers[1], 2) +
                         padded(e.numbers.size() > 2 ? e.numbers[2] : 0, 2));
    } else {
      EXPECT_EQ(num, padded(e.numbers[0], 5) + padded(e.numbers.size() > 1 ? e.numbers[1] : 0, 2) +
                         padded(e.numbers.size() > 2 ? e.numbers[2] : 0, 2) + "A");
    }
    ++checked;
  }
  EXPECT_EQ(checked + refused, rows.size());
  EXPECT_LT(refused, rows.size() / 100);
}

}  // namespace
}  // namespace halvren
