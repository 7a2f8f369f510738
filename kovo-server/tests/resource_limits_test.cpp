// What one request, client or connection may hold of the server: refused
// bodies are never buffered, silent and idle connections are closed, a full
// descriptor table is waited out, and HTTP/2 streams and their blocking work
// are bounded per connection. Every limit is checked by its outcome, with
// small time limits set through ConnectionLimits.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth.h"
#include "eventually.h"
#include "h2_client.h"
#include "http/h2_session.h"
#include "http/response_stream.h"
#include "http/responses.h"
#include "log_capture.h"
#include "routes/health.h"
#include "run_blocking.h"
#include "test_http.h"

namespace kovo_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using testing::eventually;
using testing::H2Client;

const std::string kToken(64, 'a');
const std::string kBearer = "Bearer " + kToken;

// Blocking tasks that wait until released, counting how many run at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  std::atomic<int> started{0};

  void pass() {
    started.fetch_add(1);
    const int now = running.fetch_add(1) + 1;
    int seen = most_running.load();
    while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
    }
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 10s, [&] { return open; });
    running.fetch_sub(1);
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

boost::asio::awaitable<Response> echo_size(RequestContext& ctx) {
  co_return make_response(http::status::ok, kContentTypeText, std::to_string(ctx.request().body().size()));
}

boost::asio::awaitable<Response> wait_at_gate(RequestContext& ctx, std::shared_ptr<Gate> gate) {
  auto work = [gate] { gate->pass(); };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  if (task.cancelled()) co_return Response{};
  co_return make_response(http::status::ok, kContentTypeText, "passed");
}

// Larger than the socket buffers of both ends together, so that a client
// that reads nothing stalls the server's write.
constexpr std::size_t kLargeReply = 64 << 20;

// The body limit of /limited.
constexpr std::uint64_t kBodyLimit = 1 << 20;

// A reply produced a piece at a time for as long as it is read (up to far
// more than any socket holds), and what became of its producer.
struct Producer {
  std::atomic<int> pieces{0};
  std::atomic<bool> dropped{false};
};

class EndlessStream final : public ResponseStream {
 public:
  explicit EndlessStream(std::shared_ptr<Producer> producer) : producer_(std::move(producer)) {}
  ~EndlessStream() override { producer_->dropped = true; }
  boost::asio::awaitable<std::optional<std::string>> next() override {
    if (producer_->pieces.fetch_add(1) >= 4096) co_return std::nullopt;
    co_return std::string(64 << 10, 'x');
  }

 private:
  std::shared_ptr<Producer> producer_;
};

// The main router's shape: JSON feature routes behind the token check, and
// /health without one.
std::shared_ptr<const Router> feature_router(std::shared_ptr<Gate> gate,
                                            std::shared_ptr<Producer> producer = std::make_shared<Producer>()) {
  auto router = std::make_shared<Router>();
  RouteGroup features;
  features.body_rule(RequestBody::kJson);
  features.add(http::verb::post, "/echo", [](RequestContext& ctx) { return echo_size(ctx); });
  features.add(http::verb::post, "/echo-body", [](RequestContext& ctx) -> boost::asio::awaitable<Response> {
    co_return make_response(http::status::ok, kContentTypeText, std::move(ctx.request().body()));
  });
  features.add(http::verb::post, "/gate", [gate](RequestContext& ctx) { return wait_at_gate(ctx, gate); });
  features.add(http::verb::post, "/large-reply", [](RequestContext&) -> boost::asio::awaitable<Response> {
    co_return make_response(http::status::ok, kContentTypeText, std::string(kLargeReply, 'x'));
  });
  features.add(http::verb::post, "/endless-stream", [producer](RequestContext& ctx) -> boost::asio::awaitable<Response> {
    ctx.set_response_stream(std::make_shared<EndlessStream>(producer));
    co_return make_response(http::status::ok, kContentTypeText, "");
  });
  features.add(
      http::verb::post, "/limited",
      [](RequestContext& ctx) -> boost::asio::awaitable<Response> {
        if (ctx.body_too_large()) co_return make_response(http::status::ok, kContentTypeText, "too large");
        co_return make_response(http::status::ok, kContentTypeText, std::to_string(ctx.request().body().size()));
      },
      RequestBody::kJson, kBodyLimit);
  features.route_layer(require_bearer_nonce(std::make_shared<const std::string>(kToken)));
  router->merge(std::move(features));
  RouteGroup health;
  register_health_routes(health);
  // Works a long time without reading its body.
  health.add(http::verb::post, "/hold", [gate](RequestContext& ctx) { return wait_at_gate(ctx, gate); },
             RequestBody::kUnread);
  router->merge(std::move(health));
  return router;
}

