// Context references: 前条, 本条, 同条, bare 第N項 and 第N号, 前項, 同項,
// 前号, 同号 and the counted forms, resolved against the context numbering
// and the explicit references found before them.
#include <algorithm>
#include <limits>
#include <string>

#include "ja/matcher.h"
#include "ja/patterns.h"
#include "numbering_matcher/converter.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {

// Words that join the elements of an enumeration; a match right after one of them is checked
// against the element before the word.
constexpr std::string_view kEnumerationConjunctions[] = {"及び", "又は",   "並びに", "若しくは", "もしくは",
                                                         "、",   "から", "ないし", "乃至"};

bool tail_matches(const Regex& re, std::string_view prefix) {
  // The window is chosen by comparing the regex object's address, so only the very object returned
  // by ja_prev_next_tail_re() gets the short window.
  std::size_t window = &re == &ja_prev_next_tail_re() ? kShortTailBytes : kReferenceTailBytes;
  return re_matches(re, tail_window(prefix, window));
}

bool follows_match(const Regex& re, std::string_view text, std::size_t e) {
  // An e past the end is clamped to text.size(), so the head window is empty rather than an
  // out-of-range substr.
  return re_matches(re, head_window(text.substr(std::min(e, text.size()))));
}

// Words and defined terms that start with an item number (第一号法定受託事務,
// 第二号出版権者) are no references: the number runs straight into a noun.
bool runs_into_term(std::string_view text, std::size_t e) {
  // At the end of the text or at a reference boundary the number stands alone.
  if (e >= text.size() || is_reference_boundary_ja(text, e)) return false;
  char32_t c = decode_at(text, e, nullptr);
  // These are the main CJK Unified Ideographs blocks, Extension A included, and the CJK
  // Compatibility Ideographs block.
  bool ideograph = (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
  static constexpr std::u32string_view kPartWords = U"中本前後各但同";
  // An ideograph from kPartWords may follow a number without forming a term with it, so it does
  // not count.
  return ideograph && kPartWords.find(c) == std::u32string_view::npos;
}

void remove_in_quote(const JaText& t, std::vector<NumberingHit>& hits) {
  // Drops, in place, every hit whose start lies inside a replacement quote.
  std::erase_if(hits, [&](const NumberingHit& h) { return t.in_replacement_quote(h.range.start); });
}

}  // namespace

// Equal starts keep their order of insertion, so hits from lists appended earlier stay ahead of
// later ones at the same start.
void stable_sort_by_start(std::vector<NumberingHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(),
                   [](const NumberingHit& a, const NumberingHit& b) { return a.range.start < b.range.start; });
}

// Finds bare 第N項 references and places each in the context article, with any following item from
// fill_item_part_ja; matches that belong to an article reference, a 前/次 count, an enumeration, an
// article note, another law, an amendment phrase or a を-phrase are left out.
std::vector<NumberingHit> paragraph_reference_stage_ja(const JaText& t, const Numbering& context) {
  std::vector<NumberingHit> hits;
  std::string_view text = t.text();
  const Regex& re = ja_paragraph_reference_re();
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    std::size_t mb = m.begin();
    std::size_t e = m.end();
    // Trailing whitespace is trimmed so the tail tests see the last real text before the match.
    std::string_view p = trim_end(text.substr(0, mb));
    // After an article ("第三条第二項") the paragraph is part of that reference, read already.
    if (tail_matches(ja_article_tail_re(), p)) return true;
    // After 前 or 次 the number counts paragraphs from here; it names none by number.
    if (tail_matches(ja_prev_next_tail_re(), p)) return true;
    for (std::string_view conj : kEnumerationConjunctions) {
      if (!ends_with(p, conj)) continue;
      // The look-back runs on the text before the conjunction, so only the element the conjunction
      // joins is tested.
      std::string_view q = paragraph_look_back(p.substr(0, p.size() - conj.size()));
      // A paragraph listed after another paragraph or item is left to the conjoined stage.
      if (tail_matches(ja_paragraph_tail_re(), q) || tail_matches(ja_provision_item_tail_re(), q)) return true;
    }
    if (inside_article_parenthetical_ja(t, mb)) return true;
    // 法律第三条第一項第一号から第四号まで若しくは第二項: still that law's.
    if (is_external_reference_ja(t, mb)) return true;
    if (follows_match(ja_paragraph_amendment_follow_re(), text, e)) return true;
    if (ends_with(p, "を") && follows_match(ja_to_suru_follow_re(), text, e)) return true;
    // An unparsable numeral drops the match.
    auto v = parse_numeral(c.text("num"), true);
    if (!v) return true;
    NumberingHit hit;
    NumberingBranch kou{NumberingElement{std::string(c.text("kou")), *v}, std::nullopt, false};
    bool refused = false;
    if (c.present("branch")) {
      if (is_reference_boundary_ja(text, c.end("branch"))) {
        apply_branch_text(kou, c.text("branch"));
      } else {
        // A branch that runs on into more text is not the paragraph's: the hit ends at 項.
        refused = true;
      }
    }
    hit.numbering.jou = context.jou;
    hit.numbering.kou = kou;
    // A refused branch is not part of the hit, so its number type falls back to HankakuNum.
    hit.info.kou = AnchorTextInformationElement{
        std::string(c.text("prefix")), detect_num_type(c.text("num")),
        refused ? NumType::HankakuNum : detect_num_type(c.text("branch_num"))};
    if (refused) {
      // A refused hit ends at the 項 group with no item part; otherwise the range runs to the end
      // of the match.
      hit.range = OffsetRange{mb, c.end("kou")};
    } else {
      fill_item_part_ja(c, hit.numbering, hit.info);
      hit.range = OffsetRange{mb, e};
    }
    hits.push_back(std::move(hit));
    return true;
  });
  return hits;
}

