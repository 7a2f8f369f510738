// Document-wide passes over detected numbering: detection of every
// paragraph with kana-order correction, implicit first paragraphs of
// articles, numbering scopes and indent groups.
#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "kovo_unicode/utf.h"
#include "numbering_detection.h"

namespace ooxml_parser {

namespace {

using kovo::unicode::decode_utf8;
using kovo::unicode::is_blank;
using NT = NumberingType;

// Decodes only the first UTF-8 code point; an empty string gives 0.
char32_t first_char(std::string_view s) {
  if (s.empty()) return 0;
  size_t pos = 0;
  return decode_utf8(s, pos);
}

// The aiueo and iroha variants of one marker shape share a class, so neighbours are compared
// regardless of which order each was detected in.
enum class KanaClass : uint8_t { Paren, Bare, Trailing };

struct KanaEntry {
  size_t paragraph = 0;
  char32_t letter = 0;
  KanaClass kana_class = KanaClass::Paren;
};

// Non-kana types give nullopt and stay out of the kana pass.
std::optional<KanaClass> kana_class(NT t) {
  switch (t) {
    case NT::ParenAiueo:
    case NT::ParenIroha:
      return KanaClass::Paren;
    case NT::BareAiueo:
    case NT::BareIroha:
      return KanaClass::Bare;
    case NT::ParenAiueoTrailing:
    case NT::ParenIrohaTrailing:
      return KanaClass::Trailing;
    default:
      return std::nullopt;
  }
}

// The final return is reached only for a value outside the three enumerators.
NT kana_type(KanaClass c, bool aiueo) {
  switch (c) {
    case KanaClass::Paren: return aiueo ? NT::ParenAiueo : NT::ParenIroha;
    case KanaClass::Bare: return aiueo ? NT::BareAiueo : NT::BareIroha;
    case KanaClass::Trailing: return aiueo ? NT::ParenAiueoTrailing : NT::ParenIrohaTrailing;
  }
  return NT::ParenIroha;
}

// Scores how well c fits one ordering. A neighbour one step before (prev) or one step after (next)
// adds 2, an equal index adds 1, and a neighbour unknown to index adds 0. Example: letters at
// indices 3, 4 and 5 give the middle one start+4. index(c) must have a value; the caller checks
// this first.
int order_score(char32_t c, std::optional<char32_t> prev, std::optional<char32_t> next,
                std::optional<uint32_t> (*index)(char32_t), int start) {
  const uint32_t a = *index(c);
  int score = start;
  if (prev) {
    if (auto p = index(*prev)) {
      if (*p + 1 == a) score += 2;
      else if (*p == a) score += 1;
    }
  }
  if (next) {
    if (auto n = index(*next)) {
      if (*n == a + 1) score += 2;
      else if (*n == a) score += 1;
    }
  }
  return score;
}

bool is_article_type(NT t) {
  return t == NT::Jou || t == NT::JouBranch || t == NT::JouNoSuffix || t == NT::JouKanjiBranch ||
         t == NT::JouKanji || t == NT::JouKanjiNoSuffix;
}

bool is_paragraph_number_type(NT t) {
  return t == NT::ParagraphDecimal || t == NT::ParenDecimal || t == NT::ParenDecimalTrailing ||
         t == NT::JapaneseKanjiNumber;
}

// False for a paragraph without detection, so callers need not check for one.
bool has_type(const Paragraph& p, bool (*test)(NT)) {
  return p.numbering_detection && test(p.numbering_detection->numbering_type);
}

// Allowed characters after the two-character head in scope_heading; any other character rejects
// the heading.
bool is_scope_rest_char(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A) ||
         (c >= 0x4E00 && c <= 0x9FAF) || c == 0x30FC || c == U'(' || c == U')' || c == U'（' || c == U'）' ||
         c == U'-' || c == U'－' || c == 0x2015 || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r' ||
         c == U' ' || c == 0x3000;
}

// Each type listed here yields exactly one indent group, chosen by heading_record, instead of one
// group per repeated indent.
bool is_heading_type(NT t) {
  switch (t) {
    case NT::EnglishArticleDecimal:
    case NT::EnglishArticleRoman:
    case NT::EnglishChapterDecimal:
    case NT::EnglishChapterRoman:
    case NT::EnglishSectionDecimal:
    case NT::EnglishSectionRoman:
    case NT::Jou:
    case NT::Shou:
    case NT::Setu:
    case NT::Kou:
    case NT::Moku:
    case NT::JouNoSuffix:
    case NT::JouKanji:
    case NT::ShouKanji:
    case NT::SetuKanji:
    case NT::KouKanji:
    case NT::MokuKanji:
    case NT::JouKanjiNoSuffix:
    case NT::NoNumberingFirstParagraph:
      return true;
    default:
      return false;
  }
}

// count is the number of paragraphs with this exact indent. ordinal is the numbered-paragraph
// position of the first of them, and index is its position in the input vector.
struct IndentEntry {
  uint32_t count = 0;
  size_t ordinal = 0;
  size_t index = 0;
  ParagraphIndent indent;
};

// Tallies paragraphs by the special indent alone, whatever their other indent fields.
struct SpecialEntry {
  uint32_t count = 0;
  size_t ordinal = 0;
  std::optional<SpecialIndent> special;
};

// Paragraphs of one type sharing one indent start value, with first_ordinal set when the bucket is
// first seen.
struct StartBucket {
  size_t first_ordinal = 0;
  uint32_t paragraphs = 0;
  std::vector<IndentEntry> indents;
  std::vector<SpecialEntry> specials;
};

// All numbered paragraphs of one type. buckets are in first-seen order, and bucket_by_start maps
// each start value to its bucket's position.
struct TypeGroup {
  NT type = NT::ParagraphDecimal;
  uint32_t paragraphs = 0;
  std::vector<StartBucket> buckets;
  std::map<std::optional<int32_t>, size_t> bucket_by_start;
};

// Clamps a paragraph index to uint32_t; every index above UINT32_MAX becomes UINT32_MAX.
uint32_t capped(size_t index) { return index > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(index); }

// Merges the entries of all buckets. It picks the most frequent special indent, ties going to the
// earliest ordinal, then the most frequent full indent among those candidates. Example: specials
// none×3 (ordinal 0) and hanging×3 (ordinal 1) pick none. A TypeGroup always holds at least one
// paragraph, so front() is available on both lists.
IndentGroup heading_record(const TypeGroup& g) {
  std::vector<IndentEntry> indents;
  std::vector<SpecialEntry> specials;
  for (const StartBucket& b : g.buckets) {
    for (const IndentEntry& e : b.indents) {
      auto it = std::find_if(indents.begin(), indents.end(), [&](const IndentEntry& x) { return x.indent == e.indent; });
      if (it == indents.end()) {
        indents.push_back(e);
      } else {
        it->count += e.count;
        // The earliest ordinal and its paragraph index are kept together, so the group points at
        // that first paragraph.
        if (e.ordinal < it->ordinal) {
          it->ordinal = e.ordinal;
          it->index = e.index;
        }
      }
    }
    for (const SpecialEntry& e : b.specials) {
      auto it = std::find_if(specials.begin(), specials.end(), [&](const SpecialEntry& x) { return x.special == e.special; });
      if (it == specials.end()) {
        specials.push_back(e);
      } else {
        it->count += e.count;
        it->ordinal = std::min(it->ordinal, e.ordinal);
      }
    }
  }
  const SpecialEntry* dominant = &specials.front();
  for (const SpecialEntry& e : specials) {
    if (e.count > dominant->count || (e.count == dominant->count && e.ordinal < dominant->ordinal)) dominant = &e;
  }
  const IndentEntry* choice = &indents.front();
  for (const IndentEntry& e : indents) {
    if (e.indent.special != dominant->special) continue;
    if (e.count > choice->count || (e.count == choice->count && e.ordinal < choice->ordinal)) choice = &e;
  }
  return IndentGroup{g.type, choice->indent, capped(choice->index)};
}

}  // namespace

