// Starts the real kovo_server binary and reads what it prints.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "temp_folder.h"
#include "test_http.h"

// Declared so the child's environment can be built from the test's own.
extern char** environ;

namespace kovo_server {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Taken from KOVO_SERVER_BIN and empty when that variable is unset; each test asserts this first,
// so it fails early instead of spawning nothing.
std::string server_binary() {
  const char* bin = std::getenv("KOVO_SERVER_BIN");
  return bin ? bin : "";
}

// How the child's standard output is set up.
enum class Stdout { Pipe, BrokenPipe, Closed };

// Runs the server binary as a child with its output streams captured in memory, and kills and
// reaps it on destruction unless wait_exit already reaped it.
class Process {
 public:
  // `env` replaces the variables it names ("NAME=value"; "NAME" alone
  // removes one) in the test's own environment.
  explicit Process(std::vector<std::string> args, Stdout stdout_mode = Stdout::Pipe,
                   const std::vector<std::string>& env = {}) {
    int out[2], err[2];
    // O_CLOEXEC keeps all four pipe ends out of the child; only the dup2 copies on descriptors 1
    // and 2 survive the exec, since dup2 clears the flag. If a pipe cannot be made, pid_ stays -1
    // and started() is false.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    if (stdout_mode == Stdout::BrokenPipe) {
      // Nobody will ever read: the child's first write fails with EPIPE.
      ::close(out[0]);
      // Marked -1 so pump and the destructor skip it.
      out[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_mode == Stdout::Closed) {
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    // argv[0] is the binary's path. posix_spawn does not search PATH, so KOVO_SERVER_BIN must be a
    // usable path.
    args.insert(args.begin(), server_binary());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    // For each inherited "NAME=value", the name is compared with each override's part before '='.
    // An override without '=' matches its whole text, so {"SHAREPOINT_CLIENT_ID"} only drops the
    // inherited variable, while "SHAREPOINT_CLIENT_ID=" drops it and then adds it back with an
    // empty value.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view var(*e);
      const std::string_view name = var.substr(0, var.find('='));
      bool replaced = false;
      for (const std::string& o : env) replaced |= std::string_view(o).substr(0, o.find('=')) == name;
      if (!replaced) vars.emplace_back(var);
    }
    for (const std::string& o : env) {
      if (o.find('=') != std::string::npos) vars.push_back(o);
    }
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    // A failed spawn leaves pid_ at -1, so started() reports it.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed first so that reads return end-of-stream once the child
    // and its copies are gone; otherwise pump could never see both streams end.
    out_ = out[0];
    err_ = err[0];
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  bool started() const { return pid_ > 0; }

  // Reads standard output until `lines` line feeds arrived, the stream ended
  // or the time ran out; also collects standard error meanwhile.
  std::string read_stdout_lines(int lines, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::count(stdout_.begin(), stdout_.end(), '\n') < lines && std::chrono::steady_clock::now() < end) {
      if (!pump(50)) break;
    }
    return stdout_;
  }
  // Reads standard error until it contains `text` or the time runs out.
  bool wait_stderr(const std::string& text, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (stderr_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (!pump(50)) break;  // both streams have ended: nothing more can arrive
    }
    return stderr_.find(text) != std::string::npos;
  }
  // Waits for the exit; gives the exit status or -1 on time-out.
  int wait_exit(std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // Draining the pipes each round keeps a child that writes a lot from blocking on a full pipe
      // while it is being waited for.
      pump(20);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // After the reap, reads continue until both streams report end, so output written just
        // before the exit is not lost.
        while (pump(0)) {
        }
        // A signal death is mapped to 128 plus the signal number, so it is nonzero and can never
        // equal the -1 time-out value.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }
  const std::string& stdout_text() const { return stdout_; }
  const std::string& stderr_text() const { return stderr_; }

 private:
  // One poll round; false when both streams are closed.
  bool pump(int timeout_ms) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    // A time-out or a poll error reports the streams as still open, so callers keep looping until
    // their deadline.
    if (::poll(fds, 2, timeout_ms) <= 0) return true;  // negative fds are skipped
    bool any_open = false;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_ : err_;
      if (fd < 0) continue;
      // POLLHUP is included so that a closed writer is read as a zero-byte read, which closes the
      // descriptor and marks it -1.
      if (fds[i].revents & (POLLIN | POLLHUP)) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? stdout_ : stderr_).append(buf, static_cast<std::size_t>(n));
        } else {
          ::close(fd);
          fd = -1;
          continue;
        }
      }
      // A stream with no event in this round still counts as open.
      any_open = true;
    }
    return any_open;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool exited_ = false;
  std::string stdout_, stderr_;
};

