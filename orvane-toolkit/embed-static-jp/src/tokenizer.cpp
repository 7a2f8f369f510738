/*
 * Reads a tokenizer.json into a pipeline and runs it. from_json parses the normalizer,
 * pre-tokenizer, model, decoder, added tokens, truncation and padding into an Impl, and refuses
 * unsupported normalizer, pre-tokenizer and model types at load time. Encoding first cuts added
 * tokens out of the raw text. Each gap between them then goes through the normalizer, the
 * pre-tokenizer and one model (BPE, WordPiece, Unigram or a whole-word lookup), which append ids
 * and, on request, token strings. The two stages that can grow text share one byte limit derived
 * from the gap's length. Decoding maps ids back to token strings and runs them through the decoder
 * chain before joining them.
 */
#include "orvane_embed_static_jp/tokenizer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>

#include "bpe.h"
#include "byte_level.h"
#include "common/json/reader.h"
#include "common/json/value.h"
#include "json_fields.h"
#include "kovo_fs/regular_file.h"
#include "kovo_unicode/utf.h"
#include "onig_pattern.h"
#include "vocab_trie.h"
#include "orvane_core/text.h"

namespace orvane {
namespace {

using kovo::json::Value;
using kovo::unicode::append_utf8;
using kovo::unicode::decode_utf8;
using tokenizer_json::bool_field;
using tokenizer_json::field;
using tokenizer_json::str_field;

// tokenizer.json files over 256 MiB are refused when the file is read.
constexpr std::uint64_t kMaxTokenizerFileBytes = std::uint64_t{256} << 20;
// Default word length in characters for WordPiece; a longer word becomes the unknown token as a
// whole.
constexpr std::size_t kMaxWordpieceChars = 100;
// An unknown character in Unigram scores this much below the lowest vocabulary score, so it costs
// more than any single known piece.
constexpr double kUnknownPenalty = 10.0;
// A normalizer or pre-tokenizer from the file may grow a text without end
// (a Sequence of Replace steps that each double a character takes a few
// bytes to 2^24 times their size). Each of the two may make a text at most
// this many times its length, plus a little for what a step puts before a
// tiny text; past that the text fails alone.
constexpr std::size_t kMaxTextGrowth = 16;
constexpr std::size_t kTextGrowthSlack = 64;

// A 10-byte text may grow to 10 × 16 + 64 = 224 bytes.
std::size_t growth_bound(std::size_t bytes) { return bytes * kMaxTextGrowth + kTextGrowthSlack; }

// The message gives the text's length before the stage ran, for example "a text of 10 bytes past
// 224 bytes".
CoreError grew_too_far(std::string_view stage, std::size_t bytes) {
  return CoreError::embed("tokenizer: the " + std::string(stage) + " grew a text of " + std::to_string(bytes) +
                          " bytes past " + std::to_string(growth_bound(bytes)) + " bytes (" +
                          std::to_string(kMaxTextGrowth) + " times its length)");
}

// Decodes UTF-8 into code points so that the models can step through characters instead of bytes.
std::u32string to_u32(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(decode_utf8(s, pos));
  return out;
}
std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// --- Normalizers -----------------------------------------------------------

struct Normalizer {
  // The type picks which of the fields below are used; the others keep their defaults.
  std::string type;
  std::string pattern, content;  // Replace (string pattern), Prepend
  std::shared_ptr<OnigPattern> regex;  // Replace (regex pattern)
  bool left = true, right = true;  // Strip
  bool clean_text = true, chinese = true, lowercase = true, strip_accents = true;  // BertNormalizer
  // Used only by Sequence, and applied in order.
  std::vector<Normalizer> children;
};

// Drops nonspacing marks, so after NFD a letter followed by a combining accent keeps only the
// letter.
std::string strip_marks(std::string_view decomposed) {
  std::string out;
  for (std::size_t pos = 0; pos < decomposed.size();) {
    char32_t c = decode_utf8(decomposed, pos);
    if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) append_utf8(out, c);
  }
  return out;
}

// A step whose growth the file sets (Replace, Prepend); false once the text
// would pass `limit` bytes, before it is built.
bool grow(const Normalizer& n, std::string& s, std::size_t limit) {
  // Prepend adds nothing to an empty text. limit - min(limit, size) is the room that is left, and
  // it is zero rather than wrapping when the text is already past the limit.
  if (n.type == "Prepend") {
    if (s.empty()) return true;
    if (n.content.size() > limit - std::min(limit, s.size())) return false;
    s = n.content + s;
    return true;
  }
  std::string out;
  std::size_t pos = 0;
  // put copies the text before a match plus the replacement, then reports whether out is still
  // within the limit, so that building stops as soon as it passes.
  auto put = [&](std::size_t from, std::size_t to) {
    out.append(s, from, to - from);
    out += n.content;
    return out.size() <= limit;
  };
  // Regex matches come non-empty and left to right, so pos only ever moves forward.
  if (n.regex) {
    for (auto [b, e] : n.regex->matches(s)) {
      if (!put(pos, b)) return false;
      pos = e;
    }
  } else if (!n.pattern.empty()) {
    // Matches do not overlap: in "aaa" the pattern "aa" replaces only the first pair, and the last
    // "a" is kept by the append below.
    for (std::size_t at; (at = s.find(n.pattern, pos)) != std::string::npos; pos = at + n.pattern.size())
      if (!put(pos, at)) return false;
  } else {
    // A Replace with no pattern leaves the text as it is.
    return true;
  }
  out.append(s, pos);
  s = std::move(out);
  return s.size() <= limit;
}

std::string apply_fixed(const Normalizer& n, std::string s);

// The text through the normalizer; false once a step makes it longer than
// `limit` bytes.
bool apply(const Normalizer& n, std::string& s, std::size_t limit) {
  // Children run in order, each on the text the one before produced, all under the same limit; an
  // empty Sequence leaves the text unchanged.
  if (n.type == "Sequence") {
    for (const auto& c : n.children)
      if (!apply(c, s, limit)) return false;
    return true;
  }
  if (n.type == "Replace" || n.type == "Prepend") return grow(n, s, limit);
  s = apply_fixed(n, std::move(s));
  // The fixed steps run in full first and their result is checked afterwards, since their growth
  // is bounded by the Unicode tables.
  return s.size() <= limit;
}

// The steps whose growth the Unicode tables bound.
std::string apply_fixed(const Normalizer& n, std::string s) {
  if (n.type == "NFKC") return nfkc(s);
  if (n.type == "NFC") return nfc(s);
  if (n.type == "NFD") return nfd(s);
  if (n.type == "NFKD") return nfkd(s);
  if (n.type == "Lowercase") return to_lower_full(s);
  // Leading space is trimmed first. Trailing space is then cut by finding where trim_white_space's
  // result ends, so leading space survives when left is false.
  if (n.type == "Strip") {
    std::string_view v = s;
    if (n.left) v = kovo::unicode::trim_leading_white_space(v);
    if (n.right) {
      std::string_view t = kovo::unicode::trim_white_space(v);
      v = v.substr(0, (t.data() - v.data()) + t.size());
    }
    return std::string(v);
  }
  if (n.type == "BertNormalizer") {
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
      char32_t c = decode_utf8(s, pos);
      if (n.clean_text) {
        // clean_text drops NUL and U+FFFD, turns tab, newline, carriage return and other white
        // space into a plain space, and drops other control characters.
        if (c == 0 || c == 0xFFFD) continue;
        if (c == '\t' || c == '\n' || c == '\r' || kovo::unicode::is_white_space(c)) c = ' ';
        else if (u_iscntrl(static_cast<UChar32>(c))) continue;
      }
      // Ideographs in the listed ranges get a space on each side, so that white-space splitting
      // later makes each of them a word of its own.
      const bool cjk = (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
                       (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
      if (n.chinese && cjk) {
        out.push_back(' ');
        append_utf8(out, c);
        out.push_back(' ');
      } else {
        append_utf8(out, c);
      }
    }
    // Accents are stripped by decomposing and then dropping the marks, after the spacing above;
    // lowercasing comes last.
    if (n.strip_accents) out = strip_marks(nfd(out));
    if (n.lowercase) out = to_lower_full(out);
    return out;
  }
  // Other types pass the text through unchanged; read_normalizer has already refused any type that
  // is not handled above.
  return s;
}

// --- Pre-tokenizers --------------------------------------------------------

struct PreTokenizer {
  std::string type;
  std::shared_ptr<OnigPattern> regex;
  std::string split_string, behavior = "Isolated", replacement = "\xE2\x96\x81", prepend = "always";
  // invert is for Split, individual_digits for Digits, split for Metaspace.
  bool invert = false, individual_digits = false, split = true;
  bool add_prefix_space = true;  // ByteLevel
  std::vector<PreTokenizer> children;
};

enum class Behaviour { Removed, Isolated, MergedWithPrevious, MergedWithNext };

// A missing or unknown behaviour name falls back to Isolated.
Behaviour behaviour_of(const std::string& b) {
  if (b == "Removed") return Behaviour::Removed;
  if (b == "MergedWithPrevious") return Behaviour::MergedWithPrevious;
  if (b == "MergedWithNext") return Behaviour::MergedWithNext;
  return Behaviour::Isolated;
}

// Splits `s` at the matched ranges with the given behaviour.
void split_at(std::string_view s, const std::vector<std::pair<std::size_t, std::size_t>>& ranges, Behaviour b,
              std::vector<std::string>& out) {
  // parts lists gaps and matches in text order. The ranges have to be sorted and must not overlap,
  // as the matches and character runs passed in are.
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, bool>> parts;  // (range, is_match)
  std::size_t pos = 0;
  for (auto [mb, me] : ranges) {
    if (mb > pos) parts.push_back({{pos, mb}, false});
    parts.push_back({{mb, me}, true});
    pos = me;
  }
  if (pos < s.size()) parts.push_back({{pos, s.size()}, false});
  // pending gathers gap text, and for MergedWithNext the last match, until the next match decides
  // where it goes. For "a-b" with the match "-": Isolated gives "a", "-", "b"; Removed gives "a",
  // "b"; MergedWithPrevious gives "a-", "b"; MergedWithNext gives "a", "-b".
  std::string pending;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto [range, is_match] = parts[i];
    std::string text(s.substr(range.first, range.second - range.first));
    if (!is_match) {
      pending += text;
      continue;
    }
    switch (b) {
      case Behaviour::Removed:
        if (!pending.empty()) out.push_back(std::move(pending));
        pending.clear();
        break;
      case Behaviour::Isolated:
        if (!pending.empty()) out.push_back(std::move(pending));
        pending.clear();
        out.push_back(std::move(text));
        break;
      case Behaviour::MergedWithPrevious:
        // When pending is empty, the match is pushed on its own.
        out.push_back(pending + text);
        pending.clear();
        break;
      case Behaviour::MergedWithNext:
        if (!pending.empty()) out.push_back(std::move(pending));
        pending = std::move(text);
        break;
    }
  }
  // Text after the last match, or a match that is still held for MergedWithNext, becomes the final
  // piece.
  if (!pending.empty()) out.push_back(std::move(pending));
}

// With each false, adjacent characters of the class join into one range ("123" is one range); with
// each true, every character is its own range.
std::vector<std::pair<std::size_t, std::size_t>> char_class_ranges(std::string_view s, bool (*pred)(char32_t), bool each) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t begin = pos;
    char32_t c = decode_utf8(s, pos);
    if (!pred(c)) continue;
    if (!each && !out.empty() && out.back().second == begin) out.back().second = pos;
    else out.emplace_back(begin, pos);
  }
  return out;
}

