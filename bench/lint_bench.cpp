/*
 * Times the built-in linter's line hook over about 300 KiB of analysed corpus lines, both cold and
 * warm. It also times compiling the standard and keihyo rule sources against the base definitions,
 * and the raw-text checks alone over one line of growing length. The corpus and the built linter
 * are each made once, on first use, in function-local statics, so the cold and warm runs share the
 * same linter object and the same lines. The timed cold and warm passes come from run_line_hook.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "dravik_lint_core/text_checks.h"
#include "line_lint_bench.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"

namespace {

constexpr std::size_t kTargetBytes = 300 * 1024;

// The corpus is heap-allocated and never freed, so no destructor runs at exit. Passing SIZE_MAX as
// per_file puts no cap on any file, which leaves kTargetBytes as the only limit.
const line_lint_bench::LineCorpus& corpus() {
  // Whole files, in name order, as the figures reported so far were taken.
  static const auto* c = new line_lint_bench::LineCorpus(line_lint_bench::analysed_corpus(kTargetBytes, SIZE_MAX));
  return *c;
}

void lint_all(benchmark::State& state, bool cold) {
  // As the server builds it: the built-in text with the raw-text checks.
  static auto built = youjiyougo::build_builtin_youjiyougo_dsl_linter(false);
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
  // Throughput counts the rule source and the base definitions together, since both are compiled
  // on each iteration; the keihyo benchmark sets no byte count.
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
// The raw-text checks alone over one line of `range(0)` sentences, each with
// a stray space and each written twice: the time per character stays flat.
void BM_MechanicalTextFindings(benchmark::State& state) {
  std::string line;
  for (std::int64_t i = 0; i < state.range(0); ++i) line += "当社 は、本規約を変更する。当社 は、本規約を変更する。";
  std::size_t found = 0;
  for (auto _ : state) {
    auto items = dravik_lint_core::mechanical_text_findings(line);
    found = items.size();
    benchmark::DoNotOptimize(items);
  }
  // The line is fixed, so the count from the last iteration equals that of every iteration.
  state.counters["findings"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
// With multiplier 16 over 1 to 4096, the runs use 1, 16, 256 and 4096 sentence pairs.
BENCHMARK(BM_MechanicalTextFindings)->RangeMultiplier(16)->Range(1, 4096)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_LintWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileStandard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileKeihyo)->Unit(benchmark::kMillisecond);

}  // namespace
