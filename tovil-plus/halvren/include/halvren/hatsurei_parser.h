// Promulgation expressions: date, law type and law number, as in
// 平成31年4月1日法律第12号. The parser is built from a jurisdiction's list of
// (law type name, law type code) pairs and finds the first expression.
//
//   halvren::HatsureiParser p({{"法律", "12345"}});
//   auto info = p.parse("平成31年4月1日法律第12号");
//   halvren::build_hou_cd(info->hou_cd_source);   // "H431123450012"
//
// A parser is immutable once built; copies share its law-type trie, so any
// number of threads may parse with it at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvren/date_matcher.h"
#include "halvren/hou_cd.h"

namespace halvren {

// Status codes of a promulgation record.
enum HatsureiStatus : uint8_t {
  kHatsureiNoDate = 1,
  kHatsureiNoNumberNoType = 2,
  kHatsureiDefaultType = 3,
  kHatsureiAmbiguousType = 4,
  kHatsureiIncompleteDate = 5,
  kHatsureiLoneNumber = 6,
  kHatsureiTextBeforeNumber = 7,
};

struct SbtTrieNode {
  std::optional<std::vector<std::string>> sbt_codes;
  std::map<char32_t, std::unique_ptr<SbtTrieNode>> children;
};

struct HatsureiInfo {
  std::vector<uint8_t> status_list;
  HouCdSource hou_cd_source;
  std::vector<std::string> sbt_code_list;
  std::string date_text;
  std::string sbt_text;
  std::string hou_number_text;
  uint64_t char_start = 0;
  uint64_t char_len = 0;
};

// A text read once for its characters, dates and numerals, so that
// promulgation expressions can be read at many places of it without reading
// the rest of the text each time.
struct DatedText {
  explicit DatedText(std::string_view text);

  std::string_view text;
  std::vector<char32_t> cps;
  std::vector<size_t> starts;    // byte offset of each character, then of the end
  std::vector<DateMatch> items;  // find_dates of the whole text; empty when none
  // For each item index (and items.size()): the first date, and the first
  // numeral, at that index or after it; items.size() when none.
  std::vector<size_t> next_date;
  std::vector<size_t> next_numeral;
  // For each character index k: where the run of spaces that ends just
  // before k starts (k itself when character k - 1 is not a space).
  std::vector<uint64_t> space_run_start;
};

class HatsureiParser {
 public:
  explicit HatsureiParser(const std::vector<std::pair<std::string, std::string>>& name_code_pairs);

  // None for an empty text or a text without numerals and dates.
  std::optional<HatsureiInfo> parse(std::string_view text) const;

  // parse() of characters [at, end) of a dated text, in the time the
  // expression found there takes to read, without the record's three texts
  // (date_text, sbt_text, hou_number_text stay empty: copying them could
  // take as long as the rest of the text). Exact when no date or numeral of
  // the whole text runs across either end: `at` is where an era name
  // (明治 大正 昭和 平成 令和) starts, and `end` is the text's end or a
  // character that no date or numeral holds, such as ） or 。. With
  // `slash_as_comma` each ／ is read as 、, as in a law type such as
  // 内閣府／総務省令.
  std::optional<HatsureiInfo> parse_at(const DatedText& text, uint64_t at, uint64_t end,
                                       bool slash_as_comma = false) const;

  const std::string& default_sbt_code() const { return default_sbt_code_; }
  const std::shared_ptr<const SbtTrieNode>& sbt_trie() const { return sbt_trie_; }

 private:
  struct Lookup {
    std::string text;
    uint64_t char_len = 0;
    std::vector<std::string> codes;
  };
  struct Window;
  std::optional<HatsureiInfo> read(const DatedText& t, uint64_t at, uint64_t end, bool slash_as_comma,
                                   bool texts) const;
  std::optional<Lookup> lookup_sbt(const Window& w, uint64_t pos) const;
  HatsureiInfo parse_window(const Window& w) const;

  std::string default_sbt_code_ = "99999";
  std::shared_ptr<const SbtTrieNode> sbt_trie_;
};

}  // namespace halvren