bool is_punct(char32_t c) {
  // ASCII symbols count as punctuation here even where ICU classes them as symbols, for example
  // '$' and '+'.
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) return true;
  return u_ispunct(static_cast<UChar32>(c));
}
bool is_digit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }
bool is_space(char32_t c) { return kovo::unicode::is_white_space(c); }

bool pre_tokenize(const PreTokenizer& p, std::vector<std::string>& pieces, bool first_piece, std::size_t limit);

// The pieces of `s`, appended to `out`; false when a step that adds text
// (Metaspace, a Sequence) would pass `limit` bytes.
bool pre_tokenize_one(const PreTokenizer& p, const std::string& s, bool first, std::size_t limit,
                      std::vector<std::string>& out) {
  // Sequence runs each child over the whole list of pieces. first is passed down so that a
  // Metaspace child can tell the text's first piece from the rest.
  if (p.type == "Sequence") {
    std::vector<std::string> cur{s};
    for (const auto& c : p.children)
      if (!pre_tokenize(c, cur, first, limit)) return false;
    for (auto& piece : cur) out.push_back(std::move(piece));
    return true;
  }
  // Whitespace keeps only the matches of its fixed pattern, so the white space between them is
  // dropped.
  if (p.type == "Whitespace" || (p.type == "Split" && p.regex)) {
    auto ranges = p.regex->matches(s);
    if (p.type == "Whitespace") {
      for (auto [b, e] : ranges) out.emplace_back(s.substr(b, e - b));
      return true;
    }
    // invert makes the gaps between matches the ranges to split at: with a digit pattern, "ab12cd"
    // gives the ranges "ab" and "cd".
    if (p.invert) {
      std::vector<std::pair<std::size_t, std::size_t>> gaps;
      std::size_t pos = 0;
      for (auto [b, e] : ranges) {
        if (b > pos) gaps.emplace_back(pos, b);
        pos = e;
      }
      if (pos < s.size()) gaps.emplace_back(pos, s.size());
      ranges = std::move(gaps);
    }
    split_at(s, ranges, behaviour_of(p.behavior), out);
    return true;
  }
  if (p.type == "Split") {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // An empty split_string finds no ranges, so split_at returns the text whole when it is not
    // empty.
    for (std::size_t pos = 0; !p.split_string.empty();) {
      std::size_t at = s.find(p.split_string, pos);
      if (at == std::string::npos) break;
      ranges.emplace_back(at, at + p.split_string.size());
      pos = at + p.split_string.size();
    }
    split_at(s, ranges, behaviour_of(p.behavior), out);
    return true;
  }
  if (p.type == "WhitespaceSplit") {
    // Runs of white space are cut out: "a  b" gives "a" and "b".
    split_at(s, char_class_ranges(s, is_space, false), Behaviour::Removed, out);
    return true;
  }
  if (p.type == "BertPreTokenizer") {
    std::vector<std::string> words;
    split_at(s, char_class_ranges(s, is_space, false), Behaviour::Removed, words);
    // Splits on white space first, then isolates each punctuation character: "hi, there!" gives
    // "hi", ",", "there", "!".
    for (const auto& w : words) split_at(w, char_class_ranges(w, is_punct, true), Behaviour::Isolated, out);
    return true;
  }
  if (p.type == "Punctuation") {
    split_at(s, char_class_ranges(s, is_punct, true), behaviour_of(p.behavior), out);
    return true;
  }
  if (p.type == "Digits") {
    // With individual_digits false, "a123" gives "a" and "123"; with it true, "a", "1", "2", "3".
    split_at(s, char_class_ranges(s, is_digit, p.individual_digits), Behaviour::Isolated, out);
    return true;
  }
  if (p.type == "ByteLevel") {
    // Adds a leading space unless there is one already, so the first word takes the same
    // space-prefixed form as words later in the text.
    std::string spaced = p.add_prefix_space && !s.starts_with(' ') ? " " + s : s;
    const std::size_t from = out.size();
    if (p.regex) split_at(spaced, p.regex->matches(spaced), Behaviour::Isolated, out);
    else out.push_back(std::move(spaced));
    // Only the pieces this call added are rewritten; the entries of out before from come from
    // other input pieces.
    for (std::size_t i = from; i < out.size(); ++i) out[i] = byte_level_encode(out[i]);
    return true;
  }
  if (p.type == "Metaspace") {
    // A k-byte replacement adds k - 1 bytes per space, so the room left after the text and one
    // prepended replacement is divided by k - 1 instead of multiplying, which could wrap. With k =
    // 3, limit 100 and a 10-byte text: room 100 - 13 = 87, 87 / 2 = 43, so up to 43 spaces pass.
    const auto spaces = static_cast<std::size_t>(std::count(s.begin(), s.end(), ' '));
    // Each space becomes the replacement: count before building.
    if (p.replacement.size() > 1 &&
        spaces > (limit - std::min(limit, s.size() + p.replacement.size())) / (p.replacement.size() - 1))
      return false;
    std::string replaced;
    for (char c : s) {
      if (c == ' ') replaced += p.replacement;
      else replaced.push_back(c);
    }
    // prepend "always" prefixes every piece, "first" only the text's first piece, and any other
    // value none; a piece that already starts with the replacement is not prefixed again.
    const bool add = p.prepend == "always" || (p.prepend == "first" && first);
    if (add && !replaced.starts_with(p.replacement)) replaced = p.replacement + replaced;
    // An empty replacement leaves nothing to split at; searching for it would
    // find the same empty place for ever.
    if (!p.split || p.replacement.empty()) {
      out.push_back(std::move(replaced));
      return true;
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t pos = 0;;) {
      std::size_t at = replaced.find(p.replacement, pos);
      if (at == std::string::npos) break;
      ranges.emplace_back(at, at + p.replacement.size());
      pos = at + p.replacement.size();
    }
    // MergedWithNext keeps each replacement at the front of the word after it: with replacement R,
    // "RaRb" gives "Ra" and "Rb".
    split_at(replaced, ranges, Behaviour::MergedWithNext, out);
    return true;
  }
  // Other types pass the piece through as it is.
  out.push_back(s);
  return true;
}

