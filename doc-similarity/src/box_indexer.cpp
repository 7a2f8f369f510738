/*
 * Runs one indexing pass over a Box folder. The pass lists the files under the folder and decides,
 * for each, whether it is unchanged, needs only catalog metadata updated, or must be fetched,
 * parsed, chunked, embedded and stored. It then deletes the catalog rows and stored sources of
 * files no longer listed. Pass borrows the shared context (token keeper, throttle, catalog,
 * engine, job registry, fetcher) and holds a Box client that is rebuilt whenever a forced refresh
 * brings a new token. Every Box request first passes the shared throttle, a 401 gets one forced
 * refresh per retry loop, and a 429 gets a bounded number of pauses. Cancellation is checked
 * before each page and each file, and counters are mirrored into the job's progress as they
 * change.
 */
#include <algorithm>
#include <chrono>
#include <deque>
#include <set>
#include <utility>

#include "doc_similarity/box_indexer.h"
#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"
#include "orvane_chunker/chunker.h"
#include "orvane_ingest/dispatch.h"
#include "orvane_ingest/ingest.h"
#include "orvane_ingest/ingest_slots.h"

namespace doc_similarity {

namespace {

// Items asked for per folder listing page.
constexpr std::uint32_t kPageSize = 1000;
// Only the fields that listed_box_file_from_entry and decide_box_file_change read are requested.
constexpr std::string_view kListFields = "id,type,name,etag,sha1,size,modified_at,file_version,path_collection";
// Per request: once this many 429 pauses are used, the next 429 ends the pass while listing, or
// counts as a file failure while fetching.
constexpr std::uint32_t kMaxRateLimitRetries = 3;
// Used when a 429 answer carries no retry-after value.
constexpr std::chrono::seconds kDefaultRetryAfter{60};
// Chunks handed to the embedder per batch.
constexpr std::size_t kEmbedBatch = 16;
// Marker loops and folder queues are bounded against a server that never
// stops handing out pages or folders.
constexpr std::size_t kMaxPagesPerPass = 100000;

// Wall-clock seconds since the epoch, clamped at 0 so a clock set before the epoch never gives a
// negative timestamp.
std::int64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// Wraps catalog and engine errors as the pass error, so early returns stay one line.
BoxIndexError catalog_error(CatalogError e) { return {std::move(e)}; }
BoxIndexError engine_error(EngineError e) { return {std::move(e)}; }

// State for a single pass. It borrows the context and plan, so both must outlive it;
// index_box_folder builds it, runs it once and drops it.
class Pass {
 public:
  Pass(const BoxPassContext& c, const BoxSourcePlan& plan) : c_(c), plan_(plan) {}

  // The order of steps matters. A near-expiry token is refreshed before the first client is built.
  // The folder's catalog rows are read before listing and compared afterwards with the set of
  // listed ids. Deletions run only after every listed file was handled, so a pass that stops early
  // on an error or cancel removes nothing.
  kovo::Result<BoxIndexStats, BoxIndexError> run() {
    if (auto error = c_.keeper->refresh_if_expiring()) return BoxIndexError{*error};
    client_.emplace(build_indexing_box_client(c_.bases, c_.keeper->current_access_token()));
    auto rows = c_.catalog->list_by_scope(plan_.folder_id);
    if (!rows.ok()) return catalog_error(rows.error());
    std::vector<ListedBoxFile> candidates;
    if (auto error = list(candidates)) return *error;
    std::set<std::string> seen;
    for (const ListedBoxFile& candidate : candidates) {
      if (auto error = check_cancel()) return *error;
      seen.insert(candidate.box_file_id);
      if (auto error = handle(candidate)) return *error;
    }
    for (const BoxCatalogRecord& row : rows.value()) {
      // A file whose ingest ended in file_failure is still in seen, so its Pending row is kept for
      // the next pass.
      if (seen.contains(row.box_file_id)) continue;
      if (auto e = engine_delete_source(*c_.engine, row.source_id)) return engine_error(*e);
      if (auto e = c_.catalog->remove(row.box_file_id)) return catalog_error(*e);
      ++stats_.deleted;
      progress([](JobProgress& p) { ++p.box_deleted; });
    }
    return stats_;
  }

