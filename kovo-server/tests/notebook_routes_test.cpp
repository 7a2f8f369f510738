// The notebook routes over real HTTP with the second token: a server over
// the notebook router alone, a data folder of its own, the fallback or the
// static engine put into the slot by the test, and a loopback model hub.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/json/record.h"
#include "common/json/value.h"
#include "eventually.h"
#include "fake_hub.h"
#include "auth.h"
#include "h2_client.h"
#include "http/response_stream.h"
#include "kovo_testing/gate.h"
#include "log_capture.h"
#include "notebook_state.h"
#include "orvane_ingest_testing/char_model.h"
#include "routes/notebook.h"
#include "runtime.h"
#include "second_token_startup.h"
#include "temp_folder.h"
#include "test_http.h"

namespace kovo_server {
namespace {

namespace fs = std::filesystem;
namespace json = kovo::json;
using notebook::testing::FakeHub;
using notebook::testing::HubReply;
using testing::Headers;
using testing::Reply;
using testing::TempFolder;
using testing::eventually;

// kToken is the only token the state accepts; kOtherToken is a different 64-character value that
// must be refused.
const std::string kToken(64, 'b');
const std::string kOtherToken(64, 'a');
// This is the first model in the listing, so download_stage and the models[0] lookups in the
// download tests read this file's row.
const std::string kFile = "gemma-4-E2B-it-IQ4_XS.gguf";
// The exact 503 body returned by engine routes while no engine is in the slot.
constexpr std::string_view kInitializing = "notebook engine を初期化中です。準備完了までお待ちください。";

// Decodes a body as JSON. On failure it records a non-fatal expectation that shows the body, and
// returns an empty Value so the test can go on to report further mismatches.
json::Value parse(const std::string& body) {
  auto v = json::decode<json::Value>(body);
  EXPECT_TRUE(v.ok()) << body;
  return v.ok() ? *v : json::Value();
}

// The result includes the surrounding quotes, as the callers show by placing it right after a
// colon or inside an array. Paths and names with backslashes or non-ASCII text are therefore
// embedded correctly.
std::string quoted(const std::string& text) {
  std::string out;
  json::append_escaped(out, text);
  return out;
}

// Each test gets a fresh fixture: its own temp folder, a fake hub on loopback, a notebook state
// over that folder, and a server that carries only the notebook router. No engine is installed
// until a test calls one of the use_ helpers.
class NotebookRoutes : public ::testing::Test {
 protected:
  // Every test starts over a "data" folder inside its own temp folder, so registry and model files
  // never leak between tests.
  void SetUp() override { start(dir_.path() / "data"); }

  // The old server is dropped before a new state is built, so it stops serving before the
  // replacement state reads the same folder. ModelListingAndSelection relies on this when it
  // restarts over state_->data_dir so that a file written beforehand is read at start-up.
  void start(const fs::path& data_dir) {
    server_.reset();
    // The state accepts only kToken. Its hub settings point at this fixture's FakeHub, so every
    // download request lands in hub_.requests().
    state_ = make_notebook_state(data_dir, std::make_shared<const std::string>(kToken),
                                 {hub_.base_url(), "pub", std::chrono::seconds(30)});
    server_ = std::make_unique<testing::TestServer>(build_notebook_router(state_));
  }

  // The fallback engine reports a generator (llmReady true in
  // StatusFollowsTheEngineAndItsGenerator) and answers with the development stub text.
  void use_fallback_engine() { state_->engine->set(notebook::new_fallback_engine(state_->registry)); }
  // The static engine is built from a tiny character model written from two Japanese sentences. It
  // has no generator, so status shows llmReady false and an ask streams the not-configured error.
  void use_static_engine() {
    const fs::path model = dir_.path() / "model";
    orvane::testing::write_char_model(model, {"甲は乙に対し目的物を引き渡す。", "賃料は毎月末日に支払う。"}, 16);
    auto built = notebook::new_static_jp_engine(model, state_->data_dir, 16, nullptr);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<notebook::NotebookEngine>>(built));
    auto engine = std::get<std::shared_ptr<notebook::NotebookEngine>>(built);
    // Gives the engine a lookup over the same registry the routes use, set before the engine is
    // placed in the slot so no request sees it without one.
    engine->source_lookup = std::make_shared<notebook::SourceMetaLookup>(state_->registry);
    state_->engine->set(engine);
  }

  // Every request carries a Bearer header with `token`; an empty token still sends "Bearer " with
  // nothing after it. Content-Type is added only when there is a body, so bodiless GET and DELETE
  // calls go without it.
  Reply send(http::verb method, const std::string& target, std::string body = {}, const std::string& token = kToken) {
    Headers headers = {{"Authorization", "Bearer " + token}};
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return testing::request(server_->port(), method, target, headers, std::move(body));
  }
  Reply get(const std::string& target) { return send(http::verb::get, target); }
  Reply post(const std::string& target, std::string body) { return send(http::verb::post, target, std::move(body)); }

  // Creates a notebook and returns its id. A failed create is reported as a non-fatal expectation,
  // and the id then comes from whatever the body parses to.
  std::string create(const std::string& name) {
    Reply r = post("/notebook/notebooks", R"({"name":)" + quoted(name) + "}");
    EXPECT_EQ(r.status, 200u) << r.body;
    return parse(r.body)["id"].as_string();
  }

