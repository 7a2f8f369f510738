/*
 * Turns one text block into tokens: position notations starting at 第 or 附則, relative references,
 * quotes, parentheses, range, connective and suffix words, and runs of plain text.
 * prepare_tokenizer has to run for each block before token_at or next_token, because it fills the
 * per-block state they read: the table, form and appendix tokens, the exclusion cut tokens, the
 * quote brackets, boundary_flags and the link_cover index. It also rebuilds the order levels and
 * word indexes when the style changes. token_at tries its recognisers in a fixed priority at one
 * character, and next_token folds plain characters into one token. Once links exist,
 * extend_pos_key_token re-reads a token with the own-law or other-law continuation state, and
 * delete_self_reference_links marks links that point at the current paragraph.
 */
#include "tovil_core/jbn_text_parser.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "halvren/order.h"
#include "halvren/pos_notation.h"
#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"
#include "tovil_core/exclude_words.h"
#include "tovil_core/link_builder.h"
#include "tovil_core/notation_tokens.h"
#include "tovil_core/pos_key_ops.h"
#include "tovil_core/poskey_builder.h"
#include "tovil_core/relative_tokenizer.h"
#include "tovil_core/text_util.h"
#include "tovil_core/token_util.h"

namespace tovil_core {

using halvren::OrderLevels;
using halvren::OrderMatcher;
using halvren::TibboPosKey;
using halvren::TibboPosKeyDetailJkgEx;

namespace {

// Words that may follow a notation that a re-read extends.
const std::array<std::string_view, 29> kFollowerWords = {
    "に", "ニ", "の", "ノ", "を", "ヲ", "が", "ガ", "で", "デ", "から", "カラ", "乃至", "又は", "又ハ",
    "並びに", "並ビニ", "若しくは", "若シクハ", "及", "中", "ただし書", "タダシ書", "前段", "後段", "、", "（", "）",
    "\u3000"};

// One-word list handed to extend_over_following_word by both notation recognisers; it is built
// once, on first use.
const std::vector<std::string>& each_item_word() {
  static const std::vector<std::string> words = {"各号"};
  return words;
}

// Creates an order of the given type with its bracket and character form set; the matcher helpers
// below start from it.
template <class Order>
std::unique_ptr<halvren::TibboOrder> new_order(uint8_t bracket, uint8_t form) {
  auto o = std::make_unique<Order>();
  o->set_bracket(bracket);
  o->set_char_form(form);
  return o;
}

// from_bracket over a bracketless, half-width order; mode is passed on as the case filter and
// stays Unset unless a level asks for another.
template <class Order>
OrderMatcher bracket_matcher(halvren::CaseFilter mode = halvren::CaseFilter::Unset) {
  return OrderMatcher::from_bracket(new_order<Order>(halvren::bracket::kNone, halvren::char_form::kHalfWidth),
                                    halvren::char_form::kAny, halvren::bracket::kNone, mode);
}

// from_char_list over a default-built order, with an empty list and CaseFilter::Either.
template <class KakkoOrder>
OrderMatcher plain_matcher() {
  return OrderMatcher::from_char_list(std::make_unique<KakkoOrder>(), std::nullopt, {}, halvren::CaseFilter::Either);
}

// from_char_list over a bracketless order of the given character form, with the two parenthesis
// brackets as its list.
template <class Order>
OrderMatcher char_list_matcher(uint8_t form = halvren::char_form::kHalfWidth) {
  return OrderMatcher::from_char_list(new_order<Order>(halvren::bracket::kNone, form), std::nullopt,
                                      {halvren::bracket::kParen, halvren::bracket::kFullParen},
                                      halvren::CaseFilter::Unset);
}

// Collects the matchers into one level in argument order.
template <class... M>
std::vector<OrderMatcher> level(M&&... m) {
  std::vector<OrderMatcher> out;
  (out.push_back(std::forward<M>(m)), ...);
  return out;
}

bool is_connective(TokenType t) {
  return t == TokenType::CONN_WORD || t == TokenType::CONN_WORD_FROM || t == TokenType::CONN_WORD_TO;
}

// Offsets hold one start per character plus the end, so n characters have n + 1 entries. Example:
// {0, 3, 6} is two characters, and empty offsets mean none.
uint64_t char_total(const Offsets& offsets) { return offsets.empty() ? 0 : offsets.size() - 1; }

// Byte offset of character k, clamped to the text's end.
uint64_t byte_at(const Offsets& offsets, uint64_t k) {
  // Any k past the last entry gives offsets.back(), so callers may ask for characters beyond the
  // end.
  if (offsets.empty()) return 0;
  return k < offsets.size() ? offsets[k] : offsets.back();
}

// The run of notation characters from the start of `rest`: anything that is
// not kana, plus の and ノ.
size_t leading_notation_run(std::string_view rest) {
  // Returns a byte length; the loop stops before the first character outside the run.
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t next = pos;
    const char32_t c = kovo::unicode::decode_utf8(rest, next);
    if (c != U'の' && c != U'ノ' && kana_kind(c) != 2) break;
    pos = next;
  }
  return pos;
}

// A notation read from character p of the text, up to byte `end` at most,
// as parse_pos_notation reads all of it. The text after p can be as long as
// the block while a notation spans a few characters: reading it all at every
// position made a long line cost its square. So a window of characters is
// read, `shape` turns it into the text to parse (true when that text ends
// inside the window), and the window widens until the reading depends on
// nothing past it.
template <class Shape>
bool read_notation_window(OrderLevels& levels, std::string_view text, uint64_t p, uint64_t end, const Offsets& offsets,
                          bool at_start, uint8_t jkg, uint8_t hss, Shape shape) {
  // from and every window end are clamped into [from, end], so a p at or past end gives an empty
  // window.
  const uint64_t from = std::min<uint64_t>(byte_at(offsets, p), end);
  // Window sizes go 48, 192, 768 characters and so on. Each round copies the window, lets shape
  // trim it and asks the prefix parser whether the reading is settled.
  for (uint64_t chars = 48;; chars *= 4) {
    const uint64_t stop = std::clamp<uint64_t>(byte_at(offsets, p + chars), from, end);
    std::string window(text.substr(from, stop - from));
    const bool ends = shape(window);
    // The reading is passed as final when shape says the text ends inside the window or when the
    // window has reached end.
    const halvren::PrefixReading r =
        halvren::parse_pos_notation_prefix(levels, window, ends || stop == end, at_start, jkg, hss);
    if (r.settled) return r.found;
  }
}

bool starts_with_follower(std::string_view rest) {
  // Empty rest counts as a follower, since a notation may end the text; otherwise one of
  // kFollowerWords has to start rest byte for byte.
  if (rest.empty()) return true;
  return std::any_of(kFollowerWords.begin(), kFollowerWords.end(),
                     [&](std::string_view w) { return rest.substr(0, w.size()) == w; });
}

// Own-law references read with the levels built for the current style, other-law ones with the
// non-gojuon levels; see prepare_tokenizer.
OrderLevels& continuation_state(const NotationContext& ctx, bool other_law) {
  return other_law ? *ctx.other_law_notation_state : *ctx.own_law_notation_state;
}

// The token of a sorted, non-overlapping list that covers p.
const JbnTextToken* covering(const std::vector<JbnTextToken>& tokens, uint64_t p) {
  // Finds the last token starting at or before p, then checks that p lies inside it. Example: with
  // tokens at offset 3 (length 2) and offset 10, p = 4 gives the first, while p = 5 and p = 2 give
  // none.
  auto it = std::upper_bound(tokens.begin(), tokens.end(), p,
                             [](uint64_t pos, const JbnTextToken& t) { return pos < t.offset; });
  if (it == tokens.begin()) return nullptr;
  --it;
  return p < it->offset + it->length ? &*it : nullptr;
}

uint64_t saturating_end(uint64_t offset, uint64_t length) {
  // Clamps offset + length to UINT64_MAX instead of letting it wrap, so a huge length still marks
  // up to the end.
  return length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
}

void mark(std::vector<uint8_t>& flags, uint64_t from, uint64_t end) {
  // Marks [from, end) clipped to the vector; a range starting past its size marks nothing.
  const uint64_t stop = std::min<uint64_t>(end, flags.size());
  for (uint64_t k = from; k < stop; ++k) flags[k] = 1;
}

// The trigger words of the three reference scans.
struct ScanFlags {
  bool table = false;
  bool form = false;
  bool appendix = false;
};

ScanFlags scan_trigger_words(std::string_view text) {
  static constexpr std::string_view kTable[] = {"付表", "別表", "附表"};
  static constexpr std::string_view kForm[] = {"書式", "様式"};
  static constexpr std::string_view kAppendix[] = {"付録", "付図", "付属", "別記", "別図",
                                                   "別添", "附録", "附図", "附属"};
  ScanFlags f;
  // Each listed word is two three-byte characters, so comparing a six-byte window at every
  // character start finds it. A window near the text's end is shorter and matches nothing.
  auto any = [](std::string_view six, auto& words) {
    return std::any_of(std::begin(words), std::end(words), [&](std::string_view w) { return six == w; });
  };
  size_t pos = 0;
  // The walk stops early once all three flags are set.
  while (pos < text.size() && !(f.table && f.form && f.appendix)) {
    std::string_view six = text.substr(pos, 6);
    f.table = f.table || any(six, kTable);
    f.form = f.form || any(six, kForm);
    f.appendix = f.appendix || any(six, kAppendix);
    // Steps by the UTF-8 sequence length of the lead byte, so windows start at character
    // boundaries.
    pos += halvren::utf8_seq_len(static_cast<unsigned char>(text[pos]));
  }
  return f;
}

// Characters that may start a non-plain token; next_token's cheap run extension stops at them and
// asks token_at.
bool is_run_stop_char(char32_t c) {
  static constexpr char32_t kStops[] = {U'本', U'次', U'第', U'附', U'（', U'）', U'乃',
                                        U'前', U'同', U'か', U'こ', U'ま', U'「'};
  return std::find(std::begin(kStops), std::end(kStops), c) != std::end(kStops);
}

// The paragraph's cached key, else its key text when that parses, else
// article 1, paragraph 1 of the main provisions.
TibboPosKey current_paragraph_key(const ParagraphInfo& p) {
  std::optional<TibboPosKey> own = paragraph_own_key(p);
  // With poskey_cache set, the own key wins even when its status is not Ok.
  if (own && (p.poskey_cache || own->status == halvren::PosKeyStatus::Ok)) return *own;
  return default_pos_key();
}

// Decodes the character at index p; gives 0 at or past the text's end.
char32_t char_of(std::string_view text, const Offsets& offsets, uint64_t p) {
  size_t pos = byte_at(offsets, p);
  return pos < text.size() ? kovo::unicode::decode_utf8(text, pos) : 0;
}

// The parser's link_cover and link_end_flags for a block of n characters.
// Each character is given to the first link that covers it and never looked
// at again, so nested or overlapping links cost no more than the text.
void index_block_links(JbnTextParser& parser, const std::vector<Link>& links, uint64_t n) {
  // link_cover[q] is the index of the link owning character q, or kNoLink; link_end_flags marks
  // the character right after each link.
  parser.link_cover.assign(n, kNoLink);
  parser.link_end_flags.assign(n, 0);
  // next_open[q]: the first character at or after q that no link has taken yet.
  std::vector<uint64_t> next_open(n + 1);
  for (uint64_t q = 0; q <= n; ++q) next_open[q] = q;
  // Follows next_open to the first free character, then points every visited slot straight at it,
  // so later searches skip taken stretches in one step.
  auto open_from = [&](uint64_t q) {
    uint64_t r = q;
    while (next_open[r] != r) r = next_open[r];
    while (next_open[q] != r) q = std::exchange(next_open[q], r);
    return r;
  };
  // Links are taken in list order, and only indexes below kNoLink, the free marker. Example: with
  // [0,5) then [2,4), the first takes characters 0 to 4; the second finds open_from(2) = 5, past
  // its end, and takes none, but still sets link_end_flags[4].
  for (size_t k = 0; k < links.size() && k < kNoLink; ++k) {
    const Link& l = links[k];
    const uint64_t end = saturating_end(l.offset, l.length);
    if (end < n) parser.link_end_flags[end] = 1;
    // Each character is claimed once: after the claim, next_open[q] moves on to q + 1.
    for (uint64_t q = open_from(std::min<uint64_t>(l.offset, n)); q < std::min<uint64_t>(end, n); q = open_from(q)) {
      parser.link_cover[q] = static_cast<uint32_t>(k);
      next_open[q] = q + 1;
    }
  }
}

}  // namespace

