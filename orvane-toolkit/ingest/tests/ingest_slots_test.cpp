/*
 * Tests the process-wide limit on concurrent ingests. An IngestSlot holds a slot for its lifetime
 * and blocks while all kIngestSlots are taken, and ingests_waiting and ingest_slots_taken expose
 * the counts. Real ingests are held inside a gated embedder to show that no more than the slot
 * count embed at once. The after-ingest hook is checked to fire once per file, whether the ingest
 * succeeds or fails.
 */
#include "orvane_ingest/ingest_slots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "orvane_ingest/ingest.h"
#include "orvane_store_memory/memory_store.h"

namespace orvane {
namespace {

// Spins, yielding the CPU, until the condition holds; with no timeout, a wrong count hangs the
// test.
void wait_until(const std::function<bool()>& done) {
  while (!done()) std::this_thread::yield();
}

TEST(IngestSlots, OneBeyondTheSlotsWaitsForOneToFree) {
  // Held in an optional so it can be released mid-test with reset.
  std::optional<IngestSlot> first(std::in_place);
  IngestSlot second;
  std::atomic<bool> third_ran{false};
  std::thread third([&] {
    IngestSlot slot;
    third_ran = true;
  });
  // The third thread is counted as waiting while both slots are held, so its flag must still be
  // false.
  wait_until([] { return ingests_waiting() == 1; });
  EXPECT_EQ(ingest_slots_taken(), kIngestSlots);
  EXPECT_FALSE(third_ran);
  first.reset();
  third.join();
  EXPECT_TRUE(third_ran);
  // Only second is still held after the third thread took and released the slot first gave up.
  EXPECT_EQ(ingest_slots_taken(), 1u);
}

// Holds every embedding call until the test opens the gate, counting the
// calls inside at once.
class GateEmbedder : public Embedder {
 public:
  std::size_t dim() const override { return 4; }
  Result<std::vector<std::vector<float>>> embed(std::span<const std::string> texts) const override {
    std::unique_lock lock(mu_);
    // inside_ counts callers now blocked here, and most_ keeps their peak.
    most_ = std::max(most_, ++inside_);
    open_cv_.wait(lock, [&] { return open_; });
    --inside_;
    return DummyEmbedder(4).embed(texts);
  }
  std::size_t inside() const {
    std::lock_guard lock(mu_);
    return inside_;
  }
  std::size_t most() const {
    std::lock_guard lock(mu_);
    return most_;
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    open_cv_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable open_cv_;
  // Mutable because embed is const in the Embedder interface.
  mutable std::size_t inside_ = 0, most_ = 0;
  bool open_ = false;
};

// Five files ingested at once, as five requests would: two run, three wait
// for a slot, and every one is stored in the end.
TEST(IngestSlots, IngestsAtTheSameTimeShareTheSlots) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane-ingest-slots-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto embedder = std::make_shared<GateEmbedder>();
  IngestConfig config;
  config.embedder = embedder;
  config.store = MemoryStore::create();
  const Uuid notebook = Uuid::random_v4();
  std::vector<std::thread> ingests;
  std::atomic<std::size_t> stored{0};
  for (int i = 0; i < 5; ++i) {
    const auto path = dir / ("f" + std::to_string(i) + ".txt");
    std::ofstream(path) << "甲は乙に対し、代金" << i << "円を翌月末日までに支払う。";
    // path is captured by value because it is rebuilt each iteration; the rest is captured by
    // reference.
    ingests.emplace_back([&, path] {
      auto report = run_ingest(config, path.string(), notebook, Uuid::random_v4());
      if (report) stored += report.value().chunks;
    });
  }
  // Every ingest is either embedding or waiting for a slot.
  wait_until([&] { return embedder->inside() + ingests_waiting() == 5; });
  EXPECT_EQ(embedder->inside(), kIngestSlots);
  EXPECT_EQ(ingest_slots_taken(), kIngestSlots);
  embedder->open();
  for (auto& t : ingests) t.join();
  EXPECT_EQ(embedder->most(), kIngestSlots);
  EXPECT_EQ(stored, 5u);
  EXPECT_EQ(ingest_slots_taken(), 0u);
  std::filesystem::remove_all(dir);
}

// A global so the hook lambda needs no capture.
std::atomic<int> g_files_done{0};

TEST(IngestSlots, TheAfterIngestHookRunsOncePerFileWhateverItsOutcome) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane-ingest-hook-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "ok.txt") << "甲は乙に対し代金を支払う。";
  std::ofstream(dir / "broken.docx") << "not a package";
  IngestConfig config;
  config.embedder = std::make_shared<DummyEmbedder>(4);
  config.store = MemoryStore::create();
  set_after_ingest_hook([] { ++g_files_done; });
  EXPECT_TRUE(run_ingest(config, (dir / "ok.txt").string(), Uuid::random_v4(), Uuid::random_v4()));
  EXPECT_EQ(g_files_done, 1);
  // The broken docx fails to parse yet still counts as a finished file.
  EXPECT_FALSE(run_ingest(config, (dir / "broken.docx").string(), Uuid::random_v4(), Uuid::random_v4()));
  EXPECT_EQ(g_files_done, 2);
  // Clears the hook so later ingests in the process are not counted.
  set_after_ingest_hook(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane
