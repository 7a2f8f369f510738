#include "http/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "common/log/log.h"
#include "crash_reporting.h"
#include "http/h2_session.h"
#include "http/read_deadline.h"
#include "http/response_stream.h"
#include "runtime.h"

namespace kovo_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Request line and headers together. A body has the limit of its route, if any.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// A body nobody read (a refused request, a 404) is skipped when it is at most
// this long, so the connection stays usable; a longer one ends the connection.
constexpr std::uint64_t kSkipBodyLimit = 64 * 1024;
// Bytes and time spent discarding what the client still sends after we closed
// our side, so that unread data does not turn the close into a reset that
// destroys the answer in flight.
constexpr std::size_t kLingerBytes = 1 << 20;
constexpr auto kLingerTime = std::chrono::seconds(1);
// Pauses of the accept loop while accepting fails.
constexpr std::chrono::milliseconds kFirstAcceptPause{10};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};

// Reads the rest of the body, each read bounded by what the limits allow for
// the bytes read so far; timed_out when the client falls behind.
asio::awaitable<boost::system::error_code> read_paced_body(tcp::socket& socket, beast::flat_buffer& buffer,
                                                           http::request_parser<http::string_body>& parser,
                                                           ReadDeadline& deadline, const ConnectionLimits& limits) {
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t received = 0;
  while (!parser.is_done()) {
    const auto left = started + limits.transfer_allowance(received) - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) co_return asio::error::timed_out;
    deadline.arm(left);
    auto [ec, n] = co_await http::async_read_some(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    deadline.disarm();
    if (deadline.expired()) co_return asio::error::timed_out;
    if (ec) co_return ec;
    received += n;
  }
  co_return boost::system::error_code{};
}

// One write of a reply, within what its pace allows for the bytes taken so
// far and the `step` bytes this write moves; `write` starts it.
template <typename Write>
asio::awaitable<boost::system::error_code> paced_write(ReplyPace& pace, ReadDeadline& deadline, std::uint64_t step,
                                                       Write write) {
  const auto left = pace.allowance_for(step);
  if (left <= std::chrono::steady_clock::duration::zero()) co_return asio::error::timed_out;
  const auto started = std::chrono::steady_clock::now();
  deadline.arm(left);
  auto [ec, n] = co_await write();
  deadline.disarm();
  pace.record(n, std::chrono::steady_clock::now() - started);
  if (deadline.expired()) co_return asio::error::timed_out;
  co_return ec;
}

// Writes the whole message a step at a time, each step paced; a client that
// does not read its answer has its connection ended.
template <bool IsRequest, typename Body, typename Fields>
asio::awaitable<boost::system::error_code> write_paced(tcp::socket& socket,
                                                       http::message<IsRequest, Body, Fields>& message,
                                                       ReadDeadline& deadline, const ConnectionLimits& limits) {
  http::serializer<IsRequest, Body, Fields> serializer(message);
  serializer.limit(kWriteStep);
  ReplyPace pace(limits);
  while (!serializer.is_done()) {
    const boost::system::error_code ec = co_await paced_write(pace, deadline, kWriteStep, [&] {
      return http::async_write_some(socket, serializer, asio::as_tuple(asio::use_awaitable));
    });
    if (ec) co_return ec;
  }
  co_return boost::system::error_code{};
}

// What a peek at a socket with nothing pending tells about its client.
enum class ClientState { kQuiet, kGone, kSentMore };

ClientState probe_client(tcp::socket& socket) {
  char probe;
  const ssize_t n = ::recv(socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return ClientState::kGone;  // orderly close by the client
  if (n > 0) return ClientState::kSentMore;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? ClientState::kQuiet : ClientState::kGone;
}

// The connection's watch for its client going away while a handler runs.
// When it goes, the request is marked and the connection's coroutine, which
// awaits the handler, is cancelled through `cancel` (bound to that coroutine
// when it was spawned). The socket wait is armed only once the handler has
// suspended: a handler that answers at once costs no wait at all. Every
// member is used on the connection's executor; callbacks still pending when
// the connection ends hold the watch alive and find `socket` null.
struct HandlerWatch {
  tcp::socket* socket = nullptr;
  asio::cancellation_signal cancel;
  RequestContext* running = nullptr;  // the request whose handler runs, if any
  std::uint64_t request = 0;          // handlers started on this connection
  bool armed = false;                 // a socket wait is pending for `request`
};

// One open connection in its context's count, for as long as it lives.
class OpenConnection {
 public:
  OpenConnection() = default;
  OpenConnection(std::shared_ptr<std::atomic<std::size_t>[]> counts, std::size_t slot)
      : counts_(std::move(counts)), slot_(slot) {
    counts_[slot_].fetch_add(1, std::memory_order_relaxed);
  }
  OpenConnection(OpenConnection&& other) noexcept
      : counts_(std::exchange(other.counts_, nullptr)), slot_(other.slot_) {}
  OpenConnection& operator=(OpenConnection&& other) noexcept {
    std::swap(counts_, other.counts_);
    std::swap(slot_, other.slot_);
    return *this;
  }
  ~OpenConnection() {
    if (counts_) counts_[slot_].fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>[]> counts_;
  std::size_t slot_ = 0;
};

void arm_watch(const std::shared_ptr<HandlerWatch>& watch, std::uint64_t request) {
  watch->armed = true;
  watch->socket->async_wait(tcp::socket::wait_read, [watch, request](const boost::system::error_code& ec) {
    // Cancelled (the handler finished first) or a stale wait: nothing to do.
    if (ec || watch->socket == nullptr || watch->running == nullptr || watch->request != request) return;
    watch->armed = false;
    switch (probe_client(*watch->socket)) {
      case ClientState::kQuiet:
        arm_watch(watch, request);
        return;
      case ClientState::kSentMore:
        // A pipelined request; a close behind it cannot be seen without
        // reading, so the handler runs to its end.
        return;
      case ClientState::kGone:
        watch->running->mark_client_gone();
        watch->cancel.emit(asio::cancellation_type::terminal);
        return;
    }
  });
}

class ConnectionIo final : public RequestIo {
 public:
  ConnectionIo(tcp::socket& socket, beast::flat_buffer& buffer, http::request_parser<http::string_body>& parser,
               ReadDeadline& deadline, const ConnectionLimits& limits, const std::shared_ptr<HandlerWatch>& watch)
      : socket_(socket), buffer_(buffer), parser_(parser), deadline_(deadline), limits_(limits), watch_(watch) {}

  asio::awaitable<boost::system::error_code> read_body(std::optional<std::uint64_t> limit) override {
    if (parser_.is_done()) co_return boost::system::error_code{};
    if (limit) {
      // Judged on the header: a declared length over the limit is refused
      // before a byte of the body is read, or "100 Continue" is sent.
      if (const auto length = parser_.content_length(); length && *length > *limit) {
        co_return http::error::body_limit;
      }
      // A chunked body is refused at the first chunk that would pass it.
      parser_.body_limit(*limit);
    }
    auto expect = parser_.get()[http::field::expect];
    if (beast::iequals(expect, "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(kContinue), asio::as_tuple(asio::use_awaitable));
      if (ec) co_return ec;
    }
    const boost::system::error_code ec = co_await read_paced_body(socket_, buffer_, parser_, deadline_, limits_);
    if (ec == asio::error::timed_out) body_timed_out_ = true;
    co_return ec;
  }

  // The client fell behind with the body: it gets no second grace period to
  // skip the rest in.
  bool body_timed_out() const noexcept { return body_timed_out_; }

  asio::awaitable<void> wait_client_gone() override {
    for (;;) {
      auto [ec] = co_await socket_.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
      // Cancelled (the stream finished first) or a broken socket: either way
      // this watch is over.
      if (ec) co_return;
      const ClientState state = probe_client(socket_);
      if (state == ClientState::kGone) co_return;
      if (state == ClientState::kSentMore) {
        // The client sent more (a pipelined request); a close behind it cannot
        // be seen without reading, so wait for the stream instead.
        asio::steady_timer forever(socket_.get_executor(), asio::steady_timer::time_point::max());
        co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
        co_return;
      }
    }
  }

  bool watch_during_handler(RequestContext& ctx) override {
    HandlerWatch& watch = *watch_;
    watch.running = &ctx;
    const std::uint64_t request = ++watch.request;
    // Runs once the connection's coroutine has given up the thread: if that
    // happened inside the handler, the handler waits for something and the
    // client is watched from then on.
    asio::post(socket_.get_executor(), [watch = watch_, request] {
      if (watch->socket != nullptr && watch->running != nullptr && watch->request == request && !watch->armed) {
        arm_watch(watch, request);
      }
    });
    return true;
  }

  void handler_done() noexcept override {
    HandlerWatch& watch = *watch_;
    watch.running = nullptr;
    if (watch.armed) {
      watch.armed = false;
      // Nothing else waits on the socket while the connection's coroutine runs.
      boost::system::error_code ignored;
      socket_.cancel(ignored);
    }
  }

 private:
  tcp::socket& socket_;
  beast::flat_buffer& buffer_;
  http::request_parser<http::string_body>& parser_;
  ReadDeadline& deadline_;
  const ConnectionLimits& limits_;
  const std::shared_ptr<HandlerWatch>& watch_;
  bool body_timed_out_ = false;
};

asio::awaitable<void> discard_input(tcp::socket& socket) {
  char scratch[8192];
  std::size_t total = 0;
  while (total < kLingerBytes) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    total += n;
  }
}

asio::awaitable<void> wait_linger_time(tcp::socket& socket) {
  asio::steady_timer timer(socket.get_executor(), kLingerTime);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> linger_close(tcp::socket& socket) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  auto discard = discard_input(socket);
  auto wait = wait_linger_time(socket);
  co_await (std::move(discard) || std::move(wait));
}

bool is_disconnect(const boost::system::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe || ec == asio::error::operation_aborted || ec == http::error::partial_message;
}

// Waits, at most `limit`, for the first bytes of the kept-alive connection's
// next request and keeps them in `buffer`. False when the client stayed
// silent or went away. A read rather than a readiness wait: the read finds
// bytes already there without a trip through the reactor, where a wait
// re-registers the socket with the kernel every time.
asio::awaitable<bool> await_next_request(tcp::socket& socket, beast::flat_buffer& buffer, ReadDeadline& deadline,
                                         std::chrono::milliseconds limit) {
  deadline.arm(limit);
  auto [ec, n] = co_await socket.async_read_some(buffer.prepare(beast::read_size(buffer, kHeaderLimit)),
                                                 asio::as_tuple(asio::use_awaitable));
  deadline.disarm();
  if (ec || deadline.expired()) co_return false;
  buffer.commit(n);
  co_return true;
}

// The head with chunked transfer coding, one chunk per piece of the stream,
// and the last chunk once the stream ends; every write paced.
asio::awaitable<boost::system::error_code> write_streamed(tcp::socket& socket, Response& res, ResponseStream& stream,
                                                          RequestContext& ctx, ReadDeadline& deadline,
                                                          const ConnectionLimits& limits) {
  res.body().clear();
  res.chunked(true);
  ReplyPace pace(limits);
  http::response_serializer<http::string_body> head(res);
  boost::system::error_code ec = co_await paced_write(pace, deadline, kWriteStep, [&] {
    return http::async_write_header(socket, head, asio::as_tuple(asio::use_awaitable));
  });
  if (ec) co_return ec;
  for (;;) {
    std::optional<std::string> piece = co_await next_stream_piece(stream, ctx);
    if (!piece) break;
    if (piece->empty()) continue;  // an empty chunk would end the body
    ec = co_await paced_write(pace, deadline, piece->size(), [&] {
      return asio::async_write(socket, http::make_chunk(asio::buffer(*piece)), asio::as_tuple(asio::use_awaitable));
    });
    if (ec) co_return ec;
  }
  if (ctx.client_gone()) co_return boost::system::error_code{};
  const auto last = http::make_chunk_last();
  co_return co_await paced_write(pace, deadline, asio::buffer_size(last), [&] {
    return asio::async_write(socket, last, asio::as_tuple(asio::use_awaitable));
  });
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<HandlerWatch> watch,
                                       std::shared_ptr<const Router> router, BlockingPool& pool,
                                       ConnectionLimits limits, OpenConnection counted) {
  // The watch cancels this coroutine when a client goes away during its
  // handler; what runs after that must finish by values, not exceptions.
  co_await asio::this_coro::throw_if_cancelled(false);
  watch->socket = &socket;
  struct ForgetSocket {
    HandlerWatch& watch;
    ~ForgetSocket() { watch.socket = nullptr; }
  } forget{*watch};
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  beast::flat_buffer buffer;
  ReadDeadline deadline(socket);
  // The first request's header, preface included, counts from the accept.
  deadline.arm(limits.header_timeout);
  // A connection that opens with the HTTP/2 preface is served as HTTP/2
  // (prior knowledge); anything else as HTTP/1.1. At most 24 bytes decide.
  for (;;) {
    bool complete = false;
    const std::string_view seen(static_cast<const char*>(buffer.data().data()), buffer.size());
    if (!matches_h2_preface(seen, complete)) break;
    if (complete) {
      deadline.disarm();
      co_await serve_h2_connection(std::move(socket), std::string(seen), std::move(router), pool, limits);
      co_return;
    }
    auto [ec, n] = co_await socket.async_read_some(buffer.prepare(kH2Preface.size() - seen.size()),
                                                   asio::as_tuple(asio::use_awaitable));
    if (ec) {
      socket.close(ignored);
      co_return;
    }
    buffer.commit(n);
  }
  // Blocking work of this connection's requests; tasks that outlive an
  // abandoned request still count against it while they run.
  BlockingPool lane(pool, limits.blocking_per_connection);
  for (bool first = true;; first = false) {
    if (!first) {
      if (buffer.size() == 0 && !co_await await_next_request(socket, buffer, deadline, limits.idle_timeout)) break;
      deadline.arm(limits.header_timeout);
    }
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    parser.header_limit(kHeaderLimit);
    auto [read_ec, read_n] = co_await http::async_read_header(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    deadline.disarm();
    if (deadline.expired()) break;
    if (read_ec) {
      if (!is_disconnect(read_ec)) {
        Response bad{http::status::bad_request, 11};
        bad.keep_alive(false);
        bad.prepare_payload();
        co_await write_paced(socket, bad, deadline, limits);
      }
      break;
    }

    ConnectionIo io(socket, buffer, parser, deadline, limits, watch);
    RequestContext ctx(parser.get(), io, lane);
    Response res;
    const std::int64_t started = unix_nanos_now();
    try {
      res = co_await router->dispatch(ctx);
    } catch (const std::exception& e) {
      kovo::log::event(kovo::log::Level::Error, "kovo_server", "request handler failed", {{"error", e.what()}});
      report_request_crash(parser.get(), e.what());
      res = Response{http::status::internal_server_error, 11};
    }
    report_request(parser.get(), res.result_int(), started);
    if (ctx.client_gone()) break;
    std::shared_ptr<ResponseStream> stream = ctx.take_response_stream();

    const Request& req = parser.get();
    bool keep_alive = req.keep_alive();
    if (!parser.is_done()) {
      // The answer came without the body (refused, not found): skip a short
      // body; end the connection rather than read a long one for nobody, or
      // one the client holds back until it sees "100 Continue".
      const auto length = parser.content_length();
      const bool waits_for_continue = beast::iequals(req[http::field::expect], "100-continue");
      if (length && *length <= kSkipBodyLimit && !waits_for_continue && !io.body_timed_out() &&
          !ctx.body_too_large()) {
        if (co_await read_paced_body(socket, buffer, parser, deadline, limits)) break;
      } else {
        keep_alive = false;
      }
    }
    res.version(req.version());
    res.keep_alive(keep_alive);

    boost::system::error_code write_ec;
    if (req.method() == http::verb::head) {
      http::response<http::empty_body> head{res.base()};
      head.content_length(res.body().size());
      write_ec = co_await write_paced(socket, head, deadline, limits);
    } else if (stream) {
      write_ec = co_await write_streamed(socket, res, *stream, ctx, deadline, limits);
      // Dropping the stream tells its producer that nobody reads any more.
      stream.reset();
      if (ctx.client_gone()) break;
    } else {
      res.prepare_payload();
      write_ec = co_await write_paced(socket, res, deadline, limits);
    }
    if (write_ec) break;
    if (!keep_alive) {
      if (!parser.is_done()) co_await linger_close(socket);
      break;
    }
  }
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace

HttpServer::HttpServer(Runtime& runtime, std::shared_ptr<const Router> router, ConnectionLimits limits)
    : HttpServer(runtime.io(), runtime.blocking_pool(), std::move(router), limits) {
  connection_ios_ = runtime.connection_contexts();
  open_connections_.reset(new std::atomic<std::size_t>[connection_ios_.size()]());
  // A context opens its reactor's descriptors with its first I/O object.
  // Have that happen now: a connection handed over while descriptors run out
  // must not need three more before it can be served.
  for (asio::io_context* context : connection_ios_) tcp::socket opens_reactor(*context);
}

HttpServer::HttpServer(asio::io_context& io, BlockingPool& pool, std::shared_ptr<const Router> router,
                       ConnectionLimits limits)
    : io_(io), pool_(pool), router_(std::move(router)), limits_(limits), acceptor_(io) {}

boost::system::error_code HttpServer::bind(std::uint16_t port) {
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }
  return ec;
}

std::uint16_t HttpServer::local_port() const {
  boost::system::error_code ec;
  auto endpoint = acceptor_.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

asio::awaitable<void> HttpServer::serve() {
  // Out of descriptors the listener stays readable while accepting fails, so
  // the loop pauses instead of spinning, longer with each failure in a row,
  // and logs the first failure of each run only: a burst of clients against
  // a full descriptor table must not flood the log.
  std::chrono::milliseconds pause_for = kFirstAcceptPause;
  bool failing = false;
  // Waiting for readiness and then accepting at once lets each client's
  // thread be chosen when it arrives, not when the previous one did.
  boost::system::error_code ignored;
  acceptor_.non_blocking(true, ignored);
  acceptor_.set_option(asio::socket_base::enable_connection_aborted(true), ignored);
  for (;;) {
    auto [wait_ec] = co_await acceptor_.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
    if (stopping_.load() || !acceptor_.is_open()) co_return;
    // Every client already waiting is taken now; a failed wait or accept
    // pauses the loop.
    bool pause = static_cast<bool>(wait_ec);
    while (!pause) {
      asio::any_io_executor home;
      std::size_t slot = 0;
      if (connection_ios_.empty()) {
        home = asio::make_strand(io_);
      } else {
        slot = least_occupied_context();
        home = connection_ios_[slot]->get_executor();
      }
      boost::system::error_code ec;
      tcp::socket socket = acceptor_.accept(home, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) break;
      // The client gave up before it was taken; the next one may be there.
      if (ec == asio::error::connection_aborted) continue;
      if (ec) {
        if (!failing) {
          kovo::log::event(kovo::log::Level::Warn, "kovo_server", "accept failed", {{"error", ec.message()}});
          failing = true;
        }
        pause = true;
        continue;
      }
      failing = false;
      pause_for = kFirstAcceptPause;
      auto watch = std::make_shared<HandlerWatch>();
      // The completion keeps the watch's signal alive as long as the coroutine it is bound to.
      auto done = asio::bind_cancellation_slot(watch->cancel.slot(), [watch](std::exception_ptr) {});
      OpenConnection counted;
      if (open_connections_) counted = OpenConnection(open_connections_, slot);
      asio::co_spawn(home, serve_connection(std::move(socket), watch, router_, pool_, limits_, std::move(counted)),
                     std::move(done));
    }
    if (pause) {
      asio::steady_timer timer(io_, pause_for);
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      pause_for = std::min(pause_for * 2, kLongestAcceptPause);
    }
  }
}

// The context with the fewest open connections, the search starting one
// further each time so that ties take turns. A new client then does not share
// a thread with a connection busy reading or writing megabytes while others
// sit idle.
std::size_t HttpServer::least_occupied_context() {
  const std::size_t n = connection_ios_.size();
  std::size_t best = next_context_;
  std::size_t fewest = open_connections_[best].load(std::memory_order_relaxed);
  for (std::size_t step = 1; step < n && fewest > 0; ++step) {
    const std::size_t i = (next_context_ + step) % n;
    const std::size_t open = open_connections_[i].load(std::memory_order_relaxed);
    if (open < fewest) {
      best = i;
      fewest = open;
    }
  }
  next_context_ = (next_context_ + 1) % n;
  return best;
}

std::vector<std::size_t> HttpServer::open_connections() const {
  std::vector<std::size_t> out(connection_ios_.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = open_connections_[i].load(std::memory_order_relaxed);
  return out;
}

void HttpServer::start() { asio::co_spawn(io_, serve(), asio::detached); }

void HttpServer::stop() {
  stopping_.store(true);
  asio::post(io_, [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  });
}

}  // namespace kovo_server
