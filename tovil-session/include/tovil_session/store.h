// Law-link sessions: the parser loaded at start-up from the init file, and
// one incremental document per session id (at most 32, the least recently
// used evicted), kept up to date by full snapshots and sparse patches.
//
//   auto store = tovil_session::initialize_tovil(tovil_session::tovil_config_path());
//   if (auto* err = std::get_if<std::string>(&store)) log("failed to initialize tovil: " + *err);
//   auto result = tovil_session::sync_full_snapshot(*handle, std::move(snapshot));
//
// Syncs hold the session table's lock for their whole call, parse included,
// so they run one at a time; single-text parses only read the parser.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tovil_core/incremental.h"
#include "tovil_session/options.h"
#include "tovil_session/parser.h"

namespace tovil_session {

inline constexpr size_t kMaxSessions = 32;
inline constexpr size_t kMaxSessionIdBytes = 128;

struct TovilSourceChunk {
  std::string id;
  std::string text;
  uint64_t version = 0;
};

struct TovilSession {
  tovil_core::IncrementalCache document;
  TovilParseOptions options;
  std::optional<std::vector<TovilSourceChunk>> source;
  uint64_t last_used = 0;
};

class TovilSessionStore {
 public:
  // `documents` parses the session documents; by default the parser itself.
  explicit TovilSessionStore(std::shared_ptr<const TovilParser> parser,
                             std::shared_ptr<const tovil_core::DocumentParser> documents = nullptr)
      : parser_(std::move(parser)), documents_(documents ? std::move(documents) : parser_) {}
  const TovilParser& parser() const { return *parser_; }
  const std::shared_ptr<const tovil_core::DocumentParser>& document_parser() const { return documents_; }

  struct Table {
    std::unordered_map<std::string, TovilSession> sessions;
    uint64_t tick = 0;
  };
  // Exclusive access to the session table for as long as the lock lives.
  std::unique_lock<std::mutex> lock_sessions() const { return std::unique_lock<std::mutex>(mutex_); }
  // REQUIRES: the caller holds lock_sessions().
  Table& table() { return table_; }
  size_t session_count() const {
    auto lock = lock_sessions();
    return table_.sessions.size();
  }

 private:
  std::shared_ptr<const TovilParser> parser_;
  std::shared_ptr<const tovil_core::DocumentParser> documents_;
  mutable std::mutex mutex_;
  Table table_;
};

// KOVO_TOVIL_CONFIG when set and not empty, else "vxq_config.json" beside the
// running executable, else the bare name.
std::string tovil_config_path();
// Reads and checks the init file and opens one dictionary per jurisdiction
// ("<code>.vxqd" in the init file's folder). The error is a message.
std::variant<std::unique_ptr<TovilSessionStore>, std::string> initialize_tovil(const std::string& path);

using TovilSyncStats = tovil_core::IncrementalStats;

struct TovilSyncOutcome {
  std::vector<tovil_core::ChunkResult> changed;
  std::vector<std::string> removed;
  TovilSyncStats stats;
  uint64_t revision = 0;
  bool reset = false;
  bool cache_hit = false;
};

struct TovilSyncError {
  std::string message;
  bool full_snapshot_required = false;
};

using TovilSyncResult = std::variant<TovilSyncOutcome, TovilSyncError>;

struct TovilSendOptions {
  std::optional<std::string> jkg_style;
  std::optional<std::string> hou_cd;
  std::optional<std::string> naiyo_gz_ymd;
};

struct TovilChunkPatch {
  uint64_t index = 0;
  std::string id;
  std::string text;
  uint64_t version = 0;
};

// 1 to 128 bytes of ASCII letters, digits and "-".
bool valid_session_id(std::string_view id);

TovilSyncError sync_error_text(const tovil_core::IncrementalError& error);

// A sync whose parse throws drops its session before the exception goes on:
// nothing half-updated stays behind.
TovilSyncResult sync_full_snapshot(TovilSessionStore& store, const std::string& session_id, uint64_t revision,
                                   std::optional<uint64_t> known_revision, std::vector<tovil_core::ChunkInput> chunks,
                                   std::optional<std::vector<uint64_t>> versions, const TovilSendOptions& options);
TovilSyncResult sync_patch(TovilSessionStore& store, const std::string& session_id, uint64_t revision,
                           std::optional<uint64_t> known_revision, std::vector<TovilChunkPatch> changes,
                           uint64_t chunk_count, const TovilSendOptions& options);

}  // namespace tovil_session
