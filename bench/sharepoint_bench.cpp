// Reading a Graph collection page of drive items and writing the items back
// for the add-in, the work every listing route does per reply.
#include <benchmark/benchmark.h>

#include <string>

#include "sharepoint/client.h"
#include "sharepoint/records.h"

namespace {

// Builds a page with the given number of drive items, each carrying many fields, including nested
// user and file objects and an unrecognized one, and ending with a next-page link.
std::string page_json(int items) {
  std::string out = R"({"@odata.context":"https://graph.example/$metadata#items","value":[)";
  for (int i = 0; i < items; ++i) {
    // A comma before every item except the first keeps the array valid.
    if (i > 0) out += ",";
    out += R"({"id":"01ABCDEF)" + std::to_string(i) +
           R"(","name":"契約書 第)" + std::to_string(i) +
           R"(版.docx","size":123456,"eTag":"\"{A},1\"","cTag":"\"c:{A},1\"",)"
           R"("createdBy":{"user":{"displayName":"山田 太郎","id":"u1","email":"x@example.com"}},)"
           R"("lastModifiedBy":{"user":{"displayName":"山田 太郎","id":"u1"}},)"
           R"("createdDateTime":"2026-01-01T00:00:00Z","lastModifiedDateTime":"2026-01-02T00:00:00Z",)"
           R"("fileSystemInfo":{"createdDateTime":"2026-01-01T00:00:00Z","lastModifiedDateTime":"2026-01-02T00:00:00Z"},)"
           R"("file":{"mimeType":"application/vnd.openxmlformats-officedocument.wordprocessingml.document",)"
           R"("hashes":{"quickXorHash":"AAAAAAAAAAAAAAAAAAAAAAAAAAA="}},)"
           R"("parentReference":{"driveId":"b!x","driveType":"documentLibrary","id":"p","path":"/drive/root:"},)"
           R"("shared":{"scope":"users"},"webUrl":"https://example.sharepoint.com/doc",)"
           R"("@microsoft.graph.downloadUrl":"https://example.sharepoint.com/download?x=1","unknown":{"a":[1,2,3]}})";
  }
  return out + R"(],"@odata.nextLink":"https://graph.example/v1.0/x?$top=200&$skiptoken=abc"})";
}

void BM_ReadDriveItemPage(benchmark::State& state) {
  const std::string body = page_json(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto page = sharepoint::parse_collection_bytes<sharepoint::DriveItem>(200, body);
    benchmark::DoNotOptimize(page);
  }
  // Throughput counts the whole body per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
// One item measures the fixed cost of a page, and 200 a full page.
BENCHMARK(BM_ReadDriveItemPage)->Arg(1)->Arg(200);

void BM_WriteDriveItems(benchmark::State& state) {
  // Parsed once, outside the loop, so only serialization is timed.
  auto page = sharepoint::parse_collection_bytes<sharepoint::DriveItem>(200, page_json(200));
  for (auto _ : state) {
    // A fresh string each iteration, so appended items do not carry over between iterations.
    std::string out;
    for (const auto& item : page->value) sharepoint::serialize_drive_item(out, item);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WriteDriveItems);

}  // namespace
