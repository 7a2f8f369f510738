// The find-numberings driver and the reference classification.
#include "numbering_matcher/find.h"

#include <algorithm>
#include <atomic>

#include "en/matcher.h"
#include "en/patterns.h"
#include "ja/matcher.h"
#include "ja/patterns.h"
#include "kovo_regex/regex.h"
#include "numbering_matcher/converter.h"
#include "numbering_matcher/offset.h"
#include "parallel.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {

// An explicit ja or en locale decides the rule set outright. Only any other locale, such as
// automatic, looks at the text itself.
bool japanese_rules(NumberingLocale locale, std::string_view text) {
  if (locale == NumberingLocale::ja) return true;
  if (locale == NumberingLocale::en) return false;
  return is_japanese_text(text);
}

// A null document yields a shared empty term list, so the searches always receive a valid
// reference.
const Terms& terms_of(const DocumentContext* document) {
  static const Terms kEmpty;
  return document ? document->self_reference_terms : kEmpty;
}

// Conversions between the two position kinds of one text; none are built
// for ASCII text, where both coincide.
struct Positions {
  std::string_view text;
  bool ascii;
  std::vector<std::size_t> to_utf16;
  std::vector<std::size_t> to_byte;

  explicit Positions(std::string_view t) : text(t), ascii(is_ascii_text(t)) {
    if (!ascii) {
      to_utf16 = byte_to_utf16_offsets(t);
      to_byte = utf16_to_byte_offsets(t);
    }
  }
  // Maps a UTF-16 start to a byte offset. A start beyond the table falls back to 0, the start of
  // the text.
  std::size_t byte_of_start(std::size_t u) const {
    if (ascii) return u;
    return u < to_byte.size() ? to_byte[u] : 0;
  }
  // An end beyond the table falls back to the text length, so the range then runs to the end of
  // the text.
  std::size_t byte_of_end(std::size_t u) const {
    if (ascii) return u;
    return u < to_byte.size() ? to_byte[u] : text.size();
  }
  // In ASCII text the two offsets are equal and pass through unchanged. Otherwise a byte beyond
  // the table returns the caller's fallback.
  std::size_t utf16_of(std::size_t b, std::size_t fallback) const {
    if (ascii) return b;
    return b < to_utf16.size() ? to_utf16[b] : fallback;
  }
};

// Converts byte ranges to UTF-16 units in place. Offsets are clamped to the text length before
// lookup, so the table is never read past index text.size().
void to_utf16(std::vector<NumberingHit>& hits, std::string_view text) {
  if (hits.empty() || is_ascii_text(text)) return;
  std::vector<std::size_t> table = byte_to_utf16_offsets(text);
  for (NumberingHit& h : hits) {
    h.range.start = table[std::min(h.range.start, text.size())];
    h.range.end = table[std::min(h.range.end, text.size())];
  }
}

// Keeps only the provision matches that have an appendix-context or supplementary word before them
// and that is_own_supplementary_reference_ja does not accept. Each kept match is built with the
// final flag set. Offsets stay in bytes, and the caller converts them.
std::vector<NumberingHit> appendix_scoped_hits_ja(const JaText& t, const Terms& terms) {
  std::vector<NumberingHit> hits;
  std::string_view text = t.text();
  const Regex& re = ja_provision_reference_re();
  re.for_each_match(text, [&](const Match& m) {
    std::size_t mb = m.begin();
    bool scoped = find_preceding_term_ja(text, mb, kAppendixContextWords) ||
                  find_preceding_term_ja(text, mb, kSupplementaryWords);
    if (!scoped || is_own_supplementary_reference_ja(t, mb, terms)) return true;
    Captures c{&re, &m, text};
    if (auto hit = build_provision_hit_ja(t, c, terms, true)) hits.push_back(std::move(*hit));
    return true;
  });
  return hits;
}

