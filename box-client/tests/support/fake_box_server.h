// Test support: a stand-in for the Box API on 127.0.0.1. It records every
// request as it came over the wire and answers with raw bytes, so that tests
// can send well-formed, malformed and truncated answers alike. Started by
// the test, stopped by its destructor.
#ifndef KOVO_BOX_CLIENT_TESTS_FAKE_BOX_SERVER_H_
#define KOVO_BOX_CLIENT_TESTS_FAKE_BOX_SERVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kovo::box::testing {

// One request as the server read it; serve fills every field, and tests get copies through
// requests() or only_request().
struct RecordedRequest {
  std::string raw;  // head and body exactly as received
  std::string method;
  std::string target;
  // Kept in arrival order with names unchanged, so repeated headers stay as separate pairs.
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;

  // The first value of a header (name compared without case), or "".
  std::string header(std::string_view name) const {
    // Scans in order and returns the first case-insensitive match, so "" means either absent or
    // present with an empty value; has_header tells the two apart.
    for (const auto& [k, v] : headers) {
      if (same(k, name)) return v;
    }
    return {};
  }
  // Uses the same case-insensitive comparison as header, so Content-Length and content-length
  // count as one name.
  bool has_header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (same(k, name)) return true;
    }
    return false;
  }

 private:
  // Compares byte by byte after a size check; the cast to unsigned char keeps bytes above 127 from
  // reaching tolower as negative values, which is undefined behavior.
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
  }
};

// A whole answer: status line, headers, Content-Length and body.
inline std::string http_response(int status, std::string_view body,
                                 const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  // The reason phrase is always Status, whatever the code.
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  // Content-Length is computed from the body size and written after the caller's headers, and
  // Connection: close tells the client the server closes after this answer.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

inline std::string json_response(int status, std::string_view body,
                                 std::vector<std::pair<std::string, std::string>> headers = {}) {
  // Content-Type is appended after the caller's headers, so it is sent last among them.
  headers.emplace_back("Content-Type", "application/json");
  return http_response(status, body, headers);
}

// An answer whose body breaks off: Content-Length promises more than is sent.
inline std::string truncated_response(int status, std::string_view partial_body) {
  // Example: a 4-byte partial body is announced as 104 bytes, and since the server closes after
  // sending, the client sees the connection end 100 bytes short.
  return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " +
         std::to_string(partial_body.size() + 100) + "\r\nConnection: close\r\n\r\n" + std::string(partial_body);
}

class FakeBoxServer {
 public:
  using Handler = std::function<std::string(const RecordedRequest&)>;

  FakeBoxServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // addr is zeroed, so its port is 0 and the kernel picks a free loopback port; getsockname
    // below reads that port back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
      throw std::runtime_error("fake box server: bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, after fd_ is listening and port_ is set, so loop always sees a ready
    // socket.
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeBoxServer() {
    // loop checks stop_ at least once per 20 ms poll, so join returns after any connection in
    // progress finishes; the socket is closed only after join, so loop never polls a closed
    // descriptor.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  FakeBoxServer(const FakeBoxServer&) = delete;
  FakeBoxServer& operator=(const FakeBoxServer&) = delete;

  uint16_t port() const { return port_; }
  std::string base(std::string_view path = {}) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // Answers in order; when none is left, 500.
  void reply(std::string raw) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(raw));
  }
  // Answers every request (replaces the queue).
  void set_handler(Handler handler) {
    // While a handler is set, serve never takes from the queue, so queued replies remain unused.
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::vector<RecordedRequest> requests() {
    std::lock_guard lock(mutex_);
    // Returns a copy under the lock, because the server thread may append concurrently.
    return requests_;
  }
  RecordedRequest only_request() {
    std::vector<RecordedRequest> all = requests();
    // Throws when zero or several requests arrived, so a test cannot silently read the wrong one.
    if (all.size() != 1) throw std::runtime_error("expected one request, got " + std::to_string(all.size()));
    return all[0];
  }

 private:
  void loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms timeout bounds how long a stop request waits while no client connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Connections are served one at a time on this single thread, and each is shut down and
      // closed after one answer, matching the Connection: close header.
      serve(client);
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
    }
  }

  bool read_more(int client, std::string& data) {
    pollfd p{client, POLLIN, 0};
    // Waits up to 5 s; returns false on timeout, poll error, recv error or the peer closing, and
    // otherwise appends whatever one recv delivered.
    if (::poll(&p, 1, 5000) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    return true;
  }

  void serve(int client) {
    std::string data;
    size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      // Reads until the blank line that ends the head; over 1 MiB without it, or a failed read,
      // drops the connection with no answer and no record.
      if (data.size() > (1u << 20) || !read_more(client, data)) return;
    }
    RecordedRequest req;
    std::string_view head(data.data(), head_end);
    size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    // Splits the request line at its first two spaces into method and target.
    size_t sp1 = line.find(' ');
    size_t sp2 = line.find(' ', sp1 + 1);
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    size_t content_length = 0;
    for (size_t pos = line_end + 2; pos < head.size();) {
      size_t end = head.find("\r\n", pos);
      if (end == std::string_view::npos) end = head.size();
      std::string_view h = head.substr(pos, end - pos);
      size_t colon = h.find(':');
      std::string name(h.substr(0, colon));
      // Only leading spaces are stripped from the value; trailing whitespace stays.
      std::string_view value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      req.headers.emplace_back(name, std::string(value));
      // content_length is set only when this line's value equals the first content-length header's
      // value, so the first such header decides the body size.
      if (req.has_header("content-length") && req.header("content-length") == value) {
        content_length = std::stoul(std::string(value));
      }
      pos = end + 2;
    }
    // head_end + 4 skips the blank line; if the client closes or stays quiet for 5 s first, the
    // body is whatever arrived.
    while (data.size() < head_end + 4 + content_length) {
      if (!read_more(client, data)) break;
    }
    // substr clamps to the data read, so a short body yields shorter body and raw fields rather
    // than an error.
    req.body = data.substr(head_end + 4, content_length);
    req.raw = data.substr(0, head_end + 4 + content_length);
    std::string answer;
    {
      // The request is recorded before the answer is chosen, and the handler runs under mutex_, so
      // it must not call reply, set_handler or requests, which lock the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
      if (handler_) {
        answer = handler_(req);
      } else if (!replies_.empty()) {
        answer = std::move(replies_.front());
        replies_.pop_front();
      } else {
        // With neither a handler nor a queued reply, the client gets a 500 and the request is
        // still recorded.
        answer = http_response(500, "no scripted reply");
      }
    }
    // Sending happens outside the lock and resends whatever remains after a partial send;
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE in
    // the test process.
    std::string_view rest = answer;
    while (!rest.empty()) {
      ssize_t n = ::send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  // Atomic because the destructor writes it on the test thread while loop reads it on the server
  // thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards replies_, handler_ and requests_, which the test thread and the server thread both
  // touch.
  std::mutex mutex_;
  std::deque<std::string> replies_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace kovo::box::testing

#endif  // KOVO_BOX_CLIENT_TESTS_FAKE_BOX_SERVER_H_
