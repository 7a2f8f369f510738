/*
 * Finds English defined terms on each line with a keyword regex and a parenthesised-quotes regex,
 * settles them, and indexes every term under its words lower-cased and singularised. Runs of
 * tokens on the same and later lines are then compared by their feature-6 forms against that
 * index, and only runs after the definition are recorded as uses. definitions_ grows across lines.
 * term_index_ maps a referrer text to its definition, with the latest one winning, while
 * term_forms_ and word_counts_ drive the token scan. check_document_end moves the definitions out,
 * and undefined_ is never filled here. The stop-word set, the compiled patterns and the singular
 * cache are built once per process.
 */
#include "reference_resolver/en_resolver.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/lru/lru_cache.h"
#include "english_tokenizer/singular.h"
#include "kovo_regex/regex.h"
#include "kovo_unicode/utf.h"

namespace reference_resolver {

using dravik_lint_core::LintStatus;

namespace {

// A defined term is written in quotes or as a run of capitalised words.
#define KOVO_TERM R"((?:["“”']([^"“”']*?)["“”']|((?:[A-Z][a-z0-9]*\s*)+)))"

// Newline-separated and lower-case, including the punctuation entries. Each entry is compared
// against a whole trimmed term passed through to_ascii_lower, so "The Agreement" is kept while a
// lone "The" or "Section" is dropped.
constexpr std::string_view kStopWords =
    ",\n.\n[\n]\na\naboard\nabout\nabove\nacross\naddress\nafter\nagainst\nall\nalong\nalongside\nalso\nalthough\n"
    "amid\namong\nan\nand\nanti\nany\nappendix\napril\naround\nas\nat\naugust\nbar\nbecause\nbefore\nbehind\nbelow\n"
    "beneath\nbeside\nbesides\nbetween\nbeyond\nbut\nby\nconsidering\ndecember\ndespite\ndirectly\ndown\nduring\neach\n"
    "except\nexhibit\nfebruary\nfollowing\nfor\nfriday\nfrom\nfurthermore\nhighly\nhowever\nif\nimmediately\nin\n"
    "inside\ninto\nit\njanuary\njuly\njune\nless\nlest\nlike\nmarch\nmay\nminus\nmonday\nname\nnear\nneither\nno\nnone\n"
    "nor\nnothing\nnotice\nnotwithstanding\nnovember\nnow\noctober\nof\noff\non\nonce\nonly\nonto\nopposite\nor\nother\n"
    "out\noutside\nover\npace\npage\npast\npending\nper\nplease\nplus\nprior\nproviding\nre\nreferences\nregarding\n"
    "round\nsaid\nsaturday\nsave\nsaving\nsection\nsections\nseptember\nsince\nso\nsuch\nsunday\nthan\nthat\nthe\n"
    "there\nthese\nthis\nthough\nthrough\nthroughout\nthursday\ntill\ntitle\nto\ntouching\ntoward\ntuesday\nunder\n"
    "underneath\nunless\nunlike\nuntil\nup\nupon\nversus\nvia\nvice\nwednesday\nwhen\nwhenever\nwhere\nwhereas\n"
    "wherever\nwhether\nwhile\nwith\nwithin\nwithout\nyet\n";

// The views point into the constexpr text, so the set holds no copies. The function-local static
// is built once, on first use.
const std::unordered_set<std::string_view>& stop_words() {
  static const std::unordered_set<std::string_view> words = [] {
    std::unordered_set<std::string_view> s;
    std::string_view rest = kStopWords;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      s.insert(rest.substr(0, nl));
      // The trailing newline makes the last cut leave an empty rest, which ends the loop. For
      // "a\nb\n" the set gets "a", then "b", then the loop stops; the npos branch covers text
      // without a final newline.
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    return s;
  }();
  return words;
}

const kovo::regex::Regex* compiled(const char* source) {
  auto c = kovo::regex::Regex::compile(source);
  // A pattern that does not compile switches its pass off instead of failing every check;
  // it lives as long as the process.
  return c.ok() ? new kovo::regex::Regex(std::move(c).value()) : nullptr;
}

// Five alternatives, each splicing in KOVO_TERM, which brings two groups (the quoted inner text,
// or a capitalised run). Groups 1–10 are therefore two per alternative: "X means", "X is defined",
// "hereinafter referred to as X", "collectively, the X", and ", known as X".
const kovo::regex::Regex* keyword_pattern() {
  static const kovo::regex::Regex* re = compiled(
      "(?:" KOVO_TERM R"((?:[\(\[].*?[\)\]])?\s*(?:shall\s+(?:be\s+deemed\s+to\s+)?)?(?:means?|equals?|refers?\s+to|includes?|(?:has|have)\s+the(?:\s+same)?\s+meaning(?:\s+as)?))"
      ")|(?:" KOVO_TERM R"((?:[\(\[].*?[\)\]])?\s*(?:shall\s+)?(?:be|are|is)\s+defined)"
      ")|(?:" R"((?:[Hh]ereinafter\s+)?(?:called|referred\s+to\s+as)\s+(?:the\s+)?)" KOVO_TERM
      ")|(?:" R"((?:[Cc]ollectively,?\s+)(?:the\s+)?)" KOVO_TERM
      ")|(?:" R"(,\s*known\s+as\s+)" KOVO_TERM ")");
  return re;
}

const kovo::regex::Regex* paren_pattern() {
  // Group 1 is the run of quoted names inside one bracket pair. In (the "Buyer" or "Purchaser") it
  // is "Buyer" or "Purchaser" with the quotes, which quoted_pattern then splits into Buyer and
  // Purchaser.
  static const kovo::regex::Regex* re = compiled(R"([\(\[].*?((?:["“”']([^"“”']*?)["“”'](?:\sor\s)?)+).*?[\)\]])");
  return re;
}

const kovo::regex::Regex* quoted_pattern() {
  static const kovo::regex::Regex* re = compiled(R"(["“”']([^"“”']*?)["“”'])");
  return re;
}

