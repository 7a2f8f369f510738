/*
 * Tests loading and saving the index configuration and the active-model record on real files in a
 * per-test temporary folder. Loading reads both the current "sources" shape and an older "folders"
 * shape, and saving writes only the current shape. A failed parse reports either the generic
 * untagged-enum message or a more specific JSON or I/O error. A threaded test has many writers
 * save the same path while a reader keeps loading it.
 */
#include "doc_similarity/config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace doc_similarity {
namespace {

struct ConfigFiles : ::testing::Test {
  // The process id and test name keep parallel test processes and the fixture's tests out of each
  // other's folders.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kovo-docsim-config-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path write(std::string_view text) {
    auto p = dir / "config.json";
    // Every call rewrites the same config.json, in binary mode, so the bytes written are exactly
    // the bytes the loader sees.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

std::string error_of(const ConfigResult<IndexConfig>& r) {
  return r.ok() ? "(loaded)" : r.error().show();
}

TEST_F(ConfigFiles, MissingFileAndFolderGiveDefaults) {
  // A missing file and a path naming a folder both load as defaults instead of failing: no
  // sources, disabled, 360 minutes.
  for (auto p : {dir / "none.json", dir}) {
    auto config = load_index_config(p).value();
    EXPECT_TRUE(config.sources.empty());
    EXPECT_FALSE(config.enabled);
    EXPECT_EQ(config.interval_mins, 360u);
    EXPECT_TRUE(config.extensions.empty());
  }
}

TEST_F(ConfigFiles, OlderShapeMigrates) {
  // The older shape has "folders" as plain paths; each one becomes a LocalSource in the same
  // order.
  auto p = write(R"({"folders": ["/home/a", "/home/b"], "enabled": true, "intervalMins": 60})");
  auto config = load_index_config(p).value();
  ASSERT_EQ(config.sources.size(), 2u);
  EXPECT_EQ(std::get<LocalSource>(config.sources[1]).path, "/home/b");
  EXPECT_TRUE(config.enabled);
  EXPECT_EQ(config.interval_mins, 60u);
  ASSERT_FALSE(save_index_config(config, p).has_value());
  // A save always writes the current shape: two-space indent, "kind" first in each source, a
  // trailing empty "extensions" and no final newline.
  EXPECT_EQ(read(p),
            "{\n  \"sources\": [\n    {\n      \"kind\": \"local\",\n      \"path\": \"/home/a\"\n    },\n"
            "    {\n      \"kind\": \"local\",\n      \"path\": \"/home/b\"\n    }\n  ],\n  \"enabled\": true,\n"
            "  \"intervalMins\": 60,\n  \"extensions\": []\n}");
  // A save goes through a temporary sibling file, which must be gone once the save returns.
  EXPECT_FALSE(std::filesystem::exists(temporary_path_for(p)));
}

TEST_F(ConfigFiles, BoxDefaultsAndRoundTrip) {
  // Source keys may come in any order, and the unknown top-level "other" is ignored. An interval
  // of 0 is accepted, and an extractedText key in fetchStrategy selects ExtractedText.
  auto p = write(R"({"sources": [{"boxFolderId": "123", "kind": "box"}, {"kind": "box", "boxFolderId": "9",
    "fetchStrategy": {"extractedText": null}, "extensions": [".PDF"]}], "enabled": false, "intervalMins": 0,
    "extensions": ["DOCX"], "other": 1})");
  auto config = load_index_config(p).value();
  const auto& box = std::get<BoxSource>(config.sources[0]);
  EXPECT_EQ(box.box_folder_name, "");
  EXPECT_TRUE(box.recursive);
  EXPECT_EQ(box.fetch_strategy, FetchStrategy::Download);
  EXPECT_EQ(std::get<BoxSource>(config.sources[1]).fetch_strategy, FetchStrategy::ExtractedText);
  // Extensions are kept exactly as written at load; the case and the leading dot are not changed
  // here.
  EXPECT_EQ(std::get<BoxSource>(config.sources[1]).extensions, std::vector<std::string>{".PDF"});
  EXPECT_EQ(config.extensions, std::vector<std::string>{"DOCX"});
  // The save creates the missing a/b folders before it writes.
  auto nested = dir / "a" / "b" / "config.json";
  ASSERT_FALSE(save_index_config(config, nested).has_value());
  auto again = load_index_config(nested).value();
  EXPECT_EQ(index_config_json(again), index_config_json(config));
  EXPECT_EQ(box_sources(again).size(), 2u);
  EXPECT_TRUE(local_folder_paths(again).empty());
}

