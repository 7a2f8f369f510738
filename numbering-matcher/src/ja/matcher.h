// Internals of the Japanese matcher: paragraph numbering, article
// arithmetic, the context-reference stages and the scanner. All positions
// are byte offsets into the UTF-8 paragraph text until the scanner's end.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ja/exclude.h"
#include "ja/paragraph.h"
#include "numbering_matcher/records.h"
#include "pattern.h"

namespace numbering_matcher {

// Paragraph numbering.
std::optional<NumberingBranch> parse_paragraph_numbering_ja(std::string_view text);
bool reject_appendix_match(std::string_view text, std::size_t start, std::size_t end, const Captures& c);
std::optional<NumberingBranch> build_appendix_numbering(const Captures& c);
void apply_branch_text(NumberingBranch& branch, std::string_view branch_text);

// Readers and article arithmetic.
using ArticleCallback = std::function<std::optional<NumberingBranch>(std::string_view, const NumberingBranch&)>;
std::vector<NumberingHit> find_keyword_article_refs_ja(std::string_view text, const Regex& pattern,
                                                       const std::optional<NumberingBranch>& context,
                                                       const ArticleCallback& callback);
std::optional<NumberingBranch> this_article_from_context(std::string_view keyword, const NumberingBranch& context);
std::vector<NumberingHit> find_conjoined_paragraph_refs_ja(const JaText& t, const std::vector<NumberingHit>& earlier,
                                                           const std::vector<ByteRange>& excluded);
std::optional<NumberingBranch> previous_article(const NumberingBranch& n);
std::optional<NumberingBranch> next_article(const NumberingBranch& n);
struct BranchPart {
  int32_t value;
  NumType type;
};
// Visits each piece of a の-joined numeral chain in order ("二の三" gives "二"
// then "三"; empty pieces too, untrimmed) until visit returns false. Every
// step moves past one "の", so the walk ends within the chain.
template <typename Visit>
void for_each_no_piece(std::string_view chain, Visit&& visit) {
  constexpr std::string_view kNo = "の";
  std::size_t pos = 0;
  while (true) {
    const std::size_t next = chain.find(kNo, pos);
    const std::string_view piece =
        chain.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    if (!visit(piece) || next == std::string_view::npos) return;
    pos = next + kNo.size();
  }
}
NumberingBranch article_with_branches(const NumberingBranch& base, const std::vector<BranchPart>& parts);
std::optional<NumberingBranch> step_article(const NumberingBranch& article, bool backwards, int64_t count);
std::vector<BranchPart> branch_numeral_parts(std::string_view text);

// Building blocks.
std::vector<NumberingHit> relative_article_count_hits_ja(std::string_view text, const Numbering& context);
std::vector<NumberingHit> relative_paragraph_count_hits_ja(std::string_view text, const NumberingBranch& kou,
                                                           const Numbering& context);
std::vector<NumberingHit> relative_item_count_hits_ja(std::string_view text, const NumberingBranch& gou,
                                                      const Numbering& context);
Numbering numbering_with_paragraph(const NumberingBranch& article, int32_t n);
void fill_item_part_ja(const Captures& c, Numbering& numbering, AnchorTextInformation& info);
bool is_reference_boundary_ja(std::string_view text, std::size_t p);
// A reference belongs to an earlier one only when nothing but the rest of
// one enumeration stands between them (第三条第一項各号（第二号を除く。）,
// 第二条第二項第一号、第三号イ及び第五号): conjunctions, words that name a part
// of a provision, subitem letters, further references and notes. After any
// other text a bare 第N号 is an item of the provision it is written in.
// Longer stretches than this are no enumeration.
inline constexpr std::size_t kChainGapBytes = 2048;
bool is_reference_chain_gap(std::string_view gap);
// Where the branch of an item may end: a reference boundary, or the から
// and まで of a range (第一号の三から第一号の五まで).
bool item_branch_ends_at(std::string_view text, std::size_t p);
bool keep_context_hit_ja(const JaText& t, const Terms& terms, const NumberingHit& hit);

// Stages of the context references.
std::vector<NumberingHit> paragraph_reference_stage_ja(const JaText& t, const Numbering& context);
std::vector<NumberingHit> relative_paragraph_stage_ja(const JaText& t, const Numbering& context,
                                                      std::vector<NumberingHit>& antecedents,
                                                      const std::vector<ByteRange>& excluded);
std::vector<NumberingHit> item_reference_stage_ja(const JaText& t, const Numbering& context,
                                                  const std::vector<NumberingHit>& antecedents);
std::vector<NumberingHit> relative_item_stage_ja(const JaText& t, const Numbering& context,
                                                 std::vector<NumberingHit>& antecedents,
                                                 const std::vector<ByteRange>& excluded);
std::vector<NumberingHit> find_context_references_ja(const JaText& t, const std::optional<Numbering>& context,
                                                     const std::vector<NumberingHit>& scanner_hits,
                                                     const std::vector<ByteRange>& excluded, const Terms& terms);

// Scanner.
std::optional<NumberingHit> build_provision_hit_ja(const JaText& t, const Captures& c, const Terms& terms,
                                                   bool appendix_scoped);
// The explicit references that the scanner sets aside as provisions of
// another law (民法第三条, and the rest of an enumeration that starts so),
// byte ranges; references scoped by an appendix or supplementary word and
// words inside a replacement quote are not among them.
std::vector<NumberingHit> foreign_law_hits_ja(const JaText& t, const Terms& terms);
// Hits with byte ranges (the scanner without its final conversion).
std::vector<NumberingHit> scan_references_ja_bytes(std::string_view text, const std::optional<Numbering>& context,
                                                   const DocumentContext* document);
void stable_sort_by_start(std::vector<NumberingHit>& hits);

// Visits hits from the last towards the first, as the antecedent searches
// do, passing over those that start after `limit` without looking at them:
// the first `sorted_len` hits are sorted by start (found by bisection), the
// rest were appended in increasing start order. `visit` returns true to stop.
template <typename Visit>
void visit_backwards_until(const std::vector<NumberingHit>& hits, std::size_t sorted_len, std::size_t limit,
                           Visit visit) {
  for (std::size_t i = hits.size(); i-- > sorted_len;) {
    if (hits[i].range.start <= limit && visit(hits[i])) return;
  }
  std::size_t n = std::min(sorted_len, hits.size());
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (hits[mid].range.start <= limit) lo = mid + 1;
    else hi = mid;
  }
  for (std::size_t i = lo; i-- > 0;) {
    if (visit(hits[i])) return;
  }
}

}  // namespace numbering_matcher
