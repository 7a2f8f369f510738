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

class HatsureiParser {
 public:
  explicit HatsureiParser(const std::vector<std::pair<std::string, std::string>>& name_code_pairs);

  // None for an empty text or a text without numerals and dates.
  std::optional<HatsureiInfo> parse(std::string_view text) const;
  HatsureiInfo parse_from(std::string_view text, uint64_t start, const std::vector<DateMatch>& items) const;

  const std::string& default_sbt_code() const { return default_sbt_code_; }
  const std::shared_ptr<const SbtTrieNode>& sbt_trie() const { return sbt_trie_; }

 private:
  struct Lookup {
    std::string text;
    uint64_t char_len = 0;
    std::vector<std::string> codes;
  };
  std::optional<Lookup> lookup_sbt(const std::vector<char32_t>& cps, std::string_view text,
                                   const std::vector<size_t>& starts, uint64_t pos) const;

  std::string default_sbt_code_ = "99999";
  std::shared_ptr<const SbtTrieNode> sbt_trie_;
};

}  // namespace halvren
