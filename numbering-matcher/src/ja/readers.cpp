// Keyword article references, conjoined paragraphs, article arithmetic and
// the small building blocks shared by the context-reference stages.
#include <algorithm>
#include <limits>
#include <string>

#include "ja/matcher.h"
#include "ja/patterns.h"
#include "numbering_matcher/converter.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {

// Upper bound for article and branch numbers; next_article returns none at this value instead of
// overflowing.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Writes a branch number back in the script it was read in. A failed kanji conversion yields an
// empty string, which article_with_branches skips.
std::string format_part(const BranchPart& part) {
  switch (part.type) {
    case NumType::HankakuNum: return std::to_string(part.value);
    case NumType::ZenkakuNum: return to_zenkaku_numeral(part.value);
    case NumType::Kanji: return to_kanji_numeral(part.value).value_or("");
  }
  return {};
}

// Articles are equal only when is_jou, the number's value and text, and the branch's value and
// text all match. step_article relies on this to notice a step that did not move.
bool same_article(const NumberingBranch& a, const NumberingBranch& b) {
  if (a.is_jou != b.is_jou || a.number.num != b.number.num || a.number.text != b.number.text) return false;
  if (a.branch.has_value() != b.branch.has_value()) return false;
  return !a.branch || (a.branch->num == b.branch->num && a.branch->text == b.branch->text);
}

}  // namespace

// Each piece keeps its numeric value and the script it was written in. Pieces that are empty after
// removing whitespace, or that do not parse as numerals, are dropped.
std::vector<BranchPart> branch_numeral_parts(std::string_view text) {
  std::vector<BranchPart> parts;
  for_each_no_piece(text, [&](std::string_view piece) {
    const std::string cleaned = remove_white_space(piece);
    if (!cleaned.empty()) {
      if (auto v = parse_numeral(cleaned, true)) parts.push_back({*v, detect_num_type(cleaned)});
    }
    return true;
  });
  return parts;
}

// Rebuilds the branch text as の plus each written part, and takes the branch value from the first
// part. For example, parts {2, HankakuNum} and {3, HankakuNum} give の2の3 with value 2. With no
// parts the result is the base article without a branch.
NumberingBranch article_with_branches(const NumberingBranch& base, const std::vector<BranchPart>& parts) {
  NumberingBranch out;
  out.number = base.number;
  out.is_jou = true;
  if (!parts.empty()) {
    std::string text;
    for (const BranchPart& p : parts) {
      std::string written = format_part(p);
      if (written.empty()) continue;
      text += "の";
      text += written;
    }
    out.branch = NumberingElement{text, parts.front().value};
  }
  return out;
}

// Steps one article back. The rebuilt text is always 第, ASCII digits and 条, whatever script the
// input used.
std::optional<NumberingBranch> previous_article(const NumberingBranch& n) {
  if (!n.branch) {
    // Subtracting from the minimum int32 would overflow, so that value is left as it is.
    int32_t m = n.number.num - (n.number.num == std::numeric_limits<int32_t>::min() ? 0 : 1);
    // There is no article 0: the step back from article 1 stays on it.
    if (m < 2) m = 1;
    return NumberingBranch{NumberingElement{"第" + std::to_string(m) + "条", m}, std::nullopt, true};
  }
  std::vector<BranchPart> parts = branch_numeral_parts(n.branch->text);
  if (parts.empty()) return std::nullopt;
  // Branch numbers start at の2 (the base article is the first), so the step back from の2 is the base.
  if (parts.back().value >= 3) {
    parts.back().value -= 1;
  } else {
    parts.pop_back();
  }
  return article_with_branches(n, parts);
}

