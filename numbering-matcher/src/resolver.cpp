// Resolver index, single-target search and the reference resolver.
#include "numbering_matcher/resolver.h"

#include <algorithm>
#include <limits>

#include "parallel.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {

using Paragraphs = std::vector<ResolverParagraph>;

const Numbering* numbering_at(const Paragraphs& ps, std::size_t i) {
  return ps[i].numbering ? &*ps[i].numbering : nullptr;
}

const NumberingBranch* jou_at(const Paragraphs& ps, std::size_t i) {
  const Numbering* n = numbering_at(ps, i);
  return n && n->jou ? &*n->jou : nullptr;
}

// Positions come from the client and may lie anywhere in int32: the
// difference is taken in unsigned arithmetic, where it cannot overflow.
int32_t wrapping_distance(int32_t from, int32_t to) {
  return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// The closest candidate seen so far; on a tie the first one offered stays, so
// the document order decides.
struct Nearest {
  std::optional<std::size_t> pos;
  int32_t dist = 0;
  void offer(std::size_t p, int32_t d) {
    if (!pos || d < dist) {
      pos = p;
      dist = d;
    }
  }
};

// The closest candidates on each side of a reference, once among entries of
// the reference's own kind (exact) and once among all. A candidate before the
// reference wins over one after it: most references point back to a unit
// already read.
struct Counting {
  Nearest exact_before, exact_after, any_before, any_after;
  std::optional<std::size_t> exact_choice() const { return exact_before.pos ? exact_before.pos : exact_after.pos; }
  std::optional<std::size_t> any_choice() const { return any_before.pos ? any_before.pos : any_after.pos; }
};

// Consecutive entries with the same label are one unit whose heading the
// paragraphs repeat; only the first of them is a candidate, so a long unit
// does not pull the choice towards itself.
template <typename Filter>
Counting count_candidates(const ResolverIndex& index, const UnitKey& k, int32_t r, Filter filter) {
  Counting out;
  auto it = index.entries_by_number.find(k.number);
  if (it == index.entries_by_number.end()) return out;
  const NumberingBranch* last = nullptr;
  for (std::size_t idx : it->second) {
    const ArticleEntry& e = index.entries[idx];
    if (!filter(e)) continue;
    if (last && e.jou->number.text == last->number.text &&
        (!last->branch || (e.jou->branch && e.jou->branch->text == last->branch->text))) {
      continue;
    }
    last = e.jou;
    bool before = e.start <= r;
    int32_t d = before ? wrapping_distance(e.start, r) : wrapping_distance(r, e.start);
    bool exact = e.key.kind == k.kind;
    if (before) {
      if (exact) out.exact_before.offer(e.position, d);
      out.any_before.offer(e.position, d);
    } else {
      if (exact) out.exact_after.offer(e.position, d);
      out.any_after.offer(e.position, d);
    }
  }
  return out;
}

UnitKey base_key(const UnitKey& k) {
  UnitKey k0 = k;
  k0.branch_values.clear();
  k0.has_no_branch = true;
  return k0;
}

std::pair<std::optional<std::size_t>, std::optional<std::size_t>> nearest_base_units(const ResolverIndex& index,
                                                                                     const UnitKey& k, int32_t r) {
  UnitKey k0 = base_key(k);
  Counting c = count_candidates(index, k, r, [&](const ArticleEntry& e) {
    return e.key.has_no_branch && unit_keys_equal(k0, e.key);
  });
  return {c.exact_choice(), c.any_choice()};
}

// A unit runs until the next entry that starts a unit of its own level or a
// higher one; the entries are sorted by position, so the search starts after p.
std::size_t first_new_unit_after(const ResolverIndex& index, std::size_t p, const UnitKey& k, std::size_t n) {
  auto it = std::upper_bound(index.entries.begin(), index.entries.end(), p,
                             [](std::size_t pos, const ArticleEntry& e) { return pos < e.position; });
  for (; it != index.entries.end(); ++it) {
    if (is_new_unit(k, it->key)) return it->position;
  }
  return n;
}

// "Section 3(a)" has no heading of its own when its paragraph is not an
// entry: it then ends where Section 3 ends.
std::size_t unit_end(const ResolverIndex& index, std::size_t n, std::size_t p, const UnitKey& k) {
  const UnitKey* use = &k;
  UnitKey k0;
  if (!k.has_no_branch && k.kind.is_english()) {
    auto at = index.entry_at(p);
    if (!at || index.entries[*at].key.number != k.number || index.entries[*at].key.branch_values != k.branch_values) {
      k0 = base_key(k);
      use = &k0;
    }
  }
  return first_new_unit_after(index, p, *use, n);
}

bool kou_fits(const Numbering& n, const Numbering& p) {
  return !n.kou || (p.kou && branch_equal(*n.kou, *p.kou));
}

bool lettered_item_of(const NumberingBranch& pj, const Numbering& n) {
  return n.gou && n.jou && pj.number.num == n.jou->number.num && has_letter_branch(pj) && pj.branch &&
         pj.branch->num == n.gou->number.num;
}

// The paragraph that the reference names inside the unit [a, b): the exact
// paragraph or item when there is one, else the first paragraph whose
// numbering matches at all, so that a loosely written reference still lands.
std::optional<std::size_t> find_in_article(const Paragraphs& ps, const std::vector<std::size_t>& list, std::size_t a,
                                           std::optional<std::size_t> b, const Numbering& n) {
  if (!n.jou) return std::nullopt;
  std::optional<std::size_t> remembered;
  for (auto it = std::lower_bound(list.begin(), list.end(), a); it != list.end(); ++it) {
    if (b && *it >= *b) break;
    const Numbering* p = numbering_at(ps, *it);
    if (!p) continue;
    if (p->jou) {
      if (!n.gou) {
        if (jou_matches(*n.jou, *p->jou) && kou_fits(n, *p)) return *it;
      } else {
        bool direct = jou_matches(*n.jou, *p->jou) && kou_fits(n, *p) && p->gou && branch_equal(*n.gou, *p->gou) &&
                      !styles_conflict(*n.gou, *p->gou);
        if (direct || lettered_item_of(*p->jou, n)) return *it;
      }
    }
    if (!remembered && numbering_matches(n, *p)) remembered = *it;
  }
  return remembered;
}

ReferenceResolution not_found(const ReferenceAnchorRequest& anchor) {
  ReferenceResolution r;
  r.id = anchor.id;
  return r;
}

ReferenceResolution found(const Paragraphs& ps, const ReferenceAnchorRequest& anchor, const Numbering& n, std::size_t t,
                          std::size_t span_start, std::size_t span_end) {
  ReferenceResolution r;
  r.id = anchor.id;
  r.target_paragraph_id = ps[t].id;
  r.target_numbering = n;
  r.target_index = t;
  r.popover_start_index = span_start;
  r.popover_end_index = span_end;
  return r;
}

// 附則第3条 names article 3 of the supplementary provisions, which number
// their articles afresh: the rest after 附則 is looked for among them only.
std::optional<std::string_view> supplementary_rest(const NumberingBranch& jou) {
  constexpr std::string_view kSupplementary = "附則";
  constexpr std::string_view kSupplementaryVariant = "付則";
  static_assert(kSupplementary.size() == kSupplementaryVariant.size());
  std::string_view t = trim(jou.number.text);
  if (!(starts_with(t, kSupplementary) || starts_with(t, kSupplementaryVariant))) return std::nullopt;
  std::string_view rest = trim(t.substr(kSupplementary.size()));
  if (!starts_with(rest, "第") || !contains(rest, "条")) return std::nullopt;
  return rest;
}

ReferenceResolution supplementary_search(const Paragraphs& ps, const ReferenceAnchorRequest& anchor,
                                         std::string_view rest) {
  const Numbering& n = anchor.numbering;
  NumberingBranch m = *n.jou;
  m.number.text = std::string(rest);
  Numbering n2 = n;
  n2.jou = m;
  std::size_t count = ps.size();
  std::size_t first = count;
  // Supplementary provisions follow the main text: the search starts past its first article.
  for (std::size_t i = 0; i < count; ++i) {
    const NumberingBranch* j = jou_at(ps, i);
    if (j && numbering_kind_key(j->number.text) == "ja:jou") {
      first = i;
      break;
    }
  }
  if (first == count) return not_found(anchor);
  std::vector<std::size_t> numbered;
  for (std::size_t i = 0; i < count; ++i) {
    if (ps[i].numbering) numbered.push_back(i);
  }
  for (std::size_t h = first + 1; h < count; ++h) {
    const NumberingBranch* hj = jou_at(ps, h);
    if (!hj) continue;
    std::string_view ht = trim(hj->number.text);
    // A 附則 heading without an article number opens a block of supplementary provisions.
    if (!((starts_with(ht, "附則") || starts_with(ht, "付則")) && !contains(ht, "条"))) continue;
    std::size_t e = count;
    for (std::size_t i = h + 1; i < count; ++i) {
      const NumberingBranch* j = jou_at(ps, i);
      // The block ends where the appendices begin.
      if (j && starts_with(numbering_kind_key(j->number.text), "ja:appendix:")) {
        e = i;
        break;
      }
    }
    std::optional<std::size_t> a;
    for (std::size_t i = h + 1; i < e; ++i) {
      const NumberingBranch* j = jou_at(ps, i);
      if (j && unit_keys_equal(m, *j)) {
        a = i;
        break;
      }
    }
    if (!a) continue;
    auto t = find_in_article(ps, numbered, *a, std::nullopt, n2);
    if (!t || *t >= e) return not_found(anchor);
    std::size_t span_end = e;
    for (std::size_t i = *a + 1; i < e; ++i) {
      const NumberingBranch* j = jou_at(ps, i);
      if (j && is_new_unit(m, *j)) {
        span_end = i;
        break;
      }
    }
    return found(ps, anchor, n, *t, *a, span_end);
  }
  return not_found(anchor);
}

// A target paragraph that the client names is taken only when its numbering
// agrees with the reference; otherwise the search below decides, so a hint
// that no longer fits the document cannot send a reference astray.
bool explicit_target_fits(const Paragraphs& ps, const ResolverIndex& index, const Numbering& n, const UnitKey& k,
                          std::size_t q) {
  const Numbering& p = *ps[q].numbering;
  const NumberingBranch& j = *p.jou;
  // A plain reference lands on a branched paragraph only at "(a)", the sub-clause that opens the unit.
  if (!n.jou->branch && !n.kou && !n.gou && j.branch) {
    if (!(has_letter_branch(j) && j.branch->num == 1 && ascii_iequals(trim(j.branch->text), "(a)"))) return false;
  }
  auto at = index.entry_at(q);
  bool keys = at ? unit_keys_equal(k, index.entries[*at].key) : unit_keys_equal(*n.jou, j);
  if (!keys) return false;
  bool gou_fits = !n.gou || (p.gou && branch_equal(*n.gou, *p.gou) && !styles_conflict(*n.gou, *p.gou));
  if (jou_matches(*n.jou, j) && kou_fits(n, p) && gou_fits) return true;
  return numbering_matches(n, p) || (n.gou && lettered_item_of(j, n));
}

std::optional<Numbering> numbering_with_jou(const Numbering& anchor, const std::optional<Numbering>& paragraph) {
  if (!paragraph || !paragraph->jou) return std::nullopt;
  Numbering out = anchor;
  out.jou = paragraph->jou;
  return out;
}

std::size_t range_popover_start(const Paragraphs& ps, const ResolverIndex& index, bool has_kou, bool has_gou,
                                std::size_t c, const std::optional<UnitKey>& k) {
  if (!k) return c;
  int32_t r = ps[c].start;
  if (k->has_no_branch) {
    if (!has_kou && !has_gou) return c;
  } else {
    if (k->kind.is_english() && !has_kou && !has_gou) return c;
    if (k->kind.is_english()) return nearest_base_units(index, *k, r).second.value_or(c);
  }
  Counting counting = count_candidates(index, *k, r, [&](const ArticleEntry& e) { return unit_keys_equal(*k, e.key); });
  if (auto p = counting.any_choice()) return *p;
  return c;
}

bool is_successor(const NumberingBranch& t, const NumberingBranch& c, bool backwards) {
  return backwards ? follows(t, c) : follows(c, t);
}

}  // namespace

