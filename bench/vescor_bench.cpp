// Run by hand: build-*/bench/vescor_bench (or the dev tree's equivalent).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "mecab_dict/mecab_dict.h"
#include "statute_text.h"
#include "vescor/dictionary_cache.h"
#include "vescor/analyser.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counts every allocation so the benchmark can show that a warm worker makes none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

// Lines of law text: every statute's XML with the tags removed.
const std::vector<std::string>& statute_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    for (auto& [name, law] : mecab_dict::testing::statutes_by_name(fs::path(KOVO_TESTDATA_DIR) / "statutes"))
      out.insert(out.end(), law.begin(), law.end());
    return out;
  }();
  return lines;
}

std::size_t total_bytes() {
  std::size_t n = 0;
  for (const auto& l : statute_lines()) n += l.size();
  return n;
}

const fs::path& bench_cache_dir() {
  static const fs::path dir = fs::temp_directory_path() / "vescor_bench" / "Kovo" / "dict-cache";
  return dir;
}

vescor::SharedDictionary& dictionary() {
  static vescor::SharedDictionary d = [] {
    auto r = vescor::load_cached_dictionary(mecab_dict::embedded_dictionary(), bench_cache_dir());
    if (!r.ok()) {
      std::fprintf(stderr, "%s\n", r.error().display_text().c_str());
      std::abort();
    }
    return r.value();
  }();
  return d;
}

// Figures of the run recorded in bench/vescor_baseline.tsv ("name<TAB>value"
// lines); each benchmark reports its own figure over the recorded one.
double baseline(const std::string& name) {
  std::ifstream in(fs::path(KOVO_SOURCE_DIR) / "bench" / "vescor_baseline.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab != std::string::npos && line.substr(0, tab) == name) return std::atof(line.c_str() + tab + 1);
  }
  return 0;
}

void report_against_baseline(benchmark::State& state, const std::string& name, double now) {
  state.counters[name] = now;
  if (const double before = baseline(name); before > 0) state.counters[name + "_vs_baseline"] = now / before;
}

double peak_resident_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// The engine alone, one worker: what the lattice and best path cost.
void BM_EngineTokenize(benchmark::State& state) {
  const auto& lines = statute_lines();
  vescor::Worker w(*dictionary().engine());
  std::uint64_t tokens = 0;
  for (const auto& l : lines) (void)w.tokenize(l);
  const std::uint64_t allocs_before = g_allocations.load();
  std::uint64_t calls = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const auto& l : lines) {
      const auto r = w.tokenize(l);
      if (!r) state.SkipWithError(r.error().text().c_str());
      tokens += w.tokens().size();
      ++calls;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["allocs_per_call"] = double(g_allocations.load() - allocs_before) / double(calls);
  state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
  state.counters["lines"] = double(lines.size());
  state.SetBytesProcessed(std::int64_t(state.iterations() * total_bytes()));
  report_against_baseline(state, "engine_MB/s", double(state.iterations() * total_bytes()) / 1e6 / seconds);
}
BENCHMARK(BM_EngineTokenize)->Unit(benchmark::kMillisecond)->MinTime(3);

// The wrapper as the linters call it: tokens with shared surfaces and features.
void BM_MecabTokenizer(benchmark::State& state) {
  const auto& lines = statute_lines();
  auto tok = vescor::MecabTokenizer::from_dictionary(dictionary());
  std::uint64_t tokens = 0;
  for (const auto& l : lines) (void)tok.value()->tokenize(l);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const auto& l : lines) {
      auto r = tok.value()->tokenize(l);
      tokens += r.ok() ? r.value().size() : 0;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(state.iterations() * total_bytes()));
  report_against_baseline(state, "tokenizer_MB/s", double(state.iterations() * total_bytes()) / 1e6 / seconds);
}
BENCHMARK(BM_MecabTokenizer)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_WordCount(benchmark::State& state) {
  const auto& lines = statute_lines();
  vescor::Worker w(*dictionary().engine());
  std::int64_t words = 0;
  for (auto _ : state) {
    for (const auto& l : lines) words += w.count_words(l);
  }
  benchmark::DoNotOptimize(words);
  state.SetBytesProcessed(std::int64_t(state.iterations() * total_bytes()));
}
BENCHMARK(BM_WordCount)->Unit(benchmark::kMillisecond)->MinTime(3);

