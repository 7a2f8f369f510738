/*
 * Downloads the two files of the static Japanese embedding model into the folder named by
 * DOC_SIMILARITY_MODEL_DIR when either file is missing. ensure_static_jp_model_with retries
 * fetch_once up to kModelFetchAttempts times, doubling the wait between attempts. Each attempt
 * asks the HubFactory for a fresh ModelHub, gets every file in kFiles through it and copies the
 * returned cached path into the folder. HttpModelHub keeps a cache laid out by repo, revision and
 * path. It downloads into a ".part" file and renames it only after both the transfer and the close
 * succeed, so a failed download leaves nothing at the target path. Failures travel as text and are
 * only logged.
 */
#include "model_fetch.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "common/http_client/transfer.h"
#include "common/log/log.h"
#include "common/url/url.h"
#include "run_blocking.h"

namespace kovo_server {

namespace {

constexpr std::string_view kTarget = "kovo_server";
constexpr std::string_view kDefaultHub = "https://huggingface.co";
constexpr std::string_view kStaticJpRepo = "hotchpotch/static-embedding-japanese";
constexpr std::string_view kRevision = "main";
// Used as the transfer's stall_timeout: a download that makes no progress for 60 seconds fails
// that attempt.
constexpr std::chrono::seconds kStall{60};

struct FileRow {
  const char* repo_path;
  const char* local_name;
};
// Each row pairs a path inside the hub repository with the name the file gets in the local folder.
// The existence check in ensure_static_jp_model_with reads rows 0 and 1 directly, so that check
// must change together with this table.
constexpr FileRow kFiles[] = {
    {"0_StaticEmbedding/tokenizer.json", "tokenizer.json"},
    {"0_StaticEmbedding/model.safetensors", "model.safetensors"},
};

struct WriteToFile final : kovo::http::TransferHandler {
  explicit WriteToFile(std::FILE* out) : file(out) {}
  // Returns false when fwrite writes fewer bytes than the chunk holds, for example on a full disk,
  // so a short write reaches the transfer as a failed body write.
  bool on_body(std::string_view chunk) override { return std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size(); }
  std::FILE* file;
};

class HttpModelHub final : public ModelHub {
 public:
  HttpModelHub(std::string base, std::filesystem::path cache) : base_(std::move(base)), cache_(std::move(cache)) {}

  std::variant<std::filesystem::path, std::string> get(const std::string& repo, const std::string& revision,
                                                        const std::string& path) override {
    // Cache layout is cache_/repo/revision/path, e.g.
    // <cache>/hotchpotch/static-embedding-japanese/main/0_StaticEmbedding/tokenizer.json. A
    // regular file already there is returned with no network access, so a cached "main" revision
    // is never checked again.
    const std::filesystem::path target = cache_ / repo / revision / path;
    std::error_code ec;
    if (std::filesystem::is_regular_file(target, ec)) return target;
    // The address check runs only when a download is actually needed; a cache hit returns before
    // it.
    if (!kovo::url::is_https_or_loopback_http(base_)) return std::string("hub address must be https (plain http only to a loopback host)");
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return "cache: " + ec.message();
    // Bytes go to "<target>.part" first, so the target path only appears after a completed
    // transfer and a successful close.
    const std::filesystem::path part = target.string() + ".part";
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (file == nullptr) return std::string("cache: cannot write ") + part.string();
    kovo::http::Easy easy;
    if (!easy.valid()) {
      std::fclose(file);
      return std::string("curl init failed");
    }
    kovo::http::TransferRequest request;
    request.url = base_ + "/" + repo + "/resolve/" + revision + "/" + path;
    request.follow = kovo::http::AutoRedirects{10, "https"};
    // Like curl's fail-on-error option, an HTTP error status fails the transfer instead of being
    // saved as the file's content.
    request.fail_on_http_error = true;
    // A transfer that stalls would otherwise hold the engine task forever.
    request.stall_timeout = kStall;
    WriteToFile sink(file);
    const kovo::http::TransferOutcome done = easy.perform(request, sink);
    // The file is closed whatever the outcome. A failed close, which can mean buffered data never
    // reached the disk, also counts as a failure.
    const bool closed = std::fclose(file) == 0;
    if (!done.ok() || !closed) {
      std::filesystem::remove(part, ec);
      // When both the transfer and the close fail, the transfer's summary is the text reported.
      return !done.ok() ? done.summary : std::string("cache: write failed");
    }
    std::filesystem::rename(part, target, ec);
    // If the rename fails, the ".part" file stays behind; the next download reopens it with "wb",
    // which truncates it.
    if (ec) return "cache: " + ec.message();
    return target;
  }