// The pieces through the pre-tokenizer; false once they pass `limit`
// bytes, each piece counted as at least one (empty pieces cost memory too).
bool pre_tokenize(const PreTokenizer& p, std::vector<std::string>& pieces, bool first_piece, std::size_t limit) {
  // first_piece holds only for index 0. Counting each piece as at least one byte also bounds how
  // many empty pieces a step can make.
  std::vector<std::string> out;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t from = out.size();
    if (!pre_tokenize_one(p, pieces[i], first_piece && i == 0, limit, out)) return false;
    for (std::size_t j = from; j < out.size(); ++j) bytes += std::max<std::size_t>(1, out[j].size());
    if (bytes > limit) return false;
  }
  pieces = std::move(out);
  return true;
}

// --- Models ------------------------------------------------------------------

struct Model {
  std::string type;
  std::unordered_map<std::string, std::uint32_t> vocab;
  // Indexed by id, which for Unigram is the entry's position in the vocab array.
  std::vector<double> scores;  // Unigram, by id
  // Unset when the file names no unknown token that is present in the vocabulary.
  std::optional<std::uint32_t> unk;
  std::string prefix = "##";
  std::size_t max_chars = kMaxWordpieceChars;
  VocabTrie trie;  // WordPiece and Unigram pieces
  // The lowest Unigram score, the base of the unknown-character penalty.
  double min_score = 0;
  // Set only for BPE; in that case the other fields stay unused and encoding goes through
  // bpe_encode.
  std::optional<BpeModel> bpe;
};

