/*
 * Finds the longest law name or alias that begins at a given character of a UTF-8 text, and
 * reports which laws and names it matches. Two backends do the matching: a compact index read in
 * place from dictionary bytes, walked by `walk_index`, and an in-memory `TibboTrie` built from the
 * dictionary by `build_law_name_trie`. `match_law_name_from` prefers the index whenever the view
 * carries one and falls back to the trie otherwise. Both paths can drop laws whose code number
 * part appears in an exclusion list.
 */
#include "tovil_core/law_name_trie.h"

#include <algorithm>

#include "dictionary_bytes.h"
#include "halvren/hou_cd.h"

namespace tovil_core {

using detail::le32;

namespace {

using E = DictionaryV2Error;

// Byte length of a UTF-8 sequence judged by its lead byte; it is meant to be called on lead bytes
// only.
size_t lead_len(uint8_t b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

// True only when a list is present and the code's number part is one of its entries. A null list,
// an empty optional or a code with no number part excludes nothing.
bool excluded(std::string_view code, const std::optional<std::vector<std::string>>* list) {
  if (list == nullptr || !list->has_value()) return false;
  std::optional<std::string_view> part = halvren::hou_cd_number_part(code);
  if (!part) return false;
  const std::vector<std::string>& texts = **list;
  return std::find(texts.begin(), texts.end(), *part) != texts.end();
}

// Characters of the UTF-8 text, counted by lead bytes.
uint64_t chars_in(std::string_view s) {
  uint64_t n = 0;
  // Continuation bytes have the form 10xxxxxx, so every other byte starts a character; "刑法" is 6
  // bytes and counts as 2.
  for (char c : s) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

// The root edge whose label begins with `c`, by halving over the root's
// edges (sorted by first character).
std::optional<NameIndexView::Edge> find_root_edge_by_char(const NameIndexView& index, char32_t c) {
  std::optional<NameIndexView::Node> root = index.node(0);
  if (!root) return std::nullopt;
  uint64_t lo = root->first_edge;
  uint64_t hi = uint64_t{root->first_edge} + root->edge_count;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    auto e = index.edge(mid);
    if (!e.ok()) return std::nullopt;
    std::optional<FirstChar> fc = decode_first_char(e.value().label);
    if (!fc) return std::nullopt;
    if (fc->ch == c) return e.value();
    if (fc->ch < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

}  // namespace

// A node record holds its first edge index at byte 0 and its edge count at byte 4. Each edge in
// the table is 12 bytes: target node, label offset and label length. The node's edges are sorted
// by the first character of their label, so a binary search finds the one edge starting with `ch`.
// Any record or label that runs out of bounds gives nullopt instead of a read past the end.
std::optional<NameEdge> find_name_edge(std::string_view node_record, std::string_view edge_table,
                                       std::string_view label_bytes, char32_t ch) {
  if (node_record.size() < 12) return std::nullopt;
  const uint32_t first = le32(node_record, 0);
  const uint32_t count = le32(node_record, 4);
  uint64_t lo = first;
  uint64_t hi = uint64_t{first} + count;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    // mid < 2^33, so mid * 12 cannot overflow 64 bits.
    const uint64_t at = mid * 12;
    if (at + 12 > edge_table.size()) return std::nullopt;
    const uint32_t target = le32(edge_table, at);
    const uint64_t off = le32(edge_table, at + 4);
    const uint64_t len = le32(edge_table, at + 8);
    if (off + len > label_bytes.size()) return std::nullopt;
    const std::string_view label = label_bytes.substr(off, len);
    std::optional<FirstChar> fc = decode_first_char(label);
    if (!fc) return std::nullopt;
    if (fc->ch == ch) return NameEdge{target, label};
    if (fc->ch < ch) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

namespace {

// Follows edges while their whole labels match the text, and keeps the last node reached that ends
// on a character boundary and has postings that survive the exclusion screen. The result is the
// longest accepted match, not the first one found.
std::optional<NameMatch> walk_index(const LawNameSource& src, const NameIndexView& index, std::string_view text,
                                    size_t start_byte, uint64_t start_index) {
  const DictionaryView& view = *src.view;
  const bool screen = src.ex_hou_sbt_list != nullptr && src.ex_hou_sbt_list->has_value();
  // A law whose code cannot be read is rejected while screening is on.
  auto accepted = [&](uint32_t law) {
    if (!screen) return true;
    auto code = view.law_code(law);
    if (!code.ok()) return false;
    return !excluded(code.value(), src.ex_hou_sbt_list);
  };
  std::string_view rest = text.substr(start_byte);
  uint32_t current = 0;
  size_t consumed = 0;
  std::optional<NameMatch> best;
  // Each step consumes at least one byte, and consumed never passes max_depth.
  while (consumed < index.max_depth && consumed < rest.size()) {
    std::optional<NameIndexView::Node> node = index.node(current);
    if (!node) break;
    std::optional<NameIndexView::Edge> edge;
    // A version 2 root uses a dispatch table with 4 bytes per BMP code point, holding the edge
    // index plus one (0 means no edge). For U+5211 the entry sits at byte 0x14844. Characters
    // above U+FFFF fall back to a binary search.
    if (current == 0 && index.version == 2) {
      std::optional<FirstChar> fc = decode_first_char(rest.substr(consumed));
      if (!fc) break;
      if (fc->ch <= 0xFFFF) {
        const size_t at = size_t{fc->ch} * 4;
        if (at + 4 > index.dispatch.size()) break;
        const uint32_t entry = le32(index.dispatch, at);
        if (entry == 0) break;
        auto e = index.edge(entry - 1);
        if (!e.ok()) break;
        edge = e.value();
      } else {
        edge = find_root_edge_by_char(index, fc->ch);
      }
    } else {
      std::optional<FirstChar> fc = decode_first_char(rest.substr(consumed));
      const uint64_t at = uint64_t{current} * 12;
      if (!fc || at + 12 > index.nodes.size()) break;
      std::optional<NameEdge> step = find_name_edge(index.nodes.substr(at, 12), index.edges, index.labels, fc->ch);
      if (step) edge = NameIndexView::Edge{step->target, step->label};
    }
    if (!edge) break;
    const std::string_view label = edge->label;
    if (consumed + label.size() > index.max_depth || label.size() > rest.size() - consumed ||
        rest.compare(consumed, label.size(), label) != 0) {
      break;
    }
    consumed += label.size();
    current = edge->child;
    // A label may end inside a multibyte character, and a match there would split it, so postings
    // are read only when the next byte is not a continuation byte.
    const bool boundary = consumed == rest.size() || (static_cast<uint8_t>(rest[consumed]) & 0xC0) != 0x80;
    std::optional<NameIndexView::Node> child = index.node(current);
    if (!boundary || !child || child->terminal == 0) continue;
    // `terminal` is one-based, with 0 meaning no postings. Entries t and t+1 of `posting_offsets`
    // bound the postings of terminal t, and each posting is 8 bytes: law index, then name index.
    const uint64_t t = child->terminal - 1;
    if (t * 4 + 8 > index.posting_offsets.size()) break;
    const uint32_t begin = le32(index.posting_offsets, t * 4);
    const uint32_t end = le32(index.posting_offsets, t * 4 + 4);
    if (uint64_t{end} * 8 > index.postings.size() || begin > end) break;
    NameMatch m;
    for (uint32_t p = begin; p < end; ++p) {
      const uint32_t law = le32(index.postings, size_t{p} * 8);
      if (accepted(law)) m.values.emplace_back(law, le32(index.postings, size_t{p} * 8 + 4));
    }
    // If every posting is excluded, the walk goes on, so a longer name can still match.
    if (m.values.empty()) continue;
    m.start_index = start_index;
    m.end_index = start_index + chars_in(rest.substr(0, consumed));
    best = std::move(m);
  }
  return best;
}

std::optional<FirstChar> next_char(std::string_view text, size_t at) {
  return decode_first_char(text.substr(at));
}

// Walks the trie one character at a time from `start_byte`. With the words "刑" and "刑法" and the
// text "刑法第" starting at index 0, it ends with best_end = 2.
std::optional<NameMatch> walk_trie(const TibboTrie& trie, std::string_view text, size_t start_byte,
                                   uint64_t start_index) {
  std::optional<FirstChar> c = next_char(text, start_byte);
  if (!c) return std::nullopt;
  const TrieNode* node = trie.root_child(c->ch);
  if (node == nullptr) return std::nullopt;
  const TrieNode* best = nullptr;
  uint64_t best_end = 0;
  size_t at = start_byte + c->len;
  uint64_t index = start_index + 1;
  while (true) {
    if (node->values && !node->values->empty()) {
      best = node;
      best_end = index;
    }
    if (at >= text.size()) break;
    c = next_char(text, at);
    if (!c) break;
    auto it = node->children.find(c->ch);
    if (it == node->children.end()) break;
    node = it->second.get();
    at += c->len;
    ++index;
  }
  if (best == nullptr) return std::nullopt;
  return NameMatch{*best->values, start_index, best_end};
}

}  // namespace

// An empty word is ignored. Inserting the same word twice adds its value twice.
void TibboTrie::insert(std::string_view word, LawNameValue value) {
  if (word.empty()) return;
  // Insertion needs the root children in the map, so a built root table is dissolved back into it.
  // Call `build_root_table` again after the last insert.
  if (root_table_) {
    for (auto& [c, node] : root_table_->entries) root_.children.emplace(c, std::move(node));
    root_table_.reset();
  }
  TrieNode* node = &root_;
  size_t at = 0;
  while (at < word.size()) {
    std::optional<FirstChar> c = decode_first_char(word.substr(at));
    // Stored strings were checked to be UTF-8; a bad byte ends the word.
    if (!c) break;
    at += c->len;
    auto& kid = node->children[c->ch];
    if (!kid) kid = std::make_unique<TrieNode>();
    node = kid.get();
  }
  if (!node->values) node->values.emplace();
  node->values->push_back(value);
}

// Moves the root children into a vector sorted by character and adds a two-level lookup for BMP
// characters. `pages` maps the high byte to a one-based page, and each page has 256 slots holding
// the entry index plus one. For U+5211, page `pages[0x52]` is used at slot 0x11. Calling it again,
// or with no children, does nothing.
void TibboTrie::build_root_table() {
  if (root_table_ || root_.children.empty()) return;
  auto table = std::make_unique<RootTable>();
  for (auto& [c, node] : root_.children) table->entries.emplace_back(c, std::move(node));
  root_.children.clear();
  std::sort(table->entries.begin(), table->entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  uint16_t pages = 0;
  for (const auto& [c, node] : table->entries) {
    if (c < 0x10000 && table->pages[c >> 8] == 0) table->pages[c >> 8] = ++pages;
  }
  table->slots.assign(size_t{pages} * 256, 0);
  for (size_t e = 0; e < table->entries.size(); ++e) {
    const char32_t c = table->entries[e].first;
    if (c < 0x10000) table->slots[size_t(table->pages[c >> 8] - 1) * 256 + (c & 0xFF)] = static_cast<uint32_t>(e + 1);
  }
  root_table_ = std::move(table);
}

const TrieNode* TibboTrie::root_child(char32_t c) const {
  if (!root_table_) {
    auto it = root_.children.find(c);
    return it == root_.children.end() ? nullptr : it->second.get();
  }
  if (c < 0x10000) {
    const uint16_t k = root_table_->pages[c >> 8];
    if (k == 0) return nullptr;
    const uint32_t e = root_table_->slots[size_t(k - 1) * 256 + (c & 0xFF)];
    return e == 0 ? nullptr : root_table_->entries[e - 1].second.get();
  }
  // Characters above U+FFFF have no slots, so they are found by binary search over the sorted
  // entries.
  auto it = std::lower_bound(root_table_->entries.begin(), root_table_->entries.end(), c,
                             [](const auto& entry, char32_t ch) { return entry.first < ch; });
  return it != root_table_->entries.end() && it->first == c ? it->second.get() : nullptr;
}

// Each matching string and each name of every law that is not excluded is inserted with the value
// {law index, name index}. Any missing record or string aborts the whole build with an error.
DictResult<TibboTrie> build_law_name_trie(const DictionaryView& view,
                                          const std::optional<std::vector<std::string>>& ex_hou_sbt_list) {
  TibboTrie trie;
  const StringPool& strings = view.strings();
  for (uint64_t l = 0; l < view.law_count(); ++l) {
    auto law = view.law(l);
    if (!law.ok()) return law.error();
    if (!law.value()) return E::invalid("law record is missing");
    std::optional<std::string_view> code = strings.get(law.value()->code_id);
    if (!code) return E::invalid("law code string is missing");
    if (excluded(*code, &ex_hou_sbt_list)) continue;
    for (uint32_t i = 0; i < law.value()->name_count; ++i) {
      auto name = view.name(uint64_t{law.value()->first_name} + i);
      if (!name.ok()) return name.error();
      if (!name.value()) return E::invalid("law name record is missing");
      const NameRecord& n = *name.value();
      for (uint32_t j = 0; j < n.match_count; ++j) {
        std::optional<uint32_t> id = view.match_id(uint64_t{n.first_match} + j);
        if (!id) return E::invalid("matching string ID is missing");
        std::optional<std::string_view> s = strings.get(*id);
        if (!s) return E::invalid("matching string is missing");
        trie.insert(*s, {l, i});
      }
      std::optional<std::string_view> s = strings.get(n.name_id);
      if (!s) return E::invalid("law name string is missing");
      trie.insert(*s, {l, i});
    }
  }
  return trie;
}

std::optional<NameMatch> match_law_name_at(const LawNameSource& source, std::string_view text, uint64_t start_index) {
  if (text.empty()) return std::nullopt;
  size_t at = 0;
  // Converts the character index to a byte offset, so "刑法" with start_index 1 gives byte 3. An
  // index past the end leaves `at` at or beyond the size, and the next call returns nullopt.
  for (uint64_t i = 0; i < start_index && at < text.size(); ++i) at += lead_len(static_cast<uint8_t>(text[at]));
  return match_law_name_from(source, text, at, start_index);
}

// `start_byte` must point at the start of a character. The dictionary's name index is used when
// present; otherwise the trie is used, and with neither there is no match.
std::optional<NameMatch> match_law_name_from(const LawNameSource& source, std::string_view text, size_t start_byte,
                                             uint64_t start_index) {
  if (start_byte >= text.size()) return std::nullopt;
  if (source.view != nullptr && source.view->name_index()) {
    return walk_index(source, *source.view->name_index(), text, start_byte, start_index);
  }
  if (source.trie == nullptr) return std::nullopt;
  return walk_trie(*source.trie, text, start_byte, start_index);
}

}  // namespace tovil_core
