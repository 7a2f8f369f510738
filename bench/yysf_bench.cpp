// Lines per second of the prebuilt line check against the rule-language
// linter compiled from the same rule text, on the same analysed lines.
// Cold rounds give every line a fresh suffix, so no line is a cache hit.
#include <benchmark/benchmark.h>

#include "../dravik-lint/youjiyougo/prebuilt/tests/test_support.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace {

constexpr std::size_t kTargetBytes = 300 * 1024;

struct Fixture {
  std::vector<dravik_lint_core::TextLine> lines;
  std::size_t bytes = 0;

  Fixture() {
    if (!youjiyougo_prebuilt::testing::analyser().ok()) return;
    for (std::string& text : youjiyougo_prebuilt::testing::corpus_lines(kTargetBytes)) {
      bytes += text.size() + 1;
      auto tokens = youjiyougo_prebuilt::testing::analyse(text);
      lines.push_back(dravik_lint_core::TextLine{std::nullopt, std::move(text), std::move(tokens)});
    }
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void run(benchmark::State& state, dravik_lint_core::Linter& linter, bool cold) {
  Fixture& f = fixture();
  if (f.lines.empty()) {
    state.SkipWithError("analyser dictionary or corpus missing");
    return;
  }
  static std::uint64_t round = 0;
  std::vector<dravik_lint_core::TextLine> lines = f.lines;
  if (!cold) {
    dravik_lint_core::LintContext ctx;
    ctx.tokenizer_name = "bench";
    for (const auto& line : lines) (void)linter.check_line(ctx, line);
  }
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      const std::string suffix = "\x01" + std::to_string(++round);
      for (std::size_t i = 0; i < lines.size(); ++i) lines[i].text = f.lines[i].text + suffix;
      state.ResumeTiming();
    }
    dravik_lint_core::LintContext ctx;
    ctx.tokenizer_name = "bench";
    for (const auto& line : lines) {
      if (!linter.check_line(ctx, line).ok()) state.SkipWithError("lint failed");
    }
    benchmark::DoNotOptimize(ctx.outputs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.lines.size()));
  state.counters["lines"] = static_cast<double>(f.lines.size());
  state.counters["KB"] = static_cast<double>(f.bytes) / 1024.0;
}

void BM_Prebuilt(benchmark::State& state, youjiyougo_prebuilt::RuleVariant variant, bool cold) {
  auto linter = youjiyougo_prebuilt::new_prebuilt_youjiyougo_linter(variant);
  if (!linter.ok()) {
    state.SkipWithError(linter.error().display_text().c_str());
    return;
  }
  run(state, *linter.value(), cold);
}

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

void BM_Decode(benchmark::State& state) {
  for (auto _ : state) {
    auto r = youjiyougo_prebuilt::decode_compiled_rules(youjiyougo_prebuilt::embedded_main_blob(), false);
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK_CAPTURE(BM_Prebuilt, jbn_cold, youjiyougo_prebuilt::RuleVariant::JBN, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RuleLanguage, standard_cold, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Prebuilt, keihyo_cold, youjiyougo_prebuilt::RuleVariant::KEIHYO, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RuleLanguage, keihyo_cold, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Prebuilt, jbn_warm, youjiyougo_prebuilt::RuleVariant::JBN, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RuleLanguage, standard_warm, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

}  // namespace
