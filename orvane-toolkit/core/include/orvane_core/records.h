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

struct SearchHit {
  Chunk chunk;
  float score = 0;
  std::optional<float> vector_score;
  bool keyword_hit = false;
};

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