// Sorts by start, with the longer hit first on equal starts, then keeps hits greedily: a hit
// survives only if it starts at or after the end of the last kept hit. For example, [5,20),
// [5,12), [15,25), [20,30) keeps [5,20) and [20,30). Because the sort is stable, among identical
// ranges the one pushed first survives.
void sort_and_drop_overlapping_hits(std::vector<NumberingHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const NumberingHit& a, const NumberingHit& b) {
    if (a.range.start != b.range.start) return a.range.start < b.range.start;
    return a.range.end > b.range.end;
  });
  std::vector<NumberingHit> kept;
  std::size_t last_end = 0;
  for (NumberingHit& h : hits) {
    if (h.range.start >= last_end) {
      last_end = h.range.end;
      kept.push_back(std::move(h));
    }
  }
  hits = std::move(kept);
}

ReferenceClassification verdict(ReferenceKind kind, ClassificationConfidence confidence, std::string_view reason,
                                OffsetRange evidence) {
  return ReferenceClassification{kind, confidence, std::string(reason), evidence};
}

// Maps the UTF-16 hit back to bytes and tests only the hit's own text against the attachment
// pattern. It returns false for an inverted or out-of-range span, or for one whose start or end
// lands on a UTF-8 continuation byte (top bits 10), so substr never splits a code point.
bool hit_matches_attachment_pattern(const Positions& pos, std::size_t start, std::size_t end) {
  std::size_t s = pos.byte_of_start(start);
  std::size_t e = pos.byte_of_end(end);
  std::string_view text = pos.text;
  if (e < s || e > text.size()) return false;
  auto boundary = [&](std::size_t b) {
    return b == text.size() || (static_cast<unsigned char>(text[b]) & 0xC0) != 0x80;
  };
  if (!boundary(s) || !boundary(e)) return false;
  return re_matches(en_attachment_re(), text.substr(s, e - s));
}

// Merges three sources: the ordinary scan, already in UTF-16, plus the appendix-scoped hits and
// the foreign-law hits, both converted from bytes. After overlaps are dropped, each hit gets the
// first verdict that applies, in this order: foreign law, then an appendix word before it, then a
// supplementary word, then an external document term, and otherwise internal.
std::vector<ClassifiedHit> classify_references_ja(std::string_view text, const std::optional<Numbering>& context,
                                                  const DocumentContext* document) {
  std::vector<NumberingHit> hits = scan_references_ja(text, context, document);
  JaText t(text);
  const Terms& terms = terms_of(document);
  std::vector<NumberingHit> scoped = appendix_scoped_hits_ja(t, terms);
  to_utf16(scoped, text);
  for (NumberingHit& h : scoped) hits.push_back(std::move(h));
  // References to another law never link into the document; they are
  // reported with their own class.
  std::vector<NumberingHit> foreign = foreign_law_hits_ja(t, terms);
  to_utf16(foreign, text);
  std::vector<OffsetRange> foreign_ranges;
  for (NumberingHit& h : foreign) {
    foreign_ranges.push_back(h.range);
    hits.push_back(std::move(h));
  }
  sort_and_drop_overlapping_hits(hits);
  // Matching is by exact range, so when a foreign-law hit ties with an identical scanned hit in
  // the overlap step, whichever copy survived is still classified as external_law.
  auto is_foreign = [&](const OffsetRange& r) {
    return std::any_of(foreign_ranges.begin(), foreign_ranges.end(),
                       [&](const OffsetRange& f) { return f.start == r.start && f.end == r.end; });
  };
  Positions pos(text);
  std::vector<ClassifiedHit> out;
  out.reserve(hits.size());
  for (NumberingHit& h : hits) {
    std::size_t s = pos.byte_of_start(h.range.start);
    // Converts a byte position of a found term to UTF-16, falling back to the hit's start, so an
    // evidence range built with it is at worst empty.
    auto u = [&](std::size_t w) { return pos.utf16_of(w, h.range.start); };
    ReferenceClassification c;
    if (is_foreign(h.range)) {
      c = verdict(ReferenceKind::external_law, ClassificationConfidence::high, "external_law_reference", h.range);
    } else if (auto w = find_preceding_term_ja(text, s, kAppendixContextWords)) {
      c = verdict(ReferenceKind::form_or_attachment, ClassificationConfidence::high, "form_or_attachment_reference",
                  {u(*w), h.range.start});
    } else if (auto w2 = find_preceding_term_ja(text, s, kSupplementaryWords)) {
      c = verdict(ReferenceKind::schedule_scoped, ClassificationConfidence::high, "supplementary_provision_reference",
                  {u(*w2), h.range.start});
    } else if (follows_external_document_term_ja(t, s, terms)) {
      // If the term's start is not found, the evidence range starts at the hit itself.
      std::size_t w3 = external_document_term_start_ja(text, s).value_or(s);
      c = verdict(ReferenceKind::ambiguous, ClassificationConfidence::medium, "ambiguous_external_document_term",
                  {u(w3), h.range.start});
    } else {
      c = verdict(ReferenceKind::internal_reference, ClassificationConfidence::high, "no_external_reference_signal",
                  h.range);
    }
    out.push_back(ClassifiedHit{std::move(h), std::move(c)});
  }
  return out;
}

