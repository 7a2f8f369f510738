#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dravik_lint_core/segmentation.h"
#include "mecab_dict/mecab_dict.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kTargetBytes = 300 * 1024;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text content of an XML document, one element's text per line.
std::string strip_tags(const std::string& xml) {
  std::string out;
  bool in_tag = false;
  for (char c : xml) {
    if (c == '<') {
      in_tag = true;
      if (!out.empty() && out.back() != '\n') out += '\n';
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag && c != '\r') {
      out += c;
    }
  }
  return out;
}

// Japanese lines of the shared documents and statutes, about kTargetBytes.
std::vector<std::string> corpus_lines() {
  std::vector<fs::path> files;
  const fs::path root = KOVO_SHARED_DATA_DIR;
  for (const char* dir : {"documents", "statutes"}) {
    if (!fs::exists(root / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (e.is_regular_file() && (e.path().extension() == ".md" || e.path().extension() == ".xml")) {
        files.push_back(e.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  for (const fs::path& f : files) {
    std::string text = read_file(f);
    if (f.extension() == ".xml") text = strip_tags(text);
    for (std::string_view line : dravik_lint_core::split_lines(text)) {
      if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
      if (dravik_lint_core::detect_language(line) != 1) continue;
      lines.emplace_back(line);
      bytes += line.size() + 1;
      if (bytes >= kTargetBytes) return lines;
    }
  }
  return lines;
}

struct Fixture {
  std::vector<dravik_lint_core::TextLine> lines;
  std::size_t bytes = 0;
  std::unique_ptr<youjiyougo::YoujiyougoDslLinter> linter;

  Fixture() {
    auto tok = mecab_dict::load_mecab_tokenizer();
    if (!tok.ok()) return;
    for (std::string& text : corpus_lines()) {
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
