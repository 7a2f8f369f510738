// HTTP/2 cleartext with prior knowledge, driven by curl.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdio>
#include <thread>

#include "eventually.h"
#include "http/h2_session.h"
#include "http/responses.h"
#include "inflight_registry.h"
#include "run_blocking.h"
#include "runtime.h"

namespace kovo_server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Accepts on 127.0.0.1 and serves every connection as HTTP/2.
class H2TestServer {
 public:
  explicit H2TestServer(std::shared_ptr<const Router> router) : runtime_(4), acceptor_(runtime_.io()) {
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor_.listen();
    asio::co_spawn(runtime_.io(), accept_loop(std::move(router)), asio::detached);
  }
  ~H2TestServer() {
    asio::post(runtime_.io(), [this] { acceptor_.close(); });
    runtime_.shutdown();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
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

bool have_curl() { return std::system("curl --version >/dev/null 2>&1") == 0; }

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

boost::asio::awaitable<Response> health() { co_return json_response(http::status::ok, R"({"ok":true})"); }

struct Meeting {
  std::atomic<int> inside{0};
};

// Answers "together" only when three requests are inside at the same time.
boost::asio::awaitable<Response> meet(RequestContext& ctx, std::shared_ptr<Meeting> meeting) {
  auto work = [meeting] {
    meeting->inside.fetch_add(1);
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (meeting->inside.load() < 3 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    return meeting->inside.load() >= 3;
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  co_return json_response(http::status::ok, task.ok() && task.value() ? "together" : "alone");
}

struct Probe {
  std::atomic<int> started{0};
  std::atomic<int> saw_cancel{0};
};

boost::asio::awaitable<Response> heavy(RequestContext& ctx, SharedInflightRegistry registry,
                                       std::shared_ptr<Probe> probe) {
  CancelToken flag = registry->register_request("h2-heavy");
  LintCancelGuard guard(registry, "h2-heavy");
  auto work = [probe](const CancelToken& cancel) {
    probe->started.fetch_add(1);
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < limit) {
      if (cancel.is_cancelled()) {
        probe->saw_cancel.fetch_add(1);
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), flag, work);
  if (task.cancelled()) co_return Response{};
  guard.complete();
  co_return json_response(http::status::ok, "finished");
}

class H2cTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_curl()) GTEST_SKIP() << "curl is not installed";
    RouteGroup group;
    group.add(http::verb::post, "/health", [](RequestContext&) { return health(); });
    group.add(http::verb::get, "/meet", [m = meeting](RequestContext& ctx) { return meet(ctx, m); });
    group.add(http::verb::post, "/heavy",
              [r = registry, p = probe](RequestContext& ctx) { return heavy(ctx, r, p); });
    auto router = std::make_shared<Router>();
    router->merge(std::move(group));
    server = std::make_unique<H2TestServer>(router);
  }
  std::string url(const char* path) { return "http://127.0.0.1:" + std::to_string(server->port()) + path; }

  std::shared_ptr<Meeting> meeting = std::make_shared<Meeting>();
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  SharedInflightRegistry registry = std::make_shared<InflightRegistry>();
  std::unique_ptr<H2TestServer> server;
};

TEST_F(H2cTest, PostHealthWithPriorKnowledge) {
  const std::string out = run("curl -s --http2-prior-knowledge -X POST -d 'anything' -w ' %{http_version} %{http_code}' " +
                              url("/health"));
  EXPECT_EQ(out, R"({"ok":true} 2 200)");
  const std::string missing = run("curl -s --http2-prior-knowledge -w '%{http_code}' " + url("/nope"));
  EXPECT_EQ(missing, "404");
}

TEST_F(H2cTest, StreamsOfOneConnectionRunConcurrently) {
  const std::string u = url("/meet");
  const std::string out =
      run("curl -s --http2-prior-knowledge --parallel --parallel-immediate --parallel-max 3 -w ' %{num_connects}\\n' " +
          u + " " + u + " " + u);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
  EXPECT_EQ(out.find("alone"), std::string::npos) << out;
  // One TCP connection carried all three streams.
  int connects = 0;
  for (std::size_t pos = 0; (pos = out.find("together ", pos)) != std::string::npos; pos += 9) {
    connects += out[pos + 9] - '0';
  }
  EXPECT_EQ(connects, 1) << out;
}

TEST_F(H2cTest, ClientDisconnectCancelsTheStreamsWork) {
  const std::string out = run("curl -s --http2-prior-knowledge --max-time 0.5 -X POST -w '%{http_code}' " + url("/heavy"));
  EXPECT_EQ(out, "000");
  EXPECT_EQ(probe->started.load(), 1);
  EXPECT_TRUE(testing::eventually([&] { return probe->saw_cancel.load() == 1; }));
  EXPECT_TRUE(testing::eventually([&] { return registry->size() == 0; }));
}

}  // namespace
}  // namespace kovo_server
