/*
 * Tidies resolver results: settle_definitions orders definitions by the span of their term and
 * drops termless ones and repeated spans, while prune_occurrences drops occurrences nested inside
 * a longer one.
 */
#include "reference_resolver/types.h"

#include <algorithm>
#include <tuple>

namespace reference_resolver {

std::vector<Definition> settle_definitions(std::vector<Definition> found) {
  std::vector<Definition> kept;
  std::erase_if(found, [](const Definition& d) { return d.referrer.text.empty(); });
  // The sort is stable, so among definitions with equal term spans the first in input order is the
  // one kept.
  std::stable_sort(found.begin(), found.end(), [](const Definition& a, const Definition& b) {
    const auto& x = a.referrer.span;
    const auto& y = b.referrer.span;
    return std::tie(x.block, x.start, x.end) < std::tie(y.block, y.start, y.end);
  });
  for (Definition& d : found) {
    if (!kept.empty() && kept.back().referrer.span == d.referrer.span) continue;
    kept.push_back(std::move(d));
  }
  return kept;
}

std::vector<Occurrence> prune_occurrences(std::vector<Occurrence> occurrences) {
  std::stable_sort(occurrences.begin(), occurrences.end(), [](const Occurrence& a, const Occurrence& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::vector<Occurrence> kept;
  const Occurrence* reference = nullptr;
  std::uint64_t ref_start = 0, ref_end = 0;
  for (Occurrence& o : occurrences) {
    // Skip a span lying inside the current reference unless it matches it exactly, since one match
    // can serve two definitions; e.g. after [0,10), [2,5) is dropped, a second [0,10) stays, and
    // [8,12) is kept and becomes the reference.
    if (reference != nullptr && o.end <= ref_end && (o.start != ref_start || o.end != ref_end)) continue;
    const bool extends = reference == nullptr || o.end > ref_end;
    kept.push_back(std::move(o));
    if (extends) {
      reference = &kept.back();
      ref_start = kept.back().start;
      ref_end = kept.back().end;
    }
  }
  return kept;
}

}  // namespace reference_resolver
