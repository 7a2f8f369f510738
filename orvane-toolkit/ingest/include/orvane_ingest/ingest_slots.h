// The ingests of one process share a fixed number of slots, so that the
// memory of parsing, chunking and embedding files has one bound however many
// requests and jobs ingest at the same time: an ingest beyond the slots
// waits until one is free. run_ingest holds one for the whole of its file.
//
// Thread safety: slots are taken and freed from any thread. A thread that
// holds a slot must not ask for another one (it could wait for itself).
//
//   {
//     orvane::IngestSlot slot;  // waits while every slot is taken
//     ... parse, chunk and embed one file ...
//   }
#pragma once

#include <cstddef>

namespace orvane {

// One file's parse stays within a bound of its own; a third at once would
// pass what the server may take for ingestion.
inline constexpr std::size_t kIngestSlots = 2;

class IngestSlot {
 public:
  IngestSlot();
  ~IngestSlot();
  IngestSlot(const IngestSlot&) = delete;
  IngestSlot& operator=(const IngestSlot&) = delete;
};

// Run on an ingest's thread after its file, before its slot is given back,
// so that the process's allocator can hand the file's freed memory to the
// system before the next file starts: an allocator that keeps freed pages a
// while (as the server's does) would otherwise pile one file's pages on the
// next one's. Null (the default) runs nothing.
void set_after_ingest_hook(void (*hook)()) noexcept;

// Slots taken, and ingests waiting for one, at this moment.
std::size_t ingest_slots_taken();
std::size_t ingests_waiting();

}  // namespace orvane