// Resolves relative paragraph keywords to article and paragraph numbers: 同項 takes both from the
// nearest earlier paragraph reference, and the other keywords start from the context. Each
// resolved hit is appended to antecedents as well as returned.
std::vector<NumberingHit> relative_paragraph_stage_ja(const JaText& t, const Numbering& context,
                                                      std::vector<NumberingHit>& antecedents,
                                                      const std::vector<ByteRange>& excluded) {
  std::vector<NumberingHit> hits;
  std::string_view text = t.text();
  // This length bounds every backward search, so the hits appended below lie outside the range the
  // searches are told to use.
  const std::size_t sorted_len = antecedents.size();
  const Regex& re = ja_relative_paragraph_re();
  int kw_group = re.group_index("kw");
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    std::string_view kw = c.text(kw_group);
    std::size_t mb = m.begin();
    std::optional<NumberingBranch> base_jou;
    int64_t n = 0;
    if (kw == "同項") {
      int d = t.paren_depth_at(mb);
      const NumberingHit* found = nullptr;
      // "同項" is the paragraph named last at the same bracket depth, else one in an enclosing level.
      for (bool same_depth : {true, false}) {
        if (found) break;
        visit_backwards_until(antecedents, sorted_len, mb, [&](const NumberingHit& h) {
          if (h.range.start >= mb || !h.numbering.kou) return false;
          int depth = t.paren_depth_at(h.range.start);
          if (same_depth ? depth != d : depth >= d) return false;
          found = &h;
          return true;
        });
      }
      if (!found) return true;
      // A found hit at another depth is tested with excluded_range_between, one at the same depth
      // with the same-depth form; an excluded range between the two blocks the resolution.
      bool blocked = t.paren_depth_at(found->range.start) != d
                         ? excluded_range_between(t, found->range.end, mb, excluded)
                         : excluded_range_between_same_depth(t, found->range.end, mb, excluded);
      if (blocked || !found->numbering.jou) return true;
      base_jou = found->numbering.jou;
      n = found->numbering.kou->number.num;
    } else {
      base_jou = context.jou;
      // Example: a context at paragraph 3 gives 2 for 前項 and 4 for 次項.
      if (context.kou) {
        n = context.kou->number.num;
      } else if (kw == "前項") {
        // Without a context paragraph 前項 has nothing to count back from and is dropped.
        return true;
      } else {
        // Otherwise counting starts at paragraph 1, so 次項 gives paragraph 2.
        n = 1;
      }
    }
    if (kw == "前項") {
      // Counting back from paragraph 1 stays at 1 instead of reaching 0.
      n = std::max<int64_t>(n - 1, 1);
    } else if (kw == "次項") {
      // The sum must fit int32_t, since the number is cast to it below.
      if (n + 1 > std::numeric_limits<int32_t>::max()) return true;
      n += 1;
    }
    if (!base_jou) return true;
    NumberingHit hit;
    hit.numbering = numbering_with_paragraph(*base_jou, static_cast<int32_t>(n));
    hit.info.kou = AnchorTextInformationElement{std::string(kw), NumType::HankakuNum, NumType::HankakuNum};
    fill_item_part_ja(c, hit.numbering, hit.info);
    std::size_t r = c.end(kw_group);
    // The range grows to cover any item or item-branch groups the pattern captured.
    if (c.present("gou")) r = std::max(r, c.end("gou"));
    if (c.present("gou_branch")) r = std::max(r, c.end("gou_branch"));
    hit.range = OffsetRange{mb, r};
    // A copy goes to antecedents before the hit itself is moved into hits.
    antecedents.push_back(hit);
    hits.push_back(std::move(hit));
    return true;
  });
  return hits;
}