 private:
  std::string base_;
  std::filesystem::path cache_;
};

// One attempt: both files from the hub into the folder.
std::optional<std::string> fetch_once(const HubFactory& factory, const std::filesystem::path& folder) {
  // A new hub is built for every attempt, so a factory error is reported as that attempt's failure
  // and counts toward the retry limit.
  auto hub = factory();
  if (auto* error = std::get_if<std::string>(&hub)) return "hf-hub API 初期化: " + *error;
  ModelHub& client = *std::get<std::unique_ptr<ModelHub>>(hub);
  // The loop stops at the first file that fails. A file already copied stays in the folder; the
  // next attempt copies it again over itself (overwrite_existing), from the cache when the hub has
  // one.
  for (const FileRow& row : kFiles) {
    auto got = client.get(std::string(kStaticJpRepo), std::string(kRevision), row.repo_path);
    if (auto* error = std::get_if<std::string>(&got)) return std::string("download ") + row.repo_path + ": " + *error;
    std::error_code ec;
    std::filesystem::copy_file(std::get<std::filesystem::path>(got), folder / row.local_name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return std::string("copy ") + row.repo_path + ": " + ec.message();
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<ModelHub> make_http_model_hub(std::string base_url, std::filesystem::path cache_dir) {
  return std::make_unique<HttpModelHub>(std::move(base_url), std::move(cache_dir));
}

std::string model_hub_base_url() {
  // An unset or empty KOVO_MODEL_HUB_URL falls back to the public hub address.
  auto value = unicode_env("KOVO_MODEL_HUB_URL");
  if (value && !value->empty()) return *value;
  return std::string(kDefaultHub);
}

std::filesystem::path model_hub_cache_dir() {
  // Tries XDG_CACHE_HOME, then HOME/.cache, then the system temporary directory; an unset or empty
  // variable is skipped.
  if (auto xdg = unicode_env("XDG_CACHE_HOME"); xdg && !xdg->empty()) return std::filesystem::path(*xdg) / "kovo" / "model-hub";
  if (auto home = unicode_env("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".cache" / "kovo" / "model-hub";
  return std::filesystem::temp_directory_path() / "kovo-model-hub";
}

boost::asio::awaitable<void> ensure_static_jp_model_with(HubFactory hub, RetryWait wait, BlockingPool* pool) {
  auto folder_text = unicode_env("DOC_SIMILARITY_MODEL_DIR");
  // Without DOC_SIMILARITY_MODEL_DIR there is no folder to fill, so nothing is fetched or logged.
  if (!folder_text) co_return;
  const std::filesystem::path folder(*folder_text);
  std::error_code ec;
  // The check is existence only, with no size or content test. An error during the check makes
  // exists report false, which leads to a fetch.
  if (std::filesystem::exists(folder / kFiles[0].local_name, ec) && std::filesystem::exists(folder / kFiles[1].local_name, ec))
    co_return;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    kovo::log::event(kovo::log::Level::Error, kTarget, "doc-similarity: model dir 作成に失敗", {{"error", ec.message(), true}});
    co_return;
  }
  // attempt counts from 1. The loop ends only through co_return: on success, or once attempt
  // reaches kModelFetchAttempts.
  for (unsigned attempt = 1;; ++attempt) {
    kovo::log::event(kovo::log::Level::Info, kTarget, "doc-similarity: static-embedding-japanese モデルを取得します (HuggingFace)...",
                     {{"attempt", std::to_string(attempt)}, {"max", std::to_string(kModelFetchAttempts)}});
    std::optional<std::string> error;
    if (pool) {
      // hub and folder are captured by value, so the task that runs on the pool owns its inputs.
      auto work = [hub, folder] { return fetch_once(hub, folder); };
      auto task = co_await run_blocking(*pool, work);
      // A task that threw or was cancelled becomes an error text. It then uses up an attempt and
      // gets a backoff, the same as a failed fetch.
      error = task.ok() ? task.value()
                        : std::optional<std::string>("fetch task failed: " +
                                                     (task.failed() ? task.failure().description : "cancelled"));
    } else {
      // With no pool, the blocking transfers and copies run on the coroutine's own thread.
      error = fetch_once(hub, folder);
    }
    if (!error) {
      kovo::log::event(kovo::log::Level::Info, kTarget, "doc-similarity: モデル準備完了 (" + folder.string() + ")");
      co_return;
    }
    if (attempt >= kModelFetchAttempts) {
      kovo::log::event(kovo::log::Level::Error, kTarget,
                       "doc-similarity: モデル取得に失敗 (retry 上限)。dummy へは落とさず、engine 構築失敗 → プロセス再起動で再試行されます",
                       {{"error", *error, true}, {"attempt", std::to_string(attempt)}});
      co_return;
    }
    // The wait is 2^attempt seconds: attempt 1 waits 2 s and attempt 5 waits 32 s. Attempt 6 is
    // the last one and returns before any wait.
    const std::uint64_t backoff = std::uint64_t{1} << attempt;
    kovo::log::event(kovo::log::Level::Warn, kTarget, "doc-similarity: モデル取得に失敗。retry します",
                     {{"error", *error, true}, {"attempt", std::to_string(attempt)}, {"backoff_secs", std::to_string(backoff)}});
    co_await wait(std::chrono::seconds(backoff));
  }
}

boost::asio::awaitable<void> ensure_static_jp_model(BlockingPool& pool) {
  HubFactory factory = []() -> std::variant<std::unique_ptr<ModelHub>, std::string> {
    return make_http_model_hub(model_hub_base_url(), model_hub_cache_dir());
  };
  // Passing the pool's address sends each attempt through run_blocking instead of running it
  // inline.
  co_await ensure_static_jp_model_with(std::move(factory), timer_wait(), &pool);
}

}  // namespace kovo_server
