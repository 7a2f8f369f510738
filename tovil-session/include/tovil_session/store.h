// Law-link sessions: the parser loaded at start-up from the init file, and
// one incremental document per session id (at most 32, the least recently
// used evicted), kept up to date by full snapshots and sparse patches.
//
//   auto store = tovil_session::initialize_tovil(tovil_session::tovil_config_path());
//   if (auto* err = std::get_if<std::string>(&store)) log("failed to initialize tovil: " + *err);
//   auto result = tovil_session::sync_full_snapshot(*handle, std::move(snapshot));
//
// The session table's lock is held only to find, create, evict or drop a
// session; a sync holds its own session's lock for the parse, so syncs of one
// session run one after another while other sessions are served. Single-text
// parses only read the parser. A sync or parse given a stop flag gives up
// once the flag is set (its caller's client left) by throwing
// TovilParseCancelled; the session stays as it was before the call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// A session's own lock, held for a whole sync, which a waiter may give up on
// after a while. A plain mutex and a condition variable rather than a timed
// mutex: every tool that checks locking sees those taken and released.
class SessionMutex {
 public:
  SessionMutex() = default;
  SessionMutex(const SessionMutex&) = delete;
  SessionMutex& operator=(const SessionMutex&) = delete;

  void lock();
  void unlock();
  bool try_lock();
  // False when the lock was still held by another after `limit`.
  bool try_lock_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

struct TovilSession {
  explicit TovilSession(TovilParseOptions o) : options(std::move(o)) {}

  // Fixed for the session's life: other options make a new session. Read
  // under the table's lock, without the session's own.
  const TovilParseOptions options;
  // The session's own lock; the members below are read and written only
  // while it is held.
  SessionMutex mutex;
  tovil_core::IncrementalCache document;
  std::optional<std::vector<TovilSourceChunk>> source;
};

class TovilSessionStore {
 public:
  // `documents` parses the session documents; by default the parser itself.
  explicit TovilSessionStore(std::shared_ptr<const TovilParser> parser,
                             std::shared_ptr<const tovil_core::DocumentParser> documents = nullptr)
      : parser_(std::move(parser)), documents_(documents ? std::move(documents) : parser_) {}
  const TovilParser& parser() const { return *parser_; }
  const std::shared_ptr<const tovil_core::DocumentParser>& document_parser() const { return documents_; }

  struct Entry {
    std::shared_ptr<TovilSession> session;
    // The tick of the last successful call on the session (of its creation,
    // if none succeeded yet).
    uint64_t last_used = 0;
  };
  struct Table {
    std::unordered_map<std::string, Entry> sessions;
    uint64_t tick = 0;
  };
  // Exclusive access to the session table for as long as the lock lives.
  // Never held while waiting for a session's own lock.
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
// nothing half-updated stays behind. One whose `stop` flag is set while it
// waits for its session or parses throws TovilParseCancelled and leaves the
// session as it found it.
TovilSyncResult sync_full_snapshot(TovilSessionStore& store, const std::string& session_id, uint64_t revision,
                                   std::optional<uint64_t> known_revision, std::vector<tovil_core::ChunkInput> chunks,
                                   std::optional<std::vector<uint64_t>> versions, const TovilSendOptions& options,
                                   const std::atomic<bool>* stop = nullptr);
TovilSyncResult sync_patch(TovilSessionStore& store, const std::string& session_id, uint64_t revision,
                           std::optional<uint64_t> known_revision, std::vector<TovilChunkPatch> changes,
                           uint64_t chunk_count, const TovilSendOptions& options,
                           const std::atomic<bool>* stop = nullptr);

}  // namespace tovil_session
