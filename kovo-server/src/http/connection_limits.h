#pragma once
// What one connection may hold of the server: time, streams and blocking
// work. The defaults serve the add-in; tests shrink the times to see them act.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace kovo_server {

// The most one write hands the kernel, on either protocol. A large answer
// goes out in steps, and the other connections on the thread get their turn
// between them instead of waiting while megabytes are copied.
inline constexpr std::size_t kWriteStep = 256 * 1024;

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
  // must have averaged at least `min_transfer_rate` bytes a second, counted
  // on the bytes moved so far (a streamed reply's total is not known ahead,
  // and a total known ahead would let a client that stalls at once hold a
  // large reply for as long as the whole would take). A client that trickles
  // its body a byte at a time, or never reads its answer, loses the
  // connection (on HTTP/2, the stream) instead of holding it and the work
  // behind it. The defaults leave any add-in on the same machine far inside.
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

// The pace of one reply as it goes out in writes. The time spent waiting for
// the client to take the bytes may not pass the allowance for the bytes it
// has taken so far and the write under way; the time a streamed reply's
// producer takes between writes is not counted, as only the client can fall
// behind.
class ReplyPace {
 public:
  explicit ReplyPace(const ConnectionLimits& limits) : limits_(limits) {}

  // What a write of `step` more bytes may take; zero or less when the reply
  // has already fallen behind.
  std::chrono::steady_clock::duration allowance_for(std::uint64_t step) const {
    return limits_.transfer_allowance(sent_ + step) - waited_;
  }
  void record(std::uint64_t bytes, std::chrono::steady_clock::duration took) {
    sent_ += bytes;
    waited_ += took;
  }

 private:
  const ConnectionLimits& limits_;
  std::uint64_t sent_ = 0;
  std::chrono::steady_clock::duration waited_{};
};

}  // namespace kovo_server
