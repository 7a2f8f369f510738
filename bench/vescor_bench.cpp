// Run by hand: build-*/bench/vescor_bench (or the dev tree's equivalent).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "mecab_dict/mecab_dict.h"
#include "vescor/dictionary_cache.h"
#include "vescor/vescor.h"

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
    for (const auto& law : fs::directory_iterator(fs::path(KOVO_TESTDATA_DIR) / "statutes")) {
      if (!law.is_directory()) continue;
      for (const auto& f : fs::directory_iterator(law.path())) {
        if (f.path().extension() != ".xml") continue;
        std::ifstream in(f.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string xml = ss.str();
        std::string text;
        bool in_tag = false;
        for (char c : xml) {
          if (c == '<') in_tag = true;
          else if (c == '>') {
            in_tag = false;
            text.push_back('\n');
          } else if (!in_tag) text.push_back(c);
        }
        std::istringstream ls(text);
        std::string line;
        while (std::getline(ls, line)) {
          const auto first = line.find_first_not_of(" \t\r");
          if (first != std::string::npos) out.push_back(line.substr(first));
        }
      }
    }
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

// The engine alone, one worker: what the lattice and best path cost.
void BM_EngineTokenize(benchmark::State& state) {
  const auto& lines = statute_lines();
  VescorWorkerHandle* w = vescor_new_worker(dictionary().handle());
  std::uint64_t tokens = 0;
  for (const auto& l : lines) vescor_tokenize(w, reinterpret_cast<const std::uint8_t*>(l.data()), l.size());
  const std::uint64_t allocs_before = g_allocations.load();
  std::uint64_t calls = 0;
  for (auto _ : state) {
    for (const auto& l : lines) {
      if (vescor_tokenize(w, reinterpret_cast<const std::uint8_t*>(l.data()), l.size()) != 0) state.SkipWithError(vescor_last_error());
      tokens += vescor_token_count(w);
      ++calls;
    }
  }
  state.counters["allocs_per_call"] = double(g_allocations.load() - allocs_before) / double(calls);
  state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
  state.counters["lines"] = double(lines.size());
  state.SetBytesProcessed(std::int64_t(state.iterations() * total_bytes()));
  vescor_free_worker(w);
}
BENCHMARK(BM_EngineTokenize)->Unit(benchmark::kMillisecond)->MinTime(3);

// The wrapper as the linters call it: tokens with shared surfaces and features.
void BM_MecabTokenizer(benchmark::State& state) {
  const auto& lines = statute_lines();
  auto tok = vescor::MecabTokenizer::from_dictionary(dictionary());
  std::uint64_t tokens = 0;
  for (const auto& l : lines) (void)tok.value()->tokenize(l);
  for (auto _ : state) {
    for (const auto& l : lines) {
      auto r = tok.value()->tokenize(l);
      tokens += r.ok() ? r.value().size() : 0;
    }
  }
  state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(state.iterations() * total_bytes()));
}
BENCHMARK(BM_MecabTokenizer)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_WordCount(benchmark::State& state) {
  const auto& lines = statute_lines();
  VescorWorkerHandle* w = vescor_new_worker(dictionary().handle());
  std::int64_t words = 0;
  for (auto _ : state) {
    for (const auto& l : lines) words += vescor_analyze_text(w, reinterpret_cast<const std::uint8_t*>(l.data()), l.size());
  }
  benchmark::DoNotOptimize(words);
  state.SetBytesProcessed(std::int64_t(state.iterations() * total_bytes()));
  vescor_free_worker(w);
}
BENCHMARK(BM_WordCount)->Unit(benchmark::kMillisecond)->MinTime(3);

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
