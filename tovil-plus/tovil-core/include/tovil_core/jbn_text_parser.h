// The statute-text tokenizer: the working context of one document's parse
// (`JbnTextParser`), the recognisers that read article and part notation
// through its list-marker levels (第三条第二項, 附則第二条, the ロ of 第一号イ及びロ),
// and the walk that cuts a text block into tokens.
//
//   tovil_core::JbnTextParser parser(config, own_hou_cd, shells, jkg_style, pos_keys, tries);
//   auto offsets = tovil_core::char_byte_offsets(block.text());
//   tovil_core::prepare_tokenizer(parser, block, jkg_style, offsets);
//   for (uint64_t p = 0; p < offsets.size() - 1;) {
//     auto t = tovil_core::next_token(parser, block, p, jkg_style, offsets);
//     p += t ? t->length : 1;
//   }
//
// A parser lives for one parse request and is used by one thread; it borrows
// the engine configuration, the paragraph shells, the key list and the tries,
// which must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvren/order_matcher.h"
#include "halvren/poskey.h"
#include "tovil_core/config.h"
#include "tovil_core/link.h"
#include "tovil_core/paragraph_keys.h"
#include "tovil_core/pos_key_tries.h"
#include "tovil_core/text_util.h"
#include "tovil_core/word_index.h"

namespace tovil_core {

using Offsets = std::vector<uint64_t>;

// Fills the four item-subdivision levels: the gojuon / alphabet hierarchy
// (ア, （ア）, a, （a）) or the iroha / number / roman one (イ, （１）, （i）).
void build_order_levels(halvren::OrderLevels& levels, bool gojuon_hierarchy);

struct JbnTextParser {
  JbnTextParser(const Config& config, const std::optional<std::string>& own_hou_cd,
                const std::vector<ParagraphInfo>& paragraphs, const uint8_t& jkg_style,
                const std::vector<halvren::TibboPosKey>& pos_keys, const PosKeyTries& pos_key_tries);

  WordIndexSet words;  // connective, same-law, suffix and exclusion indexes
  halvren::OrderLevels notation_state;
  halvren::OrderLevels own_law_notation_state;
  halvren::OrderLevels other_law_notation_state;
  std::vector<JbnTextToken> table_tokens, form_tokens, appendix_tokens, cut_tokens;
  std::vector<uint8_t> boundary_flags;
  // Per block, for each character: the first of the block's links (in their
  // order) that covers it (kNoLink: none), and whether one of them ends right
  // before it. The walk asks at every character; a scan of every link there
  // made a long paragraph's walk quadratic.
  std::vector<uint32_t> link_cover;
  std::vector<uint8_t> link_end_flags;
  // The partners of the block's quotation marks.
  ClosingBrackets quotes{std::string_view()};
  const Jititai* selected_jititai = nullptr;
  bool curr_suffix_flag = false;
  bool curr_parsed_flag = false;
  bool block_is_utf8 = false;  // the block being tokenized
  uint8_t built_style = 4;  // none built yet
  HssLevel hss_level = HssLevel::None;
  JkgLevel jkg_level = JkgLevel::None;

  const Config* config;
  const std::optional<std::string>* own_hou_cd;
  const std::vector<ParagraphInfo>* paragraphs;
  const uint8_t* jkg_style;
  const std::vector<halvren::TibboPosKey>* pos_keys;
  const PosKeyTries* pos_key_tries;
};

// 第三条, 前条, 本条, 同項, 附則第二条 …: tokens that name a position.
bool is_position_type(TokenType t);

// What the notation recognisers read and change of the parser.
struct NotationContext {
  JkgLevel jkg_level = JkgLevel::None;
  HssLevel hss_level = HssLevel::None;
  halvren::OrderLevels* notation_state = nullptr;
  halvren::OrderLevels* own_law_notation_state = nullptr;
  halvren::OrderLevels* other_law_notation_state = nullptr;
  bool curr_suffix_flag = false;
};
NotationContext notation_context(JbnTextParser& parser);

// 第三条第二項 … at p (without 第 directly behind a law name when
// `require_dai` is false: then only an article notation with an article
// number counts). In re-read mode only a notation longer than the first
// reading that ends before a follower word (に, の, 、 …) is taken.
std::optional<JbnTextToken> pos_key_notation_token(const TextBlock& block, uint64_t p, const NotationContext& ctx,
                                                   const std::vector<JbnTextToken>& cut_tokens, bool reread,
                                                   bool other_law, const Offsets& offsets, bool require_dai);
// 附則 followed by a notation (附則第三条).
std::optional<JbnTextToken> fusoku_token(const TextBlock& block, uint64_t p, const NotationContext& ctx,
                                         const std::vector<JbnTextToken>& cut_tokens, bool reread, bool other_law,
                                         const Offsets& offsets);
// Item markers at p that continue the item reference of token `ref_index`.
// `offsets`: the block's char_byte_offsets when its text is UTF-8, to read
// the markers from a short stretch at p; none: read from the whole text.
std::optional<JbnTextToken> item_continuation_token(const TextBlock& block, uint64_t p, const NotationContext& ctx,
                                                    size_t ref_index, bool other_law,
                                                    const std::vector<JbnTextToken>& tokens, const Offsets* offsets);

inline constexpr uint32_t kNoLink = 0xFFFFFFFFu;

// Once per block before the walk: word indexes and levels for the style
// (rebuilt only when it changes), the reference scans, the exclusion words,
// the positions where plain text must stop and where the block's links lie.
void prepare_tokenizer(JbnTextParser& parser, const TextBlock& block, uint8_t jkg_style, const Offsets& offsets);
// The one token that starts at p; none only for an empty text.
// REQUIRES: prepare_tokenizer ran for this block; p < number of characters.
std::optional<JbnTextToken> token_at(JbnTextParser& parser, const TextBlock& block, uint64_t p, uint8_t jkg_style,
                                     const Offsets& offsets);
// token_at, with a plain-text token grown over the whole plain run.
std::optional<JbnTextToken> next_token(JbnTextParser& parser, const TextBlock& block, uint64_t p, uint8_t jkg_style,
                                       const Offsets& offsets);

// Re-reads the text at the position token i once its link exists, to take
// in a longer notation (第一号イ及びロ, 附則第二条第三項 …). None keeps the token.
std::optional<JbnTextToken> extend_pos_key_token(JbnTextParser& parser, const TextBlock& block,
                                                 const std::vector<JbnTextToken>& tokens, size_t i,
                                                 const std::vector<Link>& links, const Offsets& offsets);
// Marks the links that point at the provision they stand in.
void delete_self_reference_links(std::vector<Link>& links, const std::vector<ParagraphInfo>& paragraphs,
                                 size_t current, const std::string& own_hou_cd, uint8_t jkg_style);

}  // namespace tovil_core