// Greedy longest match from the left: with the pieces "un", "##aff" and "##able", "unaffable"
// gives "un", "##aff", "##able". If any position has no piece, the whole word becomes the unknown
// token and the pieces found so far are dropped.
void wordpiece(const Model& m, const std::string& word, std::vector<std::uint32_t>& ids, std::vector<std::string>* toks) {
  auto unk = [&] {
    if (m.unk) {
      ids.push_back(*m.unk);
      if (toks) toks->push_back("[UNK]");
    }
  };
  const std::u32string chars = to_u32(word);
  if (chars.size() > m.max_chars) return unk();
  // The trie node after the prefix, shared by every piece but the first. When no vocabulary entry
  // begins with the prefix it is empty, and a word that needs a second piece becomes unknown.
  const std::optional<std::uint32_t> continuing = m.trie.walk(VocabTrie::kRoot, to_u32(m.prefix));
  std::vector<std::uint32_t> found;
  std::vector<std::string> found_toks;
  for (std::size_t start = 0; start < chars.size();) {
    // The longest piece from `start`, with the prefix in front after the first.
    std::optional<std::uint32_t> node = start > 0 ? continuing : std::optional<std::uint32_t>(VocabTrie::kRoot);
    std::size_t end = start;
    std::optional<std::uint32_t> id;
    for (std::size_t i = start; node && i < chars.size(); ++i) {
      node = m.trie.step(*node, chars[i]);
      if (node && m.trie.id(*node)) id = m.trie.id(*node), end = i + 1;
    }
    // Nothing is appended when the model has no unknown id.
    if (!id) return unk();
    found.push_back(*id);
    if (toks) found_toks.push_back((start > 0 ? m.prefix : "") + to_utf8(chars.substr(start, end - start)));
    start = end;
  }
  // Pieces are appended only once the whole word has been covered.
  ids.insert(ids.end(), found.begin(), found.end());
  if (toks) toks->insert(toks->end(), found_toks.begin(), found_toks.end());
}

// Viterbi over character positions: best[i] is the highest total score of a split of the first i
// characters, from[i] is where its last span starts, and id_at[i] is that span's id, or none for
// an unknown character.
void unigram(const Model& m, const std::string& word, std::vector<std::uint32_t>& ids, std::vector<std::string>* toks) {
  const std::u32string chars = to_u32(word);
  const std::size_t n = chars.size();
  const double unk_score = m.min_score - kUnknownPenalty;
  std::vector<double> best(n + 1, -std::numeric_limits<double>::infinity());
  std::vector<std::size_t> from(n + 1, 0);
  std::vector<std::optional<std::uint32_t>> id_at(n + 1);
  best[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Positions that no split reaches are skipped.
    if (std::isinf(best[i])) continue;
    bool any = false;
    std::optional<std::uint32_t> node = VocabTrie::kRoot;
    for (std::size_t len = 1; i + len <= n; ++len) {
      node = m.trie.step(*node, chars[i + len - 1]);
      if (!node) break;
      const auto id = m.trie.id(*node);
      if (!id) continue;
      // any records whether a one-character piece starts at i; if none does, the character may be
      // covered by an unknown step below.
      if (len == 1) any = true;
      const double s = best[i] + m.scores[*id];
      if (s > best[i + len]) best[i + len] = s, from[i + len] = i, id_at[i + len] = *id;
    }
    // With a lowest score of -12, each unknown character scores -12 - 10 = -22.
    if (!any && best[i] + unk_score > best[i + 1]) best[i + 1] = best[i] + unk_score, from[i + 1] = i, id_at[i + 1] = std::nullopt;
  }
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // Each reached position reaches the next one through a one-character piece or the unknown step,
  // so best[n] is reached and the backtrack ends at 0; an empty word gives no spans.
  for (std::size_t end = n; end > 0; end = from[end]) spans.emplace_back(from[end], end);
  std::reverse(spans.begin(), spans.end());
  bool last_unk = false;
  for (auto [b, e] : spans) {
    auto id = id_at[e];
    if (!id) {
      // A run of unknown characters gives one unknown id, whose token text is only the run's first
      // character; with no unknown id, unknown spans are dropped.
      if (last_unk || !m.unk) continue;  // consecutive unknowns fuse into one
      ids.push_back(*m.unk);
      if (toks) toks->push_back(to_utf8(chars.substr(b, e - b)));
      last_unk = true;
      continue;
    }
    last_unk = false;
    ids.push_back(*id);
    if (toks) toks->push_back(to_utf8(chars.substr(b, e - b)));
  }
}

