/*
 * Helpers that work on a text block through offsets, where offsets[p] is the byte position of
 * character p. Token offsets and lengths count characters, while slicing is done in bytes. The
 * helpers build tokens, read text at or after a character position, widen a token over a following
 * word, pick a connective record at a position, set a token's level from its last character, and
 * clean up small texts.
 */
#include "tovil_core/token_util.h"

#include <algorithm>

#include "halvren/str_util.h"

namespace tovil_core {

JbnTextToken make_token(uint64_t p, uint64_t len, TokenType type, ProcessType process) {
  JbnTextToken t;
  t.offset = p;
  t.length = len;
  // linked_length starts equal to length. extend_over_following_word grows both, and only while
  // linked_length is not below length.
  t.linked_length = len;
  t.token_type = type;
  t.process_type = process;
  t.keisyou_token_index = 0;
  return t;
}

std::string_view text_from_char(std::string_view text, uint64_t p, const std::vector<uint64_t>& offsets) {
  if (p >= offsets.size()) return {};
  const uint64_t at = offsets[p];
  // A byte position past the text yields an empty view instead of reaching substr's bounds check.
  return at <= text.size() ? text.substr(at) : std::string_view{};
}

bool starts_with_dai(const TextBlock& block, uint64_t p, const std::vector<uint64_t>& offsets) {
  std::string_view text = block.text();
  // Character p needs an end offset at p + 1, so p must be below offsets.size() - 1.
  if (text.empty() || offsets.empty() || p >= offsets.size() - 1) return false;
  const uint64_t a = offsets[p];
  const uint64_t b = offsets[p + 1];
  return b <= text.size() && b >= a && text.substr(a, b - a) == "第";
}

void extend_over_following_word(const TextBlock& block, JbnTextToken& token, const std::vector<std::string>& words,
                                const std::vector<uint64_t>& offsets) {
  std::string_view rest = text_from_char(block.text(), token.offset + token.length, offsets);
  if (block.text().empty() || rest.empty()) return;
  for (const std::string& w : words) {
    // The first listed word that prefixes the rest decides. With both "ab" and "a" listed,
    // whichever comes first is the one used.
    if (rest.substr(0, w.size()) != w) continue;
    // An empty first match, or a token whose linked length is already shorter than its length,
    // ends the search with no change.
    if (w.empty() || token.linked_length < token.length) return;
    // Lengths count characters, so a three-byte character adds 1 to each.
    const uint64_t chars = halvren::char_count(w);
    token.length += chars;
    token.linked_length += chars;
    return;
  }
}

std::optional<Setsuzokugo> match_word_record_at(const TextBlock& block, uint64_t p,
                                                const std::vector<Setsuzokugo>& records, const WordIndex& index,
                                                const std::vector<uint64_t>& offsets) {
  if (block.text().empty() || records.empty()) return std::nullopt;
  std::string_view rest = text_from_char(block.text(), p, offsets);
  auto matches = [&](const Setsuzokugo& r) { return rest.substr(0, r.setsuzokugo.size()) == r.setsuzokugo; };
  // An empty record text matches at every position and has no first-character bucket, so all
  // records are scanned in list order instead.
  if (index.has_empty_word) {
    for (const Setsuzokugo& r : records) {
      if (matches(r)) return r;
    }
    return std::nullopt;
  }
  // Candidates come back in list order, so in both paths the earliest matching record wins.
  for (uint32_t k : word_index::lookup(index, rest)) {
    if (k < records.size() && matches(records[k])) return records[k];
  }
  return std::nullopt;
}

std::string_view text_until_next_token(std::string_view text, uint64_t p, const std::vector<JbnTextToken>& tokens,
                                       const std::vector<uint64_t>& offsets) {
  if (p >= offsets.size()) return {};
  const uint64_t start = offsets[p];
  if (start > text.size()) return {};
  const uint64_t last = p + offsets.size() - 1;
  // Called at every position of a long line: a search, not a walk over the tokens.
  auto it = std::lower_bound(tokens.begin(), tokens.end(), p,
                             [](const JbnTextToken& t, uint64_t pos) { return t.offset < pos; });
  // The search needs tokens sorted by offset. It finds the first token starting at or after p, and
  // the returned text runs up to that token's start.
  if (it != tokens.end() && it->offset <= last) {
    // A token whose start has no entry in offsets cuts the text at its end.
    const uint64_t end = it->offset < offsets.size() ? offsets[it->offset] : text.size();
    return end >= start ? text.substr(start, end - start) : std::string_view{};
  }
  return text.substr(start);
}

void set_level_from_suffix(JbnTextToken& token, std::string_view text, size_t end) {
  if (end < 3 || end > text.size()) return;
  // The last character is taken as the three bytes before end, which is the UTF-8 width of each
  // listed kanji. Texts shorter than that are left alone.
  const std::string_view c = text.substr(end - 3, 3);
  static constexpr std::pair<std::string_view, JkgLevel> kJkg[] = {
      {"条", JkgLevel::Jou}, {"項", JkgLevel::Kou}, {"号", JkgLevel::Gou}};
  static constexpr std::pair<std::string_view, HssLevel> kHss[] = {{"編", HssLevel::Hen},
                                                                   {"章", HssLevel::Syou},
                                                                   {"節", HssLevel::Setsu},
                                                                   {"款", HssLevel::Kan},
                                                                   {"目", HssLevel::Moku}};
  // The Jkg table is tried before the Hss one. A character found in neither table leaves the token
  // unchanged.
  for (const auto& [ch, level] : kJkg) {
    if (c == ch) {
      token.jkg_level = level;
      token.poskey_use_kbn = PosKeyUseKbn::Jkg;
      return;
    }
  }
  for (const auto& [ch, level] : kHss) {
    if (c == ch) {
      token.hss_level = level;
      token.poskey_use_kbn = PosKeyUseKbn::Hss;
      return;
    }
  }
}

void drop_unmatched_close_paren(std::string& text) {
  // Only the first full-width closing parenthesis is examined. All of its bytes are erased when no
  // opening one precedes it, so "a）b" becomes "ab" while "（a）" stays.
  const size_t close = text.find("）");
  if (close == std::string::npos) return;
  const size_t open = text.find("（");
  if (open != std::string::npos && open < close) return;
  text.erase(close, std::string_view("）").size());
}

bool all_parts_zero(std::string_view text) {
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Each dot-separated part, trimmed of ASCII spaces, must be exactly "0". So "0. 0" gives true,
    // "0.1" and "00" give false, and a trailing dot leaves an empty part, so "0." gives false.
    if (halvren::trim_ascii_whitespace(part) != "0") return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace tovil_core