// Steps one article forward. Without a branch, the number goes up by one.
std::optional<NumberingBranch> next_article(const NumberingBranch& n) {
  if (!n.branch) {
    if (n.number.num == kMax) return std::nullopt;
    int32_t m = n.number.num + 1;
    return NumberingBranch{NumberingElement{"第" + std::to_string(m) + "条", m}, std::nullopt, true};
  }
  std::vector<BranchPart> parts = branch_numeral_parts(n.branch->text);
  if (parts.empty()) return std::nullopt;
  // A lone kanji branch gains a second part instead of being incremented: 第5条の二 steps to the
  // branch の二 plus a new part 2 in kanji. Any other branch has its last part incremented, so の2
  // becomes の3.
  if (parts.size() == 1 && parts.front().type == NumType::Kanji) {
    parts.push_back({2, NumType::Kanji});
  } else {
    if (parts.back().value == kMax) return std::nullopt;
    parts.back().value += 1;
  }
  return article_with_branches(n, parts);
}

// Applies count steps one at a time. A count of zero or less returns the article unchanged.
// Example: two steps back from 第2条 reach 第1条, and then the second step stays on 第1条, so the result
// is none.
std::optional<NumberingBranch> step_article(const NumberingBranch& article, bool backwards, int64_t count) {
  NumberingBranch current = article;
  for (int64_t i = 0; i < count; ++i) {
    auto next = backwards ? previous_article(current) : next_article(current);
    // A step that lands where it started means there is no further article.
    if (!next || same_article(*next, current)) return std::nullopt;
    current = std::move(*next);
  }
  return current;
}

// The keyword text is ignored: the result is the context's article and branch, marked as an
// article.
std::optional<NumberingBranch> this_article_from_context(std::string_view, const NumberingBranch& context) {
  NumberingBranch out;
  out.number = context.number;
  out.branch = context.branch;
  out.is_jou = true;
  return out;
}

// Each match needs a context article; without one, no hits are made. The callback maps the kw text
// and the context to an article, and a none from it drops the match.
std::vector<NumberingHit> find_keyword_article_refs_ja(std::string_view text, const Regex& re,
                                                       const std::optional<NumberingBranch>& context,
                                                       const ArticleCallback& callback) {
  std::vector<NumberingHit> hits;
  if (!context) return hits;
  int kw = re.group_index("kw");
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    auto article = callback(c.text(kw), *context);
    if (!article) return true;
    NumberingHit hit;
    hit.numbering.jou = *article;
    // The article info records the keyword itself (for example 前条) as its prefix, since no number
    // was written.
    hit.info.jou = AnchorTextInformationElement{std::string(c.text(kw)), NumType::HankakuNum, NumType::HankakuNum};
    auto level = [&](int part, int prefix, int num, int branch, int branch_num, std::optional<NumberingBranch>& out,
                     std::optional<AnchorTextInformationElement>& info) {
      if (!c.present(part)) return;
      auto v = parse_numeral(c.text(num), true);
      if (!v) return;
      out = NumberingBranch{NumberingElement{std::string(c.text(part)), *v}, std::nullopt, false};
      if (c.present(branch)) {
        if (auto b = parse_numeral(c.text(branch_num), true)) {
          out->branch = NumberingElement{std::string(c.text(branch)), *b};
        }
      }
      info = AnchorTextInformationElement{std::string(c.text(prefix)), detect_num_type(c.text(num)),
                                          c.present(branch_num) ? detect_num_type(c.text(branch_num))
                                                                : NumType::HankakuNum};
    };
    // These fixed indices fit a layout with kw as group 1, the paragraph in groups 2 to 6 and the
    // item in groups 7 to 11, as in ja_prev_next_article_re and ja_this_article_re. Re-grouping
    // those patterns breaks this.
    level(2, 3, 4, 5, 6, hit.numbering.kou, hit.info.kou);
    level(7, 8, 9, 10, 11, hit.numbering.gou, hit.info.gou);
    std::size_t end = m.end();
    // A keyword followed only by "の" ("本条の") keeps the particle out of the hit.
    if (text.substr(c.end(kw), m.end() - c.end(kw)) == "の") end = c.end(kw);
    hit.range = OffsetRange{m.begin(), end};
    hits.push_back(std::move(hit));
    return true;
  });
  return hits;
}