TEST_F(ConfigFiles, Failures) {
  const std::string untagged = "json: data did not match any variant of untagged enum IndexConfigOnDisk";
  // A negative, a too-large or a fractional interval fails both the current shape and the older
  // one, so only the generic untagged message comes back.
  for (const char* interval : {"-1", "4294967296", "1.5"})
    EXPECT_EQ(error_of(load_index_config(write(std::string(R"({"sources": [], "enabled": true, "intervalMins": )") +
                                               interval + "}"))),
              untagged)
        << interval;
  EXPECT_EQ(error_of(load_index_config(write(R"({"sources": [], "enabled": "yes", "intervalMins": 1})"))), untagged);
  EXPECT_EQ(error_of(load_index_config(write(R"({"sources": [{"kind": "ftp"}], "enabled": true, "intervalMins": 1})"))),
            untagged);
  // A leading byte order mark, a second JSON value after the first, and a duplicated key each fail
  // as JSON syntax, with a message more specific than the untagged one.
  for (const char* bad : {"\xEF\xBB\xBF{\"folders\": [], \"enabled\": true, \"intervalMins\": 1}",
                          R"({"folders": [], "enabled": true, "intervalMins": 1} {})",
                          R"({"folders": [], "folders": [], "enabled": true, "intervalMins": 1})"}) {
    const std::string e = error_of(load_index_config(write(bad)));
    EXPECT_TRUE(e.starts_with("json: ")) << bad;
    EXPECT_NE(e, untagged) << bad;
  }
  // Trailing whitespace after the single object is allowed.
  EXPECT_EQ(error_of(load_index_config(write("{\"folders\": [], \"enabled\": true, \"intervalMins\": 1}\n\n"))),
            "(loaded)");
  // A lone byte that is not valid UTF-8 is reported as an I/O error rather than a JSON one.
  EXPECT_TRUE(error_of(load_index_config(write("\xff"))).starts_with("io: "));
}

TEST_F(ConfigFiles, ActiveModel) {
  auto p = dir / "meta" / "model.json";
  // A missing model record loads as an empty optional, not as an error.
  EXPECT_FALSE(load_active_model(p).value().has_value());
  ASSERT_FALSE(save_active_model(p, {"static-jp", "1", 256}).has_value());
  auto loaded = load_active_model(p).value();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->model, (ModelDescriptor{"static-jp", "1", 256}));
  // recorded_at is stamped from the clock at save time, so it is far above the 1 written below.
  EXPECT_GT(loaded->recorded_at, 1'700'000'000u);
  // The model object here lacks the third descriptor field, so the load fails rather than filling
  // in a default.
  std::ofstream(p) << R"({"model": {"name": "x", "version": "1"}, "recorded_at": 1})";
  EXPECT_FALSE(load_active_model(p).ok());
}

// Saves of one file from many threads (the configuration route runs each
// request on its own pool thread): every save succeeds and a reader only
// ever finds one whole configuration.
TEST_F(ConfigFiles, ConcurrentSavesNeverFailOrTear) {
  const auto p = dir / "config.json";
  ASSERT_FALSE(save_index_config(IndexConfig{}, p).has_value());
  std::atomic<int> failed{0}, unreadable{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done)
      if (!load_index_config(p).ok()) ++unreadable;
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 12; ++t) {
    writers.emplace_back([&, t] {
      for (int round = 0; round < 15; ++round) {
        IndexConfig config;
        // The source count (t*7+round)%40+1 differs between saves; for example t=1, round=0 gives
        // 8. A torn file mixing two saves would therefore show up as a parse failure in the
        // reader.
        for (int i = 0; i <= (t * 7 + round) % 40; ++i)
          config.sources.push_back(LocalSource{"/home/user/folder-" + std::to_string(t) + "-" + std::to_string(i)});
        if (save_index_config(config, p)) ++failed;
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(unreadable.load(), 0);
  EXPECT_TRUE(load_index_config(p).ok());
  // After all writers finish, no temporary file is left behind.
  EXPECT_FALSE(std::filesystem::exists(temporary_path_for(p)));
}

}  // namespace
}  // namespace doc_similarity
