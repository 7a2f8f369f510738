// Events on hot paths: a filtered-out event must cost next to nothing.
#include <benchmark/benchmark.h>

#include "common/log/filter.h"
#include "common/log/log.h"
#include "common/log/span.h"

namespace {

void setup_default() {
  kovo::log::install_filter(kovo::log::Filter::defaults());
  kovo::log::set_line_writer([](std::string_view line) { benchmark::DoNotOptimize(line.data()); });
}

// Below every directive's level: rejected by the first check.
void BM_DebugEventFilteredOut(benchmark::State& state) {
  setup_default();
  for (auto _ : state) kovo::log::event(kovo::log::Level::Debug, "dravik_lint_core::store", "token", {{"i", "1"}});
}
BENCHMARK(BM_DebugEventFilteredOut);

// At a passing level but of a silenced target: one directive match.
void BM_SilencedTargetFilteredOut(benchmark::State& state) {
  setup_default();
  for (auto _ : state) kovo::log::event(kovo::log::Level::Info, "dravik_lint_core::store", "token", {{"i", "1"}});
}
BENCHMARK(BM_SilencedTargetFilteredOut);

// A written line (formatting; the writer discards it).
void BM_EventFormatted(benchmark::State& state) {
  setup_default();
  for (auto _ : state) {
    kovo::log::event(kovo::log::Level::Info, "kovo_server::routes::lint", "lint/check started",
                     {{"lint_id", "abc"}, {"text_count", "3"}});
  }
}
BENCHMARK(BM_EventFormatted);

void BM_SpanOpenEnterEnd(benchmark::State& state) {
  setup_default();
  for (auto _ : state) {
    auto span = kovo::log::Span::open(kovo::log::Level::Info, "kovo_server::trace_layer", "http.request",
                                      {{"otel.name", "POST /lint/check"}, {"otel.kind", "server", true}});
    kovo::log::SpanScope scope(span);
    span.end();
  }
}
BENCHMARK(BM_SpanOpenEnterEnd);

}  // namespace