// Finds bare 第N号 items and takes their article and paragraph from the nearest fitting antecedent,
// or else from the context. Items that continue an earlier reference or enumeration, belong to
// another law, an appendix or 附則, an amendment or を-phrase, a form name, or a term, are left out.
std::vector<NumberingHit> item_reference_stage_ja(const JaText& t, const Numbering& context,
                                                  const std::vector<NumberingHit>& antecedents) {
  std::vector<NumberingHit> hits;
  std::string_view text = t.text();
  const Regex& re = ja_item_reference_re();
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    std::size_t mb = m.begin();
    std::size_t e = m.end();
    std::string_view p = trim_end(text.substr(0, mb));
    // An item preceded by 表の numbers a row of a table, not a provision.
    if (ends_with(p, "表の")) return true;
    // After an article, a paragraph, a relative paragraph or a 前/次 count, the item belongs to that
    // reference or count.
    if (tail_matches(ja_article_tail_re(), p) || tail_matches(ja_paragraph_tail_re(), p) ||
        tail_matches(ja_relative_paragraph_tail_re(), p) || tail_matches(ja_prev_next_tail_re(), p)) {
      return true;
    }
    for (std::string_view conj : kEnumerationConjunctions) {
      if (!ends_with(p, conj)) continue;
      std::string_view q = item_look_back(p.substr(0, p.size() - conj.size()));
      if (tail_matches(ja_item_tail_re(), q)) return true;
    }
    if (is_external_reference_ja(t, mb)) return true;
    // An appendix or supplementary word, even with a number run between, places the item outside
    // the main provisions.
    if (find_preceding_term_ja(text, mb, kAppendixContextWords) ||
        find_preceding_term_ja(text, mb, kSupplementaryWords)) {
      return true;
    }
    if (follows_match(ja_item_amendment_follow_re(), text, e)) return true;
    if (ends_with(p, "を") && follows_match(ja_to_suru_follow_re(), text, e)) return true;
    std::string_view after = text.substr(e);
    // An item number followed by 様式 or 書式 names a form.
    if (starts_with(after, "様式") || starts_with(after, "書式")) return true;
    // A captured branch keeps the item even when an ideograph follows.
    if (runs_into_term(text, c.end("gou")) && !c.present("branch")) return true;
    int d = t.paren_depth_at(mb);
    // Inside a note right after a reference (第四十四条第一項各号（第二号を除く。）)
    // the item is one of that reference's.
    const NumberingHit* noted = nullptr;
    bool unplaced = false;
    if (d > 0) {
      if (auto open = t.innermost_unclosed_paren(mb)) {
        // The full-width bracket takes 3 bytes in UTF-8, an ASCII one 1, so inside is the first
        // byte after the opener.
        std::size_t inside = *open + (text.compare(*open, 3, "（") == 0 ? 3 : 1);
        if (is_reference_chain_gap(text.substr(inside, mb - inside))) {
          // The nearest reference before the note decides; without a
          // paragraph (第七十一条（第二号に係る部分に限る。）) the item cannot be
          // placed.
          visit_backwards_until(antecedents, antecedents.size(), *open, [&](const NumberingHit& h) {
            if (h.range.end > *open || !h.numbering.jou) return false;
            if (t.paren_depth_at(h.range.start) != d - 1) return false;
            if (is_reference_chain_gap(text.substr(h.range.end, *open - h.range.end))) {
              if (h.numbering.kou) noted = &h;
              else unplaced = true;
            }
            return true;
          });
        }
      }
    }
    if (unplaced) return true;
    // Without a noted reference, an item inside a note after an article is skipped, as paragraphs
    // are.
    if (!noted && inside_article_parenthetical_ja(t, mb)) return true;
    auto v = parse_numeral(c.text("num"), true);
    if (!v) return true;
    NumberingBranch gou{NumberingElement{std::string(c.text("gou")), *v}, std::nullopt, false};
    bool refused = false;
    if (c.present("branch")) {
      if (item_branch_ends_at(text, c.end("branch"))) {
        apply_branch_text(gou, c.text("branch"));
      } else {
        refused = true;
      }
    }
    NumberingHit hit;
    const NumberingHit* found = noted;
    if (!found) {
      // The nearest article hit ending before the item at the same depth ends the search, whether
      // or not the gap to it is a chain gap.
      visit_backwards_until(antecedents, antecedents.size(), mb, [&](const NumberingHit& h) {
        if (h.range.end > mb || !h.numbering.jou) return false;
        if (t.paren_depth_at(h.range.start) != d) return false;
        if (is_reference_chain_gap(text.substr(h.range.end, mb - h.range.end))) {
          // In an enumeration after an article without its paragraph
          // (第五条及び第二号) the item's paragraph is unknown.
          if (h.numbering.kou) found = &h;
          else unplaced = true;
        }
        return true;
      });
      if (unplaced) return true;
    }
    // Example: after 第五条第二項及び the item takes article 5, paragraph 2; with no antecedent it takes
    // the context's article and paragraph.
    if (found) {
      hit.numbering.jou = found->numbering.jou;
      hit.numbering.kou = found->numbering.kou;
    } else {
      hit.numbering.jou = context.jou;
      hit.numbering.kou = context.kou;
    }
    hit.numbering.gou = gou;
    hit.info.gou = AnchorTextInformationElement{"第", detect_num_type(c.text("num")),
                                                refused ? NumType::HankakuNum : detect_num_type(c.text("branch_num"))};
    // A refused branch again cuts the range at the end of the 号 group.
    hit.range = OffsetRange{mb, refused ? c.end("gou") : e};
    hits.push_back(std::move(hit));
    return true;
  });
  return hits;
}

