// The records that pass through the chunk store interface.
//
// Plain value types: created field by field, copied whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/uuid.h"

namespace orvane {

using BBox = std::array<float, 4>;

struct Chunk {
  Uuid id;
  Uuid source_id;
  std::uint32_t ord = 0;
  std::string text;
  std::vector<std::string> heading_path;
  std::optional<std::uint32_t> page;
  std::optional<BBox> bbox;
  std::optional<std::string> summary;
};

// How a hit was found: by vector search, by keyword search, or by both
// (after fusion, or when a list names the chunk more than once).
enum class MatchKind : std::uint8_t { Vector = 0, Keyword = 1, Both = 2 };

struct SearchHit {
  Chunk chunk;
  float score = 0;
  std::optional<float> vector_score;
  bool keyword_hit = false;
  bool both_hit = false;  // set by fusion; overrides keyword_hit
};

inline MatchKind match_kind(const SearchHit& hit) {
  if (hit.both_hit) return MatchKind::Both;
  return hit.keyword_hit ? MatchKind::Keyword : MatchKind::Vector;
}

// Absent: the whole store; present: only chunks written under that notebook.
using SearchScope = std::optional<Uuid>;

struct ChunkIdText {
  Uuid chunk_id;
  std::string text;
};

struct OrdText {
  std::uint32_t ord = 0;
  std::string text;
};

}  // namespace orvane
