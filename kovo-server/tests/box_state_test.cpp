// The Box service pieces without HTTP: credential headers, the expiry
// reader, the token headers, the upload content decoder and the conflict
// reader.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "box_state.h"

namespace kovo_server {
namespace {

using Map = std::map<std::string, std::string>;

// Wraps a std::map as a HeaderLookup. A name is matched exactly, as a map key, and a miss gives
// nullopt. The lambda captures the map by reference, so the map must outlive every call made
// through the returned lookup. Each test keeps its Map alive while credentials are read.
HeaderLookup lookup(const Map& headers) {
  return [&headers](std::string_view name) -> std::optional<std::string_view> {
    auto it = headers.find(std::string(name));
    if (it == headers.end()) return std::nullopt;
    return std::string_view(it->second);
  };
}

// These are the three headers box_credentials_from_headers requires when the token comes from
// x-box-access-token. Each case copies this set and then removes or changes one entry.
Map full_headers() {
  return {{"x-box-access-token", "tok"}, {"x-box-client-id", "id"}, {"x-box-client-secret", "secret"}};
}

TEST(BoxCredentials, RequiredHeadersAndTheTokenSource) {
  Map h = full_headers();
  auto creds = box_credentials_from_headers(lookup(h), BoxTokenSource::kBoxAccessTokenHeader);
  ASSERT_TRUE(creds);
  EXPECT_EQ(creds->access_token, "tok");
  EXPECT_EQ(creds->client_id, "id");
  // Optional headers that were not sent come back unset, not as empty strings.
  EXPECT_FALSE(creds->refresh_token);
  EXPECT_FALSE(creds->token_expires_at);

  // Each required header is tried absent, present but empty, and holding a control byte. Any one
  // of these makes the whole read return nothing rather than partial credentials.
  for (const char* missing : {"x-box-access-token", "x-box-client-id", "x-box-client-secret"}) {
    Map without = full_headers();
    without.erase(missing);
    EXPECT_FALSE(box_credentials_from_headers(lookup(without), BoxTokenSource::kBoxAccessTokenHeader)) << missing;
    without[missing] = "";
    EXPECT_FALSE(box_credentials_from_headers(lookup(without), BoxTokenSource::kBoxAccessTokenHeader)) << missing;
    without[missing] = "a\x01";
    EXPECT_FALSE(box_credentials_from_headers(lookup(without), BoxTokenSource::kBoxAccessTokenHeader)) << missing;
  }
  // The server's own token in Authorization is never the Box token.
  Map bearer_only = {{"authorization", "Bearer tok"}, {"x-box-client-id", "id"}, {"x-box-client-secret", "s"}};
  EXPECT_FALSE(box_credentials_from_headers(lookup(bearer_only), BoxTokenSource::kBoxAccessTokenHeader));
  // The other source: exactly "Bearer ", nothing trimmed, an empty token kept.
  auto from_bearer = box_credentials_from_headers(lookup(bearer_only), BoxTokenSource::kAuthorizationBearer);
  ASSERT_TRUE(from_bearer);
  EXPECT_EQ(from_bearer->access_token, "tok");
  // A bare "Bearer " gives an empty access token and still succeeds. An empty x-box-access-token
  // header fails above.
  bearer_only["authorization"] = "Bearer ";
  from_bearer = box_credentials_from_headers(lookup(bearer_only), BoxTokenSource::kAuthorizationBearer);
  ASSERT_TRUE(from_bearer);
  EXPECT_EQ(from_bearer->access_token, "");
  // The scheme prefix is matched case-sensitively, so a lowercase "bearer" finds no token.
  bearer_only["authorization"] = "bearer tok";
  EXPECT_FALSE(box_credentials_from_headers(lookup(bearer_only), BoxTokenSource::kAuthorizationBearer));
}

TEST(BoxCredentials, ExpiryReading) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // The text must be an optional single sign followed only by decimal digits that fit int64. For
  // example, "9223372036854775807" is INT64_MAX and parses, while one more overflows and gives
  // nullopt. Surrounding spaces, a lone or doubled sign, fractions and exponents also give
  // nullopt.
  const Case cases[] = {
      {"1700000000", 1700000000},
      {"+42", 42},
      {"-42", -42},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_box_expiry(c.text), c.value) << c.text;

  Map h = full_headers();
  // An unreadable expiry does not fail the credential read. Only the expiry is dropped, and the
  // refresh token set beside it is still kept.
  h["x-box-token-expires-at"] = "abc";
  h["x-box-refresh-token"] = "r";
  auto creds = box_credentials_from_headers(lookup(h), BoxTokenSource::kBoxAccessTokenHeader);
  ASSERT_TRUE(creds);
  EXPECT_FALSE(creds->token_expires_at);
  EXPECT_EQ(creds->refresh_token, "r");
}

TEST(BoxCredentials, ExpiryArithmeticSaturates) {
  // An expiry at the bottom of the range with a clock far from 0 would
  // overflow a plain subtraction; it counts as long expired.
  BoxState state({}, nullptr, [] { return int64_t{1'700'000'000}; });
  BoxRequestCredentials creds{"tok", "id", "s", std::nullopt, std::numeric_limits<int64_t>::min()};
  auto fresh = state.ensure_fresh_box_token(creds);  // no refresh token: used as sent
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->access_token, "tok");
  // Without a refresh token there is nothing to refresh with. The long-expired token is returned
  // unchanged and marked as not refreshed.
  EXPECT_FALSE(fresh->refreshed);
  creds.refresh_token = "r";
  creds.token_expires_at = std::numeric_limits<int64_t>::min();
  // The refresh goes to a token URL that does not parse: the error shows
  // that a refresh was attempted rather than an overflowed "far future".
  kovo::box::BoxEndpoints bad;
  bad.token_url = "not a url";
  // The clock is INT64_MAX and the expiry INT64_MIN, the widest gap possible. Their difference
  // cannot be held in int64, and the saturated result counts as expired, so the refresh reaches
  // the unparsable URL and fails.
  BoxState expired(bad, nullptr, [] { return std::numeric_limits<int64_t>::max(); });
  EXPECT_FALSE(expired.ensure_fresh_box_token(creds).ok());
  // Far in the future from a clock at the bottom of the range: no refresh.
  creds.token_expires_at = std::numeric_limits<int64_t>::max();
  // This is the opposite extreme. The call succeeds only because the unparsable token URL is never
  // contacted, which shows that the saturated gap was read as far future.
  BoxState early(bad, nullptr, [] { return std::numeric_limits<int64_t>::min(); });
  EXPECT_TRUE(early.ensure_fresh_box_token(creds).ok());
}

// Each output header is checked on its own, and a bad value drops only that header.
TEST(BoxTokenHeaders, EachHeaderDecidedByItself) {
  // An empty access token gives no headers at all, even though a refresh token and a lifetime are
  // present.
  EXPECT_TRUE(box_token_response_headers("", std::string("r"), 5).empty());
  BoxHeaderList all = box_token_response_headers("a", std::string("r"), 3600);
  EXPECT_EQ(all, (BoxHeaderList{{"x-box-new-access-token", "a"},
                                {"x-box-new-refresh-token", "r"},
                                {"x-box-new-expires-in", "3600"}}));
  EXPECT_EQ(box_token_response_headers("a", std::nullopt, std::nullopt),
            (BoxHeaderList{{"x-box-new-access-token", "a"}}));
  // A newline drops the access header alone. An empty refresh token is still sent, and a nullopt
  // lifetime adds nothing.
  EXPECT_EQ(box_token_response_headers("a\n", std::string(""), std::nullopt),
            (BoxHeaderList{{"x-box-new-refresh-token", ""}}));
  // Non-ASCII bytes pass in the access token, while a carriage return drops only the refresh
  // header. A lifetime of 0 is still written as "0".
  EXPECT_EQ(box_token_response_headers("\xe3\x81\x82", std::string("r\r"), 0),
            (BoxHeaderList{{"x-box-new-access-token", "\xe3\x81\x82"}, {"x-box-new-expires-in", "0"}}));
}

// The decoder takes only the standard alphabet with '=' padding to a multiple of four. Whitespace,
// the URL-safe symbols and '=' anywhere but the tail are faults that report the byte value and its
// offset.
TEST(BoxUploadContent, StrictBase64) {
  struct Case {
    std::string text;
    std::variant<std::string, std::string> expected;  // bytes, or the fault
  };
  // Both alternatives are std::string, so a plain string would not say which one is meant. The
  // helpers pick the alternative by index: 0 for decoded bytes, 1 for a fault text.
  auto bytes = [](std::string s) { return std::variant<std::string, std::string>(std::in_place_index<0>, s); };
  auto fault = [](std::string s) { return std::variant<std::string, std::string>(std::in_place_index<1>, s); };
  // Five symbols leave one symbol over in a group, which is a length fault, while two or three
  // symbols without '=' are padding faults. In "QR==" and "QUJ=" the last symbol before the
  // padding carries bits the output would drop, so that symbol is rejected.
  const Case cases[] = {
      {"", bytes("")},
      {"QUJD", bytes("ABC")},
      {"QUI=", bytes("AB")},
      {"QQ==", bytes("A")},
      {"+/+/", bytes("\xfb\xff\xbf")},
      {"QUI", fault("Invalid padding")},
      {"QQ", fault("Invalid padding")},
      {"QQ=", fault("Invalid padding")},
      {"QU*D", fault("Invalid symbol 42, offset 2.")},
      {"QUJD\n", fault("Invalid symbol 10, offset 4.")},
      {"QUJ D", fault("Invalid symbol 32, offset 3.")},
      {"_-_-", fault("Invalid symbol 95, offset 0.")},
      {"QQ==\n", fault("Invalid symbol 10, offset 4.")},
      {"QQ==QUJD", fault("Invalid symbol 61, offset 2.")},
      {"QUJD=", fault("Invalid symbol 61, offset 4.")},
      {"Q===", fault("Invalid symbol 61, offset 1.")},
      {"QUJDQ", fault("Invalid input length: 5")},
      {"QR==", fault("Invalid last symbol 82, offset 1.")},
      {"QUJ=", fault("Invalid last symbol 74, offset 2.")},
  };
  for (const Case& c : cases) {
    auto got = decode_upload_content(c.text);
    if (c.expected.index() == 0) {
      // gtest builds the streamed message only when the assertion fails. At that point got holds a
      // fault, so std::get<Base64Fault> is valid.
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.text << ": " << std::get<Base64Fault>(got).description;
      EXPECT_EQ(std::get<std::string>(got), std::get<0>(c.expected)) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<Base64Fault>(got)) << c.text;
      EXPECT_EQ(std::get<Base64Fault>(got).description, std::get<1>(c.expected)) << c.text;
    }
  }
}

TEST(BoxUploadConflict, ReadFromTheErrorBody) {
  auto conflict_of = [](int status, std::string_view body) {
    // The Box error is built from a status, no headers and the JSON body, and the conflict is then
    // read from that error.
    return upload_conflict_from_error(kovo::box::api_error_from_response(static_cast<uint16_t>(status), {}, body));
  };
  // Here conflicts is an array. The id and sha1 strings and the body's code are copied into the
  // result.
  auto c = conflict_of(409, R"({"type":"error","code":"item_name_in_use","context_info":{"conflicts":[{"id":"123","sha1":"abc"}]}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->existing_file_id, "123");
  EXPECT_EQ(c->sha1, "abc");
  EXPECT_EQ(c->error_code, "item_name_in_use");
  // conflicts may also be a single object. A sha1 that is not a string becomes unset instead of
  // rejecting the conflict.
  c = conflict_of(409, R"({"type":"error","code":"other","context_info":{"conflicts":{"id":"9","sha1":5}}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->existing_file_id, "9");
  EXPECT_FALSE(c->sha1);
  EXPECT_EQ(c->error_code, "other");
  // When the body has no code, error_code falls back to "item_name_in_use".
  c = conflict_of(400, R"({"type":"error","context_info":{"conflicts":{"id":"9"}}})");
  ASSERT_TRUE(c);  // the status is not looked at
  EXPECT_EQ(c->error_code, "item_name_in_use");
  // No conflict is found for an empty array, a numeric id, a context_info that is not an object,
  // or no context_info at all.
  EXPECT_FALSE(conflict_of(409, R"({"type":"error","context_info":{"conflicts":[]}})"));
  EXPECT_FALSE(conflict_of(409, R"({"type":"error","context_info":{"conflicts":[{"id":9}]}})"));
  EXPECT_FALSE(conflict_of(409, R"({"type":"error","context_info":"x"})"));
  EXPECT_FALSE(conflict_of(409, R"({"type":"error"})"));
  // An error made by BoxError::http from a message alone has no body, so no conflict is read from
  // it.
  EXPECT_FALSE(upload_conflict_from_error(kovo::box::BoxError::http("refused")));
}

}  // namespace
}  // namespace kovo_server
