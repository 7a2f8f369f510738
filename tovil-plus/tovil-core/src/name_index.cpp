/*
 * Reads and validates a compiled name index made of a trie automaton section plus posting-offset
 * and posting sections in a dictionary image. NameIndexView::node and edge decode 12-byte
 * little-endian records from the view's byte slices. validate_name_index checks that the sections
 * are present, checks the header and section lengths, and fills those slices. With `deep` set it
 * also checks the posting offsets, the tree shape, sibling order, the version-2 root dispatch
 * table, and every indexed name's UTF-8 and depth. check_name_postings then checks each posting
 * against a DictionaryView's law and name counts, following the offsets that the deep pass checks
 * against the posting count.
 */
#include "name_index.h"

#include <string>

#include "dictionary_bytes.h"
#include "kovo_unicode/utf.h"

namespace tovil_core {

using detail::le16;
using detail::le32;

// A node record is three little-endian u32 values at +0, +4 and +8. The multiply is done in 64
// bits so index*12 cannot wrap, and nullopt is returned past node_count or past the byte slice.
std::optional<NameIndexView::Node> NameIndexView::node(uint32_t index) const {
  const uint64_t at = uint64_t{index} * 12;
  if (index >= node_count || at + 12 > nodes.size()) return std::nullopt;
  return Node{le32(nodes, at), le32(nodes, at + 4), le32(nodes, at + 8)};
}

// An edge record holds the child node at +0, the label offset at +4 and the label length at +8;
// the label is cut from `labels`. For example, index 2 reads bytes 24 to 35. The bound is tested
// as a subtraction so that at+12 cannot wrap.
DictResult<NameIndexView::Edge> NameIndexView::edge(uint64_t index) const {
  using E = DictionaryV2Error;
  if (index > UINT64_MAX / 12) return E::invalid("name edge offset overflows");
  const uint64_t at = index * 12;
  if (at > edges.size() || edges.size() - at < 12) return E::invalid("name index field is truncated");
  const uint32_t off = le32(edges, at + 4);
  const uint32_t len = le32(edges, at + 8);
  // The sum is widened to 64 bits, so a huge offset plus length cannot wrap past the labels check.
  if (uint64_t{off} + len > labels.size()) return E::invalid("name label is truncated");
  return Edge{le32(edges, at), labels.substr(off, len)};
}

namespace detail {

namespace {

using E = DictionaryV2Error;

}  // namespace

// If all three sections are absent there is no name index, which is success with an empty
// optional; if only some are present it is an error.
DictResult<std::optional<NameIndexView>> validate_name_index(std::string_view image,
                                                             const std::vector<SectionEntry>& sections, bool deep) {
  auto automaton = find_section(image, sections, static_cast<uint32_t>(SectionKind::NameAutomaton));
  auto offsets = find_section(image, sections, static_cast<uint32_t>(SectionKind::NamePostingOffsets));
  auto postings = find_section(image, sections, static_cast<uint32_t>(SectionKind::NamePostings));
  if (!automaton && !offsets && !postings) return std::optional<NameIndexView>{};
  if (!automaton || !offsets || !postings) return E::invalid("name index sections are incomplete");
  std::string_view a = *automaton;
  // The header holds an 8-byte magic, the version as u16 at 8, the header length as u16 at 10, u32
  // counts from 12 to 27, the label byte count at 28, the dispatch entry count at 32 and a
  // reserved u32 at 36 that must be zero.
  if (a.size() < kNameIndexHeaderLen || a.substr(0, 8) != kNameIndexMagic) {
    return E::invalid("name index header or magic is invalid");
  }
  NameIndexView v;
  v.version = le16(a, 8);
  if (v.version != 1 && v.version != 2) return E::invalid("name index version is unsupported");
  v.node_count = le32(a, 12);
  v.edge_count = le32(a, 16);
  v.terminal_count = le32(a, 20);
  v.max_depth = le32(a, 24);
  const uint32_t label_bytes = le32(a, 28);
  const uint32_t dispatch = le32(a, 32);
  // A version 1 index has no dispatch table, and a version 2 index has exactly kDispatchEntries
  // entries.
  if (le16(a, 10) != kNameIndexHeaderLen || dispatch != (v.version == 1 ? 0 : kDispatchEntries) || le32(a, 36) != 0) {
    return E::invalid("name index header fields are invalid");
  }
  if (v.node_count == 0 || v.max_depth >= 65536) return E::invalid("name index root or depth is invalid");
  // For example, 2 nodes, 1 edge, 5 label bytes and no dispatch give header+24+12+5. Requiring
  // this exact length keeps every substr slice below in bounds.
  const uint64_t expected = uint64_t{kNameIndexHeaderLen} + 12 * uint64_t{v.node_count} + 12 * uint64_t{v.edge_count} +
                            label_bytes + 4 * uint64_t{dispatch};
  if (a.size() != expected) return E::invalid("name index automaton length does not match");
  if (postings->size() % 8 != 0) return E::invalid("name posting section length does not match");
  // The offsets are terminal_count+1 u32 bounds, and terminal t owns the postings in [off[t],
  // off[t+1]). For example, 3 terminals need 16 bytes.
  if (offsets->size() != 4 * uint64_t{v.terminal_count} + 4) {
    return E::invalid("name posting section length does not match");
  }
  size_t at = kNameIndexHeaderLen;
  v.nodes = a.substr(at, size_t{12} * v.node_count);
  at += v.nodes.size();
  v.edges = a.substr(at, size_t{12} * v.edge_count);
  at += v.edges.size();
  v.labels = a.substr(at, label_bytes);
  at += label_bytes;
  v.dispatch = a.substr(at, size_t{4} * dispatch);
  v.posting_offsets = *offsets;
  v.postings = *postings;
  // The shallow pass stops here, having checked only the header and the section lengths.
  if (!deep) return std::optional<NameIndexView>{v};

  const uint64_t posting_count = postings->size() / 8;
  uint32_t prev = 0;
  // The offsets must start at 0, never decrease and stay within posting_count, and the last must
  // equal it (checked below), so every posting belongs to exactly one terminal.
  for (uint64_t t = 0; t <= v.terminal_count; ++t) {
    const uint32_t off = le32(*offsets, t * 4);
    if ((t == 0 && off != 0) || off < prev || off > posting_count) return E::invalid("name posting offsets are invalid");
    prev = off;
  }
  if (prev != posting_count) return E::invalid("orphan name postings exist");

  // UINT32_MAX marks a node that has no parent yet.
  std::vector<uint32_t> parent(v.node_count, UINT32_MAX);
  std::vector<uint32_t> parent_edge(v.node_count, 0);
  std::vector<bool> terminal_used(v.terminal_count, false);
  uint64_t next_edge = 0;
  uint64_t next_label = 0;
  for (uint32_t n = 0; n < v.node_count; ++n) {
    const NameIndexView::Node node = *v.node(n);
    // Each node's edges must directly follow the previous node's, and labels must follow edge
    // order (checked below), so nothing has gaps or overlaps.
    if (node.first_edge != next_edge) return E::invalid("name edge ranges are not contiguous");
    next_edge = uint64_t{node.first_edge} + node.edge_count;
    // In version 2 the root's children are ordered by code point alone.
    const bool char_root = n == 0 && v.version == 2;
    std::optional<uint64_t> prev_first;
    for (uint64_t e = node.first_edge; e < next_edge; ++e) {
      if (e >= v.edge_count) return E::invalid("name index field is truncated");
      const size_t eat = e * 12;
      const uint32_t child = le32(v.edges, eat);
      const uint32_t off = le32(v.edges, eat + 4);
      const uint32_t len = le32(v.edges, eat + 8);
      if (uint64_t{off} + len > label_bytes) return E::invalid("name label is truncated");
      // A child's index must be above its parent's, which rules out cycles and self-loops and lets
      // the name climb below finish. An empty label is rejected.
      if (child >= v.node_count || child <= n || len == 0) return E::invalid("name index child or label is invalid");
      if (off != next_label) return E::invalid("name index label ranges are not contiguous");
      next_label += len;
      std::string_view label = v.labels.substr(off, len);
      // Labels begin on character boundaries, so siblings may share a first
      // byte; they are ordered by first byte and then by first character
      // (the same order, as UTF-8 keeps code-point order).
      uint64_t first = uint64_t{static_cast<uint8_t>(label[0])} << 32;
      // On the version 2 root, a label whose first character does not decode is an error.
      // Elsewhere such a label sorts by its first byte alone.
      std::optional<FirstChar> c = decode_first_char(label);
      if (char_root) {
        if (!c) return E::invalid("name root edge is not UTF-8");
        first = c->ch;
      } else if (c) {
        first |= c->ch;
      }
      // Strict order also rejects two siblings with the same key.
      if (prev_first && first <= *prev_first) return E::invalid("name index edges are not strictly sorted");
      prev_first = first;
      // Each node may have only one parent, so the automaton is a tree.
      if (parent[child] != UINT32_MAX) return E::invalid("name index node has multiple parents");
      parent[child] = n;
      parent_edge[child] = static_cast<uint32_t>(e);
    }
    // The terminal field is 1-based and 0 means none. Each terminal may be claimed by only one
    // node, and it must own at least one posting.
    if (node.terminal != 0) {
      const uint32_t t = node.terminal - 1;
      if (t >= v.terminal_count || terminal_used[t]) return E::invalid("name terminal index is invalid");
      terminal_used[t] = true;
      if (le32(*offsets, t * 4) == le32(*offsets, t * 4 + 4)) return E::invalid("name terminal has no postings");
    }
  }
  // The index is complete only if all edges and label bytes were used, every node except the root
  // has a parent, and every terminal was claimed.
  bool complete = next_edge == v.edge_count && next_label == label_bytes;
  for (uint32_t n = 1; complete && n < v.node_count; ++n) complete = parent[n] != UINT32_MAX;
  for (bool used : terminal_used) complete = complete && used;
  if (!complete) return E::invalid("name index tree is incomplete");

  // Dispatch entries are 1-based root edge indices keyed by code point, with 0 meaning empty. Both
  // directions are checked: each entry must point at a root edge starting with that character, and
  // each root edge whose first code point is at most 0xFFFF must be listed.
  if (v.version == 2) {
    const NameIndexView::Node root = *v.node(0);
    const uint64_t root_end = uint64_t{root.first_edge} + root.edge_count;
    for (uint32_t c = 0; c < kDispatchEntries; ++c) {
      const uint32_t entry = le32(v.dispatch, size_t{c} * 4);
      if (entry == 0) continue;
      const uint64_t e = entry - 1;
      if (e < root.first_edge || e >= root_end) return E::invalid("name root dispatch edge is out of bounds");
      std::optional<FirstChar> fc = decode_first_char(v.edge(e).value().label);
      if (!fc || fc->ch != c) return E::invalid("name root dispatch character does not match");
    }
    for (uint64_t e = root.first_edge; e < root_end; ++e) {
      std::optional<FirstChar> fc = decode_first_char(v.edge(e).value().label);
      if (!fc) return E::invalid("name root edge is not UTF-8");
      if (fc->ch <= 0xFFFF && le32(v.dispatch, size_t{fc->ch} * 4) != e + 1) {
        return E::invalid("name root dispatch is incomplete");
      }
    }
  }

  // Rebuilds each terminal's name by collecting edge labels from the node up to the root, then
  // reversing them. Depth is measured in bytes: labels "ab" then "c" give "abc" with depth 3. No
  // name may exceed max_depth, and the longest must equal it.
  uint64_t deepest = 0;
  std::string name;
  std::vector<std::string_view> parts;
  for (uint32_t n = 0; n < v.node_count; ++n) {
    if (v.node(n)->terminal == 0) continue;
    parts.clear();
    uint64_t len = 0;
    // Parents have smaller indices, so the climb ends within node_count steps.
    for (uint32_t at_node = n; at_node != 0;) {
      if (parent[at_node] == UINT32_MAX) return E::invalid("name index node is unreachable");
      std::string_view label = v.edge(parent_edge[at_node]).value().label;
      parts.push_back(label);
      len += label.size();
      at_node = parent[at_node];
    }
    if (len > v.max_depth) return E::invalid("name index depth exceeds header");
    name.clear();
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) name.append(*it);
    if (!kovo::unicode::is_valid_utf8(name)) return E::invalid("indexed law name is not UTF-8");
    if (len > deepest) deepest = len;
  }
  if (deepest != v.max_depth) return E::invalid("name index maximum depth does not match");
  return std::optional<NameIndexView>{v};
}

// Each posting is 8 bytes: a law index and a name ordinal within that law. The law must exist and
// read back cleanly, and the ordinal must be below that law's name_count. The first failure is
// returned, and nullopt means every posting passed.
DictStatus check_name_postings(const NameIndexView& index, const DictionaryView& view) {
  for (uint64_t t = 0; t < index.terminal_count; ++t) {
    const uint32_t begin = le32(index.posting_offsets, t * 4);
    const uint32_t end = le32(index.posting_offsets, t * 4 + 4);
    for (uint64_t p = begin; p < end; ++p) {
      const uint32_t law = le32(index.postings, p * 8);
      const uint32_t ordinal = le32(index.postings, p * 8 + 4);
      if (law >= view.law_count()) return E::invalid("name posting is out of bounds");
      auto rec = view.law(law);
      if (!rec.ok()) return rec.error();
      if (ordinal >= rec.value()->name_count) return E::invalid("name posting is out of bounds");
    }
  }
  return std::nullopt;
}

}  // namespace detail
}  // namespace tovil_core