// --- Decoders ----------------------------------------------------------------

struct Decoder {
  std::string type;
  std::string pattern, content;  // Replace
  char32_t strip = ' ';          // Strip
  // The most copies of strip removed from the front and from the back.
  std::size_t strip_start = 0, strip_stop = 0;
  std::vector<Decoder> children;
};

// Runs of "<0xHH>" tokens become the text their bytes spell; a run that is
// no valid UTF-8 gives one U+FFFD per byte.
std::vector<std::string> decode_byte_fallback(const std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  std::string run;
  std::size_t run_tokens = 0;
  auto flush = [&] {
    if (run_tokens == 0) return;
    if (kovo::unicode::is_valid_utf8(run)) {
      out.push_back(std::move(run));
    } else {
      for (std::size_t i = 0; i < run_tokens; ++i) out.emplace_back("\xEF\xBF\xBD");
    }
    run.clear();
    run_tokens = 0;
  };
  for (const auto& t : tokens) {
    // Only tokens of exactly six bytes, shaped "<0x", two hex digits and ">", join a run; any
    // other token ends the run and passes through unchanged. Three such tokens whose bytes form
    // one valid character become one string, while a lone "<0xFF>" gives one replacement
    // character.
    int hi = t.size() == 6 && t.starts_with("<0x") && t.back() == '>' ? kovo::unicode::hex_digit_value(t[3]) : -1;
    int lo = hi >= 0 ? kovo::unicode::hex_digit_value(t[4]) : -1;
    if (lo < 0) {
      flush();
      out.push_back(t);
      continue;
    }
    run.push_back(static_cast<char>(hi * 16 + lo));
    ++run_tokens;
  }
  flush();
  return out;
}

// Removes at most start copies of c from the front and stop from the back: "__a_" with start 1 and
// stop 5 gives "_a".
std::string strip_chars(const std::string& t, char32_t c, std::size_t start, std::size_t stop) {
  const std::u32string chars = to_u32(t);
  std::size_t b = 0, e = chars.size();
  while (b < e && b < start && chars[b] == c) ++b;
  while (e > b && chars.size() - e < stop && chars[e - 1] == c) --e;
  return to_utf8(std::u32string_view(chars).substr(b, e - b));
}

Result<std::vector<std::string>> decode_with(const Decoder& d, std::vector<std::string> tokens) {
  // Each child works on the tokens the one before produced.
  if (d.type == "Sequence") {
    for (const auto& c : d.children) {
      auto next = decode_with(c, std::move(tokens));
      if (!next) return next.error();
      tokens = std::move(next.value());
    }
    return tokens;
  }
  // All tokens are joined first, because one character's bytes may be spread over several tokens;
  // sanitize_utf8 then deals with byte runs that are not valid UTF-8.
  if (d.type == "ByteLevel") {
    std::string joined;
    for (const auto& t : tokens) joined += t;
    return std::vector<std::string>{kovo::unicode::sanitize_utf8(byte_level_decode(joined))};
  }
  if (d.type == "ByteFallback") return decode_byte_fallback(tokens);
  if (d.type == "Fuse") {
    std::string joined;
    for (const auto& t : tokens) joined += t;
    return std::vector<std::string>{std::move(joined)};
  }
  // Replaces non-overlapping occurrences in each token; an empty pattern leaves the tokens
  // unchanged.
  if (d.type == "Replace") {
    for (auto& t : tokens) {
      std::string out;
      for (std::size_t pos = 0;;) {
        std::size_t at = d.pattern.empty() ? std::string::npos : t.find(d.pattern, pos);
        out.append(t, pos, at == std::string::npos ? std::string::npos : at - pos);
        if (at == std::string::npos) break;
        out += d.content;
        pos = at + d.pattern.size();
      }
      t = std::move(out);
    }
    return tokens;
  }
  if (d.type == "Strip") {
    for (auto& t : tokens) t = strip_chars(t, d.strip, d.strip_start, d.strip_stop);
    return tokens;
  }
  // Unsupported decoder types fail here, at decode time.
  return CoreError::embed("tokenizer: unsupported decoder type " + d.type);
}

}  // namespace

struct Tokenizer::Impl {
  std::optional<Normalizer> normalizer;
  std::optional<PreTokenizer> pre_tokenizer;
  Model model;
  std::optional<Decoder> decoder;
  // Added tokens override vocabulary strings with the same id.
  std::unordered_map<std::uint32_t, std::string> tokens_by_id;  // vocab and added tokens
  // Longest first, so at each position the longest added token that matches wins.
  std::vector<std::pair<std::string, std::uint32_t>> added;  // longest first
  std::optional<std::size_t> truncation;
  // Longest pads every sequence up to the longest in the batch (and at least pad_length); Fixed
  // pads up to pad_length. Neither shortens a sequence.
  enum class Padding { None, Longest, Fixed } padding = Padding::None;
  std::size_t pad_length = 0;
  std::uint32_t pad_id = 0;

