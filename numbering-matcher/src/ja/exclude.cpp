/*
 * Decides whether a numbered reference at a byte position of a JaText points into another law or
 * document rather than into the text's own provisions. The main test,
 * is_external_reference_with_terms_ja, first rules the reference out when built-in or
 * document-defined self-reference words stand right before it, then tries in turn a foreign prefix
 * tail, a numbered law name, a foreign 附則, a foreign enumeration walked back element by element,
 * and a note in brackets after a foreign article. Tail tests look only at a fixed number of bytes
 * before the position. Further helpers find appendix or supplementary words before a number and
 * decide whether a 附則 means the text's own supplementary provisions.
 */
#include "ja/exclude.h"

#include <algorithm>

#include "dictionary.h"
#include "ja/patterns.h"
#include "text_util.h"

namespace numbering_matcher {

// Appendix-like words; find_preceding_term_ja also finds them when a number run such as 第二の stands
// between the word and the position.
const std::vector<std::string_view> kAppendixContextWords = {"別紙", "別表", "様式", "別添", "付録"};
const std::vector<std::string_view> kSupplementaryWords = {"附則", "付則"};

namespace {

// Matches only against the last `window` bytes of prefix, so a pattern far back in a long
// paragraph never counts.
bool tail_matches(const Regex& re, std::string_view prefix, std::size_t window = kTailWindowBytes) {
  return re_matches(re, tail_window(prefix, window));
}

// A paragraph that opens with its own number or heading (２　第二十七条から
//第二十九条まで, 第四十七条の七　第三十条の二、第三十条の三) has that label before
// its first reference; it is no number of another law.
bool is_leading_label(std::string_view text, std::string_view prefix) {
  // Offsets into prefix serve as offsets into text, which holds because prefix starts where text
  // starts.
  std::string_view v = trim(prefix);
  if (v.empty() || v.size() > kPrefixTailBytes) return false;
  std::size_t label_end = (prefix.size() - trim_start(prefix).size()) + v.size();
  // A label must be followed by white space; a number that runs straight into the reference is no
  // label.
  if (label_end >= text.size() || !is_white_space(decode_at(text, label_end, nullptr))) return false;
  return re_matches(ja_leading_label_re(), v);
}

// `prefix` is always the text from the start of the paragraph.
bool foreign_prefix_tail(const JaText& t, std::string_view prefix) {
  if (is_leading_label(t.text(), prefix)) return false;
  return tail_matches(ja_foreign_prefix_tail_re(), prefix, kPrefixTailBytes);
}

// Start (in `prefix`) of group `reference` of a tail pattern, or none.
std::optional<std::size_t> tail_reference_start(const Regex& re, std::string_view prefix) {
  // The tail window's offset inside prefix is prefix.size() - window.size(), which converts the
  // group start in the window back to a prefix offset.
  std::string_view window = tail_window(prefix, kReferenceTailBytes);
  auto m = re_first(re, window);
  if (!m) return std::nullopt;
  int g = re.group_index("reference");
  if (!m->matched(g)) return std::nullopt;
  return prefix.size() - window.size() + m->span(g).begin;
}

bool ends_with_any_term(std::string_view a, const std::vector<std::string_view>& terms) {
  for (std::string_view term : terms) {
    if (ends_with(a, term)) return true;
  }
  return false;
}

// Also matches a term followed by one trailing の, so the term counts whether or not の comes before
// the reference.
bool self_reference_with(std::string_view a, const std::vector<std::string_view>& terms) {
  std::optional<std::string_view> b;
  if (ends_with(a, "の")) b = a.substr(0, a.size() - std::string_view("の").size());
  for (std::string_view term : terms) {
    if (ends_with(a, term) || (b && ends_with(*b, term))) return true;
  }
  return false;
}

bool ends_with_ordinance_self_word(std::string_view x) {
  return ends_with(x, "新条例") || ends_with(x, "旧条例") || ends_with(x, "本条例") || ends_with(x, "この条例") ||
         ends_with(x, "当該条例");
}

bool follows_numbered_law_name_in(std::string_view prefix, bool law_number_before) {
  return law_number_before && tail_matches(ja_named_law_tail_re(), prefix);
}

bool follows_numbered_law_name(const JaText& t, std::size_t p) {
  return follows_numbered_law_name_in(t.before(p), t.law_number_before(p));
}

bool any_self_reference(std::string_view a, const Terms& terms) {
  return is_builtin_self_reference_ja(a) || is_document_self_reference_ja(a, terms);
}

bool follows_foreign_enumeration_ja(const JaText& t, std::size_t p, const Terms& terms);

// 附則 and 付則 are two 3-byte UTF-8 characters each, hence the 6-byte length check and cut; the text
// left before the word decides, and empty text or an own-ordinance or self-reference word there
// means the supplementary provisions are the text's own.
bool follows_foreign_supplementary_ja(const JaText& t, std::size_t p, const Terms& terms) {
  std::string_view text = t.text();
  std::string_view tt = trim_end(text.substr(0, p));
  if (tt.size() < 6 || !(ends_with(tt, "附則") || ends_with(tt, "付則"))) return false;
  std::string_view u = trim_end(tt.substr(0, tt.size() - 6));
  if (u.empty()) return false;
  if (ends_with_ordinance_self_word(u)) return false;
  if (any_self_reference(u, terms)) return false;
  if (follows_numbered_law_name(t, u.size())) return true;
  return foreign_prefix_tail(t, u);
}

// Only a bracket preceded by an article chain qualifies; the text before that chain is then tested
// like the text before a bare reference.
bool inside_foreign_parenthetical_ja(const JaText& t, std::size_t p, const Terms& terms) {
  auto open = t.innermost_unclosed_paren(p);
  if (!open) return false;
  std::string_view pp = trim_end(t.text().substr(0, *open));
  auto ref = tail_reference_start(ja_article_chain_tail_re(), pp);
  if (!ref) return false;
  std::string_view u = trim_end(pp.substr(0, *ref));
  if (any_self_reference(u, terms)) return false;
  if (foreign_prefix_tail(t, u)) return true;
  if (follows_numbered_law_name(t, u.size())) return true;
  return follows_foreign_enumeration_ja(t, u.size(), terms);
}

// Removes one trailing conjunction; false when T ends with none.
bool cut_conjunction(std::string_view& t) {
  struct Conj {
    std::string_view word;
    std::size_t min_len;
  };
  // から and ないし join the two ends of a range: 法第三条から第五条まで
  // names two provisions of that law, as 法第三条及び第五条 does.
  static constexpr Conj kConj[] = {{"並びに", 9}, {"若しくは", 12}, {"もしくは", 12}, {"及び", 6}, {"又は", 6},
                                   {"、", 3},      {"から", 6},      {"ないし", 9},    {"乃至", 6}};
  for (const Conj& c : kConj) {
    if (t.size() >= c.min_len && ends_with(t, c.word)) {
      t = t.substr(0, t.size() - c.word.size());
      return true;
    }
  }
  return false;
}

// Removes the words that name a part of a provision (第三条第一項ただし書,
// 第五条まで, 第二項各号) so that the provision itself ends the text.
std::string_view cut_provision_part_words(std::string_view u) {
  static constexpr std::string_view kWords[] = {"ただし書", "但し書", "但書", "本文", "前段", "後段", "各号", "まで"};
  // Every round removes a word, so the walk ends.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view w : kWords) {
      if (u.size() > w.size() && ends_with(u, w)) {
        u = trim_end(u.substr(0, u.size() - w.size()));
        cut = true;
        break;
      }
    }
  }
  return u;
}

