/*
 * Maps the configuration structures to JSON and back. A codec lets the JSON layer read and write a
 * TextSet as an array of strings. One json_record per struct binds each member to the key it is
 * stored under, with Config holding jititai_list. read_config, read_hourei_list and
 * read_config_record decode text through those bindings, and write_config encodes a Config the
 * same way. TextHash hashes strings under a key drawn at run time, and two helpers turn level
 * names into small numeric codes.
 */
#include "tovil_core/config.h"

#include <array>

#include "common/json/record.h"
#include "common/random/random.h"
#include "kovo_hash/siphash.h"

namespace kovo::json {

// A set of texts: a JSON array of strings; a text given twice is held once.
template <>
struct Codec<tovil_core::TextSet> {
  // Anything but an opening bracket fails before out is touched. After that, out is cleared first,
  // so a set that already held texts ends up with only those read here. A failed element read
  // makes the callback return false, and out keeps the texts inserted before it.
  static bool decode(Reader& r, tovil_core::TextSet& out) {
    if (r.peek() != '[') return r.fail_invalid_type_here("a sequence");
    out.clear();
    return r.read_array([&](size_t) {
      std::string s;
      if (!r.read_string(s)) return false;
      out.insert(std::move(s));
      return true;
    });
  }
  // Texts are written in the set's own iteration order, so the output order follows the set type
  // and not the order in which the texts were read.
  static void encode(Writer& w, const tovil_core::TextSet& v) {
    w.begin_array();
    for (const std::string& s : v) w.string(s);
    w.end_array();
  }
};

}  // namespace kovo::json

