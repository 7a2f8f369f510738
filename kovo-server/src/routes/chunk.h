#pragma once
// POST "/chunk": a Word document split into chunks at its structural units;
// the reply gives each chunk's first paragraph id and, on request, its text.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_state.h"
#include "common/json/record.h"
#include "http/router.h"

namespace kovo_server {
namespace chunk_route {

struct ChunkRequest {
  std::string xml;
  bool disable_table_splitting = false;
  bool enable_branch_splitting = false;
  bool include_raw_text = false;
};

const kovo::json::Record<ChunkRequest>& json_record(kovo::json::Tag<ChunkRequest>);

struct ChunkItem {
  std::optional<int32_t> para_id;
  std::optional<std::string> raw_text;
};

// The items, or the reader's display text when the document does not parse.
using ChunkOutcome = std::variant<std::vector<ChunkItem>, std::string>;

// Parses and chunks; runs on a blocking-pool thread and owns its inputs.
ChunkOutcome chunk_blocking(std::string xml, bool disable_table_splitting, bool enable_branch_splitting,
                            bool include_raw_text);

std::string chunk_reply(std::string_view status, const std::vector<ChunkItem>& items,
                        const std::optional<std::string>& message);

}  // namespace chunk_route

void register_chunk_routes(RouteGroup& group, const AppState& state);

}  // namespace kovo_server
