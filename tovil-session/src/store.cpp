/*
 * Loads the init file into a TovilParser and serves full-snapshot and patch syncs against each
 * session's IncrementalCache. A sync takes the table lock briefly to find or create its session
 * (evicting the least recently used) and copy its shared_ptr. It then waits on the session's own
 * SessionMutex while polling its stop flag, and runs the parse inside guarded(), which erases the
 * session when the parse throws anything but cancellation. Only after a success does touch() stamp
 * the session with the tick taken at the call's start. The session's cached source chunks let a
 * snapshot be recognized as unchanged and let patches be expanded into the full chunk list.
 */
#include "tovil_session/store.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "common/json/record.h"
#include "common/log/log.h"
#include "kovo_fs/regular_file.h"
#include "kovo_unicode/utf.h"

namespace tovil_session {
namespace {

constexpr std::string_view kTarget = "tovil_session";
constexpr std::string_view kConfigName = "vxq_config.json";
// The init file holds the packed configuration; far below this in practice.
constexpr uint64_t kMaxInitFileBytes = 256ull << 20;

// TovilInitFile and InitParam are two views decoded from the same JSON text: the first supplies
// the jurisdiction codes that name the dictionary files, the second the configuration string.
struct TovilJurisdiction {
  std::string jtt_cd;
};
struct TovilInitFile {
  std::vector<TovilJurisdiction> jititai_list;
};
struct InitParamHou {
  std::string file_nm;
  std::string json;
};
struct InitParamJtt {
  std::string jtt_cd;
  std::vector<InitParamHou> hourei_json_list;
};
struct InitParam {
  std::string config;
  std::vector<InitParamJtt> jititai_list;
};

using kovo::json::field;
// Each json_record overload maps record fields to JSON keys; the function-local static is built
// once, on first use, even when threads race.
const kovo::json::Record<TovilJurisdiction>& json_record(kovo::json::Tag<TovilJurisdiction>) {
  static const kovo::json::Record<TovilJurisdiction> r("TovilJurisdiction", {field<&TovilJurisdiction::jtt_cd>("jtt_cd")});
  return r;
}
const kovo::json::Record<TovilInitFile>& json_record(kovo::json::Tag<TovilInitFile>) {
  static const kovo::json::Record<TovilInitFile> r("TovilInitFile",
                                                   {field<&TovilInitFile::jititai_list>("jititai_list")});
  return r;
}
const kovo::json::Record<InitParamHou>& json_record(kovo::json::Tag<InitParamHou>) {
  static const kovo::json::Record<InitParamHou> r(
      "InitParamHou", {field<&InitParamHou::file_nm>("file_nm"), field<&InitParamHou::json>("json")});
  return r;
}
const kovo::json::Record<InitParamJtt>& json_record(kovo::json::Tag<InitParamJtt>) {
  static const kovo::json::Record<InitParamJtt> r(
      "InitParamJtt",
      {field<&InitParamJtt::jtt_cd>("jtt_cd"), field<&InitParamJtt::hourei_json_list>("hourei_json_list")});
  return r;
}
const kovo::json::Record<InitParam>& json_record(kovo::json::Tag<InitParam>) {
  static const kovo::json::Record<InitParam> r(
      "InitParam", {field<&InitParam::config>("config"), field<&InitParam::jititai_list>("jititai_list")});
  return r;
}

bool valid_jurisdiction_code(std::string_view code) {
  // The code becomes part of a file name; with no '/' or '.' allowed, "<code>.vxqd" always names a
  // file directly inside the base folder.
  if (code.empty()) return false;
  for (char c : code) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string display_text(const std::string& bytes) {
  return kovo::unicode::sanitize_utf8(bytes);
}

// reset comes from the caller because only the sync knows whether the client's known revision
// matched the session.
TovilSyncOutcome outcome_of(tovil_core::IncrementalOutput&& r, bool reset) {
  TovilSyncOutcome out;
  out.changed = std::move(r.changed);
  out.removed = std::move(r.removed);
  out.stats = r.stats;
  out.revision = r.revision;
  out.reset = reset;
  out.cache_hit = r.cache_hit;
  return out;
}

using Clock = std::chrono::steady_clock;

// How often a sync waiting for its session's lock looks at its stop flag.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// A null flag means the caller can never cancel.
bool stop_set(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_acquire); }

// The session's own lock. A sync behind a long parse of the same session
// gives up waiting once its caller has left.
std::unique_lock<SessionMutex> lock_session(TovilSession& session, const std::atomic<bool>* stop) {
  // The lock is deferred so this loop takes it: each try waits at most 20 ms before the stop flag
  // is looked at again, so a wait behind a 1 s parse looks at the flag about 50 times.
  std::unique_lock<SessionMutex> lock(session.mutex, std::defer_lock);
  while (!lock.try_lock_for(kStopPoll)) {
    if (stop_set(stop)) throw TovilParseCancelled();
  }
  // A flag set during the final wait still cancels; throwing here releases the just-taken lock
  // through the unique_lock's destructor.
  if (stop_set(stop)) throw TovilParseCancelled();
  return lock;
}

// Runs after a call on `session` succeeded: it becomes the most recently used,
// unless it left the table meanwhile (evicted or replaced).
void touch(TovilSessionStore& store, const std::string& session_id, const TovilSession& session, uint64_t tick) {
  auto lock = store.lock_sessions();
  auto& sessions = store.table().sessions;
  // The pointer comparison matters because the id may now map to a new session, made for other
  // options, whose use time must not be refreshed.
  if (auto it = sessions.find(session_id); it != sessions.end() && it->second.session.get() == &session)
    it->second.last_used = tick;
}

// Runs one incremental parse; a parse that throws leaves no half-updated
// session behind. A cancelled parse changed nothing: the session stays.
template <class F>
auto guarded(TovilSessionStore& store, const std::string& session_id, const TovilSession& session, F&& parse) {
  try {
    return parse();
  } catch (const TovilParseCancelled&) {
    // A cancelled parse changed nothing, so the session is left in the table.
    throw;
  } catch (...) {
    // This runs while the caller still holds the session's own lock; since no holder of the table
    // lock ever waits for a session lock, taking them in this order cannot deadlock.
    auto lock = store.lock_sessions();
    auto& sessions = store.table().sessions;
    // The session is erased only if the id still maps to this very session, not to a replacement.
    if (auto it = sessions.find(session_id); it != sessions.end() && it->second.session.get() == &session)
      sessions.erase(it);
    throw;
  }
}

}  // namespace

void SessionMutex::lock() {
  std::unique_lock lock(mutex_);
  // held_ is guarded by mutex_; the predicate also absorbs spurious wakeups.
  released_.wait(lock, [this] { return !held_; });
  held_ = true;
}

void SessionMutex::unlock() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Notifying after releasing mutex_ spares the woken thread from blocking on it at once; one
  // waiter is enough because only one can take the lock.
  released_.notify_one();
}

