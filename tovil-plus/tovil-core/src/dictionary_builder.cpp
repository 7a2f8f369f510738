/*
 * Builds the binary dictionary image from a list of Hourei. build_dictionary interns every string
 * once and writes fixed-size law, name and matching-id records, whose first/count pairs link each
 * law to its names and each name to its matching variants. It can also add a law-code index sorted
 * by code and a name automaton. The automaton starts as a byte trie of every indexed name, is
 * compressed into edges labelled with whole UTF-8 characters, and is written breadth first with
 * posting lists. assemble_dictionary then lays the sections out behind a header and directory.
 */
#include "tovil_core/dictionary_builder.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

#include "dictionary_bytes.h"
#include "kovo_hash/blake3.h"

namespace tovil_core {

namespace {

using E = DictionaryV2Error;

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}
uint64_t align8(uint64_t v) { return (v + 7) & ~uint64_t{7}; }

// Strings are stored once each; ids follow first use.
class StringTable {
 public:
  // An id is the table size at the moment a new string arrives, so the first distinct string gets
  // 0. A repeat gets back its first id and adds no bytes.
  uint32_t intern(const std::string& s) {
    auto [it, added] = ids_.emplace(s, static_cast<uint32_t>(ids_.size()));
    if (added) {
      offsets_.push_back(static_cast<uint32_t>(data_.size()));
      data_.append(s);
    }
    return it->second;
  }
  // Writes one start offset per string, followed by the total data length, so string i spans
  // offsets i to i+1. The reader takes the string count as entries minus one.
  std::string offsets() const {
    std::string out;
    for (uint32_t o : offsets_) put32(out, o);
    put32(out, static_cast<uint32_t>(data_.size()));
    return out;
  }
  const std::string& data() const { return data_; }

