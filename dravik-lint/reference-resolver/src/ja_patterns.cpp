/*
 * Runs the Japanese definition phrasings over one line, trying each family only when a cheap
 * substring test finds its key words. Matched byte ranges become Definitions through a Builder,
 * which converts them to character spans and trims leading particles, and settle_definitions
 * filters the result. The patterns are compiled once per process, and one that fails to compile
 * simply finds nothing. Definition-block progress is carried from line to line in the caller's
 * JaBlockState: the block's first line arms it, and later lines alternate between a numbered term
 * and its meaning. Phrase searches look back at most kPhraseWindowBytes before a definition.
 */
#include "reference_resolver/ja_patterns.h"

#include <algorithm>
#include <span>

#include <string>

#include "kovo_regex/regex.h"

namespace reference_resolver {

using dravik_lint_core::LintError;

namespace {

#define KOVO_WS R"([\s\u3000\u00A0\t])"
// The characters that end a phrase: commas, full stops, closing brackets and whitespace.
// KOVO_NOT_BREAK is its complement and spans a break-free run.
#define KOVO_BREAK "[,、､，。｡.）)\\s　\\n]"
#define KOVO_NOT_BREAK "[^,、､，。｡.）)\\s　\\n]"
#define KOVO_KANJI_NUM "[〇一二三四五六七八九十百千万億兆]"

// Optional indentation, one numbering label, then required whitespace. Accepted labels are kanji
// numerals (also the "Xの Y" form), dotted digits in either width with optional brackets, circled
// numbers, one or two bracketed Latin letters, bracketed roman numerals, or one bracketed
// katakana.
constexpr const char* kNumberingPrefix =
    R"(^[\s\u3000\u00A0\t]*(?:(?:)" KOVO_KANJI_NUM R"(+)|(?:)" KOVO_KANJI_NUM R"(++の)" KOVO_KANJI_NUM
    R"(+)|(?:[(（]?(?:[0-9０-９]+[\.．])*(?:[0-9０-９]+[\.．]?)[)）]?)|(?:[①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳㉑㉒㉓㉔㉕㉖㉗㉘㉙㉚㉛㉜㉝㉞㉟㊱㊲㊳㊴㊵㊶㊷㊸㊹㊺㊻㊼㊽㊾㊿]+)|(?:[(（][a-zA-Zａ-ｚＡ-Ｚ]{1,2}[)）])|(?:[(（][ixvｉｘｖIXVＩＸＶ]{1,7}[)）])|(?:[(（][ア-ンｱ-ﾝヲｦ][)）])|(?:[(（][ア-ンｱ-ﾝヲｦヰヱ][)）]))[\s\u3000\u00A0\t]+)";

// Each id indexes the compiled table. PATTERN_COUNT must stay last because it sizes that table.
enum PatternId {
  REFERRER_FIRST,
  QUOTED_NAME,
  QUOTED_PHRASE,
  SIMULTANEOUS,
  REFEREE_FIRST,
  PLAIN_PHRASE,
  NUMBERED_DEFINITION,
  BLOCK_HEADER,
  NUMBERED_TERM,
  MEANING_LINE,
  PARTY_DESIGNATION,
  PARTY_LETTER,
  PARTY_PHRASE,
  NAMING,
  PATTERN_COUNT
};

std::string source(PatternId id) {
  switch (id) {
    case REFERRER_FIRST:
      // For （以下「甲」又は「売主」という）, group 1 is the bracket text before the names, which is checked for
      // それぞれ, and group 2 is the run of quoted names.
      return R"([(（]([^(（)）]*?以下[^(（)）]*?)((?:[｢「][^｢「｣」]+[｣」](?:または|又は|、|,)?)+)[\s\u3000\u00A0\t]*(?:という|といいます|とします|とする|とし|[)）]))";
    case QUOTED_NAME:
      return R"([｢「]([^｢「｣」]+)[｣」])";
    case QUOTED_PHRASE:
      // Anchored at "$", so on text cut at a definition it captures the last break-free run just
      // before it, possibly ending in a quotation or a bracket.
      return "(?:^|" KOVO_BREAK ")(" KOVO_NOT_BREAK R"(*?(?:[｢「]([^｢「｣」]+)[｣」])?)[\s\u3000\u00A0\t]*(?:[(（][^)）]*?[)）]|、)?[\s\u3000\u00A0\t]*$)";
    case SIMULTANEOUS:
      // 「X」とは…をいう。 gives group 1 X and group 2 the meaning, lazily up to the first closing phrase.
      return R"([｢「]([^｢「｣」]*?)[｣」][\s\u3000\u00A0\t]*とは[,、､，。｡.）)\s　]?(.*?|.*?総称|.*?意味)(?:を|して)?(?:いう。|いい、|いいます。|有す。|有します。|する。|します。))";
    case REFEREE_FIRST:
      return R"([(（]([^)）]*?)(?:をいう|をいいます))";
    case PLAIN_PHRASE:
      return "(?:^|" KOVO_BREAK ")(" KOVO_NOT_BREAK R"(*?)[\s\u3000\u00A0\t]*(?:[(（][^)）]*?[)）])?[\s\u3000\u00A0\t]*$)";
    case NUMBERED_DEFINITION:
      // A numbered line whose first run after the label is the term (group 1) and whose rest up to
      // をいう is the meaning (group 2).
      return std::string(kNumberingPrefix) + R"(([^\s\u3000\u00A0\t]+?)[\s\u3000\u00A0\t]+(.*?)(?:をいう|をいいます))";
    case BLOCK_HEADER:
      return "次に掲げる用語は.*?次に定義する意味を有する";
    case NUMBERED_TERM:
      return "^" + std::string(kNumberingPrefix) + R"(([^\s\u3000\u00A0\t]+?)$)";
    case MEANING_LINE:
      return "^(.*?)(?:をいう|をいいます)";
    case PARTY_DESIGNATION:
      // Spans a whole run such as "A社を甲とし、B社を乙とする"; PARTY_LETTER then finds each letter inside it.
      return "(?:.*?を[甲乙丙丁])+と(?:し|する)";
    case PARTY_LETTER:
      return R"(を([甲乙丙丁])(?:と(?:し|する)|[,、､，。｡.）)\s　]))";
    case PARTY_PHRASE:
      return "(?:^|" KOVO_BREAK ")(" KOVO_NOT_BREAK R"(*?(?:[｢「]([^｢「｣」]+)[｣」])?)[\s\u3000\u00A0\t]*(?:[(（][^)）]*?[)）])?[\s\u3000\u00A0\t]*$)";
    case NAMING:
      // In "本契約は、業務委託契約と称する", group 1 is 本契約 (the referrer) and group 2 is the name after は (the
      // referee).
      return "(?:^|" KOVO_BREAK ")((?:[当本]" KOVO_NOT_BREAK R"(*?)|[甲乙丙丁])は[\s\u3000\u00A0\t]*[、，,]?[\s\u3000\u00A0\t]*()" KOVO_NOT_BREAK "+?)と称する";
    case PATTERN_COUNT:
      break;
  }
  return {};
}

// The table is built on first call. A failed compile is stored as nullopt, so its family returns
// no matches instead of an error.
const kovo::regex::Regex* pattern(PatternId id) {
  static const std::vector<std::optional<kovo::regex::Regex>> all = [] {
    std::vector<std::optional<kovo::regex::Regex>> v;
    kovo::regex::Options options;
    options.rust_escapes = true;
    for (int i = 0; i < PATTERN_COUNT; ++i) {
      auto c = kovo::regex::Regex::compile(source(static_cast<PatternId>(i)), options);
      v.push_back(c.ok() ? std::optional<kovo::regex::Regex>(std::move(c).value()) : std::nullopt);
    }
    return v;
  }();
  return all[id] ? &*all[id] : nullptr;
}

// All matches, left to right; a search stopped by the match limit ends the list.
std::vector<kovo::regex::Match> all_matches(PatternId id, std::string_view text) {
  const kovo::regex::Regex* re = pattern(id);
  if (re == nullptr) return {};
  return re->find_all(text);
}

std::optional<kovo::regex::Match> first_match(PatternId id, std::string_view text) {
  const kovo::regex::Regex* re = pattern(id);
  kovo::regex::Match m;
  if (re == nullptr || re->find(text, 0, m) != kovo::regex::Status::matched) return std::nullopt;
  return m;
}

// How far before a definition its defining phrase is looked for. The phrase
// patterns end at "$" and are tried from every break of the text before
// them, so searching the whole text before each definition made a long line
// with many definitions cost the square of its length; a phrase and its
// quotation never run this long in a real sentence.
constexpr std::size_t kPhraseWindowBytes = 4096;

// first_match(id, text.substr(0, end)) within the window before `end`; the
// match's offsets are those of `text`.
std::optional<kovo::regex::Match> first_match_before(PatternId id, std::string_view text, std::size_t end) {
  // For end 5000 the window starts at 904. Any UTF-8 continuation bytes (10xxxxxx) there are
  // skipped, so the cut starts on a code-point boundary.
  std::size_t from = end > kPhraseWindowBytes ? end - kPhraseWindowBytes : 0;
  while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  auto m = first_match(id, text.substr(from, end - from));
  // With from at 0 the offsets already refer to text. Otherwise only matched spans are shifted,
  // and unmatched groups keep their marker.
  if (!m || from == 0) return m;
  for (kovo::regex::Span& span : m->mutable_spans()) {
    if (!span.matched()) continue;
    span.begin += from;
    span.end += from;
  }
  return m;
}

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// chars is declared after text, so it is built from an already-set view. It is mutable because
// spanned is const.
struct Builder {
  std::string_view text;
  std::span<const dravik_shared::Token> tokens;
  std::uint64_t block;
  std::uint64_t line_offset;
  std::vector<Definition> found;
  mutable dravik_lint_core::CharSpanConverter chars{text};

