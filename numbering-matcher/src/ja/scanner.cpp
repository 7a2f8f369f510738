// The Japanese reference scanner: explicit provision references, appendix
// designations, context references and conjoined items of one paragraph.
#include <algorithm>
#include <string>

#include "ja/matcher.h"
#include "ja/patterns.h"
#include "numbering_matcher/converter.h"
#include "numbering_matcher/offset.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {

struct ExcludedArticle {
  int32_t number;
  std::vector<int32_t> branches;
};

AnchorTextInformationElement level_element(const Captures& c, int prefix, int num, int chain) {
  AnchorTextInformationElement e;
  e.prefix = std::string(c.text(prefix));
  e.num_type = detect_num_type(c.text(num));
  e.branch_num_type = NumType::HankakuNum;
  // The first written branch number says how the branch numbers are written.
  for_each_no_piece(c.text(chain), [&](std::string_view piece) {
    piece = trim(piece);
    if (piece.empty()) return true;
    e.branch_num_type = detect_num_type(piece);
    return false;
  });
  return e;
}

// Repetition of an excluded article inside a replacement-reading clause.
bool repeats_in_replacement_clause(std::string_view text, std::size_t start) {
  std::string_view before = text.substr(0, start);
  std::size_t open = before.rfind("「");
  if (open == std::string_view::npos) return false;
  std::size_t close = before.find("」", open + 3);
  // A quote that closes before the reference leaves it outside the quote.
  if (close != std::string_view::npos && close + 3 <= start) return false;
  if (text.find("」", start) == std::string_view::npos) return false;
  std::string_view head = text.substr(0, open);
  std::size_t c = 0;
  std::size_t period = head.rfind("。");
  if (period != std::string_view::npos) c = period + 3;
  std::size_t lf = head.rfind('\n');
  if (lf != std::string_view::npos) c = std::max(c, lf + 1);
  std::string_view clause = text.substr(c);
  // Only the replacement reading ("…中「A」とあるのは「B」と") repeats an excluded article harmlessly.
  return contains(clause, "中「") && contains(clause, "」とあるのは「");
}

// End of the first occurrence of `word`, so that "the text before p holds
// the word" is one comparison per hit.
std::size_t first_end_of(std::string_view text, std::string_view word) {
  std::size_t at = text.find(word);
  return at == std::string_view::npos ? static_cast<std::size_t>(-1) : at + word.size();
}

bool not_in_amendment_clause_ja(std::string_view text, std::size_t start, std::size_t end, std::size_t amended_end,
                                std::size_t new_ordinance_end) {
  if (start == 0) return true;
  // A reference before the amendment words is in this ordinance's own text.
  if (amended_end > start || new_ordinance_end > start) return true;
  std::string_view after = text.substr(end);
  std::size_t cut = std::min(after.find(")"), after.find("）"));
  // "(…改正規定)" after it: the reference names a provision being amended elsewhere.
  return !contains(after.substr(0, cut), "改正規定");
}

bool not_own_heading_hit(std::string_view text, const NumberingHit& hit, const NumberingBranch& c) {
  std::size_t h = text.size() - trim_start(text).size();
  if (hit.range.start != h || !hit.numbering.jou || hit.numbering.kou || hit.numbering.gou) return true;
  std::string_view hit_text = text.substr(hit.range.start, hit.range.end - hit.range.start);
  bool word_match = false;
  for (std::string_view w : {"別紙", "別表", "様式", "附則", "付則"}) {
    if (starts_with(hit_text, w) && starts_with(c.number.text, w)) word_match = true;
  }
  if (!word_match && !(starts_with(hit_text, "第") && contains(hit_text, "条"))) return true;
  const NumberingBranch& j = *hit.numbering.jou;
  if (j.number.num != c.number.num) return true;
  auto values = [](const NumberingBranch& b) {
    std::vector<int32_t> out;
    if (b.branch) {
      for (const BranchPart& p : branch_numeral_parts(b.branch->text)) out.push_back(p.value);
    }
    return out;
  };
  return values(j) != values(c);
}

void sort_and_thin(std::vector<NumberingHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const NumberingHit& a, const NumberingHit& b) {
    if (a.range.start != b.range.start) return a.range.start < b.range.start;
    // At one start the longest hit comes first, so thinning keeps it and drops those it covers.
    return a.range.end > b.range.end;
  });
  std::vector<NumberingHit> kept;
  kept.reserve(hits.size());
  std::size_t last_end = 0;
  for (NumberingHit& h : hits) {
    if (kept.empty() || h.range.start >= last_end) {
      last_end = h.range.end;
      kept.push_back(std::move(h));
    }
  }
  hits = std::move(kept);
}