// A port that was free a moment ago on 127.0.0.1.
std::uint16_t free_port() {
  asio::io_context io;
  // Port 0 lets the system choose the port; the acceptor closes on return, leaving the port free
  // for the child.
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// regex_match must cover the whole output, so both lines must appear in this order with nothing
// else. The first line is 21 + 64 + 1 = 86 bytes.
const std::regex kTokenLines("DOC_SIMILARITY_NONCE=([0-9a-f]{64})\nKOVO_SERVER_NONCE=([0-9a-f]{64})\n");

TEST(ServerProcess, PrintsBothTokenLinesAndServesHealth) {
  ASSERT_FALSE(server_binary().empty());
  const std::uint16_t port = free_port();
  Process server({std::to_string(port)});
  ASSERT_TRUE(server.started());
  std::string out = server.read_stdout_lines(2);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, kTokenLines)) << out;
  EXPECT_EQ(out.size(), 86u + 83u);  // "KOVO_SERVER_NONCE=" line: 83 bytes
  EXPECT_NE(m[1].str(), m[2].str());
  const std::string server_token = m[2].str();

  ASSERT_TRUE(server.wait_stderr("kovo-server listening on 127.0.0.1:" + std::to_string(port)));
  EXPECT_NE(server.stderr_text().find("doc-similarity auth nonce issued (len=64 hex)"), std::string::npos);
  EXPECT_NE(server.stderr_text().find("law-name: disabled (start with --enable-law-name to enable)"),
            std::string::npos);
  // Neither token may appear in the log.
  EXPECT_EQ(server.stderr_text().find(server_token), std::string::npos);
  EXPECT_EQ(server.stderr_text().find(m[1].str()), std::string::npos);

  // The listener may not be bound yet when the token line appears.
  ASSERT_TRUE(testing::wait_until_accepting(port));
  testing::Reply reply = testing::request(port, http::verb::post, "/health");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, R"({"ok":true})");
  // Without --enable-law-name the law-name route still serves (its first
  // request builds the linter): behind the token check like every feature.
  reply = testing::request(port, http::verb::post, "/lint/law-name", {{"Authorization", "Bearer " + server_token}});
  // With the token the request passes the check and is refused with 415 for lacking a content
  // type; without the token it gets 401 before that.
  EXPECT_EQ(reply.status, 415u);
  reply = testing::request(port, http::verb::post, "/lint/law-name");
  EXPECT_EQ(reply.status, 401u);
  EXPECT_EQ(server.stdout_text(), out) << "nothing else may reach standard output";
}

TEST(ServerProcess, EachStartDrawsFreshTokensWhateverTheFlags) {
  ASSERT_FALSE(server_binary().empty());
  std::vector<std::string> tokens;
  // The second start passes both flags, so args.size() > 1 below stands for both of them.
  for (std::vector<std::string> args : {std::vector<std::string>{std::to_string(free_port())},
                                        std::vector<std::string>{std::to_string(free_port()), "--enable-doc-similarity",
                                                                 "--enable-law-name"}}) {
    Process server(args);
    ASSERT_TRUE(server.started());
    std::string out = server.read_stdout_lines(2);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, kTokenLines)) << out;
    tokens.push_back(m[1].str());
    tokens.push_back(m[2].str());
    ASSERT_TRUE(server.wait_stderr("kovo-server listening on"));
    const bool doc_enabled = args.size() > 1;
    EXPECT_EQ(server.stderr_text().find("doc-similarity: disabled") == std::string::npos, doc_enabled);
    EXPECT_EQ(server.stderr_text().find("law-name: disabled") == std::string::npos, doc_enabled);
    // With the flag the law-name linter is built once the lint state is
    // ready, without any request.
    if (doc_enabled) {
      EXPECT_TRUE(server.wait_stderr("law-name linter warm-up completed", 60s)) << server.stderr_text();
    }
  }
  std::sort(tokens.begin(), tokens.end());
  // All four tokens from the two starts must be distinct.
  EXPECT_EQ(std::unique(tokens.begin(), tokens.end()), tokens.end());
}