  // Error answers from these routes are plain UTF-8 text, so the status, the exact body and the
  // content type are checked together.
  static void expect_text(const Reply& r, unsigned status, std::string_view body) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  }

  // Members are destroyed in reverse order: server, then state, then hub, then the folder. The
  // folder therefore outlives everything that reads or writes files under it, and the hub outlives
  // the state that holds its URL.
  TempFolder dir_{"nb-routes"};
  FakeHub hub_;
  std::shared_ptr<NotebookState> state_;
  std::unique_ptr<testing::TestServer> server_;
};

TEST_F(NotebookRoutes, TokenCheckAndCrossOriginLayer) {
  // Each refused case must answer 401 "unauthorized" and still carry the cross-origin header, so a
  // browser client can read the refusal.
  const std::pair<std::string, Headers> refused[] = {
      {"no header", {}},
      {"first token", {{"Authorization", "Bearer " + kOtherToken}}},
      {"other scheme", {{"Authorization", "Basic " + kToken}}},
  };
  for (const auto& [label, headers] : refused) {
    Reply r = testing::request(server_->port(), http::verb::get, "/notebook/status", headers);
    EXPECT_EQ(r.status, 401u) << label;
    EXPECT_EQ(r.body, "unauthorized") << label;
    EXPECT_EQ(r.header("access-control-allow-origin"), "*") << label;
  }
  EXPECT_EQ(send(http::verb::get, "/notebook/status", {}, "").status, 401u);
  // The scheme word is matched without regard to case: "bearer" in lower case is accepted.
  Reply lower = testing::request(server_->port(), http::verb::get, "/notebook/status",
                                 {{"Authorization", "bearer " + kToken}});
  EXPECT_EQ(lower.status, 200u);
  // The preflight carries no Authorization header yet gets 200, so the cross-origin layer answers
  // OPTIONS before the token check runs.
  Reply preflight = testing::request(server_->port(), http::verb::options, "/notebook/notebooks",
                                     {{"Origin", "https://addin.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(preflight.status, 200u);
  EXPECT_EQ(preflight.header("access-control-allow-origin"), "*");
  EXPECT_EQ(preflight.header("access-control-allow-methods"), "*");
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "authorization,content-type");
  Reply ok = get("/notebook/status");
  EXPECT_EQ(ok.header("access-control-allow-origin"), "*");
  // Origins are allowed with "*" and credentials are never advertised.
  EXPECT_FALSE(ok.has_header("access-control-allow-credentials"));
}

// Without an engine, the registry routes (status, notebooks, models, source listing) still answer.
// Only routes that need the engine return 503.
TEST_F(NotebookRoutes, BeforeTheEngineOnlyEngineRoutesAnswer503) {
  EXPECT_EQ(get("/notebook/status").body, R"({"engineReady":false,"llmReady":false})");
  const std::string id = create("n");
  EXPECT_EQ(get("/notebook/notebooks").status, 200u);
  EXPECT_EQ(get("/notebook/models").status, 200u);
  EXPECT_EQ(get("/notebook/notebooks/" + id + "/sources").body, "[]");
  expect_text(post("/notebook/notebooks/" + id + "/sources", R"({"paths":["/x"]})"), 503, kInitializing);
  expect_text(post("/notebook/notebooks/" + id + "/ask", R"({"question":"q"})"), 503, kInitializing);
  // The model file is put on disk so that select gets past the not-downloaded check (412 in
  // ModelListingAndSelection) and reaches the engine check.
  fs::create_directories(state_->models->models_dir);
  std::ofstream(state_->models->models_dir / kFile) << "gguf";
  expect_text(post("/notebook/models/select", R"({"file":")" + kFile + R"("})"), 503, kInitializing);
  // Deleting now keeps the (absent) store files and still answers 204.
  EXPECT_EQ(send(http::verb::delete_, "/notebook/notebooks/" + id).status, 204u);
}

TEST_F(NotebookRoutes, StatusFollowsTheEngineAndItsGenerator) {
  use_static_engine();
  EXPECT_EQ(get("/notebook/status").body, R"({"engineReady":true,"llmReady":false})");
  use_fallback_engine();
  EXPECT_EQ(get("/notebook/status").body, R"({"engineReady":true,"llmReady":true})");
}

TEST_F(NotebookRoutes, CreateListAndDelete) {
  EXPECT_EQ(get("/notebook/notebooks").body, "[]");
  // Both ASCII spaces and ideographic spaces (U+3000) count as blank after trimming.
  for (const char* blank : {"   ", "\u3000 \u3000"}) {
    expect_text(post("/notebook/notebooks", R"({"name":")" + std::string(blank) + "\"}"), 400,
                "notebook name must not be empty");
  }
  // Rejected creates write nothing, so the registry file does not exist yet.
  EXPECT_FALSE(fs::exists(state_->registry_path));
  Reply created = post("/notebook/notebooks", R"({"name":"  契約書  "})");
  ASSERT_EQ(created.status, 200u);
  json::Value summary = parse(created.body);
  EXPECT_EQ(summary["name"].as_string(), "契約書");
  const std::string first = summary["id"].as_string();
  EXPECT_EQ(created.body, R"({"id":")" + first + R"(","name":"契約書","sourceCount":0})");
  // A one-element JSON array is accepted in place of the object, giving a second notebook with the
  // same name but a distinct id.
  Reply array_form = post("/notebook/notebooks", R"(["契約書"])");
  ASSERT_EQ(array_form.status, 200u);
  const std::string second = parse(array_form.body)["id"].as_string();
  EXPECT_NE(first, second);
  // A misspelt field fails decoding with 422, unlike the 400 for a blank name.
  EXPECT_EQ(post("/notebook/notebooks", R"({"nam":"x"})").status, 422u);
  EXPECT_EQ(get("/notebook/notebooks").body, std::string("[") + R"({"id":")" + first + R"(","name":"契約書","sourceCount":0},)" +
                                                 R"({"id":")" + second + R"(","name":"契約書","sourceCount":0}])");
  // The registry file holds both, in creation order.
  auto loaded = notebook::load_notebook_registry(state_->registry_path);
  ASSERT_TRUE(std::holds_alternative<notebook::NotebookRegistry>(loaded));
  EXPECT_EQ(std::get<notebook::NotebookRegistry>(loaded).notebooks.size(), 2u);

  // Ids are matched without regard to case, but the 404 message quotes the id in the lower-case
  // form it was created with.
  std::string upper = first;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(send(http::verb::delete_, "/notebook/notebooks/" + upper).status, 204u);
  expect_text(send(http::verb::delete_, "/notebook/notebooks/" + upper), 404, "notebook not found: " + first);
  // An id that does not parse as a UUID is a 400, not a 404.
  EXPECT_EQ(send(http::verb::delete_, "/notebook/notebooks/not-a-uuid").status, 400u);
  EXPECT_EQ(std::get<notebook::NotebookRegistry>(notebook::load_notebook_registry(state_->registry_path)).notebooks.size(),
            1u);
}

// A regular file named "blocker" sits where a folder is needed, so creating the data folder
// beneath it fails and every registry save fails.
TEST_F(NotebookRoutes, RegistrySaveFailureIs500AndKeepsTheChangeInMemory) {
  std::ofstream(dir_.path() / "blocker") << "x";
  start(dir_.path() / "blocker" / "data");
  // false keeps the span sink in place; only events are captured.
  testing::LogCapture logs(false);
  Reply r = post("/notebook/notebooks", R"({"name":"n"})");
  EXPECT_EQ(r.status, 500u);
  EXPECT_TRUE(r.body.starts_with("registry save: io: ")) << r.body;
  EXPECT_TRUE(logs.has(kovo::log::Level::Error, kNotebookTarget, "notebook: registry save failed"));
  // The failed save still leaves the new notebook in memory, so the listing shows it.
  EXPECT_EQ(parse(get("/notebook/notebooks").body).as_array().size(), 1u);
}

TEST_F(NotebookRoutes, AddingSourcesReportsEachFile) {
  use_static_engine();
  const std::string id = create("n");
  const fs::path docs = dir_.path() / "docs";
  fs::create_directories(docs / "empty");
  std::ofstream(docs / "empty" / "x.csv") << "a,b";
  std::ofstream(docs / "a.txt") << "甲は乙に対し目的物を引き渡す。";
  std::ofstream(docs / "b.md") << "# 賃料\n\n賃料は毎月末日に支払う。";
  const std::string a = (docs / "a.txt").string();

  // An empty list is a 400.
  expect_text(post("/notebook/notebooks/" + id + "/sources", R"({"paths":[]})"), 400, "paths is empty");
  std::string many = R"({"paths":[)";
  for (int i = 0; i < 21; ++i) many += std::string(i ? "," : "") + "\"/x\"";
  many += "]}";
  const std::string unknown = orvane::Uuid::random_v4().to_string();
  // Twenty-one paths exceed the limit of 20. The count is checked before the notebook is looked
  // up, which is why an unknown id still gets 400 here and 404 only with a single path.
  expect_text(post("/notebook/notebooks/" + unknown + "/sources", many), 400, "too many files (max 20)");
  expect_text(post("/notebook/notebooks/" + unknown + "/sources", R"({"paths":["/x"]})"), 404,
              "notebook not found: " + unknown);
  EXPECT_EQ(post("/notebook/notebooks/" + id + "/sources", R"({"files":[]})").status, 422u);

  // The body holds, in order, a.txt twice, a missing file, a folder with only a CSV file, a
  // relative folder and the docs folder. Each listed path gives one entry, and the docs folder
  // adds one entry per supported file inside it, for 7 in all.
  const std::string body = R"({"paths":[)" + quoted(a) + "," + quoted(a) + "," + quoted((docs / "nope.txt").string()) +
                           "," + quoted((docs / "empty").string()) + R"(,"relative/folder",)" +
                           quoted(docs.string()) + "]}";
  // The relative folder exists under the working directory, so its rejection is for being
  // relative, not for being absent. It is removed straight after the request.
  fs::create_directories("relative/folder");
  Reply r = post("/notebook/notebooks/" + id + "/sources", body);
  fs::remove_all("relative");
  ASSERT_EQ(r.status, 200u) << r.body;
  json::Value entries = parse(r.body);
  ASSERT_EQ(entries.as_array().size(), 7u) << r.body;
  EXPECT_EQ(entries.as_array()[0]["title"].as_string(), "a.txt");
  EXPECT_GT(entries.as_array()[0]["chunks"].as_unsigned(), 0u);
  EXPECT_TRUE(entries.as_array()[0]["error"].is_null());
  // Adding a.txt again reports it as unchanged with zero new chunks instead of indexing it twice.
  EXPECT_TRUE(entries.as_array()[1]["unchanged"].as_bool());
  EXPECT_EQ(entries.as_array()[1]["chunks"].as_unsigned(), 0u);
  EXPECT_EQ(entries.as_array()[2]["error"].as_string(), "file rejected: file not found");
  // Folder entries are titled with the folder name and a trailing slash. A folder whose only file
  // is a CSV gives the no-supported-files error.
  EXPECT_EQ(entries.as_array()[3]["title"].as_string(), "empty/");
  EXPECT_EQ(entries.as_array()[3]["error"].as_string(), "対応ファイル (docx/xlsx/pptx/pdf/md/txt) が見つかりません");
  EXPECT_EQ(entries.as_array()[4]["error"].as_string(), "folder rejected: relative paths are not allowed");
  // The folder's own files, in path order: a.txt (unchanged) then b.md.
  EXPECT_EQ(entries.as_array()[5]["path"].as_string(), a);
  EXPECT_TRUE(entries.as_array()[5]["unchanged"].as_bool());
  EXPECT_EQ(entries.as_array()[6]["path"].as_string(), (docs / "b.md").string());
  EXPECT_EQ(entries.as_array()[6]["title"].as_string(), "b.md");
  EXPECT_GT(entries.as_array()[6]["chunks"].as_unsigned(), 0u);

  // Only a.txt and b.md become sources: errors and unchanged repeats add nothing. The saved
  // registry matches, and the second source has a source id set.
  Reply listed = get("/notebook/notebooks/" + id + "/sources");
  json::Value sources = parse(listed.body);
  ASSERT_EQ(sources.as_array().size(), 2u) << listed.body;
  EXPECT_EQ(sources.as_array()[0]["path"].as_string(), a);
  EXPECT_EQ(parse(get("/notebook/notebooks").body).as_array()[0]["sourceCount"].as_unsigned(), 2u);
  auto saved = std::get<notebook::NotebookRegistry>(notebook::load_notebook_registry(state_->registry_path));
  EXPECT_EQ(saved.notebooks[0].sources.size(), 2u);
  EXPECT_TRUE(saved.notebooks[0].sources[1].source_id);
}

TEST_F(NotebookRoutes, FolderBeyondOneHundredFilesEndsWithTheSkipNote) {
  use_fallback_engine();
  const std::string id = create("n");
  const fs::path docs = dir_.path() / "many";
  fs::create_directories(docs);
  // Names f1000 to f1101 all have the same width, so name order equals number order and f1000
  // comes first.
  for (int i = 0; i < 102; ++i) std::ofstream(docs / ("f" + std::to_string(1000 + i) + ".txt")) << "本文" << i;
  Reply r = post("/notebook/notebooks/" + id + "/sources", R"({"paths":[)" + quoted(docs.string()) + "]}");
  ASSERT_EQ(r.status, 200u);
  json::Value entries = parse(r.body);
  // A folder gives at most 100 file entries. One further entry, keyed by the folder's path and
  // titled "many/", reports that 102 - 100 = 2 files were skipped.
  ASSERT_EQ(entries.as_array().size(), 101u);
  EXPECT_EQ(entries.as_array()[0]["title"].as_string(), "f1000.txt");
  EXPECT_EQ(entries.as_array()[100]["path"].as_string(), docs.string());
  EXPECT_EQ(entries.as_array()[100]["title"].as_string(), "many/");
  EXPECT_EQ(entries.as_array()[100]["error"].as_string(), "ファイル数が上限 (100) を超えたため 2 件をスキップしました");
}

// "stage" of the first model's download, empty when it has none.
std::string download_stage(const Reply& listing) {
  // Reads row 0 of the listing, which is kFile's row. It returns empty while that row's download
  // is null, meaning none is running or the last one has finished.
  json::Value v = parse(listing.body);
  json::Value& d = v["models"].as_array()[0]["download"];
  return d.is_null() ? std::string() : d["stage"].as_string();
}

// Splits an event-stream body after each "\n\n", keeping the separator on each frame. A tail with
// no separator is kept as the last frame, for example "a\n\nb" gives ["a\n\n", "b"].
std::vector<std::string> frames(const std::string& body) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < body.size()) {
    const auto end = body.find("\n\n", at);
    if (end == std::string::npos) {
      out.push_back(body.substr(at));
      break;
    }
    out.push_back(body.substr(at, end + 2 - at));
    at = end + 2;
  }
  return out;
}