 private:
  std::unordered_map<std::string, uint32_t> ids_;
  std::vector<uint32_t> offsets_;
  std::string data_;
};

struct Posting {
  uint32_t law = 0;
  uint32_t ordinal = 0;
};

struct ByteNode {
  std::vector<Posting> postings;
  std::map<uint8_t, std::unique_ptr<ByteNode>> kids;
};

// A node of the compressed tree about to be written.
struct OutNode {
  const std::vector<Posting>* postings = nullptr;
  std::vector<std::pair<std::string, const ByteNode*>> edges;  // label, node the label ends at
};

// Every label is made of whole characters, so an edge can be found by the
// first character of its label at any node. The name walk and the edge step
// both read the index that way.

// The complete characters that follow node n: (their bytes, the node they
// end at), in byte order (which is character order).
void next_chars(const ByteNode* n, std::string prefix, std::vector<std::pair<std::string, const ByteNode*>>& out) {
  for (const auto& [byte, kid] : n->kids) {
    std::string label = prefix + static_cast<char>(byte);
    // The label grows one byte per level and becomes an edge once it decodes as a character. A
    // prefix that has not decoded by four bytes is not followed further.
    if (decode_first_char(label)) {
      out.emplace_back(std::move(label), kid.get());
    } else if (label.size() < 4) {
      next_chars(kid.get(), label, out);
    }
  }
}

// Follows chains of single following characters through nodes without
// postings, so every edge carries as long a label as it can.
void char_edges(const ByteNode* n, std::vector<std::pair<std::string, const ByteNode*>>& out) {
  // With only the name "abc", the root gets one edge, "abc". With "ab" and "ac", the root gets an
  // edge "a", because its end has two following characters, and that node later gets edges "b" and
  // "c". A node with postings always ends an edge, so no name's end is skipped over.
  next_chars(n, {}, out);
  for (auto& [label, end] : out) {
    for (;;) {
      if (!end->postings.empty()) break;
      std::vector<std::pair<std::string, const ByteNode*>> next;
      next_chars(end, {}, next);
      if (next.size() != 1) break;
      label += next[0].first;
      end = next[0].second;
    }
  }
}

// Writes the automaton and fills offsets_out and postings_out. Each node record holds its first
// edge index, its edge count and a terminal number (0 when no name ends there). Each edge holds
// its child's node index, label offset and label length. Terminal t owns postings offsets[t-1] to
// offsets[t], counted in 8-byte postings. For "ab" and "ac": node 0 has edge 0 "a" to node 1, and
// node 1 has edges 1 "b" and 2 "c" to nodes 2 and 3, which get terminals 1 and 2 and offsets 0, 1,
// 2.
std::string build_name_index(const ByteNode& root, uint16_t version, uint32_t max_depth, std::string& offsets_out,
                             std::string& postings_out) {
  std::string nodes;
  std::string edges;
  std::string labels;
  std::vector<uint32_t> dispatch(version == 2 ? kDispatchEntries : 0, 0);
  std::deque<const ByteNode*> queue{&root};
  uint32_t node_count = 1;
  uint32_t edge_count = 0;
  uint32_t terminal_count = 0;
  std::vector<uint32_t> posting_offsets{0};
  // Breadth-first numbering gives children larger indices than their parent
  // and lays edge ranges and labels out in node order.
  for (uint32_t index = 0; !queue.empty(); ++index) {
    const ByteNode* n = queue.front();
    queue.pop_front();
    std::vector<std::pair<std::string, const ByteNode*>> out;
    char_edges(n, out);
    put32(nodes, edge_count);
    put32(nodes, static_cast<uint32_t>(out.size()));
    if (n->postings.empty()) {
      put32(nodes, 0);
    } else {
      put32(nodes, ++terminal_count);
      for (const Posting& p : n->postings) {
        put32(postings_out, p.law);
        put32(postings_out, p.ordinal);
      }
      posting_offsets.push_back(static_cast<uint32_t>(postings_out.size() / 8));
    }
    for (auto& [label, child] : out) {
      if (index == 0 && version == 2) {
        const char32_t c = decode_first_char(label)->ch;
        // Entry c holds the edge index plus one, so zero means no root edge begins with c;
        // characters above 0xFFFF get no entry.
        if (c <= 0xFFFF) dispatch[c] = edge_count + 1;
      }
      // The child's index is the next unused node number. Children are queued in this same order,
      // so the number matches the position at which the child is later popped and written.
      put32(edges, node_count++);
      put32(edges, static_cast<uint32_t>(labels.size()));
      put32(edges, static_cast<uint32_t>(label.size()));
      labels.append(label);
      queue.push_back(child);
      ++edge_count;
    }
  }
  for (uint32_t o : posting_offsets) put32(offsets_out, o);
  // Header fields in order: version, header length, node, edge and terminal counts, longest
  // indexed name in bytes, label byte count, dispatch entry count and a zero word. Nodes, edges,
  // labels and the dispatch table follow.
  std::string a(kNameIndexMagic);
  put16(a, version);
  put16(a, kNameIndexHeaderLen);
  put32(a, node_count);
  put32(a, edge_count);
  put32(a, terminal_count);
  put32(a, max_depth);
  put32(a, static_cast<uint32_t>(labels.size()));
  put32(a, static_cast<uint32_t>(dispatch.size()));
  put32(a, 0);
  a.append(nodes).append(edges).append(labels);
  for (uint32_t d : dispatch) put32(a, d);
  return a;
}

// Rejects values above UINT32_MAX rather than truncating them, since the records store 32-bit
// fields.
DictStatus narrow(uint64_t v, uint32_t& out) {
  if (v > UINT32_MAX) return E::invalid("date or count value does not fit in 32 bits");
  out = static_cast<uint32_t>(v);
  return std::nullopt;
}

}  // namespace

