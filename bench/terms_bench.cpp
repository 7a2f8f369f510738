// Throughput of the term checks' building blocks:
//   AC/*          the notation-variant automaton over real contract text
//   LawName/*     building the checker from the carried index, rebuilding the
//                 index from its titles, and spelling look-ups
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kovo_ac/automaton.h"
#include "law_name_lint/checker.h"
#include "word_lint/notation_variant_lists.h"

namespace {

// A few hundred KB of Japanese contract and work-rule text, repeated to 400 KB.
const std::string& contract_text() {
  // Runs only once, on first use. It joins every .md file under the tree, then repeats the whole
  // until the result reaches at least 400 KiB; for example, 150 KiB of files gives three copies,
  // 450 KiB. The empty check stops an endless loop when no file was read.
  static const std::string text = [] {
    std::string all;
    const std::filesystem::path root = std::filesystem::path(KOVO_TESTDATA_DIR) / "documents";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.path().extension() != ".md") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      all += s.str();
    }
    std::string out;
    while (!all.empty() && out.size() < 400 * 1024) out += all;
    return out;
  }();
  return text;
}

// Keeps each word once, in first-seen order, even when several variant entries list it, so the
// automaton gets a set of distinct patterns.
std::vector<std::string_view> variant_words() {
  std::vector<std::string_view> words;
  for (const auto& e : word_lint::japanese_notation_variants()) {
    for (std::string_view w : e.words) {
      if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
    }
  }
  return words;
}

void AC_Build(benchmark::State& state) {
  const std::vector<std::string_view> words = variant_words();
  for (auto _ : state) {
    auto r = kovo::ac::Automaton::build(std::span<const std::string_view>(words), kovo::ac::MatchKind::Standard);
    benchmark::DoNotOptimize(r.ok());
  }
  // The timed builds are discarded, so one more build outside the loop supplies the counters.
  auto r = kovo::ac::Automaton::build(std::span<const std::string_view>(words), kovo::ac::MatchKind::Standard);
  state.counters["patterns"] = double(words.size());
  state.counters["states"] = double(r.value().state_count());
  state.counters["bytes"] = double(r.value().memory_bytes());
}
BENCHMARK(AC_Build)->Unit(benchmark::kMicrosecond);

void AC_Match(benchmark::State& state, kovo::ac::MatchKind kind) {
  const std::vector<std::string_view> words = variant_words();
  auto built = kovo::ac::Automaton::build(std::span<const std::string_view>(words), kind);
  const kovo::ac::Automaton& a = built.value();
  const std::string& text = contract_text();
  std::size_t matches = 0;
  for (auto _ : state) {
    // The counter grows over every pass, not just one.
    a.for_each_match(text, [&](const kovo::ac::Match&) { ++matches; });
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  // Total matches divided by passes gives the average per pass of the 400 KiB text.
  state.counters["matches_per_pass"] = double(matches) / double(state.iterations());
}
BENCHMARK_CAPTURE(AC_Match, standard, kovo::ac::MatchKind::Standard)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AC_Match, leftmost_longest, kovo::ac::MatchKind::LeftmostLongest)->Unit(benchmark::kMillisecond);

// Heap bytes in use (glibc), so that memory kept by the allocator after a
// free does not blur the figure.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

void LawName_BuildChecker(benchmark::State& state) {
  double grown = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    law_name_lint::CheckerResult r = law_name_lint::build_law_name_checker();
    // Measured while r is still alive, so it is the heap the built checker holds; only the last
    // pass's figure is kept.
    grown = double(heap_in_use()) - double(before);
    benchmark::DoNotOptimize(r.ok());
  }
  const law_name_lint::LawNameData d = law_name_lint::embedded_law_name_data();
  state.counters["compressed_bytes"] = double(d.compressed_index.size());
  state.counters["heap_bytes_held"] = grown;
}
BENCHMARK(LawName_BuildChecker)->Unit(benchmark::kMillisecond);

const law_name_lint::LawNameChecker& checker() {
  // Allocated on first call and never freed, so the checker and the titles borrowed from it stay
  // valid for the whole process.
  static law_name_lint::LawNameChecker* c = new law_name_lint::LawNameChecker(law_name_lint::build_law_name_checker().value());
  return *c;
}

// A large pattern set with a wide alphabet: every law title.
void AC_BuildLawTitles(benchmark::State& state) {
  const std::vector<std::string>& titles = checker().lookup().index().word_list;
  // The views borrow from the checker's word list, which lives for the process.
  const std::vector<std::string_view> views(titles.begin(), titles.end());
  for (auto _ : state) {
    auto r = kovo::ac::Automaton::build(std::span<const std::string_view>(views), kovo::ac::MatchKind::Standard);
    benchmark::DoNotOptimize(r.ok());
  }
  auto r = kovo::ac::Automaton::build(std::span<const std::string_view>(views), kovo::ac::MatchKind::Standard);
  state.counters["patterns"] = double(views.size());
  state.counters["states"] = double(r.value().state_count());
  state.counters["bytes"] = double(r.value().memory_bytes());
}
BENCHMARK(AC_BuildLawTitles)->Unit(benchmark::kMillisecond);

void LawName_BuildIndexFromTitles(benchmark::State& state) {
  const std::vector<std::string>& titles = checker().lookup().index().word_list;
  for (auto _ : state) {
    law_name_lint::LawNameSpellingIndex x = law_name_lint::build_spelling_index(titles);
    benchmark::DoNotOptimize(x.deletes.size());
  }
  state.counters["titles"] = double(titles.size());
  // Read from the checker's own index, not from the indexes rebuilt in the loop.
  state.counters["delete_keys"] = double(checker().lookup().index().deletes.size());
}
BENCHMARK(LawName_BuildIndexFromTitles)->Unit(benchmark::kMillisecond);

void LawName_Lookup(benchmark::State& state) {
  // Real titles with one character replaced, at the distance the check uses.
  const std::vector<std::string>& titles = checker().lookup().index().word_list;
  std::vector<std::pair<std::string, std::int64_t>> phrases;
  // The step of size/200 samples about 200 titles; for example, 10,000 titles give a step of 50
  // and 200 phrases.
  for (std::size_t i = 0; i < titles.size(); i += titles.size() / 200) {
    std::string t = titles[i];
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), before the title is
    // altered.
    const std::size_t chars = std::count_if(t.begin(), t.end(), [](char c) { return (c & 0xC0) != 0x80; });
    // A title of six or more bytes whose first byte leads a multi-byte sequence has its first
    // three bytes replaced by a three-byte character.
    if (t.size() >= 6 && (unsigned char)t[0] >= 0xE0) t.replace(0, 3, "誤");
    // The distance grows with length: under 8 characters gives 1, 8 to 14 gives 2, and more gives
    // 3; for example, a 10-character title is looked up at distance 2.
    phrases.push_back({t, chars < 8 ? 1 : chars <= 14 ? 2 : 3});
  }
  std::size_t found = 0;
  for (auto _ : state) {
    // Every phrase is looked up on each pass; found only keeps the results from being optimized
    // away.
    for (const auto& [p, d] : phrases) found += checker().lookup().lookup_closest(p, d).size();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(phrases.size()));
  benchmark::DoNotOptimize(found);
}
BENCHMARK(LawName_Lookup)->Unit(benchmark::kMillisecond);

}  // namespace