// Walks back from p over conjunction-separated elements such as 法第三条及び第五条: the first pass only
// strips the nearest conjunction and element, and each later pass tests the text before the
// current element, returning true once a foreign prefix or numbered law name precedes it. It
// returns false on a self-reference, a missing conjunction, an element no pattern matches, or no
// progress. It starts in article mode and switches to paragraph mode for good when the first
// element is a paragraph chain.
bool follows_foreign_enumeration_ja(const JaText& t, std::size_t p, const Terms& terms) {
  std::string_view text = t.text();
  bool paragraph_mode = false;
  bool first = true;
  std::string_view tt = trim_end(text.substr(0, p));
  // A trailing 同 is one 3-byte character and is dropped before the walk.
  if (ends_with(tt, "同")) tt = trim_end(tt.substr(0, tt.size() - 3));
  // Every pass shortens T, so the walk ends.
  while (true) {
    if (!first) {
      if (paragraph_mode) {
        // In paragraph mode, remaining text that is an article chain from its very first byte
        // means the paragraphs hang on that article with nothing before it, so the enumeration is
        // not foreign.
        std::string_view whole = trim(tt);
        if (whole.size() <= kTailWindowBytes) {
          auto m = re_first(ja_article_chain_multi_tail_re(), whole);
          if (m && m->begin() == 0) return false;
        }
      }
      if (any_self_reference(tt, terms)) return false;
      if (paragraph_mode) {
        std::string_view x = trim_end(tt);
        if ((x.size() >= 9 && (ends_with(x, "新条例") || ends_with(x, "旧条例") || ends_with(x, "本条例"))) ||
            (x.size() >= 12 && (ends_with(x, "この条例") || ends_with(x, "当該条例")))) {
          return false;
        }
        std::string_view y = x;
        // After dropping a trailing 附則 or 付則, text ending in 条例 with at least 6 bytes after one of
        // these amendment phrases names the text's own ordinance before or after amendment and is
        // treated as not foreign.
        if (ends_with(y, "附則") || ends_with(y, "付則")) y = y.substr(0, y.size() - 6);
        static constexpr std::string_view kPhrases[] = {"この条例による改正後の", "この条例による改正前の",
                                                        "の規定による改正後の", "の規定による改正前の"};
        for (std::string_view phrase : kPhrases) {
          std::size_t at = y.find(phrase);
          if (at != std::string_view::npos && y.size() - (at + phrase.size()) >= 6 && ends_with(y, "条例")) {
            return false;
          }
        }
      }
      if (foreign_prefix_tail(t, tt)) return true;
      if (follows_numbered_law_name(t, tt.size())) return true;
    }
    std::string_view rest = tt;
    if (!cut_conjunction(rest)) return false;
    std::string_view u = trim_end(rest);
    if (!u.empty()) {
      // Strips one trailing bracketed note by counting closing brackets backwards until the
      // matching opener; when the brackets never balance, u stays as it was.
      char32_t last = char_before(u, u.size());
      if (last == U')' || last == U'）') {
        char32_t opener = last == U')' ? U'(' : U'（';
        int count = 0;
        std::size_t pos = u.size();
        while (pos > 0) {
          std::size_t start = prev_char_start(u, pos);
          char32_t c = decode_at(u, start, nullptr);
          if (c == last) ++count;
          else if (c == opener && --count == 0) {
            u = trim_end(u.substr(0, start));
            break;
          }
          pos = start;
        }
      }
    }
    u = cut_provision_part_words(u);
    std::optional<std::size_t> ref;
    std::size_t ref_end = u.size();
    std::string_view window = tail_window(u, kReferenceTailBytes);
    std::size_t base = u.size() - window.size();
    // Records the `reference` group's span inside u; a match without that group clears ref, which
    // ends the walk with false.
    auto capture = [&](const Regex& re) -> bool {
      auto m = re_first(re, window);
      if (!m) return false;
      int g = re.group_index("reference");
      if (m->matched(g)) {
        ref = base + m->span(g).begin;
        ref_end = base + m->span(g).end;
      } else {
        ref.reset();
      }
      return true;
    };
    if (!paragraph_mode) {
      // An article with a chain of branches (第百五条の二の十二) is an element
      // of the enumeration like any other.
      if (!capture(ja_article_chain_tail_re()) && !capture(ja_article_chain_multi_tail_re())) {
        if (!capture(ja_paragraph_chain_tail_re())) return false;
        paragraph_mode = true;
      }
    } else {
      if (!capture(ja_article_chain_multi_tail_re()) && !capture(ja_paragraph_chain_tail_re())) return false;
    }
    if (!ref) return false;
    std::string_view element = u.substr(*ref, ref_end - *ref);
    std::string_view v = trim_end(u.substr(0, *ref));
    // An element not starting with 第 that follows 前 or 次, with or without a following の, is a
    // relative reference, so the enumeration is not foreign.
    if (!(element.size() > 2 && starts_with(element, "第"))) {
      if (v.size() > 2) {
        std::string_view w = v;
        if (ends_with(v, "の") && v.size() - 3 > 2) w = v.substr(0, v.size() - 3);
        if (ends_with(w, "前") || ends_with(w, "次")) return false;
      }
    }
    // The walk must shorten tt each pass; otherwise it would loop forever on the same text.
    if (v.size() >= tt.size()) return false;
    tt = v;
    first = false;
  }
}

}  // namespace

