/*
 * Removes an index's database, its -wal and -shm side files and its cache, and rebuilds or empties
 * the doc-similarity engine. run_full_wipe registers a Wipe job and asks the preparation callback
 * whether a rebuild applies. It then takes the old engine out of the slot, waits a bounded time
 * for searches to drop their handles, runs the build step and installs the result.
 * run_box_wipe_job empties only the Box-side state, deleting each catalogued source from the store
 * together with its catalog row. Every failure path marks the job failed in the registry before it
 * returns its text or HTTP status.
 */
#include "doc_similarity/wipe.h"

#include <algorithm>
#include <thread>

#include "common/log/log.h"
#include "orvane_embed/embedder.h"

namespace doc_similarity {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRoutesTarget = "kovo_server::routes::doc_similarity";

// Names a file beside the database the way SQLite names its journal files: "index.sqlite" with
// suffix "wal" gives "index.sqlite-wal". Without an extension, the suffix itself becomes the
// extension.
fs::path side_file(const fs::path& db, std::string_view suffix) {
  fs::path p = db;
  const std::string ext = db.extension().native();
  if (ext.empty()) {
    p.replace_extension(std::string(suffix));
  } else {
    p.replace_extension(ext.substr(1) + "-" + std::string(suffix));
  }
  return p;
}

}  // namespace

// Sorting and dropping duplicates means a path is removed only once when the cache path equals one
// of the others. symlink_status looks at a link itself, so a link is removed rather than its
// target. Missing paths and unreadable statuses are skipped. The first removal error stops the
// loop and is returned, and files removed before it stay removed. nullopt means success.
std::optional<std::string> remove_index_artifacts(const fs::path& db_path, const fs::path& cache_path) {
  std::vector<fs::path> paths{db_path, side_file(db_path, "wal"), side_file(db_path, "shm"), cache_path};
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (const fs::path& p : paths) {
    std::error_code ec;
    const auto status = fs::symlink_status(p, ec);
    if (ec || !fs::exists(status)) continue;
    // When remove returns false with no error code, the file vanished in the meantime, and that is
    // not treated as a failure.
    if (!fs::remove(p, ec) && ec) return "wipe " + p.string() + ": " + ec.message();
  }
  return std::nullopt;
}

// Yields an error string when the record can't be loaded. A missing record counts as unchanged
// (false). Otherwise the stored model is compared with the current one.
std::variant<bool, std::string> active_model_changed(const fs::path& meta_path, const ModelDescriptor& current) {
  auto loaded = load_active_model(meta_path);
  if (!loaded.ok()) return "load active model: " + loaded.error().show();
  const auto& record = loaded.value();
  if (!record) return false;
  return !(record->model == current);
}

// Builds an engine with the dummy embedder of the given dimension and an in-memory store, so
// nothing on disk is touched. SDK build errors come back as text.
std::variant<std::shared_ptr<DocSimilarityEngine>, std::string> build_dummy_engine(std::size_t dim) {
  auto sdk = orvane::SdkBuilder{}.with_embedder(std::make_shared<orvane::DummyEmbedder>(dim)).with_memory_store().build();
  if (!sdk) return sdk.error().show();
  auto engine = std::make_shared<DocSimilarityEngine>();
  engine->sdk = sdk.value();
  return engine;
}

// Returns the number of sources removed. On any error, the job is failed with the same text that
// is returned, and sources already handled stay removed.
kovo::Result<std::uint64_t, std::string> run_box_wipe_job(const std::string& job_id, BoxCatalog& catalog,
                                                          DocSimilarityEngine& engine, JobRegistry& registry) {
  auto fail = [&](std::string text) -> kovo::Result<std::uint64_t, std::string> {
    registry.fail_job(job_id, text);
    return text;
  };
  auto ids = catalog.list_source_ids();
  if (!ids.ok()) return fail(ids.error().show());
  const auto& sources = ids.value();
  for (const orvane::Uuid& id : sources) {
    auto removed = engine.sdk->store()->delete_source(id);
    if (!removed) return fail(EngineError::sdk(removed.error().show()).show());
    // The row goes with its source: a later failure leaves no row whose
    // chunks are already gone, and the next Box-only wipe resumes cleanly.
    if (auto e = catalog.remove_by_source_id(id)) return fail(e->show());
  }
  // Caches are invalidated only when at least one source was deleted.
  if (!sources.empty()) engine.sdk->invalidate_caches();
  // Clear runs even when there were no sources, before the job is marked successful.
  if (auto e = catalog.clear()) return fail(e->show());
  registry.succeed_job(job_id);
  return static_cast<std::uint64_t>(sources.size());
}

