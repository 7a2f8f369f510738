// The similarity index configuration (the folders to index) and the record
// of the embedding model the index was built with, as JSON files.
//
// Both files are written pretty-printed to a temporary file beside the
// target ("<stem>.json.tmp"), flushed to the disk and renamed over it, so a
// reader, a killed process or a power cut never leaves a half-written file;
// saves of one file from several threads take turns. The older configuration shape ("folders") is still
// read and turned into the current one ("sources"); it is never written.
//
//   auto config = doc_similarity::load_index_config(path);
//   if (!config) config = doc_similarity::IndexConfig{};  // start-up rule
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result/result.h"
#include "doc_similarity/errors.h"

namespace doc_similarity {

template <class T>
using ConfigResult = kovo::Result<T, ConfigError>;

enum class FetchStrategy { Download, ExtractedText };

struct LocalSource {
  std::string path;
};
struct BoxSource {
  std::string box_folder_id;
  std::string box_folder_name;
  bool recursive = true;
  std::vector<std::string> extensions;
  FetchStrategy fetch_strategy = FetchStrategy::Download;
};
using IndexSource = std::variant<LocalSource, BoxSource>;

struct IndexConfig {
  std::vector<IndexSource> sources;
  bool enabled = false;
  std::uint32_t interval_mins = 360;
  std::vector<std::string> extensions;
};

struct ModelDescriptor {
  std::string name;
  std::string version;
  std::uint64_t dim = 0;
  bool operator==(const ModelDescriptor&) const = default;
};

struct ActiveModel {
  ModelDescriptor model;
  std::uint64_t recorded_at = 0;
};

ConfigResult<IndexConfig> load_index_config(const std::filesystem::path& path);
std::optional<ConfigError> save_index_config(const IndexConfig& config, const std::filesystem::path& path);
std::vector<const std::string*> local_folder_paths(const IndexConfig& config);
std::vector<const BoxSource*> box_sources(const IndexConfig& config);

ConfigResult<std::optional<ActiveModel>> load_active_model(const std::filesystem::path& path);
std::optional<ConfigError> save_active_model(const std::filesystem::path& path, const ModelDescriptor& model);

// A request body that is no configuration: `syntax` when it is not JSON at
// all (the text is the reader's), else the untagged-shape text.
struct ConfigBodyError {
  bool syntax = false;
  std::string text;
};
// The body of a configuration update: the current shape, else the older one.
kovo::Result<IndexConfig, ConfigBodyError> parse_index_config_body(std::string_view body);

// The text save_index_config writes.
std::string index_config_json(const IndexConfig& config);
// "<target without its last extension>.json.tmp".
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

}  // namespace doc_similarity
