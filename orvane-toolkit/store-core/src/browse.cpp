/*
 * Implements the two browse selections both stores share, plus heading joining.
 * browse_filter_by_text narrows chunks by a trimmed, lower-cased query, first against headings,
 * then against text. When neither matches, it falls back to browse_pick_one_per_source, which
 * keeps the first chunk under each distinct first heading.
 */
#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"
#include "orvane_store/chunk_store.h"

namespace orvane {

std::string join_headings(const std::vector<std::string>& headings, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    if (i > 0) out += separator;
    out += headings[i];
  }
  return out;
}

std::vector<Chunk> browse_pick_one_per_source(std::span<const Chunk> chunks, std::size_t limit) {
  std::vector<Chunk> out;
  if (limit == 0 || chunks.empty()) return out;
  std::vector<std::string_view> keys;
  for (const Chunk& c : chunks) {
    // The limit is checked before each chunk, so the output never exceeds it.
    if (out.size() >= limit) break;
    if (c.heading_path.empty()) continue;
    std::string_view key = c.heading_path.front();
    bool seen = false;
    // keys are views into the chunks' own headings, which outlive this call.
    for (auto k : keys) seen = seen || k == key;
    if (seen) continue;
    keys.push_back(key);
    out.push_back(c);
  }
  // Reached only when no chunk has a heading. It takes the first min(limit, size) chunks, so 3
  // plain chunks with limit 2 give the first two.
  if (out.empty())
    for (std::size_t i = 0; i < chunks.size() && i < limit; ++i) out.push_back(chunks[i]);
  return out;
}

std::vector<Chunk> browse_filter_by_text(std::span<const Chunk> chunks, std::size_t limit, std::string_view query) {
  if (limit == 0 || chunks.empty()) return {};
  // A query of only white space, such as a full-width blank, counts as empty and gives the heading
  // pick.
  std::string_view trimmed = kovo::unicode::trim_white_space(query);
  if (trimmed.empty()) return browse_pick_one_per_source(chunks, limit);
  const std::string needle = to_lower_full(trimmed);
  std::vector<Chunk> out;
  for (const Chunk& c : chunks) {
    if (out.size() >= limit) break;
    // A chunk is taken once, on its first matching heading.
    for (const auto& h : c.heading_path) {
      if (to_lower_full(h).find(needle) != std::string::npos) {
        out.push_back(c);
        break;
      }
    }
  }
  // Heading matches win outright. Text is searched only when no heading matched.
  if (!out.empty()) return out;
  for (const Chunk& c : chunks) {
    if (out.size() >= limit) break;
    if (to_lower_full(c.text).find(needle) != std::string::npos) out.push_back(c);
  }
  if (!out.empty()) return out;
  return browse_pick_one_per_source(chunks, limit);
}

}  // namespace orvane