TEST_F(NotebookRoutes, AskStreamsTokensSourcesAndDone) {
  use_fallback_engine();
  const std::string id = create("n");
  const fs::path doc = dir_.path() / "契約.md";
  std::ofstream(doc) << "# 引渡し\n\n甲は乙に対し、目的物を引き渡す。\n";
  ASSERT_EQ(post("/notebook/notebooks/" + id + "/sources", R"({"paths":[)" + quoted(doc.string()) + "]}").status, 200u);

  // The question has ASCII spaces and an ideographic space around it; both are trimmed before the
  // search.
  Reply r = post("/notebook/notebooks/" + id + "/ask", R"({"question":"  目的物の引渡し\u3000"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  EXPECT_EQ(r.header("access-control-allow-origin"), "*");
  // The stream is one or more token frames, then one sources frame, then the done frame, which is
  // why at least three are required.
  auto all = frames(r.body);
  ASSERT_GE(all.size(), 3u) << r.body;
  EXPECT_EQ(all.back(), "data: {\"type\":\"done\"}\n\n");
  std::string answer;
  // Every frame except the last two is a token frame. substr(6) drops the "data: " prefix, and the
  // texts are joined to rebuild the answer.
  for (std::size_t i = 0; i + 2 < all.size(); ++i) {
    ASSERT_TRUE(all[i].starts_with("data: {\"text\":")) << all[i];
    ASSERT_TRUE(all[i].ends_with(",\"type\":\"token\"}\n\n")) << all[i];
    answer += parse(all[i].substr(6))["text"].as_string();
  }
  EXPECT_TRUE(answer.starts_with("(開発スタブ応答) 参考資料 ")) << answer;
  const std::string sources = all[all.size() - 2];
  ASSERT_TRUE(sources.starts_with("data: {\"sources\":[")) << sources;
  json::Value cited = parse(sources.substr(6))["sources"];
  ASSERT_FALSE(cited.as_array().empty());
  EXPECT_EQ(cited.as_array()[0]["index"].as_unsigned(), 1u);
  EXPECT_EQ(cited.as_array()[0]["path"].as_string(), doc.string());
  EXPECT_EQ(cited.as_array()[0]["title"].as_string(), "契約.md");
  // Cited sources are numbered from 1, carry the source's path and file name as title, and include
  // a heading path.
  EXPECT_TRUE(sources.find("{\"headingPath\":[") != std::string::npos) << sources;
}

// The engine's caption-enrichment switch (NOTEBOOK_DISABLE_CAPTION_ENRICHMENT)
// reaches every question: off, the caption, term and heading rescoring is off.
TEST(NotebookAskOptions, FollowTheCaptionEnrichmentSwitch) {
  // A fallback engine over an empty registry suffices here, since only the derived options are
  // compared.
  auto registry = std::make_shared<notebook::SharedRegistry>();
  auto engine = notebook::new_fallback_engine(registry);
  for (bool enrichment : {true, false}) {
    engine->caption_enrichment = enrichment;
    const orvane::AskOptions options = notebook_ask_options(*engine);
    // Only the structural boosts follow the switch; k, rewrite variants, rerank depth and citation
    // retry stay the same either way.
    EXPECT_EQ(options.search.structural_boosts, enrichment);
    EXPECT_EQ(options.search.k, 6u);
    EXPECT_EQ(options.search.rewrite_variants, 2u);
    EXPECT_EQ(options.search.rerank_top, 12u);
    EXPECT_TRUE(options.citation_retry);
  }
}

// The notebook is looked up first: an unknown id with a blank question gets 404, not 400. A blank
// question on a known notebook gets 400, and a missing field gets 422.
TEST_F(NotebookRoutes, AskChecksComeInOrder) {
  const std::string unknown = orvane::Uuid::random_v4().to_string();
  use_fallback_engine();
  expect_text(post("/notebook/notebooks/" + unknown + "/ask", R"({"question":"  "})"), 404,
              "notebook not found: " + unknown);
  const std::string id = create("n");
  expect_text(post("/notebook/notebooks/" + id + "/ask", R"({"question":" \u3000 "})"), 400, "question is empty");
  EXPECT_EQ(post("/notebook/notebooks/" + id + "/ask", R"({"q":"x"})").status, 422u);
}

// The missing generator is reported inside the stream with status 200, as an error frame followed
// by done.
TEST_F(NotebookRoutes, AskWithoutAGeneratorSendsTheNotConfiguredError) {
  use_static_engine();
  const std::string id = create("n");
  Reply r = post("/notebook/notebooks/" + id + "/ask", R"({"question":"q"})");
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.body,
            "data: {\"error\":\"ローカル LLM が構成されていません (NOTEBOOK_LLM_GGUF_PATH 未設定 または feature "
            "local-llm 無効)\",\"type\":\"error\"}\n\ndata: {\"type\":\"done\"}\n\n");
}

// Speaks slowly: a pause, then a word every 20 ms. The pauses are the
// behaviour under test (silence on the stream), not waits for a condition.
class SlowLlm final : public orvane::Llm {
 public:
  orvane::Status generate(const orvane::LlmRequest& request, std::shared_ptr<orvane::TextSink> sink) override {
    // Any call that is not an answer fails, so the query rewriter and intent probe get an error
    // instead of text.
    if (!is_answer_request(request)) return orvane::CoreError::llm("only answers");
    // Sleeping here blocks the answer task, which is exactly the silence the keep-alive test
    // needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    for (int i = 0; i < words; ++i) {
      (*sink)("w");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return orvane::ok_status();
  }
  // The query rewriter and the intent probe get nothing.
  static bool is_answer_request(const orvane::LlmRequest& request) {
    // An answer is recognised by a source tag in the user prompt or by a max_tokens of 1024.
    return request.user_prompt.find("<source id=") != std::string::npos || request.max_tokens == 1024;
  }
  int pause_ms = 0;
  int words = 0;
};

// Holds its first answer at a gate after one word, then speaks the rest;
// later answers run straight through. Counts the first answer's words and
// notes when it has returned.
class GatedLlm final : public orvane::Llm {
 public:
  // The test waits for the first call to arrive at the gate after its first word, and that call
  // goes no further until the gate opens. Later calls do not touch the gate.
  orvane::Status generate(const orvane::LlmRequest& request, std::shared_ptr<orvane::TextSink> sink) override {
    if (!SlowLlm::is_answer_request(request)) return orvane::CoreError::llm("only answers");
    // fetch_add returns the old count, so exactly one call, the one that moves it from 0, is
    // first.
    const bool first = calls.fetch_add(1) == 0;
    // The guard's destructor sets first_left whenever the first call leaves generate, on any path
    // out.
    struct Left {
      bool first;
      std::atomic<bool>& flag;
      ~Left() {
        if (first) flag = true;
      }
    } left{first, first_left};
    for (int i = 0; i < words; ++i) {
      (*sink)("w");
      if (first) ++first_words;
      if (first && i == 0) gate.pass();
    }
    return orvane::ok_status();
  }
  static constexpr int words = 40;
  kovo::testing::Gate gate;
  std::atomic<int> calls{0};
  std::atomic<int> first_words{0};
  std::atomic<bool> first_left{false};
};

