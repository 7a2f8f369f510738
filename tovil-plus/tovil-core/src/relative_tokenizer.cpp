/*
 * Recognizes relative-reference and connective words at character position p of a text block,
 * returning a token or none. Each tokenizer takes the rest of the block from p through the offsets
 * table and compares byte prefixes. The Japanese words take three UTF-8 bytes per character, so
 * r.size() < 6 means fewer than two characters. Relative-position tokens pass through leveled,
 * which sets their level from the word through set_level_from_suffix, drops levels deeper than the
 * context allows and marks them Honsoku. Some of them then stretch over a following 各号.
 */
#include "tovil_core/relative_tokenizer.h"

#include "halvren/number_matcher.h"
#include "halvren/str_util.h"
#include "kovo_regex/regex.h"
#include "tovil_core/patterns.h"
#include "tovil_core/token_util.h"

namespace tovil_core {

namespace {

std::string_view rest_at(const TextBlock& block, uint64_t p, const Offsets& offsets) {
  return text_from_char(block.text(), p, offsets);
}

bool starts(std::string_view r, std::string_view w) { return r.size() >= w.size() && r.substr(0, w.size()) == w; }

// Whether the configured depth reaches the token's level.
bool level_allowed(const RelativeWordContext& ctx, const JbnTextToken& t) {
  // Levels compare by enumerator order, so the context's level must be at or past the token's; a
  // token with no level, or of another use kind, passes.
  if (t.poskey_use_kbn == PosKeyUseKbn::Hss && t.hss_level) return ctx.hss_level >= *t.hss_level;
  if (t.poskey_use_kbn == PosKeyUseKbn::Jkg && t.jkg_level) return ctx.jkg_level >= *t.jkg_level;
  return true;
}

std::optional<JbnTextToken> leveled(const RelativeWordContext& ctx, JbnTextToken t, std::string_view word) {
  set_level_from_suffix(t, word, word.size());
  if (!level_allowed(ctx, t)) return std::nullopt;
  t.poskey_soz_bunrui = halvren::DanrakuInfo::Honsoku;
  return t;
}

void extend_over_kakugou(const TextBlock& block, JbnTextToken& t, const Offsets& offsets) {
  static const std::vector<std::string> kFollowing = {"各号"};
  extend_over_following_word(block, t, kFollowing, offsets);
}


}  // namespace

std::optional<JbnTextToken> tokenize_dou_level(const RelativeWordContext& ctx, const TextBlock& block, uint64_t p,
                                               const Offsets& offsets) {
  // All eight words are two characters, so the length is a fixed 2. The first prefix match ends
  // the search, even when leveled then rejects its level.
  static constexpr std::string_view kWords[] = {"同編", "同章", "同節", "同款", "同目", "同条", "同項", "同号"};
  std::string_view r = rest_at(block, p, offsets);
  if (r.size() < 6) return std::nullopt;
  for (std::string_view w : kWords) {
    if (!starts(r, w)) continue;
    auto t = leveled(ctx, make_token(p, 2, TokenType::RELATE_POS_KEY_DOU_JOU, ProcessType::RELATE_POS_KEY_DOU_JOU), w);
    if (t) extend_over_kakugou(block, *t, offsets);
    return t;
  }
  return std::nullopt;
}

std::optional<JbnTextToken> tokenize_curr_level(const RelativeWordContext& ctx, const TextBlock& block, uint64_t p,
                                                const Offsets& offsets) {
  static constexpr std::string_view kThree[] = {"この編", "この章", "この節", "この款", "この目", "この条", "この項", "この号"};
  static constexpr std::string_view kTwo[] = {"本編", "本章", "本節", "本款", "本目", "本条", "本項", "本号"};
  std::string_view r = rest_at(block, p, offsets);
  // Applies only after the current position has been parsed and for jkg_style 0 or 1.
  if (!ctx.curr_parsed_flag || ctx.jkg_style > 1 || r.empty()) return std::nullopt;
  std::string_view found;
  // The three-character この forms (9 bytes) are tried before the two-character 本 forms (6 bytes).
  if (r.size() >= 9) {
    for (std::string_view w : kThree) {
      if (starts(r, w)) {
        found = w;
        break;
      }
    }
  }
  if (found.empty() && r.size() >= 6) {
    for (std::string_view w : kTwo) {
      if (starts(r, w)) {
        found = w;
        break;
      }
    }
  }
  if (found.empty()) return std::nullopt;
  return leveled(ctx, make_token(p, halvren::char_count(found), TokenType::RELATE_POS_KEY_CURR,
                               ProcessType::RELATE_POS_KEY_CURR),
                 found);
}

std::optional<JbnTextToken> tokenize_prev_next_each(const RelativeWordContext& ctx, const TextBlock& block,
                                                    uint64_t p, const Offsets& offsets) {
  static constexpr std::string_view kPrev[] = {"前各条", "前各項", "前各号"};
  std::string_view r = rest_at(block, p, offsets);
  // Each 前各 word takes nine bytes; 次の各号 needs twelve.
  if (ctx.jkg_style > 1 || r.size() < 9) return std::nullopt;
  for (std::string_view w : kPrev) {
    if (starts(r, w)) {
      return leveled(ctx, make_token(p, 3, TokenType::RELATE_POS_KEY_PREV, ProcessType::RELATE_POS_KEY_PREV), w);
    }
  }
  if (r.size() >= 12 && starts(r, "次の各号")) {
    return leveled(ctx, make_token(p, 4, TokenType::RELATE_POS_KEY_NEXT, ProcessType::RELATE_POS_KEY_NEXT), "次の各号");
  }
  return std::nullopt;
}

std::optional<JbnTextToken> tokenize_prev_next(const RelativeWordContext& ctx, const TextBlock& block, uint64_t p,
                                               const Offsets& offsets) {
  std::string_view r = rest_at(block, p, offsets);
  // This cheap prefix test skips the regex for text that starts with neither 前 nor 次.
  if (ctx.jkg_style > 1 || r.size() < 3 || !(starts(r, "前") || starts(r, "次"))) return std::nullopt;
  kovo::regex::Match m;
  // find_in_valid is used only when the context says the text is valid UTF-8.
  const kovo::regex::Status found =
      ctx.text_is_utf8 ? relative_pos_regex().find_in_valid(r, 0, m) : relative_pos_regex().find(r, 0, m);
  if (found != kovo::regex::Status::matched) return std::nullopt;
  std::string_view whole = m.group_text(r, 0);
  const bool prev = starts(whole, "前");
  JbnTextToken t = make_token(p, halvren::char_count(whole),
                            prev ? TokenType::RELATE_POS_KEY_PREV : TokenType::RELATE_POS_KEY_NEXT,
                            prev ? ProcessType::RELATE_POS_KEY_PREV : ProcessType::RELATE_POS_KEY_NEXT);
  // The count stays one when group 1 did not match.
  t.relative_pos_count = 1;
  if (m.matched(1)) {
    // The repeated group keeps only its last repetition, so the count is
    // read from everything between the first character and the unit.
    std::string_view digits = whole.substr(3, whole.size() - 3 - m.group_text(r, 2).size());
    // The substr skips the three bytes of 前 or 次; for a match 前三条 whose group 2 is 条, digits is 三.
    std::optional<int64_t> v = halvren::jpn_number_matcher::parse_number(digits);
    // A count that fails to parse, is negative or reaches 2^31 leaves the count at one.
    if (v && *v >= 0 && *v < (int64_t{1} << 31)) t.relative_pos_count = static_cast<uint64_t>(*v);
  }
  auto out = leveled(ctx, std::move(t), m.group_text(r, 2));
  if (out) extend_over_kakugou(block, *out, offsets);
  return out;
}

// Takes the first indexed candidate that is a real prefix of the text at p. Reaching an index at
// or past first_empty_word, when the index has an empty word, ends the search with none.
std::optional<JbnTextToken> tokenize_dou_hou(const RelativeWordContext& ctx, const TextBlock& block, uint64_t p,
                                             const Offsets& offsets, const WordIndex& same_law_index,
                                             const std::vector<std::string>& same_law_words) {
  std::string_view r = rest_at(block, p, offsets);
  if (r.empty() || same_law_words.empty()) return std::nullopt;
  const std::string* word = nullptr;
  for (uint32_t k : word_index::lookup(same_law_index, r)) {
    if (same_law_index.has_empty_word && k >= same_law_index.first_empty_word) return std::nullopt;
    if (k < same_law_words.size() && starts(r, same_law_words[k])) {
      word = &same_law_words[k];
      break;
    }
  }
  if (word == nullptr) return std::nullopt;
  JbnTextToken t = make_token(p, halvren::char_count(*word), TokenType::RELATE_POS_KEY_DOU_HOU,
                            ProcessType::RELATE_POS_KEY_DOU_HOU);
  // s is the text after the word. A following 施行令, 施行規則 or 施行細則 lengthens the token by its
  // characters and switches the token type, while the process type stays DOU_HOU.
  std::string_view s = r.substr(word->size());
  for (std::string_view suffix : {std::string_view("施行令"), std::string_view("施行規則"), std::string_view("施行細則")}) {
    if (starts(s, suffix)) {
      t.length += halvren::char_count(suffix);
      t.token_type = TokenType::RELATE_POS_KEY_DOU_HOU_KANKEI;
      break;
    }
  }
  // linked_length records the full length, suffix included.
  t.linked_length = t.length;
  t.poskey_soz_bunrui = halvren::DanrakuInfo::Honsoku;
  // Copies the first Douhou whose linked_text equals the word; without inyou_keisyou the token
  // carries none.
  if (ctx.inyou_keisyou != nullptr) {
    for (const Douhou& d : ctx.inyou_keisyou->douhou) {
      if (d.linked_text == *word) {
        t.douhou = Box<Douhou>(d);
        break;
      }
    }
  }
  return t;
}

std::optional<JbnTextToken> tokenize_range_word(const TextBlock& block, uint64_t p, const Offsets& offsets) {
  std::string_view r = rest_at(block, p, offsets);
  // Needs six bytes (two characters). から and 乃至 both give CONN_WORD_FROM, while まで gets its own
  // process type.
  if (r.size() < 6) return std::nullopt;
  if (starts(r, "から") || starts(r, "乃至")) return make_token(p, 2, TokenType::CONN_WORD_FROM, ProcessType::NONE);
  if (starts(r, "まで")) return make_token(p, 2, TokenType::CONN_WORD_TO, ProcessType::CONN_WORD_TO);
  return std::nullopt;
}

std::optional<JbnTextToken> tokenize_conn_word(const TextBlock& block, uint64_t p, const Offsets& offsets,
                                               const WordIndex& connective_index,
                                               const std::vector<Setsuzokugo>& connective_words) {
  // The token spans the connective's character count and carries a copy of its record.
  std::optional<Setsuzokugo> w = match_word_record_at(block, p, connective_words, connective_index, offsets);
  if (!w) return std::nullopt;
  JbnTextToken t = make_token(p, halvren::char_count(w->setsuzokugo), TokenType::CONN_WORD, ProcessType::NONE);
  t.setsuzokugo_conf = Box<Setsuzokugo>(*w);
  return t;
}

}  // namespace tovil_core
