#pragma once
// The loopback end of a browser sign-in: the identity provider sends the
// browser back to http://127.0.0.1:<port>/<path>?code=...&state=..., and this
// listener takes that one request. It binds loopback addresses only (the
// request carries an authorization code), waits within one deadline for the
// whole sign-in, and answers with a small plain HTTP/1.1 reply. What the
// request means is the caller's: it gets the raw head and the connection.
//
//   auto bound = kovo::oauth_callback::Listener::bind("127.0.0.1", 0);
//   auto& listener = std::get<kovo::oauth_callback::Listener>(bound);
//   auto got = listener.next(deadline, 8192);
//   if (got.kind == kovo::oauth_callback::Arrival::kRequest) {
//     ... judge got.head ...
//     got.connection.respond("200 OK", "text/plain; charset=utf-8", {}, "Signed in.");
//   }
//
// Thread safety: one thread uses a listener and its connections.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kovo::oauth_callback {

using Clock = std::chrono::steady_clock;

// An open socket, closed when this ends.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

class Connection {
 public:
  explicit Connection(Socket socket = Socket()) : socket_(std::move(socket)) {}
  int fd() const { return socket_.fd(); }
  // "HTTP/1.1 <status>", Content-Type, Content-Length, the `extra` header
  // lines, "Connection: close", then the body; false when it could not all
  // be sent.
  bool respond(std::string_view status, std::string_view content_type, const std::vector<std::string>& extra,
               std::string_view body) const;

 private:
  Socket socket_;
};

enum class Arrival {
  kRequest,   // `head` holds the request up to the end of its first line (or the byte limit)
  kEmpty,     // a peer connected and closed without a byte
  kDeadline,  // the deadline passed
  kError,     // `error` holds the errno
};

struct Incoming {
  Arrival kind = Arrival::kDeadline;
  Connection connection;
  std::string head;
  int error = 0;
};

// Why a listener could not be set up: `detail` for an address that is not
// a loopback one, else the errno of the failed call.
struct BindFailure {
  std::string detail;
  int error = 0;
};

class Listener {
 public:
  // `host` as a URL writes it: "localhost" (taken as 127.0.0.1), an IPv4
  // address in 127.0.0.0/8, or "[::1]". Port 0 takes a free one.
  static std::variant<Listener, BindFailure> bind(std::string_view host, uint16_t port);

  uint16_t port() const { return port_; }
  // The bound address as a URL authority: "127.0.0.1:8080", "[::1]:9".
  const std::string& authority() const { return authority_; }

  // The next connection and what it sent, read until the first line ends
  // or `limit` bytes came, all within `deadline`.
  Incoming next(Clock::time_point deadline, size_t limit);

 private:
  Listener() = default;
  Socket socket_;
  uint16_t port_ = 0;
  std::string authority_;
};

// The reply Connection::respond() sends, on any socket.
bool write_response(int fd, std::string_view status, std::string_view content_type,
                    const std::vector<std::string>& extra, std::string_view body);

// Equal length and bytes, compared without stopping at the first difference.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace kovo::oauth_callback