// Hits arrive already in UTF-16 units. The external-document test runs first, so a hit followed by
// such a term is ambiguous even if it also matches the attachment pattern. Its evidence runs from
// the hit's end to the position names_external_document returns.
std::vector<ClassifiedHit> classify_references_en(std::string_view text, const std::optional<Numbering>& context,
                                                  const DocumentContext* document) {
  std::vector<NumberingHit> hits = find_english_references(text, context);
  Positions pos(text);
  const Terms& terms = terms_of(document);
  std::vector<ClassifiedHit> out;
  for (NumberingHit& h : hits) {
    std::size_t e = pos.byte_of_end(h.range.end);
    ReferenceClassification c;
    if (auto f = names_external_document(text, e, terms)) {
      c = verdict(ReferenceKind::ambiguous, ClassificationConfidence::medium, "ambiguous_external_document_term",
                  {h.range.end, pos.utf16_of(*f, h.range.end)});
    } else if (hit_matches_attachment_pattern(pos, h.range.start, h.range.end)) {
      c = verdict(ReferenceKind::form_or_attachment, ClassificationConfidence::high, "form_or_attachment_reference",
                  h.range);
    } else {
      c = verdict(ReferenceKind::internal_reference, ClassificationConfidence::high, "no_external_reference_signal",
                  h.range);
    }
    out.push_back(ClassifiedHit{std::move(h), std::move(c)});
  }
  return out;
}

// Keeps only the scanned hits that show none of the three preceding-text signals
// classify_references_ja checks. The appendix-scoped and foreign-law hits are not added here.
std::vector<NumberingHit> find_references_strict_ja(std::string_view text, const std::optional<Numbering>& context,
                                                    const DocumentContext* document) {
  std::vector<NumberingHit> hits = scan_references_ja(text, context, document);
  JaText t(text);
  Positions pos(text);
  const Terms& terms = terms_of(document);
  std::erase_if(hits, [&](const NumberingHit& h) {
    std::size_t s = pos.byte_of_start(h.range.start);
    return follows_external_document_term_ja(t, s, terms) || find_preceding_term_ja(text, s, kAppendixContextWords) ||
           find_preceding_term_ja(text, s, kSupplementaryWords);
  });
  return hits;
}

// Keeps exactly the hits that classify_references_en would mark internal_reference, because the
// removal test is the union of its two non-internal branches.
std::vector<NumberingHit> find_references_strict_en(std::string_view text, const std::optional<Numbering>& context,
                                                    const DocumentContext* document) {
  std::vector<NumberingHit> hits = find_english_references(text, context);
  Positions pos(text);
  const Terms& terms = terms_of(document);
  std::erase_if(hits, [&](const NumberingHit& h) {
    return names_external_document(text, pos.byte_of_end(h.range.end), terms).has_value() ||
           hit_matches_attachment_pattern(pos, h.range.start, h.range.end);
  });
  return hits;
}