// ICU lower-cases with the root locale, so non-ASCII letters are lowered too, unlike the
// ASCII-only lowering used for stop words.
std::string lower_full(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

struct SingularCache {
  std::mutex mu;
  kovo::LruCache<std::string, std::string> cache{1000};
};

SingularCache& singular_cache() {
  static SingularCache c;
  return c;
}

}  // namespace

// The lock is held across singularize, so concurrent misses run one after another. The result is
// returned by value because the cached entry may be evicted once the lock is released.
std::string cached_singular(const std::string& lower_word) {
  SingularCache& c = singular_cache();
  std::lock_guard<std::mutex> lock(c.mu);
  if (const std::string* hit = c.cache.get(lower_word)) return *hit;
  std::string singular = english_tokenizer::singularize(lower_word);
  c.cache.put(lower_word, singular);
  return singular;
}

void EnReferenceResolver::reset() {
  definitions_.clear();
  undefined_.clear();
  pending_.clear();
  word_counts_.clear();
  term_forms_.clear();
  term_index_.clear();
  indexed_count_ = 0;
}

// indexed_count_ marks how many definitions are already indexed, so each call handles only the
// newly appended ones.
void EnReferenceResolver::index_new_terms() {
  for (; indexed_count_ < definitions_.size(); ++indexed_count_) {
    const std::string& text = definitions_[indexed_count_].referrer.text;
    std::vector<std::string> words;
    std::size_t pos = 0, word_start = 0;
    auto flush = [&](std::size_t end) {
      // Words are keyed lower-case and singular, so "the Services" is a use of "Service".
      if (end > word_start) words.push_back(cached_singular(lower_full(std::string_view(text).substr(word_start, end - word_start))));
    };
    while (pos < text.size()) {
      const std::size_t at = pos;
      // decode_utf8 advances pos past one code point. On whitespace the word before it is flushed
      // and the next word starts after it; with two spaces in a row, word_start equals at, so no
      // empty word is pushed.
      if (kovo::unicode::is_white_space(kovo::unicode::decode_utf8(text, pos))) {
        flush(at);
        word_start = pos;
      }
    }
    flush(text.size());
    // A term whose words all singularise to empty gets no index entry.
    if (words.empty() || std::all_of(words.begin(), words.end(), [](const std::string& w) { return w.empty(); })) continue;
    std::string key;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i) key += ' ';
      key += words[i];
    }
    // Several surface forms can share one key, for example "Service" and "Services" both under
    // "service". Each form is stored once.
    std::vector<std::string>& forms = term_forms_[key];
    if (std::find(forms.begin(), forms.end(), text) == forms.end()) forms.push_back(text);
    // The lengths (in words) of the known terms: the scan below tries only those.
    auto it = std::lower_bound(word_counts_.begin(), word_counts_.end(), words.size());
    // word_counts_ stays sorted and distinct, which lets check_line stop at the first length
    // longer than the line.
    if (it == word_counts_.end() || *it != words.size()) word_counts_.insert(it, words.size());
  }
}

