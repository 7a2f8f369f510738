// Throwing the similarity index away: the index files, the model-change
// test, the dummy engine, the engine slot and the two wipes.
//
// The full wipe first does what can fail without touching the index
// (loading the model) while the old engine keeps serving; a failure there
// leaves everything as it was. Only then does it take the engine out of its
// slot and wait until the last user has released it (which closes its
// store) before any file is deleted, so no open connection ever works on a
// deleted database; the new store opens at once and is swapped in. Readers
// that find the slot empty during that hand-over may wait for it to end.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <variant>

#include "doc_similarity/box_catalog.h"
#include "doc_similarity/config.h"
#include "doc_similarity/engine.h"
#include "doc_similarity/jobs.h"

namespace doc_similarity {

// The routes' current engine; readers copy the handle and let go at once.
class EngineSlot {
 public:
  std::shared_ptr<DocSimilarityEngine> get() const {
    std::shared_lock lock(mu_);
    return engine_;
  }
  void set(std::shared_ptr<DocSimilarityEngine> engine) {
    std::unique_lock lock(mu_);
    engine_ = std::move(engine);
  }
  std::shared_ptr<DocSimilarityEngine> take() {
    std::unique_lock lock(mu_);
    return std::exchange(engine_, nullptr);
  }
  // The wipe's hand-over: takes the engine out and marks the slot as
  // swapping until end_swap puts an engine (new, old or none) back.
  std::shared_ptr<DocSimilarityEngine> begin_swap() {
    std::unique_lock lock(mu_);
    swapping_ = true;
    return std::exchange(engine_, nullptr);
  }
  void end_swap(std::shared_ptr<DocSimilarityEngine> engine) {
    std::unique_lock lock(mu_);
    engine_ = std::move(engine);
    swapping_ = false;
  }
  // True while a wipe hands the slot over: empty now, filled again shortly.
  bool swapping() const {
    std::shared_lock lock(mu_);
    return swapping_;
  }
  // The fill of the start-up build: refused when the slot holds an engine
  // already, so a start-up build never replaces the engine of a full wipe.
  // (Builds are serialised by the caller, so an empty slot never means a
  // wipe in progress.)
  bool fill_if_empty(std::shared_ptr<DocSimilarityEngine> engine) {
    std::unique_lock lock(mu_);
    if (engine_) return false;
    engine_ = std::move(engine);
    return true;
  }

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<DocSimilarityEngine> engine_;
  bool swapping_ = false;
};

// Deletes the database, its -wal/-shm side files and the cache; the text of
// the first failed deletion.
std::optional<std::string> remove_index_artifacts(const std::filesystem::path& db_path,
                                                  const std::filesystem::path& cache_path);
std::variant<bool, std::string> active_model_changed(const std::filesystem::path& meta_path,
                                                     const ModelDescriptor& current);
std::variant<std::shared_ptr<DocSimilarityEngine>, std::string> build_dummy_engine(std::size_t dim);

// Removes every catalogued Box source from the engine, each catalog row with
// its source, then empties the catalog; the count removed or the error text.
kovo::Result<std::uint64_t, std::string> run_box_wipe_job(const std::string& job_id, BoxCatalog& catalog,
                                                          DocSimilarityEngine& engine, JobRegistry& registry);

struct WipeOutcome {
  int status = 200;
  std::string message;
};

// A full wipe's rebuild in two steps. The preparation runs while the old
// engine still serves and touches no index file; it answers "not
// applicable", an error text, or the build step. The build step runs once
// the old engine is closed: it deletes the index files and opens the new
// engine, or gives the error text.
struct NotApplicable {};
using EngineBuildStep = std::function<std::variant<std::shared_ptr<DocSimilarityEngine>, std::string>()>;
using EnginePreparation = std::function<std::variant<EngineBuildStep, NotApplicable, std::string>()>;

// The full wipe. A failed preparation leaves the old engine in its slot; a
// build step that fails after the old engine was closed leaves the slot
// empty and calls `on_engine_lost` (which starts a task that builds one).
WipeOutcome run_full_wipe(EngineSlot& slot, JobRegistry& registry, BoxCatalog* catalog,
                          const EnginePreparation& prepare,
                          std::chrono::milliseconds close_wait = std::chrono::seconds(30),
                          const std::function<void()>& on_engine_lost = {});

}  // namespace doc_similarity
