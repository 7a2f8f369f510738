/*
 * Loads the engine configuration and its dictionary images, and answers per-jurisdiction law
 * lookups against them. open_dictionaries opens one image file per code, then hands them to
 * load_config. load_config parses the configuration text and gives each jurisdiction the image
 * under its jtt_cd, a law-name trie, an external-abbreviation index, a law-type parser and word
 * indexes. Only after all of that succeeds does it replace the engine's config and name map, so
 * any error leaves the previous state in place. The LawDictionary lookups read laws and names
 * through an image's view and return nothing on any failure.
 */
#include "tovil_core/engine.h"

#include "tovil_core/config_text.h"

namespace tovil_core {

// ImageMissing has no cause, ConfigInvalid carries only its message, and any other kind value
// falls through to message_.
std::string DictionaryOpenError::text() const {
  const std::string cause = cause_ ? cause_->text() : std::string();
  switch (kind_) {
    case Kind::ImageMissing: return "Dictionary v2 image is missing for jurisdiction " + code_;
    case Kind::ImageInvalid: return "invalid Dictionary v2 image for " + code_ + ": " + cause;
    case Kind::ImageMapFailed: return "failed to map Dictionary v2 image for " + code_ + ": " + cause;
    case Kind::ConfigInvalid: return message_;
  }
  return message_;
}

EngineState new_jurisdiction_table() { return EngineState{}; }

// Maps a style name to its code; any other name, including an empty one, gives 0.
uint8_t style_code(std::string_view style) {
  if (style == "horizontal") return 1;
  if (style == "none-vertical") return 2;
  if (style == "none-horizontal") return 3;
  return 0;
}

// The parser receives (sbt_string, sbt_code) pairs in list order.
halvren::HatsureiParser build_hatsurei_parser(const std::vector<HouSbt>& hou_sbt_list) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const HouSbt& s : hou_sbt_list) pairs.emplace_back(s.sbt_string, s.sbt_code);
  return halvren::HatsureiParser(pairs);
}

// Maps each jtt_cd to a map from sbt_code to sbt_string; on duplicate codes the later entry wins
// at either level.
HouSbtNameMap build_pair_map(const std::vector<Jititai>& jititai_list) {
  HouSbtNameMap out;
  for (const Jititai& j : jititai_list) {
    std::map<std::string, std::string> inner;
    for (const HouSbt& s : j.hou_sbt_list) inner[s.sbt_code] = s.sbt_string;
    out[j.jtt_cd] = std::move(inner);
  }
  return out;
}

std::optional<DictionaryOpenError> open_dictionaries(EngineState& state, std::string_view config_text,
                                                     const std::map<std::string, std::filesystem::path>& paths) {
  std::map<std::string, std::shared_ptr<const DictionaryV2>> images;
  // Stops at the first image that fails to open, reporting its code, before the configuration is
  // read at all.
  for (const auto& [code, path] : paths) {
    auto image = DictionaryV2::open_file(path);
    if (!image.ok()) return DictionaryOpenError(DictionaryOpenError::Kind::ImageMapFailed, code, image.error());
    images[code] = image.value();
  }
  return load_config(state, config_text, std::move(images));
}