// Resolves 同号 to the nearest earlier item hit at the same bracket depth, and the counting keywords
// to the context's item number plus or minus one. Each hit is also appended to antecedents.
std::vector<NumberingHit> relative_item_stage_ja(const JaText& t, const Numbering& context,
                                                 std::vector<NumberingHit>& antecedents,
                                                 const std::vector<ByteRange>& excluded) {
  std::vector<NumberingHit> hits;
  std::string_view text = t.text();
  const std::size_t sorted_len = antecedents.size();
  const Regex& re = ja_relative_item_re();
  int kw_group = re.group_index("kw");
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    std::string_view kw = c.text(kw_group);
    std::size_t mb = m.begin();
    NumberingHit hit;
    if (kw == "同号") {
      int d = t.paren_depth_at(mb);
      const NumberingHit* found = nullptr;
      visit_backwards_until(antecedents, sorted_len, mb, [&](const NumberingHit& h) {
        if (h.range.start >= mb || !h.numbering.gou || t.paren_depth_at(h.range.start) != d) return false;
        found = &h;
        return true;
      });
      if (!found || excluded_range_between_same_depth(t, found->range.end, mb, excluded)) return true;
      hit.numbering = found->numbering;
    } else {
      // The counting keywords need a context item to count from.
      if (!context.gou) return true;
      int32_t g = context.gou->number.num;
      int32_t n;
      if (kw == "前号") {
        // Example: a context at item 3 gives 2 for 前号; item 1 has no previous item, so the match
        // is dropped.
        if (g < 2) return true;
        n = g - 1;
      } else {
        // Any keyword other than 前号 adds one, guarded so that the sum stays within int32_t.
        if (g == std::numeric_limits<int32_t>::max()) return true;
        n = g + 1;
      }
      // The hit copies the whole context, so article and paragraph come from it and only the item
      // is replaced.
      hit.numbering = context;
      // The item text is built from the decimal number, such as 第4号.
      hit.numbering.gou = NumberingBranch{NumberingElement{"第" + std::to_string(n) + "号", n}, std::nullopt, false};
    }
    hit.info.gou = AnchorTextInformationElement{std::string(kw), NumType::HankakuNum, NumType::HankakuNum};
    hit.range = OffsetRange{mb, m.end()};
    antecedents.push_back(hit);
    hits.push_back(std::move(hit));
    return true;
  });
  return hits;
}

