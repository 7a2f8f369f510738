// The Japanese law dictionary built from data/japanese-law-list: build time of
// each index variant, open time (header, digests and full validation), the
// in-memory trie's build time, and law-name walks from every character of
// the whole Companies Act (the share of a parse that finds law names), and
// the law-citation pass (titles, law numbers, abbreviation notes) over it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tovil_core/dictionary_builder.h"
#include "tovil_core/dictionary_v2.h"
#include "tovil_core/engine.h"
#include "tovil_core/hou_nm_parser.h"
#include "tovil_core/law_list.h"
#include "tovil_core/law_name_trie.h"

namespace {

// The root of the source tree, given at build time; every data path is resolved from it.
const std::filesystem::path kRoot = PROJECT_SOURCE_DIR;

const tovil_core::LawListRead& law_list() {
  // Read once and shared, so later benchmarks leave the read out of their timing.
  static const tovil_core::LawListRead list = tovil_core::read_japanese_law_list(kRoot / "data" / "japanese-law-list");
  return list;
}

tovil_core::NameIndexMode mode_of(int64_t v) {
  // Maps the benchmark argument: 0 gives None, 1 gives V1, and any other value gives V2.
  return v == 0 ? tovil_core::NameIndexMode::None : v == 1 ? tovil_core::NameIndexMode::V1 : tovil_core::NameIndexMode::V2;
}

// Produces the dictionary image for one index mode during setup, outside any timed loop.
std::string built(int64_t mode) {
  tovil_core::DictionaryBuildOptions opt;
  opt.name_index = mode_of(mode);
  return tovil_core::build_dictionary(law_list().laws, opt).value();
}

void BM_ReadLawList(benchmark::State& state) {
  // Unlike the cached list, this reads the whole list from disk on every pass.
  for (auto _ : state) benchmark::DoNotOptimize(tovil_core::read_japanese_law_list(kRoot / "data" / "japanese-law-list"));
}
BENCHMARK(BM_ReadLawList)->Unit(benchmark::kMillisecond);

void BM_BuildDictionary(benchmark::State& state) {
  tovil_core::DictionaryBuildOptions opt;
  opt.name_index = mode_of(state.range(0));
  const std::vector<tovil_core::Hourei>& laws = law_list().laws;  // read once, outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(tovil_core::build_dictionary(laws, opt));
}
BENCHMARK(BM_BuildDictionary)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_OpenDictionary(benchmark::State& state) {
  const std::string bytes = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tovil_core::DictionaryV2::open_bytes(bytes));
  // Throughput is counted against the size of the dictionary image being opened.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_OpenDictionary)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_BuildLawNameTrie(benchmark::State& state) {
  // The trie is always built from the image without a name index (mode 0).
  auto image = tovil_core::DictionaryV2::open_bytes(built(0)).value();
  tovil_core::DictionaryView view = image->view().value();
  for (auto _ : state) {
    auto trie = tovil_core::build_law_name_trie(view, std::nullopt);
    // Called inside the loop, so building the root table counts toward the time.
    trie.value().build_root_table();
    benchmark::DoNotOptimize(trie);
  }
}
BENCHMARK(BM_BuildLawNameTrie)->Unit(benchmark::kMillisecond);

std::vector<std::string> statute_sentences() {
  std::ifstream in(kRoot / "testdata" / "statutes" / "kaisha-ho" / "417AC0000000086.xml", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<std::string> out;
  // Captures only tag-free text between Sentence tags; a sentence holding nested markup does not
  // match and is left out.
  static const std::regex kSentence("<Sentence[^>]*>([^<]*)</Sentence>");
  for (std::sregex_iterator it(text.begin(), text.end(), kSentence), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// Walks from every character of every sentence of the Companies Act.
void BM_WalkWholeStatute(benchmark::State& state) {
  static const std::vector<std::string> sentences = statute_sentences();
  // The argument picks the name-index mode of the dictionary the walks read from.
  auto image = tovil_core::DictionaryV2::open_bytes(built(state.range(0))).value();
  tovil_core::DictionaryView view = image->view().value();
  auto trie = tovil_core::build_law_name_trie(view, std::nullopt);
  trie.value().build_root_table();
  tovil_core::LawNameSource src{&trie.value(), &view, nullptr};
  int64_t bytes = 0;
  for (const std::string& s : sentences) bytes += static_cast<int64_t>(s.size());
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& s : sentences) {
      uint64_t index = 0;
      // index counts characters, not bytes, so each walk starts at a character position; for
      // example, 9 bytes of three 3-byte characters give walks at 0, 1 and 2.
      for (size_t b = 0; b < s.size(); ++b) {
        // Continuation bytes are skipped, so index advances once per UTF-8 character.
        if ((static_cast<uint8_t>(s[b]) & 0xC0) == 0x80) continue;
        found += tovil_core::match_law_name_at(src, s, index++).has_value();
      }
    }
    benchmark::DoNotOptimize(found);
  }
  // Bytes per pass is the total sentence length, counted once before timing.
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WalkWholeStatute)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The law-citation pass over every sentence of the Companies Act, each
// sentence a paragraph of its own, against the version-2 dictionary.
void BM_ParseHouNamesWholeStatute(benchmark::State& state) {
  static const std::vector<std::string> sentences = statute_sentences();
  tovil_core::Config config;
  config.jtt_cd = "JP";
  tovil_core::Jititai jp;
  jp.jtt_cd = "JP";
  // The parser is built from the law list's kind list, which the jurisdiction entry also carries.
  jp.hou_sbt_list = law_list().hou_sbt_list;
  jp.image = tovil_core::DictionaryV2::open_bytes(built(2)).value();
  jp.hatsurei_parser =
      std::make_shared<const halvren::HatsureiParser>(tovil_core::build_hatsurei_parser(jp.hou_sbt_list));
  config.jititai_list.push_back(std::move(jp));
  tovil_core::LawNameContext ctx = tovil_core::new_law_name_context(config);
  // Set once, before timing, so every pass parses with the same context value.
  ctx.naiyo_gz_ymd = 5081217;
  int64_t bytes = 0;
  for (const std::string& s : sentences) bytes += static_cast<int64_t>(s.size());
  for (auto _ : state) {
    size_t records = 0;
    for (const std::string& s : sentences) {
      // Cleared before each sentence, so names cited earlier do not carry over and each sentence
      // is parsed as a paragraph of its own.
      ctx.cited_names.clear();
      records += tovil_core::parse_hou_names(ctx, s, std::nullopt).records.size();
    }
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParseHouNamesWholeStatute)->Unit(benchmark::kMillisecond);

}  // namespace
