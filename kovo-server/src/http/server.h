#pragma once
// The HTTP/1.1 listener: accepts connections on 127.0.0.1 and serves them
// with the shared, immutable Router.
//
// Built over a Runtime, the server hands accepted connections round robin to
// the runtime's connection contexts, one thread each: a connection then runs
// on that one thread without a strand. Built over a bare io_context (which
// any number of threads may run), each connection gets a strand of it.
//
// Ownership: the server holds the router and the acceptor; connections hold a
// reference to the router until they end. The server must outlive the
// io_context's run (stop() posts work that uses it). Thread safety: bind() and
// start() before serving, from one thread; stop() from any thread.
//
// Resource bounds: a connection must complete each request header within
// `limits.header_timeout` and send the next request within
// `limits.idle_timeout`, or it is closed; its blocking work goes through a
// lane of the pool (ConnectionLimits). When accepting fails (out of
// descriptors) the loop pauses, doubling the pause up to a second, and logs
// once per run of failures; the pending client is accepted as soon as a
// descriptor is free again, for instance when a silent connection times out.
//
//   HttpServer server(runtime, router);
//   if (auto ec = server.bind(port)) fail(ec);
//   co_await server.serve();     // or server.start() to run it detached
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "http/connection_limits.h"
#include "http/router.h"
#include "kovo_server/blocking_pool.h"

namespace kovo_server {

class Runtime;

class HttpServer {
 public:
  HttpServer(Runtime& runtime, std::shared_ptr<const Router> router, ConnectionLimits limits = {});
  HttpServer(boost::asio::io_context& io, BlockingPool& pool, std::shared_ptr<const Router> router,
             ConnectionLimits limits = {});
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens on 127.0.0.1:port (0 lets the system choose).
  boost::system::error_code bind(std::uint16_t port);
  std::uint16_t local_port() const;

  // The accept loop; returns only after stop(). A failed accept is logged and
  // accepting goes on.
  boost::asio::awaitable<void> serve();
  void start();
  void stop();

  // Connections open on each connection thread (tests and benchmarks).
  std::vector<std::size_t> open_connections() const;

 private:
  std::size_t least_occupied_context();

  boost::asio::io_context& io_;
  // Contexts run by one thread each; empty: strands of io_.
  std::vector<boost::asio::io_context*> connection_ios_;
  // Connections open on each of them; shared with the connections, which
  // may end after the server object is gone.
  std::shared_ptr<std::atomic<std::size_t>[]> open_connections_;
  std::size_t next_context_ = 0;
  BlockingPool& pool_;
  std::shared_ptr<const Router> router_;
  ConnectionLimits limits_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
};

}  // namespace kovo_server
