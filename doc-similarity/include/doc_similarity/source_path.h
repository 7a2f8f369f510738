// Vetting of folder paths before they are indexed (relative paths, system
// folders and whole drives are refused, network shares pass with a warning),
// and the two path predicates of the similarity index. Purely textual: the
// file system is never touched.
//
//   auto verdict = doc_similarity::validate_source_path("/home/me/docs");
//   if (verdict.kind == SourcePathVerdict::Kind::Rejected) report(verdict.message);
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvane_ingest/source_policy.h"

namespace doc_similarity {

// The policy itself lives with ingestion, which both the index and the
// notebooks go through.
using orvane::kDriveRoot;
using orvane::kNetworkShare;
using orvane::kRelativePath;
using orvane::kSystemDirectory;
using orvane::SourcePathVerdict;
using orvane::validate_source_path;

bool same_path_ignoring_case(const std::optional<std::filesystem::path>& a,
                             const std::optional<std::filesystem::path>& b);
bool has_allowed_extension(const std::filesystem::path& path, std::span<const std::string> extensions);

}  // namespace doc_similarity
