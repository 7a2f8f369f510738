// What the line-check benchmarks share: real Japanese lines of the shared
// documents and statutes, analysed once, and a timed pass of one linter's
// line hook over them, cold (every line new to the line caches) or warm
// (every line already cached).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../dravik-lint/youjiyougo/prebuilt/tests/test_support.h"
#include "dravik_lint_core/linter.h"
#include "dravik_lint_core/segmentation.h"

namespace line_lint_bench {

struct LineCorpus {
  std::vector<dravik_lint_core::TextLine> lines;
  std::size_t bytes = 0;
};

// About `limit` bytes of lines, at most `per_file` of each file; empty when
// the analyser dictionary is missing.
inline LineCorpus analysed_corpus(std::size_t limit, std::size_t per_file) {
  LineCorpus corpus;
  if (!youjiyougo_prebuilt::testing::analyser().ok()) return corpus;
  for (std::string& text : youjiyougo_prebuilt::testing::corpus_lines(limit, per_file)) {
    corpus.bytes += text.size() + 1;
    auto tokens = youjiyougo_prebuilt::testing::analyse(text);
    corpus.lines.push_back(dravik_lint_core::TextLine{std::nullopt, std::move(text), std::move(tokens)});
  }
  return corpus;
}

inline void run_line_hook(benchmark::State& state, dravik_lint_core::Linter& linter, const LineCorpus& corpus,
                          bool cold) {
  if (corpus.lines.empty()) {
    state.SkipWithError("analyser dictionary or corpus missing");
    return;
  }
  static std::uint64_t round = 0;  // process-wide: a repetition must not reuse suffixes
  std::vector<dravik_lint_core::TextLine> lines = corpus.lines;
  if (!cold) {  // one untimed pass fills the line cache
    dravik_lint_core::LintContext ctx;
    ctx.tokenizer_name = "bench";
    for (const auto& line : lines) (void)linter.check_line(ctx, line);
  }
  for (auto _ : state) {
    if (cold) {
      // A fresh suffix per round keeps every line out of the line cache while
      // the tokens (and so the matching work) stay the same.
      state.PauseTiming();
      const std::string suffix = "\x01" + std::to_string(++round);
      for (std::size_t i = 0; i < lines.size(); ++i) lines[i].text = corpus.lines[i].text + suffix;
      state.ResumeTiming();
    }
    dravik_lint_core::LintContext ctx;
    ctx.tokenizer_name = "bench";
    for (const auto& line : lines) {
      if (!linter.check_line(ctx, line).ok()) state.SkipWithError("lint failed");
    }
    benchmark::DoNotOptimize(ctx.outputs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * corpus.lines.size()));
  state.counters["lines"] = static_cast<double>(corpus.lines.size());
  state.counters["KB"] = static_cast<double>(corpus.bytes) / 1024.0;
}

}  // namespace line_lint_bench