// Detects every paragraph afresh in document order, sharing one MarkerContext so a detection can
// depend on earlier markers. accepted_numbering_text is preferred. If it is all blank, the body
// text is tried as a blank-label heading; with no such text, the body text itself is scanned. Kana
// correction runs last because it needs neighbours on both sides.
void assign_paragraph_numbering(const PatternTable& table, std::vector<WalkedParagraph>& records) {
  MarkerContext context;
  for (WalkedParagraph& w : records) {
    Paragraph& p = w.paragraph;
    p.numbering_detection.reset();
    if (!p.accepted_numbering_text.empty()) {
      if (is_blank(p.accepted_numbering_text)) {
        p.numbering_detection = detect_blank_label_heading(p.revision_applied_text);
      } else {
        p.numbering_detection = detect_numbering(table, p.accepted_numbering_text, context, true);
      }
    } else if (!p.revision_applied_text.empty()) {
      p.numbering_detection = detect_numbering(table, p.revision_applied_text, context, false);
    }
  }
  resolve_kana_sequences(records);
}

// Scores each kana marker against its nearest same-class neighbours under both the aiueo and iroha
// orders. When the other order fits better, it switches the marker's type and number. Letters are
// compared after to_fullwidth_katakana.
void resolve_kana_sequences(std::vector<WalkedParagraph>& records) {
  std::vector<KanaEntry> entries;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& d = records[i].paragraph.numbering_detection;
    if (!d || d->text.empty()) continue;
    if (auto c = kana_class(d->numbering_type)) entries.push_back({i, to_fullwidth_katakana(first_char(d->text)), *c});
  }
  // Nearest neighbours of the same class, found in two linear sweeps.
  std::vector<std::optional<char32_t>> prev(entries.size()), next(entries.size());
  {
    // last holds the latest letter seen per KanaClass, indexed by the enum's value; there is one
    // slot for each of the three classes.
    std::array<std::optional<char32_t>, 3> last{};
    for (size_t k = 0; k < entries.size(); ++k) {
      auto& slot = last[static_cast<size_t>(entries[k].kana_class)];
      prev[k] = slot;
      slot = entries[k].letter;
    }
    last = {};
    for (size_t k = entries.size(); k-- > 0;) {
      auto& slot = last[static_cast<size_t>(entries[k].kana_class)];
      next[k] = slot;
      slot = entries[k].letter;
    }
  }
  for (size_t k = 0; k < entries.size(); ++k) {
    const KanaEntry& e = entries[k];
    // A letter missing from either order cannot be ambiguous, and order_score needs the letter to
    // be present in both indexes.
    if (!aiueo_index(e.letter) || !iroha_index(e.letter)) continue;
    // With no same-class neighbour, there is nothing to score against.
    if (!prev[k] && !next[k]) continue;
    NumberingDetection& d = *records[e.paragraph].paragraph.numbering_detection;
    const bool current_aiueo = is_aiueo_type(d.numbering_type);
    // Only ア gets a head start of 3 in the aiueo order. Iroha can therefore win for it only when
    // iroha neighbours score 4 and aiueo neighbours 0.
    const int aiueo = order_score(e.letter, prev[k], next[k], aiueo_index, e.letter == U'ア' ? 3 : 0);
    const int iroha = order_score(e.letter, prev[k], next[k], iroha_index, 0);
    // A tie keeps the detected type.
    if (aiueo == iroha) continue;
    const bool winner_aiueo = aiueo > iroha;
    if (winner_aiueo == current_aiueo) continue;
    d.numbering_type = kana_type(e.kana_class, winner_aiueo);
    // The number is recomputed from the marker text, since the letter's position differs between
    // the two orders.
    d.number = numbering_value(d.numbering_type, d.text);
  }
}

