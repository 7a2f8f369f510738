/*
 * A background thread runs serve(), which polls the listening socket in 20 ms steps so the
 * destructor's stop flag is seen soon. For each connection it parses the request with
 * read_request, stores it under the mutex, sends the handler's bytes and closes. requests() and
 * last() copy the log under the same mutex, so tests may read it while the thread runs. reply,
 * json_reply and truncated_reply build the raw answers that handlers return; each says Connection:
 * close, matching the one answer per connection.
 */
#pragma once
// A loopback HTTP/1.1 stand-in of Graph and the identity platform for tests:
// it records every raw request and answers each with the bytes a handler
// gives (an empty answer closes the
// connection without a reply). One connection at a time, on its own thread,
// bound to 127.0.0.1 on a port the system chooses; stopped by its destructor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sharepoint::testing {

// raw holds the header block verbatim followed by the body as read.
struct RawRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string raw;

  // Returns the first header whose name equals `name` exactly. Names are stored in lower case, so
  // callers must pass lower case, such as "content-length", or nothing matches.
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
      if (n == name) return v;
    }
    return std::nullopt;
  }
};

// Each extra header is given without its CRLF and comes before Content-Length, which counts the
// body's bytes. The reason phrase defaults to "X".
inline std::string reply(int status, const std::string& body, const std::vector<std::string>& headers = {},
                         const std::string& reason = "X") {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

inline std::string json_reply(int status, const std::string& body) {
  return reply(status, body, {"Content-Type: application/json"});
}

// Promises `claimed` bytes and sends only `partial` before closing.
inline std::string truncated_reply(int status, const std::string& partial, size_t claimed) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(claimed) +
         "\r\nConnection: close\r\n\r\n" + partial;
}

class FakeServer {
 public:
  using Handler = std::function<std::string(const RawRequest&)>;

  explicit FakeServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    // The bind asked for port 0, since a{} left sin_port zero. getsockname reads back the port the
    // system chose.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The thread starts last, after fd_ and port_ are set, because serve() reads fd_.
    thread_ = std::thread([this] { serve(); });
  }
  // The listening socket closes only after join, so serve() never polls a closed descriptor.
  // Stopping waits for any connection in progress to finish.
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The log is returned as a copy, so the caller holds no lock while using it.
  std::vector<RawRequest> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  RawRequest last() {
    std::lock_guard<std::mutex> lock(mu_);
    // With no requests yet, this returns a RawRequest whose fields are all empty.
    return requests_.empty() ? RawRequest{} : requests_.back();
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout or poll error just loops back to check stop_.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      RawRequest request;
      // A request that cannot be read is not recorded and gets no answer.
      if (read_request(c, request)) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          requests_.push_back(request);
        }
        // The lock was released before this call, so a handler may call requests() or last()
        // without deadlock.
        std::string out = handler_(request);
        // send may write only part of the data, hence the loop. MSG_NOSIGNAL keeps a peer that has
        // already closed from raising SIGPIPE. An empty answer skips the loop, so the connection
        // closes without a reply.
        size_t done = 0;
        while (done < out.size()) {
          ssize_t n = ::send(c, out.data() + done, out.size() - done, MSG_NOSIGNAL);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
      }
      ::shutdown(c, SHUT_RDWR);
      ::close(c);
    }
  }

  // Reads until the blank line that ends the headers, waiting at most 2 s each time. It returns
  // false if that wait runs out or the peer closes first. The body is then read up to
  // Content-Length, and a short body still returns true.
  static bool read_request(int c, RawRequest& r) {
    std::string data;
    char buf[4096];
    size_t head_end = std::string::npos;
    for (int i = 0; i < 10000 && head_end == std::string::npos; ++i) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return false;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return false;
      data.append(buf, static_cast<size_t>(n));
      head_end = data.find("\r\n\r\n");
    }
    if (head_end == std::string::npos) return false;
    std::string head = data.substr(0, head_end);
    size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    size_t s1 = line.find(' ');
    size_t s2 = line.find(' ', s1 + 1);
    r.method = line.substr(0, s1);
    r.target = line.substr(s1 + 1, s2 - s1 - 1);
    // If the head is only the request line, pos starts at head.size() and no headers are parsed.
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    size_t length = 0;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string h = head.substr(pos, e - pos);
      size_t colon = h.find(':');
      std::string name = h.substr(0, colon);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string value = colon == std::string::npos ? "" : h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "content-length") length = std::stoul(value);
      r.headers.emplace_back(name, value);
      pos = e + 2;
    }
    // Bytes read past the blank line already count toward the body. For example, with
    // Content-Length 10 and 4 body bytes in the first read, the loop below reads until at least
    // 10.
    r.body = data.substr(head_end + 4);
    for (int i = 0; i < 10000 && r.body.size() < length; ++i) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.body.append(buf, static_cast<size_t>(n));
    }
    r.raw = data.substr(0, head_end + 4) + r.body;
    return true;
  }

  Handler handler_;
  int fd_ = -1;
  uint16_t port_ = 0;
  // stop_ is atomic because the destructor's thread writes it while serve() reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards requests_, which serve() appends to while tests read it.
  std::mutex mu_;
  std::vector<RawRequest> requests_;
};


}  // namespace sharepoint::testing
