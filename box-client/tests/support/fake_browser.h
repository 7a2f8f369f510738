// Test support: a browser stand-in for the loopback sign-in. When the
// flow opens the authorize URL it replays scripted callback requests against
// the flow's listener on 127.0.0.1 from a thread of its own, joined by its
// destructor.
#ifndef KOVO_BOX_CLIENT_TESTS_FAKE_BROWSER_H_
#define KOVO_BOX_CLIENT_TESTS_FAKE_BROWSER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "box_client/oauth_flow.h"
#include "common/url/form.h"
#include "common/url/url.h"
#include "kovo_testing/eventually.h"

namespace kovo::box::testing {

// A loopback port that was free a moment ago.
inline uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Connects (retrying until the listener is up), sends `raw`, reads the
// answer until the peer closes. An empty `raw` connects and closes.
inline std::string visit(uint16_t port, const std::string& raw, bool hold_open_silently = false) {
  int fd = -1;
  // The listener opens only once the launcher has returned: ask until it does.
  const bool connected = kovo::testing::eventually([&] {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
    ::close(fd);
    return false;
  });
  if (!connected) return "could not connect";
  if (hold_open_silently) {
    // Says nothing until the listener gives up and closes its side (the
    // receive timeout only keeps a broken flow from hanging the test).
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte = 0;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
    ::close(fd);
    return {};
  }
  if (!raw.empty()) ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[4096];
  if (!raw.empty()) {
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

inline std::string get(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

inline std::string state_of(const std::string& url) {
  auto parsed = kovo::url::parse_url(url);
  for (const auto& [k, v] : kovo::url::form_parse(parsed->query.value_or(""))) {
    if (k == "state") return v;
  }
  return {};
}

// Plays a browser: for each step a request target built from the state.
class FakeBrowser : public BrowserLauncher {
 public:
  using Step = std::function<std::string(const std::string& state)>;
  FakeBrowser(uint16_t port, std::vector<Step> steps, std::optional<std::string> fail = std::nullopt)
      : port_(port), steps_(std::move(steps)), fail_(std::move(fail)) {}
  ~FakeBrowser() override {
    if (thread_.joinable()) thread_.join();
  }
  std::optional<std::string> open(const std::string& url) override {
    opened = url;
    const std::string state = state_of(url);
    thread_ = std::thread([this, state] {
      for (const Step& step : steps_) {
        const std::string raw = step(state);
        std::string answer = raw == "<silent>" ? visit(port_, "", true) : visit(port_, raw);
        std::lock_guard lock(mu);
        answers.push_back(std::move(answer));
      }
    });
    return fail_;
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string opened;
  std::mutex mu;
  std::vector<std::string> answers;

 private:
  uint16_t port_;
  std::vector<Step> steps_;
  std::optional<std::string> fail_;
  std::thread thread_;
};

}  // namespace kovo::box::testing

#endif  // KOVO_BOX_CLIENT_TESTS_FAKE_BROWSER_H_
