// Contract-variable extraction without a named-entity pipeline over a
// generated 300-page contract (about 1.1 MB): mostly clause prose, with two
// values on each page, as a long service agreement has them.
//
// BM_ExtractBySize: the time per byte (bytes_per_second) over texts from
// 10 KB to the largest accepted body (2,097,152 bytes) of three kinds: one
// run of digits, one repeated character, and contract text; flat figures
// mean extraction time linear in the text.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "variable_extractor/extractor.h"

namespace {

constexpr int kPages = 300;

std::string page(int n) {
  std::string p = "## 第" + std::to_string(n) + "条（業務の遂行）\n\n";
  const std::string prose =
      "甲及び乙は、本契約に定める業務の遂行にあたり、信義に従い誠実にこれを行うものとし、相手方の事前の書面による"
      "承諾なく、本契約上の地位又は本契約から生じる権利義務の全部若しくは一部を第三者に譲渡し、承継させ、"
      "又は担保に供してはならない。乙は、業務の遂行に必要な範囲で甲の提供する資料を使用することができる。\n";
  while (p.size() < 3'300) p += prose;
  p += "月額料金は" + std::to_string(10'000 + n * 100) + "円とし、請求書受領後" + std::to_string(n % 60 + 1) +
       "日以内に支払うものとする。\n\n";
  return p;
}

std::string contract() {
  std::string text = "# 業務委託契約書\n\n会社名：株式会社サンプル\n住所：〒100-0001 東京都千代田区千代田1-1\n\n";
  for (int i = 1; i <= kPages; ++i) text += page(i);
  return text;
}

void BM_ExtractContractVariables(benchmark::State& state) {
  const std::string text = contract();
  std::size_t found = 0;
  for (auto _ : state) {
    auto outcome = variable_extractor::extract_contract_variables(text);
    found = std::get<variable_extractor::VariableExtractionResult>(outcome).variables.size();
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["variables"] = static_cast<double>(found);
}
BENCHMARK(BM_ExtractContractVariables)->Unit(benchmark::kMillisecond);

constexpr std::size_t kLargestBody = 2'097'152;

enum Kind : int64_t { kDigits, kRepeated, kContract };

std::string body(Kind kind, std::size_t bytes) {
  std::string text;
  switch (kind) {
    case kDigits: text.assign(bytes, '7'); break;
    case kRepeated: text.assign(bytes, 'a'); break;
    case kContract: {
      const std::string whole = contract();
      while (text.size() < bytes) text += whole;
      text.resize(bytes);
      // Cut at a character boundary, then fill with blanks to the size.
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
      if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
      text.resize(bytes, ' ');
      break;
    }
  }
  return text;
}

void BM_ExtractBySize(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const std::string text = body(kind, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto outcome = variable_extractor::extract_contract_variables(text);
    benchmark::DoNotOptimize(outcome);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetLabel(kind == kDigits ? "digits" : kind == kRepeated ? "one character" : "contract text");
}
BENCHMARK(BM_ExtractBySize)
    ->ArgsProduct({{kDigits, kRepeated, kContract}, {10'000, 100'000, 1'000'000, static_cast<int64_t>(kLargestBody)}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
