// The member-name tables: every listed name finds its own index, anything
// else (case, length, the empty name) is unlisted.
#include "box_client/member_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kovo::box {
namespace {

template <size_t N>
void expect_each_name_finds_its_index(const std::array<std::string_view, N>& table, int (*lookup)(std::string_view)) {
  for (size_t i = 0; i < N; ++i) {
    // A copy, so that a match cannot come from comparing pointers.
    const std::string name(table[i]);
    EXPECT_EQ(lookup(name), static_cast<int>(i)) << name;
  }
}

TEST(MemberNamesTest, EveryListedNameFindsItsIndex) {
  expect_each_name_finds_its_index(kBoxItemEntryMembers, box_item_entry_field);
  expect_each_name_finds_its_index(kBoxLockMembers, box_lock_field);
  expect_each_name_finds_its_index(kBoxMiniUserSummaryMembers, box_mini_user_summary_field);
  expect_each_name_finds_its_index(kSharedLinkPermissionsMembers, shared_link_permissions_field);
  expect_each_name_finds_its_index(kExpiringEmbedLinkMembers, expiring_embed_link_field);
  expect_each_name_finds_its_index(kSharedLinkMembers, shared_link_field);
  expect_each_name_finds_its_index(kBoxPermissionsMembers, box_permissions_field);
  expect_each_name_finds_its_index(kClassificationMembers, classification_field);
  expect_each_name_finds_its_index(kBoxMiniItemEntryMembers, box_mini_item_entry_field);
  expect_each_name_finds_its_index(kRepresentationEntryMembers, representation_entry_field);
  expect_each_name_finds_its_index(kRepresentationPropertiesMembers, representation_properties_field);
}

TEST(MemberNamesTest, TableSizesAndEnds) {
  EXPECT_EQ(kBoxItemEntryMembers.size(), 43u);
  EXPECT_EQ(box_item_entry_field("id"), 0);
  EXPECT_EQ(box_item_entry_field("type"), 1);
  EXPECT_EQ(box_item_entry_field("name"), 4);
  EXPECT_EQ(box_item_entry_field("sha1"), 5);
  EXPECT_EQ(box_item_entry_field("created_by"), 16);
  EXPECT_EQ(box_item_entry_field("is_associated_with_app_item"), 42);
  EXPECT_EQ(box_lock_field("created_by"), 2);
  EXPECT_EQ(box_lock_field("is_download_prevented"), 5);
  EXPECT_EQ(expiring_embed_link_field("url"), 4);
  EXPECT_EQ(box_mini_item_entry_field("etag"), 2);
  EXPECT_EQ(box_mini_item_entry_field("sequence_id"), 3);
}

TEST(MemberNamesTest, OnlyTheWholeExactNameMatches) {
  for (const char* name : {"ID", "Id", "TYPE", "Type", "sha", "sha11", "SHA1", "", " id", "id ", "expired_at",
                           "is_download_prevented", "extra"}) {
    EXPECT_EQ(box_item_entry_field(name), kUnlisted) << name;
  }
  EXPECT_EQ(shared_link_permissions_field("url"), kUnlisted);
  EXPECT_EQ(box_permissions_field("can_edit"), kUnlisted);
  EXPECT_EQ(box_lock_field(""), kUnlisted);
  // A name that merely starts like a listed one.
  EXPECT_EQ(box_item_entry_field(std::string_view("sha1", 3)), kUnlisted);
}

}  // namespace
}  // namespace kovo::box