// Levels 2 and 4 pair a plain kakko matcher with a char-list matcher. Without gojuon_hierarchy
// only three levels are filled and the fourth is emptied.
void build_order_levels(OrderLevels& levels, bool gojuon_hierarchy) {
  using namespace halvren;
  if (gojuon_hierarchy) {
    levels.set_level1(level(bracket_matcher<TibboOrderGojuonKata>()));
    levels.set_level2(level(plain_matcher<VelkQeltOrderKakkoGojuonKata>(), char_list_matcher<TibboOrderGojuonKata>()));
    levels.set_level3(level(bracket_matcher<TibboOrderAlphabet>(CaseFilter::LowerOnly)));
    levels.set_level4(level(plain_matcher<VelkQeltOrderKakkoAlphabet>(), char_list_matcher<TibboOrderAlphabet>()));
  } else {
    levels.set_level1(level(bracket_matcher<TibboOrderIrohaKata>()));
    levels.set_level2(level(plain_matcher<VelkQeltOrderKakkoNumber>(),
                            char_list_matcher<VelkQeltOrderNumber>(char_form::kFullWidth)));
    levels.set_level3(level(plain_matcher<VelkQeltOrderKakkoRoman>(), char_list_matcher<TibboOrderRoman>()));
    levels.set_level4({});
  }
}

