#ifndef KOVO_NO_MIMALLOC
#include <mimalloc.h>
#endif

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "kovo_server/blocking_pool.h"
#include "orvane_ingest/ingest_slots.h"
#include "orvane_parser_pdf/pdfium.h"
#include "server_main.h"

namespace {

#ifndef KOVO_NO_MIMALLOC
// Freed pages stay with the allocator this long before they go back to the
// system. The default (a few milliseconds) hands back, and then faults in
// again, the tens of megabytes that a large document's parse touches, on
// every request; a second covers a burst of requests.
constexpr long kDecommitDelayMs = 1000;
long g_decommit_delay_ms = kDecommitDelayMs;

// The delay is one setting of the whole process: a thread that put it back
// while another still collected would leave that one's free pages resident
// (it would see them as not due yet). Collections take turns.
std::mutex g_hand_back_mu;

// Run by a blocking thread that has gone quiet after work: its free pages go
// back to the system now rather than when a later allocation notices.
void hand_back_free_memory() {
  std::lock_guard lock(g_hand_back_mu);
  // A thread that has only freed (the release of a reply nobody read) has no
  // heap of its own yet, and a collection without one does nothing: not even
  // the pages of threads that have ended, where those blocks lay.
  mi_thread_init();
  mi_option_set(mi_option_decommit_delay, 0);
  mi_collect(true);
  mi_option_set(mi_option_decommit_delay, g_decommit_delay_ms);
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef KOVO_NO_MIMALLOC
  // The allocator reads its MIMALLOC_* variables before main; one given there
  // still wins.
  if (std::getenv("MIMALLOC_DECOMMIT_DELAY") == nullptr && std::getenv("MIMALLOC_RESET_DELAY") == nullptr) {
    mi_option_set(mi_option_decommit_delay, kDecommitDelayMs);
  }
  g_decommit_delay_ms = mi_option_get(mi_option_decommit_delay);
  using namespace std::chrono_literals;
  kovo_server::BlockingPool::set_quiet_hook(hand_back_free_memory, 2s);
  // A folder's files come one after another on one thread, which never goes
  // quiet between them.
  orvane::set_after_ingest_hook(hand_back_free_memory);
#endif
  // The PDF engine's library may be fetched from its public release; tests
  // of the libraries below never set this, so they never reach the network.
  orvane::set_pdfium_provisioning(orvane::pdfium_provisioning_from_environment());
  std::vector<std::string> args(argv, argv + argc);
  return kovo_server::server_main(std::move(args));
}
