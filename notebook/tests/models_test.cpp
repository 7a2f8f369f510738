/*
 * Tests the local model catalogue, the download status JSON, the reading of the active-model file,
 * and model downloads against a loopback fake hub. The Fixture opens a manager whose hub address
 * is the fake server and whose third hub setting is one second. It looks up the catalogue entry
 * for kFile and runs run_model_download with a shared cancel flag. The download tests cover a
 * fresh transfer, resuming a partial file with Range and 206, a 200 answer that restarts, the
 * failure texts, cancelling, stalls, and refusing plain HTTP to hosts that are not loopback.
 */
#include "notebook/models.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "fake_hub.h"
#include "kovo_testing/eventually.h"
#include "temp_folder.h"

namespace notebook {
namespace {

namespace fs = std::filesystem;
using kovo_server::testing::TempFolder;
using testing::FakeHub;
using testing::HubReply;

const std::string kFile = "gemma-4-E2B-it-IQ4_XS.gguf";

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Fixture {
  TempFolder dir{"nb-models"};
  FakeHub hub;
  std::shared_ptr<LocalModelManager> manager;
  LocalModelEntry entry;
  // Shared with the download, so a test can set it from another thread to cancel a running
  // transfer.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

  Fixture() {
    manager = open_local_model_manager(dir.path(), {hub.base_url(), "pub", std::chrono::seconds(1)});
    entry = std::get<LocalModelEntry>(find_model_catalog_entry("pub", kFile));
  }
  fs::path final_path() const { return manager->models_dir / kFile; }
  fs::path partial() const { return partial_model_path(final_path()); }
  std::optional<std::string> run() { return run_model_download(entry, manager, cancel); }
  // Copies the download entry for kFile under downloads_mu. It returns nullopt when there is no
  // entry, as after a successful download.
  std::optional<DownloadStatus> status() {
    std::lock_guard lock(manager->downloads_mu);
    auto it = manager->downloads.find(kFile);
    if (it == manager->downloads.end()) return std::nullopt;
    return it->second;
  }
};

TEST(ModelCatalogue, FourRowsAndExactLookup) {
  auto rows = local_llm_catalogue("pub");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].repository, "pub/gemma-4-E2B-it-GGUF");
  EXPECT_EQ(rows[3].file, "gemma-4-12B-it-qat-UD-Q4_K_XL.gguf");
  EXPECT_EQ(rows[2].size_mb, 4020u);
  // Lookup is exact and case-sensitive. A name that differs only in case misses with a 404 and
  // "unknown model: <name>".
  auto miss = find_model_catalog_entry("pub", "GEMMA-4-E2B-it-IQ4_XS.gguf");
  ASSERT_TRUE(std::holds_alternative<CatalogueMiss>(miss));
  EXPECT_EQ(std::get<CatalogueMiss>(miss).status, 404);
  EXPECT_EQ(std::get<CatalogueMiss>(miss).text, "unknown model: GEMMA-4-E2B-it-IQ4_XS.gguf");
  // The partial name replaces ".gguf" with ".part" in the same folder.
  EXPECT_EQ(partial_model_path("/m/gemma-4-E2B-it-IQ4_XS.gguf"), fs::path("/m/gemma-4-E2B-it-IQ4_XS.part"));
}

TEST(ModelCatalogue, StatusJsonShapes) {
  // An unknown total is written as null. A failed stage drops received and total and carries only
  // the error.
  EXPECT_EQ(download_status_json({DownloadStatus::Stage::Downloading, 5, std::nullopt, {}}),
            R"({"stage":"downloading","received":5,"total":null})");
  EXPECT_EQ(download_status_json({DownloadStatus::Stage::Downloading, 5, 9, {}}),
            R"({"stage":"downloading","received":5,"total":9})");
  EXPECT_EQ(download_status_json({DownloadStatus::Stage::Failed, 0, std::nullopt, "cancelled"}),
            R"({"stage":"failed","error":"cancelled"})");
}

TEST(ModelManager, ActiveModelFileIsReadOnce) {
  TempFolder dir("nb-models");
  fs::create_directories(dir.path() / "models");
  // Only "file" is taken from the file. The extra key is ignored.
  std::ofstream(dir.path() / "models" / "active-model.json")
      << R"({"file":"gemma-4-E4B-it-qat-UD-Q4_K_XL.gguf","x":1})";
  auto manager = open_local_model_manager(dir.path(), {"http://127.0.0.1:1", "pub"});
  EXPECT_EQ(manager->active_model, "gemma-4-E4B-it-qat-UD-Q4_K_XL.gguf");
  std::ofstream(dir.path() / "models" / "active-model.json") << "{oops";
  // Broken JSON gives no active model. A data folder that does not exist also gives none, and that
  // folder is not created.
  EXPECT_FALSE(open_local_model_manager(dir.path(), {"x", "pub"})->active_model);
  EXPECT_FALSE(open_local_model_manager(dir.path() / "none", {"x", "pub"})->active_model);
  EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

TEST(ModelDownload, FreshDownloadWritesTheFinalFile) {
  Fixture f;
  // The hub answers the next request with this canned status, headers and body.
  f.hub.push({200, {{"Content-Length", "6"}}, "GGUF01"});
  EXPECT_EQ(f.run(), std::nullopt);
  EXPECT_EQ(read(f.final_path()), "GGUF01");
  EXPECT_FALSE(fs::exists(f.partial()));
  EXPECT_FALSE(f.status());
  const auto requests = f.hub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /pub/gemma-4-E2B-it-GGUF/resolve/main/" + kFile + "?download=true HTTP/1.1"))
      << requests[0];
  // With no partial file, no Range header is sent.
  EXPECT_EQ(requests[0].find("Range:"), std::string::npos);
}

TEST(ModelDownload, ResumesFromThePartialFileWith206) {
  Fixture f;
  fs::create_directories(f.manager->models_dir);
  std::ofstream(f.partial(), std::ios::binary) << "GGUF";
  f.hub.push({206, {{"Content-Length", "2"}}, "01"});
  EXPECT_EQ(f.run(), std::nullopt);
  EXPECT_EQ(read(f.final_path()), "GGUF01");
  // The 4-byte partial "GGUF" is resumed from byte 4. The 206 body is appended, giving "GGUF01".
  EXPECT_NE(f.hub.requests()[0].find("Range: bytes=4-"), std::string::npos) << f.hub.requests()[0];
}

TEST(ModelDownload, A200AnswerToARangeRestartsFromZero) {
  Fixture f;
  fs::create_directories(f.manager->models_dir);
  // The hub ignores the range and answers 200 with the whole file, so the stale partial bytes are
  // dropped rather than kept in front.
  std::ofstream(f.partial(), std::ios::binary) << "stale-bytes";
  f.hub.push({200, {{"Content-Length", "6"}}, "GGUF01"});
  EXPECT_EQ(f.run(), std::nullopt);
  EXPECT_EQ(read(f.final_path()), "GGUF01");
}

TEST(ModelDownload, FailureTexts) {
  {
    Fixture f;
    fs::create_directories(f.manager->models_dir);
    std::ofstream(f.partial(), std::ios::binary) << "GGUF";
    f.hub.push({416, {{"Content-Length", "0"}}, ""});
    // A 416 answer to a resume deletes the partial file. Its text is kept as the error in the
    // download status.
    EXPECT_EQ(f.run(), "resume failed (416); please retry");
    EXPECT_FALSE(fs::exists(f.partial()));
    ASSERT_TRUE(f.status());
    EXPECT_EQ(f.status()->error, "resume failed (416); please retry");
  }
  {
    Fixture f;
    // Without a partial file no range is asked for, so a 416 is reported as a plain HTTP error
    // followed by the URL.
    f.hub.push({416, {{"Content-Length", "0"}}, ""});
    const std::string url = f.hub.base_url() + "/pub/gemma-4-E2B-it-GGUF/resolve/main/" + kFile + "?download=true";
    EXPECT_EQ(f.run(), "HTTP 416 Range Not Satisfiable — " + url);
  }
  {
    Fixture f;
    f.hub.push({404, {{"Content-Length", "9"}}, "not found"});
    const auto error = f.run();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("HTTP 404 Not Found — http://127.0.0.1:")) << *error;
    // A 404 leaves no final file behind.
    EXPECT_FALSE(fs::exists(f.final_path()));
  }
}

TEST(ModelDownload, CancelStopsAStalledTransferAndKeepsThePartialFile) {
  Fixture f;
  // A 30-second stall limit ensures that only the cancel flag can end this transfer within the
  // 20-second wait below.
  f.manager->hub.stall_timeout = std::chrono::seconds(30);
  // The hub sends four of the eight bytes and then stalls, as the wait for a 4-byte partial file
  // shows.
  f.hub.push({200, {{"Content-Length", "8"}}, "GGUF0123", 4});
  auto running = std::async(std::launch::async, [&] { return f.run(); });
  ASSERT_TRUE(f.hub.wait_stalled());
  ASSERT_TRUE(kovo::testing::eventually([&] {
    std::error_code ec;
    return fs::file_size(f.partial(), ec) == 4 && !ec;
  }));
  f.cancel->store(true);
  ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(running.get(), "cancelled");
  // Cancelling keeps the four bytes already received, so a later run can resume from them.
  EXPECT_EQ(read(f.partial()), "GGUF");
  EXPECT_EQ(f.status()->error, "cancelled");
  std::lock_guard lock(f.manager->cancel_mu);
  // The run removes its cancel flag from the manager when it ends.
  EXPECT_TRUE(f.manager->cancel_flags.empty());
}

TEST(ModelDownload, AStalledHubTimesOut) {
  Fixture f;
  // With the fixture's one-second setting, the same stall ends the run with a timeout error, and
  // the partial bytes are kept.
  f.hub.push({200, {{"Content-Length", "8"}}, "GGUF0123", 4});
  auto error = f.run();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("Operation too slow"), std::string::npos) << *error;
  EXPECT_EQ(read(f.partial()), "GGUF");
}

TEST(ModelDownload, PlainHttpIsRefusedForOtherHosts) {
  Fixture f;
  for (const char* base : {"http://example.invalid", "http://127.0.0.1.example.com", "ftp://127.0.0.1"}) {
    f.manager->hub.base_url = base;
    auto error = f.run();
    ASSERT_TRUE(error) << base;
    EXPECT_TRUE(error->starts_with("refused address")) << *error;
  }
  EXPECT_TRUE(f.hub.requests().empty());
}

}  // namespace
}  // namespace notebook
