// Law citations of one paragraph text: every law title found in the
// jurisdictions' name indexes and every law number (明治二十九年法律第八十九号),
// resolved to a law of the dictionary, with the link type and the error codes
// of an inconsistent citation:
//   "9210" a law number in parentheses that names no registered title,
//   "9213" a title followed by the number of another registered law,
//   "9500" a title followed by a number that is not registered,
//   "9505" the first citation of a title in a paragraph without its number.
// The text around each citation is handed to the abbreviation-definition
// parsers, so 民法（以下「法」という。） also defines 法.
//
//   tovil_core::LawNameContext ctx = tovil_core::new_law_name_context(engine.config);
//   ctx.naiyo_gz_ymd = 5080401;
//   auto r = tovil_core::parse_hou_names(ctx, "民法（明治二十九年法律第八十九号）第九十条", std::nullopt);
//   r.records[0].link_type;   // HouNmHatsurei, hou_cd of the Civil Code
//
// Positions count characters. The context's cited-name map is the only state
// that changes; it is emptied by the caller before each paragraph.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "halvren/poskey.h"
#include "tovil_core/config.h"
#include "tovil_core/dictionary_v2.h"
#include "tovil_core/law_name_trie.h"
#include "tovil_core/ryaku_def_parser.h"

namespace tovil_core {

// A jurisdiction with its dictionary's view (none without an image).
struct JurisdictionDictionary {
  const Jititai* jititai = nullptr;
  std::optional<DictionaryView> view;
};
// REQUIRES: the list outlives the result.
std::vector<JurisdictionDictionary> collect_jurisdiction_dictionaries(const std::vector<Jititai>& jititai_list);

// What the law-name parser knows of the document. REQUIRES: `config`
// outlives the context.
struct LawNameContext {
  // Law-kind words of the main jurisdiction's same-law entries (法, 政令 …).
  std::vector<std::string> word_list;
  std::vector<JurisdictionDictionary> jurisdictions;
  std::optional<std::string> own_hou_cd;
  const Config* config = nullptr;
  // Title → the citation that last cited it in this paragraph or table.
  std::unordered_map<std::string, RyakuNmDef, TextHash> cited_names;
  uint64_t naiyo_gz_ymd = 0;
  // The caller's stop flag: once set, the scan of a text ends where it is
  // (what it found so far is no full result and must be dropped).
  const std::atomic<bool>* stop = nullptr;
};
LawNameContext new_law_name_context(const Config& config);

struct HouNamesResult {
  std::vector<RyakuNmDef> records;  // text order
  bool found = false;
};

HouNamesResult parse_hou_names(LawNameContext& ctx, std::string_view text,
                               const std::optional<halvren::TibboPosKey>& paragraph_key);
bool is_cited_name(const LawNameContext& ctx, const RyakuNmDef& def);
void remember_cited_name(LawNameContext& ctx, const RyakuNmDef& def);

// The longest title of the jurisdiction's name index that starts at
// character `start`: its character range and its (law, title) candidates.
struct LawNameHit {
  uint64_t start = 0;
  uint64_t end = 0;
  std::vector<LawNameValue> candidates;
};
std::optional<LawNameHit> find_law_name_at(const JurisdictionDictionary& jurisdiction, std::string_view text,
                                           uint64_t start);
// The same when character `start` is known to begin at byte `start_byte`.
std::optional<LawNameHit> find_law_name_at(const JurisdictionDictionary& jurisdiction, std::string_view text,
                                           uint64_t start, size_t start_byte);

}  // namespace tovil_core