std::optional<std::size_t> ResolverIndex::entry_at(std::size_t p) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), p,
                             [](const ArticleEntry& e, std::size_t pos) { return e.position < pos; });
  if (it == entries.end() || it->position != p) return std::nullopt;
  return static_cast<std::size_t>(it - entries.begin());
}

std::optional<std::size_t> ResolverIndex::current_article(int32_t paragraph_start) const {
  if (boundaries_sorted) {
    auto it = std::upper_bound(boundary_starts.begin(), boundary_starts.end(), paragraph_start);
    std::size_t count = static_cast<std::size_t>(it - boundary_starts.begin());
    if (count == 0) return std::nullopt;
    return count - 1;
  }
  // Positions from the client may be out of order; then the boundaries are searched one by one.
  for (std::size_t i = boundary_starts.size(); i-- > 0;) {
    if (boundary_starts[i] <= paragraph_start) return i;
  }
  return std::nullopt;
}

ResolverIndex build_resolver_index(const std::vector<ResolverParagraph>& paragraphs) {
  ResolverIndex index;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const ResolverParagraph& p = paragraphs[i];
    index.positions_by_id[p.id] = i;
    if (p.numbering && p.numbering->jou) {
      const NumberingBranch& j = *p.numbering->jou;
      index.positions_by_number[j.number.num].push_back(i);
      index.entries_by_number[j.number.num].push_back(index.entries.size());
      index.entries.push_back(ArticleEntry{unit_key_of(j), &j, i, p.start});
    }
  }
  std::optional<std::vector<int32_t>> previous;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const NumberingBranch* j = jou_at(paragraphs, i);
    if (!j) continue;
    auto path = article_path(*j);
    if (!path) continue;
    // The paragraphs of one article share its path; a boundary is where the path changes.
    if (!previous || *path != *previous) {
      index.boundaries.push_back(i);
      index.boundary_starts.push_back(paragraphs[i].start);
      previous = std::move(path);
    }
  }
  for (std::size_t i = 1; i < index.boundary_starts.size(); ++i) {
    if (index.boundary_starts[i] < index.boundary_starts[i - 1]) index.boundaries_sorted = false;
  }
  return index;
}