  Status encode(std::string_view text, std::vector<std::uint32_t>& ids, std::vector<std::string>* toks) const {
    // Added tokens are cut out of the raw text first; the pieces between them
    // go through normalisation, pre-tokenisation and the model.
    std::size_t start = 0, pos = 0;
    bool first = true;
    Status failed = ok_status();
    // flush runs text[start, end) through the pipeline. Once a step has failed it does nothing, so
    // the first error is the one that is kept.
    auto flush = [&](std::size_t end) {
      if (end <= start || !failed) return;
      std::string piece(text.substr(start, end - start));
      // One limit, taken from the raw gap's length, bounds both the normalizer and the
      // pre-tokenizer.
      const std::size_t limit = growth_bound(piece.size());
      if (normalizer && !apply(*normalizer, piece, limit)) {
        failed = grew_too_far("normalizer", end - start);
        return;
      }
      std::vector<std::string> words{std::move(piece)};
      if (pre_tokenizer && !pre_tokenize(*pre_tokenizer, words, first, limit)) {
        failed = grew_too_far("pre-tokenizer", end - start);
        return;
      }
      // Cleared after the first gap that is processed, so a Metaspace "first" prepend reaches only
      // that gap.
      first = false;
      for (const auto& w : words) {
        if (w.empty()) continue;
        if (model.bpe) {
          // A BPE failure ends this gap; failed stays set, so later flushes return at once.
          if (failed = bpe_encode(*model.bpe, w, ids, toks); !failed) return;
        } else if (model.type == "WordPiece") {
          wordpiece(model, w, ids, toks);
        } else if (model.type == "Unigram") {
          unigram(model, w, ids, toks);
        } else {
          // The whole-word lookup (WordLevel): a word missing from the vocabulary gets the unknown
          // id when there is one, and its token text is the word either way.
          auto it = model.vocab.find(w);
          if (it != model.vocab.end()) ids.push_back(it->second);
          else if (model.unk) ids.push_back(*model.unk);
          if (toks) toks->push_back(w);
        }
      }
    };
    while (pos < text.size()) {
      bool hit = false;
      // At each byte every added token is tried: in "a<s>b" with added token "<s>", "a" is
      // flushed, the id is pushed, and "b" is flushed at the end.
      for (const auto& [content, id] : added) {
        if (!content.empty() && text.substr(pos, content.size()) == content) {
          flush(pos);
          ids.push_back(id);
          if (toks) toks->push_back(content);
          pos += content.size();
          start = pos;
          hit = true;
          break;
        }
      }
      if (!hit) ++pos;
    }
    flush(text.size());
    // A failure is returned before truncation, leaving ids holding whatever was appended before
    // it.
    if (!failed) return failed;
    // Truncation applies to all ids, added tokens included, and only to ids.
    if (truncation && ids.size() > *truncation) ids.resize(*truncation);
    return ok_status();
  }
};

