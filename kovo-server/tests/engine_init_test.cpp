// The engines' start-up: the embedding dimension setting, the builder's two
// engines, the retry loop, the start-up task's publication and the model
// fetch against a loopback hub with a virtual clock.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <map>

#include "doc_similarity/wipe.h"
#include "engine_init.h"
#include "fake_box_server.h"
#include "log_capture.h"
#include "model_fetch.h"
#include "second_token_startup.h"
#include "temp_folder.h"

namespace kovo_server {
namespace {

namespace asio = boost::asio;
using kovo::box::testing::FakeBoxServer;
using kovo::box::testing::RecordedRequest;

// Runs a coroutine to its end on a private io_context.
void run(asio::awaitable<void> body) {
  // Each call gets a fresh io_context, so tests share no executor. io.run() returns only when the
  // body and all work it queued on this context are done, so the assertions after run() see final
  // state. asio::detached discards any exception the body throws, so a failure inside shows up
  // only through later expectations.
  asio::io_context io;
  asio::co_spawn(io, std::move(body), asio::detached);
  io.run();
}

// A wait that only records how long it was asked to wait.
struct VirtualWait {
  // The vector is shared, so every RetryWait made by fn() appends to the same list. This holds
  // even after the VirtualWait that made it is destroyed, as with the VirtualWait{}.fn()
  // temporaries below.
  std::shared_ptr<std::vector<std::chrono::seconds>> waits = std::make_shared<std::vector<std::chrono::seconds>>();
  RetryWait fn() const {
    auto w = waits;
    // The wait finishes at once without sleeping. Retry loops that ask for 30-second or doubling
    // waits therefore run instantly, and the test reads the requested durations afterwards.
    return [w](std::chrono::seconds d) -> asio::awaitable<void> {
      w->push_back(d);
      co_return;
    };
  }
};

// Unsets the model, database, cache, record and dimension settings so a test starts from the unset
// state. The box catalog and configuration paths are not in this list; the tests that set them
// unset them themselves.
void clear_doc_similarity_env() {
  for (const char* name : {"DOC_SIMILARITY_MODEL_DIR", "DOC_SIMILARITY_DB_PATH", "DOC_SIMILARITY_CACHE_PATH",
                           "DOC_SIMILARITY_MODEL_META_PATH", "DOC_SIMILARITY_DIM"})
    unsetenv(name);
}

// The cases expect only an unsigned decimal with an optional leading '+' to parse. "0" gives 0. An
// unset value, an empty string, a lone sign, a minus, trailing space or letters, and a number too
// large to fit all give the 1024 default.
TEST(EmbeddingDim, ParsesUnsignedDecimalsElseDefault) {
  const std::pair<std::optional<std::string_view>, std::size_t> cases[] = {
      {std::nullopt, 1024}, {"512", 512}, {"+512", 512}, {"0", 0},     {"", 1024},
      {"+", 1024},          {"-", 1024},  {"-5", 1024},  {"5 ", 1024}, {"5a", 1024},
      {"99999999999999999999999", 1024}};
  // The streamed text names the failing case in the gtest message, with "(unset)" for the nullopt
  // case.
  for (const auto& [text, dim] : cases) EXPECT_EQ(parse_embedding_dim(text), dim) << text.value_or("(unset)");
}

// With no settings at all, the builder gives the dummy engine with kDummyEngineDim and warns. Once
// the model folder alone is set, a forced wipe is refused as ForceWipeUnsupported instead of
// falling back to the dummy.
TEST(EngineBuilder, DevelopmentEngineOrNoWipeWhenASettingIsMissing) {
  clear_doc_similarity_env();
  testing::LogCapture log;
  EngineBuildResult dev = build_doc_similarity_engine(false);
  ASSERT_TRUE(dev.ok());
  EXPECT_EQ(dev.value()->sdk->embedder()->dim(), kDummyEngineDim);
  EXPECT_TRUE(log.has(kovo::log::Level::Warn, "kovo_server", "doc-similarity: falling back to dummy engine (test/dev mode)"));
  setenv("DOC_SIMILARITY_MODEL_DIR", "/nowhere", 1);
  EngineBuildResult wipe = build_doc_similarity_engine(true);
  ASSERT_FALSE(wipe.ok());
  EXPECT_EQ(wipe.error().kind, EngineBuildError::Kind::ForceWipeUnsupported);
  clear_doc_similarity_env();
}

// With all four paths set but no model files, the build fails with the static-jp init prefix. In
// the second half, a record that is not JSON makes the build stop at the model bump check, and the
// existing index file is expected to survive it.
TEST(EngineBuilder, StaticEngineWithoutModelFilesFailsAndUnreadableRecordStopsEarly) {
  clear_doc_similarity_env();
  testing::TempFolder dir("engine-builder");
  setenv("DOC_SIMILARITY_MODEL_DIR", (dir.path() / "model").c_str(), 1);
  setenv("DOC_SIMILARITY_DB_PATH", (dir.path() / "index.sqlite").c_str(), 1);
  setenv("DOC_SIMILARITY_CACHE_PATH", (dir.path() / "cache.json").c_str(), 1);
  setenv("DOC_SIMILARITY_MODEL_META_PATH", (dir.path() / "meta.json").c_str(), 1);
  EngineBuildResult missing = build_doc_similarity_engine(false);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().show().starts_with("engine build failed: static-jp init failed: "))
      << missing.error().show();
  // meta.json holds the active-model record. index.sqlite gets content only so its survival can be
  // checked afterwards.
  std::ofstream(dir.path() / "meta.json") << "not json";
  std::ofstream(dir.path() / "index.sqlite") << "kept";
  EngineBuildResult unreadable = build_doc_similarity_engine(false);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_TRUE(unreadable.error().text.starts_with("model bump check failed: ")) << unreadable.error().text;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "index.sqlite"));
  clear_doc_similarity_env();
}

