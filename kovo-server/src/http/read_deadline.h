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
// socket.
//
// A connection arms and disarms several times per request, so arm() and
// disarm() only record the deadline: the timer is left running across them
// and, when it fires, either ends the operation (the armed deadline has
// passed), waits again until the armed deadline, or stops (disarmed). The
// timer is only restarted when a deadline comes earlier than its current
// wait. A timer that fired before disarm() but whose handler had not run yet
// is ignored.
//
// A composed operation (a header read, a write in steps) has moments with no
// socket operation pending; a cancel that lands in one of them is lost and
// the next step would wait without a limit. So once the deadline has passed,
// the socket is cancelled again at short intervals until disarm().
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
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
    State& state = *state_;
    state.deadline = std::chrono::steady_clock::now() + limit;
    state.armed = true;
    state.expired = false;
    state.cancelling = false;
    // A wait that ends no later than the deadline re-checks when it fires.
    if (state.waiting && timer_.expiry() <= state.deadline) return;
    // Replacing a later wait cancels it; its handler sees the abort and leaves
    // the state alone.
    timer_.expires_at(state.deadline);
    wait(state_, timer_);
  }

  void disarm() noexcept {
    state_->armed = false;
    state_->cancelling = false;
  }

  // Whether the last arm() ran out before disarm().
  bool expired() const noexcept { return state_->expired; }

 private:
  static constexpr std::chrono::milliseconds kCancelAgainAfter{20};

  // Shared with the timer's handler, which may run after this object is gone.
  struct State {
    explicit State(boost::asio::ip::tcp::socket& s) : socket(&s) {}
    boost::asio::ip::tcp::socket* socket;
    std::chrono::steady_clock::time_point deadline{};
    bool armed = false;
    bool expired = false;
    // Expired and not yet disarmed: the operation may not have seen the cancel.
    bool cancelling = false;
    // A wait that was not replaced is pending on the timer.
    bool waiting = false;
  };

  static void wait(const std::shared_ptr<State>& shared, boost::asio::steady_timer& timer) {
    shared->waiting = true;
    timer.async_wait([state = shared, &timer](const boost::system::error_code& ec) {
      // Aborted: replaced by a nearer wait, or the deadline is gone (and the
      // timer with it).
      if (ec) return;
      state->waiting = false;
      if (state->socket == nullptr) return;
      boost::system::error_code ignored;
      if (state->cancelling) {
        state->socket->cancel(ignored);
        timer.expires_after(kCancelAgainAfter);
        wait(state, timer);
        return;
      }
      if (!state->armed) return;
      if (std::chrono::steady_clock::now() < state->deadline) {
        timer.expires_at(state->deadline);
        wait(state, timer);
        return;
      }
      state->armed = false;
      state->expired = true;
      state->cancelling = true;
      state->socket->cancel(ignored);
      timer.expires_after(kCancelAgainAfter);
      wait(state, timer);
    });
  }

  std::shared_ptr<State> state_;
  boost::asio::steady_timer timer_;
};

}  // namespace kovo_server