namespace {
// Fails the job and answers 412 when the preparation reports that this engine kind has no wipe
// support.
WipeOutcome not_applicable(JobRegistry& registry, const std::string& job) {
  registry.fail_job(job, "wipe not applicable to this engine");
  return {412,
          "wipe is only supported on static-jp engine (set DOC_SIMILARITY_MODEL_DIR / DB_PATH / CACHE_PATH / "
          "MODEL_META_PATH and enable feature embed-static-jp)"};
}
}  // namespace

// Answers 409 without touching anything when another index or wipe job holds the registry. After
// begin_swap, every exit hands something back through end_swap: the old engine when it is still
// held after close_wait, nothing when the build fails, and the new engine on success. A close_wait
// of zero checks the old handle once without waiting.
WipeOutcome run_full_wipe(EngineSlot& slot, JobRegistry& registry, BoxCatalog* catalog,
                          const EnginePreparation& prepare, std::chrono::milliseconds close_wait,
                          const std::function<void()>& on_engine_lost) {
  auto job = registry.start_job(JobKind::Wipe, 0);
  if (!job) return {409, "another index/wipe job is running — wait for it to finish"};
  // The registry's failure text and the 500 answer share the same message.
  auto fail = [&](const std::string& text) -> WipeOutcome {
    registry.fail_job(*job, text);
    return {500, "engine rebuild failed: " + text};
  };
  auto prepared = prepare();
  if (std::holds_alternative<NotApplicable>(prepared)) return not_applicable(registry, *job);
  if (auto* text = std::get_if<std::string>(&prepared)) return fail(*text);
  const EngineBuildStep& build = std::get<EngineBuildStep>(prepared);
  std::weak_ptr<DocSimilarityEngine> old = slot.begin_swap();
  // Searches that copied the handle finish on it; the store closes when the
  // last of them lets go. Bounded: an engine that stays in use is put back.
  // The holders keep plain shared handles, so nothing signals the last release:
  // expiry is polled.
  const auto deadline = std::chrono::steady_clock::now() + close_wait;
  // Polls every 2 ms until the old engine expires or the deadline passes, whichever comes first.
  while (!old.expired() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (auto still = old.lock()) {
    slot.end_swap(std::move(still));
    return fail("engine is still in use; wipe abandoned");
  }
  auto built = build();
  if (auto* text = std::get_if<std::string>(&built)) {
    // The old engine is closed and its files may be gone: nothing sound to
    // put back. The slot stays empty until the engine task builds one.
    slot.end_swap(nullptr);
    if (on_engine_lost) on_engine_lost();
    return fail(*text);
  }
  slot.end_swap(std::get<std::shared_ptr<DocSimilarityEngine>>(std::move(built)));
  // A catalog that fails to clear is only logged: the engine is already swapped, so the answer
  // stays 200.
  if (catalog) {
    if (auto e = catalog->clear())
      kovo::log::event(kovo::log::Level::Error, kRoutesTarget, "box catalog wipe failed after engine rebuild",
                       {{"error", e->show(), true}});
  }
  registry.succeed_job(*job);
  kovo::log::event(kovo::log::Level::Info, kRoutesTarget, "doc-similarity engine hot-swapped via /index/wipe");
  return {200, "engine を再構築しました。次回 index 実行で再ビルドされます。"};
}

}  // namespace doc_similarity