bool SessionMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

bool SessionMutex::try_lock_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // With a predicate, wait_for returns the predicate's value at the limit, so false means the lock
  // is still held by another.
  if (!released_.wait_for(lock, limit, [this] { return !held_; })) return false;
  held_ = true;
  return true;
}

std::string tovil_config_path() {
  if (const char* env = std::getenv("KOVO_TOVIL_CONFIG"); env != nullptr && *env != '\0')
    return display_text(env);
  std::error_code ec;
  // If /proc/self/exe cannot be read, the bare name is returned and is then resolved against the
  // working directory.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return display_text((exe.parent_path() / kConfigName).string());
  return std::string(kConfigName);
}

std::variant<std::unique_ptr<TovilSessionStore>, std::string> initialize_tovil(const std::string& path) {
  kovo::log::event(kovo::log::Level::Info, kTarget, "initializing tovil parser...", {{"path", path, true}});
  auto bytes = kovo::fs::read_regular_file(path, kMaxInitFileBytes);
  if (auto* err = std::get_if<kovo::fs::OpenError>(&bytes)) return "Failed to read tovil config: " + err->message;
  const std::string& text = std::get<std::string>(bytes);
  auto view1 = kovo::json::decode<TovilInitFile>(text);
  if (!view1) return "Failed to parse tovil config: " + view1.error().detail();
  auto view2 = kovo::json::decode<InitParam>(text);
  if (!view2) return "Failed to parse tovil init params: " + view2.error().detail();

  std::filesystem::path base = std::filesystem::path(path).parent_path();
  // A bare name such as "vxq_config.json" has an empty parent, so base/"JP.vxqd" stays relative; a
  // path that is its own root uses the current directory instead.
  if (std::filesystem::path(path).has_root_path() && std::filesystem::path(path) == std::filesystem::path(path).root_path())
    base = ".";
  std::map<std::string, std::filesystem::path> dictionary_paths;
  for (const TovilJurisdiction& j : view1->jititai_list) {
    if (!valid_jurisdiction_code(j.jtt_cd)) return "Invalid tovil jurisdiction code: " + j.jtt_cd;
    // A std::map rejects a repeated code, and it also orders the checks below by code.
    if (!dictionary_paths.emplace(j.jtt_cd, base / (j.jtt_cd + ".vxqd")).second)
      return "Duplicate tovil jurisdiction code: " + j.jtt_cd;
  }
  // Every dictionary file is checked before any is opened, so a missing file fails start-up before
  // any dictionary is opened.
  for (const auto& [code, file] : dictionary_paths) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec)
      return "Failed to access tovil Dictionary v2 for jurisdiction " + code + " at " + file.string() + ": " +
             ec.message();
    if (!std::filesystem::is_regular_file(status))
      return "Tovil Dictionary v2 for jurisdiction " + code + " is not a file: " + file.string();
  }
  tovil_core::EngineState state = tovil_core::new_jurisdiction_table();
  if (auto err = tovil_core::open_dictionaries(state, view2->config, dictionary_paths))
    return "Failed to initialize tovil Dictionary v2: " + err->text();
  kovo::log::event(kovo::log::Level::Info, kTarget, "tovil parser initialized with mmap Dictionary v2");
  // No separate document parser is given, so sessions parse with this parser itself.
  return std::make_unique<TovilSessionStore>(std::make_shared<const TovilParser>(std::move(state)));
}

