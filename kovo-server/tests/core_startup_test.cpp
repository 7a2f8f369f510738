// The real binary: crash-report start-up, logging and trace export set-up,
// and the layers of the route table over HTTP/1.1 and HTTP/2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_output.h"
#include "eventually.h"
#include "telemetry_testing/loopback_receiver.h"
#include "temp_folder.h"
#include "test_http.h"

namespace kovo_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kovo::telemetry_testing::LoopbackReceiver;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The server with exactly the given environment; its output goes to files.
class Server {
 public:
  // Spawns the server with stdout and stderr redirected to files in its own temp folder. The
  // binary comes from KOVO_SERVER_BIN, else the bare name; posix_spawn does not search PATH. The
  // child's environment is exactly env plus a fixed PATH. pid_ stays -1 if spawning fails.
  Server(std::vector<std::string> args, std::vector<std::string> env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* bin = std::getenv("KOVO_SERVER_BIN");
    args.insert(args.begin(), bin ? bin : "kovo_server");
    std::vector<char*> argv, envp;
    // argv and envp point into the args and env strings, which live until the constructor returns,
    // after posix_spawn has used them.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    env.push_back("PATH=/usr/bin:/bin");
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Kills and reaps the child only if wait_exit never saw it exit.
  ~Server() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string out() const { return slurp(dir_.path() / "out"); }
  std::string err() const { return slurp(dir_.path() / "err"); }
  // The exit status, or -1 when the server is still running after `limit`.
  int wait_exit(std::chrono::milliseconds limit = 10s) {
    // Polls waitpid without blocking. Death by a signal maps to 128 plus the signal, e.g. SIGKILL
    // gives 137. On timeout status_ stays -1.
    testing::eventually([this] {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }, limit);
    return status_;
  }

 private:
  // The folder lives as long as the Server, so out() and err() still work after the process exits.
  testing::TempFolder dir_{"kovo-startup"};
  pid_t pid_ = -1;
  int status_ = -1;
};

// Binds loopback port 0 to get a free port. The acceptor closes on return, leaving the port for
// the spawned server.
std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

using testing::command_output;

// An unparsable DSN must make the process exit nonzero before it prints anything to stdout or any
// telemetry message, so the crash-report setup is checked first.
TEST(StartupTest, UnparsableCrashReportAddressStopsBeforeAnythingElse) {
  Server server({}, {"SENTRY_DSN=not a crash-report address"});
  EXPECT_NE(server.wait_exit(), 0);
  EXPECT_NE(server.err().find("invalid value for DSN: "), std::string::npos) << server.err();
  EXPECT_EQ(server.out(), "");
  EXPECT_EQ(server.err().find("OpenTelemetry"), std::string::npos);
}

// rfind(prefix, 0) == 0 is a starts-with test. The exporter fails to start, yet the server still
// listens and answers.
TEST(StartupTest, CompressionRequestLeavesTheServerWithoutExport) {
  const std::uint16_t port = free_port();
  Server server({std::to_string(port)}, {"OTEL_EXPORTER_OTLP_COMPRESSION=gzip"});
  ASSERT_TRUE(testing::eventually([&] { return server.err().find("listening on") != std::string::npos; }, 10s));
  ASSERT_TRUE(testing::wait_until_accepting(port));
  EXPECT_EQ(server.err().rfind("Failed to initialize OTLP exporter: ", 0), 0u) << server.err();
  EXPECT_EQ(testing::request(port, http::verb::post, "/health").body, R"({"ok":true})");
}

TEST(StartupTest, RequestsPassTheirLayersAndAreTracedAndReported) {
  LoopbackReceiver collector;
  LoopbackReceiver crash_receiver;
  const std::uint16_t port = free_port();
  // The 50ms batch delay makes spans reach the collector quickly. The DSN points at the local
  // crash receiver.
  Server server({std::to_string(port)},
                {"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT=" + collector.url("/v1/traces"), "OTEL_BSP_SCHEDULE_DELAY=50",
                 "OTEL_SERVICE_NAME=renamed", "SENTRY_DSN=http://pubkey@127.0.0.1:" + std::to_string(crash_receiver.port()) + "/7",
                 "KOVO_SERVER_LOG=info"});
  // The server is expected to print exactly two stdout lines, one holding the nonce.
  ASSERT_TRUE(testing::eventually([&] {
    const std::string text = server.out();
    return std::count(text.begin(), text.end(), '\n') == 2;
  }, 10s));
  const std::string out = server.out();
  const auto at = out.find("KOVO_SERVER_NONCE=");
  ASSERT_NE(at, std::string::npos);
  // 18 is the length of "KOVO_SERVER_NONCE="; the 64 characters after it are the token.
  const std::string token = out.substr(at + 18, 64);
  // The plain line comes before any log line.
  ASSERT_TRUE(testing::eventually([&] { return server.err().find("listening on") != std::string::npos; }, 10s));
  ASSERT_TRUE(testing::wait_until_accepting(port));
  EXPECT_EQ(server.err().rfind("OpenTelemetry OTLP exporter initialized\n", 0), 0u) << server.err();

  // The token and the cookie value are checked below to be absent from crash reports. The
  // traceparent supplies the trace id and parent span id the request span must adopt.
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Authorization", "Bearer " + token},
      {"Content-Type", "application/json"},
      {"Cookie", "session=COOKIE-SECRET"},
      {"traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"}};
  std::optional<testing::Reply> reply;
  // Retries until a request completes without throwing, for up to 10s.
  ASSERT_TRUE(testing::eventually([&] {
    try {
      reply = testing::request(port, http::verb::post, "/search", headers,
                               R"({"searchId":"s1","pattern":"x","paths":[],"options":{}})");
      return true;
    } catch (...) {
      return false;
    }
  }, 10s));
  EXPECT_EQ(reply->status, 200u);

