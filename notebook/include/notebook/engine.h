// The notebook engine: the embedding model, the answer-generator slot and
// one retrieval facade per notebook over that notebook's own chunk store
// ("notebook-<id>.sqlite" and "notebook-<id>-cache.json" in the data
// directory), opened on first use and kept for the life of the process.
//
// The engine over the static Japanese model starts with an empty generator
// slot; the fallback engine of test and development mode keeps every store
// in memory, embeds with the dummy embedder and answers with the stub.
//
// Thread safety: every operation may run concurrently. Opening a store holds
// the store-map mutex for the whole open, so one notebook is opened once.
// All operations block the calling thread (database and file work).
//
//   auto engine = notebook::new_fallback_engine(registry);
//   auto sdk = notebook::open_notebook_store(*engine, id);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "notebook/errors.h"
#include "notebook/llm_swap.h"
#include "notebook/registry.h"
#include "orvane_embed/embedder.h"
#include "orvane_rag/sdk.h"

namespace notebook {

inline constexpr std::size_t kFallbackDummyDim = 8;
inline constexpr std::size_t kDefaultVectorDim = 1024;

struct NotebookEngine {
  std::optional<std::filesystem::path> data_dir;  // absent: every store in memory
  std::size_t vector_dim = kDefaultVectorDim;
  std::shared_ptr<orvane::Embedder> embedder;  // absent: a DummyEmbedder per store
  std::size_t dummy_dim = kFallbackDummyDim;
  std::shared_ptr<LlmSwap> llm_slot;
  std::shared_ptr<orvane::SourceInfo> source_lookup;
  bool caption_enrichment = true;

  std::mutex stores_mu;
  std::unordered_map<orvane::Uuid, std::shared_ptr<orvane::Sdk>, orvane::UuidHash> stores;
};

template <class T>
using EngineResult = std::variant<T, NotebookEngineError>;

// "docx", "xlsx", "pptx", "md", "txt", "pdf".
std::vector<std::string> default_source_extensions();

EngineResult<std::shared_ptr<NotebookEngine>> new_static_jp_engine(const std::filesystem::path& model_dir,
                                                                   const std::filesystem::path& data_dir,
                                                                   std::size_t vector_dim,
                                                                   std::shared_ptr<orvane::Llm> llm);
std::shared_ptr<NotebookEngine> new_fallback_engine(std::shared_ptr<SharedRegistry> registry);

// The engine the server start builds, from "DOC_SIMILARITY_MODEL_DIR",
// "DOC_SIMILARITY_DIM" and "NOTEBOOK_DISABLE_CAPTION_ENRICHMENT", with its
// start-up log events. The error is the text of the start-up's failure event.
std::variant<std::shared_ptr<NotebookEngine>, std::string> build_notebook_engine_from_environment(
    const std::filesystem::path& data_dir, std::shared_ptr<SharedRegistry> registry);
// "DOC_SIMILARITY_DIM": an unsigned decimal with an optional "+"; 1024 otherwise.
std::size_t parse_vector_dim(const char* value);
// "NOTEBOOK_DISABLE_CAPTION_ENRICHMENT": "true" in any case, or "1".
bool caption_enrichment_disabled(const char* value);

EngineResult<std::shared_ptr<orvane::Sdk>> open_notebook_store(NotebookEngine& engine, const orvane::Uuid& id);
std::optional<NotebookEngineError> delete_notebook_files(NotebookEngine& engine, const orvane::Uuid& id);
// Appends the files of accepted extensions below `folder` (hidden names and
// links skipped). The walk is bounded by kMostWalkedEntries entries in all.
std::optional<NotebookEngineError> collect_source_files(const std::filesystem::path& folder,
                                                        std::vector<std::filesystem::path>& files);
inline constexpr std::size_t kMostWalkedEntries = 200000;

struct IngestOutcome {
  std::uint64_t chunks = 0;
  std::optional<orvane::Uuid> source_id;
  bool unchanged = false;
};

inline constexpr std::size_t kMostFilesPerFolder = 100;

struct FolderIngest {
  std::vector<std::pair<std::filesystem::path, EngineResult<IngestOutcome>>> files;
  std::size_t skipped = 0;
};

EngineResult<IngestOutcome> ingest_notebook_source(NotebookEngine& engine, const orvane::Uuid& id,
                                                   const std::filesystem::path& path);
EngineResult<FolderIngest> ingest_notebook_folder(NotebookEngine& engine, const orvane::Uuid& id,
                                                  const std::filesystem::path& folder);

}  // namespace notebook