bool valid_session_id(std::string_view id) {
  // For example, a 129-byte id or one containing '_' is refused.
  if (id.empty() || id.size() > kMaxSessionIdBytes) return false;
  for (char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

TovilSyncError sync_error_text(const tovil_core::IncrementalError& error) { return {error.text(), false}; }

TovilSyncResult sync_full_snapshot(TovilSessionStore& store, const std::string& session_id, uint64_t revision,
                                   std::optional<uint64_t> known_revision, std::vector<tovil_core::ChunkInput> chunks,
                                   std::optional<std::vector<uint64_t>> versions, const TovilSendOptions& sent,
                                   const std::atomic<bool>* stop) {
  // The id is checked before any lock is taken or session is made, so a bad id never touches the
  // table.
  if (!valid_session_id(session_id)) return TovilSyncError{"invalid tovil session id", false};
  TovilParseOptions options = build_parse_options(sent.jkg_style, sent.hou_cd, sent.naiyo_gz_ymd);
  std::optional<std::vector<TovilSourceChunk>> new_source;
  if (versions) {
    // Versions must pair one to one with chunks; the source copy is built outside every lock and
    // kept only after the parse succeeds.
    if (versions->size() != chunks.size()) return TovilSyncError{"chunk version count does not match input chunks", false};
    new_source.emplace();
    new_source->reserve(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) new_source->push_back({chunks[i].id, chunks[i].text, (*versions)[i]});
  }

  std::shared_ptr<TovilSession> held;
  uint64_t tick = 0;
  {
    auto lock = store.lock_sessions();
    TovilSessionStore::Table& table = store.table();
    // Every call advances the tick, but last_used changes only through touch, so a failing session
    // keeps its older stamp and is evicted sooner.
    tick = ++table.tick;
    if (auto it = table.sessions.find(session_id);
        it != table.sessions.end() && !(it->second.session->options == options))
      table.sessions.erase(it);
    if (!table.sessions.contains(session_id)) {
      // A linear scan over at most 32 entries; on equal stamps the first in hash order goes.
      if (table.sessions.size() >= kMaxSessions) {
        auto oldest = table.sessions.begin();
        for (auto it = table.sessions.begin(); it != table.sessions.end(); ++it)
          if (it->second.last_used < oldest->second.last_used) oldest = it;
        kovo::log::event(kovo::log::Level::Info, "tovil_session", "evicted least recently used tovil session",
                         {{"session_id", oldest->first}});
        table.sessions.erase(oldest);
      }
      auto fresh = std::make_shared<TovilSession>(options);
      // A new cache has no previous revision, which the reset test below reads as "never parsed".
      fresh->document = tovil_core::new_incremental_cache(store.document_parser(), options.jkg_style, options.hou_cd,
                                                          options.naiyo_gz_ymd);
      table.sessions.emplace(session_id, TovilSessionStore::Entry{std::move(fresh), tick});
    }
    held = table.sessions.at(session_id).session;
  }
  auto session_lock = lock_session(*held, stop);
  TovilSession& s = *held;
  const std::optional<uint64_t>& current = s.document.previous_revision;
  // Example: known 5 with the session at 7 gives a reset; no known revision with a parsed session
  // gives a reset; no known revision with a fresh session gives none.
  const bool reset = known_revision ? (!current || *current != *known_revision) : current.has_value();

  std::optional<std::vector<uint64_t>> parse_versions;
  if (versions) {
    const size_t n = chunks.size();
    // Same revision and same ids, texts and versions for every chunk: nothing is parsed, and
    // results are sent only on a reset because the client already has them otherwise.
    if (current && *current == revision && s.source && s.source->size() == n) {
      bool same = true;
      for (size_t i = 0; same && i < n; ++i) {
        const TovilSourceChunk& src = (*s.source)[i];
        same = src.id == chunks[i].id && src.text == chunks[i].text && src.version == (*versions)[i];
      }
      if (same) {
        touch(store, session_id, s, tick);
        TovilSyncOutcome out;
        if (reset) out.changed = tovil_core::collect_chunk_results(s.document);
        out.stats = {n, n, 0, n, false, false};
        out.revision = revision;
        out.reset = reset;
        out.cache_hit = true;
        return out;
      }
    }
    // A version reused for different text means the versions cannot be trusted; parse_versions
    // then stays empty and the core compares content instead.
    bool conflict = false;
    if (s.source) {
      const std::vector<TovilSourceChunk>& src = *s.source;
      // When length and order of ids agree, chunks are compared by position; otherwise they are
      // compared by id, and with repeated ids the last cached chunk wins.
      bool by_position = src.size() == n;
      for (size_t i = 0; by_position && i < n; ++i) by_position = src[i].id == chunks[i].id;
      if (by_position) {
        for (size_t i = 0; i < n && !conflict; ++i)
          conflict = src[i].version == (*versions)[i] && src[i].text != chunks[i].text;
      } else {
        std::unordered_map<std::string_view, const TovilSourceChunk*> by_id;
        for (const TovilSourceChunk& c : src) by_id[c.id] = &c;
        for (size_t i = 0; i < n && i < src.size() && !conflict; ++i) {
          auto it = by_id.find(chunks[i].id);
          conflict = it != by_id.end() && it->second->version == (*versions)[i] && it->second->text != chunks[i].text;
        }
      }
    }
    if (conflict) {
      kovo::log::event(kovo::log::Level::Warn, "tovil_session",
                       "tovil full snapshot reused a version for different text; falling back to hash comparison",
                       {{"session_id", session_id}});
    } else {
      parse_versions = std::move(versions);
    }
  }
  auto result = guarded(store, session_id, s, [&] {
    return tovil_core::parse_document_incremental(s.document, revision, std::move(chunks), std::move(parse_versions),
                                                  stop);
  });
  // On an error, the session and its cached source stay as they were.
  if (!result) return sync_error_text(result.error());
  // Without versions, new_source is empty, so any later patch asks for a full snapshot.
  s.source = std::move(new_source);
  touch(store, session_id, s, tick);
  TovilSyncOutcome out = outcome_of(std::move(*result), reset);
  // After a reset the client's view is unrelated to the session, so it gets every chunk's result
  // and no removal list.
  if (reset) {
    out.changed = tovil_core::collect_chunk_results(s.document);
    out.removed.clear();
  }
  return out;
}

TovilSyncResult sync_patch(TovilSessionStore& store, const std::string& session_id, uint64_t revision,
                           std::optional<uint64_t> known_revision, std::vector<TovilChunkPatch> changes,
                           uint64_t chunk_count, const TovilSendOptions& sent, const std::atomic<bool>* stop) {
  if (!valid_session_id(session_id)) return TovilSyncError{"invalid tovil session id", false};
  const TovilParseOptions options = build_parse_options(sent.jkg_style, sent.hou_cd, sent.naiyo_gz_ymd);

  std::shared_ptr<TovilSession> held;
  uint64_t tick = 0;
  {
    auto lock = store.lock_sessions();
    TovilSessionStore::Table& table = store.table();
    tick = ++table.tick;
    auto it = table.sessions.find(session_id);
    // A patch never creates a session; these errors set full_snapshot_required so the client sends
    // a whole snapshot instead.
    if (it == table.sessions.end()) return TovilSyncError{"tovil session is missing; full snapshot required", true};
    if (!(it->second.session->options == options))
      return TovilSyncError{"tovil options changed; full snapshot required", true};
    held = it->second.session;
  }
  auto session_lock = lock_session(*held, stop);
  TovilSession& s = *held;
  const std::optional<uint64_t>& current = s.document.previous_revision;
  // The client's known revision must equal the session's; a missing known revision fits only a
  // session that was never parsed.
  const bool fits = known_revision ? (current && *current == *known_revision) : !current.has_value();
  if (!fits) return TovilSyncError{"tovil revision is stale; full snapshot required", true};
  if (!s.source) return TovilSyncError{"tovil source cache is missing; full snapshot required", true};
  std::vector<TovilSourceChunk>& src = *s.source;
  // A patch cannot add or remove chunks, so its count must equal the cached count.
  if (chunk_count != src.size()) return TovilSyncError{"tovil chunk structure changed; full snapshot required", true};

  // The working copy is built from the cache and src stays untouched until the parse succeeds, so
  // any failure leaves the cache as it was.
  std::vector<tovil_core::ChunkInput> working;
  std::vector<uint64_t> working_versions;
  working.reserve(src.size());
  working_versions.reserve(src.size());
  for (const TovilSourceChunk& c : src) {
    working.push_back({c.id, c.text});
    working_versions.push_back(c.version);
  }
  bool conflict = false;
  std::optional<uint64_t> previous_index;
  for (const TovilChunkPatch& change : changes) {
    // Indexes must be in range, strictly increasing and name the cached id: indexes 2 then 2, or 3
    // then 1, are refused.
    const bool ok = change.index < src.size() && (!previous_index || change.index > *previous_index) &&
                    src[change.index].id == change.id;
    if (!ok) return TovilSyncError{"tovil chunk patch does not match cached structure; full snapshot required", true};
    previous_index = change.index;
    working[change.index].text = change.text;
    working_versions[change.index] = change.version;
    // Any patch that keeps a version but changes the text turns off the version check for the
    // whole parse.
    conflict = conflict || (src[change.index].version == change.version && src[change.index].text != change.text);
  }
  auto result = guarded(store, session_id, s, [&] {
    // With a conflict, the versions are dropped and the core compares content; otherwise every
    // chunk's version goes to parse_document_checked.
    return conflict ? tovil_core::parse_document_incremental(s.document, revision, std::move(working), std::nullopt,
                                                             stop)
                    : tovil_core::parse_document_checked(s.document, revision, std::move(working),
                                                         std::move(working_versions), stop);
  });
  if (!result) return sync_error_text(result.error());
  // The cache is updated only now, moving each patched text in.
  for (TovilChunkPatch& change : changes) {
    src[change.index].text = std::move(change.text);
    src[change.index].version = change.version;
  }
  touch(store, session_id, s, tick);
  // A patch only fits the session's current revision, so it never reports a reset.
  return outcome_of(std::move(*result), false);
}

}  // namespace tovil_session
