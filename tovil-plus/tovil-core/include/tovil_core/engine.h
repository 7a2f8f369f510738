// The law-link engine state and its start-up: one validated dictionary per
// jurisdiction, the decoded configuration, and each jurisdiction's law-name
// trie, promulgation parser and word indexes.
//
//   tovil_core::EngineState state = tovil_core::new_jurisdiction_table();
//   if (auto err = tovil_core::open_dictionaries(state, config_text, {{"JP", dir / "JP.vxqd"}}))
//     log(err->text());
//
// open_dictionaries runs once, before any parse; it replaces the state only
// on success. Afterwards the state is read-only and shared by every parse.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "halvren/hatsurei_parser.h"
#include "tovil_core/config.h"
#include "tovil_core/dictionary_v2.h"
#include "tovil_core/law_name_trie.h"
#include "tovil_core/word_index.h"

namespace tovil_core {

using HouSbtNameMap = std::map<std::string, std::map<std::string, std::string>>;

struct EngineState {
  Config config;
  std::shared_ptr<const HouSbtNameMap> hou_sbt_name_map = std::make_shared<const HouSbtNameMap>();
};

class DictionaryOpenError {
 public:
  enum class Kind {
    ImageMissing,
    ImageInvalid,
    ImageMapFailed,
    // The configuration text did not decode (base64, unpacking or JSON).
    ConfigInvalid,
  };
  DictionaryOpenError(Kind kind, std::string code, std::optional<DictionaryV2Error> cause, std::string message = {})
      : kind_(kind), code_(std::move(code)), cause_(std::move(cause)), message_(std::move(message)) {}
  Kind kind() const { return kind_; }
  const std::string& code() const { return code_; }
  const std::optional<DictionaryV2Error>& cause() const { return cause_; }
  std::string text() const;

 private:
  Kind kind_;
  std::string code_;
  std::optional<DictionaryV2Error> cause_;
  std::string message_;
};

EngineState new_jurisdiction_table();

// Opens and fully validates every file of `paths` (code → path), then sets the
// configuration's jurisdictions up with them. Files are read into private
// memory; nothing reads the files again after validation.
std::optional<DictionaryOpenError> open_dictionaries(EngineState& state, std::string_view config_text,
                                                     const std::map<std::string, std::filesystem::path>& paths);
// The set-up from already opened images (consumed).
std::optional<DictionaryOpenError> load_config(EngineState& state, std::string_view config_text,
                                               std::map<std::string, std::shared_ptr<const DictionaryV2>> images);

// "horizontal" 1, "none-vertical" 2, "none-horizontal" 3, anything else 0.
uint8_t style_code(std::string_view style);
halvren::HatsureiParser build_hatsurei_parser(const std::vector<HouSbt>& hou_sbt_list);
HouSbtNameMap build_pair_map(const std::vector<Jititai>& jititai_list);

struct LawEntry {
  std::string hou_cd;
  uint64_t sti_kof_ymd = 0;
  uint64_t sti_sko_ymd = 0;
  uint64_t skk_ymd = 0;
  bool kaisei_flg = false;
};

struct LawNameEntry {
  std::string hou_cd;
  std::string hou_nm;
  uint64_t kaisei_cnt = 0;
  uint64_t kof_ymd = 0;
  uint64_t sko_ymd = 0;
  uint64_t skk_ymd = 0;
  bool kyu_prefix = false;
  bool syou_suffix = false;
};

// Lookups of a set-up jurisdiction; they read its dictionary image.
struct LawDictionary {
  static std::optional<LawEntry> law_at(const Jititai& j, uint64_t law_index);
  static std::optional<LawNameEntry> law_name_at(const Jititai& j, uint64_t law_index, uint64_t ordinal);
  static std::optional<halvren::HatsureiInfo> find_hatsurei(const Jititai& j, std::string_view text);
  // find_hatsurei of characters [at, end) of a text read once for many
  // places (HatsureiParser::parse_at: the record's texts are left empty).
  static std::optional<halvren::HatsureiInfo> find_hatsurei_at(const Jititai& j, const halvren::DatedText& text,
                                                              uint64_t at, uint64_t end, bool slash_as_comma);
};

// The jurisdiction's law-name walk source (its trie, its image's view, its
// exclusion list). `view` must outlive the result.
LawNameSource law_name_source(const Jititai& j, const DictionaryView* view);

}  // namespace tovil_core
