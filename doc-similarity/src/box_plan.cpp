/*
 * Turns a configured Box source into the plan an indexing pass follows and flattens a listing
 * entry into a ListedBoxFile. It also decides, from a catalog row and a fresh listing, whether a
 * file is current, needs only its new version recorded, or must be reindexed.
 */
#include "doc_similarity/box_plan.h"

#include "doc_similarity/index_job.h"
#include "orvane_core/text.h"

namespace doc_similarity {

// Returns nullopt for sources that are not Box. Extensions come from the source's own list, else
// the config-wide list, else the defaults, and each is lower-cased to suit has_allowed_extension.
std::optional<BoxSourcePlan> plan_box_source(const IndexSource& source, const IndexConfig& config) {
  const auto* box = std::get_if<BoxSource>(&source);
  if (!box) return std::nullopt;
  const std::vector<std::string> chosen =
      !box->extensions.empty() ? box->extensions
                               : (!config.extensions.empty() ? config.extensions : default_index_extensions());
  BoxSourcePlan plan;
  plan.folder_id = box->box_folder_id;
  for (const std::string& e : chosen) plan.extensions.push_back(orvane::to_lower_full(e));
  plan.recursive = box->recursive;
  plan.fetch_strategy = box->fetch_strategy;
  return plan;
}

// The path joins the path_collection names with '/', so entries "All Files" and "Reports" give
// "All Files/Reports"; with no collection it stays empty.
ListedBoxFile listed_box_file_from_entry(kovo::box::BoxMiniItemEntry entry) {
  ListedBoxFile out;
  out.size = entry.size;
  out.box_file_id = std::move(entry.id);
  out.name = std::move(entry.name);
  if (entry.path_collection) {
    for (std::size_t i = 0; i < entry.path_collection->entries.size(); ++i) {
      if (i > 0) out.box_path += '/';
      out.box_path += entry.path_collection->entries[i].name;
    }
  }
  if (entry.file_version) out.file_version_id = std::move(entry.file_version->id);
  out.sha1 = std::move(entry.sha1);
  out.modified_at = std::move(entry.modified_at);
  return out;
}

// Reindex whenever there is no committed row or the listing has no version id. An equal version id
// is UpToDate. A new version whose sha1 equals the stored one means the same content, so only the
// version is recorded. Anything else, including a sha1 missing on either side, reindexes.
BoxFileChange decide_box_file_change(const std::optional<BoxCatalogRecord>& record, const ListedBoxFile& listed) {
  if (!record || record->state != CatalogState::Committed || !listed.file_version_id) return Reindex{};
  if (record->box_file_version_id && *record->box_file_version_id == *listed.file_version_id) return UpToDate{};
  if (listed.sha1 && record->box_sha1 && *listed.sha1 == *record->box_sha1) return VersionOnly{*listed.file_version_id};
  return Reindex{};
}

}  // namespace doc_similarity
