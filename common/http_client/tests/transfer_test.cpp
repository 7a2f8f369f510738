/*
 * Tests the kovo::http transfer layer in two ways. Some tests call the pure helpers directly:
 * ResponseHead line sorting, the redirect status rules and Location resolution. The rest run
 * Easy::perform against a CannedServer on the loopback address. Each connection there gets the
 * next scripted reply, and the raw request bytes are recorded so tests can check exactly what went
 * over the wire. A Recorder handler collects the head and body, and its flags let a test stop the
 * transfer at the end of the head or through the progress hook.
 */
#include "common/http_client/transfer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using kovo::http::Easy;
using kovo::http::ResponseHead;
using kovo::http::TransferHandler;
using kovo::http::TransferOutcome;
using kovo::http::TransferRequest;

// Answers the connections on 127.0.0.1 one by one with canned replies; with
// `hold`, a connection stays open after its reply until the test ends.
class CannedServer {
 public:
  // The socket is bound with sin_port left at zero, so the kernel picks a free port. getsockname
  // then reads that port back into `a`. The serving thread starts only after port_ is set, so
  // url() is usable as soon as the constructor returns.
  explicit CannedServer(std::vector<std::string> replies, bool hold = false) : replies_(std::move(replies)), hold_(hold) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  // The order matters. released_ is set first, so a held connection can finish. shutdown then
  // wakes an accept4 that is still waiting for a connection that never came, and serve() returns.
  // The thread is joined before close, so the descriptor is not reused while serve() may still
  // touch it.
  ~CannedServer() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  // The result is a copy taken under the lock, because the serving thread appends concurrently.
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // Replies are used in order, one per accepted connection, so a test lists one reply per
  // connection it expects. The request is recorded before the reply is sent, so once perform() has
  // the answer, requests() already holds that request.
  void serve() {
    for (const std::string& reply : replies_) {
      int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) return;
      std::string request = read_request(conn);
      {
        std::lock_guard lock(mu_);
        requests_.push_back(request);
      }
      ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
      // With hold_, the connection stays open until the destructor sets released_. A client
      // waiting for more body then sees neither data nor EOF.
      if (hold_) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return released_; });
      }
      ::close(conn);
    }
  }

  // Reads until the end of the head plus any body that Content-Length announces, or until the peer
  // closes, with a 1 MiB cap. For example, a head ending at index 40 gives want = 44, and
  // "Content-Length: 7" adds 7 for a total of 51. The header must appear with exactly that
  // spelling and case, before the blank line.
  static std::string read_request(int conn) {
    std::string got;
    char buffer[4096];
    size_t want = std::string::npos;
    while (got.size() < (1u << 20)) {
      if (size_t end = got.find("\r\n\r\n"); end != std::string::npos && want == std::string::npos) {
        want = end + 4;
        if (size_t at = got.find("Content-Length: "); at != std::string::npos && at < end) {
          // The prefix is 16 bytes long, so stoul starts at the digits and stops at the "\r" after
          // them.
          want += std::stoul(got.substr(at + 16));
        }
      }
      // The check runs before recv, so the loop never waits for bytes beyond a complete request.
      if (want != std::string::npos && got.size() >= want) break;
      ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
      // Zero means the client closed the connection and negative means an error. Either way,
      // whatever has arrived is returned.
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  std::vector<std::string> replies_;
  bool hold_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_ and waited on through cv_. Only the destructor sets it.
  bool released_ = false;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Each header line goes into a ResponseHead, and each body chunk is appended to body.
struct Recorder : TransferHandler {
  ResponseHead head;
  std::string body;
  bool stop_at_head_end = false;
  bool stop_now = false;
  bool on_header_line(std::string_view line) override {
    // Returning false for the blank line that ends the head is how a test asks the transfer to
    // stop there.
    return !(head.add(line) == ResponseHead::Line::kEnd && stop_at_head_end);
  }
  bool on_body(std::string_view chunk) override {
    body += chunk;
    return true;
  }
  // keep_going is the progress hook. Setting stop_now from another callback cancels the transfer
  // at its next progress check.
  bool keep_going() override { return !stop_now; }
};

// A second status line starts the head over, so X-Early from the 100 response is gone afterwards.
// Field values are trimmed of spaces and tabs. Names are kept as sent but looked up
// case-insensitively. A line without a colon is classed kOther and is not stored. A bare "\n" also
// ends the head.
TEST(ResponseHeadTest, SortsLinesAndStartsOverAtEachStatusLine) {
  ResponseHead head;
  EXPECT_EQ(head.add("HTTP/1.1 100 Continue\r\n"), ResponseHead::Line::kStatus);
  EXPECT_EQ(head.add("X-Early: 1\r\n"), ResponseHead::Line::kField);
  EXPECT_EQ(head.add("\r\n"), ResponseHead::Line::kEnd);
  EXPECT_EQ(head.add("HTTP/1.1 404 Not Found\r\n"), ResponseHead::Line::kStatus);
  EXPECT_EQ(head.status(), 404);
  EXPECT_EQ(head.add("Content-Type: \t text/plain \t\r\n"), ResponseHead::Line::kField);
  EXPECT_EQ(head.add("no colon here\r\n"), ResponseHead::Line::kOther);
  EXPECT_EQ(head.add("\n"), ResponseHead::Line::kEnd);
  ASSERT_EQ(head.fields().size(), 1u);
  EXPECT_EQ(head.fields()[0].first, "Content-Type");
  EXPECT_EQ(head.field("content-TYPE"), "text/plain");
  EXPECT_FALSE(head.field("x-early"));
  EXPECT_TRUE(head.status_seen());
}

// A status line with no code gives 0. A run of 400 digits must not grow past four digits, whatever
// value is kept.
TEST(ResponseHeadTest, StatusLineWithoutDigitsOrWithEndlessDigitsStaysBounded) {
  ResponseHead head;
  head.add("HTTP/1.1\r\n");
  EXPECT_EQ(head.status(), 0);
  head.add("HTTP/1.1 " + std::string(400, '9') + "\r\n");
  EXPECT_LT(head.status(), 10000);
}

// Only 301 and 302 with POST, and 303 with any method, drop the body. 307 and 308 keep it even for
// POST, and 302 with GET has no body to drop. Neither 200 nor 304 counts as a redirect.
TEST(RedirectRuleTest, WhichStatusesRedirectAndWhichDropTheBody) {
  struct Case {
    long status;
    std::string_view method;
    bool redirect;
    bool drops_body;
  };
  const Case cases[] = {{301, "POST", true, true},  {302, "POST", true, true},  {303, "PUT", true, true},
                        {301, "PUT", true, false},  {307, "POST", true, false}, {308, "POST", true, false},
                        {302, "GET", true, false},  {200, "POST", false, false}, {304, "GET", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(kovo::http::is_redirect_status(c.status), c.redirect) << c.status;
    EXPECT_EQ(kovo::http::redirect_drops_body(c.status, c.method), c.drops_body) << c.status << " " << c.method;
  }
}

// Relative references replace the base's last path segment and drop its query. For example,
// "content" turns /2.0/files/1 into /2.0/files/content, and "../folders/0" climbs out of files/. A
// network-path reference keeps the base scheme, https. An unparsable reference, or a base that is
// not a URL, gives nullopt.
TEST(RedirectRuleTest, LocationResolvesAgainstTheUrlThatAnsweredWithIt) {
  const std::string base = "https://api.example.com/2.0/files/1?fields=a";
  struct Case {
    std::string reference;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"https://dl.example.net/x?y=1", "https://dl.example.net/x?y=1"},
      {"//cdn.example.org/blob", "https://cdn.example.org/blob"},
      {"/2.0/files/2", "https://api.example.com/2.0/files/2"},
      {"content", "https://api.example.com/2.0/files/content"},
      {"../folders/0", "https://api.example.com/2.0/folders/0"},
      {"http://[::1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kovo::http::resolve_reference(base, c.reference), c.resolved) << c.reference;
  EXPECT_EQ(kovo::http::resolve_reference("not a url", "/x"), std::nullopt);
}

TEST(TransferTest, SendsTheLinesAndBodyAndHandsBackHeadAndBody) {
  CannedServer server({"HTTP/1.1 201 Created\r\nX-Id: 7\r\nContent-Length: 5\r\n\r\nhello"});
  Easy easy;
  ASSERT_TRUE(easy.valid());
  TransferRequest request;
  request.method = "PUT";
  request.url = server.url("/put/./here");
  // These follow libcurl's header-list convention. "Name:" with no value removes that header from
  // the request, and "Name;" sends it with an empty value. The asserts below check both.
  request.header_lines = {"X-Probe: yes", "Accept:", "X-Empty;"};
  // path_as_is keeps the "/./" segment in the request line instead of normalising it away.
  request.path_as_is = true;
  const std::string body = "{\"a\":1}";
  request.body = body;
  Recorder got;
  TransferOutcome done = easy.perform(request, got);
  ASSERT_TRUE(done.ok()) << done.detail;
  EXPECT_EQ(done.status, 201);
  EXPECT_EQ(got.head.status(), 201);
  EXPECT_EQ(got.head.field("x-id"), "7");
  EXPECT_EQ(got.body, "hello");
  const std::string sent = server.requests().at(0);
  EXPECT_EQ(sent.rfind("PUT /put/./here HTTP/1.1\r\n", 0), 0u) << sent;
  EXPECT_NE(sent.find("\r\nX-Probe: yes\r\n"), std::string::npos);
  EXPECT_NE(sent.find("\r\nX-Empty:"), std::string::npos);
  EXPECT_EQ(sent.find("\r\nAccept:"), std::string::npos);
  // The body {"a":1} is 7 bytes. The request must end with exactly those bytes after the head.
  EXPECT_NE(sent.find("\r\nContent-Length: 7\r\n"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - body.size()), body);
}

TEST(TransferTest, PostWithoutBodySendsAnEmptyOneAndHandleIsReused) {
  // Two replies, because the same Easy performs two requests.
  CannedServer server({"HTTP/1.1 204 No Content\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  Easy easy;
  TransferRequest post;
  post.method = "POST";
  post.url = server.url("/p");
  Recorder first;
  ASSERT_TRUE(easy.perform(post, first).ok());
  TransferRequest get;
  get.url = server.url("/g");
  Recorder second;
  TransferOutcome done = easy.perform(get, second);
  ASSERT_TRUE(done.ok()) << done.detail;
  EXPECT_EQ(second.body, "ok");
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].rfind("POST /p HTTP/1.1\r\n", 0), 0u);
  // A POST with no body still announces an empty one.
  EXPECT_NE(sent[0].find("\r\nContent-Length: 0\r\n"), std::string::npos);
  // Nothing of the first request's settings carries over.
  EXPECT_EQ(sent[1].rfind("GET /g HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(sent[1].find("Content-Length"), std::string::npos);
}

TEST(TransferTest, HandlerStopsAtTheEndOfTheHead) {
  CannedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"});
  Easy easy;
  TransferRequest request;
  request.url = server.url("/");
  Recorder got;
  got.stop_at_head_end = true;
  TransferOutcome done = easy.perform(request, got);
  // A stop from the handler is not ok() but is flagged as stopped. The status already read is
  // kept, no body bytes are delivered, and detail still explains the stop.
  EXPECT_FALSE(done.ok());
  EXPECT_TRUE(done.stopped);
  EXPECT_EQ(done.status, 200);
  EXPECT_TRUE(got.body.empty());
  EXPECT_FALSE(done.detail.empty());
}

TEST(TransferTest, ProgressHookCancelsATransferThatIsWaitingForItsBody) {
  // The server sends the head and then nothing until the test ends.
  CannedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart"}, /*hold=*/true);
  Easy easy;
  TransferRequest request;
  request.url = server.url("/slow");
  // watch_progress turns on the progress hook, which is how keep_going() gets asked at all.
  request.watch_progress = true;
  struct StopAfterFirstPiece : Recorder {
    bool on_body(std::string_view chunk) override {
      body += chunk;
      stop_now = true;
      return true;
    }
  } got;
  TransferOutcome done = easy.perform(request, got);
  EXPECT_TRUE(done.stopped);
  // The summary is libcurl's own error text for a transfer aborted by a callback.
  EXPECT_EQ(done.summary, "Operation was aborted by an application callback");
  EXPECT_EQ(got.body, "part");
}

TEST(TransferTest, RedirectIsTheAnswerUnlessFollowedAndFollowingKeepsToItsProtocols) {
  // One reply per perform below. The middle reply serves the attempt whose http hop is refused.
  CannedServer server({"HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n",
                       "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n",
                       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nend"});
  Easy easy;
  TransferRequest request;
  request.url = server.url("/start");
  Recorder plain;
  TransferOutcome done = easy.perform(request, plain);
  ASSERT_TRUE(done.ok());
  // Without follow, a redirect is an ordinary successful answer, and the Location header is left
  // to the caller.
  EXPECT_EQ(done.status, 302);
  EXPECT_EQ(plain.head.field("location"), "/next");

  // Only https may be followed: the plain http hop is refused.
  request.follow = kovo::http::AutoRedirects{};
  Recorder refused;
  done = easy.perform(request, refused);
  EXPECT_FALSE(done.ok());
  // Refusing the hop is a failure, but not a handler stop.
  EXPECT_FALSE(done.stopped);

  // Allowing "http" with a limit of 10 hops lets this perform succeed with the next reply's 200
  // and body.
  request.follow = kovo::http::AutoRedirects{10, "http"};
  Recorder followed;
  done = easy.perform(request, followed);
  ASSERT_TRUE(done.ok()) << done.detail;
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(followed.body, "end");
}

TEST(TransferTest, FailureCarriesLibcurlsOwnWordsAndAnHttpErrorCanBeOne) {
  CannedServer server({"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"});
  Easy easy;
  TransferRequest request;
  request.url = server.url("/missing");
  // fail_on_http_error turns a status of 400 or above into a failed transfer, with libcurl's text
  // as the summary and the code in detail.
  request.fail_on_http_error = true;
  Recorder got;
  TransferOutcome done = easy.perform(request, got);
  EXPECT_FALSE(done.ok());
  EXPECT_EQ(done.summary, "HTTP response code said error");
  EXPECT_NE(done.detail.find("404"), std::string::npos) << done.detail;

  TransferRequest bad;
  // The ftp scheme is rejected before any connection is made, and no server listens on that port.
  bad.url = "ftp://127.0.0.1/x";
  done = easy.perform(bad, got);
  EXPECT_FALSE(done.ok());
  EXPECT_EQ(done.summary, "Unsupported protocol");
}

}  // namespace