// Marks an unnumbered paragraph right after an article-type paragraph as NoNumberingFirstParagraph
// with number 1. It is accepted when its next non-blank paragraph has a paragraph-number type
// numbered 1 or 2. When that follower is an article type, or there is none, it is accepted only if
// some candidate anywhere was followed by paragraph number 2.
void mark_implicit_first_paragraphs(std::vector<WalkedParagraph>& records) {
  const size_t n = records.size();
  // A candidate needs a predecessor, so fewer than two paragraphs can hold none.
  if (n < 2) return;
  // Each paragraph's follower is the next one with non-blank text; one
  // backward sweep finds them all.
  std::vector<size_t> next_non_blank(n + 1, n);
  // next_non_blank[n] is the sentinel n, and each slot holds i itself or the slot after it.
  // Example: texts [a, blank, blank, b] give [0, 3, 3, 3, 4].
  for (size_t i = n; i-- > 0;) {
    next_non_blank[i] = is_blank(records[i].paragraph.revision_applied_text) ? next_non_blank[i + 1] : i;
  }
  struct Candidate {
    size_t index;
    size_t follower;  // n when there is none
  };
  std::vector<Candidate> candidates;
  bool confirmed = false;
  for (size_t i = 1; i < n; ++i) {
    const Paragraph& p = records[i].paragraph;
    if (p.numbering_detection || is_blank(p.revision_applied_text) || !is_blank(p.numbering_text) ||
        !is_blank(p.accepted_numbering_text) || !has_type(records[i - 1].paragraph, is_article_type)) {
      continue;
    }
    // Searching from i+1 keeps the candidate itself from being its own follower.
    const size_t follower = next_non_blank[i + 1];
    candidates.push_back({i, follower});
    if (follower < n) {
      const Paragraph& f = records[follower].paragraph;
      // One confirmation counts for the whole document, so acceptance waits until every candidate
      // has been seen.
      if (has_type(f, is_paragraph_number_type) && f.numbering_detection->number == 2) confirmed = true;
    }
  }
  std::vector<size_t> accepted;
  for (const Candidate& c : candidates) {
    bool accept = false;
    if (c.follower == n) {
      accept = confirmed;
    } else {
      const Paragraph& f = records[c.follower].paragraph;
      if (has_type(f, is_paragraph_number_type)) {
        accept = f.numbering_detection->number == 1 || f.numbering_detection->number == 2;
      } else if (has_type(f, is_article_type)) {
        accept = confirmed;
      }
    }
    if (accept) accepted.push_back(c.index);
  }
  for (size_t i : accepted) {
    NumberingDetection d;
    d.numbering_type = NT::NoNumberingFirstParagraph;
    d.number = 1;
    records[i].paragraph.numbering_detection = std::move(d);
  }
}