// Empty or space-only gaps join references. Longer gaps must fit within kChainGapBytes before the
// anchored regex is tried, which keeps regex work on long text bounded.
bool is_reference_chain_gap(std::string_view gap) {
  gap = trim(gap);
  if (gap.empty()) return true;
  return gap.size() <= kChainGapBytes && re_matches(ja_reference_chain_gap_re(), gap);
}

// Reads a paragraph joined by a conjunction (及び第四項) and gives it the article of the nearest
// earlier hit that has a paragraph. Nothing is found unless earlier hits exist.
std::vector<NumberingHit> find_conjoined_paragraph_refs_ja(const JaText& t, const std::vector<NumberingHit>& earlier,
                                                           const std::vector<ByteRange>& excluded) {
  std::vector<NumberingHit> hits;
  if (earlier.empty()) return hits;
  const Regex& re = ja_conjoined_paragraph_re();
  std::string_view text = t.text();
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    int d = t.paren_depth_at(m.begin());
    const NumberingHit* anchor = nullptr;
    visit_backwards_until(earlier, earlier.size(), m.begin(), [&](const NumberingHit& h) {
      // A reference inside other parentheses is an aside; the paragraph takes its article from one at its own depth.
      if (h.range.end > m.begin() || !h.numbering.kou || t.paren_depth_at(h.range.start) != d) return false;
      anchor = &h;
      return true;
    });
    if (anchor == nullptr) return true;
    // Only a short conjunction ("及び", "、") between them joins the two into one chain.
    if (!is_reference_chain_gap(text.substr(anchor->range.end, m.begin() - anchor->range.end))) return true;
    if (excluded_range_between(t, anchor->range.end, m.begin(), excluded)) return true;
    // Group 3 is the paragraph number; group 1 is the conjunction, 2 its 第, 4 to 6 the item and 7
    // the item's branches.
    auto v = parse_numeral(c.text(3), true);
    if (!v || !anchor->numbering.jou) return true;
    NumberingHit hit;
    hit.numbering.jou = NumberingBranch{anchor->numbering.jou->number, anchor->numbering.jou->branch, false};
    hit.numbering.kou = NumberingBranch{
        NumberingElement{std::string(c.text(2)) + std::string(c.text(3)) + "項", *v}, std::nullopt, false};
    hit.info.jou = anchor->info.jou;
    hit.info.kou = AnchorTextInformationElement{std::string(c.text(2)), detect_num_type(c.text(3)), NumType::HankakuNum};
    // When an item follows but its number does not parse, the hit ends before the item text
    // instead of covering it.
    std::size_t end = c.filled(4) ? c.begin(4) : m.end();
    // An item of the paragraph (第二項各号及び第四項第一号) is read with it.
    if (c.filled(4)) {
      if (auto g = parse_numeral(c.text(6), true)) {
        hit.numbering.gou = NumberingBranch{NumberingElement{std::string(c.text(4)), *g}, std::nullopt, false};
        NumType branch_type = NumType::HankakuNum;
        end = c.end(4);
        // An item branch is taken only when a boundary follows it, so の in a following phrase is
        // not read as part of the item.
        if (c.filled(7) && item_branch_ends_at(text, c.end(7))) {
          apply_branch_text(*hit.numbering.gou, c.text(7));
          std::vector<BranchPart> parts = branch_numeral_parts(c.text(7));
          if (!parts.empty()) branch_type = parts.front().type;
          end = c.end(7);
        }
        hit.info.gou = AnchorTextInformationElement{std::string(c.text(5)), detect_num_type(c.text(6)), branch_type};
      }
    }
    // The hit starts after the conjunction; for 及び第四項第一号 it covers 第四項第一号, with the article 第三条
    // taken from the anchor.
    hit.range = OffsetRange{m.begin() + c.text(1).size(), end};
    hits.push_back(std::move(hit));
    return true;
  });
  return hits;
}

