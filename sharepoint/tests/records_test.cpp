// Reading and writing of the Graph records and of Graph error replies.
#include <gtest/gtest.h>

#include "common/log/log.h"
#include "sharepoint/client.h"
#include "sharepoint/records.h"

namespace sharepoint {
namespace {

// Decodes `json` as T and writes the result back. Each case then compares one string: either the
// written form of the decoded record, or "ERR " followed by the message with its line and column.
template <class T>
std::string read(std::string_view json) {
  auto r = kovo::json::decode<T>(json);
  return r ? kovo::json::to_json(*r) : "ERR " + r.error().message_with_position();
}

// An empty object decodes without error. Strings fall back to "", size to 0 and nested records to
// their own empty forms, while folder, file, downloadUrl and searchResult become null. The written
// form lists every key in a fixed order.
TEST(DriveItemRecord, EmptyObjectWritesAllKeys) {
  EXPECT_EQ(read<DriveItem>("{}"),
            R"({"id":"","cTag":"","createdBy":{"user":{"displayName":"","id":""}},"createdDateTime":"","eTag":"",)"
            R"("fileSystemInfo":{"createdDateTime":"","lastModifiedDateTime":""},"folder":null,"file":null,)"
            R"("lastModifiedBy":{"user":{"displayName":"","id":""}},"lastModifiedDateTime":"","name":"",)"
            R"("parentReference":{"driveId":"","driveType":"","id":"","name":"","path":"","siteId":""},)"
            R"("shared":{"scope":""},"size":0,"webUrl":"","@microsoft.graph.downloadUrl":null,"searchResult":null})");
}

// An `expected` that starts with "ERR " must equal the whole result. Any other `expected` only has
// to occur somewhere in the written form, so a case can check one member without restating every
// key.
struct Case {
  std::string json;
  std::string expected;  // "ERR <message>" or a fragment of the written form
};

// Unknown keys, nested ones included, are skipped, and so are keys that differ only in case
// ("Name"). size is a signed 64-bit integer, so -1 is kept, while 1.5, 3.0, a quoted number and
// 2^63 fail. null is refused where a string or struct is needed. A repeated key fails even when
// its first value was null, and only white space may follow the value. Columns point just past the
// bad token: in {"size":1.5} the "5" is column 11. Records can also be read from arrays by
// position.
TEST(DriveItemRecord, ReadingRules) {
  const std::vector<Case> cases = {
      {R"({"folder":null,"size":-1,"Name":"skip","x":{"y":[1,{"z":null}]}})", R"("folder":null)"},
      {R"({"size":-1})", R"("size":-1)"},
      {R"({"size":1.5})", "ERR invalid type: floating point `1.5`, expected i64 at line 1 column 11"},
      {R"({"size":9223372036854775808})", "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
      {R"({"size":"1"})", "ERR invalid type: string \"1\", expected i64 at line 1 column 11"},
      {R"({"eTag":null})", "ERR invalid type: null, expected a string at line 1 column 12"},
      {R"({"createdBy":null})", "ERR invalid type: null, expected struct IdentitySet at line 1 column 17"},
      {R"({"name":"a","name":"b"})", "ERR duplicate field `name` at line 1 column 18"},
      {R"({"folder":null,"folder":{}})", "ERR duplicate field `folder` at line 1 column 23"},
      {R"({} x)", "ERR trailing characters at line 1 column 4"},
      {"{}  \r\n", R"("id":"")"},
      {R"({"folder":{"childCount":3.0}})", "ERR invalid type: floating point `3.0`, expected i64 at line 1 column 27"},
      {R"({"file":{"hashes":null,"mimeType":"t"}})", R"("file":{"hashes":null,"mimeType":"t"})"},
      {R"({"file":[null,"t"]})", R"("file":{"hashes":null,"mimeType":"t"})"},
      {R"({"file":[]})", "ERR invalid length 0, expected struct File with 2 elements at line 1 column 10"},
      {R"({"createdBy":{"user":["n","i"]}})", R"("createdBy":{"user":{"displayName":"n","id":"i"}})"},
      {R"({"createdBy":{"user":null}})", "ERR invalid type: null, expected struct Identity at line 1 column 25"},
      {R"({"shared":null})", "ERR invalid type: null, expected struct Shared at line 1 column 14"},
      {R"({"searchResult":{"onClickTelemetryUrl":null}})", R"("searchResult":{"onClickTelemetryUrl":null})"},
      {R"({"@microsoft.graph.downloadUrl":"https://d"})", R"("@microsoft.graph.downloadUrl":"https://d")"},
      {R"(["a","",{},"","",{}])", "ERR invalid length 6, expected struct DriveItem with 17 elements at line 1 column 20"},
      {R"(["a","",{},"",""])", "ERR invalid length 6, expected struct DriveItem with 17 elements at line 1 column 17"},
      {R"(["a","",{},"","",{},null,null,{},"","",{},{},0,"",null])", R"("id":"a")"},
      {R"("x")", "ERR invalid type: string \"x\", expected struct DriveItem at line 1 column 3"},
      {"", "ERR EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    std::string got = read<DriveItem>(c.json);
    // A starts-with test: rfind from position 0 can only match at the start of the string.
    if (c.expected.rfind("ERR ", 0) == 0) {
      EXPECT_EQ(got, c.expected) << c.json;
    } else {
      // On failure this prints the input and the full result, because a missed find reports
      // nothing else.
      EXPECT_NE(got.find(c.expected), std::string::npos) << c.json << " -> " << got;
    }
  }
}

TEST(DriveItemRecord, WritesEscapes) {
  DriveItem item;
  item.name = "a\"b\\c\n\x01/契約";
  std::string out;
  serialize_drive_item(out, item);
  EXPECT_NE(out.find(R"("name":"a\"b\\c\n\u0001/契約")"), std::string::npos);
}

// Unlike DriveItem, both records here need id, and reading fails with "missing field" without it.
// Missing optional members are written as null and a missing roles list as []. An explicit null
// roles, a number in roles or a quoted boolean fails.
TEST(VersionAndPermission, RequiredKeys) {
  const std::vector<std::pair<std::string, std::string>> versions = {
      {R"({"size":1})", "ERR missing field `id` at line 1 column 10"},
      {R"({"id":"v","lastModifiedBy":{},"lastModifiedDateTime":"t","size":5})",
       R"({"id":"v","lastModifiedBy":{"user":{"displayName":"","id":""}},"lastModifiedDateTime":"t","size":5,)"
       R"("@microsoft.graph.downloadUrl":null})"},
      {R"(["v",{},"t",5])", "ERR invalid length 4, expected struct DriveItemVersion with 5 elements at line 1 column 14"},
  };
  for (const auto& [json, expected] : versions) EXPECT_EQ(read<DriveItemVersion>(json), expected) << json;
  const std::vector<std::pair<std::string, std::string>> permissions = {
      {R"({"id":"p"})", R"({"id":"p","link":null,"roles":[],"expirationDateTime":null,"hasPassword":null})"},
      {R"({"id":"p","link":{}})", "ERR missing field `webUrl` at line 1 column 19"},
      {R"({"id":"p","roles":null})", "ERR invalid type: null, expected a sequence at line 1 column 22"},
      {R"({"id":"p","roles":[1]})", "ERR invalid type: integer `1`, expected a string at line 1 column 20"},
      {R"({"id":"p","hasPassword":"true"})", "ERR invalid type: string \"true\", expected a boolean at line 1 column 30"},
      {R"(["p",null])", "ERR invalid length 3, expected struct Permission with 5 elements at line 1 column 10"},
  };
  for (const auto& [json, expected] : permissions) EXPECT_EQ(read<Permission>(json), expected) << json;
  // In a collection response, value must be an array, and @odata.context, when present, must be a
  // string rather than null.
  EXPECT_EQ(read<CollectionResponse<DriveItemVersion>>(R"({"value":null})"),
            "ERR invalid type: null, expected a sequence at line 1 column 13");
  EXPECT_EQ(read<CollectionResponse<DriveItem>>(R"({"@odata.context":null,"value":[]})"),
            "ERR invalid type: null, expected a string at line 1 column 22");
}

// Site skips unknown keys such as createdDateTime and defaults missing strings to "", yet refuses
// an explicit null name. SharePointUser needs only id, so a one-element array is enough, while an
// empty array fails.
TEST(SiteAndUser, ReadAndWrite) {
  EXPECT_EQ(read<Site>(R"({"id":"s","createdDateTime":"x"})"),
            R"({"id":"s","name":"","displayName":"","webUrl":"","description":null})");
  EXPECT_EQ(read<Site>(R"({"id":"s","name":null})"), "ERR invalid type: null, expected a string at line 1 column 21");
  EXPECT_EQ(read<SharePointUser>(R"({"id":"u","mail":null,"@odata.context":"c","x":[1]})"),
            R"({"id":"u","displayName":null,"mail":null,"userPrincipalName":null})");
  EXPECT_EQ(read<SharePointUser>(R"({"mail":"m"})"), "ERR missing field `id` at line 1 column 12");
  EXPECT_EQ(read<SharePointUser>(R"(["u"])"), R"({"id":"u","displayName":null,"mail":null,"userPrincipalName":null})");
  EXPECT_EQ(read<SharePointUser>("[]"), "ERR invalid length 0, expected struct SharePointUser with 4 elements at line 1 column 2");
}

// A body shaped as a Graph error envelope yields a GraphApi error whatever the status, 200
// included. code and message are optional and show as Some(...) or None. The inner error keeps
// request-id and collects unknown keys in extra.
TEST(GraphErrorReply, KindsAndTexts) {
  auto full = parse_error_response(
      403, R"({"error":{"code":"accessDenied","message":"m \"q\"","innerError":{"request-id":"r","date":"d","more":7}}})");
  ASSERT_EQ(full.kind(), SharePointError::Kind::GraphApi);
  EXPECT_EQ(full.display(), R"(graph api error: status=403, code=Some("accessDenied"), message=Some("m \"q\""))");
  EXPECT_EQ(full.details().error.inner_error->request_id, "r");
  EXPECT_EQ(full.details().error.inner_error->extra.count("more"), 1u);
  EXPECT_EQ(parse_error_response(404, R"({"error":{}})").display(), "graph api error: status=404, code=None, message=None");
  EXPECT_EQ(parse_error_response(200, R"([{"code":"c"}])").kind(), SharePointError::Kind::GraphApi);
  // Each of these bodies fails to parse as an envelope, so the result falls back to an Http error.
  // Its text starts with the parse failure and ends with the raw body.
  for (const char* bad : {R"({"error":null})", R"({"error":"x"})", R"({})", R"({"error":{"code":1}})", "[]",
                          R"({"error":["c","m"]})", R"({"error":{"innerError":[]}})", R"([{}, {}])"}) {
    auto e = parse_error_response(400, bad);
    EXPECT_EQ(e.kind(), SharePointError::Kind::Http) << bad;
    EXPECT_EQ(e.display().rfind("http error: Failed to parse graph api error: ", 0), 0u) << bad;
    EXPECT_NE(e.display().find(std::string("; body: ") + bad), std::string::npos) << bad;
  }
  // A body that is not valid UTF-8 is echoed with the bad byte replaced by U+FFFD, whose UTF-8
  // bytes are EF BF BD.
  auto bytes = parse_error_response(500, "\xFF{");
  EXPECT_NE(bytes.display().find("; body: \xEF\xBF\xBD{"), std::string::npos);
  EXPECT_EQ(SharePointError::upload_too_large(5000000, 4194304).display(),
            "upload too large: 5000000 bytes exceeds small-upload limit of 4194304 bytes");
}

// Only the members given appear: nullopt leaves a key out entirely, while an empty name is still
// sent as "name":"". parentReference carries only the id.
TEST(ItemUpdateBody, Members) {
  auto body = [](std::optional<std::string> n, std::optional<std::string> p) {
    return kovo::json::to_json(build_item_update_body(n, p));
  };
  EXPECT_EQ(body("x", std::nullopt), R"({"name":"x"})");
  EXPECT_EQ(body(std::nullopt, "p"), R"({"parentReference":{"id":"p"}})");
  EXPECT_EQ(body("x", "p"), R"({"name":"x","parentReference":{"id":"p"}})");
  EXPECT_EQ(body("", std::nullopt), R"({"name":""})");
  EXPECT_EQ(body(std::nullopt, std::nullopt), "{}");
}

// No link, or a link that is not absolute, gives nothing. An absolute link without a query gives
// both members empty. Only the exact key $skipToken counts, so "b" wins over the other spellings.
// Values are form-decoded, so "x+y" becomes "x y".
TEST(NextLink, QueryPairs) {
  EXPECT_FALSE(parse_next_link(std::nullopt));
  EXPECT_FALSE(parse_next_link(std::string("/relative?$skiptoken=a")));
  auto none = parse_next_link(std::string("https://g.example/x"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->top);
  EXPECT_FALSE(none->skip_token);
  auto both = parse_next_link(std::string("https://g.example/x?$skiptoken=a&$skipToken=b&$SKIPTOKEN=c&$top=x+y"));
  EXPECT_EQ(both->skip_token, "b");
  EXPECT_EQ(both->top, "x y");
}

}  // namespace
}  // namespace sharepoint