// Keeps pointers to every argument, so each has to outlive the parser. The first jititai whose
// jtt_cd equals the config's is selected; with none, selected_jititai keeps its default.
JbnTextParser::JbnTextParser(const Config& cfg, const std::optional<std::string>& own, const std::vector<ParagraphInfo>& ps,
                             const uint8_t& style, const std::vector<TibboPosKey>& keys, const PosKeyTries& tries)
    : config(&cfg), own_hou_cd(&own), paragraphs(&ps), jkg_style(&style), pos_keys(&keys), pos_key_tries(&tries) {
  for (const Jititai& j : cfg.jititai_list) {
    if (j.jtt_cd == cfg.jtt_cd) {
      selected_jititai = &j;
      break;
    }
  }
}

bool is_position_type(TokenType t) {
  return t == TokenType::POS_KEY || t == TokenType::RELATE_POS_KEY_PREV || t == TokenType::RELATE_POS_KEY_NEXT ||
         t == TokenType::RELATE_POS_KEY_CURR || t == TokenType::RELATE_POS_KEY_DOU_JOU || t == TokenType::FUSOKU;
}

// The context points into the parser's three order states, so it is valid only while the parser
// lives, and readings through it change the parser's state.
NotationContext notation_context(JbnTextParser& parser) {
  return NotationContext{parser.jkg_level,
                         parser.hss_level,
                         &parser.notation_state,
                         &parser.own_law_notation_state,
                         &parser.other_law_notation_state,
                         parser.curr_suffix_flag};
}

