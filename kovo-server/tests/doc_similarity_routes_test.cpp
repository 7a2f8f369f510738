// The document-similarity routes over real HTTP, with the second token,
// against the development engine (or none, for the 503 answers).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "common/json/record.h"
#include "common/json/value.h"
#include "doc_similarity/wipe.h"
#include "eventually.h"
#include "route_table.h"
#include "second_token_startup.h"
#include "temp_folder.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using testing::Headers;
using testing::Reply;
using testing::TempFolder;
using testing::TestServer;

const SharedToken kServerToken = std::make_shared<const std::string>(std::string(64, 'a'));
const SharedToken kSecondToken = std::make_shared<const std::string>(std::string(64, 'b'));

Headers second_token(Headers more = {}) {
  more.insert(more.begin(), {"Authorization", "Bearer " + *kSecondToken});
  return more;
}

Headers json_with_token() { return second_token({{"Content-Type", "application/json"}}); }

kovo::json::Value parse(const std::string& text) {
  auto v = kovo::json::decode<kovo::json::Value>(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : kovo::json::Value();
}

// A server whose doc-similarity state points into a temporary folder.
class DocSimilarityServer {
 public:
  explicit DocSimilarityServer(bool with_engine = true) {
    setenv("DOC_SIMILARITY_CONFIG_PATH", (dir_.path() / "config.json").c_str(), 1);
    setenv("DOC_SIMILARITY_BOX_CATALOG_PATH", (dir_.path() / "catalog.sqlite").c_str(), 1);
    for (const char* name : {"DOC_SIMILARITY_MODEL_DIR", "DOC_SIMILARITY_DB_PATH", "DOC_SIMILARITY_CACHE_PATH",
                             "DOC_SIMILARITY_MODEL_META_PATH", "DOC_SIMILARITY_DIM"})
      unsetenv(name);
    state_ = prepare_doc_similarity(kSecondToken);
    if (with_engine) {
      auto built = state_->engine_builder(false);
      state_->engine.set(std::get<0>(std::move(built)));
    }
    SecondTokenGroups groups;
    groups.doc_similarity = state_;
    server_ = std::make_unique<TestServer>(
        build_route_table(AppState{}, ServerOptions{}, kSecondToken, [] { return kServerToken; }, groups));
  }
  Reply get(std::string_view path, Headers headers = second_token()) const {
    return testing::request(server_->port(), http::verb::get, path, headers);
  }
  Reply post(std::string_view path, std::string body, Headers headers = json_with_token()) const {
    return testing::request(server_->port(), http::verb::post, path, headers, std::move(body));
  }
  DocSimilarityState& state() { return *state_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempFolder dir_{"doc-sim-routes"};
  SharedDocSimilarityState state_;
  std::unique_ptr<TestServer> server_;
};

constexpr std::string_view kInitialising = "doc-similarity engine を初期化中です。準備完了までお待ちください。";

TEST(DocSimilarityRoutes, TokenCheckTakesOnlyTheSecondToken) {
  DocSimilarityServer server;
  EXPECT_EQ(server.get("/doc-similarity/status").status, 200u);
  EXPECT_EQ(server.get("/doc-similarity/status", {{"Authorization", "bearer " + *kSecondToken}}).status, 200u);
  for (const Headers& refused : {Headers{}, Headers{{"Authorization", "Bearer " + *kServerToken}},
                                 Headers{{"Authorization", "Basic " + *kSecondToken}},
                                 Headers{{"Authorization", "Bearer abc"}}}) {
    Reply r = server.get("/doc-similarity/status", refused);
    EXPECT_EQ(r.status, 401u);
    EXPECT_EQ(r.body, "unauthorized");
  }
}

TEST(DocSimilarityRoutes, StatusBeforeTheEngineAndTheRoutesThatNeedIt) {
  DocSimilarityServer server(false);
  Reply status = server.get("/doc-similarity/status");
  ASSERT_EQ(status.status, 200u);
  EXPECT_EQ(status.body,
            R"({"enabled":false,"folderCount":0,"jobRunning":false,"engineReady":false,"boxAuthRequired":false,)"
            R"("boxIndexedFiles":0,"localSourceCount":0,"boxSourceCount":0})");
  const std::pair<std::string, std::string> needs_engine[] = {
      {"/doc-similarity/index/run-now", ""},
      {"/doc-similarity/index/wipe", R"({"scope":"box"})"},
      {"/doc-similarity/search", R"({"query":"契約"})"},
      {"/doc-similarity/similar-docs", R"({"text":"契約"})"},
      {"/doc-similarity/matching", R"({"baseXml":"x","targetXml":"y"})"},
  };
  for (const auto& [path, body] : needs_engine) {
    Reply r = server.post(path, body);
    EXPECT_EQ(r.status, 503u) << path;
    EXPECT_EQ(r.body, kInitialising) << path;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(server.get("/doc-similarity/config").status, 200u);
}

}  // namespace
}  // namespace kovo_server
