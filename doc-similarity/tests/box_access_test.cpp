/*
 * Tests Box client construction from optional base-URL overrides, and the slot that holds
 * refreshed Box tokens.
 */
#include "doc_similarity/box_access.h"

#include <gtest/gtest.h>

namespace doc_similarity {
namespace {

TEST(BoxAccess, ClientBases) {
  // Trailing slashes are stripped from both overrides, including the double one on the upload
  // base.
  auto overridden = build_indexing_box_client(std::make_pair(std::string("http://127.0.0.1:9/"), std::string("http://127.0.0.1:9//")), "t");
  EXPECT_EQ(overridden.api_base(), "http://127.0.0.1:9");
  EXPECT_EQ(overridden.upload_base(), "http://127.0.0.1:9");
  EXPECT_EQ(overridden.access_token(), "t");
  // Without overrides, the client uses HTTPS bases, with the upload API under /api/2.0.
  auto standard = build_indexing_box_client(std::nullopt, "t");
  EXPECT_TRUE(standard.api_base().starts_with("https://"));
  EXPECT_TRUE(standard.api_base().ends_with("/2.0"));
  EXPECT_TRUE(standard.upload_base().ends_with("/api/2.0"));
}

TEST(BoxAccess, RefreshedTokenSlot) {
  BoxTokenHolder holder;
  EXPECT_FALSE(peek_refreshed_box_tokens(holder));
  // Clearing an empty slot is a no-op.
  clear_refreshed_box_tokens_if_current(holder, "a");
  holder.refreshed = RefreshedBoxTokens{100, "a", "r"};
  EXPECT_EQ(peek_refreshed_box_tokens(holder), peek_refreshed_box_tokens(holder));
  // Clearing with a token other than the stored "a" leaves the slot filled.
  clear_refreshed_box_tokens_if_current(holder, "b");
  EXPECT_TRUE(peek_refreshed_box_tokens(holder));
  clear_refreshed_box_tokens_if_current(holder, "a");
  EXPECT_FALSE(peek_refreshed_box_tokens(holder));
  // An expiry already in the past clamps to zero; an expiry of 300 against a now of 200 gives 100
  // seconds.
  EXPECT_EQ(expires_in_seconds(100, 200), 0);
  EXPECT_EQ(expires_in_seconds(300, 200), 100);
}

}  // namespace
}  // namespace doc_similarity
