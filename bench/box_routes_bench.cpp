// Decoding upload content: a 1 MiB and a 16 MiB document as Base64.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "box_client/oauth.h"
#include "box_state.h"

namespace {

void BM_DecodeUploadContent(benchmark::State& state) {
  std::string bytes(static_cast<size_t>(state.range(0)), '\0');
  // Fills the buffer with fixed bytes derived from each position, so every run encodes the same
  // data and the bytes are not one repeated value.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 7));
  const std::string text = kovo::box::base64_standard(bytes);
  for (auto _ : state) {
    auto decoded = kovo_server::decode_upload_content(text);
    benchmark::DoNotOptimize(decoded);
    // Any result that is not a string alternative counts as a failed decode and marks the run as
    // failed.
    if (!std::holds_alternative<std::string>(decoded)) state.SkipWithError("decode failed");
  }
  // Throughput counts Base64 characters, not decoded bytes, so the 1 MiB case reports about 1.4
  // million per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeUploadContent)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