 private:
  // Applies a counter change to this job's stored progress through the job registry's update
  // callback.
  void progress(const std::function<void(JobProgress&)>& change) {
    c_.jobs->update(c_.job_id, [&](IndexJob& job) { change(job.progress); });
  }

  // On a requested cancel, the job is marked cancelled here and the Cancelled error unwinds the
  // pass.
  std::optional<BoxIndexError> check_cancel() {
    if (!c_.jobs->is_cancel_requested(c_.job_id)) return std::nullopt;
    c_.jobs->cancel_job(c_.job_id);
    return BoxIndexError{BoxIndexError::Cancelled{}};
  }

  // A forced refresh after a 401: a new client, or the pass-ending error.
  std::optional<BoxIndexError> refresh_client(bool& forced) {
    // forced belongs to the caller's retry loop: a second 401 in the same loop after a refresh
    // ends the pass instead of refreshing again.
    if (forced) return BoxIndexError{BoxIndexError::UnauthorizedAfterRefresh{}};
    forced = true;
    auto token = c_.keeper->refresh_after_unauthorized();
    if (!token.ok()) return BoxIndexError{token.error()};
    // Later requests in this pass use the rebuilt client.
    client_.emplace(build_indexing_box_client(c_.bases, token.value()));
    return std::nullopt;
  }

  // Breadth-first walk: subfolders are queued as they are found when the plan is recursive, and
  // each folder is read page by page, passing on the marker from the previous page. The page
  // counter spans all folders, so the cap bounds the whole listing.
  std::optional<BoxIndexError> list(std::vector<ListedBoxFile>& candidates) {
    std::deque<std::string> folders{plan_.folder_id};
    std::size_t pages = 0;
    while (!folders.empty()) {
      const std::string folder = std::move(folders.front());
      folders.pop_front();
      std::optional<std::string> marker;
      for (;;) {
        if (auto error = check_cancel()) return error;
        if (++pages > kMaxPagesPerPass) return BoxIndexError{BoxIndexError::BoxApi{"too many pages in one listing"}};
        // Retry budgets start afresh for every page.
        std::uint32_t rate_limited = 0;
        bool forced = false;
        std::optional<kovo::box::BoxFolderItemsPage> page;
        while (!page) {
          c_.throttle->acquire();
          auto listed = client_->folder().list_items_with_fields(folder, kPageSize, marker, std::string(kListFields));
          if (listed.ok()) {
            page = std::move(listed.value());
            break;
          }
          const kovo::box::BoxError& error = listed.error();
          // Non-API errors and API errors without a status become 0, which falls through to the
          // fatal return.
          const std::uint16_t status = error.kind == kovo::box::BoxErrorKind::kApi && error.api ? error.api->status : 0;
          if (status == 401) {
            if (auto fatal = refresh_client(forced)) return fatal;
            continue;
          }
          if (status == 429 && rate_limited < kMaxRateLimitRetries) {
            ++rate_limited;
            // The server's value is capped at one day before conversion so the seconds count
            // cannot overflow; pause_for clamps again.
            c_.throttle->pause_for(error.api->retry_after_secs
                                       ? std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(*error.api->retry_after_secs, 86400)))
                                       : kDefaultRetryAfter);
            continue;
          }
          return BoxIndexError{BoxIndexError::BoxApi{error.to_string()}};
        }
        for (kovo::box::BoxMiniItemEntry& entry : page->entries) {
          // Entries of other types are ignored, and folders are followed only when the plan is
          // recursive.
          if (entry.type == "file") {
            ++stats_.listed;
            progress([](JobProgress& p) { ++p.box_listed; });
            ListedBoxFile file = listed_box_file_from_entry(std::move(entry));
            // Filtered files are counted as skipped but never reach seen, so any catalog row left
            // for them is deleted at the end of the pass.
            if (has_allowed_extension(file.name, plan_.extensions)) {
              candidates.push_back(std::move(file));
            } else {
              ++stats_.skipped;
            }
          } else if (entry.type == "folder" && plan_.recursive) {
            folders.push_back(entry.id);
          }
        }
        // An absent or empty next marker ends this folder.
        if (!page->next_marker || page->next_marker->empty()) break;
        marker = page->next_marker;
      }
    }
    return std::nullopt;
  }

