// Ten thousand requests, half of them abandoned by their client while the
// work runs, leave no descriptor, thread or registry entry behind.
#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/log/log.h"
#include "eventually.h"
#include "http/responses.h"
#include "inflight_registry.h"
#include "log_capture.h"
#include "run_blocking.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using namespace std::chrono_literals;

std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

boost::asio::awaitable<Response> work_route(RequestContext& ctx, SharedInflightRegistry registry) {
  const std::string id(ctx.request()["x-request-id"]);
  CancelToken flag = registry->register_request(id);
  CancelGuard guard(registry, id, GuardEvent{"kovo_server::routes::test", "test cancelled and cleaned up", "id"});
  // A short stretch of work that looks at its token between steps; the
  // pauses are the work, long enough for a client to leave during it.
  auto work = [](const CancelToken& cancel) {
    for (int i = 0; i < 20 && !cancel.is_cancelled(); ++i) std::this_thread::sleep_for(100us);
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), flag, work);
  if (task.cancelled()) co_return Response{};
  guard.complete();
  co_return json_response(http::status::ok, "done");
}

TEST(LeakTest, TenThousandRequestsWithDisconnects) {
  testing::QuietLines quiet;
  auto registry = std::make_shared<InflightRegistry>();
  RouteGroup group;
  group.add(http::verb::post, "/work", [registry](RequestContext& ctx) { return work_route(ctx, registry); });
  testing::TestServer server(std::move(group), 4);
  auto& pool = server.runtime().blocking_pool();

  auto one = [&](int i) {
    testing::Client client(server.port());
    http::request<http::string_body> req{http::verb::post, "/work", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set("x-request-id", std::to_string(i));
    req.prepare_payload();
    http::write(client.socket(), req);
    if (i % 2 == 0) return;  // the client goes away before the answer
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(client.socket(), buffer, res);
    EXPECT_EQ(res.body(), "done");
  };
  for (int i = 0; i < 50; ++i) one(i);  // warm-up: workers and pool threads exist
  ASSERT_TRUE(testing::eventually([&] { return registry->size() == 0; }));
  const std::size_t fds_before = count_entries("/proc/self/fd");
  const std::size_t threads_before = count_entries("/proc/self/task") - pool.thread_count();

  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      for (int i = t; i < 10000; i += 4) one(i);
    });
  }
  for (auto& c : clients) c.join();

  EXPECT_TRUE(testing::eventually([&] { return registry->size() == 0; }, 10s));
  EXPECT_TRUE(testing::eventually([&] { return count_entries("/proc/self/fd") <= fds_before; }, 10s))
      << count_entries("/proc/self/fd") << " descriptors, " << fds_before << " before";
  // Pool threads come and go with the load; everything else must be as before.
  EXPECT_TRUE(testing::eventually(
      [&] { return count_entries("/proc/self/task") == threads_before + pool.thread_count(); }, 10s))
      << count_entries("/proc/self/task") << " threads, " << pool.thread_count() << " in the pool, "
      << threads_before << " others before";
}

}  // namespace
}  // namespace kovo_server
