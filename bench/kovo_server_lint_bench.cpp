// POST /lint/check over real HTTP on 127.0.0.1 against the route table served
// in-process, on paragraphs of the real contracts of the shared data folder:
//   - one typical contract paragraph per request, warm (lint state built,
//     analyser warm), with p50 and p99 of the per-request times as counters;
//     "cycled" walks through the contract paragraphs (each text seen before,
//     none equal to the previous request), "unique" makes every text new;
//   - a ~300-page contract (real contract paragraphs repeated to 7,500) in
//     one request, as repeated text and with every paragraph made unique;
//   - a fresh AppState from its creation until its lint state is ready;
//   - requests per second over 1, 8 and 32 keep-alive connections at once,
//     each request one statute paragraph, every connection on its own
//     paragraphs; each reply is checked against the one-at-a-time answer.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "app_state.h"
#include "common/json/writer.h"
#include "golden_corpus.h"
#include "lint_state.h"
#include "http/server.h"
#include "route_table.h"
#include "runtime.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const char* const kContracts[] = {
    "documents/h13-contract-templates/contracts/nda-sample.md",
    "documents/h13-contract-templates/contracts/service-agreement-sample.md",
    "documents/h13-contract-templates/contracts/employment-contract-sample.md",
    "documents/keiyaku-css-sample/contract.md",
};

// Every paragraph of the contracts, in document order.
const std::vector<std::string>& contract_paragraphs() {
  static const std::vector<std::string> paragraphs = [] {
    std::vector<std::string> out;
    for (const char* path : kContracts) {
      const auto text = golden::read_file(golden::testdata_dir() / path);
      if (!text) continue;
      for (const auto& p : golden::markdown_paragraphs(*text)) out.push_back(p.text());
    }
    return out;
  }();
  return paragraphs;
}

// The body paragraphs of clause length: what one edit in a contract sends.
const std::vector<std::string>& typical_paragraphs() {
  static const std::vector<std::string> paragraphs = [] {
    std::vector<std::string> out;
    for (const std::string& p : contract_paragraphs()) {
      // 30 to 150 characters of Japanese text (3 bytes each in UTF-8).
      if (p.size() >= 90 && p.size() <= 450) out.push_back(p);
    }
    return out;
  }();
  return paragraphs;
}

std::string lint_body(const std::vector<std::string>& texts, const std::string& id) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("lintId");
  w.string(id);
  w.key("texts");
  w.begin_array();
  for (const std::string& t : texts) w.string(t);
  w.end_array();
  w.end_object();
  return out;
}

// The route table with the server token, served on an ephemeral loopback port.
struct SharedServer {
  SharedServer() : runtime(0) {
    auto server_token = std::make_shared<const std::string>(token);
    auto router = kovo_server::build_route_table(kovo_server::AppState{}, kovo_server::ServerOptions{},
                                                 std::make_shared<const std::string>(64, 's'),
                                                 [server_token] { return server_token; });
    server = std::make_unique<kovo_server::HttpServer>(runtime.io(), runtime.blocking_pool(), router);
    if (server->bind(0)) std::abort();
    server->start();
  }
  const std::string token = std::string(64, 'b');
  kovo_server::Runtime runtime;
  std::unique_ptr<kovo_server::HttpServer> server;
};

SharedServer& shared_server() {
  static SharedServer* instance = new SharedServer();  // lives until exit
  return *instance;
}