// ------------------------------------------------------------ recognisers --

std::optional<JbnTextToken> pos_key_notation_token(const TextBlock& block, uint64_t p, const NotationContext& ctx,
                                                   const std::vector<JbnTextToken>& cut_tokens, bool reread,
                                                   bool other_law, const Offsets& offsets, bool require_dai) {
  std::string_view text = block.text();
  if (text.empty()) return std::nullopt;
  // With require_dai the notation has to start at 第. Without it, as right after a link, a reading
  // is kept only when it is jkg with a nonzero jou_oya.
  if (require_dai && !starts_with_dai(block, p, offsets)) return std::nullopt;
  // Readings stop at the next cut token: cut_end is its byte start, or the text's end when none
  // follows.
  std::string_view until_cut = text_until_next_token(text, p, cut_tokens, offsets);
  const uint64_t from = byte_at(offsets, p);
  const uint64_t cut_end = from + until_cut.size();

  OrderLevels& first = *ctx.notation_state;
  const auto jkg = static_cast<uint8_t>(ctx.jkg_level);
  const auto hss = static_cast<uint8_t>(ctx.hss_level);
  // The first reading takes the run of notation characters up to the next cut token.
  const bool found = read_notation_window(first, text, p, cut_end, offsets, true, jkg, hss, [](std::string& window) {
    const size_t run = leading_notation_run(window);
    const bool ends = run < window.size();
    window.resize(run);
    return ends;
  });
  // match_start has to be 0, so the notation begins exactly at p.
  if (!found || first.match_start != 0) return std::nullopt;
  if (!require_dai) {
    const auto* d = std::get_if<TibboPosKeyDetailJkgEx>(&first.match_detail);
    if (!first.match_is_jkg || d == nullptr || d->jkg.jou_oya == 0) return std::nullopt;
  }
  uint64_t length = first.match_length;
  uint64_t linked = first.match_linked_length;
  const OrderLevels* last_used = &first;
  // A re-read counts only when it reaches further than the first reading and is followed by a
  // follower word or the text's end. Its byte ends are then turned back into character counts from
  // p.
  if (reread) {
    // The re-read takes everything up to the next cut token, without a stray
    // closing parenthesis.
    OrderLevels& second = continuation_state(ctx, other_law);
    const bool again = read_notation_window(second, text, p, cut_end, offsets, false, jkg, hss, [](std::string& window) {
      drop_unmatched_close_paren(window);
      return false;
    });
    if (!again) return std::nullopt;
    const uint64_t notation_end = byte_at(offsets, p + second.match_start + second.match_length);
    const uint64_t linked_end = byte_at(offsets, p + second.match_start + second.match_linked_length);
    if (notation_end <= from || second.match_length <= first.match_length) return std::nullopt;
    if (!starts_with_follower(text.substr(std::max(linked_end, from)))) return std::nullopt;
    length = halvren::char_count(text.substr(from, notation_end - from));
    linked = linked_end > from ? halvren::char_count(text.substr(from, linked_end - from)) : 0;
    // The detail comes from the re-read only for a jkg reading; the use kind always follows the
    // first reading.
    if (second.match_is_jkg) last_used = &second;
  } else if (length == 0) {
    return std::nullopt;
  }
  JbnTextToken t = make_token(p, length, TokenType::POS_KEY, ProcessType::POS_KEY);
  t.linked_length = linked;
  t.poskey_soz_bunrui = halvren::DanrakuInfo::Honsoku;
  if (first.match_is_jkg) {
    t.poskey_use_kbn = PosKeyUseKbn::Jkg;
    if (std::holds_alternative<TibboPosKeyDetailJkgEx>(last_used->match_detail)) {
      t.poskey_detail = Box<halvren::TibboPosKeyDetail>(last_used->match_detail);
    }
  } else {
    t.poskey_use_kbn = PosKeyUseKbn::Hss;
    if (std::holds_alternative<halvren::TibboPosKeyDetailHss>(first.match_detail)) {
      t.poskey_detail = Box<halvren::TibboPosKeyDetail>(first.match_detail);
    }
  }
  // A following 各号 is folded into the token.
  extend_over_following_word(block, t, each_item_word(), offsets);
  return t;
}