  // The catalog row and the listing decide the outcome. UpToDate only counts. VersionOnly records
  // the new version id, modified time and path without fetching. Anything else reingests.
  std::optional<BoxIndexError> handle(const ListedBoxFile& candidate) {
    auto row = c_.catalog->find_by_box_file_id(candidate.box_file_id);
    if (!row.ok()) return catalog_error(row.error());
    const auto& existing = row.value();
    const BoxFileChange change = decide_box_file_change(existing, candidate);
    if (std::holds_alternative<UpToDate>(change)) {
      ++stats_.unchanged;
      progress([](JobProgress& p) { ++p.box_skipped; });
      return std::nullopt;
    }
    if (const auto* version = std::get_if<VersionOnly>(&change)) {
      if (auto e = c_.catalog->update_version(candidate.box_file_id, version->file_version_id, candidate.modified_at,
                                              candidate.box_path))
        return catalog_error(*e);
      ++stats_.meta_updated;
      progress([](JobProgress& p) { ++p.box_meta_updated; });
      return std::nullopt;
    }
    return ingest(candidate, existing);
  }

  // Per-file failures are counted and recorded without stopping the pass. The job keeps at most
  // kMaxJobErrors messages, and later ones are dropped.
  void file_failure(std::string message) {
    ++stats_.failed;
    progress([&](JobProgress& p) {
      ++p.box_failed;
      if (p.errors.size() < kMaxJobErrors) p.errors.push_back(std::move(message));
    });
  }