namespace {

// Resolves 同条 to the nearest earlier hit with an article in c_list, keeping that article's number
// and branch. The optional branch, paragraph and item groups of the match override or extend it.
std::vector<NumberingHit> same_article_stage_ja(const JaText& t, const std::vector<NumberingHit>& c_list,
                                                const std::vector<ByteRange>& excluded) {
  std::vector<NumberingHit> hits;
  std::string_view text = t.text();
  const Regex& re = ja_same_article_re();
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    std::size_t mb = m.begin();
    const NumberingHit* ante = nullptr;
    visit_backwards_until(c_list, c_list.size(), mb, [&](const NumberingHit& h) {
      if (h.range.start >= mb || !h.numbering.jou) return false;
      ante = &h;
      return true;
    });
    if (!ante) return true;
    if (linked_to_excluded_reference(t, mb, ante->numbering.kou.has_value(), ante->range.start, excluded) ||
        excluded_range_between(t, ante->range.end, mb, excluded)) {
      return true;
    }
    // A 附則 or 付則 prefix is kept when the antecedent's article text starts with it and also
    // contains 条.
    std::string_view jt = trim_start(ante->numbering.jou->number.text);
    std::string prefix;
    if (starts_with(jt, "附則") && contains(jt, "条")) prefix = "附則";
    else if (starts_with(jt, "付則") && contains(jt, "条")) prefix = "付則";
    int32_t n = ante->numbering.jou->number.num;
    NumberingHit hit;
    hit.numbering.jou = NumberingBranch{NumberingElement{prefix + "第" + std::to_string(n) + "条", n},
                                        ante->numbering.jou->branch, false};
    hit.info.jou = AnchorTextInformationElement{std::string(c.text(1)), NumType::HankakuNum, NumType::HankakuNum};
    std::size_t r = c.end(1);
    // A branch group that runs on into more text is not the article's, so the hit keeps only the
    // keyword and takes no paragraph or item.
    if (c.filled(2)) {
      if (!is_reference_boundary_ja(text, c.end(2))) {
        hit.range = OffsetRange{mb, r};
        hits.push_back(std::move(hit));
        return true;
      }
      // An unparsable branch number leaves the antecedent's branch in place.
      if (auto v = parse_numeral(c.text(3), true)) hit.numbering.jou->branch = NumberingElement{std::string(c.text(2)), *v};
    }
    // The arguments are the group numbers of the part, its prefix, its number, its branch and its
    // branch number; an empty part or an unparsable number leaves out and info untouched.
    auto level = [&](int part, int pre, int num, int br, int brnum, std::optional<NumberingBranch>& out,
                     std::optional<AnchorTextInformationElement>& info) {
      if (!c.filled(part)) return;
      auto v = parse_numeral(c.text(num), true);
      if (!v) return;
      out = NumberingBranch{NumberingElement{std::string(c.text(part)), *v}, std::nullopt, false};
      info = AnchorTextInformationElement{std::string(c.text(pre)), detect_num_type(c.text(num)),
                                          detect_num_type(c.text(brnum))};
      if (c.filled(br)) {
        if (auto b = parse_numeral(c.text(brnum), true)) out->branch = NumberingElement{std::string(c.text(br)), *b};
      }
    };
    level(5, 6, 7, 8, 9, hit.numbering.kou, hit.info.kou);
    level(10, 11, 12, 13, 14, hit.numbering.gou, hit.info.gou);
    // The range ends at the furthest of the filled branch, paragraph and item groups and their
    // branch groups.
    for (int g : {2, 5, 8, 10, 13}) {
      if (c.filled(g)) r = std::max(r, c.end(g));
    }
    hit.range = OffsetRange{mb, r};
    hits.push_back(std::move(hit));
    return true;
  });
  return hits;
}

