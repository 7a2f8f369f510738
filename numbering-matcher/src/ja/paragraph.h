// One Japanese paragraph with the facts about its text that the reference
// rules ask for again and again (bracket depths, quotes, sentence starts,
// promulgation numbers). Each fact is computed once per paragraph on first
// need instead of rescanning the text for every candidate.
//
// Not thread safe: one JaText belongs to the call that scans its paragraph.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace numbering_matcher {

// Tail patterns are only ever asked to match at the end of a slice; the
// references and law names they look for are short, so they search the last
// few kilobytes instead of the whole prefix, which keeps a very long
// paragraph linear.
inline constexpr std::size_t kTailWindowBytes = 4096;
// Windows sized to the pattern: a short ending (前, 次), a law-type word or
// a number (foreign prefixes), a reference with notes.
inline constexpr std::size_t kShortTailBytes = 64;
inline constexpr std::size_t kPrefixTailBytes = 256;
inline constexpr std::size_t kReferenceTailBytes = 1024;
std::string_view tail_window(std::string_view prefix, std::size_t bytes = kTailWindowBytes);

class JaText {
 public:
  explicit JaText(std::string_view text) : text_(text) {}
  JaText(const JaText&) = delete;
  JaText& operator=(const JaText&) = delete;

  std::string_view text() const { return text_; }
  std::string_view before(std::size_t p) const { return text_.substr(0, p); }

  int paren_depth_at(std::size_t pos) const;
  std::size_t quote_depth_at(std::size_t pos) const;
  bool in_replacement_quote(std::size_t pos) const;
  // Sentence starts (after 。 or a line feed outside all brackets) at or before n.
  std::vector<std::size_t> sentence_starts(std::size_t n) const;
  bool follows_mutatis_mutandis_sentence(std::size_t n) const;
  // Innermost unclosed opening parenthesis (half or full width, counted
  // independently) before p.
  std::optional<std::size_t> innermost_unclosed_paren(std::size_t p) const;
  // Whether a promulgation number (法律第百号 …) lies wholly before p.
  bool law_number_before(std::size_t p) const;

 private:
  struct QuoteState {
    std::size_t at = 0;  // offset of the bracket that produced this state
    bool open = false;   // some quote is open
    std::size_t bottom = 0;  // index of the outermost open quote
    bool any_flagged = false;  // an open quote follows は or 中
  };
  struct ParenTop {
    std::size_t at = 0;
    std::size_t top = static_cast<std::size_t>(-1);
  };
  struct Quote {
    std::size_t open = 0;
    std::size_t close = static_cast<std::size_t>(-1);
    bool after_ha_or_naka = false;
    bool clause_flag = false;
  };
  struct MutatisOccurrence {
    std::size_t start = 0;
    std::size_t first_sentence_start = static_cast<std::size_t>(-1);
    bool previous_applies_other_law = false;
  };
  void build_parens() const;
  void build_quotes() const;
  void build_sentences() const;
  void build_mutatis() const;

  std::string_view text_;
  mutable bool parens_built_ = false;
  mutable std::vector<std::pair<std::size_t, int>> paren_map_;
  mutable std::vector<ParenTop> half_tops_;  // innermost open "(" after each half-width bracket
  mutable std::vector<ParenTop> full_tops_;  // the same for "（"
  mutable bool quotes_built_ = false;
  mutable std::vector<Quote> quotes_;
  mutable std::vector<std::pair<std::size_t, std::size_t>> quote_depths_;  // (bracket offset, depth after it)
  mutable std::vector<QuoteState> quote_states_;
  mutable bool sentences_built_ = false;
  mutable std::vector<std::size_t> sentence_starts_;
  mutable bool mutatis_built_ = false;
  mutable std::vector<MutatisOccurrence> mutatis_;
  mutable bool law_number_built_ = false;
  mutable std::size_t law_number_end_ = static_cast<std::size_t>(-1);
};

// Sentence starts of a slice walked on its own, depths starting at zero.
std::vector<std::size_t> sentence_starts_ja(std::string_view text, std::size_t n);

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

bool excluded_range_between(const JaText& t, std::size_t a, std::size_t b, const std::vector<ByteRange>& ranges);
bool excluded_range_between_same_depth(const JaText& t, std::size_t a, std::size_t b,
                                       const std::vector<ByteRange>& ranges);
std::string_view paragraph_look_back(std::string_view text);
std::string_view item_look_back(std::string_view text);
bool linked_to_excluded_reference(const JaText& t, std::size_t m, bool antecedent_has_kou,
                                  std::size_t antecedent_start, const std::vector<ByteRange>& ranges);

}  // namespace numbering_matcher
