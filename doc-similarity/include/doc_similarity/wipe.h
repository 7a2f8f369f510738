// Throwing the similarity index away: the index files, the model-change
// test, the dummy engine, the engine slot and the two wipes.
//
// The full wipe takes the engine out of its slot and waits until the last
// user has released it (which closes its store) before any file is deleted,
// so no open connection ever writes into a deleted database.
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

// force=true factory: a new engine, "not applicable", or an error text.
struct NotApplicable {};
using EngineFactory =
    std::function<std::variant<std::shared_ptr<DocSimilarityEngine>, NotApplicable, std::string>()>;

// The full wipe. `delete_files` removes the index files once the old engine
// is closed (the factory may also do it; doing it here keeps the order sound).
// `applicable`, when given, is asked before the old engine is taken out: a
// wipe that cannot build a persistent engine must leave the current one.
WipeOutcome run_full_wipe(EngineSlot& slot, JobRegistry& registry, BoxCatalog* catalog,
                          const std::function<std::optional<std::string>()>& delete_files,
                          const EngineFactory& factory,
                          std::chrono::milliseconds close_wait = std::chrono::seconds(30),
                          const std::function<bool()>& applicable = {});

}  // namespace doc_similarity