  std::optional<SpannedText> spanned(std::size_t s, std::size_t e) const {
    auto span = chars.convert({block, s, e}, line_offset);
    if (!span) return std::nullopt;
    return SpannedText{std::string(text.substr(s, e - s)), *span};
  }

  void add(std::size_t rs, std::size_t re, std::size_t es, std::size_t ee) {
    auto referrer = spanned(rs, re);
    auto referee = spanned(es, ee);
    // A definition whose referrer or referee span fails to convert is not added.
    if (!referrer || !referee) return;
    found.push_back({std::move(*referrer), std::move(*referee), {}, {}});
  }

  void add(const SpannedText& referrer, std::size_t es, std::size_t ee) {
    auto referee = spanned(es, ee);
    if (referee) found.push_back({referrer, std::move(*referee), {}, {}});
  }

  // The phrase without its leading particles and conjunctions.
  std::size_t trimmed_start(std::size_t p, std::size_t q) const {
    // Tokens come in text order: start at the first one inside the phrase
    // rather than walk a long line from its start for every phrase.
    auto from = std::lower_bound(tokens.begin(), tokens.end(), p,
                                 [](const dravik_shared::Token& t, std::size_t o) { return t.byte_start < o; });
    for (const dravik_shared::Token& t : std::span<const dravik_shared::Token>(from, tokens.end())) {
      if (t.byte_start >= q) break;
      // Tokens tagged 助詞 or 接続詞 in feature 0 are skipped, and a token with no features counts as
      // content. If every token in [p, q) is skipped, p is returned untrimmed.
      if (t.feature_count() == 0 || (t.feature(0) != "助詞" && t.feature(0) != "接続詞")) return t.byte_start;
    }
    return p;
  }
};

bool need(const kovo::regex::Match& m, std::size_t group) { return m.matched(group); }

}  // namespace

dravik_lint_core::LintResult<std::vector<Definition>> match_ja_definition_patterns(
    std::string_view text, std::span<const dravik_shared::Token> tokens, std::uint64_t block,
    std::uint64_t line_offset, JaBlockState& state) {
  Builder b{text, tokens, block, line_offset, {}};
  // Returned when a required group is unmatched. Every check below returns at once, discarding the
  // definitions found so far.
  const LintError regex_error = LintError::check_error("RegexError");

  if (contains(text, "以下")) {
    for (const kovo::regex::Match& m : all_matches(REFERRER_FIRST, text)) {
      if (!need(m, 1) || !need(m, 2)) return regex_error;
      // With それぞれ each name pairs with its own phrase. Without it, in ABC社（以下「甲」又は「売主」という）, both
      // names take the same phrase ending at the bracket.
      const bool respectively = contains(m.group_text(text, 1), "それぞれ");
      const std::size_t names_at = m.span(2).begin;
      std::vector<std::pair<std::size_t, std::size_t>> names;
      for (const kovo::regex::Match& n : all_matches(QUOTED_NAME, m.group_text(text, 2))) {
        if (!need(n, 1)) return regex_error;
        names.emplace_back(names_at + n.span(1).begin, names_at + n.span(1).end);
      }
      std::size_t region_end = m.begin();
      // Names are walked last to first. Under それぞれ, region_end moves to the start of each phrase
      // used, so the next earlier name searches only the text before it.
      for (auto it = names.rbegin(); it != names.rend(); ++it) {
        auto phrase = first_match_before(QUOTED_PHRASE, text, region_end);
        if (!phrase) continue;
        if (!need(*phrase, 1)) return regex_error;
        const std::size_t q = phrase->span(1).end;
        const std::size_t p = b.trimmed_start(phrase->span(1).begin, q);
        // An empty trimmed phrase gives no definition.
        if (p >= q) continue;
        b.add(it->first, it->second, p, q);
        if (respectively) region_end = phrase->begin();
      }
    }
  }
  if (contains(text, "とは")) {
    for (const kovo::regex::Match& m : all_matches(SIMULTANEOUS, text)) {
      if (!need(m, 1) || !need(m, 2)) return regex_error;
      b.add(m.span(1).begin, m.span(1).end, m.span(2).begin, m.span(2).end);
    }
  }
  if (contains(text, "をいう") || contains(text, "をいいます")) {
    for (const kovo::regex::Match& m : all_matches(REFEREE_FIRST, text)) {
      if (!need(m, 1)) return regex_error;
      // Here the referee is inside the bracket and the referrer is the break-free run just before
      // it, as in 本件商品（…をいう。）.
      auto phrase = first_match_before(PLAIN_PHRASE, text, m.begin());
      if (!phrase) continue;
      if (!need(*phrase, 1)) return regex_error;
      const std::size_t q = phrase->span(1).end;
      const std::size_t p = b.trimmed_start(phrase->span(1).begin, q);
      if (p >= q) continue;
      b.add(p, q, m.span(1).begin, m.span(1).end);
    }
    for (const kovo::regex::Match& m : all_matches(NUMBERED_DEFINITION, text)) {
      if (!need(m, 1) || !need(m, 2)) return regex_error;
      b.add(m.span(1).begin, m.span(1).end, m.span(2).begin, m.span(2).end);
    }
  }
  // At line offset 0 the flag is set again from scratch: it is true only when this line carries
  // the header. Other lines keep its value.
  if (line_offset == 0) {
    state.in_definition_block = contains(text, "次に掲げる用語は") && contains(text, "次に定義する意味を有する") &&
                                first_match(BLOCK_HEADER, text).has_value();
  } else if (state.in_definition_block) {
    std::optional<kovo::regex::Match> meaning;
    if (state.pending_term) meaning = first_match(MEANING_LINE, text);
    // A meaning line is tried only when a term is waiting. "（１） 本件商品" stores 本件商品, and a following
    // "…をいう" line pairs with it.
    if (meaning) {
      if (!need(*meaning, 1)) return regex_error;
      b.add(*state.pending_term, meaning->span(1).begin, meaning->span(1).end);
      state.pending_term.reset();
    } else {
      auto term = first_match(NUMBERED_TERM, text);
      // Any line that is neither the awaited meaning nor a numbered term drops the waiting term.
      state.pending_term.reset();
      if (term) {
        if (!need(*term, 1)) return regex_error;
        state.pending_term = b.spanned(term->span(1).begin, term->span(1).end);
      }
    }
  }
  if (contains(text, "を") && (contains(text, "とし") || contains(text, "とする")) &&
      (contains(text, "甲") || contains(text, "乙") || contains(text, "丙") || contains(text, "丁"))) {
    for (const kovo::regex::Match& o : all_matches(PARTY_DESIGNATION, text)) {
      const std::string_view outer = o.group_text(text, 0);
      for (const kovo::regex::Match& i : all_matches(PARTY_LETTER, outer)) {
        if (!need(i, 1)) return regex_error;
        // The phrase is searched within the outer match only, so its offsets and the letter's are
        // shifted by o.begin() back to line offsets.
        auto phrase = first_match_before(PARTY_PHRASE, outer, i.begin());
        if (!phrase) continue;
        if (!need(*phrase, 1)) return regex_error;
        const std::size_t q = o.begin() + phrase->span(1).end;
        const std::size_t p = b.trimmed_start(o.begin() + phrase->span(1).begin, q);
        if (p >= q) continue;
        b.add(o.begin() + i.span(1).begin, o.begin() + i.span(1).end, p, q);
      }
    }
  }
  if (contains(text, "と称する")) {
    for (const kovo::regex::Match& m : all_matches(NAMING, text)) {
      if (!need(m, 1) || !need(m, 2)) return regex_error;
      b.add(m.span(1).begin, m.span(1).end, m.span(2).begin, m.span(2).end);
    }
  }
  // The families run in a fixed order, and after the stable sort the first definition found at a
  // referrer span is the one kept.
  return settle_definitions(std::move(b.found));
}

}  // namespace reference_resolver
