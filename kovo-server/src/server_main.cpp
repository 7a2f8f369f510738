/*
 * Starts the server process. server_main starts crash reporting, ignores SIGPIPE and builds the
 * Runtime. It then spawns run_server on the shared context and runs that context on the calling
 * thread until the completion handler stops the runtime. run_server parses the options, fills
 * AppState from the enabled features and spawns the background lint, law-name and doc-similarity
 * tasks. It then draws and prints the second token, builds the router, binds and serves. A
 * start-up failure ends in exit code 1 with a line on standard error, and a crash in run_server is
 * printed and reported as well.
 */
#include "server_main.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "app_state.h"
#include "common/telemetry/telemetry.h"
#include "crash_reporting.h"
#include "http/server.h"
#include "kovo_server/command_line.h"
#include "common/log/log.h"
#include "kovo_server/nonce.h"
#include "engine_init.h"
#include "model_fetch.h"
#include "route_table.h"
#include "second_token_startup.h"
#include "sharepoint_state.h"

namespace kovo_server {

namespace asio = boost::asio;

namespace {

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string_view> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

constexpr int kFailureExit = 1;

// Start-up cannot go on; the message goes to standard error.
struct StartupFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The message and its newline go out in one fwrite and are flushed at once, so the line is out
// even before _Exit, which does not flush stdio.
void print_error(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

SharedToken draw_token() {
  auto drawn = generate_nonce();
  // Caught in run_server when thrown inside its try block, where it becomes the printed message
  // and exit code 1.
  if (!drawn.ok()) throw StartupFailure(drawn.error().description());
  return std::move(drawn).value();
}

// Writes "<prefix><token>\n" on standard output.
void announce_token(std::string_view prefix, const SharedToken& token) {
  // A nonzero result is an errno value, which is turned into its message.
  if (int error = write_token_line(prefix, *token); error != 0) {
    throw StartupFailure(std::string("failed to write to standard output: ") + std::strerror(error));
  }
}

}  // namespace

asio::awaitable<int> run_server(Runtime& runtime, std::vector<std::string> args) {
  kovo::telemetry::init_telemetry();
  std::vector<std::string_view> views(args.begin(), args.end());
  const std::optional<ServerOptions> parsed = parse_command_line(views);
  // An empty parse result stops start-up before any state is built.
  if (!parsed) {
    print_error("Error: a command-line argument is not valid UTF-8 text");
    co_return kFailureExit;
  }
  const ServerOptions& options = *parsed;

  AppState state;
  state.sharepoint = make_sharepoint_state(options.enable_sharepoint, env_text("SHAREPOINT_CLIENT_ID"));
  if (options.enable_tovil) {
    auto store = tovil_session::initialize_tovil(tovil_session::tovil_config_path());
    // A tovil failure is only logged; the server runs on with state.tovil left empty.
    if (auto* failure = std::get_if<std::string>(&store)) {
      kovo::log::event(kovo::log::Level::Error, "kovo_server", "failed to initialize tovil: " + *failure);
    } else {
      state.tovil = std::move(std::get<std::unique_ptr<tovil_session::TovilSessionStore>>(store));
    }
  }
  if (options.enable_box) state.box = std::make_shared<const BoxState>();

  // The lint state starts building now, before the port is bound.
  asio::co_spawn(runtime.io(), background_init_task(state.lint_state, runtime.blocking_pool()), asio::detached);
  // The lint state is shared with background_init_task; the warm-up task uses that same state and
  // calls warm_up with it.
  if (options.enable_law_name) {
    std::function<void(std::shared_ptr<const LintState>)> warm_up = [&runtime](std::shared_ptr<const LintState> lint) {
      warm_up_law_name_linter(std::move(lint), runtime.blocking_pool(), runtime.io().get_executor());
    };
    asio::co_spawn(runtime.io(),
                   law_name_warm_up_task<LintState>(state.lint_state, runtime.blocking_pool(), std::move(warm_up)),
                   asio::detached);
  }

  if (!options.enable_law_name) {
    kovo::log::event(kovo::log::Level::Info, "kovo_server", "law-name: disabled (start with --enable-law-name to enable)");
  }

  std::shared_ptr<const Router> router;
  try {
    const SharedToken second_token = draw_token();
    kovo::log::event(kovo::log::Level::Info, "kovo_server", "doc-similarity auth nonce issued (len=64 hex)");
    SecondTokenGroups groups;
    // The state is prepared, and the token printed, whether or not doc-similarity is enabled; the
    // flag decides only whether the engine task starts.
    groups.doc_similarity = prepare_doc_similarity(second_token);
    announce_token("DOC_SIMILARITY_NONCE=", second_token);
    if (options.enable_doc_similarity) {
      BlockingPool* pool = &runtime.blocking_pool();
      std::function<asio::awaitable<void>()> fetch = [pool] { return ensure_static_jp_model(*pool); };
      asio::co_spawn(runtime.io(), doc_similarity_engine_task(groups.doc_similarity, fetch, timer_wait(), pool),
                     asio::detached);
      // The restart hook is stored inside the state, so it holds only a weak reference and does
      // not keep its own state alive; once the state is gone, a restart does nothing.
      std::weak_ptr<DocSimilarityState> weak = groups.doc_similarity;
      groups.doc_similarity->restart_engine_task = [weak, fetch, pool, &runtime] {
        if (auto state = weak.lock())
          asio::co_spawn(runtime.io(), doc_similarity_engine_task(state, fetch, timer_wait(), pool), asio::detached);
      };
    } else {
      kovo::log::event(kovo::log::Level::Info, "kovo_server",
                       "doc-similarity: disabled (start with --enable-doc-similarity to initialize)");
    }
    groups.notebook_routes = prepare_notebooks(runtime, second_token);
    router = build_route_table(
        state, options, second_token,
        [] {
          // A second token, drawn and printed as KOVO_SERVER_NONCE= at the time build_route_table
          // calls this; a failure here throws StartupFailure too.
          SharedToken server_token = draw_token();
          announce_token("KOVO_SERVER_NONCE=", server_token);
          return server_token;
        },
        groups);
  } catch (const StartupFailure& e) {
    print_error(e.what());
    co_return kFailureExit;
  }

  const std::string address = "127.0.0.1:" + std::to_string(options.port);
  // Logged before binding, so a failed bind still leaves this line, followed by the error.
  kovo::log::event(kovo::log::Level::Info, "kovo_server", "kovo-server listening on " + address);
  HttpServer server(runtime, router);
  if (auto ec = server.bind(options.port)) {
    print_error("failed to bind " + address + ": " + ec.message());
    co_return kFailureExit;
  }
  // A server that returns from serve ends run_server with status 0.
  co_await server.serve();
  co_return 0;
}

int server_main(std::vector<std::string> args) {
  // Before anything else: an unusable crash-report address stops the process here.
  if (int status = start_crash_reporting(); status != 0) return status;
  // A closed standard output must surface as a write error with a message,
  // not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  int status = 0;
  try {
    // Built inside the try, so a failure while starting its threads is printed with "Error:" and
    // gives exit code 1.
    Runtime runtime;
    asio::co_spawn(runtime.io(), run_server(runtime, std::move(args)),
                   [&status, &runtime](std::exception_ptr crash, int code) {
                     // An exception from run_server is printed, reported and turned into exit code
                     // 1. In every case stop() then ends run_on_this_thread.
                     if (crash) {
                       try {
                         std::rethrow_exception(crash);
                       } catch (const std::exception& e) {
                         print_error(std::string("kovo-server crashed: ") + e.what());
                         report_crash(e.what());
                       } catch (...) {
                         print_error("kovo-server crashed");
                         report_crash("unknown exception");
                       }
                       code = kFailureExit;
                     }
                     status = code;
                     runtime.stop();
                   });
    runtime.run_on_this_thread();
    if (status != 0) {
      // Background work on the blocking pool may still run; a failed start
      // need not wait for it.
      std::fflush(stderr);
      stop_crash_reporting();
      // _Exit skips destructors; the Runtime destructor would join threads and wait for running
      // pool tasks. That is why stderr is flushed and crash reporting stopped first.
      std::_Exit(status);
    }
  } catch (const std::exception& e) {
    print_error(std::string("Error: ") + e.what());
    stop_crash_reporting();
    return kFailureExit;
  }
  stop_crash_reporting();
  // On the normal path the Runtime has already been destroyed at the end of the try block, so its
  // threads have been joined.
  return status;
}

}  // namespace kovo_server