// Besides the shared self-reference terms, 本則 and 本規則 count, with or without a following の.
bool is_builtin_self_reference_ja(std::string_view a) {
  if (self_reference_with(a, ja_self_reference_terms())) return true;
  std::optional<std::string_view> b;
  if (ends_with(a, "の")) b = a.substr(0, a.size() - 3);
  for (std::string_view w : {std::string_view("本則"), std::string_view("本規則")}) {
    if (ends_with(a, w) || (b && ends_with(*b, w))) return true;
  }
  return false;
}

// No terms, or only blank ones, leave nothing to match, so the result is then false.
bool is_document_self_reference_ja(std::string_view a, const Terms& terms) {
  if (terms.empty()) return false;
  std::vector<std::string_view> trimmed;
  for (const std::string& term : terms) {
    std::string_view v = trim(term);
    if (!v.empty()) trimmed.push_back(v);
  }
  return self_reference_with(a, trimmed);
}

// Self-reference words are checked first, so they override every foreign test that follows.
bool is_external_reference_with_terms_ja(const JaText& t, std::size_t start, const Terms& terms) {
  std::string_view before = t.before(start);
  if (is_builtin_self_reference_ja(before)) return false;
  if (is_document_self_reference_ja(before, terms)) return false;
  if (foreign_prefix_tail(t, before)) return true;
  if (follows_numbered_law_name(t, start)) return true;
  if (follows_foreign_supplementary_ja(t, start, terms)) return true;
  if (follows_foreign_enumeration_ja(t, start, terms)) return true;
  return inside_foreign_parenthetical_ja(t, start, terms);
}