// The attempt returns an error text on its first two calls and nullopt on the third. So exactly
// two waits of kEngineRetry are expected, none after the success, and the logged failure event is
// expected to carry "boom 1".
TEST(EngineTask, RetriesEveryThirtySecondsUntilBuilt) {
  VirtualWait wait;
  int tries = 0;
  testing::LogCapture log;
  // An EngineAttempt reports success with nullopt and failure with an error string.
  EngineAttempt attempt = [&]() -> asio::awaitable<std::optional<std::string>> {
    if (++tries < 3) co_return "boom " + std::to_string(tries);
    co_return std::nullopt;
  };
  run(retry_engine_until_built(attempt, "engine failed", wait.fn()));
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(*wait.waits, (std::vector<std::chrono::seconds>{kEngineRetry, kEngineRetry}));
  auto failed = log.find("kovo_server", "engine failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->field("error"), "boom 1");
}

TEST(EngineTask, PublishesOnceAndNeverOverAWipe) {
  clear_doc_similarity_env();
  auto state = std::make_shared<DocSimilarityState>();
  state->engine_builder = build_doc_similarity_engine;
  // Counts calls to the model fetch step. The first run is expected to call it exactly once before
  // publishing.
  int fetches = 0;
  auto fetch = [&fetches]() -> asio::awaitable<void> {
    ++fetches;
    co_return;
  };
  // A BlockingPool is passed only in the first run; the later runs use the task's default for that
  // argument.
  BlockingPool pool;
  run(doc_similarity_engine_task(state, fetch, VirtualWait{}.fn(), &pool));
  EXPECT_EQ(fetches, 1);
  auto first = state->engine.get();
  ASSERT_TRUE(first);

  // A full wipe filled the slot between two tries: the start-up engine is dropped.
  auto late = std::make_shared<DocSimilarityState>();
  late->engine_builder = build_doc_similarity_engine;
  // The slot is filled before the task runs, standing for an engine that a wipe published. The
  // task is expected to leave `first` in place and drop its own.
  late->engine.set(first);
  run(doc_similarity_engine_task(late, fetch, VirtualWait{}.fn()));
  EXPECT_EQ(late->engine.get(), first);
  // A failed wipe left the slot empty: the start-up engine still gets in.
  late->engine.take();
  run(doc_similarity_engine_task(late, fetch, VirtualWait{}.fn()));
  EXPECT_TRUE(late->engine.get());
  EXPECT_NE(late->engine.get(), first);
}

// A hub stand-in serving the two model files after `failures` failed requests.
struct LoopbackHub {
  // FakeBoxServer answers requests at server.base(), and every response comes from the handler
  // installed in the constructor.
  FakeBoxServer server;
  // The number of 503 answers still to give. Once it reaches zero, requests start being served.
  std::atomic<int> failures_left{0};
  // Counts every request, failed or served, so tests can assert how many downloads were tried.
  std::atomic<int> requests{0};
  explicit LoopbackHub(int failures) : failures_left(failures) {
    // The first `failures` requests get 503 whatever their target. After that, only the tokenizer
    // and weights paths under the main revision get 200 with fixed bodies, and any other target
    // gets 404.
    server.set_handler([this](const RecordedRequest& r) -> std::string {
      ++requests;
      if (failures_left > 0) {
        --failures_left;
        return kovo::box::testing::http_response(503, "unavailable");
      }
      if (r.target.ends_with("/resolve/main/0_StaticEmbedding/tokenizer.json"))
        return kovo::box::testing::http_response(200, "{\"tokenizer\":1}");
      if (r.target.ends_with("/resolve/main/0_StaticEmbedding/model.safetensors"))
        return kovo::box::testing::http_response(200, "weights");
      return kovo::box::testing::http_response(404, "");
    });
  }
  // Each call of the returned factory makes a new HTTP hub aimed at the fake server and caching
  // under `cache`. The factory captures this, so it must not outlive the LoopbackHub.
  HubFactory factory(std::filesystem::path cache) {
    return [this, cache]() -> std::variant<std::unique_ptr<ModelHub>, std::string> {
      return make_http_model_hub(server.base(), cache);
    };
  }
};

// Reads a whole file as text. A missing file gives an empty string, which the expectations then
// fail on.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first run has no model folder set, and the second has both files present. Neither run may
// send a single request to the hub.
TEST(ModelFetch, UnsetFolderOrBothFilesPresentDoNothing) {
  clear_doc_similarity_env();
  LoopbackHub hub(0);
  testing::TempFolder dir("model-fetch");
  VirtualWait wait;
  run(ensure_static_jp_model_with(hub.factory(dir.path() / "cache"), wait.fn()));
  setenv("DOC_SIMILARITY_MODEL_DIR", (dir.path() / "model").c_str(), 1);
  std::filesystem::create_directories(dir.path() / "model" / "tokenizer.json");  // a folder counts
  std::ofstream(dir.path() / "model" / "model.safetensors");
  run(ensure_static_jp_model_with(hub.factory(dir.path() / "cache"), wait.fn()));
  EXPECT_EQ(hub.requests.load(), 0);
  clear_doc_similarity_env();
}

// With three failures, the fetch is expected to wait 2, 4 and 8 seconds and then succeed on the
// fourth request. It writes both files into a model folder whose parent folder a/ did not exist
// beforehand.
TEST(ModelFetch, RetriesWithDoublingWaitsThenCopiesBothFiles) {
  clear_doc_similarity_env();
  LoopbackHub hub(3);
  testing::TempFolder dir("model-fetch");
  const auto model = dir.path() / "a" / "model";
  setenv("DOC_SIMILARITY_MODEL_DIR", model.c_str(), 1);
  std::ofstream(std::filesystem::path(dir.path()) / "placeholder");
  VirtualWait wait;
  testing::LogCapture log;
  BlockingPool pool;
  run(ensure_static_jp_model_with(hub.factory(dir.path() / "cache"), wait.fn(), &pool));
  EXPECT_EQ(*wait.waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(2), std::chrono::seconds(4),
                                                             std::chrono::seconds(8)}));
  EXPECT_EQ(read(model / "tokenizer.json"), "{\"tokenizer\":1}");
  EXPECT_EQ(read(model / "model.safetensors"), "weights");
  // The ready message is expected at Info and includes the model folder path.
  EXPECT_TRUE(log.has(kovo::log::Level::Info, "kovo_server", "doc-similarity: モデル準備完了 (" + model.string() + ")"));

  // Both files in the cache, missing from the folder: copied without a request.
  std::filesystem::remove(model / "model.safetensors");
  // The hub cache still holds both files, so the second run must copy the missing one from the
  // cache without a new request.
  const int before = hub.requests.load();
  run(ensure_static_jp_model_with(hub.factory(dir.path() / "cache"), wait.fn()));
  EXPECT_EQ(hub.requests.load(), before);
  EXPECT_EQ(read(model / "model.safetensors"), "weights");
  clear_doc_similarity_env();
}

TEST(ModelFetch, GivesUpAfterSixAttempts) {
  clear_doc_similarity_env();
  // 1000 failures outlast every attempt, so this exercises the give-up path.
  LoopbackHub hub(1000);
  testing::TempFolder dir("model-fetch");
  setenv("DOC_SIMILARITY_MODEL_DIR", (dir.path() / "model").c_str(), 1);
  VirtualWait wait;
  testing::LogCapture log;
  run(ensure_static_jp_model_with(hub.factory(dir.path() / "cache"), wait.fn()));
  std::vector<std::chrono::seconds> expected;
  // The waits double from 2 to 32 seconds: five waits between six attempts, and none after the
  // last.
  for (int s : {2, 4, 8, 16, 32}) expected.emplace_back(s);
  EXPECT_EQ(*wait.waits, expected);
  EXPECT_EQ(hub.requests.load(), 6);
  std::size_t started = 0;
  // A bool adds as 0 or 1, so this counts start messages matching exactly. One is expected per
  // attempt.
  for (const auto& e : log.events("kovo_server"))
    started += e.message == "doc-similarity: static-embedding-japanese モデルを取得します (HuggingFace)...";
  EXPECT_EQ(started, 6u);
  auto gave_up = log.find("kovo_server",
                          "doc-similarity: モデル取得に失敗 (retry 上限)。dummy へは落とさず、engine 構築失敗 → プロセス再起動で再試行されます");
  ASSERT_TRUE(gave_up);
  EXPECT_EQ(gave_up->field("attempt"), "6");
  // The error names the tokenizer download, so the tokenizer is requested before the weights.
  EXPECT_TRUE(gave_up->field("error")->starts_with("download 0_StaticEmbedding/tokenizer.json: ")) << *gave_up->field("error");
  clear_doc_similarity_env();
}

TEST(ModelFetch, PlainHttpOnlyToThisMachine) {
  testing::TempFolder dir("model-hub");
  // Three bases that must be refused: plain http to a non-loopback host, a host name that only
  // begins with a loopback address, and a scheme that is not http.
  for (const char* base : {"http://example.com", "http://127.0.0.1.example.com:80", "ftp://127.0.0.1"}) {
    auto got = make_http_model_hub(base, dir.path())->get("o/r", "main", "f");
    // get() returns a variant whose index 1 holds the error text.
    ASSERT_EQ(got.index(), 1u) << base;
    EXPECT_EQ(std::get<1>(got), "hub address must be https (plain http only to a loopback host)") << base;
  }
}

TEST(ModelFetch, FolderThatCannotBeCreatedMakesNoRequest) {
  clear_doc_similarity_env();
  LoopbackHub hub(0);
  testing::TempFolder dir("model-fetch");
  std::ofstream(dir.path() / "file") << "x";
  // The model folder path runs through a regular file, so the folder cannot be created. The fetch
  // is expected to log an error and send no request.
  setenv("DOC_SIMILARITY_MODEL_DIR", (dir.path() / "file" / "model").c_str(), 1);
  testing::LogCapture log;
  run(ensure_static_jp_model_with(hub.factory(dir.path() / "cache"), VirtualWait{}.fn()));
  EXPECT_EQ(hub.requests.load(), 0);
  EXPECT_TRUE(log.has(kovo::log::Level::Error, "kovo_server", "doc-similarity: model dir 作成に失敗"));
  clear_doc_similarity_env();
}


