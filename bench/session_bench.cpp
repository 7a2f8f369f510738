/*
 * Benchmarks document session sync, applying patches alone, chunking and parsing, all over one
 * generated 10,000-paragraph contract. document_xml builds that document once and every benchmark
 * reuses it unchanged. Paragraph ids are eight hex digits of i+1, and Replace patches use them to
 * find their paragraph. BM_PatchSync stores a snapshot at revision 1, then each iteration patches
 * on top of the revision before, so the revision counter must advance in step with the store.
 * BM_ApplyPatchOnly, BM_SnapshotSync and BM_ParseOnly each time a single stage of that sync for
 * comparison.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "document_session/session_store.h"
#include "docx_chunker/chunk.h"
#include "ooxml_parser/parse.h"

namespace {

constexpr int kParagraphs = 10'000;

std::string para_id(int i) {
  char buf[16];
  // For example, i=5000 gives 00001389.
  std::snprintf(buf, sizeof buf, "%08X", i + 1);
  return buf;
}

std::string paragraph(int i, const std::string& text) {
  return "<w:p w14:paraId=\"" + para_id(i) + "\"><w:pPr><w:jc w:val=\"both\"/></w:pPr><w:r><w:t>" + text +
         "</w:t></w:r></w:p>";
}

// Captions, article headings and body lines in the proportions of a long
// contract: five paragraphs per article.
std::string contract_text(int i) {
  // Five indices per article, with the fifth an empty paragraph. For example, i=7 is article 2,
  // case 2.
  const int article = i / 5 + 1;
  switch (i % 5) {
    case 0: return "（第" + std::to_string(article) + "条の目的）";
    case 1: return "第" + std::to_string(article) + "条　甲及び乙は、本契約に定めるところにより誠実に履行する。";
    case 2: return "(1) 甲は、乙に対し、別紙に定める業務を委託し、乙はこれを受託する。";
    case 3: return "(2) 乙は、善良な管理者の注意をもって本業務を遂行するものとする。";
    default: return "";
  }
}

const std::string& document_xml() {
  static const std::string xml = [] {
    std::string out =
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"><w:body>";
    for (int i = 0; i < kParagraphs; ++i) out += paragraph(i, contract_text(i));
    out += "</w:body></w:document>";
    return out;
  }();
  return xml;
}

void BM_PatchSync(benchmark::State& state) {
  document_session::DocumentSessionStore store;
  uint64_t revision = 1;
  // No base revision plus the full XML makes this a snapshot at revision 1.
  auto first = document_session::sync_document_session(store, "bench", revision, std::nullopt, document_xml(), {});
  if (!first.ok()) state.SkipWithError("snapshot failed");
  // The middle paragraph, so locating it scans about half the body.
  const int target = kParagraphs / 2;
  for (auto _ : state) {
    std::vector<document_session::SessionPatch> patches{
        document_session::Replace{para_id(target), paragraph(target, "改訂 " + std::to_string(revision))}};
    // The base is the stored revision and there is no XML, so only the patch is sent.
    auto r = document_session::sync_document_session(store, "bench", revision + 1, revision, std::nullopt,
                                                     std::move(patches));
    if (!r.ok()) state.SkipWithError("patch sync failed");
    // Advanced every iteration so the next patch's base matches the revision just stored.
    ++revision;
    if (r.ok()) {
      state.counters["paragraphs"] = double(r->document.paragraphs.size());
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document_xml().size()));
}
BENCHMARK(BM_PatchSync)->Unit(benchmark::kMillisecond);

// The text work alone: locating the paragraph (a scan to the body end) and
// rebuilding the text, without the parse.
void BM_ApplyPatchOnly(benchmark::State& state) {
  const int target = kParagraphs / 2;
  const std::vector<document_session::SessionPatch> patches{
      document_session::Replace{para_id(target), paragraph(target, "改訂")}};
  for (auto _ : state) {
    // Patches the same unchanged XML each time, so every iteration does the same work.
    auto r = document_session::apply_patches(document_xml(), patches);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document_xml().size()));
}
BENCHMARK(BM_ApplyPatchOnly)->Unit(benchmark::kMillisecond);

void BM_SnapshotSync(benchmark::State& state) {
  document_session::DocumentSessionStore store;
  uint64_t revision = 0;
  for (auto _ : state) {
    // Every iteration stores a new full snapshot under the same session name.
    auto r = document_session::sync_document_session(store, "bench", ++revision, std::nullopt, document_xml(), {});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SnapshotSync)->Unit(benchmark::kMillisecond);

void BM_ChunkDocument(benchmark::State& state) {
  // Parsed once, outside the loop, so only chunk_document is timed.
  auto parsed = ooxml_parser::parse_ooxml_package(document_xml(), {});
  if (!parsed.ok()) {
    state.SkipWithError("parse failed");
    return;
  }
  std::size_t chunks = 0;
  for (auto _ : state) {
    auto out = docx_chunker::chunk_document(*parsed.document, {});
    chunks = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["chunks"] = double(chunks);
  state.counters["paragraphs"] = double(parsed.document->paragraphs.size());
}
BENCHMARK(BM_ChunkDocument)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The parse alone, for comparison with the syncs above.
void BM_ParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = ooxml_parser::parse_ooxml_package(document_xml(), {});
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace
