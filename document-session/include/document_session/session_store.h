// Document sessions: the add-in's document text kept per session id, changed
// by full snapshots or paragraph patches, and parsed again on every sync.
//
// One store per server process, shared by every request. One lock guards the
// whole store and is held through a sync, parse included, so syncs of all
// sessions run one at a time. At most 32 sessions are kept; a snapshot for a
// new id evicts the session whose last successful sync is oldest.
//
// An exception escaping a sync (a fault inside the document reader, running
// out of memory) drops the session the sync was working on and is rethrown
// to the caller's task boundary; the store stays usable for other sessions.
//
// Ownership: the store owns its sessions; the caller owns the outcome.
// Thread safety: sync_document_session and the inspection members may be
// called from any thread; they serialise on the store's lock.
//
//   auto store = std::make_shared<document_session::DocumentSessionStore>();
//   auto r = document_session::sync_document_session(*store, "doc-1", 1, std::nullopt, xml, {});
//   if (r.ok()) use(r->document);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result/result.h"
#include "document_session/patch.h"
#include "ooxml_parser/document.h"
#include "ooxml_parser/parse.h"

namespace document_session {

inline constexpr std::size_t kMaxSessions = 32;
inline constexpr std::size_t kMaxSessionIdBytes = 128;

struct SyncOutcome {
  ooxml_parser::OoxmlDocument document;
  uint64_t revision = 0;
  bool reset = false;
};

struct SyncError {
  std::string message;
  bool full_snapshot_required = false;
};

using SyncResult = kovo::Result<SyncOutcome, SyncError>;

// A log event of the store (target "document_session"). The fields that do
// not apply to an event are empty.
struct SessionEvent {
  enum class Level { Info, Warn } level = Level::Info;
  std::string_view message;
  std::string_view session_id;
  std::string_view error;
};

class DocumentSessionStore {
 public:
  // Parses a session text; the default reads it with parse_ooxml_package and
  // every reading option off. Tests replace it to provoke faults.
  using Parser = std::function<ooxml_parser::ParseResult(std::string_view text)>;
  using EventSink = std::function<void(const SessionEvent&)>;

  DocumentSessionStore();
  // A null parser means the default one; a null sink drops the events.
  DocumentSessionStore(Parser parser, EventSink events);

  DocumentSessionStore(const DocumentSessionStore&) = delete;
  DocumentSessionStore& operator=(const DocumentSessionStore&) = delete;

  // Inspection, for logs and tests.
  std::size_t size() const;
  std::optional<uint64_t> revision_of(std::string_view session_id) const;
  std::optional<std::string> xml_of(std::string_view session_id) const;

 private:
  friend SyncResult sync_document_session(DocumentSessionStore&, std::string_view, uint64_t, std::optional<uint64_t>,
                                          std::optional<std::string>, std::vector<SessionPatch>);

  struct Session {
    std::string xml;
    uint64_t revision = 0;
    uint64_t last_used = 0;
  };

  SyncResult sync_locked(const std::string& session_id, uint64_t tick, uint64_t revision,
                         std::optional<uint64_t> known_revision, std::optional<std::string>& full_xml,
                         const std::vector<SessionPatch>& patches);
  void emit(SessionEvent::Level level, std::string_view message, std::string_view session_id,
            std::string_view error) const;

  mutable std::mutex mutex_;
  std::map<std::string, Session, std::less<>> sessions_;
  uint64_t use_counter_ = 0;
  Parser parser_;
  EventSink events_;
};

// True for 1 to 128 bytes of ASCII letters, digits and "-".
bool is_valid_session_id(std::string_view session_id);

// One sync, in the order: id check, exclusivity check, lock, tick, then the
// full snapshot or the patches. Failures are values with fixed texts; see
// SyncError.full_snapshot_required for whether only a snapshot can continue.
// `full_xml` is taken over. Synchronous and CPU-bound: call it off the
// request-handling threads.
SyncResult sync_document_session(DocumentSessionStore& store, std::string_view session_id, uint64_t revision,
                                 std::optional<uint64_t> known_revision, std::optional<std::string> full_xml,
                                 std::vector<SessionPatch> patches);

}  // namespace document_session
