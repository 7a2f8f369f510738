// Numbering detection over a generated contract with mixed numbering: the
// detection of every paragraph text on its own, and the whole parse (with
// detection, implicit first paragraphs, scopes and indent groups) of the same
// contract as Flat OPC. Sizes 1,000 to 50,000 paragraphs show the growth.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "numbering_detection.h"
#include "ooxml_parser/parse.h"

namespace {

// Keep freed memory in the process between iterations, as a long-running
// server does, so the figures measure the parser rather than page faults.
const bool g_keep_heap = [] {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

const char* const kKana[] = {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ"};
const char* const kKanji[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};

// A contract: articles with numbered paragraphs, items of several kinds,
// measurements and references, supplementary provisions and an annex.
std::vector<std::string> contract_texts(int count) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(count));
  int article = 0;
  while (static_cast<int>(out.size()) < count) {
    const int a = ++article;
    if (static_cast<int>(out.size()) > count * 9 / 10 && a % 50 == 0) out.push_back("附則");
    out.push_back("第" + std::to_string(a) + "条（定義）");
    out.push_back("本契約において用いる用語は、第" + std::to_string(a) + "条から第" + std::to_string(a + 2) +
                  "条までに定めるところによる。");
    out.push_back("2 前項の規定にかかわらず、重量1.5kgを超えるものは除く。");
    out.push_back("(" + std::to_string(a % 9 + 1) + ") 売主は買主に通知する。");
    out.push_back("(" + std::string(kKana[a % 10]) + ") 甲は乙に対し報告する。");
    out.push_back(std::string(kKanji[a % 10]) + " 品目の一覧");
    out.push_back("第" + std::to_string(a) + "条の2 経過措置");
    out.push_back("Article " + std::to_string(a % 999 + 1) + ". Scope");
    out.push_back("2.5");
    out.push_back("ii. 補足事項");
  }
  out.resize(static_cast<size_t>(count));
  return out;
}

void BM_DetectTexts(benchmark::State& state) {
  const auto texts = contract_texts(static_cast<int>(state.range(0)));
  const auto& table = ooxml_parser::numbering_pattern_table();
  for (auto _ : state) {
    ooxml_parser::MarkerContext context;
    size_t found = 0;
    for (const std::string& t : texts) found += ooxml_parser::detect_numbering(table, t, context, false).has_value();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DetectTexts)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

void BM_ParseContract(benchmark::State& state) {
  std::string body;
  for (const std::string& t : contract_texts(static_cast<int>(state.range(0)))) {
    body += "<w:p><w:r><w:t xml:space=\"preserve\">" + xml_escape(t) + "</w:t></w:r></w:p>";
  }
  const std::string package =
      "<pkg:package xmlns:pkg=\"http://schemas.microsoft.com/office/2006/xmlPackage\">"
      "<pkg:part pkg:name=\"/word/document.xml\"><pkg:xmlData><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
      body + "</w:body></w:document></pkg:xmlData></pkg:part></pkg:package>";
  size_t groups = 0;
  for (auto _ : state) {
    auto parsed = ooxml_parser::parse_ooxml_package(package, {});
    if (!parsed.ok()) {
      state.SkipWithError(parsed.error.c_str());
      return;
    }
    groups = parsed.document->indent_groups.size();
    benchmark::DoNotOptimize(groups);
  }
  state.counters["indent_groups"] = static_cast<double>(groups);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseContract)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