// Classifies a heading as "supplementary" or "appendix" and returns the kind with the trimmed
// title. The text must start with one of four characters and be at most 64 characters after
// line-break removal and trimming. Once all white space is removed, it must begin with one of the
// listed two-character heads and continue only with is_scope_rest_char characters.
std::optional<std::pair<std::string, std::string>> scope_heading(std::string_view text) {
  const std::string_view t = kovo::unicode::trim_leading_white_space(text);
  if (t.empty()) return std::nullopt;
  static constexpr std::u32string_view kFirst = U"附様付別";
  // A first-character test rejects most paragraphs before any copying.
  if (kFirst.find(first_char(t)) == std::u32string_view::npos) return std::nullopt;
  std::string stripped;
  // Tab, newline and carriage return are dropped from the untrimmed text, so a title split across
  // lines is joined. These ASCII bytes never occur inside a UTF-8 multibyte sequence, so no
  // character is split.
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') stripped += c;
  }
  const std::string_view title = kovo::unicode::trim_white_space(stripped);
  if (title.empty()) return std::nullopt;
  std::u32string compact;
  size_t characters = 0;
  for (size_t pos = 0; pos < title.size();) {
    const char32_t c = decode_utf8(title, pos);
    // Counts decoded characters, white space included. Example: a 65-character title returns
    // nullopt even if most of it is spaces.
    if (++characters > 64) return std::nullopt;
    if (c != U'\t' && c != U'\n' && c != U'\f' && c != U'\r' && c != U' ' && c != 0x3000) compact += c;
  }
  if (compact.size() < 2) return std::nullopt;
  const std::u32string_view head = std::u32string_view(compact).substr(0, 2);
  std::string kind;
  if (head == U"附則" || head == U"付則") {
    kind = "supplementary";
  } else if (head == U"別紙" || head == U"別表" || head == U"別記" || head == U"様式" || head == U"別添") {
    kind = "appendix";
  } else {
    return std::nullopt;
  }
  for (size_t i = 2; i < compact.size(); ++i) {
    if (!is_scope_rest_char(compact[i])) return std::nullopt;
  }
  return std::make_pair(std::move(kind), std::string(title));
}

