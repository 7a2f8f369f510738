// Law links of one paragraph text or table cell, built token by token from
// the classified tokens of the statute-text tokenizer: a law name with its
// positions (民法第五条), bare positions (第二項), relative references
// (前条, 次項, 本条, 同法, 同条), ranges (第五条から第七条まで) and provisos.
//
//   tovil_core::LinkBuildState state;
//   for (size_t d = 0; d < tokens.size(); ++d) {
//     tovil_core::build_links(block, cursor, tokens, d, links, state, -1, std::nullopt);
//     tovil_core::merge_trailing_link(tokens, links);
//   }
//   tovil_core::remove_matching_links(links, paragraph_key, own_hou_cd, "JP");
//
// A reference that cannot be placed gets an empty key and, for the relative
// forms, delete_flg. Nothing is reported; the link list and the state kept
// beside it are the only state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovil_core/link.h"
#include "tovil_core/paragraph_keys.h"

namespace tovil_core {

// What the builder keeps beside one link list while it builds it, passed
// along with the list to every call that builds it.
struct LinkBuildState {
  // The block text's character offsets (char_byte_offsets), set when the
  // text is UTF-8: a token's text is cut out through them instead of
  // counting characters from the text's start. None: counted.
  const std::vector<uint64_t>* offsets = nullptr;
  // Where the law-name links stand in the list, oldest first, so that 同法
  // looks at them alone instead of walking back over every position link of
  // a long line. build_links notes each law-name link it appends; positions
  // the list has since dropped or given to another link are forgotten when
  // met.
  std::vector<size_t> law_links;
  // The last answer to each 同法-like phrase: how many noted law-name links
  // had been looked at and which of them answered, so that the next 同令 of
  // a long line looks only at the links noted since, instead of walking back
  // over every law name of the line that is of another kind.
  struct DouhouAnswer {
    Douhou douhou;
    size_t seen = 0;                // law_links [0, seen) are known to it
    std::optional<size_t> found;    // the topmost of them that answers
  };
  std::vector<DouhouAnswer> douhou_answers;
  // Per level word (編 章 節 款 目 条 項 号), the indexes of the position
  // tokens that name it, in reading order, whether they got a link or not:
  // 同条 refers to the newest of them before it, which may be the text's own
  // provision that no link stands for.
  std::array<std::vector<uint64_t>, 8> level_namers;
  // The newest token noted there, named or not.
  std::optional<uint64_t> level_noted;
};

// REQUIRES: d < tokens.size(). `cell_column` is the cell's column_no, -1 for
// a text paragraph; `table_link` the paragraph's hyo_keisyo_link for a cell.
void build_links(const TextBlock& source, const ParagraphCursor& cursor, const std::vector<JbnTextToken>& tokens,
                 size_t d, std::vector<Link>& links, LinkBuildState& state, int32_t cell_column,
                 const std::optional<Link>& table_link);
// Joins the last two links when a から token stands between them.
void merge_trailing_link(const std::vector<JbnTextToken>& tokens, std::vector<Link>& links);
// Takes the last link off and builds it again token by token. An empty list
// is left alone.
void build_links_for_last_token(const TextBlock& source, const ParagraphCursor& cursor,
                                const std::vector<JbnTextToken>& tokens, std::vector<Link>& links,
                                LinkBuildState& state, int32_t cell_column, const std::optional<Link>& table_link);
// Drops deleted links, links to the document's own law as a whole, and law
// links of a supplementary-provision paragraph ("k" or "s" section class).
void remove_matching_links(std::vector<Link>& links, std::string_view paragraph_key,
                           const std::optional<std::string>& own_hou_cd, std::string_view jtt_cd);

// The link that holds the token with that index among its tokens, or none.
const Link* link_holding(const std::vector<Link>& links, uint64_t token_index);
Link new_other_link(const JbnTextToken& token, const Link* source);
bool connective_groups_differ(const Setsuzokugo* a, const Setsuzokugo* b);
void extend_link_of_previous_token(const std::vector<JbnTextToken>& tokens, size_t n, std::vector<Link>& links);
bool is_table_item_continuation(const std::vector<JbnTextToken>& tokens, size_t n, size_t link_count);

}  // namespace tovil_core