// With keep-alive at 100 ms and a 400 ms pause before the single word, the stream is silent long
// enough for at least two ":\n\n" comment frames before done.
TEST_F(NotebookRoutes, SilenceBringsKeepAliveComments) {
  use_fallback_engine();
  auto engine = state_->engine->get();
  auto slow = std::make_shared<SlowLlm>();
  slow->pause_ms = 400;
  slow->words = 1;
  engine->llm_slot->set_llm(slow);
  state_->keep_alive = std::chrono::milliseconds(100);
  const std::string id = create("n");
  Reply r = post("/notebook/notebooks/" + id + "/ask", R"({"question":"q"})");
  ASSERT_EQ(r.status, 200u);
  auto all = frames(r.body);
  EXPECT_GE(std::count(all.begin(), all.end(), ":\n\n"), 2) << r.body;
  EXPECT_EQ(all.back(), "data: {\"type\":\"done\"}\n\n");
}

// The answer task outlives its client: it runs to its end, its events go
// nowhere, and a new question is answered beside it meanwhile.
TEST_F(NotebookRoutes, AnAskWhoseClientGoesAwayRunsToItsEnd) {
  use_fallback_engine();
  auto gated = std::make_shared<GatedLlm>();
  gated->gate.close();
  state_->engine->get()->llm_slot->set_llm(gated);
  const std::string id = create("n");
  {
    // The request is sent without reading a reply. Once the first answer has passed the gate's
    // arrival point, the client hangs up.
    testing::PendingRequest pending(server_->port(), "/notebook/notebooks/" + id + "/ask", R"({"question":"q"})",
                                    {{"Authorization", "Bearer " + kToken}, {"Content-Type", "application/json"}});
    ASSERT_TRUE(gated->gate.wait_arrived(1));
    pending.hang_up();
  }
  // The connection has ended, so its event stream is gone.
  ASSERT_TRUE(eventually([&] {
    // open_connections gives per-entry counts that are summed, and a sum of zero means the hung-up
    // connection has been closed server side.
    const auto open = server_->http().open_connections();
    return std::accumulate(open.begin(), open.end(), std::size_t{0}) == 0;
  }));

  // A second question is answered in full while the first answer is still held, and the first has
  // not returned yet.
  Reply beside = post("/notebook/notebooks/" + id + "/ask", R"({"question":"q"})");
  ASSERT_EQ(beside.status, 200u);
  EXPECT_TRUE(beside.body.ends_with("data: {\"type\":\"done\"}\n\n")) << beside.body;
  EXPECT_FALSE(gated->first_left.load());

  gated->gate.open();
  // After the gate opens, the abandoned answer runs on and hands all 40 words to its sink even
  // though no client reads them.
  ASSERT_TRUE(eventually([&] { return gated->first_left.load(); }));
  EXPECT_EQ(gated->first_words.load(), GatedLlm::words);
}