// The /sharepoint routes are mounted only with the flag and a client id; the
// route answers without reaching Graph when the add-in sent no token.
TEST(ServerProcess, SharePointRoutesNeedTheFlagAndAClientId) {
  ASSERT_FALSE(server_binary().empty());
  struct Case {
    std::string client_id_var;
    std::string log_line;
    unsigned status;
  };
  // With the variable set, the route is mounted and answers 401. Set to empty, or removed by an
  // override without '=', it logs the disabled line and the path gives 404.
  const Case cases[] = {
      {"SHAREPOINT_CLIENT_ID=client-1", "sharepoint integration enabled", 401},
      {"SHAREPOINT_CLIENT_ID=", "SHAREPOINT_CLIENT_ID(_BUILD) is empty; sharepoint integration disabled", 404},
      {"SHAREPOINT_CLIENT_ID", "SHAREPOINT_CLIENT_ID(_BUILD) is empty; sharepoint integration disabled", 404},
  };
  for (const Case& c : cases) {
    const std::uint16_t port = free_port();
    Process server({std::to_string(port), "--enable-sharepoint-integration"}, Stdout::Pipe, {c.client_id_var});
    ASSERT_TRUE(server.started());
    std::string out = server.read_stdout_lines(2);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, kTokenLines)) << out;
    ASSERT_TRUE(server.wait_stderr("kovo-server listening on"));
    EXPECT_NE(server.stderr_text().find(c.log_line), std::string::npos) << server.stderr_text();
    ASSERT_TRUE(testing::wait_until_accepting(port));
    testing::Reply reply = testing::request(port, http::verb::post, "/sharepoint/get-me",
                                            {{"Authorization", "Bearer " + m[2].str()}});
    EXPECT_EQ(reply.status, c.status) << c.client_id_var;
    if (c.status == 401) {
      EXPECT_EQ(reply.body, R"({"status":"error","code":null,"message":"missing x-sharepoint-access-token header"})");
    }
  }
}

TEST(ServerProcess, BindFailureEndsWithFailureAfterTheTokenLines) {
  ASSERT_FALSE(server_binary().empty());
  asio::io_context io;
  // `taken` holds the port for the whole test, so the child's bind must fail.
  tcp::acceptor taken(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::uint16_t port = taken.local_endpoint().port();
  Process server({std::to_string(port)});
  ASSERT_TRUE(server.started());
  int status = server.wait_exit();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_TRUE(std::regex_match(server.stdout_text(), kTokenLines)) << server.stdout_text();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const std::string& err = server.stderr_text();
  auto listening = err.find("kovo-server listening on " + address);
  auto failure = err.find("failed to bind " + address);
  EXPECT_NE(listening, std::string::npos) << err;
  EXPECT_NE(failure, std::string::npos) << err;
  // The listening line comes before the bind failure in the log, so the tokens and that line are
  // printed before the bind is attempted.
  EXPECT_LT(listening, failure);
}

TEST(ServerProcess, ArgumentThatIsNotTextStopsBeforeAnyToken) {
  ASSERT_FALSE(server_binary().empty());
  // An argument whose bytes are not text must end the process before it writes any token.
  Process server({std::to_string(free_port()), "\xff\xfe"});
  ASSERT_TRUE(server.started());
  int status = server.wait_exit();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_TRUE(server.stdout_text().empty()) << server.stdout_text();
  EXPECT_FALSE(server.stderr_text().empty());
}

TEST(ServerProcess, UnwritableStandardOutputStopsBeforeBinding) {
  ASSERT_FALSE(server_binary().empty());
  // Writing the token lines fails here. The status is nonzero whether the child exits or dies by a
  // signal, since wait_exit maps either to a nonzero value.
  Process server({std::to_string(free_port())}, Stdout::BrokenPipe);
  ASSERT_TRUE(server.started());
  int status = server.wait_exit();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_NE(server.stderr_text().find("failed to write to standard output"), std::string::npos)
      << server.stderr_text();
  EXPECT_EQ(server.stderr_text().find("kovo-server listening on"), std::string::npos);
}

TEST(ServerProcess, MissingStandardOutputLosesTheLinesAndServes) {
  ASSERT_FALSE(server_binary().empty());
  const std::uint16_t port = free_port();
  // With descriptor 1 closed, the token lines are lost, yet the server must still bind and must
  // not log a failed write.
  Process server({std::to_string(port)}, Stdout::Closed);
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.wait_stderr("kovo-server listening on 127.0.0.1:" + std::to_string(port))) << server.stderr_text();
  EXPECT_EQ(server.stderr_text().find("failed to write"), std::string::npos);
}

}  // namespace
}  // namespace kovo_server