// The paragraph text is always written as 第, ASCII digits and 項.
Numbering numbering_with_paragraph(const NumberingBranch& article, int32_t n) {
  Numbering out;
  out.jou = article;
  out.kou = NumberingBranch{NumberingElement{"第" + std::to_string(n) + "項", n}, std::nullopt, false};
  return out;
}

namespace {

// Shared loop for 前N and 次N counts. A count that does not parse or is not positive, or a prefix
// starting with neither 前 nor 次, drops the match. The hit range covers the prefix too.
template <typename Make>
std::vector<NumberingHit> count_hits(std::string_view text, const Regex& re, Make make) {
  std::vector<NumberingHit> hits;
  int prefix = re.group_index("prefix");
  int count = re.group_index("count");
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    auto v = parse_numeral(c.text(count), true);
    if (!v || *v <= 0) return true;
    std::string_view p = c.text(prefix);
    bool backward;
    if (starts_with(p, "前")) backward = true;
    else if (starts_with(p, "次")) backward = false;
    else return true;
    AnchorTextInformationElement element{std::string(p), detect_num_type(c.text(count)), NumType::HankakuNum};
    if (auto hit = make(backward, static_cast<int64_t>(*v), element)) {
      hit->range = OffsetRange{m.begin(), m.end()};
      hits.push_back(std::move(*hit));
    }
    return true;
  });
  return hits;
}

// first and last of a counted relative range around k, or none when they
// leave the 32-bit range or the range is empty.
std::optional<std::pair<int32_t, int32_t>> counted_range(int64_t k, bool backward, int64_t c) {
  // Examples: k=5, backward, c=2 gives 3 to 4; forward it gives 6 to 7. With k=2, backward and
  // c=3, first is -1 and the result is none.
  int64_t first = backward ? k - c : k + 1;
  int64_t last = backward ? k - 1 : k + c;
  auto fits = [](int64_t x) {
    return x >= std::numeric_limits<int32_t>::min() && x <= std::numeric_limits<int32_t>::max();
  };
  if (!fits(first) || !fits(last) || first <= 0 || last < first) return std::nullopt;
  return std::make_pair(static_cast<int32_t>(first), static_cast<int32_t>(last));
}

}  // namespace

// Both ends come from stepping through articles, so branches are followed. From 第10条, 前三条 spans
// 第7条 to 第9条. If any step fails, as with 前三条 at 第2条, the match is dropped.
std::vector<NumberingHit> relative_article_count_hits_ja(std::string_view text, const Numbering& context) {
  if (!context.jou) return {};
  const NumberingBranch& jou = *context.jou;
  return count_hits(text, ja_relative_article_count_re(),
                    [&](bool backward, int64_t c, const AnchorTextInformationElement& e) -> std::optional<NumberingHit> {
                      auto first = backward ? step_article(jou, true, c) : step_article(jou, false, 1);
                      auto last = backward ? step_article(jou, true, 1) : step_article(jou, false, c);
                      if (!first || !last) return std::nullopt;
                      NumberingHit hit;
                      hit.numbering.jou = *first;
                      hit.end_numbering = Numbering{*last, std::nullopt, std::nullopt};
                      hit.info.jou = e;
                      return hit;
                    });
}

// Counts from the given paragraph number and keeps the context's article. A context without an
// article gives no hits.
std::vector<NumberingHit> relative_paragraph_count_hits_ja(std::string_view text, const NumberingBranch& kou,
                                                           const Numbering& context) {
  if (!context.jou) return {};
  return count_hits(text, ja_relative_paragraph_count_re(),
                    [&](bool backward, int64_t c, const AnchorTextInformationElement& e) -> std::optional<NumberingHit> {
                      auto range = counted_range(kou.number.num, backward, c);
                      if (!range) return std::nullopt;
                      NumberingHit hit;
                      hit.numbering = numbering_with_paragraph(*context.jou, range->first);
                      hit.end_numbering = numbering_with_paragraph(*context.jou, range->second);
                      hit.info.kou = e;
                      return hit;
                    });
}