  // The collector gets the request span, child of the caller's span.
  bool found = false;
  // Scans every export received so far for a "POST /search" span parented under the traceparent's
  // span and trace.
  ASSERT_TRUE(testing::eventually([&] {
    for (const auto& post : collector.all()) {
      for (const auto& span : kovo::telemetry_testing::decode_export(post.body).spans) {
        if (span.name == "POST /search" &&
            kovo::telemetry_testing::hex(span.parent_span_id) == "00f067aa0ba902b7" &&
            kovo::telemetry_testing::hex(span.trace_id) == "4bf92f3577b34da6a3ce929d0e0e4736") {
          found = true;
        }
      }
    }
    return found;
  }, 10s));
  // The first export must name the service "kovo-server", even though OTEL_SERVICE_NAME was set to
  // another value.
  auto decoded = kovo::telemetry_testing::decode_export(collector.all().front().body);
  bool service = false;
  for (const auto& [k, v] : decoded.resource) service |= k == "service.name" && v == "kovo-server";
  EXPECT_TRUE(service);

  // Unmatched paths carry the cross-origin headers; OPTIONS is a preflight.
  auto missing = testing::request(port, http::verb::get, "/no/such/path");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.header("access-control-allow-origin"), "*");
  EXPECT_EQ(missing.header("vary"), "origin, access-control-request-method, access-control-request-headers");
  auto preflight = testing::request(port, http::verb::options, "/no/such/path");
  EXPECT_EQ(preflight.status, 200u);
  EXPECT_EQ(preflight.header("access-control-allow-methods"), "*");
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "authorization,content-type");
  // A feature route's OPTIONS is refused for lack of a token and carries no cross-origin header.
  auto feature_options = testing::request(port, http::verb::options, "/search");
  EXPECT_EQ(feature_options.status, 401u);
  EXPECT_FALSE(feature_options.has_header("access-control-allow-origin"));

  // HTTP/2 with prior knowledge on the same port.
  if (std::system("curl --version >/dev/null 2>&1") == 0) {
    EXPECT_EQ(command_output("curl -s --http2-prior-knowledge -X POST -w ' %{http_version}' http://127.0.0.1:" +
                             std::to_string(port) + "/health"),
              R"({"ok":true} 2)");
  }

  // Every request became a transaction; no credential reached the receiver.
  auto reports = crash_receiver.wait_for(4);
  ASSERT_GE(reports.size(), 4u);
  bool search_transaction = false;
  for (const auto& post : reports) {
    EXPECT_EQ(post.body.find(token), std::string::npos);
    EXPECT_EQ(post.body.find("COOKIE-SECRET"), std::string::npos);
    EXPECT_EQ(post.body.find("\"pattern\""), std::string::npos);  // no request body
    search_transaction |= post.body.find("\"transaction\":\"POST /search\"") != std::string::npos;
  }
  EXPECT_TRUE(search_transaction);
}

}  // namespace
}  // namespace kovo_server
