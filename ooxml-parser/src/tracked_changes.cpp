// Tracked changes: the document's revision list, the deleted-text test and
// the listing of runs with their revision kind.
#include <algorithm>

#include "build_state.h"

namespace ooxml_parser {

namespace {
// Kind labels written into revisions and run listings. Every kind these functions produce is one
// of these four strings.
constexpr std::string_view kInserted = "追加";
constexpr std::string_view kDeleted = "削除";
constexpr std::string_view kMovedFrom = "移動元";
constexpr std::string_view kMovedTo = "移動先";
}  // namespace

// Turns the pending merged text into a Revision whose order is its index in the list, clamped at
// UINT32_MAX. It does nothing when nothing is pending, so callers can flush unconditionally.
void flush_pending_revision(RevisionCollector& c) {
  if (!c.pending) return;
  PendingRevision p = std::move(*c.pending);
  c.pending.reset();
  Revision r;
  r.kind = std::string(p.is_deletion ? kDeleted : kInserted);
  r.author = std::move(p.author);
  r.date = std::move(p.date);
  r.text = std::move(p.text);
  r.anchor = CommentAnchor{p.start_para_id, p.start_offset, p.end_para_id, p.end_offset};
  r.order = c.revisions.size() >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(c.revisions.size());
  c.revisions.push_back(std::move(r));
}

// Extends the pending revision when the new piece starts exactly where it ended and has the same
// kind, author and date, where both dates absent counts as the same. Otherwise it flushes the
// pending revision and starts a new one. Example: deletion "bc" at start 1 with length 2 ends at
// 3, and deletion "d" at start 3 by the same author merges into "bcd" spanning 1 to 4.
void append_revision_text(RevisionCollector& c, bool is_deletion, std::string_view author,
                          std::optional<std::string_view> date, std::optional<int32_t> para_id,
                          std::string_view piece, uint32_t length, uint32_t start) {
  if (c.pending) {
    PendingRevision& p = *c.pending;
    // A continued pending revision accepts only a piece that starts at offset 0.
    const uint32_t required = p.continued ? 0 : p.end_offset;
    const bool same_date = (!p.date && !date) || (p.date && date && *p.date == *date);
    if (required == start && p.is_deletion == is_deletion && p.author == author && same_date) {
      p.text += piece;
      p.end_para_id = para_id;
      p.end_offset = start + length;
      p.continued = false;
      return;
    }
  }
  flush_pending_revision(c);
  PendingRevision p;
  p.is_deletion = is_deletion;
  p.author = std::string(author);
  if (date) p.date = std::string(*date);
  p.text = std::string(piece);
  p.start_para_id = para_id;
  p.end_para_id = para_id;
  p.start_offset = start;
  p.end_offset = start + length;
  c.pending = std::move(p);
}

// Finds the nearest ins or del wrapper of element below its paragraph. Reaching p, moveFrom or
// moveTo first stops the search, so moved text and unwrapped text are never recorded. A wrapper
// that the filter excludes drops the piece, and a missing author reads as empty.
void offer_revision_text(RevisionCollector& c, const Tree& t, NodeId element, RevisionFilter filter,
                         std::optional<int32_t> para_id, std::string_view piece, uint32_t length, uint32_t start) {
  for (NodeId a = t.doc.parent(element); a != kNoNode; a = t.doc.parent(a)) {
    if (t.is_w(a, "p") || t.is_w(a, "moveFrom") || t.is_w(a, "moveTo")) return;
    const bool ins = t.is_w(a, "ins");
    const bool del = !ins && t.is_w(a, "del");
    if (!ins && !del) continue;
    if ((ins && filter == RevisionFilter::DeletionsOnly) || (del && filter == RevisionFilter::InsertionsOnly)) return;
    const std::string_view author = t.w_attr(a, "author").value_or("");
    append_revision_text(c, del, author, t.w_attr(a, "date"), para_id, piece, length, start);
    return;
  }
}

// True when element's property child, such as trPr, holds a del anywhere below it. The cache is
// keyed by the property node and may be null, in which case nothing is memoized.
bool properties_hold_deletion(const Tree& t, NodeId element, std::string_view property_name, DeletionCache* cache) {
  const NodeId props = t.first_w_child(element, property_name);
  if (props == kNoNode) return false;
  if (cache != nullptr) {
    if (auto it = cache->find(props); it != cache->end()) return it->second;
  }
  const bool holds = t.doc.find_descendant(props, t.w, "del") != kNoNode;
  if (cache != nullptr) cache->emplace(props, holds);
  return holds;
}

// An element counts as deleted when it is a del or lies inside one. It also counts when its own
// tc, tr, tbl or p properties mark a deletion, or when the properties of its nearest enclosing
// row, then table, then cell do.
bool is_deleted_node(const Tree& t, NodeId element, DeletionCache* cache) {
  if (t.is_w(element, "del") || t.has_w_ancestor(element, "del")) return true;
  static constexpr std::pair<std::string_view, std::string_view> kOwn[] = {
      {"tc", "tcPr"}, {"tr", "trPr"}, {"tbl", "tblPr"}, {"p", "pPr"}};
  for (const auto& [name, props] : kOwn) {
    if (t.is_w(element, name) && properties_hold_deletion(t, element, props, cache)) return true;
  }
  // Returns element itself when it has the name, otherwise its nearest w ancestor of that name, or
  // kNoNode.
  auto nearest = [&](std::string_view name) {
    return t.is_w(element, name) ? element : t.doc.find_ancestor(element, t.w, name);
  };
  if (NodeId tr = nearest("tr"); tr != kNoNode && properties_hold_deletion(t, tr, "trPr", cache)) return true;
  if (NodeId tbl = nearest("tbl"); tbl != kNoNode && properties_hold_deletion(t, tbl, "tblPr", cache)) return true;
  if (NodeId tc = nearest("tc"); tc != kNoNode && properties_hold_deletion(t, tc, "tcPr", cache)) return true;
  return false;
}

// Lists each w:r with the kind of its innermost del, ins, moveFrom or moveTo wrapper, or the given
// kind outside any wrapper. Runs nested in runs are never listed, because the walk jumps past a
// run's whole subtree. When include_deleted is false, del and moveFrom subtrees are skipped
// entirely.
void collect_revision_runs(const Tree& t, NodeId element, std::vector<KindedRun>& out, std::string_view kind,
                           bool include_deleted) {
  // Pre-order over the element's subtree with a stack of the wrappers that
  // are open, so nesting depth costs heap, not call stack.
  struct Open {
    NodeId end;
    std::string_view kind;
  };
  std::vector<Open> open;
  const NodeId end = t.doc.subtree_end(element);
  NodeId n = element;
  while (n < end) {
    while (!open.empty() && n >= open.back().end) open.pop_back();
    if (!t.doc.is_element(n)) {
      ++n;
      continue;
    }
    const std::string_view current = open.empty() ? kind : open.back().kind;
    if (t.is_w(n, "r")) {
      out.push_back({n, current});
      n = t.doc.subtree_end(n);
      continue;
    }
    std::string_view next_kind = current;
    if (t.is_w(n, "del")) {
      if (!include_deleted) {
        n = t.doc.subtree_end(n);
        continue;
      }
      next_kind = kDeleted;
    } else if (t.is_w(n, "ins")) {
      next_kind = kInserted;
    } else if (t.is_w(n, "moveFrom")) {
      if (!include_deleted) {
        n = t.doc.subtree_end(n);
        continue;
      }
      next_kind = kMovedFrom;
    } else if (t.is_w(n, "moveTo")) {
      next_kind = kMovedTo;
    }
    // Every other element is pushed too, so its subtree end pops it. Elements that are not
    // wrappers just carry the current kind down.
    open.push_back({t.doc.subtree_end(n), next_kind});
    ++n;
  }
}

// Joins the direct text nodes of t and delText children, writes tab as a tab and br or cr as a
// newline. Other run children and elements outside the w namespace add nothing.
std::string run_text(const Tree& t, NodeId run) {
  std::string out;
  for (NodeId c = t.doc.first_child(run); c != kNoNode; c = t.doc.next_sibling(c)) {
    if (!t.doc.is_element(c) || t.doc.ns(c) != t.w) continue;
    const std::string_view name = t.doc.local_name(c);
    if (name == "t" || name == "delText") {
      for (NodeId x = t.doc.first_child(c); x != kNoNode; x = t.doc.next_sibling(x)) {
        if (!t.doc.is_element(x)) out += t.doc.text(x);
      }
    } else if (name == "tab") {
      out += '\t';
    } else if (name == "br" || name == "cr") {
      out += '\n';
    }
  }
  return out;
}

}  // namespace ooxml_parser
