/*
 * Keeps document sessions by id and carries each through a sync. A full snapshot is parsed first
 * and only then stored. Patches need the stored revision to equal known_revision, are applied to
 * the stored text, and the result is parsed before it replaces that text. sync_document_session
 * validates the request, takes the store's single lock, draws a fresh tick from use_counter_ and
 * calls sync_locked; the tick becomes last_used and drives eviction. A failed patch or post-patch
 * parse erases the session and asks for a snapshot, and an exception erases it before being
 * rethrown.
 */
#include "document_session/session_store.h"

#include <algorithm>
#include <utility>

namespace document_session {

namespace {

// The reader's own text is shown behind this prefix wherever a parse failure
// reaches the add-in.
std::string reader_error_text(const ooxml_parser::ParseResult& parsed) { return "XML parse error: " + parsed.error; }

ooxml_parser::ParseResult default_parse(std::string_view text) {
  return ooxml_parser::parse_ooxml_package(text, ooxml_parser::ParseOptions{});
}

SyncError error(std::string message, bool full_snapshot_required) {
  return SyncError{std::move(message), full_snapshot_required};
}

}  // namespace

// Tests bytes, not code points, so any non-ASCII byte fails; an empty id or one over 128 bytes
// fails up front.
bool is_valid_session_id(std::string_view session_id) {
  if (session_id.empty() || session_id.size() > kMaxSessionIdBytes) return false;
  return std::all_of(session_id.begin(), session_id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

DocumentSessionStore::DocumentSessionStore() : DocumentSessionStore(nullptr, nullptr) {}

// A null parser is replaced by default_parse here, so parser_ always holds a callable. events_ may
// stay empty, which emit checks before calling it.
DocumentSessionStore::DocumentSessionStore(Parser parser, EventSink events)
    : parser_(parser ? std::move(parser) : Parser(default_parse)), events_(std::move(events)) {}

std::size_t DocumentSessionStore::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size();
}

std::optional<uint64_t> DocumentSessionStore::revision_of(std::string_view session_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.revision;
}

std::optional<std::string> DocumentSessionStore::xml_of(std::string_view session_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.xml;
}

void DocumentSessionStore::emit(SessionEvent::Level level, std::string_view message, std::string_view session_id,
                                std::string_view error_text) const {
  if (events_) events_(SessionEvent{level, message, session_id, error_text});
}

SyncResult DocumentSessionStore::sync_locked(const std::string& session_id, uint64_t tick, uint64_t revision,
                                             std::optional<uint64_t> known_revision,
                                             std::optional<std::string>& full_xml,
                                             const std::vector<SessionPatch>& patches) {
  if (full_xml) {
    // The snapshot is parsed before the map is touched, so a bad one leaves any existing session
    // as it was and does not demand another snapshot.
    ooxml_parser::ParseResult parsed = parser_(*full_xml);
    if (!parsed.ok()) return error("full snapshot parse failed: " + reader_error_text(parsed), false);
    auto existing = sessions_.find(session_id);
    bool reset = false;
    if (existing != sessions_.end()) {
      // reset is true when the add-in gave no known revision, or one that differs from the stored
      // revision, so the snapshot replaced state the add-in did not know about.
      reset = !known_revision || *known_revision != existing->second.revision;
    } else if (sessions_.size() >= kMaxSessions) {
      // Ticks are unique, so the oldest session is well defined.
      auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
        return a.second.last_used < b.second.last_used;
      });
      // Example: with 32 sessions stored and a new id, the one with the smallest last_used is
      // dropped before the insert, keeping the count at 32. An existing id never evicts another
      // session.
      emit(SessionEvent::Level::Info, "evicting oldest document session", oldest->first, {});
      sessions_.erase(oldest);
    }
    // Overwrites an existing entry with the new text, revision and tick. full_xml is moved from,
    // which is why it arrives by reference.
    sessions_.insert_or_assign(session_id, Session{std::move(*full_xml), revision, tick});
    return SyncOutcome{std::move(*parsed.document), revision, reset};
  }

  auto it = sessions_.find(session_id);
  // A missing session or a stale revision demands a snapshot. An empty patch list is checked after
  // these and does not demand one, since the session itself is still usable.
  if (it == sessions_.end()) return error("document session not found", true);
  if (!known_revision || *known_revision != it->second.revision) return error("revision mismatch", true);
  if (patches.empty()) return error("patches or full_xml is required", false);

  // Patches run on a copy; the stored text changes only after both patching and parsing succeed.
  Outcome<std::string> patched = apply_patches(it->second.xml, patches);
  if (!patched.ok()) {
    emit(SessionEvent::Level::Warn, "document session patch failed; invalidating session", session_id,
         patched.error());
    sessions_.erase(it);
    return error("patch failed: " + patched.error(), true);
  }
  ooxml_parser::ParseResult parsed = parser_(patched.value());
  if (!parsed.ok()) {
    const std::string reader_text = reader_error_text(parsed);
    emit(SessionEvent::Level::Warn, "document session parse failed after patch; invalidating session", session_id,
         reader_text);
    sessions_.erase(it);
    return error("parse failed after patch: " + reader_text, true);
  }
  it->second.xml = std::move(patched.value());
  it->second.revision = revision;
  it->second.last_used = tick;
  return SyncOutcome{std::move(*parsed.document), revision, false};
}

SyncResult sync_document_session(DocumentSessionStore& store, std::string_view session_id, uint64_t revision,
                                 std::optional<uint64_t> known_revision, std::optional<std::string> full_xml,
                                 std::vector<SessionPatch> patches) {
  if (!is_valid_session_id(session_id)) return error("invalid document session id", false);
  if (full_xml && !patches.empty()) return error("full_xml and patches are mutually exclusive", false);

  const std::string id(session_id);
  std::lock_guard<std::mutex> lock(store.mutex_);
  // The tick is drawn under the lock, so each sync gets a distinct and increasing value, even one
  // that later fails.
  const uint64_t tick = ++store.use_counter_;
  try {
    // full_xml is owned by this call and passed on by reference, so sync_locked can move the
    // snapshot into the session without a second copy.
    return store.sync_locked(id, tick, revision, known_revision, full_xml, patches);
  } catch (...) {
    // A fault half way through may have left this session's text out of step
    // with what the add-in believes; dropping it makes the next sync ask for
    // a snapshot, and the lock is released normally for everyone else.
    store.sessions_.erase(id);
    throw;
  }
}

}  // namespace document_session