namespace tovil_core {

namespace {

struct HashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// Fills both key words from kovo::random::fill_seed, so the key is chosen at run time and is not
// fixed in the code.
HashKey draw_hash_key() {
  HashKey key;
  uint64_t words[2] = {0, 0};
  kovo::random::fill_seed(words);
  key.k0 = words[0];
  key.k1 = words[1];
  return key;
}

}  // namespace

// Hashes with SipHash-1-3 under a key held in a function-local static. The key is drawn on the
// first call only, and every later call in the process uses the same one. Hash values are tied to
// that key, so they only agree with values computed in the same process.
size_t TextHash::operator()(const std::string& s) const {
  static const HashKey key = draw_hash_key();
  return static_cast<size_t>(kovo::hash::siphash13(key.k0, key.k1, s));
}

using kovo::json::field;
using kovo::json::Record;
using kovo::json::Tag;

// Each json_record returns one static Record built on first use. The string beside each member is
// its JSON key for both reading and writing, so renaming a key changes the file format that is
// accepted and written.
const Record<Setsuzokugo>& json_record(Tag<Setsuzokugo>) {
  static const Record<Setsuzokugo> r("Setsuzokugo", {
      field<&Setsuzokugo::setsuzokugo>("setsuzokugo"),
      field<&Setsuzokugo::group>("group"),
      field<&Setsuzokugo::attribute>("attribute"),
  });
  return r;
}

const Record<Douhou>& json_record(Tag<Douhou>) {
  static const Record<Douhou> r("Douhou", {
      field<&Douhou::linked_text>("linked_text"),
      field<&Douhou::format>("format"),
      field<&Douhou::title>("title"),
  });
  return r;
}

const Record<InyouKeisyou>& json_record(Tag<InyouKeisyou>) {
  static const Record<InyouKeisyou> r("InyouKeisyou", {
      field<&InyouKeisyou::setuzokugo>("setuzokugo"),
      field<&InyouKeisyou::douhou>("douhou"),
  });
  return r;
}

const Record<Futekikaku>& json_record(Tag<Futekikaku>) {
  static const Record<Futekikaku> r("Futekikaku", {
      field<&Futekikaku::daimei_prv>("daimei_prv"),
      field<&Futekikaku::daimei_nxt>("daimei_nxt"),
      field<&Futekikaku::daimei_nxt_link_del>("daimei_nxt_link_del"),
      field<&Futekikaku::daimei_prv_nxt>("daimei_prv_nxt"),
      field<&Futekikaku::ryaku_prv>("ryaku_prv"),
      field<&Futekikaku::ryaku_nxt>("ryaku_nxt"),
      field<&Futekikaku::ryaku_prv_link_del>("ryaku_prv_link_del"),
      field<&Futekikaku::ryaku_nxt_link_del>("ryaku_nxt_link_del"),
      field<&Futekikaku::ryaku_prv_nxt>("ryaku_prv_nxt"),
      field<&Futekikaku::etc_prv_nxt>("etc_prv_nxt"),
      field<&Futekikaku::daimei_direct>("daimei_direct"),
  });
  return r;
}

const Record<HouName>& json_record(Tag<HouName>) {
  static const Record<HouName> r("HouName", {
      field<&HouName::hou_cd>("hou_cd"),
      field<&HouName::kaisei_cnt>("kaisei_cnt"),
      field<&HouName::kof_ymd>("kof_ymd"),
      field<&HouName::sko_ymd>("sko_ymd"),
      field<&HouName::skk_ymd>("skk_ymd"),
      field<&HouName::hou_nm>("hou_nm"),
      field<&HouName::hou_nm_matching_list>("hou_nm_matching_list"),
      field<&HouName::kyu_prefix>("kyu_prefix").defaulted(),
      field<&HouName::syou_suffix>("syou_suffix").defaulted(),
  });
  return r;
}

const Record<Hourei>& json_record(Tag<Hourei>) {
  static const Record<Hourei> r("Hourei", {
      field<&Hourei::hou_cd>("hou_cd"),
      field<&Hourei::sti_kof_ymd>("sti_kof_ymd"),
      field<&Hourei::sti_sko_ymd>("sti_sko_ymd"),
      field<&Hourei::skk_ymd>("skk_ymd"),
      field<&Hourei::kaisei_flg>("kaisei_flg").defaulted(),
      field<&Hourei::hou_name_list>("hou_name_list"),
  });
  return r;
}

const Record<HouSbt>& json_record(Tag<HouSbt>) {
  static const Record<HouSbt> r("HouSbt", {
      field<&HouSbt::sbt_string>("sbt_string"),
      field<&HouSbt::sbt_code>("sbt_code"),
  });
  return r;
}

const Record<ParserSetting>& json_record(Tag<ParserSetting>) {
  static const Record<ParserSetting> r("ParserSetting", {
      field<&ParserSetting::soz_bunrui_list>("soz_bunrui_list"),
      field<&ParserSetting::soz_sbt_list>("soz_sbt_list"),
      field<&ParserSetting::jkg_level>("jkg_level"),
      field<&ParserSetting::hss_level>("hss_level"),
      field<&ParserSetting::suffix_list>("suffix_list"),
      field<&ParserSetting::curr_suffix>("curr_suffix").defaulted(),
      field<&ParserSetting::curr_parsed>("curr_parsed").defaulted(),
      field<&ParserSetting::ex_sozgrp_list>("ex_sozgrp_list"),
      field<&ParserSetting::ex_sozmei_list>("ex_sozmei_list"),
      field<&ParserSetting::ex_sozsbt_list>("ex_sozsbt_list"),
  });
  return r;
}

const Record<GaibuRyaku>& json_record(Tag<GaibuRyaku>) {
  static const Record<GaibuRyaku> r("GaibuRyaku", {
      field<&GaibuRyaku::memo>("memo"),
      field<&GaibuRyaku::tekiyou_hou_cd>("tekiyou_hou_cd"),
      field<&GaibuRyaku::ryaku_nm>("ryaku_nm"),
      field<&GaibuRyaku::hou_nm>("hou_nm"),
      field<&GaibuRyaku::hatsurei>("hatsurei"),
      field<&GaibuRyaku::hou_cd>("hou_cd"),
      field<&GaibuRyaku::jtt_cd>("jtt_cd"),
      field<&GaibuRyaku::start_date>("start_date").defaulted(),
      field<&GaibuRyaku::end_date>("end_date").defaulted(),
      field<&GaibuRyaku::start_poskey>("start_poskey"),
      field<&GaibuRyaku::end_poskey>("end_poskey"),
      field<&GaibuRyaku::delete_flg>("delete_flg").defaulted(),
  });
  return r;
}

// Jititai is the largest record: of its twelve keys, only hou_cd_hourei_map and hou_cd_gaibu_map
// are marked defaulted().
const Record<Jititai>& json_record(Tag<Jititai>) {
  static const Record<Jititai> r("Jititai", {
      field<&Jititai::jtt_cd>("jtt_cd"),
      field<&Jititai::futekikaku>("futekikaku"),
      field<&Jititai::inyou_keisyou>("inyou_keisyou"),
      field<&Jititai::hourei_list>("hourei_list"),
      field<&Jititai::ex_hou_sbt_list>("ex_hou_sbt_list"),
      field<&Jititai::hou_sbt_list>("hou_sbt_list"),
      field<&Jititai::parser_setting>("parser_setting"),
      field<&Jititai::exclude_word_list>("exclude_word_list"),
      field<&Jititai::gaibu_ryaku_list>("gaibu_ryaku_list"),
      field<&Jititai::inyou_sys_kbn>("inyou_sys_kbn"),
      field<&Jititai::hou_cd_hourei_map>("hou_cd_hourei_map").defaulted(),
      field<&Jititai::hou_cd_gaibu_map>("hou_cd_gaibu_map").defaulted(),
  });
  return r;
}

const Record<Config>& json_record(Tag<Config>) {
  static const Record<Config> r("Config", {
      field<&Config::jtt_cd>("jtt_cd"),
      field<&Config::jititai_list>("jititai_list"),
  });
  return r;
}

namespace {

// Shared body of the read functions. kovo::json::decode does the parsing, and its result is
// returned unchanged as a ConfigRead<T>, so every entry point reports errors the same way.
template <class T>
ConfigRead<T> read_document(std::string_view json) {
  return kovo::json::decode<T>(json);
}

}  // namespace

ConfigRead<Config> read_config(std::string_view json) { return read_document<Config>(json); }

// Encodes through the same records used for reading, so the output uses the keys that read_config
// accepts.
std::string write_config(const Config& config) { return kovo::json::to_json(config); }

// Reads a document whose top level is a JSON array of Hourei records, with no surrounding Config.
ConfigRead<std::vector<Hourei>> read_hourei_list(std::string_view json) {
  return read_document<std::vector<Hourei>>(json);
}

// Lets a caller decode a single record type on its own. The template body lives in this file, so
// only the types instantiated below can be used from other files; a new record type needs its own
// line in that list.
template <class T>
ConfigRead<T> read_config_record(std::string_view json) {
  return read_document<T>(json);
}

template ConfigRead<Config> read_config_record<Config>(std::string_view);
template ConfigRead<Jititai> read_config_record<Jititai>(std::string_view);
template ConfigRead<Futekikaku> read_config_record<Futekikaku>(std::string_view);
template ConfigRead<InyouKeisyou> read_config_record<InyouKeisyou>(std::string_view);
template ConfigRead<Setsuzokugo> read_config_record<Setsuzokugo>(std::string_view);
template ConfigRead<Douhou> read_config_record<Douhou>(std::string_view);
template ConfigRead<Hourei> read_config_record<Hourei>(std::string_view);
template ConfigRead<HouName> read_config_record<HouName>(std::string_view);
template ConfigRead<HouSbt> read_config_record<HouSbt>(std::string_view);
template ConfigRead<ParserSetting> read_config_record<ParserSetting>(std::string_view);
template ConfigRead<GaibuRyaku> read_config_record<GaibuRyaku>(std::string_view);

// Returns the position of level in the list of names, matched exactly and case-sensitively, so
// "JOU" gives 0 and "GOU_SAIBUN1" gives 3. An absent value or any unlisted name gives 7, one past
// the last valid code.
uint8_t parse_jkg_level_code(const std::optional<std::string>& level) {
  static constexpr std::array<std::string_view, 7> kNames = {"JOU", "KOU", "GOU", "GOU_SAIBUN1",
                                                             "GOU_SAIBUN2", "GOU_SAIBUN3", "GOU_SAIBUN4"};
  if (level) {
    for (size_t i = 0; i < kNames.size(); ++i) {
      if (*level == kNames[i]) return static_cast<uint8_t>(i);
    }
  }
  return 7;
}

// Uses the same scheme with five names: "HEN" gives 0 and "MOKU" gives 4, while an absent or
// unknown name gives 5.
uint8_t parse_hss_level_code(const std::optional<std::string>& level) {
  static constexpr std::array<std::string_view, 5> kNames = {"HEN", "SYOU", "SETSU", "KAN", "MOKU"};
  if (level) {
    for (size_t i = 0; i < kNames.size(); ++i) {
      if (*level == kNames[i]) return static_cast<uint8_t>(i);
    }
  }
  return 5;
}

}  // namespace tovil_core
