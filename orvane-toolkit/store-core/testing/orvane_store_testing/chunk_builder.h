// Test support: a chunk with fresh id from its source, ord, text and headings.
#pragma once

#include <string>
#include <vector>

#include "orvane_core/records.h"

namespace orvane::testing {

inline Chunk make_chunk(const Uuid& source, std::uint32_t ord, std::string text,
                        std::vector<std::string> headings = {}) {
  Chunk c;
  c.id = Uuid::random_v4();
  c.source_id = source;
  c.ord = ord;
  c.text = std::move(text);
  c.heading_path = std::move(headings);
  return c;
}

}  // namespace orvane::testing