ReferenceResolution resolve_target(const Paragraphs& ps, const ResolverIndex& index,
                                   const ReferenceAnchorRequest& anchor) {
  const Numbering& n = anchor.numbering;
  std::size_t count = ps.size();
  if (n.jou) {
    if (auto rest = supplementary_rest(*n.jou)) return supplementary_search(ps, anchor, *rest);
  }
  if (!n.jou) return not_found(anchor);
  UnitKey k = unit_key_of(*n.jou);
  std::optional<std::size_t> t;
  if (anchor.target_paragraph_id) {
    auto it = index.positions_by_id.find(*anchor.target_paragraph_id);
    if (it != index.positions_by_id.end() && jou_at(ps, it->second) &&
        explicit_target_fits(ps, index, n, k, it->second)) {
      t = it->second;
    }
  }
  if (!t) {
    Counting counting = count_candidates(index, k, anchor.paragraph_start,
                                         [&](const ArticleEntry& e) { return unit_keys_equal(k, e.key); });
    std::optional<std::size_t> c, c2;
    if (!k.has_no_branch) {
      c = counting.exact_choice();
      if (!c) c = counting.any_choice();
      c2 = counting.any_choice();
    } else {
      auto [x, y] = nearest_base_units(index, k, anchor.paragraph_start);
      c = x ? x : y ? y : counting.exact_choice() ? counting.exact_choice() : counting.any_choice();
      c2 = y ? y : counting.any_choice();
    }
    static const std::vector<std::size_t> kEmpty;
    auto lit = index.positions_by_number.find(n.jou->number.num);
    const std::vector<std::size_t>& list = lit == index.positions_by_number.end() ? kEmpty : lit->second;
    if (c) {
      std::size_t bound = count;
      if (auto at = index.entry_at(*c)) bound = first_new_unit_after(index, *c, index.entries[*at].key, count);
      t = find_in_article(ps, list, *c, bound, n);
      // The nearest unit of the kind may lack the paragraph; the nearest unit of any kind is the fallback.
      if (!t && c2) t = find_in_article(ps, list, *c2, std::nullopt, n);
    } else {
      if (!n.gou) return not_found(anchor);
      for (std::size_t pos : list) {
        const NumberingBranch* pj = jou_at(ps, pos);
        if (pj && lettered_item_of(*pj, n)) {
          t = find_in_article(ps, list, pos, std::nullopt, n);
          break;
        }
      }
    }
    if (!t) return not_found(anchor);
  }
  int32_t r = ps[*t].start;
  std::optional<std::size_t> first, second;
  bool levels = n.kou || n.gou;
  auto counting_choices = [&] {
    Counting c = count_candidates(index, k, r, [&](const ArticleEntry& e) { return unit_keys_equal(k, e.key); });
    first = c.exact_choice();
    second = c.any_choice();
  };
  if (k.has_no_branch) {
    if (!levels) first = t;
    else counting_choices();
  } else if (k.kind.is_english()) {
    if (!levels) {
      first = t;
    } else {
      auto [x, y] = nearest_base_units(index, k, r);
      first = x;
      second = y;
    }
  } else {
    counting_choices();
  }
  std::optional<std::pair<std::size_t, std::size_t>> span;
  std::optional<std::size_t> tried;
  // The span is the unit that holds the target; the nearer candidate is tried first, each once.
  for (const auto& option : {first, second}) {
    if (!option || (tried && *tried == *option)) {
      if (option) tried = option;
      continue;
    }
    tried = option;
    std::size_t e = unit_end(index, count, *option, k);
    if (*option <= *t && *t < e) {
      span = std::make_pair(*option, e);
      break;
    }
  }
  if (!span) {
    if (auto at = index.entry_at(*t)) {
      span = std::make_pair(*t, first_new_unit_after(index, *t, index.entries[*at].key, count));
    } else {
      span = std::make_pair(*t, unit_end(index, count, *t, k));
    }
  }
  return found(ps, anchor, n, *t, span->first, span->second);
}