namespace kovo_server {
namespace {

// The whole start-up of the second-token features: the engine task publishes
// the development engine with the flag, the routes wait for it without.
TEST(ServerProcess, DocSimilarityEngineStartsOnlyWithItsFlag) {
  ASSERT_FALSE(server_binary().empty());
  testing::TempFolder dir("kovo-doc-sim-process");
  // These are set in the test's own environment, which Process copies into the child, so the
  // config, catalog and notebook data all land in the temporary folder.
  setenv("DOC_SIMILARITY_CONFIG_PATH", (dir.path() / "config.json").c_str(), 1);
  setenv("DOC_SIMILARITY_BOX_CATALOG_PATH", (dir.path() / "catalog.sqlite").c_str(), 1);
  setenv("NOTEBOOK_DATA_DIR", (dir.path() / "notebooks").c_str(), 1);
  // Removed so that no value inherited from the test's environment reaches the child.
  for (const char* name : {"DOC_SIMILARITY_MODEL_DIR", "DOC_SIMILARITY_DB_PATH", "DOC_SIMILARITY_CACHE_PATH",
                           "DOC_SIMILARITY_MODEL_META_PATH"})
    unsetenv(name);
  for (bool enabled : {true, false}) {
    const std::uint16_t port = free_port();
    std::vector<std::string> args{std::to_string(port)};
    if (enabled) args.push_back("--enable-doc-similarity");
    Process server(args);
    std::smatch m;
    const std::string out = server.read_stdout_lines(2);
    ASSERT_TRUE(std::regex_match(out, m, kTokenLines)) << out;
    // The first token line (the doc-similarity one) opens the second-token routes.
    const testing::Headers second{{"Authorization", "Bearer " + m[1].str()}};
    ASSERT_TRUE(server.wait_stderr("listening on"));
    ASSERT_TRUE(testing::wait_until_accepting(port));
    if (enabled) {
      ASSERT_TRUE(server.wait_stderr("doc-similarity: engine 準備完了 (バックグラウンド初期化)"));
      testing::Reply status = testing::request(port, http::verb::get, "/doc-similarity/status", second);
      EXPECT_NE(status.body.find(R"("engineReady":true)"), std::string::npos) << status.body;
    } else {
      EXPECT_TRUE(server.wait_stderr("doc-similarity: disabled (start with --enable-doc-similarity to initialize)"));
      testing::Headers json = second;
      json.emplace_back("Content-Type", "application/json");
      // Without the flag, the search route answers 503 to a well-formed, authorised request.
      EXPECT_EQ(testing::request(port, http::verb::post, "/doc-similarity/search", json, R"({"query":"x"})").status, 503u);
    }
    // The first token does not open the second-token routes.
    EXPECT_EQ(testing::request(port, http::verb::get, "/doc-similarity/status",
                               {{"Authorization", "Bearer " + m[2].str()}}).status,
              401u);
    // Checked after each start; the catalog file must exist in the temporary folder.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "catalog.sqlite"));
  }
  // Unset so that later tests in this process do not inherit the temporary paths.
  for (const char* name : {"DOC_SIMILARITY_CONFIG_PATH", "DOC_SIMILARITY_BOX_CATALOG_PATH", "NOTEBOOK_DATA_DIR"})
    unsetenv(name);
}

}  // namespace
}  // namespace kovo_server
