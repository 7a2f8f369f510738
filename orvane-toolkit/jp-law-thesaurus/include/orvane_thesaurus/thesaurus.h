// The law thesaurus: Japanese legal terms with plain-language synonyms and
// everyday scenario phrasings, and the caption enrichment that writes them
// into chunk texts at ingestion so that retrieval also finds a chunk under
// the wording a user would type. Queries are never expanded from it.
//
// A LawThesaurus is immutable once built; share it freely between threads.
//
//   auto thesaurus = orvane::parse_thesaurus_json(text);
//   if (thesaurus) thesaurus.value().enrich_chunk(chunk);
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvane_core/records.h"
#include "orvane_ingest/ingest.h"

namespace orvane {

enum class EnrichMode { Both, LiteralOnly, ScenarioOnly };

struct ThesaurusEntry {
  std::string category;
  std::vector<std::string> synonyms;
  std::vector<std::string> scenarios;
  EnrichMode enrich_mode = EnrichMode::Both;
};

class LawThesaurus final : public CaptionEnricher {
 public:
  LawThesaurus(std::string name, std::map<std::string, ThesaurusEntry> entries)
      : name_(std::move(name)), entries_(std::move(entries)) {}
  const std::string& name() const { return name_; }
  const std::map<std::string, ThesaurusEntry>& entries() const { return entries_; }

  bool enrich_chunk(Chunk& chunk) override;
  std::size_t enrich_chunks(std::vector<Chunk>& chunks) override;
  // The enrichment of one text, or nothing when no selected term adds words.
  std::optional<std::string> enriched_text(std::string_view text) const;

 private:
  std::string name_;
  std::map<std::string, ThesaurusEntry> entries_;  // byte order = code-point order
};

// The thesaurus, or "parse thesaurus json: " and the reader's description.
std::variant<LawThesaurus, std::string> parse_thesaurus_json(std::string_view text);

// The dataset compiled into the program.
std::string_view builtin_thesaurus_json();

}  // namespace orvane