ReferenceResolution resolve_reference(const Paragraphs& ps, const ResolverIndex& index,
                                      const ReferenceAnchorRequest& anchor) {
  if (!anchor.relative_jou_prefix || (*anchor.relative_jou_prefix != "前条" && *anchor.relative_jou_prefix != "次条")) {
    return resolve_target(ps, index, anchor);
  }
  bool backwards = *anchor.relative_jou_prefix == "前条";
  auto k = index.current_article(anchor.paragraph_start);
  if (!k) return not_found(anchor);
  const NumberingBranch* c = jou_at(ps, index.boundaries[*k]);
  if (!c) return not_found(anchor);
  int64_t candidate = static_cast<int64_t>(*k) + (backwards ? -1 : 1);
  if (candidate < 0 || candidate >= static_cast<int64_t>(index.boundaries.size())) return not_found(anchor);
  const NumberingBranch* t = jou_at(ps, index.boundaries[candidate]);
  if (!t) return not_found(anchor);
  std::size_t accepted = static_cast<std::size_t>(candidate);
  // The neighbouring article does not follow on (one is missing or renumbered): look on for
  // the one that does, in the same part.
  if (!is_successor(*t, *c, backwards)) {
    if (!anchor.numbering.jou) return not_found(anchor);
    auto own = article_path(*anchor.numbering.jou);
    if (!own) return not_found(anchor);
    std::optional<std::size_t> found_index;
    auto test = [&](std::size_t b) {
      const NumberingBranch* j = jou_at(ps, index.boundaries[b]);
      if (!j) return false;
      auto path = article_path(*j);
      return path && *path == *own && is_successor(*j, *c, backwards);
    };
    // The neighbour itself was tried above; the search starts one further on.
    if (backwards) {
      for (int64_t b = static_cast<int64_t>(*k) - 2; b >= 0; --b) {
        if (test(static_cast<std::size_t>(b))) {
          found_index = static_cast<std::size_t>(b);
          break;
        }
      }
    } else {
      for (std::size_t b = *k + 2; b < index.boundaries.size(); ++b) {
        if (test(b)) {
          found_index = b;
          break;
        }
      }
    }
    if (!found_index) return not_found(anchor);
    accepted = *found_index;
    t = jou_at(ps, index.boundaries[accepted]);
    if (!t || !is_successor(*t, *c, backwards)) return not_found(anchor);
  }
  auto numbering = numbering_with_jou(anchor.numbering, ps[index.boundaries[accepted]].numbering);
  if (!numbering) return not_found(anchor);
  ReferenceAnchorRequest derived;
  derived.id = anchor.id;
  derived.paragraph_start = anchor.paragraph_start;
  derived.numbering = std::move(*numbering);
  return resolve_target(ps, index, derived);
}

