// Abbreviation definitions written around a law name:
//   以下「法」という。  以下この章において「法」という。  （「法」）
//   一　法　個人情報の保護に関する法律をいう。  法とは、…  「法」とは …
//   この法律において「法」とは、個人情報の保護に関する法律をいう。
// Each operation fills the candidate's name, form and scope when its form is
// present and leaves the candidate alone otherwise.
//
//   tovil_core::RyakuNmDef def;
//   tovil_core::parse_ryaku_scope("以下この条において「法」という。", def);   // 法, Single
//
// Character positions are character indexes. The two patterns are compiled
// once and shared; any number of threads may parse at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovil_core/link.h"
#include "tovil_core/text_util.h"

namespace tovil_core {

// Law and title of a resolved citation: indexes into the jurisdiction's law
// table and into that law's titles.
struct HouNameIdx {
  uint64_t hourei = 0;
  uint64_t houname = 0;
  bool operator==(const HouNameIdx&) const = default;
};

// One law citation of a paragraph (a title, a title with its law number, or
// a law number alone) and the abbreviation it may define.
struct RyakuNmDef {
  std::optional<HouNameIdx> hou_name_idx;
  std::string ryaku_nm;
  std::string jtt_cd;
  ScopeInfo scope_info;
  std::optional<std::string> hou_cd;
  std::optional<ErrorInfo> error_info;
  uint64_t offset = 0;  // characters
  uint64_t length = 0;  // characters
  // 0 none found, 1 a 以下…という note or a bare quoted name, 2 a
  // definition-list term, 3 a definition sentence.
  uint8_t define_kind = 0;
  LinkType link_type = LinkType::None;

  void set_error(std::string_view code, std::string_view message) {
    error_info = ErrorInfo{std::string(code), std::string(message)};
  }
};

inline RyakuNmDef clone_ryaku_nm_def(const RyakuNmDef& d) { return d; }

void parse_ryaku_scope(std::string_view text, RyakuNmDef& def);
// False when parse_ryaku_scope would leave `def` as it is because the text
// does not end in という (and maybe a full stop) after at least one more
// character; read from the text's end alone.
// REQUIRES: the text is valid UTF-8 (elsewhere the two count characters
// apart).
bool may_define_ryaku_scope(std::string_view text);
void parse_quoted_ryaku_name(std::string_view text, RyakuNmDef& def);
// [start, end) is the law name's character span in `text`.
void parse_toha_term(std::string_view text, int32_t start, int32_t end, RyakuNmDef& def);
void parse_toha_definition(std::string_view text, int32_t start, int32_t end, RyakuNmDef& def,
                           const std::vector<std::string>& kind_words);
// The same when the text's first ideographic space is known to be character
// `space` (-1: it has none), for a caller that reads many law names of one text.
void parse_toha_definition(std::string_view text, int32_t space, int32_t start, int32_t end, RyakuNmDef& def,
                           const std::vector<std::string>& kind_words);
// The two through the reads of a caller that reads many law names of one
// text: each read counted from the text's start made a long paragraph of
// とは definitions take time growing with its square.
void parse_toha_term(CharReads& text, int32_t start, int32_t end, RyakuNmDef& def);
void parse_toha_definition(CharReads& text, int32_t space, int32_t start, int32_t end, RyakuNmDef& def,
                           const std::vector<std::string>& kind_words);
std::vector<Scope> parse_scope_list(std::string_view text);

}  // namespace tovil_core
