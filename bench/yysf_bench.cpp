// Lines per second of the prebuilt line check against the rule-language
// linter compiled from the same rule text, on the same analysed lines.
// Cold rounds give every line a fresh suffix, so no line is a cache hit.
#include <benchmark/benchmark.h>

#include "line_lint_bench.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace {

// About 300 KiB of corpus text (300 * 1024 = 307200 bytes), shared by every line benchmark below.
constexpr std::size_t kTargetBytes = 300 * 1024;

const line_lint_bench::LineCorpus& corpus() {
  // A function-local static, so the corpus is built only on the first call. Because call arguments
  // are evaluated first, it is built before run_line_hook is entered.
  static const auto* c = new line_lint_bench::LineCorpus(line_lint_bench::analysed_corpus(kTargetBytes, 1500));
  return *c;
}

// cold is passed on unchanged to run_line_hook.
void run(benchmark::State& state, dravik_lint_core::Linter& linter, bool cold) {
  line_lint_bench::run_line_hook(state, linter, corpus(), cold);
}

// The linter is built before any timing starts. If the build fails, the benchmark is skipped with
// the error's display text and nothing is measured.
void BM_Prebuilt(benchmark::State& state, youjiyougo_prebuilt::RuleVariant variant, bool cold) {
  auto linter = youjiyougo_prebuilt::new_prebuilt_youjiyougo_linter(variant);
  if (!linter.ok()) {
    state.SkipWithError(linter.error().display_text().c_str());
    return;
  }
  run(state, *linter.value(), cold);
}

// keihyo picks which rule text is compiled. Both rule texts are compiled against the same base
// definitions.
void BM_RuleLanguage(benchmark::State& state, bool keihyo, bool cold) {
  auto linter = youjiyougo::build_youjiyougo_dsl_linter(
      keihyo ? youjiyougo::keihyo_rule_source() : youjiyougo::standard_rule_source(),
      youjiyougo::base_definitions_source());
  if (!linter.ok()) {
    state.SkipWithError(linter.error().display_text().c_str());
    return;
  }
  run(state, *linter.value(), cold);
}

// This times only the decoding of the embedded main blob. DoNotOptimize keeps the result alive so
// the call is not dropped.
void BM_Decode(benchmark::State& state) {
  for (auto _ : state) {
    auto r = youjiyougo_prebuilt::decode_compiled_rules(youjiyougo_prebuilt::embedded_main_blob(), false);
    benchmark::DoNotOptimize(r);
  }
}

// Cold runs are registered for both rule sets. Warm runs are registered only for the JBN/standard
// pair.
BENCHMARK_CAPTURE(BM_Prebuilt, jbn_cold, youjiyougo_prebuilt::RuleVariant::JBN, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RuleLanguage, standard_cold, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Prebuilt, keihyo_cold, youjiyougo_prebuilt::RuleVariant::KEIHYO, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RuleLanguage, keihyo_cold, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Prebuilt, jbn_warm, youjiyougo_prebuilt::RuleVariant::JBN, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RuleLanguage, standard_warm, false, false)->Unit(benchmark::kMillisecond);
// Reported in microseconds, unlike the millisecond line benchmarks.
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

}  // namespace