// One keep-alive connection.
class Connection {
 public:
  Connection() : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), shared_server().server->local_port()));
    socket_.set_option(tcp::no_delay(true));
  }

  // The reply body, or an empty text when the check did not succeed.
  std::string lint_check(std::string body) {
    http::request<http::string_body> req{http::verb::post, "/lint/check", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.set(http::field::authorization, "Bearer " + shared_server().token);
    req.body() = std::move(body);
    req.prepare_payload();
    http::write(socket_, req);
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    http::read(socket_, buffer_, parser);
    std::string reply = parser.release().body();
    if (reply.rfind("{\"status\":\"success\"", 0) != 0) return {};
    return reply;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

double percentile_ms(std::vector<double> seconds, double q) {
  if (seconds.empty()) return 0;
  std::sort(seconds.begin(), seconds.end());
  const size_t at = std::min(seconds.size() - 1, static_cast<size_t>(q * static_cast<double>(seconds.size())));
  return seconds[at] * 1e3;
}

// Warm: the first request waits for the lint state, and each text is sent
// once before the timed loop, so the analyser and its caches are primed.
void BM_LintCheckParagraph(benchmark::State& state) {
  const bool unique = state.range(0) != 0;
  const auto& paragraphs = typical_paragraphs();
  if (paragraphs.empty()) {
    state.SkipWithError("no contract paragraphs (shared data folder not found)");
    return;
  }
  Connection connection;
  for (const std::string& p : paragraphs) {
    if (connection.lint_check(lint_body({p}, "bench-warm")).empty()) {
      state.SkipWithError("/lint/check did not succeed");
      return;
    }
  }
  std::vector<double> samples;
  size_t i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = paragraphs[i % paragraphs.size()];
    // A clause number that no earlier request had makes the text new.
    if (unique) text = "第" + std::to_string(100000 + i) + "条　" + text;
    const std::string body = lint_body({text}, "bench-paragraph");
    const auto start = Clock::now();
    const std::string reply = connection.lint_check(body);
    const std::chrono::duration<double> took = Clock::now() - start;
    if (reply.empty()) {
      state.SkipWithError("/lint/check did not succeed");
      break;
    }
    state.SetIterationTime(took.count());
    samples.push_back(took.count());
    bytes += text.size();
    ++i;
  }
  state.counters["p50_ms"] = percentile_ms(samples, 0.50);
  state.counters["p99_ms"] = percentile_ms(samples, 0.99);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LintCheckParagraph)->ArgName("unique")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// About 25 paragraphs make a page of a contract.
constexpr size_t kContractParagraphs = 7500;

void BM_LintCheckContract300Pages(benchmark::State& state) {
  const bool unique = state.range(0) != 0;
  const auto& source = contract_paragraphs();
  if (source.empty()) {
    state.SkipWithError("no contract paragraphs (shared data folder not found)");
    return;
  }
  Connection connection;
  if (connection.lint_check(lint_body({source.front()}, "bench-warm")).empty()) {
    state.SkipWithError("/lint/check did not succeed");
    return;
  }
  size_t run = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> texts;
    texts.reserve(kContractParagraphs);
    for (size_t i = 0; i < kContractParagraphs; ++i) {
      std::string text = source[i % source.size()];
      // Every run differs from the one before, so the facade's memo of its
      // last call never answers; "unique" also keeps every paragraph new.
      if (unique || i == 0) text = "第" + std::to_string(run * kContractParagraphs + i + 1) + "条　" + text;
      bytes += text.size();
      texts.push_back(std::move(text));
    }
    const std::string body = lint_body(texts, "bench-contract");
    state.ResumeTiming();
    if (connection.lint_check(body).empty()) {
      state.SkipWithError("/lint/check did not succeed");
      break;
    }
    ++run;
  }
  state.counters["paragraphs"] = static_cast<double>(kContractParagraphs);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LintCheckContract300Pages)
    ->ArgName("unique")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Paragraphs of the main provisions of every statute in the test data, in
// folder order: thousands of distinct texts of clause length.
const std::vector<std::string>& statute_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    const std::filesystem::path root = golden::testdata_dir() / "statutes";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& dir : std::filesystem::directory_iterator(root, ec)) {
      if (!dir.is_directory()) continue;
      for (const auto& file : std::filesystem::directory_iterator(dir.path(), ec)) {
        if (file.path().extension() == ".xml") files.push_back(file.path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const auto xml = golden::read_file(file);
      if (!xml) continue;
      for (const auto& p : golden::statute_paragraphs(*xml).paragraphs) {
        std::string text = p.text();
        if (text.size() >= 30) out.push_back(std::move(text));
      }
    }
    return out;
  }();
  return texts;
}