// For levels below 2, the label is read with the article pattern. Capture 1 becomes the element
// text, capture 2 the numeral, and capture 3, when filled, the branch. Any other level, or a label
// that fails to parse, falls back to the raw label with the list value, no branch and is_jou
// false.
NumberingBranch parse_list_label_ja(std::string_view label, int32_t level, int32_t value) {
  if (level < 2) {
    const Regex& re = ja_article_label_re();
    if (auto m = re_first(re, label)) {
      Captures c{&re, &*m, label};
      if (auto v = parse_numeral(c.text(2), true)) {
        NumberingBranch out{NumberingElement{std::string(c.text(1)), *v}, std::nullopt, true};
        if (c.filled(3)) apply_branch_text(out, c.text(3));
        return out;
      }
    }
  }
  return NumberingBranch{NumberingElement{std::string(label), value}, std::nullopt, false};
}

// Decodes the UTF-8 label one code point at a time and reports whether any code point falls in one
// of the three ranges tested.
bool has_japanese_label_char(std::string_view label) {
  std::size_t pos = 0;
  while (pos < label.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(label, pos, &len);
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)) return true;
    pos += len;
  }
  return false;
}

}  // namespace

// Public form of the byte scan, with its ranges converted to UTF-16 units.
std::vector<NumberingHit> scan_references_ja(std::string_view text, const std::optional<Numbering>& context,
                                             const DocumentContext* document) {
  std::vector<NumberingHit> hits = scan_references_ja_bytes(text, context, document);
  to_utf16(hits, text);
  return hits;
}

// The legacy policy returns the raw matcher output, and for Japanese it passes no document, so
// self-reference terms play no part. Every other policy filters hits through the strict variants.
std::vector<NumberingHit> find_references(std::string_view text, NumberingLocale locale,
                                          const std::optional<Numbering>& context, ResolutionPolicy policy,
                                          const DocumentContext* document) {
  bool ja = japanese_rules(locale, text);
  if (policy == ResolutionPolicy::legacy) {
    return ja ? scan_references_ja(text, context, nullptr) : find_english_references(text, context);
  }
  return ja ? find_references_strict_ja(text, context, document) : find_references_strict_en(text, context, document);
}

std::vector<ClassifiedHit> classify_references(std::string_view text, NumberingLocale locale,
                                               const std::optional<Numbering>& context,
                                               const DocumentContext* document) {
  return japanese_rules(locale, text) ? classify_references_ja(text, context, document)
                                      : classify_references_en(text, context, document);
}

std::optional<NumberingBranch> parse_paragraph_numbering(std::string_view text, NumberingLocale locale) {
  return japanese_rules(locale, text) ? parse_paragraph_numbering_ja(text) : parse_paragraph_numbering_en(text);
}

