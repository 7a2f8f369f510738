#include "tovil_core/law_list.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <unordered_map>
#include <utility>

#include "halvren/hatsurei_parser.h"
#include "halvren/hou_cd.h"

namespace tovil_core {

namespace {

struct Row {
  std::string date;  // YYYYMMDD, empty when the list has none
  std::string number;
  std::string title;
  bool current = false;  // from the newest list, whose titles are the laws' names today
};

constexpr size_t kMaxLine = 1 << 16;

std::vector<std::string> split(const std::string& line, char sep, size_t fields) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() + 1 < fields) {
    size_t at = line.find(sep, start);
    if (at == std::string::npos) break;
    out.push_back(line.substr(start, at - start));
    start = at + 1;
  }
  out.push_back(line.substr(start));
  return out;
}

bool read_lines(const std::filesystem::path& path, std::vector<std::string>& lines, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path.string();
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxLine) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return true;
}

bool is_date(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The law kind named in a law number: between the year (and a date, when
// there is one) and the last "第", or the text before the trailing numerals
// of numbers like 人事院規則九―一.
std::string kind_of(const std::string& number) {
  size_t nen = number.find("年");
  if (nen == std::string::npos) return {};
  std::string rest = number.substr(nen + 3);
  size_t tsuki = rest.find("月");
  size_t hi = rest.find("日");
  if (tsuki != std::string::npos && hi != std::string::npos && tsuki < hi && hi < 24) rest = rest.substr(hi + 3);
  size_t dai = rest.rfind("第");
  if (dai != std::string::npos && dai > 0) return rest.substr(0, dai);
  static const char* kNumerals[] = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千", "―"};
  bool cut = true;
  while (cut && !rest.empty()) {
    cut = false;
    for (const char* n : kNumerals) {
      if (ends_with(rest, n)) {
        rest.resize(rest.size() - std::string_view(n).size());
        cut = true;
      }
    }
  }
  return rest;
}

std::string kansuji(int v) {
  static const char* kDigits[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  std::string out;
  if (v >= 10) out += std::string(v >= 20 ? kDigits[v / 10] : "") + "十";
  out += kDigits[v % 10];
  return out;
}

// The number with its promulgation date written in, when it carries none, so
// that the parser sees a whole promulgation expression.
std::string with_date(const Row& row) {
  const std::string& n = row.number;
  size_t nen = n.find("年");
  if (!is_date(row.date) || nen == std::string::npos) return n;
  std::string rest = n.substr(nen + 3);
  if (rest.find("月") != std::string::npos && rest.find("日") != std::string::npos) return n;
  const int month = std::stoi(row.date.substr(4, 2));
  const int day = std::stoi(row.date.substr(6, 2));
  return n.substr(0, nen + 3) + kansuji(month) + "月" + kansuji(day) + "日" + rest;
}

// A law passed without a title is listed under its number with the name it
// is cited by in brackets (昭和二十二年法律第五十四号（私的独占の禁止及び公正取引の
// 確保に関する法律）); statutes cite it by that name, so that is the name kept.
std::string plain_title(const Row& row) {
  std::string title = row.title;
  for (std::string_view tail : {std::string_view("　抄"), std::string_view(" 抄")}) {
    if (ends_with(title, tail)) title.resize(title.size() - tail.size());
  }
  const std::string_view open = "（", close = "）";
  if (!row.number.empty() && title.size() > row.number.size() + open.size() + close.size() &&
      title.compare(0, row.number.size(), row.number) == 0 &&
      title.compare(row.number.size(), open.size(), open) == 0 && ends_with(title, close)) {
    const size_t begin = row.number.size() + open.size();
    return title.substr(begin, title.size() - close.size() - begin);
  }
  return title;
}

}  // namespace

LawListRead read_japanese_law_list(const std::filesystem::path& dir) {
  LawListRead out;
  std::vector<Row> rows;
  for (const char* name : {"constitution-and-acts.csv", "cabinet-and-imperial-orders.csv", "ministerial-ordinances.csv"}) {
    std::vector<std::string> lines;
    if (!read_lines(dir / name, lines, out.error)) return out;
    for (const std::string& line : lines) {
      std::vector<std::string> f = split(line, ',', 4);
      if (f.size() == 4) rows.push_back(Row{f[0], f[2], f[3]});
    }
  }
  std::vector<std::string> lines;
  if (!read_lines(dir / "acts-2026.tsv", lines, out.error)) return out;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = split(lines[i], '\t', 4);
    if (f.size() == 4) rows.push_back(Row{{}, f[2], f[1], true});
  }
  out.rows = rows.size();

  std::map<std::string, std::string> kinds;
  for (const Row& r : rows) {
    std::string k = kind_of(r.number);
    if (!k.empty()) kinds.emplace(k, "");
  }
  int next = 10000;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto& [kind, code] : kinds) {
    code = std::to_string(next++);
    pairs.emplace_back(kind, code);
    out.hou_sbt_list.push_back(HouSbt{kind, code});
  }
  halvren::HatsureiParser parser(pairs);

  // A law renamed between the lists keeps one name record: today's title is
  // its name, the others are texts it is still found under, so a citation by
  // either name links the law and reports the name it has now.
  std::unordered_map<std::string, size_t> law_of_code;
  for (const Row& r : rows) {
    std::optional<halvren::HatsureiInfo> info = parser.parse(with_date(r));
    std::optional<std::string> code = info ? halvren::build_hou_cd(info->hou_cd_source) : std::nullopt;
    if (!code) {
      ++out.without_code;
      continue;
    }
    const std::string title = plain_title(r);
    auto [at, added] = law_of_code.emplace(*code, out.laws.size());
    if (added) {
      Hourei h;
      h.hou_cd = *code;
      h.sti_kof_ymd = is_date(r.date) ? std::stoull(r.date) : 0;
      HouName n;
      n.hou_cd = *code;
      n.kof_ymd = h.sti_kof_ymd;
      n.hou_nm = title;
      h.hou_name_list = std::vector<HouName>{std::move(n)};
      out.laws.push_back(std::move(h));
      continue;
    }
    HouName& name = out.laws[at->second].hou_name_list->front();
    std::vector<std::string> others = name.hou_nm_matching_list.value_or(std::vector<std::string>{});
    if (title.empty() || title == name.hou_nm || std::find(others.begin(), others.end(), title) != others.end()) {
      continue;
    }
    if (r.current) {
      others.push_back(std::exchange(name.hou_nm, title));
    } else {
      others.push_back(title);
    }
    name.hou_nm_matching_list = std::move(others);
  }
  return out;
}

}  // namespace tovil_core