// Sections start at the first 8-byte boundary after the directory, each later one at the next
// boundary after the previous end, and the final boundary is the file length. For example, align8
// turns 13 into 16 and leaves 16 as it is. The header fields land where read_dictionary_header
// reads them: major 2 at 8, header length at 12, file length at 16, directory offset at 24 (right
// after the header), section count at 32, zero flags at 36 and identity at 40.
std::string assemble_dictionary(const std::vector<SectionSpec>& sections, const std::array<uint8_t, 16>& identity) {
  const uint64_t dir_end = kDictionaryHeaderLen + kSectionEntryLen * sections.size();
  std::vector<uint64_t> offsets;
  uint64_t at = align8(dir_end);
  for (const SectionSpec& s : sections) {
    offsets.push_back(at);
    at = align8(at + s.bytes.size());
  }
  std::string out(kDictionaryMagic);
  put16(out, 2);
  put16(out, 0);
  put32(out, kDictionaryHeaderLen);
  put64(out, at);
  put64(out, kDictionaryHeaderLen);
  put32(out, static_cast<uint32_t>(sections.size()));
  put32(out, 0);
  out.append(reinterpret_cast<const char*>(identity.data()), identity.size());
  out.append(8, '\0');
  for (size_t i = 0; i < sections.size(); ++i) {
    const SectionSpec& s = sections[i];
    // Each directory entry records codec 0, the flags, the offset, the length twice (stored and
    // raw agree since nothing is compressed) and the first 16 bytes of the section's BLAKE3
    // digest.
    put32(out, s.kind);
    put16(out, 0);
    put16(out, s.flags);
    put64(out, offsets[i]);
    put64(out, s.bytes.size());
    put64(out, s.bytes.size());
    const kovo::hash::Digest256 d = kovo::hash::blake3(s.bytes);
    out.append(reinterpret_cast<const char*>(d.data()), 16);
  }
  for (size_t i = 0; i < sections.size(); ++i) {
    // Growing to the precomputed offset fills the gap after the previous section with zeros.
    out.resize(offsets[i], '\0');
    out.append(sections[i].bytes);
  }
  out.resize(at, '\0');
  return out;
}

