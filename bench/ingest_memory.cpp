// Peak memory of ingesting hostile source files: one file through the
// notebook engine (in-memory store, dummy embedder), a folder through the
// notebook folder route's engine step and through the similarity index job,
// or one file ingested by several threads at once, as that many requests
// would.
// Linked with the server's allocator. One case per process, since the
// figure is the process's peak resident set
// (bench/ingest_memory.sh runs them all over files that
// bench/make_hostile_sources.py writes).
//
//   ingest_memory file PATH
//   ingest_memory notebook-folder FOLDER
//   ingest_memory index-folder FOLDER
//   ingest_memory concurrent COUNT PATH
#include <mimalloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "doc_similarity/engine.h"
#include "doc_similarity/index_job.h"
#include "doc_similarity/jobs.h"
#include "notebook/engine.h"
#include "orvane_embed/embedder.h"
#include "orvane_ingest/ingest_slots.h"
#include "orvane_rag/sdk.h"

namespace {

long peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

std::string outcome_text(const notebook::EngineResult<notebook::IngestOutcome>& outcome) {
  if (const auto* error = std::get_if<notebook::NotebookEngineError>(&outcome)) return "error: " + error->show();
  const auto& ok = std::get<notebook::IngestOutcome>(outcome);
  return std::to_string(ok.chunks) + " chunks";
}

int one_file(const char* path) {
  auto engine = notebook::new_fallback_engine(std::make_shared<notebook::SharedRegistry>());
  auto outcome = notebook::ingest_notebook_source(*engine, orvane::Uuid::random_v4(), path);
  std::printf("%s: %s; peak %ld MiB\n", path, outcome_text(outcome).c_str(), peak_mib());
  return 0;
}

int notebook_folder(const char* folder) {
  auto engine = notebook::new_fallback_engine(std::make_shared<notebook::SharedRegistry>());
  auto result = notebook::ingest_notebook_folder(*engine, orvane::Uuid::random_v4(), folder);
  if (const auto* error = std::get_if<notebook::NotebookEngineError>(&result)) {
    std::printf("%s: %s\n", folder, error->show().c_str());
  } else {
    for (const auto& [file, outcome] : std::get<notebook::FolderIngest>(result).files)
      std::printf("  %s: %s\n", file.c_str(), outcome_text(outcome).c_str());
  }
  std::printf("notebook folder %s: peak %ld MiB\n", folder, peak_mib());
  return 0;
}

int index_folder(const char* folder) {
  doc_similarity::DocSimilarityEngine engine;
  auto sdk = orvane::SdkBuilder{}.with_embedder(std::make_shared<orvane::DummyEmbedder>(8)).with_memory_store().build();
  if (!sdk) {
    std::printf("sdk: %s\n", sdk.error().show().c_str());
    return 1;
  }
  engine.sdk = sdk.value();
  doc_similarity::JobRegistry jobs;
  const std::string id = *jobs.start_job(doc_similarity::JobKind::Index, 1);
  doc_similarity::index_local_folders({folder}, engine, jobs, id, {"docx", "xlsx", "pptx", "md", "txt"});
  const auto job = *jobs.job_snapshot(id);
  std::printf("index job: ingested %llu, failed %llu, chunks %llu\n",
              static_cast<unsigned long long>(job.progress.ingested),
              static_cast<unsigned long long>(job.progress.failed),
              static_cast<unsigned long long>(job.progress.total_chunks));
  for (const std::string& e : job.progress.errors) std::printf("  error: %s\n", e.c_str());
  std::printf("index folder %s: peak %ld MiB\n", folder, peak_mib());
  return 0;
}

int concurrent(const char* count_text, const char* path) {
  const int count = std::atoi(count_text);
  if (count < 1) return 2;
  auto engine = notebook::new_fallback_engine(std::make_shared<notebook::SharedRegistry>());
  std::vector<std::string> outcomes(static_cast<std::size_t>(count));
  std::vector<std::thread> ingests;
  for (int i = 0; i < count; ++i)
    ingests.emplace_back([&, i] {
      outcomes[static_cast<std::size_t>(i)] =
          outcome_text(notebook::ingest_notebook_source(*engine, orvane::Uuid::random_v4(), path));
    });
  for (auto& t : ingests) t.join();
  for (const std::string& outcome : outcomes) std::printf("  %s\n", outcome.c_str());
  std::printf("%d ingests of %s at once; peak %ld MiB\n", count, path, peak_mib());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The server's allocator as its main sets it up: freed pages are kept a
  // second, and each ingested file's are handed back when it ends.
  mi_option_set(mi_option_decommit_delay, 1000);
  orvane::set_after_ingest_hook([] {
    mi_option_set(mi_option_decommit_delay, 0);
    mi_collect(true);
    mi_option_set(mi_option_decommit_delay, 1000);
  });
  if (argc == 3 && std::strcmp(argv[1], "file") == 0) return one_file(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "notebook-folder") == 0) return notebook_folder(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "index-folder") == 0) return index_folder(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "concurrent") == 0) return concurrent(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: ingest_memory file PATH | notebook-folder FOLDER | index-folder FOLDER | concurrent COUNT PATH\n");
  return 2;
}
