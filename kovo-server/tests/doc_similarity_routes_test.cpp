// The document-similarity routes over real HTTP, with the second token,
// against the development engine (or none, for the 503 answers).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/json/value.h"
#include "doc_similarity/wipe.h"
#include "eventually.h"
#include "fake_box_server.h"
#include "fixtures.h"
#include "kovo_testing/gate.h"
#include "orvane_embed_testing/model_writer.h"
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

// Two distinct 64-character tokens. The server token is handed to build_route_table through a
// lambda, while only the second token opens the doc-similarity routes.
const SharedToken kServerToken = std::make_shared<const std::string>(std::string(64, 'a'));
const SharedToken kSecondToken = std::make_shared<const std::string>(std::string(64, 'b'));

// Puts the Authorization header first, ahead of any extra headers the caller passes.
Headers second_token(Headers more = {}) {
  more.insert(more.begin(), {"Authorization", "Bearer " + *kSecondToken});
  return more;
}

Headers json_with_token() { return second_token({{"Content-Type", "application/json"}}); }

// On a parse failure this records a non-fatal test failure that shows the text, and returns a
// default Value.
kovo::json::Value parse(const std::string& text) {
  auto v = kovo::json::decode<kovo::json::Value>(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : kovo::json::Value();
}

// A server whose doc-similarity state points into a temporary folder.
class DocSimilarityServer {
 public:
  // The config and catalog paths are set in the environment before prepare_doc_similarity runs.
  // The persistent-engine variables are unset, so a previous test's persistent engine settings
  // cannot leak in. The ConfigurationShapesAndSaveFailure and ParallelConfigurationSaves tests
  // rely on the state's config path ending up at dir()/config.json. With `with_engine` false the
  // engine slot stays empty, so the engine routes answer 503.
  explicit DocSimilarityServer(bool with_engine = true) {
    setenv("DOC_SIMILARITY_CONFIG_PATH", (dir_.path() / "config.json").c_str(), 1);
    setenv("DOC_SIMILARITY_BOX_CATALOG_PATH", (dir_.path() / "catalog.sqlite").c_str(), 1);
    for (const char* name : {"DOC_SIMILARITY_MODEL_DIR", "DOC_SIMILARITY_DB_PATH", "DOC_SIMILARITY_CACHE_PATH",
                             "DOC_SIMILARITY_MODEL_META_PATH", "DOC_SIMILARITY_DIM"})
      unsetenv(name);
    state_ = prepare_doc_similarity(kSecondToken);
    if (with_engine) {
      auto built = state_->engine_builder(false);
      state_->engine.set(std::move(built).value());
    }
    SecondTokenGroups groups;
    groups.doc_similarity = state_;
    // Uses a default AppState and default ServerOptions. The doc-similarity group is the only
    // second-token group filled in.
    server_ = std::make_unique<TestServer>(
        build_route_table(AppState{}, ServerOptions{}, kSecondToken, [] { return kServerToken; }, groups));
  }
  // By default a GET carries only the second token, and a POST carries the second token plus a
  // JSON Content-Type.
  Reply get(std::string_view path, Headers headers = second_token()) const {
    return testing::request(server_->port(), http::verb::get, path, headers);
  }
  Reply post(std::string_view path, std::string body, Headers headers = json_with_token()) const {
    return testing::request(server_->port(), http::verb::post, path, headers, std::move(body));
  }
  DocSimilarityState& state() { return *state_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  // Declared first, so it is built before the state and server and destroyed after them. The
  // folder therefore outlives everything that writes into it.
  TempFolder dir_{"doc-sim-routes"};
  SharedDocSimilarityState state_;
  std::unique_ptr<TestServer> server_;
};

// The exact plain-text body that every engine route answers with 503 while no engine is in the
// slot.
constexpr std::string_view kInitialising = "doc-similarity engine を初期化中です。準備完了までお待ちください。";

// The routes that need an engine, each with a body it accepts.
const std::pair<std::string, std::string> kEngineRoutes[] = {
    {"/doc-similarity/index/run-now", ""},
    {"/doc-similarity/index/wipe", R"({"scope":"box"})"},
    {"/doc-similarity/search", R"({"query":"契約"})"},
    {"/doc-similarity/similar-docs", R"({"text":"契約"})"},
    {"/doc-similarity/matching", R"({"baseXml":"x","targetXml":"y"})"},
};

// Posts each route's accepted body and checks for 503 with the initialising text and a UTF-8
// plain-text Content-Type.
void expect_engine_routes_initialising(const DocSimilarityServer& server) {
  for (const auto& [path, body] : kEngineRoutes) {
    Reply r = server.post(path, body);
    EXPECT_EQ(r.status, 503u) << path;
    EXPECT_EQ(r.body, kInitialising) << path;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  }
}

// Both "Bearer" and lowercase "bearer" are accepted. A missing header, the server token, the Basic
// scheme and a wrong token each get 401 with the body "unauthorized".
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
  // The exact body with no engine and no saved configuration: disabled, and every count zero.
  EXPECT_EQ(status.body,
            R"({"enabled":false,"folderCount":0,"jobRunning":false,"engineReady":false,"boxAuthRequired":false,)"
            R"("boxIndexedFiles":0,"localSourceCount":0,"boxSourceCount":0})");
  expect_engine_routes_initialising(server);
  // Reading the configuration needs no engine.
  EXPECT_EQ(server.get("/doc-similarity/config").status, 200u);
}


// A non-200 reply becomes "http N" instead of a state. An unknown or failing job therefore ends
// the `eventually` loop rather than waiting out the timeout.
std::string job_state(const DocSimilarityServer& server, const std::string& id) {
  Reply r = server.get("/doc-similarity/index/jobs/" + id);
  if (r.status != 200) return "http " + std::to_string(r.status);
  return parse(r.body).find("state")->as_string();
}

// Starts a run and waits for its end; the job's id.
std::string run_to_end(const DocSimilarityServer& server, Headers extra = {}) {
  // Any extra headers follow Authorization. A job id must be 36 characters long. The run may take
  // up to 60 s before its state leaves "running".
  Reply started = server.post("/doc-similarity/index/run-now", "", second_token(std::move(extra)));
  EXPECT_EQ(started.status, 200u) << started.body;
  const std::string id = parse(started.body).find("jobId")->as_string();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_TRUE(testing::eventually([&] { return job_state(server, id) != "running"; }, std::chrono::seconds(60)));
  return id;
}

// KOVO_TESTDATA_DIR is a compile definition; the folder under it is indexed as a local source.
const std::string kTemplates = std::string(KOVO_TESTDATA_DIR) + "/documents/h13-contract-templates";

// Builds one enabled local source with a 60-minute interval. The folder path is inserted into the
// JSON text as it is.
std::string local_config(const std::string& folder) {
  return R"({"sources":[{"kind":"local","path":")" + folder + R"("}],"enabled":true,"intervalMins":60})";
}

TEST(DocSimilarityRoutes, ConfigurationShapesAndSaveFailure) {
  DocSimilarityServer server;
  // With no configuration saved yet, the interval served is 360.
  EXPECT_EQ(parse(server.get("/doc-similarity/config").body).find("intervalMins")->as_unsigned(), 360u);
  // The reply fills in defaults on the box source: an empty folder name, recursive true, the
  // "download" fetch strategy and an empty extension list. The status then reports folderCount 2
  // and boxSourceCount 1 for these three sources.
  Reply current = server.post("/doc-similarity/config",
                              R"({"sources":[{"boxFolderId":"77","kind":"box"},{"kind":"local","path":"C:\\a"},)"
                              R"({"kind":"local","path":"/b"}],"enabled":true,"intervalMins":30,"folders":["x"]})");
  ASSERT_EQ(current.status, 200u) << current.body;
  kovo::json::Value config = parse(current.body);
  const auto& box = config.find("sources")->as_array()[0];
  EXPECT_EQ(box.find("boxFolderName")->as_string(), "");
  EXPECT_TRUE(box.find("recursive")->as_bool());
  EXPECT_EQ(box.find("fetchStrategy")->as_string(), "download");
  EXPECT_TRUE(config.find("extensions")->as_array().empty());
  Reply status = server.get("/doc-similarity/status");
  EXPECT_NE(status.body.find(R"("folderCount":2)"), std::string::npos) << status.body;
  EXPECT_NE(status.body.find(R"("boxSourceCount":1)"), std::string::npos) << status.body;

  // The older shape with "folders" is read and answered in the sources shape, with no "folders"
  // key in the reply. Here "/y" becomes sources[1].
  Reply older = server.post("/doc-similarity/config", R"({"folders":["/x","/y"],"enabled":false,"intervalMins":5})");
  ASSERT_EQ(older.status, 200u);
  EXPECT_EQ(older.body.find("folders"), std::string::npos);
  EXPECT_EQ(parse(older.body).find("sources")->as_array()[1].find("path")->as_string(), "/y");

  // Each body is refused with 422 and the untagged-enum message: a missing interval, a negative
  // interval, an unknown source kind, and null extensions. JSON that does not parse gets 400
  // instead.
  for (const char* bad : {R"({"sources":[],"enabled":true})", R"({"sources":[],"enabled":true,"intervalMins":-1})",
                          R"({"sources":[{"kind":"cloud"}],"enabled":true,"intervalMins":1})",
                          R"({"sources":[],"enabled":true,"intervalMins":1,"extensions":null})"}) {
    Reply refused = server.post("/doc-similarity/config", bad);
    EXPECT_EQ(refused.status, 422u) << bad;
    EXPECT_TRUE(refused.body.ends_with("data did not match any variant of untagged enum ConfigDtoIn")) << refused.body;
  }
  EXPECT_EQ(server.post("/doc-similarity/config", "{").status, 400u);

  // A configuration path under a regular file cannot be written.
  std::ofstream(server.dir() / "file") << "x";
  // The parent of this path is a regular file, so the save fails with 500 and an "config save: io:
  // " prefix. The configuration then served is still the last saved one, with interval 5.
  server.state().config_path = server.dir() / "file" / "config.json";
  Reply failed = server.post("/doc-similarity/config", R"({"sources":[],"enabled":true,"intervalMins":1})");
  EXPECT_EQ(failed.status, 500u);
  EXPECT_TRUE(failed.body.starts_with("config save: io: ")) << failed.body;
  EXPECT_EQ(parse(server.get("/doc-similarity/config").body).find("intervalMins")->as_unsigned(), 5u);
}

// Parallel saves of different configurations: none fails, and afterwards
// the configuration served is the one in the file.
TEST(DocSimilarityRoutes, ParallelConfigurationSaves) {
  // Forty-eight clients each post a different configuration. Afterwards the served configuration
  // must equal what load_index_config reads back from the file, and no config.json.tmp may be left
  // behind.
  DocSimilarityServer server;
  std::vector<std::thread> clients;
  std::atomic<int> not_ok{0};
  for (int i = 0; i < 48; ++i) {
    clients.emplace_back([&, i] {
      std::string folders;
      // Client i sends i % 12 + 1 folders; for example, i = 13 sends 2. Its interval is i.
      for (int j = 0; j <= i % 12; ++j) folders += (j ? "," : "") + std::string("\"/home/user/f") + std::to_string(i) + "-" + std::to_string(j) + "\"";
      Reply r = server.post("/doc-similarity/config",
                            R"({"folders":[)" + folders + R"(],"enabled":true,"intervalMins":)" + std::to_string(i) + "}");
      if (r.status != 200u) ++not_ok;
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(not_ok.load(), 0);
  auto on_disk = doc_similarity::load_index_config(server.dir() / "config.json");
  ASSERT_TRUE(on_disk.ok()) << on_disk.error().show();
  EXPECT_EQ(server.get("/doc-similarity/config").body, doc_similarity::index_config_json(on_disk.value()));
  EXPECT_FALSE(std::filesystem::exists(server.dir() / "config.json.tmp"));
}

TEST(DocSimilarityRoutes, IndexRunPollCancelSearchAndSimilarDocuments) {
  DocSimilarityServer server;
  // Indexes the template folder, then checks the finished job's kind, state, finish time and
  // progress counters.
  ASSERT_EQ(server.post("/doc-similarity/config", local_config(kTemplates)).status, 200u);
  const std::string id = run_to_end(server);
  kovo::json::Value job = parse(server.get("/doc-similarity/index/jobs/" + id).body);
  EXPECT_EQ(job.find("kind")->as_string(), "index");
  EXPECT_EQ(job.find("state")->as_string(), "succeeded");
  EXPECT_FALSE(job.find("finishedAtUnix")->is_null());
  EXPECT_GT(job.find("progress")->find("ingested")->as_unsigned(), 5u);
  EXPECT_EQ(job.find("progress")->find("folderTotal")->as_unsigned(), 1u);

  // Cancelling a finished job answers accepted:false. An unknown id answers 404 both here and on
  // the job route.
  Reply cancel_done = server.post("/doc-similarity/index/jobs/" + id + "/cancel", "");
  EXPECT_EQ(cancel_done.body, R"({"accepted":false})");
  Reply unknown = server.post("/doc-similarity/index/jobs/nope/cancel", "");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, "job not found: nope");
  EXPECT_EQ(server.get("/doc-similarity/index/jobs/nope").status, 404u);

  // A limit of 1000 is accepted. The same query with limit 0 returns no results.
  Reply search = server.post("/doc-similarity/search", R"({"query":"秘密保持","limit":1000})");
  ASSERT_EQ(search.status, 200u) << search.body;
  kovo::json::Value hits = parse(search.body);
  EXPECT_EQ(hits.find("query")->as_string(), "秘密保持");
  ASSERT_FALSE(hits.find("results")->as_array().empty());
  const auto& hit = hits.find("results")->as_array()[0];
  EXPECT_EQ(hit.find("sourceType")->as_string(), "local");
  // The development engine keeps no index cache, so it cannot name the file.
  EXPECT_TRUE(hit.find("sourcePath")->is_null()) << search.body;
  EXPECT_TRUE(hit.find("boxFileId")->is_null());
  EXPECT_EQ(parse(server.post("/doc-similarity/search", R"({"query":"秘密保持","limit":0})").body)
                .find("results")->as_array().size(), 0u);

  // The two-line text counts as one query chunk. Unlike search, a limit of 0 here still returns
  // one document.
  Reply similar = server.post("/doc-similarity/similar-docs", R"({"text":"秘密保持契約\n甲及び乙は秘密情報を第三者に開示しない。","limit":0})");
  ASSERT_EQ(similar.status, 200u) << similar.body;
  kovo::json::Value docs = parse(similar.body);
  ASSERT_EQ(docs.find("results")->as_array().size(), 1u);
  EXPECT_EQ(docs.find("totalQueryChunks")->as_unsigned(), 1u);
  const auto& doc = docs.find("results")->as_array()[0];
  EXPECT_EQ(doc.find("matchedChunks")->as_unsigned(), 1u);
  EXPECT_FALSE(doc.find("bestSnippet")->as_string().empty());
  // A path that matches nothing removes nothing.
  Reply excluded = server.post("/doc-similarity/similar-docs",
                               R"({"text":"秘密保持契約","limit":3,"excludePath":"/no/such/file.md"})");
  ASSERT_EQ(excluded.status, 200u);
  EXPECT_FALSE(parse(excluded.body).find("results")->as_array().empty());
  // Text of only spaces, a newline and an ideographic space gives zero chunks and no results. A
  // negative limit gets 422.
  EXPECT_EQ(server.post("/doc-similarity/similar-docs", R"({"text":"  \n　"})").body,
            R"({"totalQueryChunks":0,"results":[]})");
  EXPECT_EQ(server.post("/doc-similarity/similar-docs", R"({"text":"x","limit":-1})").status, 422u);
}

// A box source with only an access token and no client credentials is skipped. The job is kind
// "index", its progress lists the skip message, the status flags boxAuthRequired, and no token
// keeper is left in the state.
TEST(DocSimilarityRoutes, BoxSourcesWithoutCredentialsAreSkipped) {
  DocSimilarityServer server;
  ASSERT_EQ(server.post("/doc-similarity/config",
                        R"({"sources":[{"kind":"box","boxFolderId":"0"}],"enabled":true,"intervalMins":1})").status,
            200u);
  const std::string id = run_to_end(server, {{"x-box-access-token", "t"}});
  kovo::json::Value job = parse(server.get("/doc-similarity/index/jobs/" + id).body);
  EXPECT_EQ(job.find("kind")->as_string(), "index");
  EXPECT_EQ(job.find("progress")->find("errors")->as_array()[0].as_string(),
            "Box 未ログインのため Box ソースをスキップしました (ローカルフォルダのみ処理)");
  EXPECT_NE(server.get("/doc-similarity/status").body.find(R"("boxAuthRequired":true)"), std::string::npos);
  std::lock_guard lock(server.state().keepers_mu);
  EXPECT_TRUE(server.state().box_token_keepers.empty());
}

// The box server answers the token endpoint with new tokens and every other request with an empty
// folder listing. Both environment variables are set before the server is built so the box client
// points at it.
TEST(DocSimilarityRoutes, BoxJobHandsRefreshedTokensBackOnce) {
  kovo::box::testing::FakeBoxServer box;
  box.set_handler([](const kovo::box::testing::RecordedRequest& r) -> std::string {
    if (r.target == "/oauth2/token")
      return kovo::box::testing::json_response(
          200, R"({"access_token":"fresh","refresh_token":"r2","expires_in":3600,"token_type":"bearer"})");
    return kovo::box::testing::json_response(200, R"({"entries":[],"limit":1000})");
  });
  setenv("KOVO_BOX_API_BASE", box.base().c_str(), 1);
  setenv("KOVO_BOX_OAUTH_TOKEN_URL", box.base("/oauth2/token").c_str(), 1);
  DocSimilarityServer server;
  ASSERT_EQ(server.post("/doc-similarity/config",
                        R"({"sources":[{"kind":"box","boxFolderId":"0"}],"enabled":true,"intervalMins":1})").status,
            200u);
  // An expired token with a refresh token is refreshed at the start of the pass.
  Reply started = server.post("/doc-similarity/index/run-now", "",
                              second_token({{"x-box-access-token", "old"}, {"x-box-client-id", "id"},
                                            {"x-box-client-secret", "secret"}, {"x-box-refresh-token", "r1"},
                                            {"x-box-token-expires-at", "1"}}));
  // The expires-at of 1 is long past, so the pass refreshes at its start. The first job poll after
  // that carries the new tokens in x-box-new-* headers.
  const std::string id = parse(started.body).find("jobId")->as_string();
  Reply first;
  ASSERT_TRUE(testing::eventually([&] {
    first = server.get("/doc-similarity/index/jobs/" + id);
    return first.has_header("x-box-new-access-token");
  }, std::chrono::seconds(30)));
  EXPECT_EQ(first.header("x-box-new-access-token"), "fresh");
  EXPECT_EQ(first.header("x-box-new-refresh-token"), "r2");
  EXPECT_FALSE(first.header("x-box-new-expires-in").empty());
  // Once the job has ended, a poll no longer carries x-box-new-access-token, and the token keeper
  // has been removed.
  ASSERT_TRUE(testing::eventually([&] { return job_state(server, id) != "running"; }, std::chrono::seconds(30)));
  Reply later = server.get("/doc-similarity/index/jobs/" + id);
  EXPECT_EQ(parse(later.body).find("kind")->as_string(), "box-index");
  EXPECT_FALSE(later.has_header("x-box-new-access-token"));
  {
    std::lock_guard lock(server.state().keepers_mu);
    EXPECT_TRUE(server.state().box_token_keepers.empty());
  }
  // Unset so that later tests do not reach this box server.
  unsetenv("KOVO_BOX_API_BASE");
  unsetenv("KOVO_BOX_OAUTH_TOKEN_URL");
}

// The engine state is never touched by a refused wipe.
TEST(DocSimilarityRoutes, WipeModes) {
  DocSimilarityServer server;
  // The development engine has no files to wipe: 412 and a failed job.
  for (const char* body : {"", " \n", "{}", R"({"scope":"BOX"})", R"({"scope":null})", R"(["other"])"}) {
    Reply r = server.post("/doc-similarity/index/wipe", body);
    EXPECT_EQ(r.status, 412u) << body;
    EXPECT_TRUE(r.body.starts_with("wipe is only supported on static-jp engine")) << r.body;
  }
  EXPECT_NE(server.get("/doc-similarity/status").body.find(R"("engineReady":true)"), std::string::npos);
  // A body that does not read is refused, never taken for a full wipe.
  for (const char* body : {"{", R"({"scope":1})", R"({"scope":"box","scope":"box"})", "null x", "nonsense"}) {
    Reply r = server.post("/doc-similarity/index/wipe", body);
    EXPECT_TRUE(r.status == 400u || r.status == 422u) << body << " " << r.status;
  }
  // An unknown extra field is ignored. A box-only wipe with nothing indexed deletes 0 files and
  // does not rebuild.
  Reply box = server.post("/doc-similarity/index/wipe", R"({"scope":"box","other":1})");
  ASSERT_EQ(box.status, 200u) << box.body;
  EXPECT_EQ(box.body, R"({"rebuilt":false,"message":"Box 由来の 0 ファイルを index から削除しました。","deletedBoxFiles":0})");
  // A job started directly in the job table makes both wipe scopes answer 409. run-now answers
  // alreadyRunning with an empty jobId.
  auto running = server.state().jobs->start_job(doc_similarity::JobKind::Index, 0);
  ASSERT_TRUE(running);
  for (const char* body : {"", R"({"scope":"box"})"}) {
    Reply busy = server.post("/doc-similarity/index/wipe", body);
    EXPECT_EQ(busy.status, 409u);
    EXPECT_EQ(busy.body, "another index/wipe job is running — wait for it to finish");
  }
  Reply again = server.post("/doc-similarity/index/run-now", "");
  EXPECT_EQ(again.body, R"({"jobId":"","alreadyRunning":true})");
  // A running job accepts a cancel every time and stays running until it ends.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(server.post("/doc-similarity/index/jobs/" + *running + "/cancel", "").body, R"({"accepted":true})");
  EXPECT_NE(server.get("/doc-similarity/status").body.find(R"("jobRunning":true)"), std::string::npos);
  EXPECT_TRUE(parse(server.get("/doc-similarity/index/jobs/" + *running).body).find("cancelRequested")->as_bool());
  // Ending the job through the job table is what turns jobRunning back to false; the cancel
  // requests above do not.
  server.state().jobs->cancel_job(*running);
  EXPECT_NE(server.get("/doc-similarity/status").body.find(R"("jobRunning":false)"), std::string::npos);
}

// Each article becomes a paragraph with one run in a flat OPC package.
std::string contract(const std::vector<std::string>& articles) {
  std::string body;
  for (const std::string& a : articles) body += ooxml_test::p(ooxml_test::r(a));
  return ooxml_test::PackageBuilder().body(body).flat_opc();
}

TEST(DocSimilarityRoutes, MatchingOfTwoDocuments) {
  DocSimilarityServer server;
  // The target inserts a payment article between the shared purpose article and the
  // confidentiality article. So at least one item must match and at least one must be inserted,
  // and an inserted item has a null baseText.
  const std::string base = contract({"第1条（目的）本契約は業務委託について定める。", "第2条（秘密保持）乙は秘密を保持する。"});
  const std::string target = contract({"第1条（目的）本契約は業務委託について定める。", "第2条（支払）甲は月末に支払う。",
                                       "第3条（秘密保持）乙は秘密を保持する。"});
  std::string body;
  kovo::json::Writer w(body);
  w.begin_object();
  w.key("baseXml");
  w.string(base);
  w.key("targetXml");
  w.string(target);
  w.key("similarityThreshold");
  // A null threshold is accepted in place of a number.
  w.null();
  w.end_object();
  Reply r = server.post("/doc-similarity/matching", body);
  ASSERT_EQ(r.status, 200u) << r.body;
  kovo::json::Value reply = parse(r.body);
  EXPECT_EQ(reply.find("status")->as_string(), "success");
  const std::uint64_t base_count = reply.find("baseArticleCount")->as_unsigned();
  const std::uint64_t target_count = reply.find("targetArticleCount")->as_unsigned();
  EXPECT_GE(target_count, base_count);
  std::size_t matched = 0, inserted = 0;
  for (const auto& item : reply.find("items")->as_array()) {
    const std::string& status = item.find("status")->as_string();
    matched += status == "matched";
    inserted += status == "inserted";
    if (status == "inserted") EXPECT_TRUE(item.find("baseText")->is_null());
  }
  EXPECT_GE(matched, 1u);
  EXPECT_GE(inserted, 1u);

  // XML that does not parse gets 400 with a "base chunk: " prefix, which shows the base document
  // is read first. Empty documents also get 400.
  Reply bad = server.post("/doc-similarity/matching", R"({"baseXml":"<nope","targetXml":"<nope"})");
  EXPECT_EQ(bad.status, 400u);
  EXPECT_TRUE(bad.body.starts_with("base chunk: ")) << bad.body;
  Reply empty = server.post("/doc-similarity/matching", R"({"baseXml":")" + std::string() + R"(","targetXml":""})");
  EXPECT_EQ(empty.status, 400u);
}


TEST(DocSimilarityRoutes, BoxOnlyWipeRemovesTheIndexedBoxFiles) {
  kovo::box::testing::FakeBoxServer box;
  // Folder 0 lists one file, 12345 named a.md, whose content is a short markdown contract. Every
  // other target answers 404.
  box.set_handler([](const kovo::box::testing::RecordedRequest& r) -> std::string {
    if (r.target.starts_with("/folders/0/items"))
      return kovo::box::testing::json_response(
          200, R"({"entries":[{"type":"file","id":"12345","name":"a.md","sha1":"s","size":3,)"
               R"("file_version":{"type":"file_version","id":"v1","sha1":"s"}}],"limit":1000})");
    if (r.target == "/files/12345/content") return kovo::box::testing::http_response(
          200, "# 第一条（秘密保持）\n甲及び乙は、本契約に関して知り得た相手方の秘密情報を、相手方の書面による承諾なく第三者に開示し又は漏えいしてはならない。本条の義務は本契約の終了後も存続する。");
    return kovo::box::testing::json_response(404, "{}");
  });
  setenv("KOVO_BOX_API_BASE", box.base().c_str(), 1);
  DocSimilarityServer server;
  ASSERT_EQ(server.post("/doc-similarity/config",
                        R"({"sources":[{"kind":"box","boxFolderId":"0"}],"enabled":true,"intervalMins":1})").status,
            200u);
  // With client id and secret the job is kind "box-index" and ingests the one box file. Search
  // hits then carry the file id, its path and a web link built from the id.
  const std::string id = run_to_end(server, {{"x-box-access-token", "t"}, {"x-box-client-id", "id"},
                                             {"x-box-client-secret", "s"}});
  kovo::json::Value job = parse(server.get("/doc-similarity/index/jobs/" + id).body);
  EXPECT_EQ(job.find("kind")->as_string(), "box-index");
  EXPECT_EQ(job.find("progress")->find("boxIngested")->as_unsigned(), 1u) << server.get("/doc-similarity/index/jobs/" + id).body;
  EXPECT_NE(server.get("/doc-similarity/status").body.find(R"("boxIndexedFiles":1)"), std::string::npos);
  Reply found = server.post("/doc-similarity/search", R"({"query":"秘密"})");
  EXPECT_NE(found.body.find(R"("sourceType":"box","boxFileId":"12345","boxPath":"a.md","boxWebLink":"https://app.box.com/file/12345")"),
            std::string::npos)
      << found.body;
  // The box-only wipe removes that one file: the status count drops to 0 and the same search finds
  // nothing.
  Reply wiped = server.post("/doc-similarity/index/wipe", R"({"scope":"box"})");
  EXPECT_EQ(wiped.body, R"({"rebuilt":false,"message":"Box 由来の 1 ファイルを index から削除しました。","deletedBoxFiles":1})");
  EXPECT_NE(server.get("/doc-similarity/status").body.find(R"("boxIndexedFiles":0)"), std::string::npos);
  EXPECT_EQ(parse(server.post("/doc-similarity/search", R"({"query":"秘密"})").body).find("results")->as_array().size(), 0u);
  unsetenv("KOVO_BOX_API_BASE");
}

// A small static model of width 8 in `model` and the four settings of the
// persistent engine pointing into `dir`.
void use_persistent_engine(const std::filesystem::path& model, const std::filesystem::path& dir) {
  // Seven tokens: [UNK] plus six single characters. The Split pre-tokenizer isolates every
  // character, so each character is looked up on its own.
  std::vector<std::string> vocab{"[UNK]"};
  for (const char* c : {"秘", "密", "保", "持", "契", "約"}) vocab.emplace_back(c);
  orvane::testing::write_wordlevel_tokenizer(model / "tokenizer.json", vocab,
                                            R"({"type":"Split","pattern":{"Regex":"."},"behavior":"Isolated"})");
  std::vector<float> weights;
  // 7 × 8 = 56 weights, cycling through -2, -1, 0, 1, 2. DOC_SIMILARITY_DIM is set to 8 to match
  // the width.
  for (std::size_t i = 0; i < vocab.size() * 8; ++i) weights.push_back(static_cast<float>(i % 5) - 2.0f);
  orvane::testing::write_safetensors(model / "model.safetensors", {{"embedding.weight", {vocab.size(), 8}, weights}});
  setenv("DOC_SIMILARITY_MODEL_DIR", model.c_str(), 1);
  setenv("DOC_SIMILARITY_DB_PATH", (dir / "index.sqlite").c_str(), 1);
  setenv("DOC_SIMILARITY_CACHE_PATH", (dir / "cache.json").c_str(), 1);
  setenv("DOC_SIMILARITY_MODEL_META_PATH", (dir / "meta.json").c_str(), 1);
  setenv("DOC_SIMILARITY_DIM", "8", 1);
}

void clear_persistent_engine() {
  for (const char* name : {"DOC_SIMILARITY_MODEL_DIR", "DOC_SIMILARITY_DB_PATH", "DOC_SIMILARITY_CACHE_PATH",
                           "DOC_SIMILARITY_MODEL_META_PATH", "DOC_SIMILARITY_DIM"})
    unsetenv(name);
}

TEST(DocSimilarityRoutes, FullWipeRebuildsThePersistentEngine) {
  TempFolder model("doc-sim-model");
  // The server starts with no engine. The persistent-engine variables are set only afterwards, so
  // the wipe's rebuild is what reads them.
  DocSimilarityServer server(false);
  use_persistent_engine(model.path(), server.dir());
  // Works before any engine is there, and installs one.
  Reply first = server.post("/doc-similarity/index/wipe", "");
  ASSERT_EQ(first.status, 200u) << first.body;
  EXPECT_EQ(first.body, R"({"rebuilt":true,"message":"engine を再構築しました。次回 index 実行で再ビルドされます。"})");
  const void* before = server.state().engine.get().get();
  ASSERT_NE(before, nullptr);
  EXPECT_TRUE(std::filesystem::exists(server.dir() / "index.sqlite"));
  Reply second = server.post("/doc-similarity/index/wipe", "{}");
  ASSERT_EQ(second.status, 200u) << second.body;
  EXPECT_TRUE(server.state().engine.get());
  EXPECT_NE(server.get("/doc-similarity/status").body.find(R"("jobRunning":false)"), std::string::npos);
  // Unset so later servers get the development engine again.
  clear_persistent_engine();
}

// A full wipe whose model file has gone: the engine that was serving keeps
// serving (search, similar documents), the wipe reports the failure, and
// once the model is back the next wipe succeeds. Searches running beside
// the wipes are never told that the engine is initialising.
TEST(DocSimilarityRoutes, FailedRebuildKeepsTheServingEngine) {
  TempFolder model("doc-sim-model");
  DocSimilarityServer server(false);
  use_persistent_engine(model.path(), server.dir());
  ASSERT_EQ(server.post("/doc-similarity/index/wipe", "").status, 200u);
  const void* serving = server.state().engine.get().get();
  ASSERT_TRUE(serving);

  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  // Written only by the searcher thread and read only after join.
  std::vector<std::string> refusals;
  std::thread searcher([&] {
    while (!done) {
      Reply r = server.post("/doc-similarity/search", R"({"query":"秘密保持"})");
      if (r.status == 200u) {
        ++answered;
      } else {
        refusals.push_back(std::to_string(r.status) + " " + r.body);
      }
    }
  });
  const auto weights_file = model.path() / "model.safetensors";
  // With the weights file moved away, the rebuild fails with 500. The engine pointer stays the
  // same and index.sqlite remains.
  std::filesystem::rename(weights_file, model.path() / "moved-away");
  Reply failed = server.post("/doc-similarity/index/wipe", "{}");
  EXPECT_EQ(failed.status, 500u);
  EXPECT_TRUE(failed.body.starts_with("engine rebuild failed: static-jp init failed: embed: load static-jp: ")) << failed.body;
  EXPECT_EQ(server.state().engine.get().get(), serving);
  EXPECT_TRUE(std::filesystem::exists(server.dir() / "index.sqlite"));
  EXPECT_EQ(server.post("/doc-similarity/similar-docs", R"({"text":"秘密保持契約"})").status, 200u);
  // Once the weights are back, three wipes in a row succeed and the engine pointer changes.
  std::filesystem::rename(model.path() / "moved-away", weights_file);
  for (int i = 0; i < 3; ++i) {
    Reply rebuilt = server.post("/doc-similarity/index/wipe", "{}");
    EXPECT_EQ(rebuilt.status, 200u) << rebuilt.body;
  }
  EXPECT_NE(server.state().engine.get().get(), serving);
  done = true;
  searcher.join();
  // Any non-200 search during the wipes, including a 503, counts as a refusal.
  EXPECT_TRUE(refusals.empty()) << refusals.size() << " refused, the first: " << refusals.front();
  EXPECT_GT(answered.load(), 0);
  clear_persistent_engine();
}

// A full wipe's hand-over: while the old engine is out of its slot the
// status shows no engine and run-now answers 503, and a search asked then
// is answered by the new engine. A build that fails after the old engine
// was closed leaves no engine: every route that needs one answers 503 and
// the engine task is started again, whose engine then serves.
TEST(DocSimilarityRoutes, AFullWipeLeavesNoEngineWhileHandingOverOrAfterAFailedBuild) {
  DocSimilarityServer server;
  DocSimilarityState& state = server.state();
  kovo::testing::Gate gate;
  gate.close();
  std::atomic<bool> fail{false};
  // Each rebuild step blocks at the closed gate before building, and returns a BuildFailed error
  // while `fail` is set. Restarts of the engine task are only counted.
  state.rebuild_preparer = [&state, &gate, &fail]() -> kovo::Result<RebuildStep, EngineBuildError> {
    return RebuildStep([&state, &gate, &fail]() -> EngineBuildResult {
      gate.pass();
      if (fail) return EngineBuildError{EngineBuildError::Kind::BuildFailed, "disk full"};
      return state.engine_builder(false);
    });
  };
  std::atomic<int> restarts{0};
  state.restart_engine_task = [&restarts] { ++restarts; };
  const std::string ready = R"("engineReady":true)";
  const std::string not_ready = R"("engineReady":false)";

  auto wipe = std::async(std::launch::async, [&] { return server.post("/doc-similarity/index/wipe", ""); });
  // The wipe has reached the gate, which is before any new engine exists. So the status and
  // run-now show an empty slot at this point.
  ASSERT_TRUE(gate.wait_arrived(1));
  EXPECT_NE(server.get("/doc-similarity/status").body.find(not_ready), std::string::npos);
  Reply run = server.post("/doc-similarity/index/run-now", "");
  EXPECT_EQ(run.status, 503u);
  EXPECT_EQ(run.body, kInitialising);
  // This search is sent while the slot is empty. It must still get 200 once the gate opens and the
  // new engine is in place.
  auto search = std::async(std::launch::async, [&] { return server.post("/doc-similarity/search", R"({"query":"契約"})"); });
  gate.open();
  EXPECT_EQ(wipe.get().status, 200u);
  EXPECT_EQ(search.get().status, 200u);
  EXPECT_NE(server.get("/doc-similarity/status").body.find(ready), std::string::npos);
  EXPECT_EQ(restarts.load(), 0);

  fail = true;
  // The failed build answers 500 with the build error, and the engine task is restarted exactly
  // once. The slot stays empty, so every engine route answers 503.
  Reply failed = server.post("/doc-similarity/index/wipe", "");
  EXPECT_EQ(failed.status, 500u);
  EXPECT_EQ(failed.body, "engine rebuild failed: disk full");
  EXPECT_EQ(restarts.load(), 1);
  EXPECT_NE(server.get("/doc-similarity/status").body.find(not_ready), std::string::npos);
  expect_engine_routes_initialising(server);

  // What the engine task does once it has built an engine.
  ASSERT_TRUE(state.engine.fill_if_empty(state.engine_builder(false).value()));
  EXPECT_NE(server.get("/doc-similarity/status").body.find(ready), std::string::npos);
  EXPECT_EQ(server.post("/doc-similarity/search", R"({"query":"契約"})").status, 200u);
}

}  // namespace
}  // namespace kovo_server
