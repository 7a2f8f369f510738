// Box files as local temporary files for ingestion: the download fetcher,
// the private temporary file ("kovo-box-XXXXXX.<ext>", mode 0600, made with
// mkstemps so no other user can read or pre-create it) and the mapping of
// Box client errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "box_client/client.h"
#include "common/result/result.h"

namespace doc_similarity {

struct BoxFetchError {
  enum class Kind { NotFound, Forbidden, RateLimited, Unauthorized, RepresentationPending, Other };
  Kind kind = Kind::Other;
  std::optional<std::uint64_t> retry_after_secs;  // RateLimited
  std::string message;                            // Other
  std::string show() const;
};

// Deletes its file when released.
class BoxTempFile {
 public:
  explicit BoxTempFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~BoxTempFile();
  BoxTempFile(const BoxTempFile&) = delete;
  BoxTempFile& operator=(const BoxTempFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file, or "create temp file: " and the system's reason.
kovo::Result<std::unique_ptr<BoxTempFile>, std::string> create_box_temp_file(std::string_view name);
BoxFetchError to_box_fetch_error(const kovo::box::BoxError& error);

class BoxFetcher {
 public:
  virtual ~BoxFetcher() = default;
  virtual kovo::Result<std::unique_ptr<BoxTempFile>, BoxFetchError> fetch(const kovo::box::BoxClient& client,
                                                                          const std::string& file_id,
                                                                          const std::string& file_name) = 0;
};

class DownloadFetcher final : public BoxFetcher {
 public:
  kovo::Result<std::unique_ptr<BoxTempFile>, BoxFetchError> fetch(const kovo::box::BoxClient& client,
                                                                  const std::string& file_id,
                                                                  const std::string& file_name) override;
};

// Box's extracted-text rendition as a ".txt" file, waiting with doubling
// delays while Box still produces it; a plain download whenever Box has no
// usable text.
class ExtractedTextFetcher final : public BoxFetcher {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  ExtractedTextFetcher(std::chrono::milliseconds initial_delay, std::chrono::milliseconds max_delay,
                       std::uint32_t max_attempts, Sleep sleep = {});
  kovo::Result<std::unique_ptr<BoxTempFile>, BoxFetchError> fetch(const kovo::box::BoxClient& client,
                                                                  const std::string& file_id,
                                                                  const std::string& file_name) override;

 private:
  std::chrono::milliseconds initial_delay_, max_delay_;
  std::uint32_t max_attempts_;
  Sleep sleep_;
};

}  // namespace doc_similarity