TEST_F(NotebookRoutes, ModelListingAndSelection) {
  fs::create_directories(state_->models->models_dir);
  // An active-model choice is written to disk, then start() restarts over the same folder so the
  // new state reads it.
  std::ofstream(state_->models->models_dir / "active-model.json") << R"({"file":"gemma-4-E4B-it-qat-UD-Q4_K_XL.gguf"})";
  start(state_->data_dir);
  // A folder bearing a model's file name does not count as downloaded; only a file does.
  fs::create_directories(state_->models->models_dir / "gemma-4-E2B-it-qat-UD-Q4_K_XL.gguf");  // a folder: not downloaded
  Reply listing = get("/notebook/models");
  ASSERT_EQ(listing.status, 200u);
  EXPECT_TRUE(listing.body.starts_with(
      R"x({"models":[{"file":"gemma-4-E2B-it-IQ4_XS.gguf","label":"Gemma 4 E2B (IQ4_XS)","sizeMb":2100,)x"
      R"x("family":"gemma4","downloaded":false,"active":false},)x"))
      << listing.body;
  json::Value v = parse(listing.body);
  EXPECT_FALSE(v["models"].as_array()[1]["downloaded"].as_bool());
  EXPECT_TRUE(v["models"].as_array()[2]["active"].as_bool());
  EXPECT_FALSE(v["models"].as_array()[3]["active"].as_bool());
  EXPECT_TRUE(listing.body.ends_with(R"(],"selectSupported":false})"));

  // Unknown files are 404 for both select and download. A known file not yet on disk is 412.
  expect_text(post("/notebook/models/select", R"({"file":"nope.gguf"})"), 404, "unknown model: nope.gguf");
  expect_text(post("/notebook/models/download", R"({"file":"nope.gguf"})"), 404, "unknown model: nope.gguf");
  expect_text(post("/notebook/models/select", R"({"file":")" + kFile + R"("})"), 412,
              "モデルが未ダウンロードです。先にダウンロードしてください。");
  std::ofstream(state_->models->models_dir / kFile) << "gguf";
  use_fallback_engine();
  // With the file on disk and an engine present, selection still fails with 501 because this build
  // has no local generator, matching selectSupported false.
  expect_text(post("/notebook/models/select", R"({"file":")" + kFile + R"("})"), 501,
              "このビルドはローカル LLM 非対応です (feature local-llm 無効)");
  // Already on disk: nothing to start.
  EXPECT_EQ(post("/notebook/models/download", R"({"file":")" + kFile + R"("})").status, 204u);
  EXPECT_TRUE(hub_.requests().empty());
  // Cancel answers 204 even for a file with no running download.
  EXPECT_EQ(post("/notebook/models/cancel", R"({"file":"anything"})").status, 204u);
}