// Keeps the whole context (article and paragraph, if any) and replaces only the item. Unlike the
// paragraph form, it needs no article.
std::vector<NumberingHit> relative_item_count_hits_ja(std::string_view text, const NumberingBranch& gou,
                                                      const Numbering& context) {
  return count_hits(text, ja_relative_item_count_re(),
                    [&](bool backward, int64_t c, const AnchorTextInformationElement& e) -> std::optional<NumberingHit> {
                      auto range = counted_range(gou.number.num, backward, c);
                      if (!range) return std::nullopt;
                      auto item = [](int32_t n) {
                        return NumberingBranch{NumberingElement{"第" + std::to_string(n) + "号", n}, std::nullopt,
                                               false};
                      };
                      NumberingHit hit;
                      hit.numbering = context;
                      hit.numbering.gou = item(range->first);
                      Numbering end = context;
                      end.gou = item(range->second);
                      hit.end_numbering = end;
                      hit.info.gou = e;
                      return hit;
                    });
}

void fill_item_part_ja(const Captures& c, Numbering& numbering, AnchorTextInformation& info) {
  if (c.filled("gou")) {
    if (auto v = parse_numeral(c.text("gou_num"), true)) {
      numbering.gou = NumberingBranch{NumberingElement{std::string(c.text("gou")), *v}, std::nullopt, false};
      info.gou = AnchorTextInformationElement{std::string(c.text("gou_prefix")), detect_num_type(c.text("gou_num")),
                                              detect_num_type(c.text("gou_branch_num"))};
    }
  }
  // The branch is attached only when an item was parsed from the match.
  if (c.filled("gou_branch")) {
    if (auto v = parse_numeral(c.text("gou_branch_num"), true)) {
      if (numbering.gou) numbering.gou->branch = NumberingElement{std::string(c.text("gou_branch")), *v};
    }
  }
}

// The end of the text counts as a boundary. Otherwise the character at byte p must be a space or
// one of the listed particles, reference words, brackets or punctuation.
bool is_reference_boundary_ja(std::string_view text, std::size_t p) {
  if (p >= text.size()) return true;
  char32_t c = decode_at(text, p, nullptr);
  if (is_white_space(c)) return true;
  static constexpr std::u32string_view kBoundary =
      U"にの並乃第若項又及号(),.:;[]❲❳、。「」『』【】〔〕・（），．：；［］";
  return kBoundary.find(c) != std::u32string_view::npos;
}

// まで and から also end an item branch, so in 第一号の二から the branch stops before から.
bool item_branch_ends_at(std::string_view text, std::size_t p) {
  if (is_reference_boundary_ja(text, p)) return true;
  std::string_view rest = text.substr(p);
  return starts_with(rest, "まで") || starts_with(rest, "から");
}

// Drops hits at an external supplementary word or inside a replacement quote. After a sentence
// flagged by follows_mutatis_mutandis_sentence, a 同条 or 同項 hit followed by 中 is dropped too.
bool keep_context_hit_ja(const JaText& t, const Terms& terms, const NumberingHit& hit) {
  std::size_t s = hit.range.start;
  if (supplementary_word_is_external_ja(t, s, terms) || t.in_replacement_quote(s)) return false;
  if (t.follows_mutatis_mutandis_sentence(s)) {
    // The end is clamped so that a hit ending at or past the text end yields an empty remainder.
    std::string_view after = trim_start(t.text().substr(std::min(hit.range.end, t.text().size())));
    if (starts_with(after, "中")) {
      if (hit.info.jou && hit.info.jou->prefix == "同条") return false;
      if (hit.info.kou && hit.info.kou->prefix == "同項") return false;
    }
  }
  return true;
}

}  // namespace numbering_matcher
