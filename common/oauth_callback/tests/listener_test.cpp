/*
 * Exercises the listener over real loopback sockets on ports the kernel picks: which hosts bind()
 * accepts, how a second bind on a taken port fails, how next() reads heads that arrive in pieces
 * or exceed the limit, what it reports for empty, silent and missing peers, the exact bytes
 * respond() writes, and same_secret(). A blocking connect completes as soon as the kernel queues
 * the connection, before accept, so most tests can act as client and server from one thread.
 */
#include "common/oauth_callback/listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using kovo::oauth_callback::Arrival;
using kovo::oauth_callback::BindFailure;
using kovo::oauth_callback::Clock;
using kovo::oauth_callback::Listener;

Listener bound(std::string_view host = "127.0.0.1") {
  auto got = Listener::bind(host, 0);
  // On a bind failure the test is marked failed, and std::get below then throws
  // std::bad_variant_access, which ends that test.
  if (auto* failure = std::get_if<BindFailure>(&got)) ADD_FAILURE() << failure->detail << " " << failure->error;
  return std::move(std::get<Listener>(got));
}

int connect_to(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Reads until recv returns 0 or fails, so it returns only after the listener side has closed the
// connection.
std::string read_all(int fd) {
  std::string out;
  char buf[1024];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

const auto kGenerous = std::chrono::seconds(20);

TEST(CallbackListenerTest, BindsOnlyLoopbackAddresses) {
  // These cover a non-loopback address, the wildcard addresses of both families, a host name, a
  // missing closing bracket, a private address and the empty text.
  for (std::string_view host : {"10.0.0.1", "0.0.0.0", "example.com", "[::]", "[::1", "192.168.1.2", ""}) {
    auto got = Listener::bind(host, 0);
    ASSERT_TRUE(std::holds_alternative<BindFailure>(got)) << host;
    EXPECT_FALSE(std::get<BindFailure>(got).detail.empty()) << host;
  }
  EXPECT_EQ(std::get<BindFailure>(Listener::bind("10.0.0.1", 0)).detail, "cannot bind 10.0.0.1: not a loopback address");
  Listener named = bound("localhost");
  EXPECT_EQ(named.authority(), "127.0.0.1:" + std::to_string(named.port()));
  EXPECT_NE(named.port(), 0);
  // Any 127.x.y.z address binds, not only 127.0.0.1.
  Listener other = bound("127.0.0.2");
  EXPECT_EQ(other.authority().rfind("127.0.0.2:", 0), 0u);
}

TEST(CallbackListenerTest, BindingATakenPortGivesTheSystemError) {
  Listener first = bound();
  // The first listener still holds the port in the listening state, so this bind fails with the
  // system's error rather than a detail text.
  auto second = Listener::bind("127.0.0.1", first.port());
  ASSERT_TRUE(std::holds_alternative<BindFailure>(second));
  EXPECT_EQ(std::get<BindFailure>(second).error, EADDRINUSE);
}

TEST(CallbackListenerTest, ReadsTheFirstLineEvenWhenItComesInPiecesAndAnswers) {
  Listener listener = bound();
  std::string answer;
  std::thread browser([&] {
    int fd = connect_to(listener.port());
    // The line in two writes: the listener reads on until it has ended.
    ::send(fd, "GET /cb?code=1", 14, 0);
    ::send(fd, "&state=s HTTP/1.1\r\nHost: x\r\n\r\n", 30, 0);
    answer = read_all(fd);
    ::close(fd);
  });
  // The two sends may arrive together or apart; either way next() keeps reading until the line
  // ends, so the head holds the joined first line.
  auto got = listener.next(Clock::now() + kGenerous, 8192);
  ASSERT_EQ(got.kind, Arrival::kRequest);
  EXPECT_EQ(got.head.substr(0, got.head.find('\r')), "GET /cb?code=1&state=s HTTP/1.1");
  EXPECT_TRUE(got.connection.respond("200 OK", "text/plain; charset=utf-8", {"Cache-Control: no-store"}, "done"));
  // This must happen before join(), because the browser thread's read_all() returns only when this
  // side closes.
  got = {};  // closes the connection
  browser.join();
  EXPECT_EQ(answer,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 4\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\ndone");
}

TEST(CallbackListenerTest, HeadStopsAtTheByteLimit) {
  Listener listener = bound();
  // The send completes before next() runs because the kernel queues both the connection and its
  // bytes.
  int fd = connect_to(listener.port());
  const std::string endless(100, 'a');
  ::send(fd, endless.data(), endless.size(), 0);
  // The 100 bytes contain no newline, so the read stops at exactly the 16-byte limit.
  auto got = listener.next(Clock::now() + kGenerous, 16);
  ASSERT_EQ(got.kind, Arrival::kRequest);
  EXPECT_EQ(got.head, std::string(16, 'a'));
  ::close(fd);
}

TEST(CallbackListenerTest, EmptyPeerAndSilentPeerAndNoPeer) {
  Listener listener = bound();
  int fd = connect_to(listener.port());
  ::close(fd);
  // The accept succeeds and the first recv returns 0 with nothing read, which gives kEmpty.
  EXPECT_EQ(listener.next(Clock::now() + kGenerous, 8192).kind, Arrival::kEmpty);

  // A deadline that has passed ends the wait at once, with or without a peer.
  EXPECT_EQ(listener.next(Clock::now(), 8192).kind, Arrival::kDeadline);
  fd = connect_to(listener.port());
  // The short deadline is the behaviour: a peer that says nothing loses it.
  auto silent = listener.next(Clock::now() + std::chrono::milliseconds(100), 8192);
  // The connection is accepted but no byte arrives within 100 ms, so the read wait reaches the
  // deadline.
  EXPECT_EQ(silent.kind, Arrival::kDeadline);
  ::close(fd);
}

TEST(CallbackListenerTest, SameSecretComparesWholeValues) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  for (const Case& c : {Case{"abc", "abc", true}, Case{"abc", "abd", false}, Case{"abc", "ab", false},
                        Case{"", "", true}, Case{"", "x", false}, Case{std::string_view("a\0b", 3), "a", false}}) {
    EXPECT_EQ(kovo::oauth_callback::same_secret(c.a, c.b), c.same) << c.a << "|" << c.b;
  }
}

}  // namespace