namespace {

Result<Normalizer> read_normalizer(const Value& v) {
  Normalizer n;
  n.type = str_field(v, "type");
  if (n.type == "Sequence") {
    const Value* list = field(v, "normalizers");
    // A Sequence whose list is missing has no children, so it leaves the text unchanged.
    if (list && list->is_array())
      for (const auto& c : list->as_array()) {
        auto child = read_normalizer(c);
        if (!child) return child.error();
        n.children.push_back(std::move(child.value()));
      }
    return n;
  }
  if (n.type == "Replace") {
    const Value* pattern = field(v, "pattern");
    n.content = str_field(v, "content");
    // A Regex pattern takes precedence over a String pattern.
    if (const Value* re_text = pattern ? field(*pattern, "Regex") : nullptr; re_text && re_text->is_string()) {
      auto re = OnigPattern::compile(re_text->as_string());
      if (!re) return re.error();
      n.regex = re.value();
      return n;
    }
    // A missing or empty String is refused, since it would match nowhere.
    if (!pattern || str_field(*pattern, "String").empty())
      return CoreError::embed("tokenizer: Replace normalizer without a String or Regex pattern");
    n.pattern = str_field(*pattern, "String");
    return n;
  }
  if (n.type == "Prepend") {
    n.content = str_field(v, "prepend");
    return n;
  }
  if (n.type == "Strip") {
    n.left = bool_field(v, "strip_left", true);
    n.right = bool_field(v, "strip_right", true);
    return n;
  }
  if (n.type == "BertNormalizer") {
    n.clean_text = bool_field(v, "clean_text", true);
    n.chinese = bool_field(v, "handle_chinese_chars", true);
    n.lowercase = bool_field(v, "lowercase", true);
    // strip_accents defaults to whatever lowercase is.
    n.strip_accents = bool_field(v, "strip_accents", n.lowercase);
    return n;
  }
  if (n.type == "NFC" || n.type == "NFD" || n.type == "NFKC" || n.type == "NFKD" || n.type == "Lowercase") return n;
  return CoreError::embed("tokenizer: unsupported normalizer type " + n.type);
}

Result<PreTokenizer> read_pre_tokenizer(const Value& v) {
  PreTokenizer p;
  p.type = str_field(v, "type");
  if (p.type == "Sequence") {
    const Value* list = field(v, "pretokenizers");
    if (list && list->is_array())
      for (const auto& c : list->as_array()) {
        auto child = read_pre_tokenizer(c);
        if (!child) return child.error();
        p.children.push_back(std::move(child.value()));
      }
    return p;
  }
  if (p.type == "Whitespace") {
    // Whitespace compiles its own fixed pattern: runs of word characters, or runs of other
    // non-space characters.
    auto re = OnigPattern::compile(R"(\w+|[^\w\s]+)");
    if (!re) return re.error();
    p.regex = re.value();
    return p;
  }
  if (p.type == "Split") {
    p.behavior = str_field(v, "behavior", "Isolated");
    p.invert = bool_field(v, "invert", false);
    const Value* pattern = field(v, "pattern");
    if (!pattern) return CoreError::embed("tokenizer: Split without pattern");
    if (const Value* re_text = field(*pattern, "Regex"); re_text && re_text->is_string()) {
      auto re = OnigPattern::compile(re_text->as_string());
      if (!re) return re.error();
      p.regex = re.value();
    } else {
      // A pattern with neither a Regex nor a String leaves split_string empty, which splits
      // nowhere.
      p.split_string = str_field(*pattern, "String");
    }
    return p;
  }
  if (p.type == "Metaspace") {
    p.replacement = str_field(v, "replacement", "\xE2\x96\x81");
    // prepend_scheme wins; without it, the older add_prefix_space maps true to "always" and false
    // to "never".
    p.prepend = str_field(v, "prepend_scheme", bool_field(v, "add_prefix_space", true) ? "always" : "never");
    p.split = bool_field(v, "split", true);
    return p;
  }
  if (p.type == "Digits") {
    p.individual_digits = bool_field(v, "individual_digits", false);
    return p;
  }
  if (p.type == "ByteLevel") {
    p.add_prefix_space = bool_field(v, "add_prefix_space", true);
    // With use_regex false, regex stays null and the whole text becomes one piece before the byte
    // mapping.
    if (bool_field(v, "use_regex", true)) {
      auto re = OnigPattern::compile(std::string(kByteLevelSplitPattern));
      if (!re) return re.error();
      p.regex = re.value();
    }
    return p;
  }
  if (p.type == "Punctuation") {
    p.behavior = str_field(v, "behavior", "Isolated");
    return p;
  }
  if (p.type == "WhitespaceSplit" || p.type == "BertPreTokenizer") return p;
  return CoreError::embed("tokenizer: unsupported pre_tokenizer type " + p.type);
}

// Decoders matter only to decode, so an unknown one is kept and refused
// there, not at load time.
Decoder read_decoder(const Value& v) {
  Decoder d;
  d.type = str_field(v, "type");
  if (d.type == "Sequence") {
    if (const Value* list = field(v, "decoders"); list && list->is_array())
      for (const auto& c : list->as_array()) d.children.push_back(read_decoder(c));
  } else if (d.type == "Replace") {
    if (const Value* pattern = field(v, "pattern")) d.pattern = str_field(*pattern, "String");
    d.content = str_field(v, "content");
  } else if (d.type == "Strip") {
    // Only the first character of content is used, and a space is the default.
    const std::string content = str_field(v, "content", " ");
    std::size_t at = 0;
    if (!content.empty()) d.strip = decode_utf8(content, at);
    if (const Value* n = field(v, "start"); n && n->kind() == Value::Kind::kUnsigned) d.strip_start = n->as_unsigned();
    if (const Value* n = field(v, "stop"); n && n->kind() == Value::Kind::kUnsigned) d.strip_stop = n->as_unsigned();
  }
  return d;
}

Result<Model> read_model(const Value& v) {
  Model m;
  m.type = str_field(v, "type");
  const Value* vocab = field(v, "vocab");
  // WordPiece and WordLevel read the vocabulary the same way; both build the trie, but only
  // WordPiece walks it.
  if (m.type == "WordPiece" || m.type == "WordLevel") {
    if (!vocab || !vocab->is_object()) return CoreError::embed("tokenizer: model without vocab");
    for (const auto& [token, id] : vocab->as_object()) {
      // Ids have to be unsigned and fit 32 bits.
      if (id.kind() != Value::Kind::kUnsigned || id.as_unsigned() > UINT32_MAX)
        return CoreError::embed("tokenizer: bad vocab id for " + token);
      m.vocab.emplace(token, static_cast<std::uint32_t>(id.as_unsigned()));
      m.trie.insert(to_u32(token), static_cast<std::uint32_t>(id.as_unsigned()));
    }
    // The unknown token is set only when its name is in the vocabulary.
    auto unk = m.vocab.find(str_field(v, "unk_token", "[UNK]"));
    if (unk != m.vocab.end()) m.unk = unk->second;
    m.prefix = str_field(v, "continuing_subword_prefix", "##");
    if (const Value* max = field(v, "max_input_chars_per_word"); max && max->kind() == Value::Kind::kUnsigned)
      m.max_chars = max->as_unsigned();
    return m;
  }
  if (m.type == "BPE") {
    auto bpe = read_bpe_model(v);
    if (!bpe) return bpe.error();
    m.bpe = std::move(bpe.value());
    return m;
  }
  if (m.type == "Unigram") {
    if (!vocab || !vocab->is_array()) return CoreError::embed("tokenizer: model without vocab");
    // Starting at infinity lets the first score replace it; an empty vocabulary resets it to 0
    // below.
    m.min_score = std::numeric_limits<double>::infinity();
    for (const auto& entry : vocab->as_array()) {
      if (!entry.is_array() || entry.as_array().size() != 2 || !entry.as_array()[0].is_string() ||
          !entry.as_array()[1].is_number())
        return CoreError::embed("tokenizer: bad unigram vocab entry");
      // Unigram ids are positions in the vocab array.
      const auto id = static_cast<std::uint32_t>(m.scores.size());
      const std::string& token = entry.as_array()[0].as_string();
      m.vocab.emplace(token, id);
      m.trie.insert(to_u32(token), id);
      m.scores.push_back(entry.as_array()[1].as_double());
      m.min_score = std::min(m.min_score, m.scores.back());
    }
    if (m.scores.empty()) m.min_score = 0;
    // unk_id is ignored unless it is an index within the vocabulary.
    if (const Value* unk = field(v, "unk_id"); unk && unk->kind() == Value::Kind::kUnsigned && unk->as_unsigned() < m.scores.size())
      m.unk = static_cast<std::uint32_t>(unk->as_unsigned());
    return m;
  }
  return CoreError::embed("tokenizer: unsupported model type " + m.type);
}

}  // namespace

Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

