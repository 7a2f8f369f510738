// Whether a file that flips between a regular file and a link to
// /etc/passwd while it is ingested ever lets the link's target be stored.
// A flipper thread swaps the name (renames over it, so the name always
// exists) as fast as it can; the main thread ingests it again and again for the
// given time, through the notebook engine (in-memory store, dummy
// embedder) or through the similarity index job, and after each round
// looks for the target's text among the stored chunks.
//
//   ingest_flip notebook SECONDS
//   ingest_flip index SECONDS
//
// Prints the rounds run, how many of them stored the folder's own file, how
// many the target's text, and the first such round.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "doc_similarity/engine.h"
#include "doc_similarity/index_job.h"
#include "doc_similarity/jobs.h"
#include "notebook/engine.h"
#include "orvane_embed/embedder.h"
#include "orvane_rag/sdk.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "/etc/passwd";
constexpr const char* kTargetMark = "root:";  // the first line of the target

struct Flipper {
  fs::path name, regular, copy, link;
  std::atomic<bool> stop{false};
  std::thread thread;

  // The hidden names are left out of the folder walks.
  explicit Flipper(const fs::path& folder)
      : name(folder / "notes.txt"), regular(folder / ".regular"), copy(folder / ".copy"), link(folder / ".link") {
    std::ofstream(regular) << "第一条 甲は乙に対し、目的物を引き渡す。\n";
    fs::create_hard_link(regular, name);
    thread = std::thread([this] {
      while (!stop.load(std::memory_order_relaxed)) {
        std::error_code ec;
        fs::create_symlink(kTarget, link, ec);
        fs::rename(link, name, ec);
        fs::create_hard_link(regular, copy, ec);
        fs::rename(copy, name, ec);
      }
    });
  }
  ~Flipper() {
    stop = true;
    thread.join();
  }
};

constexpr const char* kOwnMark = "目的物";  // in the folder's own file

bool stored(orvane::ChunkStore& store, const char* mark) {
  auto hits = store.keyword_search(orvane::SearchScope{}, mark, 1);
  return hits && !hits.value().empty();
}

struct Tally {
  long rounds = 0, own = 0, leaked = 0, first = 0;
  void round(orvane::ChunkStore& store) {
    ++rounds;
    if (stored(store, kOwnMark)) ++own;
    if (!stored(store, kTargetMark)) return;
    ++leaked;
    if (first == 0) first = rounds;
  }
};

int run(const std::string& feature, double seconds) {
  const fs::path folder = fs::temp_directory_path() / ("kovo-ingest-flip-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  Tally tally;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  {
    Flipper flipper(folder);
    if (feature == "notebook") {
      auto engine = notebook::new_fallback_engine(std::make_shared<notebook::SharedRegistry>());
      const orvane::Uuid id = orvane::Uuid::random_v4();
      auto sdk = std::get<std::shared_ptr<orvane::Sdk>>(notebook::open_notebook_store(*engine, id));
      auto& store = *sdk->ingest_config().store;
      while (std::chrono::steady_clock::now() < end) {
        (void)notebook::ingest_notebook_source(*engine, id, flipper.name);
        tally.round(store);
        (void)store.delete_notebook(id);
      }
    } else {
      doc_similarity::DocSimilarityEngine engine;
      engine.sdk =
          orvane::SdkBuilder{}.with_embedder(std::make_shared<orvane::DummyEmbedder>(8)).with_memory_store().build().value();
      auto& store = *engine.sdk->ingest_config().store;
      while (std::chrono::steady_clock::now() < end) {
        doc_similarity::JobRegistry jobs;
        const std::string job = *jobs.start_job(doc_similarity::JobKind::Index, 1);
        doc_similarity::index_local_folders({folder.string()}, engine, jobs, job, {"txt"});
        tally.round(store);
        (void)store.delete_notebook(engine.sdk->notebook_id());
      }
    }
  }
  fs::remove_all(folder);
  std::printf("%s: %ld rounds in %.0f s; the folder's file stored in %ld, the link's target in %ld (first in round %ld)\n",
              feature.c_str(), tally.rounds, seconds, tally.own, tally.leaked, tally.first);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "notebook") == 0 || std::strcmp(argv[1], "index") == 0))
    return run(argv[1], std::atof(argv[2]));
  std::fprintf(stderr, "usage: ingest_flip notebook|index SECONDS\n");
  return 2;
}
