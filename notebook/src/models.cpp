/*
 * Downloads local LLM model files from a model hub into data_dir/models and lists the catalogue of
 * files that can be fetched. Hub settings come from the environment. The manager holds the active
 * model file name, per-file download status and per-file cancel flags, each of the two maps under
 * its own mutex. run_model_download drives one download: it streams into a .part file, resumes
 * from that file's size with a Range request, renames it to the final name on success, and then
 * records the failure or clears the status and its own cancel flag. Callers read the status as
 * JSON from download_status_json.
 */
#include "notebook/models.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/http_client/transfer.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/url/url.h"
#include "kovo_unicode/utf.h"

namespace notebook {

namespace fs = std::filesystem;

namespace {

// Used when KOVO_MODEL_HUB_URL is unset, empty or not valid UTF-8.
constexpr std::string_view kDefaultHubBase = "https://huggingface.co";
constexpr std::string_view kDefaultPublisher = "unsloth";
// Progress is published after 100 ms or after 1 MiB received, whichever comes first.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr std::uint64_t kProgressBytes = 1024 * 1024;
constexpr std::chrono::seconds kConnectTimeout{30};
constexpr long kMostRedirects = 10;

// Shape of active-model.json: only file is read, and other keys are skipped.
struct ActiveModelFile {
  std::string file;
};

const kovo::json::Record<ActiveModelFile>& json_record(kovo::json::Tag<ActiveModelFile>) {
  using kovo::json::field;
  static const kovo::json::Record<ActiveModelFile> r("ActiveModelFile", {field<&ActiveModelFile::file>("file")});
  return r;
}

// Returns the variable, or fallback when it is unset, empty or not valid UTF-8. All trailing
// slashes are removed, so joining with / later gives exactly one slash.
std::string env_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !kovo::unicode::is_valid_utf8(value)) return std::string(fallback);
  std::string text(value);
  while (text.ends_with('/')) text.pop_back();
  return text;
}

// Replaces a file's status under downloads_mu; the transfer calls this from its body callback
// while bytes arrive.
void set_status(LocalModelManager& manager, const std::string& file, DownloadStatus status) {
  std::lock_guard lock(manager.downloads_mu);
  manager.downloads[file] = std::move(status);
}

// Receives one download's body and writes it to the partial file. The file is opened when the
// first piece of a success response arrives, or after the transfer for an empty success: appending
// for a 206 resume, truncating otherwise. Error bodies are read and dropped. download reads the
// flags set here after perform returns to choose its message.
struct Transfer final : kovo::http::TransferHandler {
  LocalModelManager* manager = nullptr;
  const std::string* file = nullptr;
  fs::path partial;
  std::uint64_t offset = 0;
  std::atomic<bool>* cancel = nullptr;
  const kovo::http::Easy* easy = nullptr;

  bool begun = false;
  bool refused = false;  // a non-success head: its body is not stored
  bool cancelled = false;
  std::string write_error;
  // Owned here and closed by the destructor, unless download has already closed it and set it to
  // null.
  std::FILE* out = nullptr;
  std::uint64_t received = 0;
  // Full file size when the server sent a length; on a resume, that length plus offset.
  std::optional<std::uint64_t> total;
  // Throttling state for progress updates, reset in begin.
  std::chrono::steady_clock::time_point last_progress;
  std::uint64_t last_progress_bytes = 0;

  ~Transfer() {
    if (out) std::fclose(out);
  }

  // Runs once the final response's head is in and it is a success.
  bool begin(long status) {
    begun = true;
    const std::optional<std::uint64_t> length = easy->content_length();
    // Appending is right only when the server honoured the range with 206; a 200 answer to a range
    // request carries the whole file, so it is written from the start.
    const bool resume = status == 206 && offset > 0;
    out = std::fopen(partial.c_str(), resume ? "ab" : "wb");
    if (!out) {
      write_error = std::error_code(errno, std::generic_category()).message();
      return false;
    }
    // Pieces go straight to the file: what arrived is on disk for a resume.
    std::setvbuf(out, nullptr, _IONBF, 0);
    // received counts the whole file, so a resume from 10 MB shows 15 MB after a 5 MB piece.
    received = resume ? offset : 0;
    // For example, resuming at 300 bytes with a Content-Length of 700 gives a total of 1000.
    if (length) total = *length + (resume ? offset : 0);
    last_progress = std::chrono::steady_clock::now();
    last_progress_bytes = 0;
    return true;
  }

