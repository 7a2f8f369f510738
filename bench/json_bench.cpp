// Decoding throughput of request bodies: the record decoder (straight into the
// struct) beside RapidJSON's DOM parse and nlohmann::json::parse of the same
// bytes. Bodies are built from the Japanese documents in the shared data
// folder (a fixed phrase list when it is missing), about 4 MB each:
//   - a lint request: {"lintId": ..., "texts": [paragraph, ...]}
//   - a nested document: {"documentId": ..., "paragraphs": [{..., "runs": [...]}]}
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../kovo-server/src/routes/lint/check_request.h"
#include "common/json/record.h"

namespace {

using kovo_server::LintCheckRequest;

// Run, Paragraph and DocumentRequest describe the nested document body; the json_record overload
// for each, chosen by its Tag, gives the decoder and to_json its JSON keys.
struct Run {
  std::string text;
  bool bold = false;
  std::optional<double> font_size;
};
// The static record is built on the first call and returned by reference afterwards; "bold" is
// marked defaulted(), while "fontSize" is a plain field over an optional.
const kovo::json::Record<Run>& json_record(kovo::json::Tag<Run>) {
  using kovo::json::field;
  static const kovo::json::Record<Run> r("Run", {
      field<&Run::text>("text"),
      field<&Run::bold>("bold").defaulted(),
      field<&Run::font_size>("fontSize"),
  });
  return r;
}

struct Paragraph {
  std::string para_id;
  std::string text;
  uint32_t level = 0;
  std::optional<std::string> style;
  std::vector<Run> runs;
};
// The same pattern for Paragraph: "level" and "runs" are marked defaulted(), the runs being
// decoded through the Run record above.
const kovo::json::Record<Paragraph>& json_record(kovo::json::Tag<Paragraph>) {
  using kovo::json::field;
  static const kovo::json::Record<Paragraph> r("Paragraph", {
      field<&Paragraph::para_id>("paraId"),
      field<&Paragraph::text>("text"),
      field<&Paragraph::level>("level").defaulted(),
      field<&Paragraph::style>("style"),
      field<&Paragraph::runs>("runs").defaulted(),
  });
  return r;
}

struct DocumentRequest {
  std::string document_id;
  std::vector<Paragraph> paragraphs;
};
// The top-level record of the nested body; neither of its fields is marked defaulted().
const kovo::json::Record<DocumentRequest>& json_record(kovo::json::Tag<DocumentRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<DocumentRequest> r("DocumentRequest", {
      field<&DocumentRequest::document_id>("documentId"),
      field<&DocumentRequest::paragraphs>("paragraphs"),
  });
  return r;
}

// 4 << 20 is 4,194,304 bytes, the size each body-building loop stops at or just past, by its own
// estimate.
constexpr size_t kTargetBytes = 4 << 20;

// Collects every line longer than 20 bytes from the .md files under the documents folder; sorting
// the paths keeps the order, and so the bodies, the same between runs.
std::vector<std::string> source_paragraphs() {
  std::vector<std::string> out;
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(KOVO_TESTDATA_DIR) / "documents";
  std::vector<std::filesystem::path> files;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".md") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      // The 20-byte floor drops blank lines and very short ones, about six Japanese characters or
      // fewer.
      if (line.size() > 20) out.push_back(line);
    }
  }
  // The fixed phrases keep the list non-empty, which the i % paras.size() steps of both body
  // builders need.
  if (out.empty()) {
    out = {"第1条（目的）本契約は、甲が乙に対し「業務」を委託し、乙がこれを受託することに関して必要な事項を定める。",
           "乙は、善良なる管理者の注意をもって本件業務を遂行し、甲の指示に従うものとする。",
           "前項の規定にかかわらず、甲及び乙は、書面による合意により本契約の内容を変更することができる。\n"
           "ただし、第三者の権利を害することはできない。"};
  }
  return out;
}

// Built on first call: paragraphs repeat cyclically until the estimated size reaches kTargetBytes,
// then the request is written once with to_json.
const std::string& lint_body() {
  static const std::string body = [] {
    std::vector<std::string> paras = source_paragraphs();
    LintCheckRequest req{"bench-lint-0001", {}};
    size_t bytes = 0;
    for (size_t i = 0; bytes < kTargetBytes; ++i) {
      req.texts.push_back(paras[i % paras.size()]);
      // The 4 bytes estimate each item's quotes and comma; escapes such as \n in a paragraph are
      // not counted.
      bytes += req.texts.back().size() + 4;
    }
    return kovo::json::to_json(req);
  }();
  return body;
}

