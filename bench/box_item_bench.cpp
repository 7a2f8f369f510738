// Reading one full Box item (every member, nested records and unlisted
// members; about 4 KB) on the text road and on the value road, and writing
// it back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "box_client/item_reader.h"
#include "box_client/item_writer.h"
#include "common/json/record.h"

namespace {

const std::string& body() {
  static const std::string text = [] {
    std::ifstream in(KOVO_BOX_ITEM_BODY, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return text;
}

void BM_TextRoad(benchmark::State& state) {
  for (auto _ : state) {
    auto item = kovo::box::parse_box_item_entry(body());
    if (!item.ok()) std::abort();
    benchmark::DoNotOptimize(item);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_TextRoad);

void BM_ValueRoad(benchmark::State& state) {
  for (auto _ : state) {
    auto tree = kovo::json::decode<kovo::json::Value>(body());
    auto item = kovo::box::box_item_entry_from_value(std::move(*tree));
    if (!item.ok()) std::abort();
    benchmark::DoNotOptimize(item);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_ValueRoad);

void BM_WrittenForm(benchmark::State& state) {
  const auto item = kovo::box::parse_box_item_entry(body());
  for (auto _ : state) {
    std::string out = kovo::box::to_json(*item);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WrittenForm);

}  // namespace
