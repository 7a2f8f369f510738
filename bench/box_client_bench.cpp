// The Box client's own costs, apart from the network: decoding a listing
// page of 1000 compact items, building the API error from a large HTML
// body, and one whole request and answer through the pipeline against a
// loopback stand-in (connection set-up included, as every Box request pays
// it on a new client).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "box_client/api_records.h"
#include "box_client/client.h"
#include "box_client/error.h"
#include "common/log/filter.h"
#include "fake_box_server.h"

namespace {

std::string listing_page(size_t entries) {
  std::string out = R"({"entries":[)";
  for (size_t i = 0; i < entries; ++i) {
    if (i > 0) out += ',';
    out += R"({"type":"file","id":")" + std::to_string(100000 + i) +
           R"(","etag":"1","sequence_id":"1","name":"契約書 )" + std::to_string(i) +
           R"(.docx","sha1":"85136c79cbf9fe36bb9d05d0639c70c265c18d37","file_version":{"type":"file_version","id":"9","sha1":"85136c79cbf9fe36bb9d05d0639c70c265c18d37"},"size":629644,"modified_at":"2024-01-03T03:04:05-08:00","path_collection":{"total_count":1,"entries":[{"id":"0","name":"All Files"}]}})";
  }
  return out + R"(],"limit":1000,"next_marker":"JV9IRGZmaWVtb3Rld2Vyc2RvdCB0b28gbG9uZyBmb3IgYSBtYXJrZXI"})";
}

void BM_DecodeListingPage(benchmark::State& state) {
  const std::string body = listing_page(1000);
  for (auto _ : state) {
    auto page = kovo::box::parse_box_folder_items_page(body);
    if (!page.ok()) std::abort();
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeListingPage);

void BM_ApiErrorFromHtml(benchmark::State& state) {
  kovo::log::install_filter(*kovo::log::Filter::parse("off"));
  std::string body = "<html><body>";
  while (body.size() < 64 * 1024) body += "<p>502 Bad Gateway: the upstream did not answer</p>";
  for (auto _ : state) {
    kovo::box::BoxError e = kovo::box::api_error_from_response(502, std::nullopt, body);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_ApiErrorFromHtml);

void BM_ListingRequestOverLoopback(benchmark::State& state) {
  kovo::log::install_filter(*kovo::log::Filter::parse("off"));
  kovo::box::testing::FakeBoxServer server;
  const std::string answer = kovo::box::testing::json_response(200, listing_page(100));
  server.set_handler([&](const kovo::box::testing::RecordedRequest&) { return answer; });
  auto client = kovo::box::BoxClient::new_with_base_urls("token", server.base("/2.0"), server.base());
  auto folder = client.folder();
  for (auto _ : state) {
    auto page = folder.list_items("0", 100, std::nullopt);
    if (!page.ok()) std::abort();
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListingRequestOverLoopback)->UseRealTime();

}  // namespace
