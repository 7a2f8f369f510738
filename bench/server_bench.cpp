// POST /health over keep-alive: one Beast client connection per benchmark
// thread against the real route table served in-process on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <mutex>

#include "app_state.h"
#include "http/server.h"
#include "route_table.h"
#include "runtime.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Runtime(0): one worker per logical processor, as the server runs.
struct SharedServer {
  SharedServer() : runtime(0) {
    // A 64-character token; the provider lambda always returns the same shared one.
    auto token = std::make_shared<const std::string>(64, 'a');
    auto router = kovo_server::build_route_table(kovo_server::AppState{}, kovo_server::ServerOptions{}, token,
                                                 [token] { return token; });
    server = std::make_unique<kovo_server::HttpServer>(runtime, router);
    // Port 0 lets the system choose a port. A true result from bind aborts before any benchmark
    // runs.
    if (server->bind(0)) std::abort();
    server->start();
  }
  kovo_server::Runtime runtime;
  std::unique_ptr<kovo_server::HttpServer> server;
};

SharedServer& shared_server() {
  // Never deleted, so the server's threads are not torn down by static destructors at exit.
  static SharedServer* instance = new SharedServer();  // lives until exit
  return *instance;
}

void BM_HealthKeepAlive(benchmark::State& state) {
  const std::uint16_t port = shared_server().server->local_port();
  asio::io_context io;
  tcp::socket socket(io);
  // Each benchmark thread opens its own connection and keeps it for all its iterations.
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  // Disables Nagle's algorithm so the small request is sent at once rather than held back.
  socket.set_option(tcp::no_delay(true));
  // Kept across iterations, so any bytes read past one response stay for the next read.
  beast::flat_buffer buffer;
  http::request<http::empty_body> req{http::verb::post, "/health", 11};
  req.set(http::field::host, "127.0.0.1");
  // For an empty body this sets Content-Length to 0, which the POST needs on a keep-alive
  // connection.
  req.prepare_payload();
  for (auto _ : state) {
    http::write(socket, req);
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    if (res.result() != http::status::ok) {
      state.SkipWithError("unexpected status");
      break;
    }
    benchmark::DoNotOptimize(res.body().data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HealthKeepAlive)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