const std::string& document_body() {
  static const std::string body = [] {
    std::vector<std::string> paras = source_paragraphs();
    DocumentRequest req{"doc-3F2A", {}};
    size_t bytes = 0;
    for (size_t i = 0; bytes < kTargetBytes; ++i) {
      Paragraph p;
      char id[16];
      // Prints i times a fixed multiplier, reduced modulo 0xFFFFFFFF, as eight upper-case hex
      // digits; for example, i = 1 gives 9E3779B1, and ids repeat exactly between runs.
      std::snprintf(id, sizeof id, "%08zX", i * 2654435761u % 0xFFFFFFFF);
      p.para_id = id;
      p.text = paras[i % paras.size()];
      // level cycles through 0 to 3, and every third paragraph gets a style; for example, i = 3
      // gets level 3 and "Heading3".
      p.level = static_cast<uint32_t>(i % 4);
      if (i % 3 == 0) p.style = "Heading" + std::to_string(i % 4);
      // Starts at the byte midpoint and moves forward past UTF-8 continuation bytes, so neither
      // run splits a character; with three-byte characters, a 93-byte text starts at 46 and moves
      // to 48.
      size_t cut = p.text.size() / 2;
      while (cut < p.text.size() && (static_cast<unsigned char>(p.text[cut]) & 0xC0) == 0x80) ++cut;
      // The first run has a font size and is never bold; the second is bold on even i and has no
      // font size.
      p.runs.push_back(Run{p.text.substr(0, cut), false, 10.5});
      p.runs.push_back(Run{p.text.substr(cut), i % 2 == 0, std::nullopt});
      // Each paragraph's text appears twice, once whole and once across its runs, plus 120 bytes
      // estimated for keys, id and numbers.
      bytes += p.text.size() * 2 + 120;
      req.paragraphs.push_back(std::move(p));
    }
    return kovo::json::to_json(req);
  }();
  return body;
}

// Decodes straight into T; a failed decode marks the run as skipped with the decoder's detail
// text.
template <class T>
void decode_records(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    kovo::json::Result<T> r = kovo::json::decode<T>(body);
    if (!r.ok()) state.SkipWithError(r.error().detail().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// Decodes the same bytes into a generic Value tree, for comparison with decoding into the record.
void decode_tree(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    auto r = kovo::json::decode<kovo::json::Value>(body);
    if (!r.ok()) state.SkipWithError(r.error().detail().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// Flags is fixed at compile time; kParseValidateEncodingFlag adds the UTF-8 check that
// kParseDefaultFlags leaves out.
template <unsigned Flags>
void rapidjson_dom(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<Flags>(body.data(), body.size());
    if (d.HasParseError()) state.SkipWithError("rapidjson parse error");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// No error check here: nlohmann::json::parse throws on malformed input.
void nlohmann_parse(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// Each body is built by its first call here, before the helper's timed loop starts, and is then
// shared by every later benchmark on it.
void BM_LintRequest_KovoRecord(benchmark::State& s) { decode_records<LintCheckRequest>(s, lint_body()); }
void BM_LintRequest_KovoValueTree(benchmark::State& s) { decode_tree(s, lint_body()); }
void BM_LintRequest_RapidJsonDom(benchmark::State& s) { rapidjson_dom<rapidjson::kParseDefaultFlags>(s, lint_body()); }
void BM_LintRequest_RapidJsonDomUtf8Checked(benchmark::State& s) { rapidjson_dom<rapidjson::kParseValidateEncodingFlag>(s, lint_body()); }
void BM_LintRequest_Nlohmann(benchmark::State& s) { nlohmann_parse(s, lint_body()); }
void BM_Document_KovoRecord(benchmark::State& s) { decode_records<DocumentRequest>(s, document_body()); }
void BM_Document_KovoValueTree(benchmark::State& s) { decode_tree(s, document_body()); }
void BM_Document_RapidJsonDom(benchmark::State& s) { rapidjson_dom<rapidjson::kParseDefaultFlags>(s, document_body()); }
void BM_Document_RapidJsonDomUtf8Checked(benchmark::State& s) { rapidjson_dom<rapidjson::kParseValidateEncodingFlag>(s, document_body()); }
void BM_Document_Nlohmann(benchmark::State& s) { nlohmann_parse(s, document_body()); }

// Measures writing only: the body is decoded once before the loop, and the throughput counts the
// bytes actually written.
void BM_Document_KovoWrite(benchmark::State& state) {
  DocumentRequest req = *kovo::json::decode<DocumentRequest>(document_body());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = kovo::json::to_json(req);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

BENCHMARK(BM_LintRequest_KovoRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintRequest_KovoValueTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintRequest_RapidJsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintRequest_RapidJsonDomUtf8Checked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintRequest_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document_KovoRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document_KovoValueTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document_RapidJsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document_RapidJsonDomUtf8Checked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document_KovoWrite)->Unit(benchmark::kMillisecond);

}  // namespace