std::optional<JbnTextToken> fusoku_token(const TextBlock& block, uint64_t p, const NotationContext& ctx,
                                         const std::vector<JbnTextToken>& cut_tokens, bool reread, bool other_law,
                                         const Offsets& offsets) {
  std::string_view text = block.text();
  if (text.empty()) return std::nullopt;
  // 附則 is six bytes and two characters, so the inner notation is read from p + 2, and at least one
  // character has to follow it.
  if (text_from_char(text, p, offsets).substr(0, 6) != "附則") return std::nullopt;
  if (p + 2 >= char_total(offsets)) return std::nullopt;
  auto inner = pos_key_notation_token(block, p + 2, ctx, cut_tokens, reread, other_law, offsets, true);
  if (!inner) return std::nullopt;
  // The token spans 附則 plus the inner notation's linked length, not its full length; level, use
  // kind and detail come from the inner token.
  JbnTextToken t = make_token(p, 2 + inner->linked_length, TokenType::FUSOKU, ProcessType::POS_KEY);
  t.poskey_soz_bunrui = halvren::DanrakuInfo::SeiFusoku;
  t.poskey_detail = std::move(inner->poskey_detail);
  t.jkg_level = inner->jkg_level;
  t.hss_level = inner->hss_level;
  t.poskey_use_kbn = inner->poskey_use_kbn;
  extend_over_following_word(block, t, each_item_word(), offsets);
  return t;
}

std::optional<JbnTextToken> item_continuation_token(const TextBlock& block, uint64_t p, const NotationContext& ctx,
                                                    size_t ref_index, bool other_law,
                                                    const std::vector<JbnTextToken>& tokens, const Offsets* offsets) {
  std::string_view text = block.text();
  if (text.empty() || tokens.empty() || ref_index >= tokens.size()) return std::nullopt;
  const JbnTextToken* ref = &tokens[ref_index];
  // A connective defers to the token it continues through keisyou_token_index, when that index is
  // in range.
  if (is_connective(ref->token_type) && ref->keisyou_token_index >= 0 &&
      static_cast<size_t>(ref->keisyou_token_index) < tokens.size()) {
    ref = &tokens[static_cast<size_t>(ref->keisyou_token_index)];
  }
  // Items may follow only a jkg key whose detail, if any, already has an item part, or a relative
  // key that is jkg or unset and at item level or unset.
  bool fits = false;
  if (ref->token_type == TokenType::POS_KEY || ref->token_type == TokenType::FUSOKU) {
    if (ref->poskey_use_kbn == PosKeyUseKbn::Jkg) {
      fits = true;
      if (ref->poskey_detail) {
        if (const auto* d = std::get_if<TibboPosKeyDetailJkgEx>(&*ref->poskey_detail)) {
          fits = d->jkg.gou_oya != 0 || d->gou_saibun1 != 0 || d->gou_saibun2 != 0 || d->gou_saibun3 != 0 ||
                 d->gou_saibun4 != 0;
        }
      }
    }
  } else if (ref->token_type == TokenType::RELATE_POS_KEY_PREV || ref->token_type == TokenType::RELATE_POS_KEY_NEXT ||
             ref->token_type == TokenType::RELATE_POS_KEY_CURR ||
             ref->token_type == TokenType::RELATE_POS_KEY_DOU_JOU) {
    fits = (!ref->poskey_use_kbn || *ref->poskey_use_kbn == PosKeyUseKbn::Jkg) &&
           (!ref->jkg_level || *ref->jkg_level == JkgLevel::Gou);
  }
  if (!fits) return std::nullopt;
  // The four marker levels read forward from p, each at most a bracket, a
  // glyph of 15 characters and its closing: a stretch of 256 characters at p
  // reads as the rest of the line does, without counting the line's
  // characters at every item of a long chain.
  constexpr uint64_t kMarkerReach = 256;
  std::string_view from = text;
  uint64_t at = p;
  // With offsets, reading starts at p inside a slice of kMarkerReach characters. Without them, as
  // for a block that is not valid UTF-8, the whole text is read from character p.
  if (offsets != nullptr && !offsets->empty()) {
    const uint64_t n = offsets->size() - 1;
    if (p >= n) return std::nullopt;
    from = char_slice(text, offsets, p, p + kMarkerReach);
    at = 0;
  } else if (p >= halvren::char_count(text)) {
    return std::nullopt;
  }
  auto m = halvren::match_item_markers(from, at, continuation_state(ctx, other_law),
                                       static_cast<uint8_t>(ctx.jkg_level));
  if (!m) return std::nullopt;
  const TibboPosKeyDetailJkgEx& d = m->detail;
  // A marker reading with every item part zero is no continuation.
  if (d.jkg.gou_oya == 0 && d.gou_saibun1 == 0 && d.gou_saibun2 == 0 && d.gou_saibun3 == 0 && d.gou_saibun4 == 0) {
    return std::nullopt;
  }
  JbnTextToken t = make_token(p, m->length, TokenType::POS_KEY, ProcessType::POS_KEY);
  t.linked_length = m->linked_length;
  t.poskey_soz_bunrui = halvren::DanrakuInfo::Honsoku;
  t.poskey_use_kbn = PosKeyUseKbn::Jkg;
  t.jkg_level = JkgLevel::Gou;
  t.poskey_detail = Box<halvren::TibboPosKeyDetail>(halvren::TibboPosKeyDetail(d));
  return t;
}