TEST_F(NotebookRoutes, DownloadCancelAndResumeAgainstTheHub) {
  const std::string file_body = R"({"file":")" + kFile + R"("})";
  // The hub sends 4 of the 8 bytes and then stalls, as the wait on the partial file's size shows.
  // The download stays running until release().
  hub_.push({200, {{"Content-Length", "8"}}, "GGUF0123", 4});
  EXPECT_EQ(post("/notebook/models/download", file_body).status, 202u);
  ASSERT_TRUE(hub_.wait_stalled());
  // A second request while it runs starts nothing.
  EXPECT_EQ(post("/notebook/models/download", file_body).status, 202u);
  const fs::path partial = notebook::partial_model_path(state_->models->models_dir / kFile);
  ASSERT_TRUE(eventually([&] { return fs::exists(partial) && fs::file_size(partial) == 4; }));
  // Cancelling moves the row to stage "failed" with error "cancelled" and leaves the 4-byte
  // partial file in place.
  EXPECT_EQ(post("/notebook/models/cancel", file_body).status, 204u);
  ASSERT_TRUE(eventually([&] {
    return download_stage(get("/notebook/models")) == "failed";
  }));
  EXPECT_EQ(parse(get("/notebook/models").body)["models"].as_array()[0]["download"]["error"].as_string(), "cancelled");
  hub_.release();

  // The second attempt asks for bytes from offset 4, the partial file's size. It accepts the 206
  // reply and appends the remaining 4 bytes, giving "GGUF0123" in the final file.
  hub_.push({206, {{"Content-Length", "4"}}, "0123"});
  EXPECT_EQ(post("/notebook/models/download", file_body).status, 202u);
  ASSERT_TRUE(eventually([&] { return parse(get("/notebook/models").body)["models"].as_array()[0]["downloaded"].as_bool(); }));
  json::Value row = parse(get("/notebook/models").body)["models"].as_array()[0];
  // A finished download clears the row's download object and marks the row as downloaded.
  EXPECT_TRUE(row["download"].is_null());
  std::ifstream in(state_->models->models_dir / kFile, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "GGUF0123");
  const auto requests = hub_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("Range: bytes=4-"), std::string::npos) << requests[1];
}

TEST_F(NotebookRoutes, ProgressWithoutContentLengthHasNoTotal) {
  // No Content-Length, and the hub stalls midway through its 4096 bytes, so progress can be seen
  // while the total is unknown.
  hub_.push({200, {}, std::string(4096, 'x'), 2048});
  EXPECT_EQ(post("/notebook/models/download", R"({"file":")" + kFile + R"("})").status, 202u);
  ASSERT_TRUE(hub_.wait_stalled());
  json::Value download;
  ASSERT_TRUE(eventually([&] {
    const Reply listing = get("/notebook/models");
    download = parse(listing.body)["models"].as_array()[0]["download"];
    return download_stage(listing) == "downloading";
  }));
  // Without a length from the hub the total stays null instead of being guessed.
  EXPECT_TRUE(download["total"].is_null());
  hub_.release();
  ASSERT_TRUE(eventually([&] { return parse(get("/notebook/models").body)["models"].as_array()[0]["downloaded"].as_bool(); }));
}

// A body of three pieces, the middle one empty (an empty chunk must not end
// an HTTP/1.1 body early).
class ThreePieces final : public ResponseStream {
 public:
  // Each call yields the next piece, and after the third it yields nullopt to end the body. An
  // empty piece must not be taken as the end of the body.
  boost::asio::awaitable<std::optional<std::string>> next() override {
    static const char* const kPieces[] = {"data: a\n\n", "", "data: b\n\n"};
    if (at_ == 3) co_return std::nullopt;
    co_return std::string(kPieces[at_++]);
  }