  // A piece that has arrived is stored before the cancel flag is looked at;
  // the progress callback sees the flag between pieces.
  bool on_body(std::string_view piece) override {
    const char* data = piece.data();
    const std::size_t size = piece.size();
    // The response is judged on its first body piece, because by then the final response code is
    // known.
    if (!begun) {
      const long status = easy->response_code();
      if (status < 200 || status > 299) {
        refused = true;
        return true;  // an error page: read and dropped
      }
      // Returning false stops the transfer, and write_error holds the reason.
      if (!begin(status)) return false;
    }
    if (refused) return true;
    if (std::fwrite(data, 1, size, out) != size) {
      write_error = "write failed";
      return false;
    }
    // The piece is counted even if a cancel follows, so received matches what is on disk.
    received += size;
    if (cancel->load()) {
      cancelled = true;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    // Status is published when either limit is reached.
    if (now - last_progress >= kProgressInterval || received - last_progress_bytes >= kProgressBytes) {
      set_status(*manager, *file, {DownloadStatus::Stage::Downloading, received, total, {}});
      last_progress = now;
      last_progress_bytes = received;
    }
    return true;
  }

  // Also asked while no byte arrives, so a cancel is seen during a stall.
  bool keep_going() override {
    if (cancel->load()) {
      cancelled = true;
      return false;
    }
    return true;
  }
};

// Downloads one catalogue file; returns an error message, or nothing on success. If the final file
// already exists, any leftover partial is removed first. A partial that is still present sets the
// resume offset to its size.
std::optional<std::string> download(const LocalModelEntry& entry, LocalModelManager& manager,
                                    std::atomic<bool>& cancel) {
  std::error_code ec;
  const fs::path final_path = manager.models_dir / entry.file;
  fs::create_directories(final_path.parent_path(), ec);
  if (ec) return ec.message();
  // The file is fetched from the main revision of entry.repository under the hub base URL.
  const std::string url = manager.hub.base_url + "/" + entry.repository + "/resolve/main/" + entry.file + "?download=true";
  // Checked on the built URL, so a hub setting from the environment that is neither https nor http
  // to a loopback host is refused here.
  if (!kovo::url::is_https_or_loopback_http(url)) return "refused address (https only, or http to a loopback host): " + url;
  const fs::path partial = partial_model_path(final_path);
  // With the final file already present, a leftover partial is removed, so the new download starts
  // at zero.
  if (fs::is_regular_file(final_path, ec)) fs::remove(partial, ec);
  std::uint64_t offset = 0;
  // The partial's size is the resume point. If its size cannot be read, the offset stays 0 and the
  // wb open in begin truncates the file.
  if (fs::is_regular_file(partial, ec)) {
    const auto size = fs::file_size(partial, ec);
    if (!ec) offset = size;
  }

  kovo::http::Easy easy;
  if (!easy.valid()) return "could not create an HTTP client";
  Transfer t;
  t.manager = &manager;
  t.file = &entry.file;
  t.partial = partial;
  t.offset = offset;
  t.cancel = &cancel;
  t.easy = &easy;
  kovo::http::TransferRequest request;
  request.url = url;
  // Up to kMostRedirects redirects are followed, to https targets only.
  request.follow = kovo::http::AutoRedirects{kMostRedirects, "https"};
  request.proxy = kovo::http::ProxyUse::kDirectToLoopback;
  request.connect_timeout = kConnectTimeout;
  // A hub that stops sending leaves the download failed instead of hanging.
  request.stall_timeout = manager.hub.stall_timeout;
  request.watch_progress = true;
  // An open-ended Range from offset, for example bytes 4096 onward when the partial holds 4096
  // bytes.
  if (offset > 0) request.range = std::to_string(offset) + "-";
  const kovo::http::TransferOutcome done = easy.perform(request, t);
  const long status = done.status;

  // Order matters here: a cancel is reported before a write error or a transport failure. A
  // refused response is not treated as a transport failure, so its status is reported below.
  if (t.cancelled) return "cancelled";
  if (!t.write_error.empty()) return t.write_error;
  if (!done.ok() && !t.refused) return done.detail;
  // A 416 with a partial means the partial no longer fits the remote file, so the partial is
  // closed and removed and the next try starts from zero.
  if (status == 416 && offset > 0) {
    if (t.out) {
      std::fclose(t.out);
      t.out = nullptr;
    }
    fs::remove(partial, ec);
    return "resume failed (416); please retry";
  }
  // For example, a 404 gives HTTP 404 Not Found followed by the URL.
  if (status < 200 || status > 299) return "HTTP " + status_with_reason(status) + " — " + url;
  // A success with no body never reached on_body, so the empty file is created here.
  if (!t.begun && !t.begin(status)) return t.write_error;  // a success with an empty body
  // Flush and close are both checked, because a failed close can lose written data; t.out is
  // cleared so the destructor does not close it again.
  if (std::fflush(t.out) != 0 || std::fclose(t.out) != 0) {
    t.out = nullptr;
    return "write failed";
  }
  t.out = nullptr;
  // The rename happens only after a clean close, so the final name never holds a partial file.
  fs::rename(partial, final_path, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace

// Each setting comes from its variable when usable, otherwise from the default.
ModelHubSettings model_hub_settings_from_environment() {
  ModelHubSettings s;
  s.base_url = env_or("KOVO_MODEL_HUB_URL", kDefaultHubBase);
  s.publisher = env_or("KOVO_MODEL_HUB_PUBLISHER", kDefaultPublisher);
  return s;
}

// Repository names are publisher/..., while the file names are fixed, so the publisher setting
// changes only where the files are fetched from.
std::vector<LocalModelEntry> local_llm_catalogue(std::string_view publisher) {
  const std::string owner = std::string(publisher) + "/";
  return {
      {"Gemma 4 E2B (IQ4_XS)", owner + "gemma-4-E2B-it-GGUF", "gemma-4-E2B-it-IQ4_XS.gguf", "IQ4_XS", "gemma-4-E2B",
       2100, false},
      {"Gemma 4 E2B QAT (Q4_K_XL)", owner + "gemma-4-E2B-it-qat-GGUF", "gemma-4-E2B-it-qat-UD-Q4_K_XL.gguf",
       "UD-Q4_K_XL", "gemma-4-E2B-qat", 2499, false},
      {"Gemma 4 E4B QAT (Q4_K_XL)", owner + "gemma-4-E4B-it-qat-GGUF", "gemma-4-E4B-it-qat-UD-Q4_K_XL.gguf",
       "UD-Q4_K_XL", "gemma-4-E4B-qat", 4020, false},
      {"Gemma 4 12B QAT (Q4_K_XL)", owner + "gemma-4-12B-it-qat-GGUF", "gemma-4-12B-it-qat-UD-Q4_K_XL.gguf",
       "UD-Q4_K_XL", "gemma-4-12B-qat", 6405, false},
  };
}

// Searches the catalogue built for publisher by exact file name; a miss carries status 404 and a
// message.
std::variant<LocalModelEntry, CatalogueMiss> find_model_catalog_entry(std::string_view publisher,
                                                                      std::string_view file) {
  for (auto& entry : local_llm_catalogue(publisher)) {
    if (entry.file == file) return entry;
  }
  return CatalogueMiss{404, "unknown model: " + std::string(file)};
}

// A downloading status gives stage, received and total, with null total when the size is unknown;
// every other stage is written as failed with its error.
std::string download_status_json(const DownloadStatus& status) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  if (status.stage == DownloadStatus::Stage::Downloading) {
    w.key("stage");
    w.string("downloading");
    w.key("received");
    w.unsigned_integer(status.received);
    w.key("total");
    if (status.total) {
      w.unsigned_integer(*status.total);
    } else {
      w.null();
    }
  } else {
    w.key("stage");
    w.string("failed");
    w.key("error");
    w.string(status.error);
  }
  w.end_object();
  return out;
}

// Sets the paths and hub settings, then reads the active model name if active-model.json opens,
// reads cleanly, is valid UTF-8 and decodes. Any failure leaves active_model as constructed, so a
// damaged file is ignored rather than reported.
std::shared_ptr<LocalModelManager> open_local_model_manager(const fs::path& data_dir, ModelHubSettings hub) {
  auto manager = std::make_shared<LocalModelManager>();
  manager->models_dir = data_dir / "models";
  manager->active_model_path = manager->models_dir / "active-model.json";
  manager->hub = std::move(hub);
  std::ifstream in(manager->active_model_path, std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.bad() && kovo::unicode::is_valid_utf8(text)) {
      kovo::json::DecodeOptions options;
      options.skip_unknown_at_any_depth = true;
      auto parsed = kovo::json::decode<ActiveModelFile>(text, options);
      if (parsed) manager->active_model = parsed.value().file;
    }
  }
  return manager;
}

// The partial sits beside the final file with its extension replaced: model.gguf gives model.part.
fs::path partial_model_path(const fs::path& final_path) {
  fs::path partial = final_path;
  partial.replace_extension("part");
  return partial;
}

// Runs one download to completion and records the outcome. A failure becomes a Failed status with
// the message and zero counts; a success removes the status entry. The cancel flag entry is
// removed only if it is still this download's flag.
std::optional<std::string> run_model_download(const LocalModelEntry& entry, std::shared_ptr<LocalModelManager> manager,
                                              std::shared_ptr<std::atomic<bool>> cancel) {
  std::optional<std::string> error = download(entry, *manager, *cancel);
  {
    std::lock_guard lock(manager->downloads_mu);
    if (error) {
      manager->downloads[entry.file] = DownloadStatus{DownloadStatus::Stage::Failed, 0, std::nullopt, *error};
    } else {
      manager->downloads.erase(entry.file);
    }
  }
  {
    std::lock_guard lock(manager->cancel_mu);
    // A newer download of the same file has its own flag: leave that one.
    auto it = manager->cancel_flags.find(entry.file);
    if (it != manager->cancel_flags.end() && it->second == cancel) manager->cancel_flags.erase(it);
  }
  return error;
}

// Adds the reason phrase when the code is in the table: 416 gives 416 Range Not Satisfiable, while
// a code not listed gives just the number.
std::string status_with_reason(long status) {
  static const std::map<long, std::string_view> kReasons = {
      {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {416, "Range Not Satisfiable"}, {429, "Too Many Requests"}, {500, "Internal Server Error"},
      {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}};
  auto it = kReasons.find(status);
  return std::to_string(status) + (it == kReasons.end() ? std::string() : " " + std::string(it->second));
}

}  // namespace notebook