std::optional<DictionaryOpenError> load_config(EngineState& state, std::string_view config_text,
                                               std::map<std::string, std::shared_ptr<const DictionaryV2>> images) {
  using Kind = DictionaryOpenError::Kind;
  ConfigTextResult json = unpack_config_text(config_text);
  if (!json) return DictionaryOpenError(Kind::ConfigInvalid, {}, std::nullopt, json.error());
  ConfigRead<Config> read = read_config(*json);
  if (!read.ok()) {
    return DictionaryOpenError(Kind::ConfigInvalid, {}, std::nullopt,
                               "configuration JSON is invalid: " + read.error().message_with_position());
  }
  Config config = std::move(*read);
  // Each image is removed from the map once taken, so a second jurisdiction with the same jtt_cd
  // gets ImageMissing; images with no matching jurisdiction are dropped.
  for (Jititai& j : config.jititai_list) {
    auto found = images.find(j.jtt_cd);
    if (found == images.end()) return DictionaryOpenError(Kind::ImageMissing, j.jtt_cd, std::nullopt);
    std::shared_ptr<const DictionaryV2> image = std::move(found->second);
    images.erase(found);
    auto view = image->view();
    if (!view.ok()) return DictionaryOpenError(Kind::ImageInvalid, j.jtt_cd, view.error());
    // A trie is built from the laws only when the image has no name index and at least one law;
    // otherwise an empty trie is set, so the pointer is never null.
    if (!view.value().name_index() && view.value().law_count() > 0) {
      auto trie = build_law_name_trie(view.value(), j.ex_hou_sbt_list);
      if (!trie.ok()) return DictionaryOpenError(Kind::ImageInvalid, j.jtt_cd, trie.error());
      auto owned = std::make_shared<TibboTrie>(std::move(trie.value()));
      owned->build_root_table();
      j.law_name_trie = std::move(owned);
    } else {
      j.law_name_trie = std::make_shared<const TibboTrie>();
    }
    j.hourei_list.reset();
    j.hou_cd_hourei_map.clear();
    j.image = std::move(image);
    // Maps each tekiyou_hou_cd to the positions of its entries in gaibu_ryaku_list, in list order.
    j.hou_cd_gaibu_map.clear();
    if (j.gaibu_ryaku_list) {
      for (size_t i = 0; i < j.gaibu_ryaku_list->size(); ++i) {
        j.hou_cd_gaibu_map[(*j.gaibu_ryaku_list)[i].tekiyou_hou_cd].push_back(i);
      }
    }
  }
  // Parsers and word indexes are built in a second pass, after every jurisdiction has its image
  // and trie.
  for (Jititai& j : config.jititai_list) {
    j.hatsurei_parser = std::make_shared<const halvren::HatsureiParser>(build_hatsurei_parser(j.hou_sbt_list));
    j.word_indexes = std::make_shared<const WordIndexSet>(word_index::build(j));
  }
  auto names = std::make_shared<const HouSbtNameMap>(build_pair_map(config.jititai_list));
  // The state is assigned only here, after every step has succeeded.
  state.config = std::move(config);
  state.hou_sbt_name_map = std::move(names);
  return std::nullopt;
}

// Returns nothing if the image is absent, the view or law record fails, or the law's code string
// is missing.
std::optional<LawEntry> LawDictionary::law_at(const Jititai& j, uint64_t law_index) {
  if (!j.image) return std::nullopt;
  auto view = j.image->view();
  if (!view.ok()) return std::nullopt;
  auto law = view.value().law(law_index);
  if (!law.ok() || !law.value()) return std::nullopt;
  std::optional<std::string_view> code = view.value().strings().get(law.value()->code_id);
  if (!code) return std::nullopt;
  return LawEntry{std::string(*code), law.value()->sti_kof_ymd, law.value()->sti_sko_ymd, law.value()->skk_ymd,
                  law.value()->kaisei_flg};
}

std::optional<LawNameEntry> LawDictionary::law_name_at(const Jititai& j, uint64_t law_index, uint64_t ordinal) {
  if (!j.image) return std::nullopt;
  auto view = j.image->view();
  if (!view.ok()) return std::nullopt;
  const DictionaryView& v = view.value();
  auto law = v.law(law_index);
  if (!law.ok() || !law.value() || ordinal >= law.value()->name_count) return std::nullopt;
  // A law's names are read at first_name plus ordinal; with first_name 10 and ordinal 2 record 12
  // is read, and ordinal must stay below name_count.
  auto name = v.name(uint64_t{law.value()->first_name} + ordinal);
  if (!name.ok() || !name.value()) return std::nullopt;
  std::optional<std::string_view> code = v.strings().get(law.value()->code_id);
  std::optional<std::string_view> text = v.strings().get(name.value()->name_id);
  if (!code || !text) return std::nullopt;
  const NameRecord& n = *name.value();
  return LawNameEntry{std::string(*code), std::string(*text), n.kaisei_cnt, n.kof_ymd, n.sko_ymd, n.skk_ymd,
                      n.kyu_prefix, n.syou_suffix};
}

std::optional<halvren::HatsureiInfo> LawDictionary::find_hatsurei(const Jititai& j, std::string_view text) {
  // Without a cached parser, one is rebuilt from hou_sbt_list on every call.
  if (j.hatsurei_parser) return j.hatsurei_parser->parse(text);
  return build_hatsurei_parser(j.hou_sbt_list).parse(text);
}

std::optional<halvren::HatsureiInfo> LawDictionary::find_hatsurei_at(const Jititai& j,
                                                                     const halvren::DatedText& text, uint64_t at,
                                                                     uint64_t end, bool slash_as_comma) {
  if (j.hatsurei_parser) return j.hatsurei_parser->parse_at(text, at, end, slash_as_comma);
  return build_hatsurei_parser(j.hou_sbt_list).parse_at(text, at, end, slash_as_comma);
}

// The result holds pointers into j and to view, so both must outlive it.
LawNameSource law_name_source(const Jititai& j, const DictionaryView* view) {
  return LawNameSource{j.law_name_trie.get(), view, &j.ex_hou_sbt_list};
}

}  // namespace tovil_core