// English labels below level 2 are returned as is_jou with the raw label and list value. A deeper
// label counts only if, once a single trailing dot is removed, it still contains a dot and every
// dot-separated part parses as an integer: '3.2.' and '3.2.1' both give number 3 with branch '2'
// and value 2. Labels such as '(a)' or '3.b' come back unchanged with is_jou false.
NumberingBranch parse_list_label(std::string_view label, int32_t level, int32_t value, NumberingLocale locale) {
  if (japanese_rules(locale, label)) return parse_list_label_ja(label, level, value);
  NumberingBranch out{NumberingElement{std::string(label), value}, std::nullopt, false};
  if (level < 2) {
    out.is_jou = true;
    return out;
  }
  std::string_view rest = ends_with(label, ".") ? label.substr(0, label.size() - 1) : label;
  if (rest.find('.') == std::string_view::npos) return out;
  std::vector<int32_t> values;
  std::size_t pos = 0;
  while (true) {
    std::size_t dot = rest.find('.', pos);
    auto v = parse_decimal_i32(rest.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (!v) return out;
    values.push_back(*v);
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  // values holds at least two entries here, because rest was checked to contain a dot.
  out.number.num = values[0];
  out.branch = NumberingElement{std::to_string(values[1]), values[1]};
  out.is_jou = true;
  return out;
}

// Hits and classifications are computed by separate calls, so requesting classifications runs the
// search again. The branch comes from the text when no list label is given or the label is empty.
// Otherwise it comes from the label, with level and value defaulting to 1, and an automatic locale
// switches to Japanese when the label contains such a character.
ParagraphNumberingResult find_paragraph_numberings(const ParagraphRequest& p, NumberingLocale locale,
                                                   ResolutionPolicy policy, const DocumentContext* document,
                                                   bool include_classifications) {
  ParagraphNumberingResult result;
  result.id = p.id;
  result.hits = find_references(p.text, locale, p.context, policy, document);
  if (include_classifications) result.classified_hits = classify_references(p.text, locale, p.context, document);
  if (p.parse_branch) {
    if (!p.list_label || p.list_label->empty()) {
      result.branch = parse_paragraph_numbering(p.text, locale);
    } else {
      NumberingLocale label_locale = locale;
      if (locale == NumberingLocale::automatic && has_japanese_label_char(*p.list_label)) {
        label_locale = NumberingLocale::ja;
      }
      result.branch = parse_list_label(*p.list_label, p.list_level.value_or(1), p.list_value.value_or(1), label_locale);
    }
  }
  return result;
}

// Each paragraph is processed in parallel and writes only its own slot of run.paragraphs. After
// each paragraph, its hit and classified-hit counts are added to a shared total, and passing
// max_references marks the run over budget and stops it. Any status other than complete clears all
// results, so callers never receive a partial run.
FindNumberingsRun find_numberings_bounded(const std::vector<ParagraphRequest>& paragraphs, NumberingLocale locale,
                                          ResolutionPolicy policy, const DocumentContext* document,
                                          bool include_classifications, const std::atomic<bool>* cancel,
                                          std::size_t max_references) {
  FindNumberingsRun run;
  run.paragraphs.resize(paragraphs.size());
  // Set by a cancel or by the budget; the searches of every paragraph still
  // running read it, so neither waits for a long paragraph to end.
  std::atomic<bool> stop{false};
  std::atomic<bool> over_budget{false};
  std::atomic<std::size_t> references{0};
  parallel_for_index(paragraphs.size(), &stop, [&](std::size_t i) {
    // A cancel seen before a paragraph starts leaves its slot empty and raises stop, and the
    // status check below then reports the run as cancelled.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      stop.store(true, std::memory_order_relaxed);
      return;
    }
    // The cancel flag, not `stop`, drives the searches: a stop for the
    // budget may come from another paragraph while this one runs, and its
    // partial result is dropped with the rest.
    const kovo::regex::StopScope searches(cancel);
    ParagraphNumberingResult& result = run.paragraphs[i];
    result = find_paragraph_numberings(paragraphs[i], locale, policy, document, include_classifications);
    const std::size_t found = result.hits.size() + (result.classified_hits ? result.classified_hits->size() : 0);
    // fetch_add returns the total before this paragraph. With max_references 10, a paragraph of 6
    // hits followed by one of 5 gives 6 + 5 = 11 > 10.
    if (references.fetch_add(found, std::memory_order_relaxed) + found > max_references) {
      over_budget.store(true, std::memory_order_relaxed);
      stop.store(true, std::memory_order_relaxed);
    }
  });
  // Over budget takes precedence. A stop without over_budget can only have come from the cancel
  // flag.
  if (over_budget.load()) {
    run.status = FindStatus::too_many_references;
  } else if (stop.load() || (cancel != nullptr && cancel->load())) {
    run.status = FindStatus::cancelled;
  }
  if (run.status != FindStatus::complete) run.paragraphs.clear();
  return run;
}

std::optional<std::vector<ParagraphNumberingResult>> find_numberings(const std::vector<ParagraphRequest>& paragraphs,
                                                                     NumberingLocale locale, ResolutionPolicy policy,
                                                                     const DocumentContext* document,
                                                                     bool include_classifications,
                                                                     const std::atomic<bool>* cancel) {
  // With SIZE_MAX as the budget, the sum can never exceed it, so the only way to get nullopt here
  // is cancellation.
  FindNumberingsRun run = find_numberings_bounded(paragraphs, locale, policy, document, include_classifications,
                                                  cancel, SIZE_MAX);
  if (run.status != FindStatus::complete) return std::nullopt;
  return std::move(run.paragraphs);
}

}  // namespace numbering_matcher
