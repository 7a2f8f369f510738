/*
 * Builds JbnTextToken values for notation inside a TextBlock: full-width parentheses, quotes,
 * parsed links, suffix words, and position keys for appendices, appended tables and forms.
 * Positions are character indices, and `offsets` maps each character index to its byte offset;
 * quote_token takes offsets.size()-1 as the character count. The three scan_* entry points share
 * one regex scan that differs only in its pattern and the DanrakuInfo it stamps on each token.
 */
#include "tovil_core/notation_tokens.h"

#include <algorithm>

#include "halvren/str_util.h"
#include "kovo_regex/regex.h"
#include "kovo_unicode/utf.h"
#include "tovil_core/patterns.h"
#include "tovil_core/text_util.h"
#include "tovil_core/token_util.h"

namespace tovil_core {

namespace {

// Turns each regex match into a POS_KEY token marked as Sento use and tagged with `bunrui`. The
// token is extended over a following 甲 or 乙 word, and its final text is stored as a Sento detail.
// A match is skipped if it does not start on a character boundary or if it falls inside an
// already-found token. Empty text or no matches returns nullopt, never an empty vector.
std::optional<std::vector<JbnTextToken>> scan(const TextBlock& block, const std::vector<JbnTextToken>& found,
                                              const std::vector<uint64_t>& offsets, const kovo::regex::Regex& pattern,
                                              halvren::DanrakuInfo bunrui) {
  std::string_view text = block.text();
  if (text.empty()) return std::nullopt;
  static const std::vector<std::string> kFollowing = {"甲", "乙"};
  // A token's text through the offset table, not by counting characters from
  // the start at every reference; text that is not UTF-8 keeps the count,
  // where the two ways part.
  const std::vector<uint64_t>* through = kovo::unicode::is_valid_utf8(text) ? &offsets : nullptr;
  auto token_text = [&](uint64_t from, uint64_t to) { return char_slice(text, through, from, to); };
  std::vector<JbnTextToken> out;
  pattern.for_each_match(text, [&](const kovo::regex::Match& m) {
    const size_t start = m.span(0).begin;
    // The binary search needs `offsets` sorted ascending. A match start that is not exactly some
    // character's byte offset, or that sits at the end of the text, is skipped.
    auto at = std::lower_bound(offsets.begin(), offsets.end(), start);
    if (at == offsets.end() || *at != start || start >= text.size()) return true;
    const uint64_t c = static_cast<uint64_t>(at - offsets.begin());
    // Both ends are inclusive. A found token at offset 4 with linked_length 3 blocks matches
    // starting at characters 4 to 7, which includes the character just past its span.
    for (const JbnTextToken& t : found) {
      if (t.offset <= c && c <= t.offset + t.linked_length) return true;
    }
    JbnTextToken t = make_token(c, halvren::char_count(m.group_text(text, 0)), TokenType::POS_KEY,
                                 ProcessType::POS_KEY);
    t.poskey_soz_bunrui = bunrui;
    t.poskey_use_kbn = PosKeyUseKbn::Sento;
    extend_over_following_word(block, t, kFollowing, offsets);
    // The text is taken after the extension, so it includes any following 甲 or 乙.
    t.poskey_detail = Box<halvren::TibboPosKeyDetail>(
        halvren::TibboPosKeyDetailSento{std::string(token_text(t.offset, t.offset + t.length))});
    out.push_back(std::move(t));
    return true;
  });
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

// Both full-width parentheses are 3 bytes in UTF-8, so a 3-byte prefix identifies them; the token
// is one character long.
std::optional<JbnTextToken> paren_token(const TextBlock& block, uint64_t p, const std::vector<uint64_t>& offsets) {
  std::string_view r = text_from_char(block.text(), p, offsets);
  if (r.substr(0, 3) == "（") return make_token(p, 1, TokenType::PAREN_START, ProcessType::NONE);
  if (r.substr(0, 3) == "）") return make_token(p, 1, TokenType::PAREN_END, ProcessType::NONE);
  return std::nullopt;
}

// The token runs from the opening bracket through the position returned by quotes.find, or to the
// end of the text when find returns a negative value. For example, p=2 with close=6 gives length
// 5.
std::optional<JbnTextToken> quote_token(const TextBlock& block, uint64_t p, const std::vector<uint64_t>& offsets,
                                        ClosingBrackets& quotes) {
  std::string_view text = block.text();
  if (text_from_char(text, p, offsets).substr(0, 3) != "「") return std::nullopt;
  const int32_t close = quotes.find(p, U'「');
  const uint64_t n = offsets.empty() ? 0 : offsets.size() - 1;
  const uint64_t end = close < 0 ? n : static_cast<uint64_t>(close) + 1;
  return make_token(p, end - p, TokenType::OTHER_TEXT, ProcessType::NONE);
}

// Takes the first link in block.links() that covers p. The token starts at p but takes the link's
// full length, wherever p falls inside the link.
std::optional<JbnTextToken> link_token_at(const TextBlock& block, uint64_t p) {
  for (const Link& l : block.links()) {
    if (l.offset <= p && p < l.offset + l.length) return link_token(l, p);
  }
  return std::nullopt;
}

JbnTextToken link_token(const Link& l, uint64_t p) {
  JbnTextToken t = make_token(p, l.length, TokenType::LINK_PARSED_TEXT, ProcessType::LINK_PARSED_TEXT);
  t.hou_link = Box<Link>(l);
  return t;
}

// A quick test before any lookup: besides the configured index, の and 列 start the two built-in
// words.
bool could_start_suffix_word(const WordIndex& suffix_index, char32_t c) {
  return suffix_index.may_start(c) || c == U'の' || c == U'列';
}

// Configured words are tried first, in lookup order, and the first whose full text prefixes the
// rest of the text wins. Only if none matches are the built-ins tried. linked_length equals the
// length only for a configured word with curr_suffix_flag set, and is 0 otherwise. Every token is
// tagged Honsoku.
std::optional<JbnTextToken> suffix_word_token(const TextBlock& block, uint64_t p, bool curr_suffix_flag,
                                              const WordIndex& suffix_index,
                                              const std::vector<std::string>& suffix_words,
                                              const std::vector<uint64_t>& offsets) {
  std::string_view r = text_from_char(block.text(), p, offsets);
  if (r.empty()) return std::nullopt;
  std::string_view word;
  bool configured = false;
  for (uint32_t k : word_index::lookup(suffix_index, r)) {
    if (k < suffix_words.size() && r.substr(0, suffix_words[k].size()) == suffix_words[k]) {
      word = suffix_words[k];
      configured = true;
      break;
    }
  }
  if (!configured) {
    for (std::string_view builtin : {std::string_view("の表"), std::string_view("列記以外の部分")}) {
      if (r.substr(0, builtin.size()) == builtin) {
        word = builtin;
        break;
      }
    }
  }
  if (word.empty()) return std::nullopt;
  const uint64_t len = halvren::char_count(word);
  JbnTextToken t = make_token(p, len, TokenType::TADASHIGAKI, ProcessType::TADASHIGAKI);
  t.linked_length = configured && curr_suffix_flag ? len : 0;
  t.poskey_soz_bunrui = halvren::DanrakuInfo::Honsoku;
  return t;
}

// The appendix, table and form scans differ only in the regex and the DanrakuInfo tag.
std::optional<std::vector<JbnTextToken>> scan_appendix_tokens(const TextBlock& block,
                                                              const std::vector<JbnTextToken>& found,
                                                              const std::vector<uint64_t>& offsets) {
  return scan(block, found, offsets, appendix_regex(), halvren::DanrakuInfo::Furoku);
}
std::optional<std::vector<JbnTextToken>> scan_table_tokens(const TextBlock& block,
                                                           const std::vector<JbnTextToken>& found,
                                                           const std::vector<uint64_t>& offsets) {
  return scan(block, found, offsets, appended_table_regex(), halvren::DanrakuInfo::Beppyou);
}
std::optional<std::vector<JbnTextToken>> scan_form_tokens(const TextBlock& block,
                                                          const std::vector<JbnTextToken>& found,
                                                          const std::vector<uint64_t>& offsets) {
  return scan(block, found, offsets, form_regex(), halvren::DanrakuInfo::Youshiki);
}

}  // namespace tovil_core
