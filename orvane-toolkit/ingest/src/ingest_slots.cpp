/*
 * Caps how many ingests run at once. Each IngestSlot blocks in its constructor until fewer than
 * kIngestSlots are taken, and frees its place in the destructor after calling any hook set with
 * set_after_ingest_hook. A single process-wide Slots, guarded by its mutex, holds the counts that
 * the two query functions report.
 */
#include "orvane_ingest/ingest_slots.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orvane {
namespace {

struct Slots {
  std::mutex mu;
  std::condition_variable freed;
  std::size_t taken = 0;
  std::size_t waiting = 0;
};

std::atomic<void (*)()> g_after_ingest{nullptr};

Slots& slots() {
  static Slots* s = new Slots;  // never destroyed: ingests may outlive static teardown
  return *s;
}

}  // namespace

IngestSlot::IngestSlot() {
  Slots& s = slots();
  std::unique_lock lock(s.mu);
  ++s.waiting;
  s.freed.wait(lock, [&] { return s.taken < kIngestSlots; });
  --s.waiting;
  ++s.taken;
}

void set_after_ingest_hook(void (*hook)()) noexcept { g_after_ingest.store(hook); }

IngestSlot::~IngestSlot() {
  if (void (*const hook)() = g_after_ingest.load()) hook();
  Slots& s = slots();
  {
    std::lock_guard lock(s.mu);
    --s.taken;
  }
  s.freed.notify_one();
}

std::size_t ingest_slots_taken() {
  std::lock_guard lock(slots().mu);
  return slots().taken;
}

std::size_t ingests_waiting() {
  std::lock_guard lock(slots().mu);
  return slots().waiting;
}

}  // namespace orvane
