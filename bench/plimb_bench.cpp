// Tokens per second of the whole NLP pipeline (shared encoder, parser,
// sentencizer, entity recognizer, entity ruler) on a generated bundle of
// realistic widths: a 96-wide encoder of four 5,000-row hash tables and four
// convolution blocks, and 64-wide hidden layers in the parser and the
// recognizer. Weights are seeded random, so every transition step does the
// full arithmetic.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "fixture.h"
#include "plimb/pipeline.h"

namespace {

using namespace kovo::plimb;

struct Loaded {
  plimb_test::TempDir dir;
  LanguagePipeline pipeline;
};

Loaded& loaded() {
  static Loaded* l = [] {
    auto* out = new Loaded;
    plimb_test::PipelineFixture f;
    f.random = true;
    f.encoder.width = 96;
    f.encoder.embed_width = 96;
    f.encoder.rows = 5000;
    f.encoder.pieces = 3;
    f.encoder.depth = 4;
    f.encoder.window = 1;
    f.parser_hidden = 64;
    f.ner_hidden = 64;
    f.projection = 64;
    plimb_test::make_pipeline_bundle(f).write(out->dir.path());
    Bundle b = plimb_test::load_or_die(out->dir.path());
    auto p = load_pipeline(b, plimb_test::test_backends());
    if (!p) throw std::runtime_error(p.error().describe());
    out->pipeline = std::move(*p);
    return out;
  }();
  return *l;
}

std::string text_of(size_t tokens) {
  static const char* words[] = {"契約", "当事者", "甲", "乙", "は", "本", "業務", "委託", "料", "として",
                                "金", "1000000", "円", "を", "支払う", "東京", "大阪", "株式会社", "期間", "年"};
  std::mt19937 rng(5);
  std::string out;
  for (size_t i = 0; i < tokens; ++i) {
    if (i && i % 12 == 0) {
      out += "。 ";
      continue;
    }
    out += words[rng() % 20];
    out += ' ';
  }
  return out;
}

void BM_PipelineTokensPerSecond(benchmark::State& state) {
  LanguagePipeline& p = loaded().pipeline;
  const std::string text = text_of(static_cast<size_t>(state.range(0)));
  const size_t tokens = p.pipeline.tokenizer->tokenize(text)->size();
  for (auto _ : state) {
    auto ents = run_pipeline(p, text);
    if (!ents) state.SkipWithError(ents.error().describe().c_str());
    benchmark::DoNotOptimize(ents);
  }
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PipelineTokensPerSecond)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
