// The law-link configuration document: one JSON `Config` with its
// jurisdictions (`Jititai`) and their records. Every record reads from a JSON
// object keyed by field name or from a JSON array of field values in field
// order; unknown keys are skipped, a repeated key, a missing required field
// or a short array fails with the reader's fixed texts:
//
//   missing field `hou_cd`
//   duplicate field `jtt_cd`
//   invalid length 9, expected struct GaibuRyaku with 12 elements
//
//   tovil_core::ConfigRead<tovil_core::Config> r = tovil_core::read_config(json_text);
//   if (!r.ok()) log(r.error.message_with_position());
//
// Records are plain values owned by their holder. Thread safety: reading
// keeps no shared state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/json/error.h"
#include "common/result/result.h"

namespace halvren {
class HatsureiParser;
}

namespace tovil_core {

class DictionaryV2;
class TibboTrie;
struct WordIndexSet;

struct Setsuzokugo {
  std::string setsuzokugo;
  std::optional<std::string> group;
  std::optional<std::string> attribute;
  bool operator==(const Setsuzokugo&) const = default;
};

struct Douhou {
  std::string linked_text;
  std::vector<std::string> format;
  std::vector<std::string> title;
  bool operator==(const Douhou&) const = default;
};

struct InyouKeisyou {
  std::vector<Setsuzokugo> setuzokugo;
  std::vector<Douhou> douhou;
};

using TextLists = std::vector<std::vector<std::string>>;

struct Futekikaku {
  std::optional<std::vector<std::string>> daimei_prv;
  std::optional<std::vector<std::string>> daimei_nxt;
  std::optional<std::vector<std::string>> daimei_nxt_link_del;
  std::optional<TextLists> daimei_prv_nxt;
  std::optional<TextLists> ryaku_prv;
  std::optional<TextLists> ryaku_nxt;
  std::optional<TextLists> ryaku_prv_link_del;
  std::optional<TextLists> ryaku_nxt_link_del;
  std::optional<TextLists> ryaku_prv_nxt;
  std::optional<TextLists> etc_prv_nxt;
  std::optional<std::vector<std::string>> daimei_direct;
};

struct HouName {
  std::string hou_cd;
  uint64_t kaisei_cnt = 0;
  uint64_t kof_ymd = 0;
  uint64_t sko_ymd = 0;
  uint64_t skk_ymd = 0;
  std::string hou_nm;
  std::optional<std::vector<std::string>> hou_nm_matching_list;
  bool kyu_prefix = false;
  bool syou_suffix = false;
};

struct Hourei {
  std::string hou_cd;
  uint64_t sti_kof_ymd = 0;
  uint64_t sti_sko_ymd = 0;
  uint64_t skk_ymd = 0;
  bool kaisei_flg = false;
  std::optional<std::vector<HouName>> hou_name_list;
};

struct HouSbt {
  std::string sbt_string;
  std::string sbt_code;
};

struct ParserSetting {
  std::optional<std::vector<std::string>> soz_bunrui_list;
  std::optional<std::vector<std::string>> soz_sbt_list;
  std::optional<std::string> jkg_level;
  std::optional<std::string> hss_level;
  std::optional<std::vector<std::string>> suffix_list;
  bool curr_suffix = false;
  bool curr_parsed = false;
  std::optional<std::vector<std::string>> ex_sozgrp_list;
  std::optional<std::vector<std::string>> ex_sozmei_list;
  std::optional<std::vector<std::string>> ex_sozsbt_list;
};

struct GaibuRyaku {
  std::string memo;
  std::string tekiyou_hou_cd;
  std::string ryaku_nm;
  std::string hou_nm;
  std::string hatsurei;
  std::string hou_cd;
  std::string jtt_cd;
  uint64_t start_date = 0;  // 0: no lower bound
  uint64_t end_date = 0;    // 0: no upper bound
  std::optional<std::string> start_poskey;
  std::optional<std::string> end_poskey;
  bool delete_flg = false;

  // The date window with the open ends filled (1000000 and 9999999).
  uint64_t effective_start_date() const { return start_date == 0 ? 1000000 : start_date; }
  uint64_t effective_end_date() const { return end_date == 0 ? 9999999 : end_date; }
};

// Texts hash with SipHash under a key drawn once per process, so no input
// can be built to collide in every run.
struct TextHash {
  size_t operator()(const std::string& s) const;
};
using TextSet = std::unordered_set<std::string, TextHash>;

struct Jititai {
  std::string jtt_cd;
  std::optional<Futekikaku> futekikaku;
  InyouKeisyou inyou_keisyou;
  std::optional<std::vector<Hourei>> hourei_list;
  std::optional<std::vector<std::string>> ex_hou_sbt_list;
  std::vector<HouSbt> hou_sbt_list;
  ParserSetting parser_setting;
  std::optional<std::vector<std::string>> exclude_word_list;
  std::optional<std::vector<GaibuRyaku>> gaibu_ryaku_list;
  std::optional<std::string> inyou_sys_kbn;
  TextSet hou_cd_hourei_map;
  std::map<std::string, std::vector<uint64_t>> hou_cd_gaibu_map;

  // Set up at start-up (never read from JSON): the validated dictionary, the
  // law-name trie when the dictionary has no name index, the promulgation
  // parser and the word indexes. Shared, read-only once set up.
  std::shared_ptr<const DictionaryV2> image;
  std::shared_ptr<const TibboTrie> law_name_trie;
  std::shared_ptr<const halvren::HatsureiParser> hatsurei_parser;
  std::shared_ptr<const WordIndexSet> word_indexes;
};

struct Config {
  std::string jtt_cd;
  std::vector<Jititai> jititai_list;
};

// A read value or the reader's error (message, line and column).
template <class T>
using ConfigRead = kovo::Result<T, kovo::json::Error>;

// The whole document: one record with only white space around it.
ConfigRead<Config> read_config(std::string_view json);
// One record of type T as a whole document (Config, Jititai, Futekikaku,
// InyouKeisyou, Setsuzokugo, Douhou, Hourei, HouName, HouSbt, ParserSetting,
// GaibuRyaku).
template <class T>
ConfigRead<T> read_config_record(std::string_view json);

// The JSON document of a configuration (its run-time members are left out).
std::string write_config(const Config& config);

// A JSON array of `Hourei` records (a jurisdiction's law list).
ConfigRead<std::vector<Hourei>> read_hourei_list(std::string_view json);

// Level codes of the parser settings: "JOU".."GOU_SAIBUN4" give 0..6 and
// anything else 7; "HEN".."MOKU" give 0..4 and anything else 5.
uint8_t parse_jkg_level_code(const std::optional<std::string>& level);
uint8_t parse_hss_level_code(const std::optional<std::string>& level);

}  // namespace tovil_core