// -------------------------------------------------------------- tokenizer --

void prepare_tokenizer(JbnTextParser& parser, const TextBlock& block, uint8_t jkg_style, const Offsets& offsets) {
  // Per-block lists are cleared on every call; the style-bound state below is rebuilt only when
  // the style changes or is 4.
  parser.table_tokens.clear();
  parser.form_tokens.clear();
  parser.appendix_tokens.clear();
  // Style 4 always rebuilds. A rebuild empties all three order states and the word indexes, and
  // takes levels and flags from the selected jititai when there is one. notation_state is left
  // empty here; the own-law levels are gojuon only for style 1.
  if (parser.built_style == 4 || parser.built_style != jkg_style) {
    parser.boundary_flags.clear();
    parser.words = WordIndexSet{};
    parser.hss_level = HssLevel::None;
    parser.jkg_level = JkgLevel::None;
    parser.curr_suffix_flag = true;
    parser.curr_parsed_flag = false;
    for (OrderLevels* l : {&parser.notation_state, &parser.own_law_notation_state, &parser.other_law_notation_state}) {
      l->set_level1({});
      l->set_level2({});
      l->set_level3({});
      l->set_level4({});
    }
    if (const Jititai* j = parser.selected_jititai) {
      // Prebuilt word indexes are copied when the jititai has them; otherwise they are built from
      // it.
      parser.words = j->word_indexes ? *j->word_indexes : word_index::build(*j);
      parser.jkg_level = static_cast<JkgLevel>(parse_jkg_level_code(j->parser_setting.jkg_level));
      parser.hss_level = static_cast<HssLevel>(parse_hss_level_code(j->parser_setting.hss_level));
      parser.curr_suffix_flag = j->parser_setting.curr_suffix;
      parser.curr_parsed_flag = j->parser_setting.curr_parsed;
    }
    build_order_levels(parser.own_law_notation_state, jkg_style == 1);
    build_order_levels(parser.other_law_notation_state, false);
    parser.built_style = jkg_style;
  }

  // block_is_utf8 decides later whether item continuations are read through offsets.
  parser.block_is_utf8 = kovo::unicode::is_valid_utf8(block.text());
  parser.quotes = ClosingBrackets(block.text());
  const ScanFlags flags = scan_trigger_words(block.text());
  // Each scan runs only when its trigger word occurs. The form scan receives the table tokens and
  // the appendix scan the form tokens, so this order is needed.
  if (flags.table) {
    if (auto t = scan_table_tokens(block, {}, offsets)) parser.table_tokens = std::move(*t);
  }
  if (flags.form) {
    if (auto t = scan_form_tokens(block, parser.table_tokens, offsets)) parser.form_tokens = std::move(*t);
  }
  if (flags.appendix) {
    if (auto t = scan_appendix_tokens(block, parser.form_tokens, offsets)) parser.appendix_tokens = std::move(*t);
  }

  const WordIndexSet& w = parser.words;
  if (w.exclusion_words && w.exclusion_word_chars) {
    ExclusionWords ex{&w.exclusion_index, w.exclusion_words.get(), w.exclusion_word_chars.get()};
    parser.cut_tokens = scan_exclude_words(ex, block.text(), block.links(), offsets);
  } else {
    parser.cut_tokens.clear();
  }

  // boundary_flags marks every character inside a scanned token or link, plus the character right
  // after each link; next_token's fast run stops there.
  const uint64_t n = char_total(offsets);
  parser.boundary_flags.assign(n, 0);
  for (const auto* list : {&parser.cut_tokens, &parser.table_tokens, &parser.form_tokens, &parser.appendix_tokens}) {
    for (const JbnTextToken& t : *list) mark(parser.boundary_flags, t.offset, saturating_end(t.offset, t.length));
  }
  for (const Link& l : block.links()) {
    const uint64_t end = saturating_end(l.offset, l.length);
    mark(parser.boundary_flags, l.offset, end);
    if (end < n) parser.boundary_flags[end] = 1;
  }
  index_block_links(parser, block.links(), n);
}

