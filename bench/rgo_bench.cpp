// Folder search over a generated tree of 10,000 files (text files and Word
// documents), with the data-parallel pool limited to 1 and to 8 threads.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tbb/global_control.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "rgo/search.h"

namespace {

namespace fs = std::filesystem;

// The 10,000 files are spread evenly over 100 folders by f % kFolders, 100 per folder.
constexpr int kFiles = 10'000;
constexpr int kFolders = 100;

std::string make_docx(const std::string& document_xml) {
  zip_error_t error;
  zip_error_init(&error);
  // zip_source_keep keeps the buffer source alive after zip_close, which writes the finished
  // archive into it; it is then reopened and read back into a string.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip");
  zip_file_add(archive, "word/document.xml",
               zip_source_buffer(archive, document_xml.data(), document_xml.size(), 0), 0);
  zip_close(archive);
  std::string out;
  zip_source_open(buffer);
  char chunk[8192];
  zip_int64_t n;
  while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

// Paragraphs of contract-like text; one file in seven holds the pattern
// broken over two paragraphs.
std::string paragraph(int file, int i) {
  return "第" + std::to_string(i + 1) + "条 甲及び乙は、本件業務の遂行にあたり、相互に協力するものとする。"
         "Clause " + std::to_string(file) + "." + std::to_string(i);
}

// mkdtemp makes a unique directory. Every fifth file is a .docx and the rest are .txt. Every
// seventh file holds the query split over two paragraphs, so 1,429 of 10,000 hit: for example,
// f=35 is a matching docx and f=7 a matching text file.
class Tree {
 public:
  Tree() {
    std::string templ = (fs::temp_directory_path() / "rgo-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    root_ = templ;
    for (int f = 0; f < kFiles; ++f) {
      const fs::path folder = root_ / ("folder" + std::to_string(f % kFolders));
      fs::create_directories(folder);
      const bool hit = f % 7 == 0;
      if (f % 5 == 0) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document><w:body>";
        for (int i = 0; i < 40; ++i) xml += "<w:p><w:r><w:t>" + paragraph(f, i) + "</w:t></w:r></w:p>";
        if (hit) xml += "<w:p><w:r><w:t>秘密保持</w:t></w:r></w:p><w:p><w:r><w:t>契約書</w:t></w:r></w:p>";
        xml += "</w:body></w:document>";
        std::ofstream(folder / ("doc" + std::to_string(f) + ".docx"), std::ios::binary) << make_docx(xml);
      } else {
        std::string text;
        for (int i = 0; i < 40; ++i) text += paragraph(f, i) + "\r\n";
        if (hit) text += "秘密保持\r\n契約書\r\n";
        std::ofstream(folder / ("note" + std::to_string(f) + ".txt"), std::ios::binary) << text;
      }
    }
  }
  ~Tree() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing if removal fails.
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

const Tree& tree() {
  // Built on first use and shared by both benchmarks, so the tree is written only once.
  static const Tree instance;
  return instance;
}

void BM_SearchTenThousandFiles(benchmark::State& state) {
  const fs::path root = tree().root();
  // Caps TBB parallelism for as long as this object lives, which is this benchmark run.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(state.range(0)));
  rgo::SearchOptions options;
  options.max_depth = 2;
  options.extensions = {"docx", "txt"};
  options.skip_hidden = true;
  std::atomic<bool> cancel{false};
  std::size_t hits = 0;
  for (auto _ : state) {
    auto result = rgo::search_folders("秘密保持契約書", {root}, options, cancel);
    // std::get throws if the result holds the other alternative.
    const auto& outcome = std::get<rgo::SearchOutcome>(result);
    hits = 0;
    for (const auto& m : outcome.matches) hits += m.first_match ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.counters["files"] = kFiles;
  state.counters["hits"] = static_cast<double>(hits);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
// Real time, because work on pool threads would not show in the main thread's CPU time.
BENCHMARK(BM_SearchTenThousandFiles)->Arg(1)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The serial part: the walk over the same tree with a kind that selects no
// file, so nothing is read.
void BM_WalkOnly(benchmark::State& state) {
  const fs::path root = tree().root();
  rgo::SearchOptions options;
  options.max_depth = 2;
  // No file in the tree has this extension, so only the directory walk runs.
  options.extensions = {"pptx"};
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    auto result = rgo::search_folders("x", {root}, options, cancel);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
