// Comments: texts from the comments part, done marks from the extended part,
// anchors and order from the marks in the body.
#include <algorithm>
#include <set>

#include "build_state.h"
#include "kovo_unicode/utf.h"

namespace ooxml_parser {

// A missing w:id gives nullopt. A present one is parsed by parse_trimmed_signed with bounds
// spanning the whole int64 range.
std::optional<int64_t> read_comment_id(const Tree& t, NodeId element) {
  auto attr = t.w_attr(element, "id");
  if (!attr) return std::nullopt;
  return parse_trimmed_signed(*attr, INT64_MIN, INT64_MAX);
}

namespace {

// One w:comment element. last_para_id is the w14:paraId of its last counted paragraph, and it is
// the key looked up in the done flags.
struct RawComment {
  int64_t id = 0;
  std::string author;
  std::string text;
  std::optional<std::string> initials;
  std::optional<std::string> date;
  std::optional<uint32_t> last_para_id;
};

// An absent or unparsable part yields an empty list, not an error. Only root children that are
// w:comment and carry a readable id are kept, in part order.
std::vector<RawComment> read_raw_comments(std::optional<std::string_view> part) {
  std::vector<RawComment> out;
  if (!part) return out;
  auto parsed = read_part_xml(*part);
  if (!parsed.ok()) return out;
  const Tree t(parsed.value());
  const NodeId root = t.doc.root();
  for (NodeId c = t.doc.first_child(root); c != kNoNode; c = t.doc.next_sibling(c)) {
    if (!t.is_w(c, "comment")) continue;
    auto id = read_comment_id(t, c);
    if (!id) continue;
    RawComment raw;
    raw.id = *id;
    raw.author = std::string(t.w_attr(c, "author").value_or(""));
    if (auto v = t.w_attr(c, "initials")) raw.initials = std::string(*v);
    if (auto v = t.w_attr(c, "date")) raw.date = std::string(*v);
    bool first = true;
    NodeId last_paragraph = kNoNode;
    const NodeId end = t.doc.subtree_end(c);
    // Descendant node numbers are contiguous up to subtree_end, so this loop visits every nested
    // element in document order without recursion.
    for (NodeId p = c + 1; p < end; ++p) {
      if (!t.is_w(p, "p")) continue;
      bool counted = true;
      // A paragraph inside another paragraph or under mc:AlternateContent is skipped. It adds
      // neither text nor a newline, and it cannot become last_paragraph.
      for (NodeId a = t.doc.parent(p); a != kNoNode; a = t.doc.parent(a)) {
        if (t.is_w(a, "p") || t.doc.is_element(a, t.mc, "AlternateContent")) {
          counted = false;
          break;
        }
      }
      if (!counted) continue;
      // Counted paragraphs are joined by a single '\n', so "a" and "b" give "a\nb" with no
      // trailing newline.
      if (!first) raw.text += '\n';
      first = false;
      std::vector<KindedRun> runs;
      for (NodeId ch = t.doc.first_child(p); ch != kNoNode; ch = t.doc.next_sibling(ch)) {
        if (t.doc.is_element(ch)) collect_revision_runs(t, ch, runs, "", false);
      }
      for (const KindedRun& r : runs) {
        // Runs reached through mc:AlternateContent contribute no text, even when their paragraph
        // counted.
        if (t.doc.find_ancestor(r.run, t.mc, "AlternateContent") != kNoNode) continue;
        raw.text += run_text(t, r.run);
      }
      last_paragraph = p;
    }
    // Only the last counted paragraph's paraId is read. With no counted paragraph, or an
    // unparsable id, last_para_id stays empty.
    if (last_paragraph != kNoNode) {
      if (auto v = t.doc.attribute(last_paragraph, t.w14, "paraId")) raw.last_para_id = parse_hex_u32(*v);
    }
    out.push_back(std::move(raw));
  }
  return out;
}

// Maps each w15:commentEx paraId to whether w15:done is "true", "on" or "1". Any other or missing
// value gives false, and a repeated paraId keeps the last entry.
std::map<uint32_t, bool> read_done_flags(std::optional<std::string_view> part) {
  std::map<uint32_t, bool> flags;
  if (!part) return flags;
  auto parsed = read_part_xml(*part);
  if (!parsed.ok()) return flags;
  const Tree t(parsed.value());
  for (NodeId c = t.doc.first_child(t.doc.root()); c != kNoNode; c = t.doc.next_sibling(c)) {
    if (!t.doc.is_element(c, t.w15, "commentEx")) continue;
    auto para = t.doc.attribute(c, t.w15, "paraId");
    if (!para) continue;
    auto id = parse_hex_u32(*para);
    if (!id) continue;
    auto done = t.doc.attribute(c, t.w15, "done");
    flags[*id] = done && (*done == "true" || *done == "on" || *done == "1");
  }
  return flags;
}

// The set both removes duplicates and sorts ids in ascending order.
std::set<int64_t> comment_mark_ids(const CommentMarks& m) {
  std::set<int64_t> ids;
  for (const auto& [id, _] : m.range_start_order) ids.insert(id);
  for (const auto& [id, _] : m.reference_order) ids.insert(id);
  for (const auto& [id, _] : m.range_starts) ids.insert(id);
  for (const auto& [id, _] : m.range_ends) ids.insert(id);
  return ids;
}

// Ids found only in the position maps receive no rank. Equal order numbers fall back to id order
// through pair comparison. For example, start orders {7:5, 3:2} and reference {9:4} give ranks
// 3→0, 9→1, 7→2.
std::map<int64_t, uint32_t> rank_comment_marks(const CommentMarks& m) {
  std::vector<std::pair<uint32_t, int64_t>> numbered;
  for (int64_t id : comment_mark_ids(m)) {
    if (auto it = m.range_start_order.find(id); it != m.range_start_order.end()) {
      numbered.emplace_back(it->second, id);
    } else if (auto ref = m.reference_order.find(id); ref != m.reference_order.end()) {
      numbered.emplace_back(ref->second, id);
    }
  }
  std::sort(numbered.begin(), numbered.end());
  std::map<int64_t, uint32_t> ranks;
  for (size_t i = 0; i < numbered.size(); ++i) ranks[numbered[i].second] = static_cast<uint32_t>(i);
  return ranks;
}

// A missing end borrows the start and vice versa, so a lone mark gives a zero-width anchor. With
// neither end present, there is no anchor.
std::optional<CommentAnchor> comment_anchor(const CommentMarks& m, int64_t id) {
  auto s = m.range_starts.find(id);
  auto e = m.range_ends.find(id);
  const CommentMarkPosition* start = s == m.range_starts.end() ? nullptr : &s->second;
  const CommentMarkPosition* end = e == m.range_ends.end() ? nullptr : &e->second;
  if (start == nullptr) start = end;
  if (end == nullptr) end = start;
  if (start == nullptr) return std::nullopt;
  return CommentAnchor{start->para_id, start->offset, end->para_id, end->offset};
}

}  // namespace

std::optional<std::vector<Comment>> build_comment_list(std::optional<std::string_view> comments_part,
                                                       std::optional<std::string_view> extended_part,
                                                       const CommentMarks& marks) {
  if (!marks.include_comments) return std::nullopt;
  std::vector<RawComment> raw = read_raw_comments(comments_part);
  const bool no_marks = marks.range_start_order.empty() && marks.reference_order.empty() &&
                        marks.range_starts.empty() && marks.range_ends.empty();
  if (raw.empty() && no_marks) return std::nullopt;
  const auto done = read_done_flags(extended_part);
  const auto ranks = rank_comment_marks(marks);
  auto rank_of = [&](int64_t id) -> std::optional<uint32_t> {
    auto it = ranks.find(id);
    if (it == ranks.end()) return std::nullopt;
    return it->second;
  };

  std::vector<Comment> out;
  std::set<int64_t> raw_ids;
  for (RawComment& r : raw) {
    raw_ids.insert(r.id);
    Comment c;
    c.id = r.id;
    c.author = std::move(r.author);
    c.initials = std::move(r.initials);
    c.date = std::move(r.date);
    c.text = std::move(r.text);
    c.anchor = comment_anchor(marks, r.id);
    c.order = rank_of(r.id);
    // Without a paraId, resolved keeps Comment's default. Otherwise it is true only if the done
    // map holds true for that paraId.
    if (r.last_para_id) {
      auto it = done.find(*r.last_para_id);
      c.resolved = it != done.end() && it->second;
    }
    out.push_back(std::move(c));
  }
  // Mark ids with no comment element become text-less comments, appended after every comment read
  // from the part.
  std::vector<int64_t> orphans;
  for (int64_t id : comment_mark_ids(marks)) {
    if (!raw_ids.count(id)) orphans.push_back(id);
  }
  // Ranked orphans come first, in rank order. Unranked ones follow, ordered by id.
  std::stable_sort(orphans.begin(), orphans.end(), [&](int64_t a, int64_t b) {
    const auto ra = rank_of(a), rb = rank_of(b);
    if (ra.has_value() != rb.has_value()) return ra.has_value();
    if (ra && *ra != *rb) return *ra < *rb;
    return a < b;
  });
  for (int64_t id : orphans) {
    Comment c;
    c.id = id;
    c.anchor = comment_anchor(marks, id);
    c.order = rank_of(id);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace ooxml_parser