const Terms& terms_of(const DocumentContext* document) {
  static const Terms kEmpty;
  return document ? document->self_reference_terms : kEmpty;
}

// The hit of one provision match once the tests on what stands before it
// have passed.
std::optional<NumberingHit> provision_hit_ja(std::string_view text, const Captures& c) {
  std::size_t start = c.begin(0);
  std::size_t end = c.end(0);
  // A number followed by 例, 件, a place name or 丁目 is a count or an address, not a provision.
  if (end < text.size() && re_matches(ja_non_provision_follow_re(), head_window(text.substr(end)))) return std::nullopt;
  auto v = parse_numeral(c.text(3), true);
  if (!v) return std::nullopt;
  NumberingHit hit;
  hit.numbering.jou = NumberingBranch{NumberingElement{std::string(c.text(1)), *v}, std::nullopt, false};
  if (c.filled(4)) apply_branch_text(*hit.numbering.jou, c.text(4));
  hit.info.jou = level_element(c, 2, 3, 4);
  if (c.filled(5)) {
    if (auto k = parse_numeral(c.text(7), true)) {
      hit.numbering.kou = NumberingBranch{NumberingElement{std::string(c.text(5)), *k}, std::nullopt, false};
      hit.info.kou = level_element(c, 6, 7, 8);
      if (c.filled(8)) apply_branch_text(*hit.numbering.kou, c.text(8));
    }
  }
  if (c.filled(9)) {
    if (auto g = parse_numeral(c.text(11), true)) {
      hit.numbering.gou = NumberingBranch{NumberingElement{std::string(c.text(9)), *g}, std::nullopt, false};
      hit.info.gou = level_element(c, 10, 11, 12);
      if (c.filled(12)) apply_branch_text(*hit.numbering.gou, c.text(12));
    }
  }
  hit.range = OffsetRange{start, end};
  return hit;
}

bool follows_prev_next_word(std::string_view text, std::size_t start) {
  return re_matches(ja_prev_next_tail_re(), tail_window(text.substr(0, start), kShortTailBytes));
}

}  // namespace

std::optional<NumberingHit> build_provision_hit_ja(const JaText& t, const Captures& c, const Terms& terms,
                                                   bool appendix_scoped) {
  std::string_view text = t.text();
  if (!c.filled(1)) return std::nullopt;
  std::size_t start = c.begin(0);
  // After 前 or 次 the number counts provisions from here ("前三条"); it names no article by number.
  if (follows_prev_next_word(text, start)) return std::nullopt;
  // Inside an appendix or supplementary provisions a reference stays this document's, whatever the external test says.
  bool w = appendix_scoped && (find_preceding_term_ja(text, start, kAppendixContextWords) ||
                               find_preceding_term_ja(text, start, kSupplementaryWords));
  if (!w && external_test_ja(t, start, terms)) return std::nullopt;
  return provision_hit_ja(text, c);
}

std::vector<NumberingHit> foreign_law_hits_ja(const JaText& t, const Terms& terms) {
  std::vector<NumberingHit> hits;
  std::string_view text = t.text();
  const Regex& re = ja_provision_reference_re();
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    std::size_t start = m.begin();
    if (!c.filled(1) || follows_prev_next_word(text, start) || !external_test_ja(t, start, terms)) return true;
    if (find_preceding_term_ja(text, start, kAppendixContextWords) ||
        find_preceding_term_ja(text, start, kSupplementaryWords) || t.in_replacement_quote(start)) {
      return true;
    }
    if (auto hit = provision_hit_ja(text, c)) hits.push_back(std::move(*hit));
    return true;
  });
  return hits;
}

