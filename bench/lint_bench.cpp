#include <benchmark/benchmark.h>

#include <cstdint>

#include "../dravik-lint/youjiyougo/prebuilt/tests/test_support.h"
#include "dravik_lint_core/segmentation.h"
#include "mecab_dict/mecab_dict.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"

namespace {

constexpr std::size_t kTargetBytes = 300 * 1024;

struct Fixture {
  std::vector<dravik_lint_core::TextLine> lines;
  std::size_t bytes = 0;
  std::unique_ptr<youjiyougo::YoujiyougoDslLinter> linter;

  Fixture() {
    auto tok = mecab_dict::load_mecab_tokenizer();
    if (!tok.ok()) return;
    // Whole files, in name order, as the figures reported so far were taken.
    for (std::string& text : youjiyougo_prebuilt::testing::corpus_lines(kTargetBytes, SIZE_MAX)) {
      auto r = tok.tokenizer->tokenize(text);
      if (!r.ok()) continue;
      bytes += text.size() + 1;
      lines.push_back(dravik_lint_core::TextLine{std::nullopt, std::move(text), std::move(r.value())});
    }
    auto built = youjiyougo::build_youjiyougo_dsl_linter(youjiyougo::standard_rule_source(),
                                                         youjiyougo::base_definitions_source());
    if (built.ok()) linter = std::move(built).value();
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void lint_all(benchmark::State& state, bool cold) {
  Fixture& f = fixture();
  if (!f.linter || f.lines.empty()) {
    state.SkipWithError("analyser dictionary or corpus missing");
    return;
  }
  static std::uint64_t round = 0;  // process-wide: a repetition must not reuse suffixes
  std::vector<dravik_lint_core::TextLine> lines = f.lines;
  if (!cold) {  // one untimed pass fills the line cache
    dravik_lint_core::LintContext ctx;
    ctx.tokenizer_name = "bench";
    for (const auto& line : lines) (void)f.linter->check_line(ctx, line);
  }
  for (auto _ : state) {
    if (cold) {
      // A fresh suffix per round keeps every line out of the line cache while
      // the tokens (and so the matching work) stay the same.
      state.PauseTiming();
      const std::string suffix = "\x01" + std::to_string(++round);
      for (std::size_t i = 0; i < lines.size(); ++i) lines[i].text = f.lines[i].text + suffix;
      state.ResumeTiming();
    }
    dravik_lint_core::LintContext ctx;
    ctx.tokenizer_name = "bench";
    for (const auto& line : lines) {
      auto s = f.linter->check_line(ctx, line);
      if (!s.ok()) state.SkipWithError("lint failed");
    }
    benchmark::DoNotOptimize(ctx.outputs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
  state.counters["lines"] = static_cast<double>(f.lines.size());
  state.counters["KB"] = static_cast<double>(f.bytes) / 1024.0;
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
