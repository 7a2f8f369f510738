// Preparation of a chunked document with its cached paragraph preparations:
// the abbreviation pass over every paragraph, where a paragraph whose chunk
// text, key and numbers are unchanged takes its definitions, flags and links
// from its cache entry instead of the law-name parser, and the check that
// the document context around the reused entries is the one they were made
// in (definitions, heading chain).
//
//   auto prepared = tovil_core::prepare_document(engine, options, std::move(paragraphs), reuse, shape);
//   auto& p = std::get<tovil_core::PreparedParagraphs>(prepared);
//   if (!p.state.context_unchanged) {
//     tovil_core::restore_prepared_links(p.state, p.reused);
//     tovil_core::parse_document_paragraphs(std::move(p.state));
//   }
//
// The entries `reuse` points into must outlive the result. Thread safety: a
// result belongs to one request; the engine is only read.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tovil_core/document_parse.h"
#include "tovil_core/incremental.h"

namespace tovil_core {

struct PreparedParagraphs {
  DocumentParseState state;
  // New entries of the paragraphs prepared afresh, by ascending index.
  std::vector<std::pair<uint64_t, PreparationEntry>> entries;
  // The paragraphs rebuilt from their cache entries, by ascending index.
  std::vector<std::pair<uint64_t, const PreparationEntry*>> reused;
};

// `reuse` holds one element per paragraph (or none at all). The paragraphs
// already carry their keys and offsets.
std::variant<PreparedParagraphs, ParseStopped> prepare_document(const EngineState& engine,
                                                                const DocumentOptions& options,
                                                                std::vector<ParagraphContent> paragraphs,
                                                                const std::vector<ParagraphReuse>& reuse, bool shape);

// The cache entry of paragraph i of a prepared state: its definitions with an
// abbreviation name, the links it holds now, its chain indexes and flags.
std::variant<PreparationEntry, ParseStopped> make_preparation_entry(const DocumentParseState& state, uint64_t i);

// The definitions an entry holds, as the abbreviation pass compares them.
std::variant<CachedPreparation, ParseStopped> cached_preparation(const PreparationEntry& entry);

// The link part of an entry's data (after the definitions block).
std::variant<std::span<const uint8_t>, ParseStopped> entry_link_part(const PreparationEntry& entry);

// Puts the cached links of the reused paragraphs back, before a whole parse.
std::optional<ParseStopped> restore_prepared_links(
    DocumentParseState& state, const std::vector<std::pair<uint64_t, const PreparationEntry*>>& reused);

}  // namespace tovil_core
