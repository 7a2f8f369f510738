#pragma once
// An in-process server on 127.0.0.1 with an ephemeral port, and a blocking
// HTTP/1.1 client for the tests.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/server.h"
#include "runtime.h"

namespace kovo_server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class TestServer {
 public:
  explicit TestServer(std::shared_ptr<const Router> router, std::size_t workers = 2) : runtime_(workers) {
    server_ = std::make_unique<HttpServer>(runtime_.io(), runtime_.blocking_pool(), std::move(router));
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
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::address_v4::loopback(), port}, ec);
    if (!ec) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kovo_server::testing