// A static empty Terms lets callers without document terms use the same chain of tests.
bool is_external_reference_ja(const JaText& t, std::size_t start) {
  static const Terms kNoTerms;
  return is_external_reference_with_terms_ja(t, start, kNoTerms);
}

bool external_test_ja(const JaText& t, std::size_t start, const Terms& terms) {
  return terms.empty() ? is_external_reference_ja(t, start) : is_external_reference_with_terms_ja(t, start, terms);
}

bool inside_article_parenthetical_ja(const JaText& t, std::size_t start) {
  auto open = t.innermost_unclosed_paren(start);
  if (!open) return false;
  return tail_matches(ja_article_chain_tail_re(), trim_end(t.text().substr(0, *open)), kReferenceTailBytes);
}

// Returns the byte offset where the matched external document term begins, so callers can test the
// text before that term.
std::optional<std::size_t> external_document_term_start_ja(std::string_view text, std::size_t start) {
  std::string_view a = text.substr(0, start);
  for (std::string_view term : ja_external_document_terms()) {
    if (ends_with(a, term)) return start - term.size();
  }
  return std::nullopt;
}

bool follows_external_document_term_ja(const JaText& t, std::size_t start, const Terms& terms) {
  std::string_view a = t.before(start);
  if (any_self_reference(a, terms)) return false;
  return ends_with_any_term(a, ja_external_document_terms());
}

// Walks back over white space, ASCII, full-width and kanji digits, 第 and の; for 別表第二の the run end
// lands right after 別表.
std::size_t strip_number_run_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = prev_char_start(s, end);
    char32_t c = decode_at(s, start, nullptr);
    if (is_white_space(c) || is_ascii_digit(c) || is_fullwidth_digit(c) || is_kanji_numeral(c) || c == U'第' ||
        c == U'の') {
      end = start;
      continue;
    }
    break;
  }
  return end;
}

// Returns the start of the word found either directly before p or before the number run; for
// 別表第二の第三号 with p at 第三号, l points after 別表 and the result is the start of 別表.
std::optional<std::size_t> find_preceding_term_ja(std::string_view text, std::size_t p,
                                                  const std::vector<std::string_view>& words) {
  std::string_view a = text.substr(0, p);
  std::size_t l = strip_number_run_end(a);
  for (std::string_view word : words) {
    if (ends_with(a, word)) return p - word.size();
    if (l < p && ends_with(a.substr(0, l), word)) return l - word.size();
  }
  return std::nullopt;
}

// Accepts only a 附則 or 付則 standing directly before start, since start - *s must equal the word's 6
// bytes, and not one after an appendix word. The clause is scanned from after the last 。 or
// newline, and a 附則 in that clause after a numbered law name marks the provisions as another
// law's. The result is the word's offset.
std::optional<std::size_t> is_own_supplementary_reference_ja(const JaText& t, std::size_t start, const Terms& terms) {
  std::string_view text = t.text();
  if (find_preceding_term_ja(text, start, kAppendixContextWords)) return std::nullopt;
  auto s = find_preceding_term_ja(text, start, kSupplementaryWords);
  if (!s) return std::nullopt;
  if (start - *s != 6) return std::nullopt;
  std::string_view word = text.substr(*s, 6);
  if (word != "附則" && word != "付則") return std::nullopt;
  if (external_test_ja(t, *s, terms)) return std::nullopt;
  std::size_t c = 0;
  std::string_view before = text.substr(0, *s);
  std::size_t period = before.rfind("。");
  if (period != std::string_view::npos) c = period + 3;
  std::size_t lf = before.rfind('\n');
  if (lf != std::string_view::npos) c = std::max(c, lf + 1);
  std::string_view clause = text.substr(c, *s - c);
  std::size_t k = clause.find("附則");
  if (k == std::string_view::npos) k = clause.find("付則");
  if (k != std::string_view::npos) {
    std::string_view head = clause.substr(0, k);
    if (follows_numbered_law_name_in(head, re_matches(ja_law_number_re(), head))) return std::nullopt;
  }
  if (follows_external_document_term_ja(t, *s, terms)) return std::nullopt;
  return s;
}

// Tests the 附則 or 付則 that ends right before start, placing the external test at the word's own
// start six bytes back.
bool supplementary_word_is_external_ja(const JaText& t, std::size_t start, const Terms& terms) {
  if (start == 0) return false;
  std::string_view before = t.before(start);
  if (before.size() >= 6 && (ends_with(before, "附則") || ends_with(before, "付則"))) {
    return external_test_ja(t, start - 6, terms);
  }
  return false;
}

}  // namespace numbering_matcher
