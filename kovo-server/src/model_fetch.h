#pragma once
// The static Japanese embedding model in DOC_SIMILARITY_MODEL_DIR: when
// "tokenizer.json" or "model.safetensors" is missing, both are fetched from
// the model hub (six attempts, waits of 2, 4, 8, 16 and 32 seconds) through
// a download client with a local cache, and copied into the folder. The
// outcome is only logged; the engine build that follows finds the files or
// fails.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "engine_init.h"
#include "kovo_server/blocking_pool.h"

namespace kovo_server {

inline constexpr unsigned kModelFetchAttempts = 6;

// The model hub: a file of a repository at a revision, as a local path in
// the client's cache (downloaded first when not cached), or the error text.
class ModelHub {
 public:
  virtual ~ModelHub() = default;
  virtual std::variant<std::filesystem::path, std::string> get(const std::string& repo, const std::string& revision,
                                                                const std::string& path) = 0;
};

// Over HTTPS (TLS verified) at `base_url` ("<base>/<repo>/resolve/<revision>/<path>"),
// caching under `cache_dir`; a transfer that stalls for 60 s fails.
std::unique_ptr<ModelHub> make_http_model_hub(std::string base_url, std::filesystem::path cache_dir);

// The hub's address (KOVO_MODEL_HUB_URL, else the public hub) and cache
// folder (${XDG_CACHE_HOME:-~/.cache}/kovo/model-hub).
std::string model_hub_base_url();
std::filesystem::path model_hub_cache_dir();

// Creates a hub client for one attempt, or the error text.
using HubFactory = std::function<std::variant<std::unique_ptr<ModelHub>, std::string>()>;

// The fetch with its parts replaceable (tests use a loopback hub and a
// virtual wait). The transfers and copies run on `pool` when given.
boost::asio::awaitable<void> ensure_static_jp_model_with(HubFactory hub, RetryWait wait, BlockingPool* pool = nullptr);
// With the HTTP hub and the runtime's timer.
boost::asio::awaitable<void> ensure_static_jp_model(BlockingPool& pool);

}  // namespace kovo_server