Result<Tokenizer> Tokenizer::from_json(std::string_view json) {
  kovo::json::Reader reader(json);
  Value root;
  if (!reader.read_value(root) || !reader.finish() || !root.is_object())
    return CoreError::embed("tokenizer: tokenizer.json is not a JSON object");
  auto impl = std::make_unique<Impl>();
  if (const Value* n = field(root, "normalizer")) {
    auto normalizer = read_normalizer(*n);
    if (!normalizer) return normalizer.error();
    impl->normalizer = std::move(normalizer.value());
  }
  if (const Value* p = field(root, "pre_tokenizer")) {
    auto pre = read_pre_tokenizer(*p);
    if (!pre) return pre.error();
    impl->pre_tokenizer = std::move(pre.value());
  }
  const Value* model = field(root, "model");
  if (!model) return CoreError::embed("tokenizer: no model");
  auto m = read_model(*model);
  if (!m) return m.error();
  impl->model = std::move(m.value());
  // The id-to-token map is built from whichever vocabulary the model holds, BPE's or the others'.
  for (const auto& [token, id] : impl->model.bpe ? impl->model.bpe->vocab : impl->model.vocab)
    impl->tokens_by_id.emplace(id, token);
  if (const Value* d = field(root, "decoder")) impl->decoder = read_decoder(*d);
  if (const Value* added = field(root, "added_tokens"); added && added->is_array()) {
    for (const auto& t : added->as_array()) {
      const Value* id = field(t, "id");
      // Entries without an unsigned id are skipped.
      if (!id || id->kind() != Value::Kind::kUnsigned) continue;
      impl->added.emplace_back(str_field(t, "content"), static_cast<std::uint32_t>(id->as_unsigned()));
      impl->tokens_by_id.insert_or_assign(static_cast<std::uint32_t>(id->as_unsigned()), str_field(t, "content"));
    }
    // stable_sort keeps file order among added tokens of equal length.
    std::stable_sort(impl->added.begin(), impl->added.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  }
  if (const Value* t = field(root, "truncation"))
    if (const Value* max = field(*t, "max_length"); max && max->kind() == Value::Kind::kUnsigned)
      impl->truncation = max->as_unsigned();
  if (const Value* p = field(root, "padding")) {
    // Any padding object turns on Longest, unless its strategy gives a Fixed length.
    impl->padding = Impl::Padding::Longest;
    if (const Value* strategy = field(*p, "strategy"); strategy && strategy->is_object())
      if (const Value* fixed = field(*strategy, "Fixed"); fixed && fixed->kind() == Value::Kind::kUnsigned) {
        impl->padding = Impl::Padding::Fixed;
        impl->pad_length = fixed->as_unsigned();
      }
    if (const Value* id = field(*p, "pad_id"); id && id->kind() == Value::Kind::kUnsigned)
      impl->pad_id = static_cast<std::uint32_t>(id->as_unsigned());
  }
  return Tokenizer(std::move(impl));
}

Result<Tokenizer> Tokenizer::from_file(const std::filesystem::path& path) {
  // Reads at most kMaxTokenizerFileBytes; an open or read failure comes back as an I/O error.
  auto bytes = kovo::fs::read_regular_file(path, kMaxTokenizerFileBytes);
  if (auto* error = std::get_if<kovo::fs::OpenError>(&bytes)) return CoreError::io(error->message);
  return from_json(std::get<std::string>(bytes));
}

// One text that fails makes the whole batch fail.
Result<std::vector<std::vector<std::uint32_t>>> Tokenizer::encode_batch(std::span<const std::string> texts) const {
  std::vector<std::vector<std::uint32_t>> out(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (auto done = impl_->encode(texts[i], out[i], nullptr); !done) return done.error();
  if (impl_->padding != Impl::Padding::None) {
    // For Longest, pad_length is only a floor, 0 unless the file gives Fixed.
    std::size_t length = impl_->pad_length;
    if (impl_->padding == Impl::Padding::Longest)
      for (const auto& ids : out) length = std::max(length, ids.size());
    for (auto& ids : out)
      if (ids.size() < length) ids.resize(length, impl_->pad_id);
  }
  return out;
}

Result<std::vector<std::string>> Tokenizer::tokens(std::string_view text) const {
  std::vector<std::uint32_t> ids;
  std::vector<std::string> toks;
  // Encodes the text, keeping the token strings and discarding the ids.
  if (auto done = impl_->encode(text, ids, &toks); !done) return done.error();
  return toks;
}

Result<std::string> Tokenizer::decode(std::span<const std::uint32_t> ids) const {
  std::vector<std::string> tokens;
  for (std::uint32_t id : ids) {
    auto it = impl_->tokens_by_id.find(id);
    // An id without a token fails the whole decode.
    if (it == impl_->tokens_by_id.end()) return CoreError::embed("tokenizer: no token with id " + std::to_string(id));
    tokens.push_back(it->second);
  }
  if (impl_->decoder) {
    auto decoded = decode_with(*impl_->decoder, std::move(tokens));
    if (!decoded) return decoded.error();
    tokens = std::move(decoded.value());
  }
  // With no decoder, the token strings are joined exactly as they are.
  std::string text;
  for (const auto& t : tokens) text += t;
  return text;
}

}  // namespace orvane
