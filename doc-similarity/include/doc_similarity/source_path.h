// Vetting of folder paths before they are indexed: relative paths, system
// folders and whole drives are refused, network shares pass with a warning.
// Purely textual: the file system is never touched.
//
//   auto verdict = doc_similarity::validate_source_path("/home/me/docs");
//   if (verdict.kind == SourcePathVerdict::Kind::Rejected) report(verdict.message);
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace doc_similarity {

struct SourcePathVerdict {
  enum class Kind { Accepted, Warning, Rejected };
  Kind kind = Kind::Accepted;
  std::string_view message;  // one of the fixed texts; empty for Accepted
};

inline constexpr std::string_view kRelativePath = "relative paths are not allowed";
inline constexpr std::string_view kSystemDirectory = "system directory is not indexable";
inline constexpr std::string_view kDriveRoot = "drive root is too broad";
inline constexpr std::string_view kNetworkShare = "network share (UNC) — operations may be slow or blocked";

SourcePathVerdict validate_source_path(std::string_view path);
bool same_path_ignoring_case(const std::optional<std::filesystem::path>& a,
                             const std::optional<std::filesystem::path>& b);
bool has_allowed_extension(const std::filesystem::path& path, std::span<const std::string> extensions);

}  // namespace doc_similarity
