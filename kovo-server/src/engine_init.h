#pragma once
// The engines' start-up: the builder of the document-similarity engine
// (static Japanese model over the persistent index, or the in-memory
// development engine when a setting is missing), the retry loop that the
// two engine tasks share, and the document-similarity engine task.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "doc_similarity/config.h"
#include "doc_similarity_state.h"
#include "kovo_server/blocking_pool.h"

namespace kovo_server {

inline constexpr std::size_t kDefaultEmbeddingDim = 1024;
inline constexpr std::size_t kDummyEngineDim = 8;
inline constexpr std::chrono::seconds kEngineRetry{30};

// Reads an environment variable that must be set and valid UTF-8 (empty counts).
std::optional<std::string> unicode_env(const char* name);

// DOC_SIMILARITY_DIM: an unsigned decimal with at most one leading "+"; 1024 otherwise.
std::size_t doc_similarity_dim();
std::size_t parse_embedding_dim(std::optional<std::string_view> text);

doc_similarity::ModelDescriptor static_jp_model_descriptor(const std::filesystem::path& model_dir, std::size_t dim);

// Synchronous; reads the DOC_SIMILARITY_* settings on every call.
EngineBuildResult build_doc_similarity_engine(bool force_wipe);

// The full wipe's rebuild, split so that the model is loaded (and a missing
// or broken model refused) before any index file is deleted: the step it
// returns deletes the index files and opens the new store. Without the four
// persistent settings: ForceWipeUnsupported. Synchronous.
kovo::Result<RebuildStep, EngineBuildError> prepare_doc_similarity_rebuild();

// A timer wait; tests pass a virtual one.
using RetryWait = std::function<boost::asio::awaitable<void>(std::chrono::seconds)>;
RetryWait timer_wait();

// One try of an engine task: the failure text, or nothing once the engine
// has been published.
using EngineAttempt = std::function<boost::asio::awaitable<std::optional<std::string>>()>;

// Runs `attempt` until it succeeds; after each failure logs `failure_message`
// (ERROR, target "kovo_server", field error) and waits kEngineRetry. Shared by
// the document-similarity and the notebook engine tasks.
boost::asio::awaitable<void> retry_engine_until_built(EngineAttempt attempt, std::string failure_message,
                                                      RetryWait wait);

// The model fetch, then the builder (force_wipe false) under the state's
// build lock, on `pool` when given (inline otherwise); publishes into the
// slot unless a full wipe has already filled it. `fetch_model` is
// ensure_static_jp_model in the server.
boost::asio::awaitable<void> doc_similarity_engine_task(SharedDocSimilarityState state,
                                                        std::function<boost::asio::awaitable<void>()> fetch_model,
                                                        RetryWait wait, BlockingPool* pool = nullptr);

}  // namespace kovo_server