TEST(SecondTokenStartup, CatalogAndConfigurationPaths) {
  clear_doc_similarity_env();
  // An empty catalog override is ignored, so the catalog sits in the database's folder:
  // /data/index/db.sqlite gives /data/index/box-catalog.sqlite.
  setenv("DOC_SIMILARITY_BOX_CATALOG_PATH", "", 1);
  setenv("DOC_SIMILARITY_DB_PATH", "/data/index/db.sqlite", 1);
  EXPECT_EQ(box_catalog_path(), std::filesystem::path("/data/index/box-catalog.sqlite"));
  unsetenv("DOC_SIMILARITY_DB_PATH");
  // With neither setting, the catalog falls back to a default file name.
  EXPECT_EQ(box_catalog_path().filename(), "kovo-doc-similarity-box-catalog.sqlite");
  setenv("DOC_SIMILARITY_BOX_CATALOG_PATH", "/x/c.sqlite", 1);
  EXPECT_EQ(box_catalog_path(), std::filesystem::path("/x/c.sqlite"));
  unsetenv("DOC_SIMILARITY_BOX_CATALOG_PATH");
  // Unlike the catalog path, an empty configuration path is not ignored: it gives an empty path,
  // while an unset one gives the default file name.
  setenv("DOC_SIMILARITY_CONFIG_PATH", "", 1);
  EXPECT_EQ(doc_similarity_config_path(), std::filesystem::path());
  unsetenv("DOC_SIMILARITY_CONFIG_PATH");
  EXPECT_EQ(doc_similarity_config_path().filename(), "kovo-doc-similarity-config.json");
}

// A catalog with one row at `path`.
void seed_catalog(const std::filesystem::path& path) {
  // open(...).value() assumes the catalog opens. ASSERT_FALSE passes when upsert reports no error;
  // if it fails, it ends only this helper, not the calling test.
  auto catalog = doc_similarity::BoxCatalog::open(path).value();
  doc_similarity::BoxCatalogRecord row;
  row.box_file_id = "1";
  row.source_id = orvane::Uuid::random_v4();
  row.scope_folder_id = "0";
  row.name = "a.md";
  ASSERT_FALSE(catalog->upsert(row));
}

std::uint64_t catalog_rows(const DocSimilarityState& state) {
  // value() assumes both that box_catalog is open and that the count succeeds.
  return state.box_catalog->count_records().value();
}

