/*
 * Binds a TCP listener to a loopback address, accepts one connection at a time, reads that
 * connection's request head, and writes a fixed-form HTTP/1.1 reply. The accept step and the read
 * step wait on the same deadline through wait_readable(), so a slow or silent peer can only use up
 * time the caller has already allowed. Socket owns a descriptor and closes it once; a moved-from
 * Socket holds -1. bind() hands its Socket to the Listener and reads back the real port and
 * address with getsockname(). next() hands the accepted socket to the caller inside Incoming, and
 * the caller then calls respond() on it.
 */
#include "common/oauth_callback/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kovo::oauth_callback {

namespace {

// The number of pending connections the kernel may queue before next() accepts them.
constexpr int kBacklog = 16;
// poll() takes an int of milliseconds: long waits go in slices.
constexpr std::chrono::milliseconds kLongestPoll{60000};

// Rounds up, so a deadline 0.4 ms away polls for 1 ms rather than 0 ms, which would return at once
// and spin. A deadline already passed gives 0. Waits longer than 60000 ms are cut to one slice,
// and wait_readable() loops to cover the rest.
int millis_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min(left, kLongestPoll).count());
}

// 0: readable; ETIMEDOUT: the deadline passed; else the errno of poll().
int wait_readable(int fd, Clock::time_point deadline) {
  // A slice that times out (ready == 0) or is interrupted loops back here, and this clock check
  // decides whether the deadline has really passed.
  for (;;) {
    if (Clock::now() >= deadline) return ETIMEDOUT;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, millis_left(deadline));
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

bool is_loopback_v4(const in_addr& a) { return (ntohl(a.s_addr) >> 24) == 127; }

}  // namespace

Socket::~Socket() {
  // A moved-from Socket holds -1, so each descriptor is closed exactly once.
  if (fd_ >= 0) ::close(fd_);
}

Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// The self-move check matters because without it the descriptor would be closed and then kept as
// if it were still open.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool Connection::respond(std::string_view status, std::string_view content_type,
                         const std::vector<std::string>& extra, std::string_view body) const {
  return write_response(fd(), status, content_type, extra, body);
}

bool write_response(int fd, std::string_view status, std::string_view content_type,
                    const std::vector<std::string>& extra, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: ";
  out += content_type;
  out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const std::string& line : extra) out += line + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  std::string_view rest = out;
  while (!rest.empty()) {
    // MSG_NOSIGNAL makes a send to a peer that has already closed fail with EPIPE instead of
    // raising SIGPIPE, which ends the process by default.
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send that returns 0 counts as failure, so the loop cannot spin. A partial send drops the
    // bytes already sent and retries the rest.
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::variant<Listener, BindFailure> Listener::bind(std::string_view host_text, uint16_t port) {
  // Only the exact text "localhost" is mapped to an address; no name lookup is done, so
  // "example.com" fails inet_pton.
  const std::string host = host_text == "localhost" ? "127.0.0.1" : std::string(host_text);
  // Brackets mark IPv6, as in a URL authority. An empty host takes the IPv4 path and is rejected
  // there.
  const bool v6 = !host.empty() && host.front() == '[';
  sockaddr_storage address{};
  socklen_t address_size = 0;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    // "[::1" fails the closing-bracket check. "[::]" parses, but it is then rejected as not
    // loopback.
    if (host.size() < 2 || host.back() != ']' ||
        ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a->sin6_addr) != 1) {
      return BindFailure{"invalid IPv6 address " + host};
    }
    if (!IN6_IS_ADDR_LOOPBACK(&a->sin6_addr)) return BindFailure{"cannot bind " + host + ": not a loopback address"};
    address_size = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1 || !is_loopback_v4(a->sin_addr)) {
      return BindFailure{"cannot bind " + host + ": not a loopback address"};
    }
    address_size = sizeof(sockaddr_in);
  }
  // The descriptor is owned from this line on, so every early return below closes it.
  Socket socket(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return BindFailure{{}, errno};
  int one = 1;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), address_size) != 0 ||
      ::listen(socket.fd(), kBacklog) != 0) {
    return BindFailure{{}, errno};
  }
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  // This reads back the port the kernel chose when port 0 was asked for.
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return BindFailure{{}, errno};
  Listener listener;
  char text[INET6_ADDRSTRLEN] = {0};
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&local);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    listener.port_ = ntohs(a->sin6_port);
    listener.authority_ = "[" + std::string(text) + "]:" + std::to_string(listener.port_);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&local);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    listener.port_ = ntohs(a->sin_port);
    listener.authority_ = std::string(text) + ":" + std::to_string(listener.port_);
  }
  listener.socket_ = std::move(socket);
  return listener;
}

Incoming Listener::next(Clock::time_point deadline, size_t limit) {
  Incoming got;
  for (;;) {
    if (int err = wait_readable(socket_.fd(), deadline); err != 0) {
      got.kind = err == ETIMEDOUT ? Arrival::kDeadline : Arrival::kError;
      got.error = err == ETIMEDOUT ? 0 : err;
      return got;
    }
    const int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // ECONNABORTED means a queued peer gave up before it was accepted; the loop goes back to
      // waiting under the same deadline.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      got.kind = Arrival::kError;
      got.error = errno;
      return got;
    }
    got.connection = Connection(Socket(fd));
    break;
  }
  // A peer that connects and sends nothing cannot hold the sign-in past its
  // deadline.
  std::string buffer(limit, '\0');
  // Each recv asks only for the room left, so the head never exceeds limit: with limit 16 and 10
  // bytes held, the next recv asks for 6. With limit 0 the loop is skipped and the result is
  // kEmpty.
  while (got.head.size() < limit) {
    if (int err = wait_readable(got.connection.fd(), deadline); err != 0) {
      // The accepted connection and any partial head stay in got; the connection closes when the
      // caller drops the Incoming.
      got.kind = err == ETIMEDOUT ? Arrival::kDeadline : Arrival::kError;
      got.error = err == ETIMEDOUT ? 0 : err;
      return got;
    }
    const ssize_t n = ::recv(got.connection.fd(), buffer.data(), limit - got.head.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      got.kind = Arrival::kError;
      got.error = errno;
      return got;
    }
    // The peer closed, so whatever arrived so far is the head.
    if (n == 0) break;
    got.head.append(buffer.data(), static_cast<size_t>(n));
    // Bytes after the newline that came in the same recv stay in head, so head can run past the
    // first line.
    if (got.head.find('\n') != std::string::npos) break;
  }
  got.kind = got.head.empty() ? Arrival::kEmpty : Arrival::kRequest;
  return got;
}

bool same_secret(std::string_view a, std::string_view b) {
  // A length mismatch returns at once. For equal lengths, every byte is visited and differences
  // accumulate in diff, so the loop takes the same time wherever the bytes differ.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace kovo::oauth_callback
