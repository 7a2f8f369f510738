#pragma once
// ReadDeadline: cancels the socket's pending operations when a time limit
// passes, so that a read waiting on a silent client (or a write to one that
// does not read) ends with operation_aborted and the connection can be closed.
//
//   ReadDeadline deadline(socket);
//   deadline.arm(limits.header_timeout);
//   co_await http::async_read_header(...);   // aborted when the time is up
//   deadline.disarm();
//   if (deadline.expired()) close();
//
// The socket and the deadline must share one executor (the connection's
// strand); every member is called there. The deadline must not outlive the
// socket. A timer that fired before disarm() but whose handler had not run
// yet is ignored (each arm() is a new generation).
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace kovo_server {

class ReadDeadline {
 public:
  explicit ReadDeadline(boost::asio::ip::tcp::socket& socket)
      : state_(std::make_shared<State>(socket)), timer_(socket.get_executor()) {}
  ~ReadDeadline() { state_->socket = nullptr; }
  ReadDeadline(const ReadDeadline&) = delete;
  ReadDeadline& operator=(const ReadDeadline&) = delete;

  void arm(std::chrono::steady_clock::duration limit) {
    const std::uint64_t generation = ++state_->generation;
    state_->expired = false;
    timer_.expires_after(limit);
    timer_.async_wait([state = state_, generation](const boost::system::error_code& ec) {
      if (ec || state->socket == nullptr || state->generation != generation) return;
      state->expired = true;
      boost::system::error_code ignored;
      state->socket->cancel(ignored);
    });
  }

  void disarm() {
    ++state_->generation;
    timer_.cancel();
  }

  // Whether the last arm() ran out before disarm().
  bool expired() const noexcept { return state_->expired; }

 private:
  // Shared with the timer's handler, which may run after this object is gone.
  struct State {
    explicit State(boost::asio::ip::tcp::socket& s) : socket(&s) {}
    boost::asio::ip::tcp::socket* socket;
    std::uint64_t generation = 0;
    bool expired = false;
  };
  std::shared_ptr<State> state_;
  boost::asio::steady_timer timer_;
};

}  // namespace kovo_server
