// The in-flight registry, its cancel guards, and a real client disconnect
// cancelling a running blocking task.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/log/filter.h"
#include "common/log/log.h"
#include "cancel_probe.h"
#include "eventually.h"
#include "http/responses.h"
#include "inflight_registry.h"
#include "log_capture.h"
#include "run_blocking.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using namespace std::chrono_literals;

// Each test installs the default log filter and gets a fresh registry. log_ collects formatted log
// lines for count() and has().
class InflightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kovo::log::install_filter(kovo::log::Filter::defaults());
  }
  testing::QuietLines quiet_;
  testing::LogCapture log_;
  SharedInflightRegistry registry = std::make_shared<InflightRegistry>();
};

// Registrations of one id share a single flag. The empty id is a separate entry, which is why size
// is 2.
TEST_F(InflightTest, SameIdSharesOneFlag) {
  CancelToken a = registry->register_request("L1");
  CancelToken b = registry->register_request("L1");
  CancelToken other = registry->register_request("");
  registry->cancel_request("L1");
  EXPECT_TRUE(a.is_cancelled());
  EXPECT_TRUE(b.is_cancelled());
  EXPECT_FALSE(other.is_cancelled());
  EXPECT_EQ(registry->size(), 2u);
  registry->remove_request("L1");
  registry->remove_request("L1");  // absent: nothing happens
  // A new request with the id gets a new, unset flag.
  EXPECT_FALSE(registry->register_request("L1").is_cancelled());
}

// A cancel for an unknown id leaves state behind, so a later registration of that id starts
// already cancelled. Removing it leaves the registry empty.
TEST_F(InflightTest, CancelOfAbsentIdIsBornSet) {
  registry->cancel_request("late");
  EXPECT_TRUE(registry->register_request("late").is_cancelled());
  registry->remove_request("late");
  EXPECT_EQ(registry->size(), 0u);
}

// Both ids are gone at the end, so the guard removes its entry whether or not complete() ran. Only
// the uncompleted guard cancels the shared flag and writes the WARN line.
TEST_F(InflightTest, GuardWarnsOnlyWhenDroppedBeforeTheOutcome) {
  CancelToken done_flag = registry->register_request("done");
  {
    LintCancelGuard guard(registry, "done");
    guard.complete();
  }
  EXPECT_FALSE(done_flag.is_cancelled());
  EXPECT_EQ(log_.count(), 0u);

  CancelToken dropped_flag = registry->register_request("dropped");
  CancelToken sharer = registry->register_request("dropped");
  { LintCancelGuard guard(registry, "dropped"); }
  EXPECT_TRUE(dropped_flag.is_cancelled());
  EXPECT_TRUE(sharer.is_cancelled());
  EXPECT_TRUE(log_.has(
      "WARN kovo_server::routes::lint lint cancelled and cleaned up (client likely disconnected) lint_id=dropped"));
  EXPECT_EQ(registry->size(), 0u);
}

// Eight threads, each doing 2000 rounds over 50 overlapping ids. A cancel may land after another
// thread's remove, but this thread's own remove always follows it, so nothing may remain.
TEST_F(InflightTest, ConcurrentOperationsLeaveNothingBehind) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string id = std::to_string((t * 7 + i) % 50);
        CancelToken flag = registry->register_request(id);
        if (i % 3 == 0) registry->cancel_request(id);
        registry->remove_request(id);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(registry->size(), 0u);
}

// A guarded heavy route, as the lint routes use the registry: register,
// pre-cancel check, blocking work polling the flag, outcome events.
using testing::CancelProbe;

// Mirrors a lint route. An id already cancelled is answered "cancelled" at once without starting
// the work. A dropped client leaves the guard uncompleted, so its destructor cancels and warns.
boost::asio::awaitable<Response> heavy_route(RequestContext& ctx, SharedInflightRegistry registry,
                                             std::shared_ptr<CancelProbe> probe) {
  // A missing header gives an empty id, which is still a valid registry key.
  const std::string id(ctx.request()["x-request-id"]);
  constexpr std::string_view kTarget = "kovo_server::routes::lint";
  CancelToken flag = registry->register_request(id);
  LintCancelGuard guard(registry, id);
  if (flag.is_cancelled()) {
    guard.complete();
    kovo::log::event(kovo::log::Level::Info, kTarget, "heavy pre-cancelled before start", {{"lint_id", id}});
    co_return json_response(http::status::ok, R"({"status":"cancelled"})");
  }
  auto work = [probe](const CancelToken& cancel) { return probe->wait_for_cancel(cancel); };
  auto task = co_await run_blocking(ctx.blocking_pool(), flag, work);
  // An empty Response on cancellation; complete() is skipped so the guard does the cleanup.
  if (task.cancelled()) co_return Response{};
  guard.complete();
  // A true result from the probe is reported as a cancel seen mid-flight.
  if (task.ok() && task.value()) {
    kovo::log::event(kovo::log::Level::Info, kTarget, "heavy cancelled mid-flight", {{"lint_id", id}});
    co_return json_response(http::status::ok, R"({"status":"cancelled"})");
  }
  co_return json_response(http::status::ok, R"({"status":"success"})");
}

// POST "/test/heavy", its id in the header x-request-id.
RouteGroup heavy_routes(SharedInflightRegistry registry, std::shared_ptr<CancelProbe> probe) {
  RouteGroup group;
  group.add(http::verb::post, "/test/heavy",
            [registry, probe](RequestContext& ctx) { return heavy_route(ctx, registry, probe); });
  return group;
}

TEST_F(InflightTest, ClientDisconnectCancelsTheRunningTask) {
  auto probe = std::make_shared<CancelProbe>();
  testing::TestServer server(heavy_routes(registry, probe));

  {
    testing::Client client(server.port());
    // 11 is Beast's encoding of HTTP/1.1.
    http::request<http::string_body> req{http::verb::post, "/test/heavy", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set("x-request-id", "gone-1");
    req.prepare_payload();
    http::write(client.socket(), req);
    ASSERT_TRUE(testing::eventually([&] { return probe->started.load() == 1; }));
    // While the task runs, the registry holds exactly the one entry.
    EXPECT_EQ(registry->size(), 1u);
  }  // the client closes its connection while the task runs
  EXPECT_TRUE(testing::eventually([&] { return probe->saw_cancel.load() == 1; }));
  EXPECT_TRUE(testing::eventually([&] {
    return log_.has(
        "WARN kovo_server::routes::lint lint cancelled and cleaned up (client likely disconnected) lint_id=gone-1");
  }));
  EXPECT_TRUE(testing::eventually([&] { return registry->size() == 0; }));
}

// held keeps the cancelled entry alive, so the route's own registration of "pre" starts cancelled.
// The work must never start.
TEST_F(InflightTest, SetFlagBeforeStartAnswersCancelled) {
  auto probe = std::make_shared<CancelProbe>();
  testing::TestServer server(heavy_routes(registry, probe));
  // Between a guard's cancel and its remove, the id's flag is set.
  CancelToken held = registry->register_request("pre");
  registry->cancel_request("pre");
  auto reply = testing::request(server.port(), http::verb::post, "/test/heavy", {{"x-request-id", "pre"}});
  EXPECT_EQ(reply.body, R"({"status":"cancelled"})");
  EXPECT_EQ(probe->started.load(), 0);
  EXPECT_TRUE(log_.has("INFO kovo_server::routes::lint heavy pre-cancelled before start lint_id=pre"));
}

}  // namespace
}  // namespace kovo_server