// Returns an error, and no image, on a date or count over 32 bits, on a name of 65536 bytes or
// more, or on a repeated law code when the code index is requested.
DictResult<std::string> build_dictionary(const std::vector<Hourei>& laws, const DictionaryBuildOptions& options) {
  StringTable strings;
  std::string law_records;
  std::string name_records;
  std::string match_ids;
  ByteNode root;
  uint32_t max_depth = 0;
  uint32_t name_total = 0;
  uint32_t match_total = 0;
  // Adds one name to the byte trie. Empty names, and any name under NameIndexMode::None, add
  // nothing; max_depth tracks the longest indexed name in bytes.
  auto index_name = [&](const std::string& text, uint32_t law, uint32_t ordinal) -> DictStatus {
    if (text.empty() || options.name_index == NameIndexMode::None) return std::nullopt;
    if (text.size() >= 65536) return E::invalid("law name is too long for the name index");
    ByteNode* n = &root;
    for (char c : text) {
      auto& kid = n->kids[static_cast<uint8_t>(c)];
      if (!kid) kid = std::make_unique<ByteNode>();
      n = kid.get();
    }
    n->postings.push_back(Posting{law, ordinal});
    max_depth = std::max<uint32_t>(max_depth, static_cast<uint32_t>(text.size()));
    return std::nullopt;
  };

  for (size_t l = 0; l < laws.size(); ++l) {
    const Hourei& h = laws[l];
    uint32_t d[3];
    for (auto [v, out] : {std::pair{h.sti_kof_ymd, &d[0]}, {h.sti_sko_ymd, &d[1]}, {h.skk_ymd, &d[2]}}) {
      if (DictStatus s = narrow(v, *out)) return *s;
    }
    // first_name and first_match are running totals, so each law's names and each name's variants
    // form one contiguous slice right after the previous one. This is the partition that
    // validate_records checks.
    const uint32_t first_name = name_total;
    const std::vector<HouName> none;
    const std::vector<HouName>& names = h.hou_name_list ? *h.hou_name_list : none;
    for (size_t i = 0; i < names.size(); ++i) {
      const HouName& n = names[i];
      uint32_t v[4];
      for (auto [src, out] : {std::pair{n.kaisei_cnt, &v[0]}, {n.kof_ymd, &v[1]}, {n.sko_ymd, &v[2]}, {n.skk_ymd, &v[3]}}) {
        if (DictStatus s = narrow(src, *out)) return *s;
      }
      const uint32_t first_match = match_total;
      const std::vector<std::string> no_matching;
      const std::vector<std::string>& matching = n.hou_nm_matching_list ? *n.hou_nm_matching_list : no_matching;
      // Matching variants first, then the name itself: the order in which
      // the in-memory trie receives them, so both give the same postings.
      for (const std::string& m : matching) {
        put32(match_ids, strings.intern(m));
        if (DictStatus s = index_name(m, static_cast<uint32_t>(l), static_cast<uint32_t>(i))) return *s;
      }
      match_total += static_cast<uint32_t>(matching.size());
      put32(name_records, strings.intern(n.hou_nm));
      for (uint32_t x : v) put32(name_records, x);
      put32(name_records, first_match);
      put32(name_records, static_cast<uint32_t>(matching.size()));
      // Value 4 tells an absent matching list from an empty one, and values 1 and 2 record
      // kyu_prefix and syou_suffix. The two zero words that follow are reserved, and the reader
      // requires them to be zero.
      put32(name_records, (n.kyu_prefix ? 1u : 0u) | (n.syou_suffix ? 2u : 0u) | (n.hou_nm_matching_list ? 4u : 0u));
      put32(name_records, 0);
      put32(name_records, 0);
      if (DictStatus s = index_name(n.hou_nm, static_cast<uint32_t>(l), static_cast<uint32_t>(i))) return *s;
    }
    name_total += static_cast<uint32_t>(names.size());
    put32(law_records, strings.intern(h.hou_cd));
    for (uint32_t x : d) put32(law_records, x);
    put32(law_records, first_name);
    put32(law_records, static_cast<uint32_t>(names.size()));
    // Value 2 likewise marks whether hou_name_list was present at all.
    put32(law_records, (h.kaisei_flg ? 1u : 0u) | (h.hou_name_list ? 2u : 0u));
    put32(law_records, 0);
  }

  std::vector<SectionSpec> sections;
  // Flag 1 marks these five sections as required, so a reader that does not know a kind fails
  // instead of skipping it. The optional indexes below use 0.
  sections.push_back({static_cast<uint32_t>(SectionKind::StringOffsets), 1, strings.offsets()});
  sections.push_back({static_cast<uint32_t>(SectionKind::StringData), 1, strings.data()});
  sections.push_back({static_cast<uint32_t>(SectionKind::LawRecords), 1, std::move(law_records)});
  sections.push_back({static_cast<uint32_t>(SectionKind::NameRecords), 1, std::move(name_records)});
  sections.push_back({static_cast<uint32_t>(SectionKind::MatchNameIds), 1, std::move(match_ids)});
  if (options.law_code_index) {
    std::vector<uint32_t> order(laws.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Holds law numbers ordered by code bytes. After sorting, equal codes sit next to each other,
    // so checking neighbours catches every repeat.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return detail::compare_bytes(laws[a].hou_cd, laws[b].hou_cd) < 0;
    });
    std::string index;
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && laws[order[i]].hou_cd == laws[order[i - 1]].hou_cd) {
        return E::invalid("law code " + laws[order[i]].hou_cd + " is repeated");
      }
      put32(index, order[i]);
    }
    sections.push_back({static_cast<uint32_t>(SectionKind::LawCodeIndex), 0, std::move(index)});
  }
  if (options.name_index != NameIndexMode::None) {
    std::string offsets;
    std::string postings;
    std::string automaton =
        build_name_index(root, options.name_index == NameIndexMode::V1 ? 1 : 2, max_depth, offsets, postings);
    sections.push_back({static_cast<uint32_t>(SectionKind::NameAutomaton), 0, std::move(automaton)});
    sections.push_back({static_cast<uint32_t>(SectionKind::NamePostingOffsets), 0, std::move(offsets)});
    sections.push_back({static_cast<uint32_t>(SectionKind::NamePostings), 0, std::move(postings)});
  }
  return assemble_dictionary(sections, options.identity);
}

}  // namespace tovil_core
