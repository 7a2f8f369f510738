/*
 * Checks how Box sources turn into fetch plans and how a listed Box file is compared with its
 * catalog record. plan_box_source picks each source's extension list, and
 * listed_box_file_from_entry flattens a Box API entry. decide_box_file_change then weighs that
 * listing against the stored state, version id and SHA-1.
 */
#include "doc_similarity/box_plan.h"

#include <gtest/gtest.h>

namespace doc_similarity {
namespace {

TEST(BoxPlan, ExtensionChoiceAndOrder) {
  IndexConfig config;
  config.extensions = {"txt"};
  config.sources = {LocalSource{"/home/a"}, BoxSource{"1", "", true, {"PDF", "Docx"}}, BoxSource{"2"}};
  std::vector<BoxSourcePlan> plans;
  // A local source gives no plan, so only the two Box sources are kept, in config order.
  for (const IndexSource& s : config.sources)
    if (auto plan = plan_box_source(s, config)) plans.push_back(*plan);
  ASSERT_EQ(plans.size(), 2u);
  // The source's own list is lowercased, keeps its order and wins over the config-wide "txt".
  EXPECT_EQ(plans[0].extensions, (std::vector<std::string>{"pdf", "docx"}));
  EXPECT_EQ(plans[1].extensions, std::vector<std::string>{"txt"});
  // With neither a source list nor a config list, the built-in default is used; it has no pdf.
  config.extensions.clear();
  EXPECT_EQ(plan_box_source(config.sources[2], config)->extensions,
            (std::vector<std::string>{"docx", "xlsx", "pptx", "md", "txt"}));
}

TEST(BoxPlan, ListedFileAndChangeDecision) {
  kovo::box::BoxMiniItemEntry entry;
  entry.id = "77";
  entry.name = "a.pdf";
  entry.path_collection = kovo::box::BoxPathCollection{3, {{"0", "All Files", {}}, {"1", "Legal", {}}, {"2", "2024", {}}}, {}};
  entry.file_version = kovo::box::FileVersion{"v2", "file_version", "", {}};
  entry.sha1 = "s1";
  // The folder path joins the path-collection names with "/" and leaves out the file's own name.
  const ListedBoxFile listed = listed_box_file_from_entry(entry);
  EXPECT_EQ(listed.box_path, "All Files/Legal/2024");
  EXPECT_EQ(listed.file_version_id, "v2");

  BoxCatalogRecord record;
  record.state = CatalogState::Committed;
  record.box_file_version_id = "v2";
  EXPECT_EQ(decide_box_file_change(record, listed), BoxFileChange(UpToDate{}));
  // A new version id with the same SHA-1 only records the new id; the content is not read again.
  record.box_file_version_id = "v1";
  record.box_sha1 = "s1";
  EXPECT_EQ(decide_box_file_change(record, listed), BoxFileChange(VersionOnly{"v2"}));
  record.box_sha1 = "other";
  EXPECT_EQ(decide_box_file_change(record, listed), BoxFileChange(Reindex{}));
  record.box_sha1 = "s1";
  // A record that never reached Committed is reindexed even though version and SHA-1 both match.
  record.state = CatalogState::Pending;
  EXPECT_EQ(decide_box_file_change(record, listed), BoxFileChange(Reindex{}));
  EXPECT_EQ(decide_box_file_change(std::nullopt, listed), BoxFileChange(Reindex{}));
  // A listing with no version id forces a reindex even over a committed record with an equal
  // SHA-1.
  ListedBoxFile no_version = listed;
  no_version.file_version_id.reset();
  record.state = CatalogState::Committed;
  EXPECT_EQ(decide_box_file_change(record, no_version), BoxFileChange(Reindex{}));
}

}  // namespace
}  // namespace doc_similarity