ReferenceResolution resolve_references(const Paragraphs& ps, const ResolverIndex& index,
                                       const ReferenceAnchorRequest& anchor) {
  std::size_t count = ps.size();
  if (anchor.relative_jou_prefix && anchor.relative_jou_count) {
    const std::string& prefix = *anchor.relative_jou_prefix;
    uint64_t n = *anchor.relative_jou_count;
    bool backwards = starts_with(prefix, "前");
    if (n == 0 || prefix.size() < 3 || !(backwards || starts_with(prefix, "次"))) return not_found(anchor);
    std::size_t first_b, last_b;
    if (!anchor.target_paragraph_id && !anchor.target_end_paragraph_id) {
      auto k = index.current_article(anchor.paragraph_start);
      if (!k) return not_found(anchor);
      if (backwards) {
        if (n > *k) return not_found(anchor);
        first_b = *k - static_cast<std::size_t>(n);
        last_b = *k;
      } else {
        if (n > std::numeric_limits<std::size_t>::max() - *k) return not_found(anchor);
        first_b = *k;
        last_b = *k + static_cast<std::size_t>(n);
      }
    } else if (anchor.target_paragraph_id && anchor.target_end_paragraph_id) {
      auto a = index.positions_by_id.find(*anchor.target_paragraph_id);
      auto b = index.positions_by_id.find(*anchor.target_end_paragraph_id);
      if (a == index.positions_by_id.end() || b == index.positions_by_id.end()) return not_found(anchor);
      auto find_boundary = [&](std::size_t pos) -> std::optional<std::size_t> {
        auto it = std::lower_bound(index.boundaries.begin(), index.boundaries.end(), pos);
        if (it == index.boundaries.end() || *it != pos) return std::nullopt;
        return static_cast<std::size_t>(it - index.boundaries.begin());
      };
      auto s = find_boundary(a->second);
      auto e = find_boundary(b->second);
      if (!s || !e || *e < *s || uint64_t{*e - *s + 1} != n) return not_found(anchor);
      first_b = *s;
      last_b = *e;
    } else {
      return not_found(anchor);
    }
    if (first_b >= index.boundaries.size() || last_b >= index.boundaries.size()) return not_found(anchor);
    // A range counts only when its articles follow one another without a gap.
    for (std::size_t i = first_b + 1; i <= last_b; ++i) {
      const NumberingBranch* earlier = jou_at(ps, index.boundaries[i - 1]);
      const NumberingBranch* later = jou_at(ps, index.boundaries[i]);
      if (!earlier || !later || !follows(*earlier, *later)) return not_found(anchor);
    }
    // The range proper excludes the current article: for 前 it ends one
    // before it, for 次 it starts one after it.
    std::size_t range_first = backwards ? first_b : first_b + 1;
    std::size_t range_last = backwards ? last_b - 1 : last_b;
    if (anchor.target_paragraph_id) {
      range_first = first_b;
      range_last = last_b;
    }
    std::size_t p = index.boundaries[range_first];
    std::size_t q = index.boundaries[range_last];
    auto np = numbering_with_jou(anchor.numbering, ps[p].numbering);
    auto nq = numbering_with_jou(anchor.numbering, ps[q].numbering);
    if (!np || !nq) return not_found(anchor);
    ReferenceResolution r;
    r.id = anchor.id;
    r.target_index = p;
    r.target_end_index = q;
    r.target_paragraph_id = ps[p].id;
    r.target_end_paragraph_id = ps[q].id;
    r.popover_start_index =
        range_popover_start(ps, index, np->kou.has_value(), np->gou.has_value(), p, unit_key_of(*np->jou));
    r.popover_end_index = unit_end(index, count, q, unit_key_of(*nq->jou));
    r.target_numbering = std::move(np);
    r.target_end_numbering = std::move(nq);
    return r;
  }
  ReferenceResolution r1 = resolve_target(ps, index, anchor);
  ReferenceAnchorRequest end_anchor;
  end_anchor.id = anchor.id;
  end_anchor.paragraph_start = anchor.paragraph_start;
  end_anchor.numbering = *anchor.end_numbering;
  end_anchor.target_paragraph_id = anchor.target_end_paragraph_id;
  ReferenceResolution r2 = resolve_target(ps, index, end_anchor);
  if (!r1.target_index || !r2.target_index) {
    r1.popover_start_index.reset();
    r1.popover_end_index.reset();
    return r1;
  }
  r1.target_end_index = r2.target_index;
  r1.target_end_paragraph_id = r2.target_paragraph_id;
  r1.target_end_numbering = r2.target_numbering;
  r1.popover_start_index = std::min(*r1.popover_start_index, *r2.popover_start_index);
  r1.popover_end_index = std::max(*r1.popover_end_index, *r2.popover_end_index);
  return r1;
}

std::optional<std::vector<ReferenceResolution>> resolve_all(const std::vector<ResolverParagraph>& paragraphs,
                                                            const std::vector<ReferenceAnchorRequest>& anchors,
                                                            const std::atomic<bool>* cancel) {
  ResolverIndex index = build_resolver_index(paragraphs);
  std::vector<ReferenceResolution> results(anchors.size());
  bool done = parallel_for_index(anchors.size(), cancel, [&](std::size_t i) {
    const ReferenceAnchorRequest& a = anchors[i];
    results[i] = a.end_numbering ? resolve_references(paragraphs, index, a) : resolve_reference(paragraphs, index, a);
  });
  if (!done) return std::nullopt;
  return results;
}

}  // namespace numbering_matcher
