#pragma once
// The law-link routes: POST /tovil/parse (links of one text) and POST
// /tovil/sync (links of a whole document kept per session, updated by full
// snapshots or sparse patches). Both answer every outcome with HTTP 200 and a
// JSON "status"; without the law-link store (no --enable-tovil, or its
// initialisation failed) they answer "tovil/parse called but tovil is not
// enabled" without reading the body.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "http/router.h"
#include "tovil_session/store.h"

namespace kovo_server {

inline constexpr std::string_view kTovilNotEnabled = "tovil/parse called but tovil is not enabled";
// Bodies beyond this are refused before decoding: every chunk is held in its
// session, so one request must not be able to take the machine's memory.
inline constexpr std::size_t kMaxTovilBodyBytes = 64u << 20;

namespace tovil_route {

struct TovilParseRequest {
  std::string parse_text;
  std::optional<std::string> jkg_style;
  std::optional<std::string> hou_cd;
  std::optional<std::string> naiyo_gz_ymd;
};

struct ChunkInput {
  std::string id;
  std::string text;
};

struct TovilChunkPatch {
  uint64_t index = 0;
  std::string id;
  std::string text;
  uint64_t version = 0;
};

struct TovilSyncPatch {
  uint64_t chunk_count = 0;
  std::vector<TovilChunkPatch> changes;
};

struct TovilSyncRequest {
  std::string session_id;
  uint64_t revision = 0;
  std::optional<uint64_t> known_revision;
  std::optional<std::vector<ChunkInput>> chunks;
  std::optional<std::vector<uint64_t>> chunk_versions;
  std::optional<TovilSyncPatch> patch;
  std::optional<std::string> jkg_style;
  std::optional<std::string> hou_cd;
  std::optional<std::string> naiyo_gz_ymd;
};

// Reply bodies, exactly as the routes send them.
std::string parse_success_body(const std::vector<tovil_session::TovilParseResult>& results);
std::string sync_success_body(const tovil_session::TovilSyncOutcome& outcome);
std::string sync_rejected_body(const tovil_session::TovilSyncError& error);
std::string error_body(std::string_view message);

}  // namespace tovil_route

// Registers POST /tovil/parse and POST /tovil/sync on `state.tovil`.
void register_tovil_routes(RouteGroup& group, const AppState& state);

}  // namespace kovo_server
