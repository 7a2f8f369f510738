// Where each abbreviation definition of a document applies: the first
// paragraph from which it holds, with its written scopes (この条, 次条,
// 第二条から第五条まで, 附則第三条 …) resolved into statute position keys.
//
//   auto list = tovil_core::build_ryaku_nm_mapping_list(config, defs, paragraphs, pos_keys);
//   for (auto [def, first_paragraph] : list.pairs) ...
//
// The list borrows the definitions, paragraphs and keys for as long as it
// lives; a definition whose scopes were resolved is held as an owned copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "halvren/order_matcher.h"
#include "halvren/poskey.h"
#include "tovil_core/config.h"
#include "tovil_core/paragraph_keys.h"
#include "tovil_core/ryaku_parser.h"

namespace tovil_core {

struct RyakuNmMappingList {
  struct Entry {
    const RyakuDefinition* borrowed = nullptr;
    std::optional<RyakuDefinition> owned;
    const RyakuDefinition& get() const { return owned ? *owned : *borrowed; }
  };
  std::vector<Entry> defs;
  std::vector<size_t> all_idx;
  std::vector<std::pair<size_t, uint64_t>> pairs;  // (index into defs, first paragraph)
  std::vector<size_t> active;
  std::vector<size_t> pending;  // indexes into pairs
  halvren::OrderLevels notation_state;
  const Config* config = nullptr;
  const std::vector<ParagraphInfo>* paragraphs = nullptr;
  const std::vector<halvren::TibboPosKey>* pos_keys = nullptr;
};

RyakuNmMappingList build_ryaku_nm_mapping_list(const Config& config, const std::vector<RyakuDefinition>& definitions,
                                               const std::vector<ParagraphInfo>& paragraphs,
                                               const std::vector<halvren::TibboPosKey>& pos_keys);
bool scope_list_contains(const std::vector<Scope>& scopes, const ParagraphCursor& cursor);
void resolve_scope(RyakuNmMappingList& list, Scope& scope, const ParagraphInfo& defining);
std::optional<halvren::TibboPosKey> resolve_scope_text_key(RyakuNmMappingList& list, std::string_view text,
                                                           const ParagraphInfo& defining);
void set_scope_range_levels(Scope& scope);

}  // namespace tovil_core
