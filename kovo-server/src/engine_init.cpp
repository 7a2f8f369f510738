/*
 * Builds the document-similarity engine from environment settings and keeps retrying in the
 * background until the engine slot holds one. When all four DOC_SIMILARITY_* paths are set, it
 * opens the persistent static-jp store. It wipes the index files first when asked to or when the
 * stored model descriptor differs. When any path is missing, the normal build falls back to a
 * dummy engine, while a forced wipe fails. The background task runs each attempt under build_mu,
 * on the blocking pool when one is given, logs each failure and waits kEngineRetry before the next
 * try.
 */
#include "engine_init.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <cstdlib>
#include <limits>

#include "common/log/log.h"
#include "doc_similarity/wipe.h"
#include "kovo_unicode/utf.h"
#include "run_blocking.h"

namespace kovo_server {

namespace {
constexpr std::string_view kTarget = "kovo_server";
}

// An unset variable and a value that is not valid UTF-8 both come back empty, so invalid text is
// handled as if the variable were unset.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!kovo::unicode::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Accepts an optional "+" and then digits only. "+256" gives 256, while "", "-1", "25a" and " 8"
// give kDefaultEmbeddingDim.
std::size_t parse_embedding_dim(std::optional<std::string_view> text) {
  if (!text) return kDefaultEmbeddingDim;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return kDefaultEmbeddingDim;
  for (char c : digits)
    if (c < '0' || c > '9') return kDefaultEmbeddingDim;
  std::size_t value = 0;
  // The loop has already rejected every non-digit, so from_chars fails here only when the number
  // overflows size_t, and that also yields the default.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return kDefaultEmbeddingDim;
  return value;
}

std::size_t doc_similarity_dim() {
  auto text = unicode_env("DOC_SIMILARITY_DIM");
  return parse_embedding_dim(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

// This descriptor is what active_model_changed compares with the stored metadata. The directory
// path is run through sanitize_utf8 so that the descriptor always holds UTF-8 text.
doc_similarity::ModelDescriptor static_jp_model_descriptor(const std::filesystem::path& model_dir, std::size_t dim) {
  return {"static-embedding-japanese", kovo::unicode::sanitize_utf8(model_dir.native()), dim};
}

namespace {

struct StaticSettings {
  std::string model_dir, db_path, cache_path, meta_path;
};

// The four settings of the persistent engine, or nothing when one is missing.
std::optional<StaticSettings> static_settings() {
  // Each lookup runs only when the previous one was found, so the first missing variable ends the
  // chain and the result is nothing.
  auto model_dir = unicode_env("DOC_SIMILARITY_MODEL_DIR");
  auto db_path = model_dir ? unicode_env("DOC_SIMILARITY_DB_PATH") : std::nullopt;
  auto cache_path = db_path ? unicode_env("DOC_SIMILARITY_CACHE_PATH") : std::nullopt;
  auto meta_path = cache_path ? unicode_env("DOC_SIMILARITY_MODEL_META_PATH") : std::nullopt;
  if (!meta_path) return std::nullopt;
  return StaticSettings{*model_dir, *db_path, *cache_path, *meta_path};
}

EngineBuildError build_failed(std::string text) { return {EngineBuildError::Kind::BuildFailed, std::move(text)}; }

// Deletes the index files, opens the store over the loaded model.
EngineBuildResult wipe_and_open(const StaticSettings& settings, std::shared_ptr<orvane::Embedder> embedder,
                                std::size_t dim, const doc_similarity::ModelDescriptor& descriptor, bool force_wipe) {
  kovo::log::event(kovo::log::Level::Warn, kTarget, "doc-similarity: wiping index artifacts before rebuild",
                   {{"force_wipe", force_wipe ? "true" : "false"}});
  // remove_index_artifacts returns error text, or nothing on success. A failed wipe returns before
  // the store is opened.
  if (auto error = doc_similarity::remove_index_artifacts(settings.db_path, settings.cache_path))
    return build_failed("wipe failed: " + *error);
  auto opened = doc_similarity::open_doc_similarity_store_with(std::move(embedder), settings.db_path, dim,
                                                               settings.cache_path, settings.meta_path, descriptor);
  if (auto* error = std::get_if<std::string>(&opened)) return build_failed("static-jp init failed: " + *error);
  kovo::log::event(kovo::log::Level::Info, kTarget,
                   "doc-similarity: static-jp engine initialized (dim=" + std::to_string(dim) + ")");
  return std::get<std::shared_ptr<doc_similarity::DocSimilarityEngine>>(std::move(opened));
}

}  // namespace

// Loads the embedder here, before the returned step deletes anything, so a model that fails to
// load leaves the existing index files untouched. Missing settings give ForceWipeUnsupported
// rather than the dummy fallback.
kovo::Result<RebuildStep, EngineBuildError> prepare_doc_similarity_rebuild() {
  auto settings = static_settings();
  if (!settings) return EngineBuildError{EngineBuildError::Kind::ForceWipeUnsupported, {}};
  const std::size_t dim = doc_similarity_dim();
  auto embedder = doc_similarity::load_static_jp_embedder(settings->model_dir, dim);
  if (auto* error = std::get_if<std::string>(&embedder)) return build_failed("static-jp init failed: " + *error);
  // The step owns copies of the settings, the loaded embedder and dim, so it can run later without
  // reading the environment again. It always wipes with force_wipe true.
  RebuildStep step = [settings = *settings, embedder = std::get<0>(std::move(embedder)), dim]() {
    return wipe_and_open(settings, embedder, dim, static_jp_model_descriptor(settings.model_dir, dim), true);
  };
  return step;
}

// With force_wipe, preparing and wiping run back to back. Without it, the choice runs in order:
// missing settings give the dummy engine, a changed model descriptor gives a wipe, and otherwise
// the existing store is opened.
EngineBuildResult build_doc_similarity_engine(bool force_wipe) {
  if (force_wipe) {
    auto prepared = prepare_doc_similarity_rebuild();
    if (!prepared.ok()) return prepared.error();
    return prepared.value()();
  }
  auto settings = static_settings();
  if (!settings) {
    kovo::log::event(kovo::log::Level::Warn, kTarget, "doc-similarity: falling back to dummy engine (test/dev mode)");
    auto dummy = doc_similarity::build_dummy_engine(kDummyEngineDim);
    if (auto* error = std::get_if<std::string>(&dummy)) return build_failed(*error);
    return std::get<std::shared_ptr<doc_similarity::DocSimilarityEngine>>(std::move(dummy));
  }
  const std::size_t dim = doc_similarity_dim();
  const doc_similarity::ModelDescriptor descriptor = static_jp_model_descriptor(settings->model_dir, dim);
  auto changed = doc_similarity::active_model_changed(settings->meta_path, descriptor);
  if (auto* error = std::get_if<std::string>(&changed)) return build_failed("model bump check failed: " + *error);
  // A model change wipes with force_wipe false, which shows in the wipe's log field. The embedder
  // is loaded before the wipe, so a model that fails to load keeps the old files.
  if (std::get<bool>(changed)) {
    auto embedder = doc_similarity::load_static_jp_embedder(settings->model_dir, dim);
    if (auto* error = std::get_if<std::string>(&embedder)) return build_failed("static-jp init failed: " + *error);
    return wipe_and_open(*settings, std::get<0>(std::move(embedder)), dim, descriptor, false);
  }
  // The unchanged-model path hands the model directory to open_doc_similarity_store instead of a
  // preloaded embedder.
  auto opened = doc_similarity::open_doc_similarity_store(settings->model_dir, settings->db_path, dim,
                                                          settings->cache_path, settings->meta_path, descriptor);
  if (auto* error = std::get_if<std::string>(&opened)) return build_failed("static-jp init failed: " + *error);
  kovo::log::event(kovo::log::Level::Info, kTarget,
                   "doc-similarity: static-jp engine initialized (dim=" + std::to_string(dim) + ")");
  return std::get<std::shared_ptr<doc_similarity::DocSimilarityEngine>>(std::move(opened));
}

// Suspends the calling coroutine on a steady timer bound to its own executor for the given
// duration.
RetryWait timer_wait() {
  return [](std::chrono::seconds duration) -> boost::asio::awaitable<void> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
    co_await timer.async_wait(boost::asio::use_awaitable);
  };
}

// There is no limit on tries. Each failure is logged at Error with failure_message and the error
// text, then waits kEngineRetry, and the loop ends only when an attempt returns no failure.
boost::asio::awaitable<void> retry_engine_until_built(EngineAttempt attempt, std::string failure_message,
                                                      RetryWait wait) {
  for (;;) {
    std::optional<std::string> failure = co_await attempt();
    if (!failure) co_return;
    kovo::log::event(kovo::log::Level::Error, kTarget, failure_message, {{"error", *failure, true}});
    failure.reset();
    co_await wait(kEngineRetry);
  }
}

boost::asio::awaitable<void> doc_similarity_engine_task(SharedDocSimilarityState state,
                                                        std::function<boost::asio::awaitable<void>()> fetch_model,
                                                        RetryWait wait, BlockingPool* pool) {
  // Each attempt awaits fetch_model first when one is given, so a model fetch is repeated along
  // with each build retry.
  EngineAttempt attempt = [state, fetch_model, pool]() -> boost::asio::awaitable<std::optional<std::string>> {
    if (fetch_model) co_await fetch_model();
    auto build = [state]() -> std::optional<std::string> {
      // The lock is held across both the builder call and fill_if_empty, so a wipe cannot slip in
      // between building an engine and storing it.
      std::lock_guard serialised(state->build_mu);
      EngineBuildResult built = state->engine_builder(false);
      if (!built.ok()) return built.error().show();
      // A full wipe that ran between two tries has already put its own
      // engine in (builds and wipes hold build_mu, so they never overlap).
      if (state->engine.fill_if_empty(std::move(built).value()))
        kovo::log::event(kovo::log::Level::Info, kTarget, "doc-similarity: engine 準備完了 (バックグラウンド初期化)");
      return std::nullopt;
    };
    // Without a pool, the build runs inline and blocks the thread that runs this coroutine.
    if (!pool) co_return build();
    auto task = co_await run_blocking(*pool, build);
    // A blocking task that failed or was cancelled counts as a failed attempt with its own text
    // and is retried like a build error.
    if (task.ok()) co_return task.value();
    co_return "engine build task failed: " + (task.failed() ? task.failure().description : std::string("cancelled"));
  };
  co_await retry_engine_until_built(std::move(attempt), "doc-similarity: engine 初期化に失敗。30秒後に再試行します",
                                    std::move(wait));
}

}  // namespace kovo_server