// The child run of BM_PeakResident: a process that loads the dictionary the
// way the server does and tokenizes the statutes once, one law at a time (so
// what it holds is the analyser's, not the whole corpus's text), then
// prints its peak resident size. It runs before main, so the benchmark
// library never starts.
[[maybe_unused]] const bool g_resident_child = [] {
  const char* flag = std::getenv("KOVO_VESCOR_RESIDENT_CHILD");
  if (flag == nullptr || std::string(flag) != "1") return false;
  const bool detail = std::getenv("KOVO_VESCOR_RESIDENT_DETAIL") != nullptr;
  auto show = [&](const char* stage) {
    if (!detail) return;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("Rss", 0) == 0 || line.rfind("VmHWM", 0) == 0) std::fprintf(stderr, "%s %s\n", stage, line.c_str());
  };
  mecab_dict::LoadedTokenizer tok = mecab_dict::load_mecab_tokenizer_in(bench_cache_dir());
  if (!tok.ok()) std::_Exit(2);
  show("loaded:");
  std::vector<fs::path> files;
  for (const auto& law : fs::directory_iterator(fs::path(KOVO_TESTDATA_DIR) / "statutes"))
    if (law.is_directory())
      for (const auto& f : fs::directory_iterator(law.path()))
        if (f.path().extension() == ".xml") files.push_back(f.path());
  std::sort(files.begin(), files.end());
  std::size_t tokens = 0, bytes = 0;
  for (const auto& f : files) {
    for (const auto& l : mecab_dict::testing::statute_lines(f)) {
      bytes += l.size();
      auto r = tok.tokenizer->tokenize(l);
      if (r.ok()) tokens += r.value().size();
    }
  }
  show("analysed:");
  std::printf("%.1f %zu %zu\n", peak_resident_mib(), tokens, bytes);
  std::fflush(stdout);
  std::_Exit(0);
}();

// Peak resident memory of a fresh process that loads the dictionary from the
// cache file and analyses the statutes (the text itself included).
void BM_PeakResident(benchmark::State& state) {
  dictionary();  // the cache file exists before the child maps it
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  double mib = 0;
  for (auto _ : state) {
    const std::string cmd = "KOVO_VESCOR_RESIDENT_CHILD=1 '" + self + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr || std::fscanf(p, "%lf", &mib) != 1) state.SkipWithError("the child run failed");
    if (p != nullptr) ::pclose(p);
  }
  report_against_baseline(state, "peak_resident_MiB", mib);
}
BENCHMARK(BM_PeakResident)->Unit(benchmark::kMillisecond)->Iterations(1);

// Start-up with a cache file present: name hash, size and content check, map, load.
void BM_LoadFromCache(benchmark::State& state) {
  dictionary();
  for (auto _ : state) {
    auto r = vescor::load_cached_dictionary(mecab_dict::embedded_dictionary(), bench_cache_dir());
    if (!r.ok()) state.SkipWithError(r.error().display_text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_LoadFromCache)->Unit(benchmark::kMillisecond)->MinTime(2);

// Mapping and loading alone, without the content check.
void BM_MapAndLoad(benchmark::State& state) {
  dictionary();
  const std::string path =
      (bench_cache_dir() / vescor::dictionary_cache_file_name(mecab_dict::embedded_dictionary())).string();
  for (auto _ : state) {
    auto r = vescor::SharedDictionary::open(path);
    if (!r.ok()) state.SkipWithError(r.error().display_text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MapAndLoad)->Unit(benchmark::kMillisecond)->MinTime(2);

// First start: the cache file written from the embedded zstd frame.
void BM_BuildFromEmbeddedBlob(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "vescor_bench_build" / "Kovo" / "dict-cache";
  for (auto _ : state) {
    auto r = vescor::materialize_dictionary(mecab_dict::embedded_dictionary(), dir, true);
    if (!r.ok()) state.SkipWithError(r.error().display_text().c_str());
  }
  fs::remove_all(dir.parent_path().parent_path());
}
BENCHMARK(BM_BuildFromEmbeddedBlob)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
