// Planning of the Box sources of a run, listed Box files, and the decision
// whether a listed file must be fetched again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "box_client/model.h"
#include "doc_similarity/box_catalog.h"
#include "doc_similarity/config.h"

namespace doc_similarity {

// The settings of one Box source for a run: the folder to list, the extensions to admit, whether
// subfolders are walked and how files are fetched; plan_box_source yields one from an IndexSource
// and the configuration, or nothing.
struct BoxSourcePlan {
  std::string folder_id;
  std::vector<std::string> extensions;
  bool recursive = true;
  FetchStrategy fetch_strategy = FetchStrategy::Download;
};

// One file as a Box folder listing gives it; the size, version id, SHA-1 and modification time are
// optional because they may be absent.
struct ListedBoxFile {
  std::optional<std::uint64_t> size;
  std::string box_file_id;
  std::string name;
  std::string box_path;
  std::optional<std::string> file_version_id;
  std::optional<std::string> sha1;
  std::optional<std::string> modified_at;
};

// Reindex, UpToDate and VersionOnly are the three answers of decide_box_file_change; their
// defaulted equality lets answers be compared as values.
struct Reindex {
  bool operator==(const Reindex&) const = default;
};
struct UpToDate {
  bool operator==(const UpToDate&) const = default;
};
// Carries the listed version id that the catalog record is to take.
struct VersionOnly {
  std::string file_version_id;
  bool operator==(const VersionOnly&) const = default;
};
using BoxFileChange = std::variant<Reindex, UpToDate, VersionOnly>;

std::optional<BoxSourcePlan> plan_box_source(const IndexSource& source, const IndexConfig& config);
ListedBoxFile listed_box_file_from_entry(kovo::box::BoxMiniItemEntry entry);
// The catalog record is optional, so the decision also covers a listed file that has no record.
BoxFileChange decide_box_file_change(const std::optional<BoxCatalogRecord>& record, const ListedBoxFile& listed);

}  // namespace doc_similarity
