#pragma once
// An in-process server on 127.0.0.1 with an ephemeral port, and a blocking
// HTTP/1.1 client for the tests.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "eventually.h"
#include "http/router.h"
#include "http/server.h"
#include "runtime.h"

namespace kovo_server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

using Headers = std::vector<std::pair<std::string, std::string>>;
// The header of a request with a JSON body.
inline const Headers kJsonContent = {{"Content-Type", "application/json"}};

// A router holding exactly the routes of `group`.
inline std::shared_ptr<const Router> router_of(RouteGroup group) {
  auto router = std::make_shared<Router>();
  router->merge(std::move(group));
  return router;
}

struct Reply;

class TestServer {
 public:
  explicit TestServer(RouteGroup group, std::size_t workers = 2, ConnectionLimits limits = {})
      : TestServer(router_of(std::move(group)), workers, limits) {}
  explicit TestServer(std::shared_ptr<const Router> router, std::size_t workers = 2, ConnectionLimits limits = {})
      : runtime_(workers) {
    server_ = std::make_unique<HttpServer>(runtime_, std::move(router), limits);
    auto ec = server_->bind(0);
    EXPECT_FALSE(ec) << ec.message();
    server_->start();
  }
  ~TestServer() {
    server_->stop();
    runtime_.shutdown();
    server_.reset();
  }
  std::uint16_t port() const { return server_->local_port(); }
  Runtime& runtime() { return runtime_; }
  const HttpServer& http() const { return *server_; }
  // POST on a new connection; the body is JSON unless `headers` say otherwise.
  Reply post(std::string_view path, std::string body, const Headers& headers = kJsonContent) const;

 private:
  Runtime runtime_;
  std::unique_ptr<HttpServer> server_;
};

struct Reply {
  unsigned status = 0;
  std::string body;
  http::response<http::string_body> message;
  std::string header(std::string_view name) const {
    auto it = message.find(name);
    return it == message.end() ? std::string() : std::string(it->value());
  }
  bool has_header(std::string_view name) const { return message.find(name) != message.end(); }
};

// One keep-alive connection.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  }

  Reply send(http::verb method, std::string_view target,
             const std::vector<std::pair<std::string, std::string>>& headers = {}, std::string body = {}) {
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [k, v] : headers) req.insert(k, v);
    req.body() = std::move(body);
    req.prepare_payload();
    http::write(socket_, req);
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    if (method == http::verb::head) parser.skip(true);
    http::read(socket_, buffer_, parser);
    Reply reply;
    reply.message = parser.release();
    reply.status = reply.message.result_int();
    reply.body = reply.message.body();
    return reply;
  }

  tcp::socket& socket() { return socket_; }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

inline Reply request(std::uint16_t port, http::verb method, std::string_view target,
                     const std::vector<std::pair<std::string, std::string>>& headers = {}, std::string body = {}) {
  Client client(port);
  return client.send(method, target, headers, std::move(body));
}

// The server logs "listening on" just before it binds, so a spawned server
// may refuse a connection for a moment after that line: wait until it accepts.
inline bool wait_until_accepting(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return eventually(
      [port] {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect({asio::ip::address_v4::loopback(), port}, ec);
        return !ec;
      },
      limit);
}

// A POST on its own connection whose reply is awaited in the background, so
// that the test can abandon it as an add-in that gives up does.
//
//   PendingRequest search(server.port(), "/search", body);
//   ... wait until the route has started ...
//   search.hang_up();                       // or: auto reply = search.reply();
class PendingRequest {
 public:
  PendingRequest(std::uint16_t port, std::string path, std::string body, Headers headers = kJsonContent)
      : client_(port) {
    reply_ = std::async(std::launch::async,
                        [this, path = std::move(path), body = std::move(body),
                         headers = std::move(headers)]() -> std::optional<Reply> {
                          try {
                            return client_.send(http::verb::post, path, headers, body);
                          } catch (const boost::system::system_error&) {
                            return std::nullopt;  // the connection closed before a reply
                          }
                        });
  }
  ~PendingRequest() {
    hang_up();
    if (reply_.valid()) reply_.wait();
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  // Closes the connection in both directions.
  void hang_up() {
    boost::system::error_code ignored;
    client_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }
  bool answered() const { return reply_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // The reply; nothing when the connection closed first or none came within
  // `limit` (the connection is then closed). Once only.
  std::optional<Reply> reply(std::chrono::seconds limit = std::chrono::seconds(60)) {
    if (reply_.wait_for(limit) != std::future_status::ready) hang_up();
    return reply_.get();
  }

 private:
  Client client_;
  std::future<std::optional<Reply>> reply_;
};

inline Reply TestServer::post(std::string_view path, std::string body, const Headers& headers) const {
  return request(port(), http::verb::post, path, headers, std::move(body));
}

}  // namespace kovo_server::testing
