// Whole-document parse of the Companies Act (one text) against an
// incremental sync of the same document in chunks of 20 paragraphs after a
// change to one paragraph (a patch of one chunk). The incremental run reports
// the ratio whole / incremental as the counter "whole_over_incremental".
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "statute_lines.h"
#include "tovil_session/store.h"

namespace {

const std::filesystem::path kRoot = PROJECT_SOURCE_DIR;
const std::filesystem::path kData = TOVIL_DATA_DIR;
constexpr size_t kParagraphsPerChunk = 20;
constexpr const char* kHouCd = "417AC0000000086";

// Reads the whole file as binary; a file that cannot be opened yields an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Blank lines are dropped, so each paragraph is one non-empty line.
std::vector<std::string> statute_paragraphs() {
  std::vector<std::string> out;
  std::istringstream lines(tovil_test::statute_lines(slurp(kRoot / "testdata" / "statutes" / "kaisha-ho" / "417AC0000000086.xml")));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

tovil_session::TovilSessionStore& store() {
  // Built once per process. It copies the dictionary into a temporary folder, writes a config file
  // that embeds JP.config.txt, and opens the store from that file; an initialization error is
  // rethrown as runtime_error.
  static std::unique_ptr<tovil_session::TovilSessionStore> s = [] {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tovil-incremental-bench";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kData / "JP.vxqd", dir / "JP.vxqd", std::filesystem::copy_options::overwrite_existing);
    std::string config = slurp(kData / "JP.config.txt");
    while (!config.empty() && (config.back() == '\n' || config.back() == '\r')) config.pop_back();
    std::ofstream(dir / "vxq_config.json") << R"({"config":")" << config
                                          << R"(","jititai_list":[{"jtt_cd":"JP","hourei_json_list":[]}]})";
    auto r = tovil_session::initialize_tovil((dir / "vxq_config.json").string());
    if (auto* e = std::get_if<std::string>(&r)) throw std::runtime_error(*e);
    return std::move(std::get<std::unique_ptr<tovil_session::TovilSessionStore>>(r));
  }();
  return *s;
}

// Joins the half-open range [first, last) with newlines between paragraphs and none at the end;
// first equal to last gives an empty string.
std::string join(const std::vector<std::string>& paragraphs, size_t first, size_t last) {
  std::string out;
  for (size_t i = first; i < last; ++i) {
    if (i > first) out += '\n';
    out += paragraphs[i];
  }
  return out;
}

// Argument 1: the document names its own law (the structure pass runs on
// every call); 0: a plain document.
std::optional<std::string> law_code(const benchmark::State& state) {
  return state.range(0) != 0 ? std::optional<std::string>(kHouCd) : std::nullopt;
}

double whole_parse_seconds(const std::string& text, const std::optional<std::string>& hou_cd) {
  const auto start = std::chrono::steady_clock::now();
  // Each parse goes through the shared store's parser, with no other options set.
  auto r = tovil_session::tovil_parse(store().parser(), text, std::nullopt, hou_cd, std::string("5080401"));
  benchmark::DoNotOptimize(r);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WholeDocumentParse(benchmark::State& state) {
  const std::vector<std::string> paragraphs = statute_paragraphs();
  const std::string text = join(paragraphs, 0, paragraphs.size());
  // Google Benchmark times the whole call; the seconds it returns go unused here.
  for (auto _ : state) whole_parse_seconds(text, law_code(state));
  state.counters["paragraphs"] = static_cast<double>(paragraphs.size());
}
BENCHMARK(BM_WholeDocumentParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_IncrementalSyncOneParagraph(benchmark::State& state) {
  std::vector<std::string> paragraphs = statute_paragraphs();
  std::vector<tovil_core::ChunkInput> chunks;
  std::vector<uint64_t> versions;
  // Each chunk, named c0, c1 and so on, holds 20 paragraphs, and the last holds the remainder; for
  // example, 1,050 paragraphs give 53 chunks, the last with 10.
  for (size_t i = 0; i < paragraphs.size(); i += kParagraphsPerChunk) {
    chunks.push_back({"c" + std::to_string(chunks.size()), join(paragraphs, i, std::min(i + kParagraphsPerChunk, paragraphs.size()))});
    versions.push_back(1);
  }
  const tovil_session::TovilSendOptions options{std::nullopt, law_code(state), std::string("5080401")};
  // The middle chunk is the one patched on every pass.
  const size_t target = chunks.size() / 2;
  const std::string original = chunks[target].text;
  // Google Benchmark calls this more than once: a fresh session each time.
  static int run = 0;
  const std::string session = "bench-" + std::to_string(++run);
  // The first full snapshot, at revision 1, fills the session that the patches build on.
  auto first = tovil_session::sync_full_snapshot(store(), session, 1, std::nullopt, chunks, versions, options);
  if (std::holds_alternative<tovil_session::TovilSyncError>(first)) {
    state.SkipWithError(std::get<tovil_session::TovilSyncError>(first).message.c_str());
    return;
  }
  double whole = 0;
  // The average of five whole parses, taken outside the timed loop, is the numerator of the ratio.
  for (int i = 0; i < 5; ++i) whole += whole_parse_seconds(join(paragraphs, 0, paragraphs.size()), law_code(state)) / 5;
  uint64_t revision = 1;
  double spent = 0;
  uint64_t reparsed = 0;
  for (auto _ : state) {
    // Alternate one word of one paragraph of the middle chunk.
    const std::string text = (revision % 2 == 1) ? original + "。" : original;
    const auto start = std::chrono::steady_clock::now();
    // Sends the chunk as revision+1 on top of revision, naming the target chunk's index and id,
    // with the total chunk count unchanged.
    auto r = tovil_session::sync_patch(store(), session, revision + 1, revision,
                                       {{target, chunks[target].id, text, revision + 1}}, chunks.size(), options);
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (auto* e = std::get_if<tovil_session::TovilSyncError>(&r)) {
      state.SkipWithError(e->message.c_str());
      return;
    }
    reparsed += std::get<tovil_session::TovilSyncOutcome>(r).stats.reparsed_chunks;
    ++revision;
  }
  // Uses the manual clock around each sync alone; for example, 0.5 s whole against 0.01 s per sync
  // reports 50.
  const double per_sync = spent / static_cast<double>(state.iterations());
  state.counters["chunks"] = static_cast<double>(chunks.size());
  state.counters["reparsed_per_sync"] = static_cast<double>(reparsed) / static_cast<double>(state.iterations());
  state.counters["whole_over_incremental"] = whole / per_sync;
}
BENCHMARK(BM_IncrementalSyncOneParagraph)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
