/*
 * Times a three-rule prh linter over text of 64 KiB, 256 KiB and 1 MiB, given either as one long
 * line or as one line per sentence. It also times converting byte spans to character spans along
 * one long line. Both benchmarks repeat one fixed sentence until the byte target is reached. Their
 * throughput uses range(0) rather than the slightly larger real size.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/linter.h"
#include "prh_lint/prh_linter.h"

namespace {

// Thirty-six three-byte characters, so 108 bytes per sentence.
constexpr std::string_view kSentence = "甲は、乙に対し、本契約に基づく債務を第三条の定めるところにより履行する。";

std::string text_of(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += kSentence;
  return text;
}

// Range(0): bytes; Range(1): 1 for one line, 0 for lines of one sentence.
std::vector<dravik_lint_core::TextLine> lines_of(const benchmark::State& state) {
  const std::string text = text_of(static_cast<std::size_t>(state.range(0)));
  std::vector<dravik_lint_core::TextLine> lines;
  if (state.range(1) == 1) {
    lines.push_back(dravik_lint_core::TextLine{std::nullopt, text, {}});
    return lines;
  }
  // The text is whole sentences, so each substr is exactly one sentence and none is cut short.
  for (std::size_t at = 0; at < text.size(); at += kSentence.size()) {
    lines.push_back(dravik_lint_core::TextLine{std::nullopt, text.substr(at, kSentence.size()), {}});
  }
  return lines;
}

void BM_PrhCheck(benchmark::State& state) {
  std::vector<prh_lint::ProofreadItem> rules(3);
  rules[0].expected = "けいやく";
  rules[0].patterns = {"契約"};
  rules[1].expected = "X";
  rules[1].patterns = {"/第([一二三四五六七八九十]+)条/"};
  rules[2].expected = "Y";
  // The sentence has no ASCII digits, so this rule never matches; the second rule finds 第三条 in
  // every sentence.
  rules[2].patterns = {"/[0-9]+個/"};
  auto built = prh_lint::build_prh_lint(std::move(rules));
  if (!built.ok()) {
    state.SkipWithError(built.error().display_text().c_str());
    return;
  }
  const auto lines = lines_of(state);
  for (auto _ : state) {
    // A fresh context for each pass keeps the findings from piling up across iterations.
    dravik_lint_core::LintContext ctx;
    built.value()->reset();
    for (const auto& line : lines) (void)built.value()->check_line(ctx, line);
    benchmark::DoNotOptimize(ctx);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// One span per sentence of a single line, as the linters convert findings.
void BM_SpanConversion(benchmark::State& state) {
  const std::string text = text_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Building the converter over the whole text is timed too. Each convert asks for the span from
    // a sentence start to three bytes later, one character here.
    dravik_lint_core::CharSpanConverter chars(text);
    for (std::size_t at = 0; at + kSentence.size() <= text.size(); at += kSentence.size()) {
      benchmark::DoNotOptimize(chars.convert({0, at, at + 3}, 0));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// ArgsProduct gives six runs: each size split into sentences (0) and as one line (1).
BENCHMARK(BM_PrhCheck)->ArgsProduct({{64 << 10, 256 << 10, 1 << 20}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpanConversion)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