ConnectionLimits short_limits() {
  ConnectionLimits limits;
  limits.header_timeout = 200ms;
  limits.idle_timeout = 200ms;
  limits.max_streams = 4;
  limits.blocking_per_connection = 2;
  return limits;
}

// Reads on `socket` give up after `limit`, so a test that waits for the
// server fails instead of hanging.
void limit_reads(tcp::socket& socket, std::chrono::seconds limit) {
  timeval tv{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// One answer, read within `limit`. Plain recv() calls, since Asio's blocking
// reads wait past SO_RCVTIMEO.
http::response<http::string_body> read_reply(tcp::socket& socket, std::chrono::seconds limit,
                                             boost::system::error_code& ec) {
  limit_reads(socket, limit);
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  std::string pending;
  char chunk[4096];
  while (!parser.is_done()) {
    const ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
    if (n <= 0) {
      ec = n == 0 ? make_error_code(http::error::end_of_stream) : make_error_code(asio::error::timed_out);
      break;
    }
    pending.append(chunk, static_cast<std::size_t>(n));
    const std::size_t used = parser.put(asio::buffer(pending), ec);
    if (ec == http::error::need_more) ec = {};
    if (ec) break;
    pending.erase(0, used);
  }
  return parser.release();
}

// True when the server closes the connection: a read ends in EOF (or a
// reset) rather than in the read time limit.
bool server_closes(tcp::socket& socket) {
  limit_reads(socket, 10s);
  char byte;
  for (;;) {
    const ssize_t n = ::recv(socket.native_handle(), &byte, 1, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

struct RefusalCase {
  const char* name;
  const char* path;
  bool with_token;
  const char* content_type;
  unsigned status;
};

const RefusalCase kRefusals[] = {
    {"health_ignores_its_body", "/health", false, "application/json", 200},
    {"missing_token", "/echo", false, "application/json", 401},
    {"not_json", "/echo", true, "text/plain", 415},
};

class ResourceLimitsTest : public ::testing::Test {
 protected:
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  testing::QuietLines quiet_;
};

// The client announces half a gigabyte and sends one megabyte of it: the
// answer comes although the body never does, so none of it was awaited.
TEST_F(ResourceLimitsTest, RefusedHttp1RequestIsAnsweredWithoutItsBody) {
  testing::TestServer server(feature_router(gate), 2, short_limits());
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), server.port()});
    std::string head = std::string("POST ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
                       c.content_type + "\r\nContent-Length: 536870912\r\n";
    if (c.with_token) head += "Authorization: " + kBearer + "\r\n";
    head += "\r\n";
    asio::write(socket, asio::buffer(head));
    const std::string chunk(1 << 20, 'x');
    asio::write(socket, asio::buffer(chunk));
    boost::system::error_code ec;
    const auto reply = read_reply(socket, 10s, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(reply.result_int(), c.status);
    EXPECT_FALSE(reply.keep_alive());
  }
}

TEST_F(ResourceLimitsTest, RefusedHttp2RequestIsAnsweredWithoutItsBody) {
  testing::TestServer server(feature_router(gate), 2, short_limits());
  constexpr std::uint64_t kAnnounced = 64ull << 20;
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    H2Client client(server.port());
    ASSERT_TRUE(client.connected());
    std::vector<std::pair<std::string, std::string>> headers = {{"content-type", c.content_type}};
    if (c.with_token) headers.emplace_back("authorization", kBearer);
    const auto id = client.submit("POST", c.path, headers, kAnnounced);
    ASSERT_TRUE(client.run_until([&] { return client.stream(id).closed; }));
    EXPECT_EQ(client.stream(id).status, static_cast<int>(c.status));
    // The server told the client to stop sending, without an error.
    EXPECT_LT(client.stream(id).body_sent, kAnnounced);
    EXPECT_EQ(client.stream(id).error_code, static_cast<std::uint32_t>(NGHTTP2_NO_ERROR));
  }
}

// A body larger than the stream's first flow-control window still reaches a
// route that reads it, on both protocols.
TEST_F(ResourceLimitsTest, AcceptedRequestStillGetsItsWholeBody) {
  testing::TestServer server(feature_router(gate), 2, short_limits());
  const std::uint64_t size = 3 << 20;
  H2Client client(server.port());
  const auto id = client.submit("POST", "/echo", {{"content-type", "application/json"}, {"authorization", kBearer}},
                                size);
  ASSERT_TRUE(client.run_until([&] { return client.stream(id).closed; }));
  EXPECT_EQ(client.stream(id).status, 200);
  EXPECT_EQ(client.stream(id).body, std::to_string(size));

  auto reply = testing::request(server.port(), http::verb::post, "/echo",
                                {{"Content-Type", "application/json"}, {"Authorization", kBearer}},
                                std::string(size, 'x'));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, std::to_string(size));
}

TEST_F(ResourceLimitsTest, SilentConnectionIsClosedAfterTheHeaderTimeout) {
  testing::TestServer server(feature_router(gate), 2, short_limits());
  asio::io_context io;
  tcp::socket silent(io);
  silent.connect({asio::ip::address_v4::loopback(), server.port()});
  EXPECT_TRUE(server_closes(silent));

  tcp::socket slow(io);
  slow.connect({asio::ip::address_v4::loopback(), server.port()});
  asio::write(slow, asio::buffer(std::string("POST /health HTTP/1.1\r\nHost: 127.0.0.1\r\n")));
  EXPECT_TRUE(server_closes(slow));
}

// Transfers that fall below the minimum rate: 100 ms of grace, then at
// least 1 MiB a second.
ConnectionLimits slow_transfer_limits() {
  ConnectionLimits limits = short_limits();
  limits.header_timeout = 10s;
  limits.transfer_grace = 100ms;
  limits.min_transfer_rate = 1 << 20;
  return limits;
}

// A body sent a byte at a time, for ever if nobody stops it, loses the
// connection: the server answers or closes while the client still sends.
TEST_F(ResourceLimitsTest, ABodyTrickledByteByByteEndsTheConnection) {
  testing::TestServer server(feature_router(gate), 2, slow_transfer_limits());
  asio::io_context io;
  tcp::socket client(io);
  client.connect({asio::ip::address_v4::loopback(), server.port()});
  const std::size_t announced = 1 << 20;
  asio::write(client, asio::buffer("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                   "Authorization: " + kBearer + "\r\nContent-Length: " + std::to_string(announced) +
                                   "\r\n\r\n"));
  std::atomic<bool> done{false};
  std::atomic<std::size_t> sent{0};
  std::thread trickle([&] {
    for (std::size_t i = 0; i < announced && !done; ++i) {
      if (::send(client.native_handle(), "x", 1, MSG_NOSIGNAL) != 1) return;
      sent.fetch_add(1);
      std::this_thread::sleep_for(5ms);
    }
  });
  EXPECT_TRUE(server_closes(client));
  done = true;
  trickle.join();
  EXPECT_LT(sent.load(), announced);
}

// Asks for `path` on a connection whose receive buffer is small, so that an
// answer the client does not read soon stalls the server's writes.
void ask_with_a_small_buffer(tcp::socket& client, std::uint16_t port, const std::string& path) {
  const int small = 4096;
  client.open(tcp::v4());
  ::setsockopt(client.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  client.connect({asio::ip::address_v4::loopback(), port});
  asio::write(client, asio::buffer("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                   "Authorization: " + kBearer + "\r\nContent-Length: 2\r\n\r\n{}"));
}

// A client that asks for a large answer and never reads it: the server gives
// up the write and the connection; the answer the client then reads is cut.
TEST_F(ResourceLimitsTest, AClientThatNeverReadsItsAnswerLosesTheConnection) {
  ConnectionLimits limits = slow_transfer_limits();
  limits.min_transfer_rate = std::uint64_t{1} << 30;
  testing::TestServer server(feature_router(gate), 2, limits);
  asio::io_context io;
  tcp::socket client(io);
  ask_with_a_small_buffer(client, server.port(), "/large-reply");
  // The server is writing once the answer fills the client's buffer and stops
  // growing there; then the client goes on reading nothing while the
  // server's allowance (100 ms, and what the client took at 1 GiB a second)
  // runs out several times over.
  auto buffered = [&] {
    int n = 0;
    ::ioctl(client.native_handle(), FIONREAD, &n);
    return n;
  };
  int last = -1;
  ASSERT_TRUE(eventually([&] {
    const int now = buffered();
    const bool still = now > 0 && now == last;
    last = now;
    std::this_thread::sleep_for(50ms);
    return still;
  }, 30s));
  std::this_thread::sleep_for(1s);
  limit_reads(client, 10s);
  std::vector<char> chunk(1 << 20);
  std::size_t received = 0;
  bool ended = false;
  for (;;) {
    const ssize_t n = ::recv(client.native_handle(), chunk.data(), chunk.size(), 0);
    if (n <= 0) {
      ended = n == 0 || errno == ECONNRESET;
      break;
    }
    received += static_cast<std::size_t>(n);
  }
  EXPECT_TRUE(ended);
  EXPECT_LT(received, kLargeReply);
}

std::size_t open_connections(const testing::TestServer& server) {
  std::size_t n = 0;
  for (std::size_t c : server.http().open_connections()) n += c;
  return n;
}

// The rate is counted on what the client has taken, whatever the reply's
// whole size, and a streamed reply is held to it as a buffered one is: a
// client with a small buffer that reads nothing loses its connection long
// before a 64 MiB reply at 1 MiB a second (64 s) would be due, and the
// streamed reply's producer stops.
TEST_F(ResourceLimitsTest, AReplyNobodyReadsIsEndedByTheBytesTakenSoFar) {
  for (const char* path : {"/large-reply", "/endless-stream"}) {
    SCOPED_TRACE(path);
    auto producer = std::make_shared<Producer>();
    testing::TestServer server(feature_router(gate, producer), 2, slow_transfer_limits());
    asio::io_context io;
    tcp::socket client(io);
    ask_with_a_small_buffer(client, server.port(), path);
    ASSERT_TRUE(eventually([&] { return open_connections(server) == 1; }));
    EXPECT_TRUE(eventually([&] { return open_connections(server) == 0; }, 20s));
    if (std::string_view(path) == "/endless-stream") {
      EXPECT_TRUE(eventually([&] { return producer->dropped.load(); }));
      const int made = producer->pieces.load();
      EXPECT_LT(made, 4096) << "the reply was produced to its end for nobody";
    }
  }
}

TEST_F(ResourceLimitsTest, IdleKeepAliveConnectionIsClosed) {
  testing::TestServer server(feature_router(gate), 2, short_limits());
  testing::Client client(server.port());
  EXPECT_EQ(client.send(http::verb::post, "/health").status, 200u);
  EXPECT_TRUE(server_closes(client.socket()));

  H2Client h2(server.port());
  const auto id = h2.submit("POST", "/health");
  ASSERT_TRUE(h2.run_until([&] { return h2.stream(id).closed; }));
  EXPECT_EQ(h2.stream(id).status, 200);
  EXPECT_TRUE(h2.run_until([&] { return h2.connection_ended(); }));
}

// The process may open only a few more descriptors than it holds. Silent
// clients take them all; the next client is served once they time out, and
// the run of failed accepts is logged once.
TEST_F(ResourceLimitsTest, FullDescriptorTableIsWaitedOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer runtimes open descriptors of their own (a pipe to probe
  // memory, /proc/self/maps), so a table that is full on purpose makes them
  // report errors that are not there.
  GTEST_SKIP() << "needs free descriptors under a sanitizer";
#endif
  testing::LogCapture log;
  testing::TestServer server(feature_router(gate), 2, short_limits());
  constexpr int kSpare = 6;
  constexpr int kSilent = 8;
  asio::io_context io;
  // Every client socket exists before the limit drops: only the server's
  // accepts compete for the spare descriptors.
  std::vector<tcp::socket> silent;
  for (int i = 0; i < kSilent; ++i) silent.emplace_back(io).open(tcp::v4());
  tcp::socket late(io);
  late.open(tcp::v4());
  // Fill the holes below the highest open descriptor, so the spare ones are
  // the only free ones.
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  std::vector<int> fillers;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    if (fd > highest) {
      ::close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  lowered.rlim_cur = static_cast<rlim_t>(highest + 1 + kSpare);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  for (auto& s : silent) s.connect({asio::ip::address_v4::loopback(), server.port()});
  late.connect({asio::ip::address_v4::loopback(), server.port()});
  const std::string health = "POST /health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  asio::write(late, asio::buffer(health));
  boost::system::error_code ec;
  const auto reply = read_reply(late, 20s, ec);

  ::setrlimit(RLIMIT_NOFILE, &before);
  for (int fd : fillers) ::close(fd);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(reply.result_int(), 200u);
  std::size_t failures = 0;
  for (const auto& e : log.events("kovo_server")) failures += e.message == "accept failed";
  EXPECT_EQ(failures, 1u) << log.dump();
}

// Rapid reset: a stream reset by the client ends on the wire at once, but its
// blocking work does not. The connection runs only `blocking_per_connection`
// tasks at once, takes no new stream while `max_streams` requests are still
// at work, never starts the work of a reset stream that had not started, and
// serves again once the work is done.
TEST_F(ResourceLimitsTest, ResetStreamsCannotPileUpBlockingWork) {
  ConnectionLimits limits = short_limits();
  // The connection waits, idle, while the reset streams' work is held.
  limits.idle_timeout = 30s;
  testing::TestServer server(feature_router(gate), 2, limits);
  H2Client client(server.port());
  const std::vector<std::pair<std::string, std::string>> headers = {{"content-type", "application/json"},
                                                                    {"authorization", kBearer}};
  std::vector<std::int32_t> held;
  for (std::uint32_t i = 0; i < limits.max_streams; ++i) held.push_back(client.submit("POST", "/gate", headers));
  ASSERT_TRUE(client.run_until([&] { return gate->running.load() >= 2; }));
  client.run_until([] { return false; }, 100ms);
  for (auto id : held) client.reset(id);
  for (int i = 0; i < 40; ++i) client.submit("POST", "/gate", headers, 0, /*reset=*/true);
  client.run_until([] { return false; }, 100ms);
  const auto refused = client.submit("POST", "/health");
  ASSERT_TRUE(client.run_until([&] { return client.stream(refused).closed; }));
  EXPECT_EQ(client.stream(refused).error_code, static_cast<std::uint32_t>(NGHTTP2_REFUSED_STREAM));
  EXPECT_EQ(gate->most_running.load(), 2);
  EXPECT_LE(server.runtime().blocking_pool().thread_count(), 2u);

  gate->release();
  ASSERT_TRUE(eventually([&] { return gate->running.load() == 0; }));
  bool served = false;
  for (int attempt = 0; attempt < 50 && !served; ++attempt) {
    const auto id = client.submit("POST", "/health");
    ASSERT_TRUE(client.run_until([&] { return client.stream(id).closed; }));
    served = client.stream(id).status == 200;
    if (!served) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(served);
  EXPECT_EQ(gate->started.load(), 2);
}

// HTTP/2 holds a stream to the same rates as an HTTP/1.1 connection: the
// stream that falls behind is reset, the connection carries on.
const std::vector<std::pair<std::string, std::string>> kJsonWithToken = {{"content-type", "application/json"},
                                                                         {"authorization", kBearer}};

// Drives the client until `done` holds or `limit` passes, letting `body_step`
// more bytes of the paced stream `id` go every `pause`.
bool trickle_until(H2Client& client, std::int32_t id, std::uint64_t body_step, std::chrono::milliseconds pause,
                   const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && !client.connection_ended() && std::chrono::steady_clock::now() < end) {
    client.allow_body(id, body_step);
    std::this_thread::sleep_for(pause);
    client.step(0ms);
  }
  return done();
}

// The connection still answers a new request in full.
void expect_served(H2Client& client) {
  const auto id = client.submit("POST", "/echo", kJsonWithToken, 2);
  ASSERT_TRUE(client.run_until([&] { return client.stream(id).closed; }));
  EXPECT_EQ(client.stream(id).status, 200);
  EXPECT_EQ(client.stream(id).body, "2");
}

TEST_F(ResourceLimitsTest, Http2BodyBelowTheMinimumRateIsReset) {
  testing::TestServer server(feature_router(gate), 2, slow_transfer_limits());
  H2Client client(server.port());
  constexpr std::uint64_t kAnnounced = 1 << 20;
  const auto id = client.submit("POST", "/echo", kJsonWithToken, kAnnounced);
  client.pace_body(id);
  ASSERT_TRUE(trickle_until(client, id, 1, 5ms, [&] { return client.stream(id).closed; }));
  EXPECT_EQ(client.stream(id).error_code, static_cast<std::uint32_t>(NGHTTP2_CANCEL));
  EXPECT_EQ(client.stream(id).status, 0);
  EXPECT_LT(client.stream(id).body_sent, kAnnounced);

  // Only the stream was lost.
  expect_served(client);
}

// A client that opens no flow-control window gets no byte of its answers,
// however short;
// every such stream is reset once the answer's allowance has run out, and
// the streams it held are free again for the client's next requests.
TEST_F(ResourceLimitsTest, Http2ReplyTheClientNeverReadsIsReset) {
  ConnectionLimits limits = slow_transfer_limits();
  limits.min_transfer_rate = std::uint64_t{1} << 30;
  testing::TestServer server(feature_router(gate), 2, limits);
  H2Client client(server.port(), {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0}});
  std::vector<std::int32_t> stalled;
  for (std::uint32_t i = 0; i < limits.max_streams; ++i) {
    stalled.push_back(client.submit("POST", "/echo-body", kJsonWithToken, 4096));
  }
  ASSERT_TRUE(client.run_until([&] {
    return std::all_of(stalled.begin(), stalled.end(), [&](auto id) { return client.stream(id).closed; });
  }, 30s));
  for (auto id : stalled) {
    EXPECT_EQ(client.stream(id).error_code, static_cast<std::uint32_t>(NGHTTP2_CANCEL));
    EXPECT_TRUE(client.stream(id).body.empty());
  }

  client.submit_settings({{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 65535}});
  expect_served(client);
}

// A stream whose window is never opened again after its first bytes is
// reset by the rate of what it has sent, not by the time its whole reply
// (64 MiB at 1 MiB a second) would take; the connection goes on.
TEST_F(ResourceLimitsTest, Http2StreamThatStallsIsResetByWhatItHasSent) {
  testing::TestServer server(feature_router(gate), 2, slow_transfer_limits());
  H2Client client(server.port());
  const auto id = client.submit("POST", "/large-reply", kJsonWithToken, 0);
  client.hold_window(id);
  ASSERT_TRUE(client.run_until([&] { return client.stream(id).closed; }, 20s));
  EXPECT_EQ(client.stream(id).error_code, static_cast<std::uint32_t>(NGHTTP2_CANCEL));
  EXPECT_LE(client.stream(id).body.size(), 65535u);
  expect_served(client);
}

// Slow, but above the minimum rate the whole way, well past the grace time:
// a body sent in small pieces and an answer read in small pieces.
TEST_F(ResourceLimitsTest, Http2SlowButSteadyClientIsServed) {
  ConnectionLimits limits = slow_transfer_limits();
  limits.transfer_grace = 300ms;
  limits.min_transfer_rate = 64 << 10;
  testing::TestServer server(feature_router(gate), 2, limits);
  H2Client client(server.port());
  constexpr std::uint64_t kSize = 512 << 10;
  constexpr std::uint64_t kPiece = 16 << 10;
  const auto id = client.submit("POST", "/echo-body", kJsonWithToken, kSize);
  client.pace_body(id);
  // Each step sends at most a piece and reads at most a piece of the answer.
  ASSERT_TRUE(trickle_until(client, id, kPiece, 20ms, [&] { return client.stream(id).closed; }));
  EXPECT_EQ(client.stream(id).error_code, 0u);
  EXPECT_EQ(client.stream(id).status, 200);
  EXPECT_EQ(client.stream(id).body, std::string(kSize, 'x'));
}

// A handler that works without asking for its body holds no more of it than
// one flow-control window, however much the client has to send.
TEST_F(ResourceLimitsTest, Http2BodyNobodyAskedForIsHeldBackByFlowControl) {
  testing::TestServer server(feature_router(gate), 2, short_limits());
  H2Client client(server.port());
  constexpr std::uint64_t kAnnounced = 64 << 20;
  const auto id = client.submit("POST", "/hold", {}, kAnnounced);
  ASSERT_TRUE(client.run_until([&] { return gate->running.load() == 1; }));
  EXPECT_FALSE(client.run_until([&] { return client.stream(id).body_sent >= (8u << 20); }, 1s));
  EXPECT_LE(client.stream(id).body_sent, 1u << 20);
  gate->release();
  ASSERT_TRUE(client.run_until([&] { return client.stream(id).closed; }));
  EXPECT_EQ(client.stream(id).status, 200);
  EXPECT_EQ(client.stream(id).body, "passed");
}

// A header block left unfinished blocks every frame behind it: the
// connection is closed after the header time, although a stream is open.
TEST_F(ResourceLimitsTest, Http2HeaderBlockLeftUnfinishedEndsTheConnection) {
  ConnectionLimits limits = short_limits();
  limits.idle_timeout = 30s;
  testing::TestServer server(feature_router(gate), 2, limits);
  asio::io_context io;
  tcp::socket client(io);
  client.connect({asio::ip::address_v4::loopback(), server.port()});
  // The preface, empty SETTINGS, and a HEADERS frame of stream 1 with
  // END_STREAM but not END_HEADERS (POST, http, / from the static table).
  const unsigned char kFrames[] = {0, 0, 0, 0x04, 0x00, 0, 0, 0, 0,
                                   0, 0, 3, 0x01, 0x01, 0, 0, 0, 1, 0x83, 0x86, 0x84};
  asio::write(client, asio::buffer(kH2Preface));
  asio::write(client, asio::buffer(kFrames, sizeof kFrames));
  EXPECT_TRUE(server_closes(client));
}

// A body over a route's limit is refused with no more of it read than the
// limit and the buffers between: a declared length at once, a chunked body
// as it passes the limit. The answer is the route's own; the connection then
// closes, as it cannot be read to the next request.
TEST_F(ResourceLimitsTest, Http1BodyOverTheRouteLimitIsRefusedUnread) {
  testing::TestServer server(feature_router(gate), 2, short_limits());
  const std::string head = "POST /limited HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Authorization: " + kBearer + "\r\n";
  {
    SCOPED_TRACE("declared");
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), server.port()});
    // Not a byte of the gigabyte follows: the answer cannot wait for it.
    asio::write(socket, asio::buffer(head + "Content-Length: 1073741824\r\nExpect: 100-continue\r\n\r\n"));
    boost::system::error_code ec;
    const auto reply = read_reply(socket, 10s, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(reply.result_int(), 200u);
    EXPECT_EQ(reply.body(), "too large");
    EXPECT_FALSE(reply.keep_alive());
    EXPECT_TRUE(server_closes(socket));
  }
  {
    SCOPED_TRACE("chunked");
    asio::io_context io;
    tcp::socket socket(io);
    const int small = 64 << 10;
    socket.open(tcp::v4());
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    socket.connect({asio::ip::address_v4::loopback(), server.port()});
    asio::write(socket, asio::buffer(head + "Transfer-Encoding: chunked\r\n\r\n"));
    // 100 MiB in chunks of 16 KiB, for as long as the server takes them.
    constexpr std::size_t kOffered = 100 << 20;
    std::atomic<std::size_t> sent{0};
    std::thread sender([&] {
      const std::string chunk = "4000\r\n" + std::string(16 << 10, 'x') + "\r\n";
      while (sent < kOffered) {
        const ssize_t n = ::send(socket.native_handle(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
      }
    });
    boost::system::error_code ec;
    const auto reply = read_reply(socket, 20s, ec);
    ::shutdown(socket.native_handle(), SHUT_RDWR);
    sender.join();
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(reply.body(), "too large");
    EXPECT_FALSE(reply.keep_alive());
    // The limit, one read, the server's linger and both ends' socket buffers.
    EXPECT_LT(sent.load(), std::size_t{16} << 20);
  }
  // A body within the limit is still read whole.
  auto reply = testing::request(server.port(), http::verb::post, "/limited",
                                {{"Content-Type", "application/json"}, {"Authorization", kBearer}},
                                std::string(kBodyLimit, 'x'));
  EXPECT_EQ(reply.body, std::to_string(kBodyLimit));
}

// Over HTTP/2 a declared length is judged before the body is awaited and an
// undeclared one as it arrives; the stream is reset after the answer (no
// error) with no more sent than the limit and a window, and the connection
// goes on.
TEST_F(ResourceLimitsTest, Http2BodyOverTheRouteLimitIsRefusedAsItArrives) {
  testing::TestServer server(feature_router(gate), 2, short_limits());
  constexpr std::uint64_t kOffered = 100 << 20;
  for (const bool declared : {true, false}) {
    SCOPED_TRACE(declared ? "declared" : "undeclared");
    H2Client client(server.port());
    auto headers = kJsonWithToken;
    if (declared) headers.emplace_back("content-length", std::to_string(kOffered));
    const auto id = client.submit("POST", "/limited", headers, kOffered);
    ASSERT_TRUE(client.run_until([&] { return client.stream(id).closed; }, 20s));
    EXPECT_EQ(client.stream(id).status, 200);
    EXPECT_EQ(client.stream(id).body, "too large");
    EXPECT_EQ(client.stream(id).error_code, static_cast<std::uint32_t>(NGHTTP2_NO_ERROR));
    EXPECT_LE(client.stream(id).body_sent, kBodyLimit + 65535);
    const auto within = client.submit("POST", "/limited", kJsonWithToken, kBodyLimit);
    ASSERT_TRUE(client.run_until([&] { return client.stream(within).closed; }, 20s));
    EXPECT_EQ(client.stream(within).body, std::to_string(kBodyLimit));
  }
}

}  // namespace
}  // namespace kovo_server