std::vector<NumberingHit> scan_references_ja_bytes(std::string_view text, const std::optional<Numbering>& context,
                                                   const DocumentContext* document) {
  std::vector<NumberingHit> hits;
  if (text.empty()) return hits;
  // Most paragraphs name no unit and no appendix; one search each saves running every pattern.
  bool has_unit = contains(text, "号") || contains(text, "条") || contains(text, "項");
  bool has_word = false;
  for (std::string_view w : {"別紙", "別表", "様式", "附則", "付則"}) has_word = has_word || contains(text, w);
  if (!has_unit && !has_word) return hits;

  JaText t(text);
  const Terms& terms = terms_of(document);
  std::vector<ByteRange> excluded;
  std::vector<ExcludedArticle> excluded_articles;

  // Explicit provision references.
  {
    const Regex& re = ja_provision_reference_re();
    re.for_each_match(text, [&](const Match& m) {
      Captures c{&re, &m, text};
      std::size_t start = m.begin();
      std::size_t end = m.end();
      std::optional<ExcludedArticle> article;
      if (auto num = parse_numeral(c.text(3), true)) {
        ExcludedArticle a{*num, {}};
        bool ok = true;
        for_each_no_piece(c.text(4), [&](std::string_view piece) {
          if (!piece.empty()) {
            if (auto v = parse_numeral(piece, true)) a.branches.push_back(*v);
            else ok = false;
          }
          return true;
        });
        if (ok) article = std::move(a);
      }
      if (external_test_ja(t, start, terms)) {
        if (auto s = is_own_supplementary_reference_ja(t, start, terms)) {
          auto hit = build_provision_hit_ja(t, c, terms, true);
          if (hit && hit->numbering.jou) {
            // A reference into this document's own supplementary provisions keeps the words that scope it.
            hit->numbering.jou->number.text = std::string(text.substr(*s, start - *s)) + hit->numbering.jou->number.text;
            if (t.in_replacement_quote(start)) {
              excluded.push_back({start, end});
            } else {
              hits.push_back(std::move(*hit));
            }
            return true;
          }
        }
        // Remembered so that its repetition in a replacement reading is excluded too.
        if (article) excluded_articles.push_back(*article);
        excluded.push_back({start, end});
        return true;
      }
      if (article) {
        bool repeat = std::any_of(excluded_articles.begin(), excluded_articles.end(), [&](const ExcludedArticle& e) {
          return e.number == article->number && e.branches == article->branches;
        });
        if (repeat && repeats_in_replacement_clause(text, start)) {
          excluded.push_back({start, end});
          return true;
        }
      }
      if (auto hit = build_provision_hit_ja(t, c, terms, false)) hits.push_back(std::move(*hit));
      return true;
    });
  }

  // The leading caption.
  std::optional<std::size_t> caption_end;
  {
    std::size_t lead = text.size() - trim_start(text).size();
    if (lead < text.size()) {
      std::size_t len = 0;
      char32_t opener = decode_at(text, lead, &len);
      char32_t closer = 0;
      switch (opener) {
        case U'(': closer = U')'; break;
        case U'（': closer = U'）'; break;
        case U'〔': closer = U'〕'; break;
        case U'［': closer = U'］'; break;
        case U'❲': closer = U'❳'; break;
        default: break;
      }
      if (closer != 0) {
        std::string close_text;
        append_utf8(close_text, closer);
        std::string open_text;
        append_utf8(open_text, opener);
        std::size_t at = text.find(close_text, lead + len);
        if (at != std::string_view::npos) {
          std::string_view inner = text.substr(lead + len, at - lead - len);
          // A caption holds no sentence end and no second opener of its kind.
          if (!contains(inner, "。") && !contains(inner, open_text)) caption_end = at + close_text.size();
        }
      }
    }
  }

  // Appendix designations.
  {
    const Regex& re = ja_appendix_reference_re();
    re.for_each_match(text, [&](const Match& m) {
      Captures c{&re, &m, text};
      std::size_t start = m.begin();
      std::size_t end = m.end();
      if (!c.present("num")) {
        // A bare word inside the leading caption is the caption's title, not a reference.
        if (caption_end && *caption_end >= end) return true;
        if (document) {
          std::string_view prefix = c.text("prefix");
          auto listed = [&](const std::vector<std::string>& list) {
            return std::find(list.begin(), list.end(), prefix) != list.end();
          };
          // Where this kind of appendix is only ever numbered, the bare word names none of them.
          if (listed(document->numbered_appendix_prefixes) && !listed(document->bare_appendix_prefixes)) return true;
        }
      }
      if (external_test_ja(t, start, terms)) return true;
      if (reject_appendix_match(text, start, end, c)) return true;
      auto branch = build_appendix_numbering(c);
      if (!branch) return true;
      NumberingHit hit;
      hit.numbering.jou = std::move(*branch);
      hit.info.jou = AnchorTextInformationElement{std::string(c.text("prefix")), detect_num_type(c.text("num")),
                                                  detect_num_type(c.text("branch_num"))};
      hit.range = OffsetRange{start, end};
      hits.push_back(std::move(hit));
      return true;
    });
  }

  // Context filters: references inside an amendment clause (into the amended
  // or the new ordinance) and in the replacement quotes of a mutatis mutandis
  // sentence are not this document's.
  const std::size_t amended_end = first_end_of(text, "この条例による改正後の");
  const std::size_t new_ordinance_end = first_end_of(text, "新条例");
  std::erase_if(hits, [&](const NumberingHit& h) {
    return !not_in_amendment_clause_ja(text, h.range.start, h.range.end, amended_end, new_ordinance_end) ||
           (t.in_replacement_quote(h.range.start) && t.follows_mutatis_mutandis_sentence(h.range.start));
  });
  stable_sort_by_start(hits);

  // Context references and conjoined paragraphs.
  {
    std::vector<NumberingHit> found = find_context_references_ja(t, context, hits, excluded, terms);
    for (NumberingHit& h : found) hits.push_back(std::move(h));
    stable_sort_by_start(hits);
    for (NumberingHit& h : find_conjoined_paragraph_refs_ja(t, hits, excluded)) {
      if (!t.in_replacement_quote(h.range.start)) hits.push_back(std::move(h));
    }
    stable_sort_by_start(hits);
  }

  // Conjoined items.
  if (!hits.empty()) {
    std::vector<NumberingHit> added;
    const Regex& re = ja_conjoined_item_re();
    re.for_each_match(text, [&](const Match& m) {
      Captures c{&re, &m, text};
      std::size_t mb = m.begin();
      // The branch of the item (から第三十一号の五まで) counts only when a
      // reference may end after it.
      bool with_branch = c.filled(4) && item_branch_ends_at(text, c.end(4));
      std::size_t e = with_branch ? c.end(4) : c.begin(4);
      std::size_t i = c.end(1);
      bool same_range = false;
      // An item already read as part of a longer reference is not read again.
      visit_backwards_until(hits, hits.size(), i, [&](const NumberingHit& h) {
        if (h.range.start < i) return true;
        same_range = h.range.end == e;
        return same_range;
      });
      if (same_range) return true;
      const NumberingHit* pred = nullptr;
      visit_backwards_until(hits, hits.size(), mb, [&](const NumberingHit& h) {
        // The item takes its article (and paragraph) from the nearest item reference before it.
        if (h.range.end > mb || !h.numbering.gou) return false;
        pred = &h;
        return true;
      });
      if (!pred) return true;
      // An excluded reference in between belongs to other text; the chain is broken.
      if (excluded_range_between(t, pred->range.end, mb, excluded)) return true;
      auto v = parse_numeral(c.text(3), true);
      if (!v || !pred->numbering.jou) return true;
      NumberingHit hit;
      hit.numbering.jou = NumberingBranch{pred->numbering.jou->number, pred->numbering.jou->branch, false};
      if (pred->numbering.kou) {
        hit.numbering.kou = NumberingBranch{pred->numbering.kou->number, pred->numbering.kou->branch, false};
      }
      hit.numbering.gou = NumberingBranch{
          NumberingElement{std::string(c.text(2)) + std::string(c.text(3)) + "号", *v}, std::nullopt, false};
      NumType branch_type = NumType::HankakuNum;
      if (with_branch) {
        apply_branch_text(*hit.numbering.gou, c.text(4));
        std::vector<BranchPart> parts = branch_numeral_parts(c.text(4));
        if (!parts.empty()) branch_type = parts.front().type;
      }
      hit.info.jou = pred->info.jou;
      hit.info.kou = pred->info.kou;
      hit.info.gou = AnchorTextInformationElement{std::string(c.text(2)), detect_num_type(c.text(3)), branch_type};
      hit.range = OffsetRange{i, e};
      added.push_back(std::move(hit));
      return true;
    });
    for (NumberingHit& h : added) {
      if (!t.in_replacement_quote(h.range.start)) hits.push_back(std::move(h));
    }
    stable_sort_by_start(hits);
  }

  // A hit on the paragraph's own heading is no reference.
  if (context && context->jou) {
    std::erase_if(hits, [&](const NumberingHit& h) { return !not_own_heading_hit(text, h, *context->jou); });
  }

  // Final order and overlaps.
  sort_and_thin(hits);
  return hits;
}

}  // namespace numbering_matcher