// The one-at-a-time reply to each statute paragraph, made once before the
// concurrent runs; it also warms the analyser and its caches.
const std::vector<std::string>& sequential_replies() {
  static const std::vector<std::string> replies = [] {
    std::vector<std::string> out;
    Connection connection;
    for (const std::string& text : statute_texts()) out.push_back(connection.lint_check(lint_body({text}, "bench-ref")));
    return out;
  }();
  return replies;
}

// Each benchmark thread is one client on its own connection; requests of one
// thread walk the statute paragraphs from their own starting point, so that
// no two requests running at once carry the same text. A reply that differs
// from the one-at-a-time answer fails the run.
void BM_LintCheckConcurrent(benchmark::State& state) {
  const auto& texts = statute_texts();
  static std::once_flag warmed;
  std::call_once(warmed, [] { (void)sequential_replies(); });
  const auto& expected = sequential_replies();
  if (texts.empty() || expected.size() != texts.size()) {
    state.SkipWithError("no statute paragraphs (test data folder not found)");
    return;
  }
  Connection connection;
  const std::size_t stride = texts.size() / static_cast<std::size_t>(state.threads()) + 1;
  std::size_t at = static_cast<std::size_t>(state.thread_index()) * stride;
  std::vector<double> samples;
  bool same = true;
  for (auto _ : state) {
    const std::size_t i = at++ % texts.size();
    const std::string body = lint_body({texts[i]}, "bench-concurrent-" + std::to_string(state.thread_index()));
    const auto start = Clock::now();
    const std::string reply = connection.lint_check(body);
    const std::chrono::duration<double> took = Clock::now() - start;
    samples.push_back(took.count());
    if (reply.empty()) {
      state.SkipWithError("/lint/check did not succeed");
      break;
    }
    same = same && reply == expected[i];
  }
  if (!same) state.SkipWithError("a concurrent reply differs from the one-at-a-time reply");
  state.counters["p50_ms"] = benchmark::Counter(percentile_ms(samples, 0.50), benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LintCheckConcurrent)->Threads(1)->Threads(8)->Threads(32)->UseRealTime()->MinTime(3.0);

// What one more copy of the /lint/check facade costs when checks run side by
// side: its build time, and the resident memory it adds (counter rss_mib,
// per copy; the dictionary is shared and not counted).
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void BM_DravikLinterCopy(benchmark::State& state) {
  static const kovo_server::LintState* lint = new kovo_server::LintState(kovo_server::build_lint_state());
  std::vector<kovo_server::LintFacade> copies;
  std::size_t added = 0;
  for (auto _ : state) {
    const std::size_t before = resident_bytes();
    copies.push_back(kovo_server::build_dravik_linter(lint->dictionary()));
    added += resident_bytes() - std::min(before, resident_bytes());
  }
  state.counters["rss_mib"] = static_cast<double>(added) / static_cast<double>(copies.size()) / (1 << 20);
}
BENCHMARK(BM_DravikLinterCopy)->Iterations(4)->Unit(benchmark::kMillisecond);

asio::awaitable<void> await_lint_state(const kovo_server::AppState& app, kovo_server::BlockingPool& pool,
                                       std::promise<std::string>& done) {
  auto ready = co_await app.lint_state.ready(pool);
  done.set_value(ready.ok() ? std::string() : ready.error().message);
}

// From a new AppState to its lint state being ready. Run alone
// (--benchmark_filter=LintStateReady), the first repetition also pays for
// what the process builds only once.
void BM_LintStateReady(benchmark::State& state) {
  kovo_server::Runtime runtime(2);
  for (auto _ : state) {
    auto app = std::make_unique<kovo_server::AppState>();
    std::promise<std::string> done;
    auto result = done.get_future();
    const auto start = Clock::now();
    asio::co_spawn(runtime.io(), await_lint_state(*app, runtime.blocking_pool(), done), asio::detached);
    const std::string error = result.get();
    const std::chrono::duration<double> took = Clock::now() - start;
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(took.count());
    app.reset();
  }
}
BENCHMARK(BM_LintStateReady)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