 private:
  int at_ = 0;
};

TEST(ResponseStreams, PiecesArriveOverHttp1AndHttp2) {
  RouteGroup group;
  group.add(
      http::verb::get, "/stream",
      [](RequestContext& ctx) -> boost::asio::awaitable<Response> {
        ctx.set_response_stream(std::make_shared<ThreePieces>());
        // The 11 is the HTTP version, 1.1.
        Response res{http::status::ok, 11};
        res.set(http::field::content_type, "text/event-stream");
        co_return res;
      },
      RequestBody::kUnread);
  testing::TestServer server(std::move(group));
  testing::Client client(server.port());
  // Two rounds on one client show the connection is still usable after a chunked streamed body.
  // The empty piece does not appear in, or cut short, the joined body.
  for (int round = 0; round < 2; ++round) {  // the connection stays usable after a streamed body
    Reply r = client.send(http::verb::get, "/stream");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "data: a\n\ndata: b\n\n");
    EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
  }
  testing::H2Client h2(server.port());
  ASSERT_TRUE(h2.connected());
  const auto id = h2.submit("GET", "/stream");
  ASSERT_TRUE(h2.run_until([&] { return h2.stream(id).closed; }));
  EXPECT_EQ(h2.stream(id).status, 200);
  EXPECT_EQ(h2.stream(id).body, "data: a\n\ndata: b\n\n");
}

// One piece, then a failure.
class FailsAfterOnePiece final : public ResponseStream {
 public:
  boost::asio::awaitable<std::optional<std::string>> next() override {
    // The first call gives one piece and every later call throws.
    if (given_) throw std::runtime_error("the next piece could not be made");
    given_ = true;
    co_return std::string("data: a\n\n");
  }

 private:
  bool given_ = false;
};

// A stream that fails is not a body that ended: over HTTP/1.1 the last chunk
// never comes (the client's read fails), over HTTP/2 the stream is reset.
TEST(ResponseStreams, AFailedStreamIsNeverAWholeBody) {
  RouteGroup group;
  group.add(
      http::verb::get, "/stream",
      [](RequestContext& ctx) -> boost::asio::awaitable<Response> {
        ctx.set_response_stream(std::make_shared<FailsAfterOnePiece>());
        co_return Response{http::status::ok, 11};
      },
      RequestBody::kUnread);
  testing::TestServer server(std::move(group));
  testing::Client client(server.port());
  // Over HTTP/1.1 the terminating chunk never comes, so the client's read fails with a system
  // error instead of returning a truncated body.
  EXPECT_THROW(client.send(http::verb::get, "/stream"), boost::system::system_error);
  testing::H2Client h2(server.port());
  ASSERT_TRUE(h2.connected());
  const auto id = h2.submit("GET", "/stream");
  ASSERT_TRUE(h2.run_until([&] { return h2.stream(id).closed; }));
  // Over HTTP/2 the stream closes with a nonzero error code, so the failure is told apart from a
  // normal end.
  EXPECT_NE(h2.stream(id).error_code, 0u);
}

// The start-up hook: state from NOTEBOOK_DATA_DIR, the background engine
// task (the development engine without DOC_SIMILARITY_MODEL_DIR) and the
// routes on the group that the route table protects.
TEST(NotebookStartup, HookRegistersTheRoutesAndTheEngineArrives) {
  TempFolder dir("nb-startup");
  // A broken registry file must be logged as an error and replaced by an empty registry, not stop
  // start-up.
  std::ofstream(dir.path() / "registry.json") << "{broken";
  ::setenv("NOTEBOOK_DATA_DIR", dir.path().c_str(), 1);
  ::unsetenv("DOC_SIMILARITY_MODEL_DIR");
  testing::LogCapture logs(false);
  Runtime runtime(1);
  const SharedToken token = std::make_shared<const std::string>(kToken);
  RouteGroup group;
  // prepare_notebooks returns a callable that registers the routes on the group. The data folder
  // variable is removed right after, so it must be read during this call.
  prepare_notebooks(runtime, token)(group);
  ::unsetenv("NOTEBOOK_DATA_DIR");
  // The nonce layer is attached after the routes are registered, so it covers them.
  group.route_layer(require_notebook_nonce(token));
  testing::TestServer server(std::move(group));
  const Headers auth = {{"Authorization", "Bearer " + kToken}};
  // The engine arrives from a background task, so status is polled until both flags are true; the
  // development engine reports a generator.
  EXPECT_TRUE(eventually([&] {
    return testing::request(server.port(), http::verb::get, "/notebook/status", auth).body ==
           R"({"engineReady":true,"llmReady":true})";
  }));
  EXPECT_TRUE(logs.has(kovo::log::Level::Error, kNotebookTarget, "notebook: registry の読み込みに失敗。空で開始します"));
  EXPECT_TRUE(logs.has(kovo::log::Level::Info, "kovo_server", "notebook: engine 準備完了 (バックグラウンド初期化)"));
  EXPECT_EQ(testing::request(server.port(), http::verb::get, "/notebook/notebooks", auth).body, "[]");
  // Shutting the runtime down stops the background engine task before the server and the temp
  // folder are destroyed.
  runtime.shutdown();
}

}  // namespace
}  // namespace kovo_server
