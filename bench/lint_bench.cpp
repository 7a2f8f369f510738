#include <benchmark/benchmark.h>

#include <cstdint>

#include "line_lint_bench.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"

namespace {

constexpr std::size_t kTargetBytes = 300 * 1024;

const line_lint_bench::LineCorpus& corpus() {
  // Whole files, in name order, as the figures reported so far were taken.
  static const auto* c = new line_lint_bench::LineCorpus(line_lint_bench::analysed_corpus(kTargetBytes, SIZE_MAX));
  return *c;
}

void lint_all(benchmark::State& state, bool cold) {
  static auto built = youjiyougo::build_youjiyougo_dsl_linter(youjiyougo::standard_rule_source(),
                                                              youjiyougo::base_definitions_source());
  if (!built.ok()) {
    state.SkipWithError(built.error().display_text().c_str());
    return;
  }
  line_lint_bench::run_line_hook(state, *built.value(), corpus(), cold);
}

void BM_LintCold(benchmark::State& state) { lint_all(state, true); }
void BM_LintWarm(benchmark::State& state) {
  lint_all(state, false);
}

void BM_CompileStandard(benchmark::State& state) {
  for (auto _ : state) {
    auto r = youjiyougo::build_youjiyougo_dsl_linter(youjiyougo::standard_rule_source(),
                                                     youjiyougo::base_definitions_source());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() *
                                               (youjiyougo::standard_rule_source().size() +
                                                youjiyougo::base_definitions_source().size())));
}

void BM_CompileKeihyo(benchmark::State& state) {
  for (auto _ : state) {
    auto r = youjiyougo::build_youjiyougo_dsl_linter(youjiyougo::keihyo_rule_source(),
                                                     youjiyougo::base_definitions_source());
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_LintCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileStandard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileKeihyo)->Unit(benchmark::kMillisecond);

}  // namespace
