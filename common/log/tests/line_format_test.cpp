/*
 * Checks the text line format end to end: timestamps, level labels, escaping, span prefixes,
 * filtering and whole lines under concurrency. Capture swaps in a line writer for each test. When
 * it goes out of scope it restores standard error and the default filter, so no test leaves state
 * behind for the next one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/log/filter.h"
#include "common/log/log.h"
#include "common/log/span.h"

namespace kovo::log {
namespace {

class Capture {
 public:
  Capture() {
    // The writer may be called from several threads, so appends are serialised. Because the lambda
    // captures this, a Capture must stay in place while its writer is installed.
    set_line_writer([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~Capture() {
    // The writer is removed before the members are destroyed, so no late call reaches a freed
    // Capture.
    set_line_writer(nullptr);
    install_filter(Filter::defaults());
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Drops the time stamp, which the pattern test checks separately.
std::string body(const std::string& line) { return line.substr(line.find('Z') + 2); }

TEST(LineFormatTest, TimestampHasSixFractionalDigitsInUtc) {
  EXPECT_EQ(format_timestamp(0), "1970-01-01T00:00:00.000000Z");
  // ".123456" shows that the trailing 789 nanoseconds are truncated, not rounded.
  EXPECT_EQ(format_timestamp(1797455051123456789LL), "2026-12-16T21:04:11.123456Z");
  // A leap day, with 1000 nanoseconds past the second printed as .000001.
  EXPECT_EQ(format_timestamp(951782400000001000LL), "2000-02-29T00:00:00.000001Z");
}

TEST(LineFormatTest, EventLines) {
  Capture capture;
  // Trace passes every level, so all five lines are written.
  install_filter(*Filter::parse("trace"));
  event(Level::Info, "kovo_server", "kovo-server listening on 127.0.0.1:50051");
  event(Level::Warn, "kovo_server::auth", "kovo-server auth rejected (missing/invalid Bearer nonce)");
  event(Level::Error, "kovo_server::routes::lint", "lint/check failed", {{"lint_id", "a1"}, {"error", "boom"}});
  // Inside the quotes, the backslash, the double quotes and the newline are all escaped.
  event(Level::Debug, "x", "with quotes", {{"path", "C:\\a \"b\"\n", true}});
  // Unquoted messages still escape the newline so the event stays on one line.
  event(Level::Trace, "x", "two\nlines");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 5u);
  const std::regex stamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z .*\n$)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, stamp)) << line;
  EXPECT_EQ(body(lines[0]), " INFO kovo-server listening on 127.0.0.1:50051\n");
  EXPECT_EQ(body(lines[1]), " WARN kovo-server auth rejected (missing/invalid Bearer nonce)\n");
  EXPECT_EQ(body(lines[2]), "ERROR lint/check failed lint_id=a1 error=boom\n");
  EXPECT_EQ(body(lines[3]), "DEBUG with quotes path=\"C:\\\\a \\\"b\\\"\\n\"\n");
  EXPECT_EQ(body(lines[4]), "TRACE two\\nlines\n");
}

TEST(LineFormatTest, EnclosingSpansOutermostFirst) {
  Capture capture;
  install_filter(Filter::defaults());
  Span request = Span::open(Level::Info, "kovo_server::trace_layer", "http.request",
                            {{"otel.name", "POST /lint/check"},
                             {"otel.kind", "server", true},
                             {"http.method", "POST"},
                             {"http.route", "/lint/check"}});
  {
    SpanScope outer(request);
    Span handler = Span::open(Level::Info, "kovo_server::routes::lint", "lint_check", {});
    SpanScope inner(handler);
    event(Level::Info, "kovo_server::routes::lint", "lint/check started", {{"lint_id", "7"}, {"text_count", "2"}});
    // A span the filter rejects is left out of the line.
    Span hidden = Span::open(Level::Info, "dravik_lint", "store_run", {});
    SpanScope skipped(hidden);
    event(Level::Warn, "kovo_server::auth", "rejected");
  }
  event(Level::Info, "kovo_server", "after");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(body(lines[0]),
            " INFO http.request{otel.name=POST /lint/check otel.kind=\"server\" http.method=POST "
            "http.route=/lint/check}:lint_check: lint/check started lint_id=7 text_count=2\n");
  EXPECT_EQ(body(lines[1]),
            " WARN http.request{otel.name=POST /lint/check otel.kind=\"server\" http.method=POST "
            "http.route=/lint/check}:lint_check: rejected\n");
  EXPECT_EQ(body(lines[2]), " INFO after\n");
}

TEST(LineFormatTest, FilteredEventsAreNeverWritten) {
  Capture capture;
  install_filter(Filter::defaults());
  event(Level::Debug, "kovo_server", "hidden");
  event(Level::Error, "dravik_lint", "hidden");
  event(Level::Error, "prh_lint", "hidden");
  // An empty filter has no directives, so even errors are dropped.
  install_filter(*Filter::parse(""));
  event(Level::Error, "kovo_server", "hidden");
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(enabled(Level::Error, "kovo_server"));
}

// The real writer: lines of many threads arrive whole on standard error.
TEST(LineFormatTest, ConcurrentLinesDoNotInterleave) {
  install_filter(Filter::defaults());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The read end is non-blocking, so the drain loop ends on an empty pipe instead of waiting.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  // A pipe of 1 << 20 bytes holds all 1600 lines, so writers never block even though nothing reads
  // until the threads join.
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  const int saved = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  constexpr int kThreads = 8, kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread writes its own letter in payloads of at most 191 bytes. That keeps each line
      // under the pipe's atomic write size, and any mixing of two threads' output would fail the
      // regex.
      const std::string payload(100 + t * 13, static_cast<char>('a' + t));
      for (int i = 0; i < kPerThread; ++i) event(Level::Info, "kovo_server", payload, {{"i", std::to_string(i)}});
    });
  }
  for (auto& th : threads) th.join();
  // Standard error is restored and the write end closed before draining, so read reaches the end
  // of the data.
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fds[1]);
  std::string all;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // The two spaces after Z are the separator plus the padded " INFO"; \1* requires the whole
  // payload to be one thread's letter.
  const std::regex line_re(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  INFO ([a-h])\1* i=\d+$)");
  std::size_t start = 0, count = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(all.substr(start, end - start), line_re)) << all.substr(start, end - start);
    start = end + 1;
    ++count;
  }
  EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace kovo::log
