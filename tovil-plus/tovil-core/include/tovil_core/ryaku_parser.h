// Abbreviations of law titles (民法（以下「法」という。） makes 法 stand for
// 民法): the definition record of a document, its JSON form for change
// detection, and the pass that links each use of a defined abbreviation or of
// a jurisdiction's external abbreviation in a paragraph.
//
//   tovil_core::RyakuDefinition def = tovil_core::RyakuDefinition::create(3, "JP", nm_def, link);
//   tovil_core::ryaku_parser::parse(kinds, config, text, links, {&def}, {});
//
// Positions count characters. Nothing is reported: an unclosed 「 ends the
// matcher's pass and the links found before it stay.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovil_core/config.h"
#include "tovil_core/engine.h"
#include "tovil_core/link.h"
#include "tovil_core/ryaku_def_parser.h"

namespace kovo::json {
class Writer;
}

namespace tovil_core {

struct RyakuDefinition {
  uint64_t paragraph_idx = 0;
  std::string jtt_cd;
  std::optional<HouNameIdx> hou_name_idx;
  std::string ryaku_nm;
  ScopeInfo scope_info;
  Link link;

  // The record of the citation `def` in paragraph `paragraph_idx`; its name
  // and scope stay empty (the caller copies them when def defined one).
  static RyakuDefinition create(uint64_t paragraph_idx, std::string_view jtt_cd, const RyakuNmDef& def,
                                const Link& link);
};

// {"paragraph_idx":…,"jtt_cd":…,"hou_name_idx":{…}|null,"ryaku_nm":…,"scope_info":{…},"link":{…}}
void serialize_ryaku_definition(const RyakuDefinition& def, kovo::json::Writer& w);

// jurisdiction code → law-kind key → law-kind name.
using LawKindTable = HouSbtNameMap;

namespace ryaku_parser {

enum class MatchMode { Definition, External };

// REQUIRES: the definitions have a non-empty ryaku_nm and no scope error.
void parse(const LawKindTable& kinds, const Config& config, std::string_view text, std::vector<Link>& links,
           const std::vector<const RyakuDefinition*>& definitions, const std::vector<const GaibuRyaku*>& external);
// The abbreviation links of one mode, in text order.
std::vector<Link> match_abbreviations(MatchMode mode, const LawKindTable& kinds, const Config& config,
                                      std::string_view text, const std::vector<Link>& existing,
                                      const std::vector<const RyakuDefinition*>& definitions,
                                      const std::vector<const GaibuRyaku*>& external);
// Of each two neighbours (in offset order) that overlap, drops one, walking
// from the end: the one inside the other, else the shorter, else the
// abbreviation link against another kind, else the right one. A survivor
// is then compared with its next left neighbour.
// REQUIRES: the links are sorted by offset.
void drop_overlaps(std::vector<Link>& links);

}  // namespace ryaku_parser

// The main jurisdiction's external-abbreviation indexes stored under the
// document's own law code (none without a code or an entry), with the
// caller's law-kind table and target date passed through.
struct JititaiEntryRef {
  const Config* config = nullptr;
  const LawKindTable* kinds = nullptr;
  uint64_t naiyo_gz_ymd = 0;
  const std::vector<uint64_t>* entry = nullptr;
};
JititaiEntryRef find_jititai_entry(const Config& config, const std::optional<std::string>& own_hou_cd,
                                   const LawKindTable* kinds, uint64_t naiyo_gz_ymd);

}  // namespace tovil_core