// Scope headings count only after an article-type paragraph has been seen, and never in tables or
// table-of-contents ranges. Each heading opens a scope whose id is kind plus a running number
// shared by both kinds. Example: with next_number_ at 1, an appendix then a supplementary heading
// give appendix-1 and supplementary-2. Every paragraph, the heading included, returns the current
// scope.
NumberingScope ScopeTracker::next(const WalkedParagraph& record) {
  const Paragraph& p = record.paragraph;
  if (after_article_ && !p.with_in_table && record.paragraph_toc_ranges.empty()) {
    if (auto heading = scope_heading(p.revision_applied_text)) {
      current_.kind = std::move(heading->first);
      current_.title = std::move(heading->second);
      current_.index = next_number_;
      current_.id = current_.kind + "-" + std::to_string(next_number_);
      ++next_number_;
    }
  }
  // Set after the heading check, so it applies only from the following paragraph.
  if (has_type(p, is_article_type)) after_article_ = true;
  return current_;
}

// Groups numbered paragraphs by type, folding the branch types into their base type, and then by
// indent start. A heading type gives one group from heading_record. Any other type gives every
// distinct indent of each start bucket holding two or more paragraphs, or of its only bucket when
// the type has a single paragraph. Each group names the first paragraph with that indent.
std::vector<IndentGroup> build_indent_groups(const std::vector<Paragraph>& paragraphs) {
  std::vector<TypeGroup> groups;
  std::unordered_map<int, size_t> group_by_type;
  // ordinal counts numbered paragraphs only and breaks ties; index is the position in paragraphs.
  size_t ordinal = 0;
  for (size_t index = 0; index < paragraphs.size(); ++index) {
    const Paragraph& p = paragraphs[index];
    if (!p.numbering_detection) continue;
    ParagraphIndent key;
    // A paragraph without an indent counts as start 0, with its other fields left at their
    // defaults.
    if (p.indent) key = *p.indent; else key.start = 0;
    NT type = p.numbering_detection->numbering_type;
    if (type == NT::JouBranch) type = NT::Jou;
    if (type == NT::JouKanjiBranch) type = NT::JouKanji;

    // groups keeps first-seen order; the map only finds a type's slot.
    auto [git, new_group] = group_by_type.try_emplace(static_cast<int>(type), groups.size());
    if (new_group) {
      groups.emplace_back();
      groups.back().type = type;
    }
    TypeGroup& g = groups[git->second];
    ++g.paragraphs;
    auto [bit, new_bucket] = g.bucket_by_start.try_emplace(key.start, g.buckets.size());
    if (new_bucket) {
      g.buckets.emplace_back();
      g.buckets.back().first_ordinal = ordinal;
    }
    StartBucket& b = g.buckets[bit->second];
    ++b.paragraphs;
    auto ie = std::find_if(b.indents.begin(), b.indents.end(), [&](const IndentEntry& e) { return e.indent == key; });
    if (ie == b.indents.end()) b.indents.push_back({1, ordinal, index, key}); else ++ie->count;
    auto se = std::find_if(b.specials.begin(), b.specials.end(),
                           [&](const SpecialEntry& e) { return e.special == key.special; });
    if (se == b.specials.end()) b.specials.push_back({1, ordinal, key.special}); else ++se->count;
    ++ordinal;
  }

  std::vector<IndentGroup> out;
  for (const TypeGroup& g : groups) {
    if (is_heading_type(g.type)) {
      out.push_back(heading_record(g));
      continue;
    }
    for (const StartBucket& b : g.buckets) {
      // Example: in a type with 5 paragraphs, a start bucket holding 1 paragraph is skipped; a
      // type with 1 paragraph keeps its only bucket.
      if (g.paragraphs != 1 && b.paragraphs < 2) continue;
      for (const IndentEntry& e : b.indents) out.push_back(IndentGroup{g.type, e.indent, capped(e.index)});
    }
  }
  return out;
}

}  // namespace ooxml_parser