// Four start-ups over one seeded catalog: no model record, a matching record, an unreadable
// record, and a record with another dimension. Only the last one is expected to empty the catalog.
TEST(SecondTokenStartup, ModelChangeDeletesTheBoxCatalogOtherwiseKept) {
  clear_doc_similarity_env();
  testing::TempFolder dir("second-token-startup");
  const auto catalog = dir.path() / "catalog.sqlite";
  setenv("DOC_SIMILARITY_BOX_CATALOG_PATH", catalog.c_str(), 1);
  setenv("DOC_SIMILARITY_CONFIG_PATH", (dir.path() / "config.json").c_str(), 1);
  // A broken configuration file is present too. The first start-up is expected to fall back to the
  // default, whose interval is 360 minutes.
  std::ofstream(dir.path() / "config.json") << "{ not a configuration";
  setenv("DOC_SIMILARITY_MODEL_DIR", (dir.path() / "model").c_str(), 1);
  setenv("DOC_SIMILARITY_MODEL_META_PATH", (dir.path() / "meta.json").c_str(), 1);
  seed_catalog(catalog);

  // No record yet: kept. A bad configuration file gives the default one.
  auto kept = prepare_doc_similarity(std::make_shared<const std::string>(64, 'b'));
  EXPECT_EQ(catalog_rows(*kept), 1u);
  EXPECT_EQ(kept->config.interval_mins, 360u);
  // Drops the first state before the next start-up opens the same catalog file.
  kept.reset();

  // The same model recorded: kept.
  ASSERT_FALSE(doc_similarity::save_active_model(dir.path() / "meta.json",
                                                 static_jp_model_descriptor(dir.path() / "model", 1024)));
  EXPECT_EQ(catalog_rows(*prepare_doc_similarity(std::make_shared<const std::string>(64, 'b'))), 1u);

  // An unreadable record: kept, with an error event.
  std::ofstream(dir.path() / "meta.json") << "garbage";
  {
    testing::LogCapture log;
    EXPECT_EQ(catalog_rows(*prepare_doc_similarity(std::make_shared<const std::string>(64, 'b'))), 1u);
    EXPECT_TRUE(log.has(kovo::log::Level::Error, "kovo_server", "model bump 判定に失敗 (box catalog は保持)"));
  }

  // Another dimension: the catalog and its side files go, a fresh one opens.
  ASSERT_FALSE(doc_similarity::save_active_model(dir.path() / "meta.json",
                                                 static_jp_model_descriptor(dir.path() / "model", 768)));
  testing::LogCapture log;
  auto fresh = prepare_doc_similarity(std::make_shared<const std::string>(64, 'b'));
  EXPECT_EQ(catalog_rows(*fresh), 0u);
  auto bump = log.find("kovo_server", "doc-similarity: model bump につき box catalog も削除します");
  ASSERT_TRUE(bump);
  // The event's path field names the catalog file being deleted.
  EXPECT_EQ(bump->field("path"), catalog.string());
  clear_doc_similarity_env();
  unsetenv("DOC_SIMILARITY_BOX_CATALOG_PATH");
  unsetenv("DOC_SIMILARITY_CONFIG_PATH");
}

// A configuration file that does not load (torn by a crash, edited by hand)
// is named at WARN and moved aside; the next save cannot overwrite it.
TEST(SecondTokenStartup, UnreadableConfigurationIsKeptAside) {
  clear_doc_similarity_env();
  testing::TempFolder dir("second-token-startup");
  const auto config = dir.path() / "config.json";
  setenv("DOC_SIMILARITY_BOX_CATALOG_PATH", (dir.path() / "catalog.sqlite").c_str(), 1);
  setenv("DOC_SIMILARITY_CONFIG_PATH", config.c_str(), 1);
  // Cut off inside a string, so the JSON cannot parse.
  const std::string torn = R"({"sources": [{"kind": "local", "path": "/home/user/contr)";
  std::ofstream(config) << torn;
  testing::LogCapture log;
  auto state = prepare_doc_similarity(std::make_shared<const std::string>(64, 'b'));
  EXPECT_TRUE(state->config.sources.empty());
  auto warned = log.find("kovo_server", "doc-similarity: configuration file unreadable; starting with the default configuration");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->level, kovo::log::Level::Warn);
  EXPECT_EQ(warned->field("path"), config.string());
  // kept_as names the moved-aside file. An absent field gives an empty path, which the next two
  // checks would reject.
  const std::filesystem::path aside(warned->field("kept_as").value_or(""));
  EXPECT_EQ(aside.parent_path(), dir.path());
  EXPECT_TRUE(aside.filename().string().starts_with("config.json.unreadable-")) << aside;
  std::ifstream in(aside, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), torn);
  // The original path is gone, so a later save makes a new file instead of replacing the torn one.
  EXPECT_FALSE(std::filesystem::exists(config));
  // A good file loads without a word.
  ASSERT_FALSE(doc_similarity::save_index_config({{doc_similarity::LocalSource{"/home/user/a"}}, true, 60, {}}, config));
  testing::LogCapture quiet;
  EXPECT_EQ(prepare_doc_similarity(std::make_shared<const std::string>(64, 'b'))->config.sources.size(), 1u);
  EXPECT_FALSE(quiet.find("kovo_server", "doc-similarity: configuration file unreadable; starting with the default configuration"));
  unsetenv("DOC_SIMILARITY_BOX_CATALOG_PATH");
  unsetenv("DOC_SIMILARITY_CONFIG_PATH");
}

