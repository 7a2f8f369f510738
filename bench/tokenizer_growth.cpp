// Time and peak memory when the model folder's tokenizer.json has a
// normalizer that doubles "の" STEPS times over (a Sequence of Replace
// steps): one search of a short query, or the similarity index job over a
// folder of five short files, with the static engine on an in-memory store.
// One case per process, since the figure is the process's peak resident set.
//
//   tokenizer_growth search STEPS
//   tokenizer_growth index STEPS
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "doc_similarity/engine.h"
#include "doc_similarity/index_job.h"
#include "doc_similarity/jobs.h"
#include "orvane_embed_static_jp/static_embedder.h"
#include "orvane_embed_testing/model_writer.h"
#include "orvane_rag/sdk.h"

namespace {

namespace fs = std::filesystem;

long peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

constexpr const char* kQuery = "甲乙の契約の解除の通知の件";
const std::vector<std::string> kVocab = {"[UNK]", "契約", "の", "解除", "賃金", "支払"};

std::shared_ptr<orvane::Sdk> open_sdk(const fs::path& work, int steps) {
  const fs::path model = work / "model";
  orvane::testing::write_wordlevel_tokenizer(model / "tokenizer.json", kVocab, R"({"type":"WhitespaceSplit"})",
                                             orvane::testing::doubling_normalizer("の", steps));
  std::vector<float> rows;
  for (std::size_t i = 0; i < kVocab.size() * 8; ++i) rows.push_back(static_cast<float>(i % 7) - 3.0f);
  orvane::testing::write_safetensors(model / "model.safetensors", {{"embedding.weight", {kVocab.size(), 8}, rows}});
  auto engine = orvane::StaticJpEmbedder::load(model);
  if (!engine) {
    std::printf("load: %s\n", engine.error().show().c_str());
    return nullptr;
  }
  auto sdk = orvane::SdkBuilder{}.with_embedder(engine.value()).with_memory_store().build();
  if (!sdk) {
    std::printf("sdk: %s\n", sdk.error().show().c_str());
    return nullptr;
  }
  return sdk.value();
}

int search(const fs::path& work, int steps) {
  auto sdk = open_sdk(work, steps);
  if (!sdk) return 1;
  const auto start = std::chrono::steady_clock::now();
  auto hits = sdk->search(kQuery, 5, std::nullopt);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("search at %d steps: %s; %.2f s, peak %ld MiB\n", steps,
              hits ? (std::to_string(hits.value().size()) + " hits").c_str() : hits.error().show().c_str(), secs,
              peak_mib());
  return 0;
}

int index(const fs::path& work, int steps) {
  auto sdk = open_sdk(work, steps);
  if (!sdk) return 1;
  const fs::path folder = work / "files";
  fs::create_directories(folder);
  // Paragraphs long enough to be chunks of their own; the second of three
  // starts with the query, which has "の" in it four times.
  auto paragraph = [](std::string text, const std::string& sentence) {
    while (text.size() < 900) text += sentence;
    return text + "\n\n";
  };
  for (int i = 0; i < 5; ++i) {
    std::ofstream out(folder / ("file" + std::to_string(i) + ".txt"));
    out << paragraph("第" + std::to_string(i) + "条 ", "賃金は毎月末日に支払う。")
        << paragraph(std::string(kQuery) + "。", "契約は書面により解除することができる。")
        << paragraph("", "本契約は締結日から効力を生ずる。");
  }
  doc_similarity::DocSimilarityEngine engine;
  engine.sdk = sdk;
  doc_similarity::JobRegistry jobs;
  const std::string id = *jobs.start_job(doc_similarity::JobKind::Index, 1);
  const auto start = std::chrono::steady_clock::now();
  doc_similarity::index_local_folders({folder.string()}, engine, jobs, id, {"txt"});
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto job = *jobs.job_snapshot(id);
  std::printf("index at %d steps: ingested %llu, failed %llu, chunks %llu; %.2f s, peak %ld MiB\n", steps,
              static_cast<unsigned long long>(job.progress.ingested),
              static_cast<unsigned long long>(job.progress.failed),
              static_cast<unsigned long long>(job.progress.total_chunks), secs, peak_mib());
  for (const std::string& e : job.progress.errors) std::printf("  error: %s\n", e.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const fs::path work = fs::temp_directory_path() / ("tokenizer-growth-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const int steps = std::atoi(argv[2]);
    int rc = 2;
    if (std::strcmp(argv[1], "search") == 0) rc = search(work, steps);
    if (std::strcmp(argv[1], "index") == 0) rc = index(work, steps);
    fs::remove_all(work);
    if (rc != 2) return rc;
  }
  std::fprintf(stderr, "usage: tokenizer_growth search STEPS | index STEPS\n");
  return 2;
}
