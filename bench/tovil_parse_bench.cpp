// parse_text over a whole statute: the Civil Code, the Companies Act and the
// Arbitration Act as the plain text of their articles, paragraphs and items,
// parsed as the law's own text (structure pass on) and as a foreign text
// (no law code: law names and positions only). Also the structure pass alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "halvren/hou_cd.h"
#include "statute_lines.h"
#include "tovil_core/engine.h"
#include "tovil_core/paragraph_parser.h"
#include "tovil_core/paragraph_split.h"
#include "tovil_core/parse_text.h"

namespace {

const std::filesystem::path kStatutes = std::filesystem::path(PROJECT_SOURCE_DIR) / "testdata" / "statutes";

struct Statute {
  const char* dir;
  const char* file;
  const char* law_number;
};
constexpr Statute kStatuteList[] = {
    {"minpo", "129AC0000000089.xml", "明治二十九年法律第八十九号"},
    {"kaisha-ho", "417AC0000000086.xml", "平成十七年法律第八十六号"},
    {"chusai-ho", "415AC0000000138.xml", "平成十五年法律第百三十八号"},
};

const tovil_core::EngineState& engine() {
  static const tovil_core::EngineState state = [] {
    std::ifstream in(TOVIL_JP_CONFIG_TEXT);
    std::string text;
    std::getline(in, text);
    tovil_core::EngineState s = tovil_core::new_jurisdiction_table();
    if (auto err = tovil_core::open_dictionaries(s, text, {{"JP", TOVIL_JP_DICTIONARY}})) std::abort();
    return s;
  }();
  return state;
}

const std::string& statute_text(size_t i) {
  static std::string texts[std::size(kStatuteList)];
  if (texts[i].empty()) {
    texts[i] = tovil_test::statute_lines(
        tovil_test::read_file(kStatutes / kStatuteList[i].dir / kStatuteList[i].file));
  }
  return texts[i];
}

std::string own_code(size_t i) {
  const tovil_core::Jititai& j = engine().config.jititai_list.at(0);
  auto info = tovil_core::LawDictionary::find_hatsurei(j, kStatuteList[i].law_number);
  return info ? halvren::build_hou_cd(info->hou_cd_source).value_or("") : "";
}

void run_parse(benchmark::State& state, bool own_law) {
  const auto i = static_cast<size_t>(state.range(0));
  const std::string& text = statute_text(i);
  const std::string code = own_law ? own_code(i) : "";
  size_t paragraphs = 0;
  size_t links = 0;
  for (auto _ : state) {
    tovil_core::ParseTextOptions o;
    o.text = text;
    o.jkg_style = "vertical";
    if (own_law) o.hou_cd = code;
    o.naiyo_gz_ymd = "5080401";
    auto r = tovil_core::parse_text(engine(), std::move(o));
    auto* ps = std::get_if<std::vector<tovil_core::ParagraphContent>>(&r);
    if (ps == nullptr) {
      state.SkipWithError("the parse stopped");
      return;
    }
    paragraphs = ps->size();
    links = 0;
    for (const auto& p : *ps) links += std::get<tovil_core::TextParagraph>(p).link_info_list.size();
    benchmark::DoNotOptimize(ps);
  }
  state.SetLabel(kStatuteList[i].dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["paragraphs"] = static_cast<double>(paragraphs);
  state.counters["links"] = static_cast<double>(links);
  state.counters["paragraphs_per_s"] =
      benchmark::Counter(static_cast<double>(paragraphs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseTextOwnLaw(benchmark::State& state) { run_parse(state, true); }
BENCHMARK(BM_ParseTextOwnLaw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ParseTextForeign(benchmark::State& state) { run_parse(state, false); }
BENCHMARK(BM_ParseTextForeign)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One sentence citing an article, repeated up to the size in bytes: as one
// line (a single paragraph) and as one paragraph per sentence. Time per byte
// must not grow with the size.
std::string repeated(std::string_view sentence, size_t bytes, bool lines) {
  std::string text;
  text.reserve(bytes + sentence.size() + 1);
  while (text.size() + sentence.size() <= bytes) {
    text += sentence;
    if (lines) text += '\n';
  }
  return text;
}

std::string repeated_citation(size_t bytes, bool lines) { return repeated("民法第九十条の規定により、", bytes, lines); }

void run_sized(benchmark::State& state, const std::string& text) {
  engine();  // opened outside the timing: the first run would carry it
  for (auto _ : state) {
    tovil_core::ParseTextOptions o;
    o.text = text;
    o.jkg_style = "vertical";
    o.naiyo_gz_ymd = "5080401";
    auto r = tovil_core::parse_text(engine(), std::move(o));
    if (!std::holds_alternative<std::vector<tovil_core::ParagraphContent>>(r)) {
      state.SkipWithError("the parse stopped");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // Seconds per (bytes x 1e-9): nanoseconds per byte.
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(text.size()) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseOneLongLine(benchmark::State& state) {
  run_sized(state, repeated_citation(static_cast<size_t>(state.range(0)), false));
}
BENCHMARK(BM_ParseOneLongLine)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_ParseManyLines(benchmark::State& state) {
  run_sized(state, repeated_citation(static_cast<size_t>(state.range(0)), true));
}
BENCHMARK(BM_ParseManyLines)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Kana-free lines, where a notation or a law name may run on to the line's
// end: relative references with their paragraphs and items, law names with
// unclosed parentheses, law names in a comma list, law numbers (each era name
// starts a promulgation expression that could run on to the line's end).
constexpr std::string_view kKanaFreeUnits[] = {"前条第一項第一号", "民法（", "民法，会社法,",
                                               "平成十五年法律第百三十八号（", "平成十五年十月一日政令（"};

void BM_ParseKanaFreeLine(benchmark::State& state) {
  const std::string_view unit = kKanaFreeUnits[static_cast<size_t>(state.range(0))];
  state.SetLabel(std::string(unit));
  run_sized(state, repeated(unit, static_cast<size_t>(state.range(1)), false));
}
BENCHMARK(BM_ParseKanaFreeLine)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {10 << 10, 100 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

// Lines that open with a head, repeat a unit and close with as many closings
// as units: law names nested in each other's parentheses, a chain of articles
// after one law name, chains of references to the same law, the same article
// and the same paragraph, items continued by their markers; then abbreviation
// definitions and quoted terms, where every quotation mark and scope looks
// for its partner: a law name whose parenthesis opens a definition that stays
// open to the closings at the line's end, a quoted term defined with とは,
// definitions in parentheses, and definitions followed by their uses; then
// 同令 far behind its ordinance, past many law names of another kind; last, a
// chain of provisos after one law name, and 同条 after the text's own article.
struct LineShape {
  std::string_view head;
  std::string_view unit;
  std::string_view closing;
};
constexpr LineShape kLineShapes[] = {
    {"", "民法（", "）"},
    {"民法第三条", "、第五条", ""},
    {"民法第三条、", "同法第五条、", ""},
    {"民法第三条、", "同条、", ""},
    {"民法第三条", "、同項第二号", ""},
    {"第一条　民法第三条", "、同法第五条第一項第一号イ、ロ（１）", ""},
    {"", "民法（以下「法」という。", "）"},
    {"", "「民法」とは、", ""},
    {"", "（以下「甲」という。）", ""},
    {"", "民法（以下「甲」という。）", "甲"},
    {"会社法施行令第一条", "、民法第二条", "、同令第三条"},
    {"民法第三条ただし書", "、第五条本文", ""},
    {"民法第九十条の規定により、第九十一条", "及び同条第二項", ""},
};

void BM_ParseShapedLine(benchmark::State& state) {
  const LineShape& shape = kLineShapes[static_cast<size_t>(state.range(0))];
  const auto bytes = static_cast<size_t>(state.range(1));
  std::string label = shape.head.empty() ? "" : std::string(shape.head) + " + ";
  label += std::string(shape.unit) + " x k";
  if (!shape.closing.empty()) label += " + " + std::string(shape.closing) + " x k";
  state.SetLabel(label);
  std::string text(shape.head);
  const size_t k = (bytes - shape.head.size()) / (shape.unit.size() + shape.closing.size());
  for (size_t i = 0; i < k; ++i) text += shape.unit;
  for (size_t i = 0; i < k; ++i) text += shape.closing;
  run_sized(state, text);
}
BENCHMARK(BM_ParseShapedLine)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {10 << 10, 100 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

void BM_StructurePass(benchmark::State& state) {
  const auto i = static_cast<size_t>(state.range(0));
  const std::string& text = statute_text(i);
  for (auto _ : state) {
    auto paragraphs = tovil_core::split_text_paragraphs(text);
    auto parser = tovil_core::ParagraphParser::create(engine().config.jititai_list, "JP", 0);
    parser->assign_keys(paragraphs);
    benchmark::DoNotOptimize(paragraphs);
  }
  state.SetLabel(kStatuteList[i].dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StructurePass)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