void append_copies(std::vector<NumberingHit>& to, const std::vector<NumberingHit>& from) {
  // Copies from, leaving it untouched for later stages.
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// Runs the context-reference stages in order, each seeing the hits of the stages before it: 前条/次条
// and counted article forms, scanner hits outside quotes, 本条, 同条, bare paragraphs, counted
// paragraphs, conjoined paragraphs, relative paragraphs, bare items, counted items and relative
// items. Scanner hits and conjoined hits serve only as antecedents and are not returned.
std::vector<NumberingHit> find_context_references_ja(const JaText& t, const std::optional<Numbering>& context_opt,
                                                     const std::vector<NumberingHit>& scanner_hits,
                                                     const std::vector<ByteRange>& excluded, const Terms& terms) {
  // Without a context article no relative reference can be resolved, so nothing is returned.
  if (!context_opt || !context_opt->jou) return {};
  const Numbering& context = *context_opt;
  std::string_view text = t.text();

  ArticleCallback prev_next = [](std::string_view kw, const NumberingBranch& article) -> std::optional<NumberingBranch> {
    // Any other keyword resolves to no article.
    if (kw == "前条") return previous_article(article);
    if (kw == "次条") return next_article(article);
    return std::nullopt;
  };
  std::vector<NumberingHit> a = find_keyword_article_refs_ja(text, ja_prev_next_article_re(), context.jou, prev_next);
  append_copies(a, relative_article_count_hits_ja(text, context));
  remove_in_quote(t, a);
  stable_sort_by_start(a);

  std::vector<NumberingHit> b;
  for (const NumberingHit& h : scanner_hits) {
    if (!t.in_replacement_quote(h.range.start)) b.push_back(h);
  }
  std::vector<NumberingHit> c_list = b;
  append_copies(c_list, a);
  stable_sort_by_start(c_list);

  std::vector<NumberingHit> d =
      find_keyword_article_refs_ja(text, ja_this_article_re(), context.jou, this_article_from_context);
  std::vector<NumberingHit> s1 = same_article_stage_ja(t, c_list, excluded);
  std::vector<NumberingHit> s2 = paragraph_reference_stage_ja(t, context);
  remove_in_quote(t, s2);
  std::vector<NumberingHit> e;
  // Counted paragraph forms need a context paragraph to count from.
  if (context.kou) {
    e = relative_paragraph_count_hits_ja(text, *context.kou, context);
    remove_in_quote(t, e);
  }

  std::vector<NumberingHit> l1 = std::move(b);
  for (const auto* list : {&a, &d, &s1, &s2, &e}) append_copies(l1, *list);
  stable_sort_by_start(l1);
  std::vector<NumberingHit> x = find_conjoined_paragraph_refs_ja(t, l1, excluded);
  append_copies(l1, x);
  stable_sort_by_start(l1);

  // The relative paragraph stage appends to its antecedents, so it gets a copy and l1 stays as it
  // was.
  std::vector<NumberingHit> l1_copy = l1;
  std::vector<NumberingHit> s3 = relative_paragraph_stage_ja(t, context, l1_copy, excluded);
  remove_in_quote(t, s3);

  // Bare items may hang on relative paragraphs, so s3 joins the antecedents for the item stage.
  std::vector<NumberingHit> l2 = l1;
  append_copies(l2, s3);
  stable_sort_by_start(l2);
  std::vector<NumberingHit> s4 = item_reference_stage_ja(t, context, l2);
  remove_in_quote(t, s4);
  std::vector<NumberingHit> f;
  if (context.gou) {
    f = relative_item_count_hits_ja(text, *context.gou, context);
    remove_in_quote(t, f);
  }
  for (const auto* list : {&s3, &s4, &f}) append_copies(l1, *list);
  stable_sort_by_start(l1);
  // A copy again, since relative_item_stage_ja appends to the list it is given.
  std::vector<NumberingHit> l1_again = l1;
  std::vector<NumberingHit> s5 = relative_item_stage_ja(t, context, l1_again, excluded);
  remove_in_quote(t, s5);

  std::vector<NumberingHit> result;
  // The result follows stage order, not text order, and hits are moved out of the stage lists,
  // which are not used afterwards.
  for (auto* list : {&a, &d, &s1, &s2, &e, &s3, &s4, &f, &s5}) {
    for (NumberingHit& h : *list) {
      if (keep_context_hit_ja(t, terms, h)) result.push_back(std::move(h));
    }
  }
  return result;
}

}  // namespace numbering_matcher
