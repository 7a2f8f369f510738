/*
 * Prepares a document's paragraphs for parsing, reusing cached per-paragraph entries where it can,
 * and encodes new entries for paragraphs prepared afresh. prepare_document walks the paragraphs in
 * order and takes one of three paths for each. It rebuilds a paragraph from a matching entry, or
 * re-prepares it with the entry's heading chain (and its definitions while the context holds), or
 * prepares it from scratch. An entry's data holds an optional definitions block, led by its 4-byte
 * little-endian length when kPrepHasAbbreviations is set, followed by the link part.
 * restore_prepared_links is the later step that puts the cached links back into the paragraphs
 * prepare_document reports as reused.
 */
#include "tovil_core/document_prepare.h"

#include <algorithm>

#include "tovil_core/link_cache.h"

namespace tovil_core {
namespace {

using halvren::TibboPosKey;

// Returned whenever an entry's bytes do not split or decode as expected.
ParseStopped broken_entry() { return ParseStopped{"a cached paragraph preparation must decode"}; }

// Packs the five definition booleans into one byte; apply_definition_flags unpacks the same five
// bits, so the two must stay in step.
uint8_t definition_flags(const ParagraphInfo& p) {
  return static_cast<uint8_t>((p.ryaku_define1 ? kPreparedRyakuDefine1 : 0) |
                              (p.ryaku_define2 ? kPreparedRyakuDefine2 : 0) |
                              (p.ryaku_define3 ? kPreparedRyakuDefine3 : 0) | (p.exclude ? kPreparedExclude : 0) |
                              (p.deleted_shell ? kPreparedDeletedShell : 0));
}

void apply_definition_flags(ParagraphInfo& p, uint8_t f) {
  p.ryaku_define1 = (f & kPreparedRyakuDefine1) != 0;
  p.ryaku_define2 = (f & kPreparedRyakuDefine2) != 0;
  p.ryaku_define3 = (f & kPreparedRyakuDefine3) != 0;
  p.exclude = (f & kPreparedExclude) != 0;
  p.deleted_shell = (f & kPreparedDeletedShell) != 0;
}

// kPrepNoIndex is reserved to mean no index, so an absent index maps to it, and a real index at or
// above it cannot be stored and stops the parse.
std::variant<uint32_t, ParseStopped> chain_index(const std::optional<uint64_t>& index) {
  if (!index) return kPrepNoIndex;
  if (*index >= kPrepNoIndex) return ParseStopped{std::string(kTooManyParagraphs)};
  return static_cast<uint32_t>(*index);
}

// The chain indexes and flags of an entry, without its definitions.
CachedPreparation chain_of(const PreparationEntry& entry) {
  CachedPreparation c;
  c.hss_index = entry.hss_index;
  c.prev_hss_index = entry.prev_hss_index;
  c.next_hss_index = entry.next_hss_index;
  c.flags = static_cast<uint8_t>(entry.flags & kPrepDefinitionFlags);
  return c;
}

// Link part: empty without links, else the count and the links (text) or the
// cell count and per cell its count and links (table).
uint64_t link_part_size(const ParagraphContent& content) {
  uint64_t total = 0;
  if (const auto* t = std::get_if<TextParagraph>(&content)) {
    if (t->link_info_list.empty()) return 0;
    // 8 bytes for the link count, then each link adds its own encoded size to total.
    total = 8;
    for (const Link& l : t->link_info_list) link_cache_size(l, total);
    return total;
  }
  bool any = false;
  // 8 for the cell count plus 8 per cell for its link count. For example, a 2-row, 3-cell table
  // with no links totals 8 + 6×8 = 56 but still returns 0, since the part is kept only if some
  // cell has a link.
  total = 8;
  for (const Tr& row : std::get<CellGroup>(content).tr_list) {
    for (const Cell& cell : row.cell_list) {
      total += 8;
      any = any || !cell.link_info_list.empty();
      for (const Link& l : cell.link_info_list) link_cache_size(l, total);
    }
  }
  return any ? total : 0;
}

// Writes the layout link_part_size measured, with cells in row-major order; the caller only
// invokes it when that size is nonzero, so a linkless text paragraph never gets a zero count
// written.
void write_link_part(const ParagraphContent& content, std::vector<uint8_t>& out) {
  if (const auto* t = std::get_if<TextParagraph>(&content)) {
    append_cache_u64(out, t->link_info_list.size());
    for (const Link& l : t->link_info_list) write_link_cache(l, out);
    return;
  }
  const CellGroup& g = std::get<CellGroup>(content);
  uint64_t cells = 0;
  for (const Tr& row : g.tr_list) cells += row.cell_list.size();
  append_cache_u64(out, cells);
  for (const Tr& row : g.tr_list) {
    for (const Cell& cell : row.cell_list) {
      append_cache_u64(out, cell.link_info_list.size());
      for (const Link& l : cell.link_info_list) write_link_cache(l, out);
    }
  }
}

// Little-endian; the caller must ensure at least four bytes are present.
uint32_t read_u32(std::span<const uint8_t> data) {
  return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

// Paragraph i rebuilt from its cache entry: flags, key, definitions, and its
// place in the heading chain checked against the entry's.
std::optional<ParseStopped> reuse_paragraph(DocumentParseState& state, ParagraphContent content,
                                            const PreparationEntry& entry, const ParagraphContent& previous) {
  // The new paragraph's index is the count pushed so far, so paragraphs must be rebuilt in
  // document order.
  const uint64_t i = state.paragraph_infos.size();
  ParagraphInfo info;
  info.index = i;
  info.paragraph = std::move(content);
  apply_definition_flags(info, entry.flags);
  // The key is registered before the paragraph is pushed; a registration error stops the parse
  // with this paragraph left out.
  const std::string key_text(paragraph_key_text(info));
  if (!key_text.empty()) {
    TibboPosKey key = TibboPosKey::from_key(key_text);
    if (auto err = state.pos_key_tries.register_pos_key(key, key_text)) return ParseStopped{err->message};
    info.poskey_cache = std::move(key);
  }
  state.paragraph_infos.push_back(std::move(info));
  auto definitions = load_cached_ryaku_definitions(entry.data, (entry.flags & kPrepHasAbbreviations) != 0);
  if (auto* stop = std::get_if<ParseStopped>(&definitions)) return *stop;
  for (RyakuDefinition& d : std::get<std::vector<RyakuDefinition>>(definitions)) {
    // Each loaded definition is pointed at index i, so definitions stay grouped by paragraph in
    // push order.
    d.paragraph_idx = i;
    state.ryaku_definitions.push_back(std::move(d));
  }
  const CachedPreparation chain = chain_of(entry);
  return prepare_paragraph(state, i, true, &chain, &previous);
}

}  // namespace

// Like chain_of, but also decodes the definitions; a decoding failure is returned instead of an
// empty list.
std::variant<CachedPreparation, ParseStopped> cached_preparation(const PreparationEntry& entry) {
  CachedPreparation c = chain_of(entry);
  auto definitions = load_cached_ryaku_definitions(entry.data, (entry.flags & kPrepHasAbbreviations) != 0);
  if (auto* stop = std::get_if<ParseStopped>(&definitions)) return *stop;
  c.definitions = std::move(std::get<std::vector<RyakuDefinition>>(definitions));
  return c;
}

// Without kPrepHasAbbreviations the whole data is the link part; otherwise a u32 length b precedes
// b bytes of definitions. For example, 10 bytes with b = 3 leave bytes 7 to 9 as the link part.
// Subtracting before comparing keeps a huge b from overflowing.
std::variant<std::span<const uint8_t>, ParseStopped> entry_link_part(const PreparationEntry& entry) {
  std::span<const uint8_t> data(entry.data);
  if ((entry.flags & kPrepHasAbbreviations) == 0) return data;
  if (data.size() < 4) return broken_entry();
  const uint64_t b = read_u32(data);
  if (data.size() - 4 < b) return broken_entry();
  return data.subspan(4 + b);
}

std::variant<PreparationEntry, ParseStopped> make_preparation_entry(const DocumentParseState& state, uint64_t i) {
  if (i >= state.paragraph_infos.size()) return ParseStopped{"paragraph index must lie inside the document"};
  const ParagraphInfo& p = state.paragraph_infos[i];
  PreparationEntry entry;
  // The definitions come paragraph by paragraph.
  const auto& all = state.ryaku_definitions;
  // Requires ryaku_definitions to be sorted by paragraph_idx, so this paragraph's definitions form
  // one run starting here.
  auto it = std::lower_bound(all.begin(), all.end(), i,
                             [](const RyakuDefinition& d, uint64_t at) { return d.paragraph_idx < at; });
  std::vector<const RyakuDefinition*> named;
  // Only definitions with a nonempty name are cached.
  for (; it != all.end() && it->paragraph_idx == i; ++it)
    if (!it->ryaku_nm.empty()) named.push_back(&*it);
  const uint64_t links = link_part_size(p.paragraph);
  if (!named.empty()) {
    auto written = write_cached_ryaku_definitions(named, links);
    if (auto* stop = std::get_if<ParseStopped>(&written)) return *stop;
    entry.data = std::move(std::get<std::vector<uint8_t>>(written));
    entry.flags |= kPrepHasAbbreviations;
  } else {
    entry.data.reserve(links);
  }
  // The link part goes after any definitions block, matching the split entry_link_part makes when
  // reading.
  if (links != 0) write_link_part(p.paragraph, entry.data);
  // All three heading-chain indexes go through chain_index, so a single out-of-range index stops
  // the whole entry.
  for (auto [index, out] : {std::pair{&p.hss_index, &entry.hss_index}, std::pair{&p.prev_hss_index, &entry.prev_hss_index},
                            std::pair{&p.next_hss_index, &entry.next_hss_index}}) {
    auto v = chain_index(*index);
    if (auto* stop = std::get_if<ParseStopped>(&v)) return *stop;
    *out = std::get<uint32_t>(v);
  }
  entry.flags |= definition_flags(p);
  return entry;
}

std::variant<PreparedParagraphs, ParseStopped> prepare_document(const EngineState& engine,
                                                                const DocumentOptions& options,
                                                                std::vector<ParagraphContent> paragraphs,
                                                                const std::vector<ParagraphReuse>& reuse, bool shape) {
  // reuse is either empty, meaning no offers at all, or holds exactly one offer per paragraph.
  if (!reuse.empty() && reuse.size() != paragraphs.size())
    return ParseStopped{"one reuse offer per paragraph is required"};
  PreparedParagraphs out{DocumentParseState(engine), {}, {}};
  DocumentParseState& state = out.state;
  std::optional<std::string> hou_cd = options.hou_cd;
  // An empty law code is treated as none, and a nonpositive date_code as 0.
  if (hou_cd && hou_cd->empty()) hou_cd.reset();
  const uint64_t date = options.date_code > 0 ? static_cast<uint64_t>(options.date_code) : 0;
  reset_document_parse_state(state, hou_cd, date, options.style_code);
  state.stop = options.stop;
  state.context_unchanged = shape;
  const size_t n = paragraphs.size();
  state.paragraph_infos.reserve(n);
  // With shape set, reservations are capped at 256 definitions and 16 fresh paragraphs; the
  // vectors still grow past that if needed.
  state.ryaku_definitions.reserve(shape ? std::min<size_t>(n, 256) : n);
  state.fresh_paragraphs.reserve(shape ? std::min<size_t>(n, 16) : n);
  for (size_t i = 0; i < n; ++i) {
    const ParagraphReuse* offer = reuse.empty() ? nullptr : &reuse[i];
    const bool has_entry = offer != nullptr && offer->entry != nullptr && offer->previous != nullptr;
    // Cancellation is checked before each paragraph, and a stop discards everything prepared so
    // far.
    if (state.stop_requested()) return parse_cancelled();
    // Full reuse needs an entry, the previous content, the reusable mark and equal content. The
    // paragraph is then rebuilt from the entry and listed in out.reused for
    // restore_prepared_links.
    if (has_entry && offer->reusable && paragraph_equal(paragraphs[i], *offer->previous, false)) {
      if (auto stop = reuse_paragraph(state, std::move(paragraphs[i]), *offer->entry, *offer->previous)) return *stop;
      out.reused.emplace_back(i, offer->entry);
      continue;
    }
    // With no entry the paragraph is prepared from scratch.
    if (!has_entry) {
      if (auto stop = prepare_ryaku_definitions(state, std::move(paragraphs[i]))) return *stop;
      continue;
    }
    // The cached definitions matter only while the context still holds.
    CachedPreparation cached = chain_of(*offer->entry);
    // Otherwise only the chain indexes and flags are offered, with no definitions.
    if (state.context_unchanged) {
      auto loaded = cached_preparation(*offer->entry);
      if (auto* stop = std::get_if<ParseStopped>(&loaded)) return *stop;
      cached = std::move(std::get<CachedPreparation>(loaded));
    }
    if (auto stop = prepare_ryaku_definitions(state, std::move(paragraphs[i]), &cached, offer->previous)) return *stop;
  }
  // A reused heading expected the next one at an index that never came.
  if (state.pending_next_hss && *state.pending_next_hss != kPrepNoIndex) state.context_unchanged = false;
  // Cleared so the returned state carries no pending heading expectation.
  state.pending_next_hss.reset();
  out.entries.reserve(state.fresh_paragraphs.size());
  // Only paragraphs listed as fresh get new entries; reused ones keep the entries they came from.
  for (uint64_t i : state.fresh_paragraphs) {
    auto entry = make_preparation_entry(state, i);
    if (auto* stop = std::get_if<ParseStopped>(&entry)) return *stop;
    out.entries.emplace_back(i, std::move(std::get<PreparationEntry>(entry)));
  }
  return out;
}

// Meant for the state and reused list that prepare_document returned. For each pair, the
// paragraph's links are replaced by those decoded from the entry's link part.
std::optional<ParseStopped> restore_prepared_links(
    DocumentParseState& state, const std::vector<std::pair<uint64_t, const PreparationEntry*>>& reused) {
  for (const auto& [i, entry] : reused) {
    if (i >= state.paragraph_infos.size() || entry == nullptr) return broken_entry();
    auto part_or = entry_link_part(*entry);
    if (auto* stop = std::get_if<ParseStopped>(&part_or)) return *stop;
    const std::span<const uint8_t> part = std::get<std::span<const uint8_t>>(part_or);
    ParagraphContent& content = state.paragraph_infos[i].paragraph;
    CacheReader r(part);
    if (auto* t = std::get_if<TextParagraph>(&content)) {
      t->link_info_list.clear();
      // An empty part means the paragraph had no links, so the cleared list stays empty.
      if (part.empty()) continue;
      CacheResult<std::vector<Link>> links = read_link_vec_cache(r);
      if (!links.ok()) return broken_entry();
      t->link_info_list = std::move(links).value();
      continue;
    }
    CellGroup& g = std::get<CellGroup>(content);
    uint64_t cells = 0;
    for (const Tr& row : g.tr_list) cells += row.cell_list.size();
    if (part.empty()) {
      for (Tr& row : g.tr_list)
        for (Cell& cell : row.cell_list) cell.link_info_list.clear();
      continue;
    }
    CacheError e;
    uint64_t stored = 0;
    // The stored cell count must match the table's current shape before cells are read in
    // row-major order, the order write_link_part used.
    if (!r.u64(stored, e) || stored != cells) return broken_entry();
    for (Tr& row : g.tr_list) {
      for (Cell& cell : row.cell_list) {
        CacheResult<std::vector<Link>> links = read_link_vec_cache(r);
        if (!links.ok()) return broken_entry();
        cell.link_info_list = std::move(links).value();
      }
    }
  }
  return std::nullopt;
}

}  // namespace tovil_core