std::optional<JbnTextToken> token_at(JbnTextParser& parser, const TextBlock& block, uint64_t p, uint8_t jkg_style,
                                     const Offsets& offsets) {
  std::string_view text = block.text();
  // Gives nullopt only for an empty text or a p past the last character; otherwise some token, at
  // worst one plain character.
  if (text.empty() || p >= char_total(offsets)) return std::nullopt;
  const char32_t c = char_of(text, offsets, p);
  // Priority: cut tokens, then links, then table, form and appendix tokens. The character-based
  // recognisers run only outside all of them.
  if (const JbnTextToken* t = covering(parser.cut_tokens, p)) return *t;
  if (p < parser.link_cover.size() && parser.link_cover[p] != kNoLink) {
    return link_token(block.links()[parser.link_cover[p]], p);
  }
  for (const auto* list : {&parser.table_tokens, &parser.form_tokens, &parser.appendix_tokens}) {
    if (const JbnTextToken* t = covering(*list, p)) return *t;
  }
  const NotationContext ctx = notation_context(parser);
  // A recogniser that fails falls through to the later ones, so a 第 that reads as no notation can
  // still become a relative or plain token.
  if (c == U'「') {
    if (auto t = quote_token(block, p, offsets, parser.quotes)) return t;
  } else if (c == U'附') {
    if (auto t = fusoku_token(block, p, ctx, parser.cut_tokens, false, false, offsets)) return t;
  } else if (c == U'第') {
    if (auto t = pos_key_notation_token(block, p, ctx, parser.cut_tokens, false, false, offsets, true)) return t;
  }
  // Right after a link, a notation may start without 第.
  if (p < parser.link_end_flags.size() && parser.link_end_flags[p] != 0) {
    if (auto t = pos_key_notation_token(block, p, ctx, parser.cut_tokens, false, false, offsets, false)) return t;
  }
  const InyouKeisyou* inyou = parser.selected_jititai ? &parser.selected_jititai->inyou_keisyou : nullptr;
  const RelativeWordContext rel{parser.jkg_level, parser.hss_level, inyou, parser.curr_parsed_flag, jkg_style,
                                parser.block_is_utf8};
  const WordIndexSet& w = parser.words;
  // The rest try relative words, same-law words, 同, current-level words, parentheses, range words,
  // connectives and suffixes, each only when c could start it.
  if (c == U'次' || c == U'前') {
    if (auto t = tokenize_prev_next_each(rel, block, p, offsets)) return t;
    if (auto t = tokenize_prev_next(rel, block, p, offsets)) return t;
  }
  if (w.same_law_words && w.same_law_index.may_start(c)) {
    if (auto t = tokenize_dou_hou(rel, block, p, offsets, w.same_law_index, *w.same_law_words)) return t;
  }
  if (c == U'同') {
    if (auto t = tokenize_dou_level(rel, block, p, offsets)) return t;
  }
  if (c == U'本' || c == U'こ') {
    if (auto t = tokenize_curr_level(rel, block, p, offsets)) return t;
  } else if (c == U'（' || c == U'）') {
    if (auto t = paren_token(block, p, offsets)) return t;
  }
  if (c == U'か' || c == U'乃' || c == U'ま') {
    if (auto t = tokenize_range_word(block, p, offsets)) return t;
  }
  if (w.connective_words && (w.connective_index.has_empty_word || w.connective_index.may_start(c))) {
    if (auto t = tokenize_conn_word(block, p, offsets, w.connective_index, *w.connective_words)) return t;
  }
  if (could_start_suffix_word(w.suffix_index, c)) {
    static const std::vector<std::string> kNoWords;
    const std::vector<std::string>& suffixes = w.suffix_words ? *w.suffix_words : kNoWords;
    if (auto t = suffix_word_token(block, p, parser.curr_suffix_flag, w.suffix_index, suffixes, offsets)) return t;
  }
  // No recogniser matched, so the token is one plain character.
  JbnTextToken plain = make_token(p, 1, TokenType::OTHER_TEXT, ProcessType::NONE);
  return plain;
}

std::optional<JbnTextToken> next_token(JbnTextParser& parser, const TextBlock& block, uint64_t p, uint8_t jkg_style,
                                       const Offsets& offsets) {
  auto t = token_at(parser, block, p, jkg_style, offsets);
  // Only a plain token grows; any other token is returned as it is.
  if (!t || t->token_type != TokenType::OTHER_TEXT) return t;
  const uint64_t n = char_total(offsets);
  const WordIndexSet& w = parser.words;
  uint64_t q = p + t->length;
  while (q < n) {
    const char32_t c = char_of(block.text(), offsets, q);
    // A character that can start no token is appended without calling token_at. Otherwise token_at
    // decides, and the run ends at the first non-plain token; linked_length grows together with
    // length.
    const bool may_start = (q < parser.boundary_flags.size() && parser.boundary_flags[q] == 1) ||
                           is_run_stop_char(c) || w.same_law_index.may_start(c) ||
                           w.connective_index.has_empty_word || w.connective_index.may_start(c) ||
                           could_start_suffix_word(w.suffix_index, c);
    if (!may_start) {
      t->length += 1;
      t->linked_length += 1;
      q += 1;
      continue;
    }
    auto u = token_at(parser, block, q, jkg_style, offsets);
    if (!u || u->token_type != TokenType::OTHER_TEXT) break;
    t->length += u->length;
    t->linked_length += u->linked_length;
    q += u->length;
  }
  return t;
}

// ------------------------------------------------------ after the links --