// A folder at the configuration path loads as no file, yet every save would
// fail on it: the start names it at WARN and leaves the folder where it is.
TEST(SecondTokenStartup, ConfigurationPathThatIsAFolderIsNamed) {
  clear_doc_similarity_env();
  testing::TempFolder dir("second-token-startup");
  const auto config = dir.path() / "config.json";
  // A folder at the configuration path, with something inside so it cannot simply be removed as an
  // empty folder.
  std::filesystem::create_directories(config / "inside");
  setenv("DOC_SIMILARITY_BOX_CATALOG_PATH", (dir.path() / "catalog.sqlite").c_str(), 1);
  setenv("DOC_SIMILARITY_CONFIG_PATH", config.c_str(), 1);
  testing::LogCapture log;
  auto state = prepare_doc_similarity(std::make_shared<const std::string>(64, 'b'));
  EXPECT_TRUE(state->config.sources.empty());
  EXPECT_EQ(state->config.interval_mins, 360u);
  auto warned = log.find("kovo_server", "doc-similarity: configuration file unreadable; starting with the default configuration");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->level, kovo::log::Level::Warn);
  // Both fields carry the system's text for a directory error.
  EXPECT_EQ(warned->field("error"), "io: Is a directory");
  EXPECT_EQ(warned->field("path"), config.string());
  EXPECT_EQ(warned->field("kept_as"), "(not moved: Is a directory)");
  EXPECT_TRUE(std::filesystem::is_directory(config / "inside"));
  unsetenv("DOC_SIMILARITY_BOX_CATALOG_PATH");
  unsetenv("DOC_SIMILARITY_CONFIG_PATH");
}

TEST(SecondTokenStartup, UnopenableCatalogDisablesBoxSources) {
  clear_doc_similarity_env();
  testing::TempFolder dir("second-token-startup");
  std::ofstream(dir.path() / "file") << "x";
  // The catalog path runs through a regular file, so opening fails. The state is expected to have
  // no box_catalog, and the error is expected under the routes logger.
  setenv("DOC_SIMILARITY_BOX_CATALOG_PATH", (dir.path() / "file" / "catalog.sqlite").c_str(), 1);
  setenv("DOC_SIMILARITY_CONFIG_PATH", (dir.path() / "config.json").c_str(), 1);
  testing::LogCapture log;
  auto state = prepare_doc_similarity(std::make_shared<const std::string>(64, 'b'));
  EXPECT_FALSE(state->box_catalog);
  EXPECT_TRUE(log.has(kovo::log::Level::Error, "kovo_server::routes::doc_similarity",
                      "box catalog open failed — Box ソース機能を無効化します"));
  unsetenv("DOC_SIMILARITY_BOX_CATALOG_PATH");
  unsetenv("DOC_SIMILARITY_CONFIG_PATH");
}

}  // namespace
}  // namespace kovo_server
