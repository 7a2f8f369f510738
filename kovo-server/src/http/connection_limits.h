#pragma once
// What one connection may hold of the server: time, streams and blocking
// work. The defaults serve the add-in; tests shrink the times to see them act.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace kovo_server {

struct ConnectionLimits {
  // From the connection's first byte, or a kept-alive connection's next
  // request's first byte, until the request's header is complete. A client
  // that opens a connection and stays silent also runs into it.
  std::chrono::milliseconds header_timeout{std::chrono::seconds(15)};
  // Waiting for the next request: an HTTP/1.1 connection kept alive between
  // requests, or an HTTP/2 connection with no request in progress.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
  // Requests of one HTTP/2 connection in progress at once, counted until
  // their handler has answered and their blocking work has ended; further
  // streams are refused (REFUSED_STREAM) until the count drops.
  std::uint32_t max_streams = 100;
  // Blocking tasks of one connection running at once; the others wait
  // without a thread (see BlockingPool's lanes). One per logical processor,
  // at least four, so that a few concurrent requests of one HTTP/2
  // connection never wait for each other on a small machine.
  std::size_t blocking_per_connection = default_blocking_per_connection();
  // A request body, or a reply, must keep moving: after `transfer_grace` it
  // must have averaged at least `min_transfer_rate` bytes a second. A client
  // that trickles its body a byte at a time, or never reads its answer,
  // loses the connection instead of holding it (and the work behind it)
  // forever. The defaults leave any add-in on the same machine far inside.
  std::chrono::milliseconds transfer_grace{std::chrono::seconds(30)};
  std::uint64_t min_transfer_rate = 64 * 1024;

  // The time a transfer may have taken once `bytes` have moved.
  std::chrono::milliseconds transfer_allowance(std::uint64_t bytes) const {
    const std::uint64_t rate = min_transfer_rate == 0 ? 1 : min_transfer_rate;
    return transfer_grace + std::chrono::milliseconds(bytes / rate * 1000 + bytes % rate * 1000 / rate);
  }

  static std::size_t default_blocking_per_connection() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 4 ? 4 : cores;
  }
};

}  // namespace kovo_server
