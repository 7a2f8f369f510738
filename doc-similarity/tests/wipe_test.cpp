/*
 * Exercises the wipe helpers: removal of index files with their side files, detection of a model
 * change through a saved descriptor, the job that deletes catalog records together with their
 * stored chunks, and the hit-source description. It also covers run_full_wipe's swap of the engine
 * held in an EngineSlot. The fixture gives each test its own temporary directory, named from the
 * process id and the test name so that parallel runs do not collide, and removes it afterwards.
 * The full-wipe tests inject preparation and build steps as lambdas, which observe the slot
 * mid-swap and provoke each failure path.
 */
#include "doc_similarity/wipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "orvane_store_testing/chunk_builder.h"

namespace doc_similarity {
namespace {

namespace fs = std::filesystem;

struct Wipe : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("kovo-docsim-wipe-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  // Writes one byte so the file exists with content; the temporary ofstream closes at the end of
  // the statement.
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
};

TEST_F(Wipe, ArtifactsAndSideFiles) {
  for (const char* name : {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm", "cache.json", "keep.txt"})
    touch(dir / name);
  // A falsy return means no error. The -wal and -shm files and the cache go with the index, so
  // only keep.txt should remain, hence a count of one.
  EXPECT_FALSE(remove_index_artifacts(dir / "index.sqlite", dir / "cache.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  touch(dir / "index");
  touch(dir / "index.wal");
  // Index and cache may be the same path, and an index.wal next to an index path without an
  // extension is removed as well.
  EXPECT_FALSE(remove_index_artifacts(dir / "index", dir / "index"));
  EXPECT_FALSE(fs::exists(dir / "index.wal"));
  fs::create_directories(dir / "busy" / "inner");
  // A directory that holds another directory at the index path makes the call fail, and the error
  // text starts with "wipe ", that path and a colon.
  auto error = remove_index_artifacts(dir / "busy", dir / "none.json");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("wipe " + (dir / "busy").string() + ": "));
}

TEST_F(Wipe, ModelChange) {
  const ModelDescriptor model{"static-embedding-japanese", "/models/a", 256};
  // A missing meta file reports no change. After saving, the same descriptor still reports none,
  // while one that differs only in its last field reports a change.
  EXPECT_EQ(std::get<bool>(active_model_changed(dir / "meta.json", model)), false);
  ASSERT_FALSE(save_active_model(dir / "meta.json", model));
  EXPECT_EQ(std::get<bool>(active_model_changed(dir / "meta.json", model)), false);
  EXPECT_EQ(std::get<bool>(active_model_changed(dir / "meta.json", {"static-embedding-japanese", "/models/a", 512})),
            true);
  // A truncated JSON file yields the string alternative instead of a bool, and that string carries
  // the load context as its prefix.
  std::ofstream(dir / "meta.json") << "{";
  EXPECT_TRUE(std::get<std::string>(active_model_changed(dir / "meta.json", model)).starts_with("load active model: json: "));
}

TEST_F(Wipe, BoxOnlyWipeRemovesRowsWithSources) {
  auto engine = std::get<std::shared_ptr<DocSimilarityEngine>>(build_dummy_engine(8));
  EXPECT_FALSE(engine->resolver);
  auto catalog = BoxCatalog::open(dir / "catalog.sqlite").value();
  orvane::DummyEmbedder embedder(8);
  // Three chunks are stored under the nil id, and each gets a catalog record that points at its
  // source_id. The wipe must then report 3, succeed the job, and leave both the store and the
  // catalog empty.
  for (int i = 0; i < 3; ++i) {
    orvane::Chunk c = orvane::testing::make_chunk(orvane::Uuid::random_v4(), 0, "Box 由来の本文 " + std::to_string(i));
    auto v = embedder.embed(std::span<const std::string>(&c.text, 1)).value();
    ASSERT_TRUE(engine->sdk->store()->upsert(orvane::Uuid::nil(), std::span<const orvane::Chunk>(&c, 1), v).ok());
    BoxCatalogRecord r;
    r.box_file_id = std::to_string(100 + i);
    r.source_id = c.source_id;
    r.scope_folder_id = "1";
    r.name = "f.txt";
    r.box_path = "";
    ASSERT_FALSE(catalog->upsert(r));
  }
  JobRegistry jobs;
  // The job is started first because run_box_wipe_job reports its outcome into the registry by
  // this id.
  auto id = *jobs.start_job(JobKind::Wipe, 0);
  EXPECT_EQ(run_box_wipe_job(id, *catalog, *engine, jobs).value(), 3u);
  EXPECT_EQ(jobs.job_snapshot(id)->state, JobState::Succeeded);
  EXPECT_EQ(engine->sdk->store()->count_chunks(orvane::Uuid::nil()).value(), 0u);
  EXPECT_EQ(catalog->count_records().value(), 0u);
}

TEST_F(Wipe, DescribeHitSource) {
  auto engine = std::get<std::shared_ptr<DocSimilarityEngine>>(build_dummy_engine(8));
  auto catalog = BoxCatalog::open(dir / "catalog.sqlite").value();
  BoxCatalogRecord r;
  r.box_file_id = "12345";
  r.source_id = orvane::Uuid::random_v4();
  r.scope_folder_id = "1";
  r.name = "a.pdf";
  r.box_path = "Contracts/2024";
  ASSERT_FALSE(catalog->upsert(r));
  // A numeric file id yields a link made of the base URL, "/file/" and the id, and box_path joins
  // the stored folder path with the name.
  HitSource box = describe_hit_source(*engine, catalog.get(), r.source_id, "https://app.box.example");
  EXPECT_EQ(box.source_type, "box");
  EXPECT_EQ(box.box_path, "Contracts/2024/a.pdf");
  EXPECT_EQ(box.box_web_link, "https://app.box.example/file/12345");
  // A non-numeric id ("abc") yields no link, and an empty folder path leaves just the name. With
  // no catalog the hit is described as local, with no source path.
  r.box_file_id = "abc";
  r.box_path = "";
  r.source_id = orvane::Uuid::random_v4();
  ASSERT_FALSE(catalog->upsert(r));
  HitSource letters = describe_hit_source(*engine, catalog.get(), r.source_id, "https://app.box.example");
  EXPECT_EQ(letters.box_path, "a.pdf");
  EXPECT_FALSE(letters.box_web_link);
  HitSource none = describe_hit_source(*engine, nullptr, r.source_id, "https://app.box.example");
  EXPECT_EQ(none.source_type, "local");
  EXPECT_FALSE(none.source_path);
}

// std::get throws if build_dummy_engine returned its other alternative, so a failed build aborts
// the test there.
std::shared_ptr<DocSimilarityEngine> dummy() { return std::get<std::shared_ptr<DocSimilarityEngine>>(build_dummy_engine(8)); }

// Wraps a build step in a preparation that always succeeds and hands the step back, so tests go
// straight to the build phase.
EnginePreparation ready_to(EngineBuildStep step) {
  return [step] { return EnginePreparation::result_type(step); };
}

// The build step must run only after the old engine's last reference is gone (the weak_ptr has
// expired) and while the slot reports swapping. Afterwards the slot holds a different engine and
// no longer reports swapping.
TEST_F(Wipe, FullWipeClosesTheOldEngineBeforeTheBuildStep) {
  EngineSlot slot;
  slot.set(dummy());
  std::weak_ptr<DocSimilarityEngine> old = slot.get();
  JobRegistry jobs;
  bool old_was_closed = false, swapping_during_build = false;
  auto outcome = run_full_wipe(slot, jobs, nullptr, ready_to([&]() -> EngineBuildStep::result_type {
    old_was_closed = old.expired();
    swapping_during_build = slot.swapping();
    return dummy();
  }));
  EXPECT_EQ(outcome.status, 200);
  EXPECT_TRUE(old_was_closed);
  EXPECT_TRUE(swapping_during_build);
  EXPECT_FALSE(slot.swapping());
  ASSERT_TRUE(slot.get());
  EXPECT_NE(slot.get(), old.lock());

  // A search still holding the engine: the wipe gives up and puts it back.
  auto held = slot.get();
  // With an extra strong reference held, the wipe waits out the 50 ms limit, then answers 500
  // without building and puts the same engine back.
  bool built = false;
  auto busy = run_full_wipe(slot, jobs, nullptr, ready_to([&]() -> EngineBuildStep::result_type {
    built = true;
    return dummy();
  }), std::chrono::milliseconds(50));
  EXPECT_EQ(busy.status, 500);
  EXPECT_FALSE(built);
  EXPECT_EQ(slot.get(), held);
  EXPECT_FALSE(slot.swapping());
  held.reset();
  // A preparation that answers NotApplicable gives 412. With an Index job running the same call
  // gives 409, so the running-job check comes before preparation.
  auto not_applicable =
      run_full_wipe(slot, jobs, nullptr, [] { return EnginePreparation::result_type(NotApplicable{}); });
  EXPECT_EQ(not_applicable.status, 412);
  auto id = *jobs.start_job(JobKind::Index, 1);
  EXPECT_EQ(run_full_wipe(slot, jobs, nullptr, [] { return EnginePreparation::result_type(NotApplicable{}); }).status,
            409);
  jobs.succeed_job(id);
}

// A model that cannot be loaded fails the preparation: the engine that was
// serving stays in its slot, untouched, and the job reports the failure.
TEST_F(Wipe, FailedPreparationKeepsTheServingEngine) {
  EngineSlot slot;
  slot.set(dummy());
  const auto serving = slot.get();
  JobRegistry jobs;
  bool lost = false;
  // The last argument runs when the slot is left without an engine. It must stay silent here,
  // because the preparation failed before the old engine was closed.
  auto outcome = run_full_wipe(
      slot, jobs, nullptr,
      [] { return EnginePreparation::result_type(std::string("embed: load static-jp: model.safetensors not found")); },
      std::chrono::seconds(1), [&] { lost = true; });
  EXPECT_EQ(outcome.status, 500);
  EXPECT_EQ(outcome.message, "engine rebuild failed: embed: load static-jp: model.safetensors not found");
  EXPECT_EQ(slot.get(), serving);
  EXPECT_FALSE(lost);
  EXPECT_FALSE(jobs.any_running());
}

// A build step that fails once the old engine is closed: the slot stays
// empty, the failure is reported and the owner is told to build one.
TEST_F(Wipe, FailedBuildStepAsksForANewEngine) {
  EngineSlot slot;
  slot.set(dummy());
  JobRegistry jobs;
  int lost = 0;
  // The build step fails after the old engine was closed, so the slot stays empty and the callback
  // fires exactly once.
  auto outcome = run_full_wipe(
      slot, jobs, nullptr, ready_to([] { return EngineBuildStep::result_type(std::string("store: open: disk full")); }),
      std::chrono::seconds(1), [&] { ++lost; });
  EXPECT_EQ(outcome.status, 500);
  EXPECT_EQ(outcome.message, "engine rebuild failed: store: open: disk full");
  EXPECT_FALSE(slot.get());
  EXPECT_FALSE(slot.swapping());
  EXPECT_EQ(lost, 1);
}

}  // namespace
}  // namespace doc_similarity