  // A Pending row with a fresh source id is written before anything is fetched, so an interrupted
  // run leaves a row that decide_box_file_change treats as Reindex. The fetch loop handles 401 and
  // 429 like the listing loop. A 404 or 403 drops the catalog row and counts as deleted. The row
  // becomes Committed only after the chunks are stored.
  std::optional<BoxIndexError> ingest(const ListedBoxFile& candidate, const std::optional<BoxCatalogRecord>& existing) {
    const orvane::Uuid source_id = orvane::Uuid::random_v4();
    BoxCatalogRecord record{candidate.box_file_id, source_id,          plan_.folder_id, candidate.name,
                            candidate.file_version_id, candidate.sha1, candidate.box_path, c_.owner_login,
                            candidate.size,        candidate.modified_at, CatalogState::Pending, unix_now()};
    if (auto e = c_.catalog->upsert(record)) return catalog_error(*e);
    // The old chunks go before the new fetch, so the file has no stored content until some pass
    // succeeds.
    if (existing) {
      if (auto e = engine_delete_source(*c_.engine, existing->source_id)) return engine_error(*e);
    }
    std::uint32_t rate_limited = 0;
    bool forced = false;
    std::unique_ptr<BoxTempFile> temp;
    for (;;) {
      c_.throttle->acquire();
      auto fetched = c_.fetcher->fetch(*client_, candidate.box_file_id, candidate.name);
      if (fetched.ok()) {
        temp = std::move(fetched.value());
        break;
      }
      const BoxFetchError& error = fetched.error();
      if (error.kind == BoxFetchError::Kind::NotFound || error.kind == BoxFetchError::Kind::Forbidden) {
        if (auto e = c_.catalog->remove(candidate.box_file_id)) return catalog_error(*e);
        ++stats_.deleted;
        progress([](JobProgress& p) { ++p.box_deleted; });
        return std::nullopt;
      }
      if (error.kind == BoxFetchError::Kind::Unauthorized) {
        if (auto fatal = refresh_client(forced)) return fatal;
        continue;
      }
      if (error.kind == BoxFetchError::Kind::RateLimited && rate_limited < kMaxRateLimitRetries) {
        ++rate_limited;
        c_.throttle->pause_for(error.retry_after_secs ? std::chrono::seconds(static_cast<std::int64_t>(
                                                            std::min<std::uint64_t>(*error.retry_after_secs, 86400)))
                                                      : kDefaultRetryAfter);
        continue;
      }
      file_failure(candidate.name + ": " + error.show());
      return std::nullopt;
    }
    const std::string& path = temp->path().native();
    // The parser takes the path as a string; a temp path with non-UTF-8 bytes is reported as a
    // file failure.
    if (!kovo::unicode::is_valid_utf8(path)) {
      file_failure(candidate.name + ": temp path is not utf-8");
      return std::nullopt;
    }
    // Held to the end of the file, as a local ingest holds it.
    orvane::IngestSlot slot;
    auto parsed = orvane::parse_file(path);
    if (!parsed) {
      file_failure(candidate.name + ": parse failed: " + parsed.error().show());
      return std::nullopt;
    }
    // Chunks carry source_id, so a later engine_delete_source removes exactly this file's chunks.
    auto cut = orvane::chunk_within_budget(parsed.value(), source_id, orvane::ChunkOptions{350, 600, 60, 80, false});
    if (!cut) {
      file_failure(candidate.name + ": " + cut.error().show());
      return std::nullopt;
    }
    std::vector<orvane::Chunk> chunks = std::move(cut).value();
    // The temp file is deleted once the chunks are in memory, before the slower embedding step.
    temp.reset();
    if (!chunks.empty()) {
      orvane::Sdk& sdk = *c_.engine->sdk;
      std::size_t stored = 0;
      auto done = orvane::embed_and_store(*sdk.embedder(), *sdk.store(), sdk.notebook_id(), chunks, kEmbedBatch,
                                          candidate.name, stored);
      // Caches are invalidated whenever anything was stored, even if a later batch failed.
      if (stored > 0) sdk.invalidate_caches();
      // Nothing stored: the embedder refused every chunk of this file alone.
      if (!done && stored == 0 && done.error().kind() == orvane::CoreError::Kind::Embed) {
        file_failure(candidate.name + ": " + done.error().show());
        return std::nullopt;
      }
      // Any other embedding or storage error ends the pass and leaves this file's row Pending.
      if (!done) return engine_error(EngineError::sdk(done.error().show()));
    }
    // An empty chunk list still commits, so a file with no text is not fetched again until its
    // version changes.
    if (auto e = c_.catalog->mark_committed(candidate.box_file_id)) return catalog_error(*e);
    ++stats_.ingested;
    progress([](JobProgress& p) { ++p.box_ingested; });
    return std::nullopt;
  }

  // Borrowed; the pass owns neither the context nor the plan.
  const BoxPassContext& c_;
  const BoxSourcePlan& plan_;
  // Empty until run builds it; replaced by each forced refresh.
  std::optional<kovo::box::BoxClient> client_;
  BoxIndexStats stats_;
};

}  // namespace

// Compares the text after the last dot, lower-cased, with the list, which must already be lower
// case. "notes.TXT" matches "txt", while ".env", "README" and "file." never match.
bool has_allowed_extension(std::string_view name, const std::vector<std::string>& extensions) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  std::string extension(name.substr(dot + 1));
  if (extension.empty()) return false;
  extension = orvane::to_lower_full(extension);
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// Removes the source's stored chunks through the SDK store and turns a store error into an engine
// error.
std::optional<EngineError> engine_delete_source(DocSimilarityEngine& engine, const orvane::Uuid& source_id) {
  auto removed = engine.sdk->store()->delete_source(source_id);
  if (!removed) return EngineError::sdk(removed.error().show());
  return std::nullopt;
}

// Pass dereferences the context's keeper, catalog, jobs, throttle, fetcher and engine without
// checks, so each must be set.
kovo::Result<BoxIndexStats, BoxIndexError> index_box_folder(const BoxPassContext& context, const BoxSourcePlan& plan) {
  return Pass(context, plan).run();
}

}  // namespace doc_similarity