// Per line: find and settle definitions, register them and index their words, scan the tokens for
// uses of every known term, then prune overlapping occurrences and record the remaining uses on
// their definitions.
LintStatus EnReferenceResolver::check_line(dravik_lint_core::LintContext& ctx, const dravik_lint_core::TextLine& line) {
  const std::string_view text = line.text;
  const std::uint64_t block = ctx.block_index;
  dravik_lint_core::CharSpanConverter chars(text);
  auto spanned = [&](std::size_t s, std::size_t e) -> std::optional<SpannedText> {
    auto span = chars.convert({block, s, e}, ctx.char_offset);
    if (!span) return std::nullopt;
    return SpannedText{std::string(text.substr(s, e - s)), *span};
  };
  std::vector<Definition> found;
  auto add = [&](std::size_t s, std::size_t e) {
    // The referee is left empty with span {block, 0, 0}. A span that does not convert drops the
    // term.
    if (auto r = spanned(s, e)) found.push_back({std::move(*r), {"", {block, 0, 0}}, {}, {}});
  };
  if (const kovo::regex::Regex* kw = keyword_pattern()) {
    (void)kw->for_each_match(text, [&](const kovo::regex::Match& m) {
      // Each alternative has its own two groups; the term is whichever of them took part.
      std::size_t g = 1;
      while (g <= 10 && !m.matched(g)) ++g;
      // If no group took part the match adds nothing. For hereinafter referred to as the "Seller",
      // groups 1–4 are unmatched and group 5 holds Seller.
      if (g > 10) return true;
      std::size_t s = m.span(g).begin, e = m.span(g).end;
      const std::string_view raw = text.substr(s, e - s);
      const std::string_view trimmed = kovo::unicode::trim_white_space(raw);
      // A capitalised run keeps its trailing \s*, so "Agreement " becomes "Agreement". An
      // all-space group leaves s and sets e = s, and settle_definitions drops that empty referrer.
      if (!trimmed.empty()) s += static_cast<std::size_t>(trimmed.data() - raw.data());
      e = s + trimmed.size();
      // A capitalised ordinary word ("The", "Section") at a sentence start is no term.
      if (stop_words().contains(kovo::unicode::to_ascii_lower(trimmed))) return true;
      add(s, e);
      return true;
    });
  }
  const kovo::regex::Regex* paren = paren_pattern();
  const kovo::regex::Regex* quoted = quoted_pattern();
  if (paren != nullptr && quoted != nullptr) {
    (void)paren->for_each_match(text, [&](const kovo::regex::Match& m) {
      // Offsets inside the group text are made line offsets by adding the group's start.
      const std::size_t base = m.span(1).begin;
      (void)quoted->for_each_match(m.group_text(text, 1), [&](const kovo::regex::Match& q) {
        add(base + q.span(1).begin, base + q.span(1).end);
        return true;
      });
      return true;
    });
  }
  // A term found by both passes at the same span is kept once.
  std::vector<Definition> defs = settle_definitions(std::move(found));
  for (std::size_t i = 0; i < defs.size(); ++i) {
    // Indices are definitions_.size() + i because defs is appended only afterwards. A referrer
    // text defined again points to its newest definition.
    term_index_.insert_or_assign(defs[i].referrer.text, definitions_.size() + i);
    // The defining span joins the pending occurrences so that prune_occurrences can drop uses
    // nested inside the definition's own text.
    pending_.push_back({Occurrence::Kind::Defining, 0, {}, block, defs[i].referrer.span.start, defs[i].referrer.span.end});
  }
  std::move(defs.begin(), defs.end(), std::back_inserter(definitions_));
  // Indexing before the scan lets a term defined on this line be found later on the same line.
  index_new_terms();

  const std::vector<dravik_shared::Token>& tokens = line.tokens;
  struct Use {
    const std::string* text;
    std::size_t start, end;
  };
  std::vector<Use> uses;
  // word_counts_ is ascending, so once n exceeds the token count every later length does too.
  for (std::size_t n : word_counts_) {
    if (n > tokens.size()) break;
    for (std::size_t i = 0; i + n <= tokens.size(); ++i) {
      std::string key;
      bool usable = true;
      // The key is the window's feature-6 values joined by single spaces, the same shape as
      // index_new_terms' keys. One token with six or fewer features discards the window.
      for (std::size_t k = i; k < i + n && usable; ++k) {
        // Tokens are compared by base form, the form the term's words were keyed by.
        usable = tokens[k].feature_count() > 6;
        if (k > i) key += ' ';
        key += tokens[k].feature(6);
      }
      if (!usable) continue;
      auto it = term_forms_.find(key);
      if (it == term_forms_.end()) continue;
      // The form pointers stay valid through the loop below because term_forms_ is not changed
      // again in this call.
      for (const std::string& form : it->second) uses.push_back({&form, tokens[i].byte_start, tokens[i + n - 1].byte_end});
    }
  }
  for (const Use& u : uses) {
    auto it = term_index_.find(*u.text);
    if (it == term_index_.end()) continue;
    auto span = chars.convert({block, u.start, u.end}, ctx.char_offset);
    if (!span) continue;
    const auto& rr = definitions_[it->second].referrer.span;
    // Only uses after the definition refer to it.
    if (rr.block < block || (rr.block == block && rr.start < span->start)) {
      pending_.push_back({Occurrence::Kind::Referrer, it->second, {}, block, span->start, span->end});
    }
  }
  for (Occurrence& o : prune_occurrences(std::move(pending_))) {
    if (o.kind == Occurrence::Kind::Referrer) definitions_[o.definition].referrer_occurrence.push_back({o.block, o.start, o.end});
  }
  // The moved-from vector is cleared so the next line starts with no pending occurrences.
  pending_.clear();
  return {};
}

LintStatus EnReferenceResolver::check_document_end(dravik_lint_core::LintContext& ctx) {
  ReferenceResolverOutput out{std::move(definitions_), std::move(undefined_)};
  // Cleared after the move so this object is left holding known-empty lists.
  definitions_.clear();
  undefined_.clear();
  ctx.outputs.reference_resolver = std::move(out);
  return {};
}

std::unique_ptr<EnReferenceResolver> new_reference_resolver_en() { return std::make_unique<EnReferenceResolver>(); }

}  // namespace reference_resolver
