// HTTP/2 cleartext with prior knowledge, driven by curl.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <cstdio>
#include <thread>

#include "cancel_probe.h"
#include "command_output.h"
#include "eventually.h"
#include "http/h2_session.h"
#include "http/responses.h"
#include "inflight_registry.h"
#include "run_blocking.h"
#include "runtime.h"
#include "test_http.h"

namespace kovo_server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Accepts on 127.0.0.1 and serves every connection as HTTP/2.
class H2TestServer {
 public:
  // Binds loopback port 0 so the OS picks a free port, which port() reads back. runtime_ is
  // declared before acceptor_, so the io context exists before the acceptor is built on it. The
  // accept loop runs detached for the server's lifetime.
  explicit H2TestServer(std::shared_ptr<const Router> router) : runtime_(4), acceptor_(runtime_.io()) {
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor_.listen();
    asio::co_spawn(runtime_.io(), accept_loop(std::move(router)), asio::detached);
  }
  ~H2TestServer() {
    // The close is posted so it runs on the io context. The pending async_accept then completes
    // with an error and the accept loop returns before the runtime shuts down.
    asio::post(runtime_.io(), [this] { acceptor_.close(); });
    runtime_.shutdown();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  // as_tuple turns accept errors into a returned code instead of an exception. Any error,
  // including the one caused by the destructor's close, ends the loop. Each connection gets its
  // own strand and a copy of the router pointer.
  asio::awaitable<void> accept_loop(std::shared_ptr<const Router> router) {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(asio::make_strand(runtime_.io()),
                                                          asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      auto ex = socket.get_executor();
      asio::co_spawn(ex, serve_h2_connection(std::move(socket), std::string(), router, runtime_.blocking_pool()),
                     asio::detached);
    }
  }
  Runtime runtime_;
  tcp::acceptor acceptor_;
};

// std::system returns 0 only when the shell ran curl and it exited with 0. Its output is
// discarded.
bool have_curl() { return std::system("curl --version >/dev/null 2>&1") == 0; }

using testing::command_output;

boost::asio::awaitable<Response> health() { co_return json_response(http::status::ok, R"({"ok":true})"); }

// Counter shared by every /meet request of one fixture. It is atomic because it is touched from
// several blocking-pool threads.
struct Meeting {
  std::atomic<int> inside{0};
};

// Answers "together" only when three requests are inside at the same time.
boost::asio::awaitable<Response> meet(RequestContext& ctx, std::shared_ptr<Meeting> meeting) {
  // Each call increments the counter, then polls every 1ms until three calls are inside or 5s
  // pass. The counter never decreases, so each fixture's Meeting serves a single rendezvous.
  auto work = [meeting] {
    meeting->inside.fetch_add(1);
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (meeting->inside.load() < 3 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    return meeting->inside.load() >= 3;
  };
  // The wait runs on the blocking pool, so the io threads stay free. If the server handled the
  // three streams one after another, the first would wait out the 5s alone. A failed or cancelled
  // task also answers "alone".
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  co_return json_response(http::status::ok, task.ok() && task.value() ? "together" : "alone");
}

using testing::CancelProbe;

// Every call registers the same id, "h2-heavy". The probe blocks until the flag is cancelled.
// complete() is reached only when the work finishes. Otherwise the dropped guard cancels and
// removes the registry entry, as the in-flight tests check.
boost::asio::awaitable<Response> heavy(RequestContext& ctx, SharedInflightRegistry registry,
                                       std::shared_ptr<CancelProbe> probe) {
  CancelToken flag = registry->register_request("h2-heavy");
  LintCancelGuard guard(registry, "h2-heavy");
  auto work = [probe](const CancelToken& cancel) { return probe->wait_for_cancel(cancel); };
  auto task = co_await run_blocking(ctx.blocking_pool(), flag, work);
  // On cancellation an empty Response is returned and complete() is skipped, leaving the cleanup
  // to the guard's destructor.
  if (task.cancelled()) co_return Response{};
  guard.complete();
  co_return json_response(http::status::ok, "finished");
}

class H2cTest : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp stops the test before a server is built.
  void SetUp() override {
    if (!have_curl()) GTEST_SKIP() << "curl is not installed";
    RouteGroup group;
    group.add(http::verb::post, "/health", [](RequestContext&) { return health(); });
    // Init-captures copy the shared pointers, so the handlers use the fixture's objects and keep
    // them alive for as long as the router holds the handlers.
    group.add(http::verb::get, "/meet", [m = meeting](RequestContext& ctx) { return meet(ctx, m); });
    group.add(http::verb::post, "/heavy",
              [r = registry, p = probe](RequestContext& ctx) { return heavy(ctx, r, p); });
    server = std::make_unique<H2TestServer>(testing::router_of(std::move(group)));
  }
  std::string url(const char* path) { return "http://127.0.0.1:" + std::to_string(server->port()) + path; }

  std::shared_ptr<Meeting> meeting = std::make_shared<Meeting>();
  std::shared_ptr<CancelProbe> probe = std::make_shared<CancelProbe>();
  SharedInflightRegistry registry = std::make_shared<InflightRegistry>();
  std::unique_ptr<H2TestServer> server;
};

// The -w format appends the HTTP version and status after the body. " 2 200" proves the exchange
// used HTTP/2. The posted data is ignored by the health handler.
TEST_F(H2cTest, PostHealthWithPriorKnowledge) {
  const std::string out = command_output(
      "curl -s --http2-prior-knowledge -X POST -d 'anything' -w ' %{http_version} %{http_code}' " + url("/health"));
  EXPECT_EQ(out, R"({"ok":true} 2 200)");
  const std::string missing = command_output("curl -s --http2-prior-knowledge -w '%{http_code}' " + url("/nope"));
  EXPECT_EQ(missing, "404");
}

// A minimal nghttp2 client: sends `paths` as concurrent GET streams on one
// connection and gives each stream's body, in submission order.
std::vector<std::string> get_concurrently(std::uint16_t port, const std::vector<std::string>& paths) {
  // Shared with the nghttp2 callbacks through the session's user-data pointer. Bodies are keyed by
  // stream id. closed counts finished streams and ends the read loop once it reaches the number of
  // paths.
  struct State {
    int fd = -1;
    std::map<std::int32_t, std::string> bodies;
    int closed = 0;
  } state;
  state.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // If connect fails, an empty vector comes back, so the comparison in the test fails instead of
  // hanging.
  if (::connect(state.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  nghttp2_session_callbacks* callbacks;
  nghttp2_session_callbacks_new(&callbacks);
  // Frames go straight to the socket. MSG_NOSIGNAL makes a closed peer report an error instead of
  // raising SIGPIPE.
  nghttp2_session_callbacks_set_send_callback(
      callbacks, [](nghttp2_session*, const std::uint8_t* data, std::size_t length, int, void* user) -> ssize_t {
        return ::send(static_cast<State*>(user)->fd, data, length, MSG_NOSIGNAL);
      });
  // A stream's body may arrive in several DATA chunks, so each chunk is appended under its stream
  // id.
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
      callbacks, [](nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t len,
                    void* user) -> int {
        static_cast<State*>(user)->bodies[id].append(reinterpret_cast<const char*>(data), len);
        return 0;
      });
  // Counts every closed stream, whatever its error code.
  nghttp2_session_callbacks_set_on_stream_close_callback(
      callbacks, [](nghttp2_session*, std::int32_t, std::uint32_t, void* user) -> int {
        static_cast<State*>(user)->closed++;
        return 0;
      });
  nghttp2_session* session;
  // nghttp2 keeps its own copy of the callbacks, so the callbacks object can be deleted right
  // after the session is created.
  nghttp2_session_client_new(&session, callbacks, &state);
  nghttp2_session_callbacks_del(callbacks);
  // An empty SETTINGS frame is queued; HTTP/2 requires one at the start of a connection.
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);
  std::vector<std::int32_t> ids;
  const std::string authority = "127.0.0.1:" + std::to_string(port);
  for (const std::string& path : paths) {
    // const_cast is used only to fit nghttp2_nv's non-const pointer fields. Nothing is written
    // through them.
    auto nv = [](const char* name, const std::string& value) {
      return nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name)),
                        reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), std::strlen(name),
                        value.size(), NGHTTP2_NV_FLAG_NONE};
    };
    const std::string method = "GET", scheme = "http";
    nghttp2_nv headers[] = {nv(":method", method), nv(":path", path), nv(":scheme", scheme),
                            nv(":authority", authority)};
    // Each GET carries exactly the four pseudo-headers. The returned stream ids are kept in
    // submission order, e.g. 1, 3, 5 for the first three client streams.
    ids.push_back(nghttp2_submit_request(session, nullptr, headers, 4, nullptr, nullptr));
  }
  // Each round flushes any pending frames, waits up to 50ms for input, and feeds whatever arrived
  // to the session. It stops when all streams are closed, after 10s, or when recv fails.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (state.closed < static_cast<int>(paths.size()) && std::chrono::steady_clock::now() < limit) {
    nghttp2_session_send(session);
    pollfd p{state.fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    std::uint8_t buf[16384];
    const ssize_t n = ::recv(state.fd, buf, sizeof buf, 0);
    // A result of 0 means the server closed the connection and a negative one is an error. Either
    // way the loop stops.
    if (n <= 0) break;
    nghttp2_session_mem_recv(session, buf, static_cast<std::size_t>(n));
  }
  nghttp2_session_del(session);
  ::close(state.fd);
  std::vector<std::string> out;
  // operator[] yields an empty string for a stream that never received data.
  for (auto id : ids) out.push_back(state.bodies[id]);
  return out;
}

TEST_F(H2cTest, StreamsOfOneConnectionRunConcurrently) {
  // Each answer is "together" only if all three streams were inside at once.
  const auto bodies = get_concurrently(server->port(), {"/meet", "/meet", "/meet"});
  // The same three answers would come back as "alone" if the connection served its streams one at
  // a time.
  EXPECT_EQ(bodies, (std::vector<std::string>{"together", "together", "together"}));
}

TEST_F(H2cTest, ClientDisconnectCancelsTheStreamsWork) {
  // curl gives up after 0.5s while the handler is still blocked. "000" is curl's code when no
  // response arrived.
  const std::string out =
      command_output("curl -s --http2-prior-knowledge --max-time 0.5 -X POST -w '%{http_code}' " + url("/heavy"));
  EXPECT_EQ(out, "000");
  EXPECT_EQ(probe->started.load(), 1);
  // The server has to notice the vanished client, cancel the flag, and let the guard remove the
  // entry. Both happen asynchronously, hence the polling.
  EXPECT_TRUE(testing::eventually([&] { return probe->saw_cancel.load() == 1; }));
  EXPECT_TRUE(testing::eventually([&] { return registry->size() == 0; }));
}

}  // namespace
}  // namespace kovo_server