std::optional<JbnTextToken> extend_pos_key_token(JbnTextParser& parser, const TextBlock& block,
                                                 const std::vector<JbnTextToken>& tokens, size_t i,
                                                 const std::vector<Link>& links, const Offsets& offsets) {
  if (tokens.empty() || i >= tokens.size()) return std::nullopt;
  JbnTextToken t = tokens[i];
  const std::optional<std::string>& own = *parser.own_hou_cd;
  // Without an own law code, every reference counts as other-law; with one, only when the last
  // link carries a different, non-empty code.
  bool other_law = true;
  if (own) {
    other_law = !links.empty() && !links.back().hou_cd.empty() && links.back().hou_cd != *own;
  }
  const NotationContext ctx = notation_context(parser);
  switch (t.token_type) {
    // Key and 附則 tokens are re-read with the continuation state, which may lengthen them.
    case TokenType::POS_KEY:
      return pos_key_notation_token(block, t.offset, ctx, parser.cut_tokens, true, other_law, offsets, true);
    case TokenType::FUSOKU:
      return fusoku_token(block, t.offset, ctx, parser.cut_tokens, true, other_law, offsets);
    case TokenType::RELATE_POS_KEY_PREV:
    case TokenType::RELATE_POS_KEY_NEXT:
    // A relative key may take item markers right after it. The link holding the token gives the
    // base key those markers are added to.
    case TokenType::RELATE_POS_KEY_DOU_JOU: {
      auto c = item_continuation_token(block, t.offset + t.length, ctx, i, other_law, tokens,
                                       parser.block_is_utf8 ? &offsets : nullptr);
      const Link* holder = link_holding(links, t.index);
      if (holder == nullptr || !c) return std::nullopt;
      TibboPosKey base;
      halvren::parse_pos_key_into(base, holder->poskey_from);
      std::optional<TibboPosKey> built = build_pos_key(*c, base);
      if (built) t.poskey_detail = Box<halvren::TibboPosKeyDetail>(built->key_info);
      // A holder whose base key has soz_bunrui "s" sets the token's poskey_soz_bunrui to
      // SeiFusoku.
      if (!holder->poskey_from.empty() && base.soz_bunrui == "s") {
        t.poskey_soz_bunrui = halvren::DanrakuInfo::SeiFusoku;
      }
      t.length += c->length;
      t.linked_length += c->linked_length;
      t.token_type = TokenType::POS_KEY;
      t.process_type = ProcessType::POS_KEY;
      return t;
    }
    // Other types, RELATE_POS_KEY_CURR included, are never extended.
    default:
      return std::nullopt;
  }
}

void delete_self_reference_links(std::vector<Link>& links, const std::vector<ParagraphInfo>& paragraphs,
                                 size_t current, const std::string& own_hou_cd, uint8_t jkg_style) {
  // Nothing is marked for an out-of-range paragraph, a current key with key_use_kbn "0", or style
  // 2 or 3.
  if (current >= paragraphs.size()) return;
  const ParagraphInfo& p = paragraphs[current];
  const TibboPosKey c = current_paragraph_key(p);
  if (c.key_use_kbn == "0") return;
  if (jkg_style == 2 || jkg_style == 3) return;
  std::optional<TibboPosKey> heading;
  // The heading key comes from the paragraph at hss_index, when that index is in range.
  if (p.hss_index && *p.hss_index < paragraphs.size()) heading = paragraph_own_key(paragraphs[*p.hss_index]);
  // The links by index, so that a link that continues another finds it
  // without a walk over the whole list: a chain on one long line holds as
  // many links as it has articles. Marks made in this loop count for the
  // links after.
  std::vector<std::pair<uint64_t, size_t>> by_index;
  by_index.reserve(links.size());
  for (size_t i = 0; i < links.size(); ++i) by_index.emplace_back(links[i].index, i);
  std::sort(by_index.begin(), by_index.end());
  for (Link& l : links) {
    // Links naming another law are skipped and never marked; links with no law code count as
    // own-law.
    if (!l.hou_cd.empty() && l.hou_cd != own_hou_cd) continue;
    // A continuation link is marked when any link with the index it continues is already marked,
    // whether before this call or earlier in this loop; a mark made later in the loop does not
    // reach back.
    if (l.keisyo_link_index) {
      const uint64_t k = *l.keisyo_link_index;
      // An equal_range by hand: pairs sort by index then position, so {k, 0} and {k + 1, 0} bound
      // every entry with index k.
      const auto from = std::lower_bound(by_index.begin(), by_index.end(), std::pair<uint64_t, size_t>{k, 0});
      const auto to = std::lower_bound(from, by_index.end(), std::pair<uint64_t, size_t>{k + 1, 0});
      if (std::any_of(from, to, [&](const auto& e) { return links[e.second].delete_flg; })) l.delete_flg = true;
    }
    // A link whose from or to key names the current paragraph is marked; the heading key, when
    // found, is passed along.
    if (is_self_position(c, l.poskey_from, heading) || is_self_position(c, l.poskey_to, heading)) {
      l.delete_flg = true;
    }
  }
}

}  // namespace tovil_core
