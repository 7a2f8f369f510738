// Uploading a 24 MiB file through a Graph upload session (three ranges) to a
// loopback stand-in of Graph: range slicing, the Content-Range requests and
// the stand-in's reading, per byte of content.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "fake_graph_server.h"
#include "sharepoint/state.h"
#include "sharepoint_state.h"

namespace {

using sharepoint::testing::FakeServer;
using sharepoint::testing::RawRequest;
using sharepoint::testing::json_reply;

void BM_UploadThroughSession(benchmark::State& state) {
  std::string base;
  // The session-creation request gets an upload URL on this same loopback server. Any other
  // request is judged by its Content-Range: "bytes 20-29/30" ends at total minus one and gets 201,
  // while "bytes 0-9/30" gets 202 naming "10-" as the next expected range.
  FakeServer fake([&base](const RawRequest& r) {
    if (r.target.find("createUploadSession") != std::string::npos) {
      return json_reply(200, R"({"uploadUrl":")" + base + R"(/upload/s","expirationDateTime":"t"})");
    }
    unsigned long first = 0, last = 0, total = 0;
    std::sscanf(r.header("content-range").value_or("").c_str(), "bytes %lu-%lu/%lu", &first, &last, &total);
    if (last + 1 == total) return json_reply(201, R"({"id":"done"})");
    return json_reply(202, R"({"nextExpectedRanges":[")" + std::to_string(last + 1) + "-\"]}");
  });
  base = fake.base();
  sharepoint::SharePointSettings settings;
  settings.graph_base_url = base + "/v1.0";
  sharepoint::SharePointState sp_state("client", settings);
  // Built once, outside the timed loop, and shared as const, so every upload reads the same
  // buffer.
  const auto content = std::make_shared<const std::string>(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    // The client is rebuilt on each pass, so building it counts toward the time.
    sharepoint::SiteDrive drive = sp_state.build_graph_client("AT").site_drive("s");
    auto item = kovo_server::upload_file_through_session(drive, settings.graph_base_url, "root", "big.bin",
                                                         sharepoint::ConflictBehavior::Fail, content);
    if (!item) state.SkipWithError("upload failed");
    benchmark::DoNotOptimize(item);
  }
  // Counted from the content size alone, so the reported rate is per byte of file content.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_UploadThroughSession)->Arg(24 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
