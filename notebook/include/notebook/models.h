// Local text-generation models: the built-in catalogue, the shared manager
// of downloads and the active model, and the download task, which resumes a
// partial file with a Range request.
//
// The hub's address and publisher are settings (tests point them at a
// loopback stand-in). Downloads check TLS certificates, accept plain http
// only for loopback hosts, follow redirects only to https, give up when no
// byte arrives for `stall_timeout`, and stop at the next piece after cancel.
//
// Thread safety: the manager's three tables each have their own lock, held
// only for short sections and never two at once. run_model_download blocks.
//
//   auto manager = notebook::open_local_model_manager(data_dir, notebook::model_hub_settings_from_environment());
//   notebook::run_model_download(entry, manager, flag);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace notebook {

struct LocalModelEntry {
  std::string label;
  std::string repository;  // publisher "/" repository name
  std::string file;
  std::string quantization;
  std::string slug;
  std::uint32_t size_mb = 0;
  bool qwen_family = false;
};

struct ModelHubSettings {
  std::string base_url;   // scheme and host, no trailing slash
  std::string publisher;  // owner of the catalogue's repositories
  std::chrono::seconds stall_timeout{60};
};

// "KOVO_MODEL_HUB_URL" and "KOVO_MODEL_HUB_PUBLISHER" when set, else the
// public defaults.
ModelHubSettings model_hub_settings_from_environment();

std::vector<LocalModelEntry> local_llm_catalogue(std::string_view publisher);

struct CatalogueMiss {
  int status = 404;
  std::string text;  // "unknown model: " + the requested file
};
std::variant<LocalModelEntry, CatalogueMiss> find_model_catalog_entry(std::string_view publisher,
                                                                      std::string_view file);

struct DownloadStatus {
  enum class Stage { Downloading, Failed };
  Stage stage = Stage::Downloading;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  std::string error;
};

// {"stage":"downloading","received":n,"total":n|null} or {"stage":"failed","error":"…"}.
std::string download_status_json(const DownloadStatus& status);

struct LocalModelManager {
  std::filesystem::path models_dir;
  std::filesystem::path active_model_path;
  ModelHubSettings hub;

  std::mutex downloads_mu;
  std::map<std::string, DownloadStatus> downloads;
  std::mutex cancel_mu;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> cancel_flags;
  std::mutex active_mu;
  std::optional<std::string> active_model;
};

std::shared_ptr<LocalModelManager> open_local_model_manager(const std::filesystem::path& data_dir,
                                                            ModelHubSettings hub);

// "<stem>.part" beside the final file.
std::filesystem::path partial_model_path(const std::filesystem::path& final_path);

// The download proper and its bookkeeping: on success the file's status is
// removed, on failure it becomes Failed with the error text; the cancel
// flag is removed in both cases. Returns the error text on failure.
std::optional<std::string> run_model_download(const LocalModelEntry& entry, std::shared_ptr<LocalModelManager> manager,
                                              std::shared_ptr<std::atomic<bool>> cancel);

// "404 Not Found" and the like.
std::string status_with_reason(long status);

}  // namespace notebook
