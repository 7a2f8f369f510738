// Parse time and peak heap of generated Word documents of 1,000, 10,000 and
// 50,000 paragraphs, as Flat OPC, with and without styled runs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <expat.h>

#include <chrono>

#include "kovo_zip/archive.h"
#include "ooxml_parser/json_form.h"
#include "ooxml_parser/parse.h"

namespace {

// g_live is the bytes now held, counted by the usable size malloc reports rather than the size
// asked for. g_peak is the highest g_live since a benchmark last reset it. g_total only grows, so
// the difference between two reads is everything allocated in between, freed or not.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_total{0};

// Adds a new block to all three counters and ignores null. The compare_exchange_weak loop reloads
// peak whenever it fails, so it ends once this thread stores its level or sees one at least as
// high. For example, with peak 100 and now 120 it stores 120; with now 90 it does nothing.
void note_alloc(void* p) {
  if (p == nullptr) return;
  g_total.fetch_add(static_cast<int64_t>(malloc_usable_size(p)));
  // fetch_add returns the value from before the add, so the size is added again to get the level
  // after this allocation.
  const int64_t now = g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// The replacement operators pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
  // A zero-byte request is raised to one byte so that each call gets its own non-null block. A
  // failed malloc throws std::bad_alloc, as operator new must, and nothing is counted.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The usable size is read before free, while the block is still valid, so exactly what
  // note_alloc added is taken off.
  g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
// The sized form ignores its size and goes through the unsized one, so both forms subtract the
// usable size and not the requested size.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

// A long-running server keeps its heap; without this glibc hands every large
// block back to the kernel after each iteration and the figures measure page
// faults instead of the parser.
const bool g_keep_heap = [] {
  // Runs once during static initialization, before any benchmark. Blocks under 1 << 30 bytes (1
  // GiB) then come from the heap rather than mmap, and free trims nothing below that size.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

// Spliced into the root element of each part, so that both the w: elements and w14:paraId resolve
// under namespace processing.
const char* const kNs =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";

// The paraId is i+1 in eight uppercase hex digits, so i=25 gives 0000001A. Each paragraph has two
// runs around a bookmark. Every tenth paragraph is a numbered Heading1, every seventh adds an
// inserted run, and every ninth adds a tab and Latin text. Index 0 gets all three.
std::string paragraph(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(i + 1));
  std::string p = std::string("<w:p w14:paraId=\"") + id + "\">";
  if (i % 10 == 0) {
    p += "<w:pPr><w:pStyle w:val=\"Heading1\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>";
  }
  p += "<w:r><w:rPr><w:rFonts w:eastAsia=\"MS Mincho\"/><w:sz w:val=\"21\"/></w:rPr>"
       "<w:t>第" + std::to_string(i) + "条　本契約に基づく甲及び乙の権利義務は、</w:t></w:r>"
       "<w:bookmarkStart w:id=\"1\" w:name=\"b\"/><w:r><w:t xml:space=\"preserve\">次のとおりとする。 </w:t></w:r>"
       "<w:bookmarkEnd w:id=\"1\"/>";
  // Inserted runs are counted because run() sets include_revisions.
  if (i % 7 == 0) p += "<w:ins w:author=\"A\" w:date=\"2024-01-01T00:00:00Z\"><w:r><w:t>追加</w:t></w:r></w:ins>";
  if (i % 9 == 0) p += "<w:r><w:tab/><w:t>English text 123</w:t></w:r>";
  p += "</w:p>";
  return p;
}

// Word writes a style for every built-in one in use and often a few hundred
// in all; each here has the properties both readers of the styles look at.
std::string extra_styles(int count) {
  // Style S<i> is based on S<i-1>, and S0 on Heading1, so lookups walk a chain up to count long.
  // The left indent cycles through 0 to 1470 in steps of 210; for example, S9 gets 210.
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string id = "S" + std::to_string(i);
    out += "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"" + id + "\"><w:name w:val=\"Style " + id +
           "\"/><w:basedOn w:val=\"" + (i == 0 ? std::string("Heading1") : "S" + std::to_string(i - 1)) +
           "\"/><w:qFormat/><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"
           "<w:ind w:left=\"" + std::to_string(210 * (i % 8)) + "\" w:hanging=\"210\"/></w:pPr><w:rPr>"
           "<w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\"/><w:sz w:val=\"22\"/>"
           "<w:color w:val=\"1F3864\"/></w:rPr></w:style>";
  }
  return out;
}

std::string make_package(int paragraphs, int style_count = 0) {
  std::string body;
  // Reserves about 520 bytes per paragraph as an estimate, so the body rarely reallocates while it
  // grows.
  body.reserve(static_cast<size_t>(paragraphs) * 520);
  for (int i = 0; i < paragraphs; ++i) {
    // Indices 25, 75, 125 and so on open a two-cell table holding paragraphs i and i+1. The ++i
    // below skips i+1 so that no paraId is written twice.
    if (i % 50 == 25) {
      body += "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr><w:tc>" + paragraph(i) + "</w:tc><w:tc>" +
              paragraph(i + 1) + "</w:tc></w:tr></w:tbl>";
      ++i;
      continue;
    }
    body += paragraph(i);
  }
  // A single level-0 decimal list with numId 1. Both the Heading1 paragraphs and every extra style
  // refer to it.
  const std::string numbering =
      std::string("<w:numbering") + kNs +
      "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"第%1章\"/><w:pPr><w:ind w:left=\"420\" w:hanging=\"420\"/></w:pPr></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
  const std::string styles =
      std::string("<w:styles") + kNs +
      "><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"20\"/></w:rPr></w:rPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:rPr><w:b/></w:rPr></w:style>" +
      extra_styles(style_count) + "</w:styles>";
  // Joins document, numbering and styles into one Flat OPC string, so the parse reads no zip.
  return "<pkg:package xmlns:pkg=\"http://schemas.microsoft.com/office/2006/xmlPackage\">"
         "<pkg:part pkg:name=\"/word/document.xml\"><pkg:xmlData><w:document" +
         std::string(kNs) + "><w:body>" + body +
         "<w:sectPr/></w:body></w:document></pkg:xmlData></pkg:part>"
         "<pkg:part pkg:name=\"/word/numbering.xml\"><pkg:xmlData>" + numbering + "</pkg:xmlData></pkg:part>"
         "<pkg:part pkg:name=\"/word/styles.xml\"><pkg:xmlData>" + styles + "</pkg:xmlData></pkg:part></pkg:package>";
}

void run(benchmark::State& state, bool styled, int style_count = 0) {
  // Built once, outside the timed loop, so only parse_ooxml_package is timed.
  const std::string text = make_package(static_cast<int>(state.range(0)), style_count);
  ooxml_parser::ParseOptions options;
  options.read_notes_and_theme = styled;
  options.include_revisions = true;
  int64_t peak_delta = 0;
  for (auto _ : state) {
    // Resetting the peak to the current live level before each parse makes g_peak minus base the
    // most heap the parse added. For example, base 10 MB and peak 35 MB give 25 MB. The max keeps
    // the largest over all iterations.
    const int64_t base = g_live.load();
    g_peak.store(base);
    auto result = ooxml_parser::parse_ooxml_package(text, options);
    if (!result.ok()) state.SkipWithError(result.error.c_str());
    benchmark::DoNotOptimize(result);
    peak_delta = std::max(peak_delta, g_peak.load() - base);
  }
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_heap_MB"] = static_cast<double>(peak_delta) / 1e6;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ParseFlatOpc(benchmark::State& state) { run(state, false); }
void BM_ParseFlatOpcStyledRuns(benchmark::State& state) { run(state, true); }
// A short document with a large styles part: the styles are read for both
// the run formatting and the paragraph styles.
void BM_ParseFlatOpcManyStyles(benchmark::State& state) { run(state, true, static_cast<int>(state.range(1))); }

// A real document named by KOVO_BENCH_DOCX (bench/parse_memory.sh makes one
// from a statute): the whole route's work, and expat alone over the same
// document.xml with namespace processing and empty handlers as the floor.
std::string bench_docx() {
  // Empty when the variable is unset, and both callers then skip.
  const char* path = std::getenv("KOVO_BENCH_DOCX");
  return path == nullptr ? std::string() : std::string(path);
}

// With argument 0 only the parse is timed; with 1 the document is also serialized inside the loop.
// That puts the reply's build time and its buffer into the time and the peak.
void BM_ParseDocxFile(benchmark::State& state) {
  const std::string path = bench_docx();
  if (path.empty()) {
    state.SkipWithError("KOVO_BENCH_DOCX is not set");
    return;
  }
  ooxml_parser::ParseOptions options;
  size_t reply = 0;
  int64_t peak_delta = 0;
  int64_t allocated = 0;
  for (auto _ : state) {
    const int64_t base = g_live.load();
    const int64_t total_before = g_total.load();
    g_peak.store(base);
    auto result = ooxml_parser::parse_docx_file(path, options);
    if (!result.ok()) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    if (state.range(0) != 0) {
      std::string out;
      ooxml_parser::serialize_parsed_document(result.document ? &*result.document : nullptr, out);
      reply = out.size();
      benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(result);
    peak_delta = std::max(peak_delta, g_peak.load() - base);
    // Assigned, not summed, so allocated_MB reports only the last iteration.
    allocated = g_total.load() - total_before;
  }
  state.counters["peak_heap_MB"] = static_cast<double>(peak_delta) / 1e6;
  state.counters["allocated_MB"] = static_cast<double>(allocated) / 1e6;
  state.counters["reply_MB"] = static_cast<double>(reply) / 1e6;
}

// Handlers that do nothing, so expat still runs its callback dispatch but no work is done past
// tokenizing.
void XMLCALL ignore_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ignore_end(void*, const XML_Char*) {}
void XMLCALL ignore_text(void*, const XML_Char*, int) {}

void BM_ExpatFloor(benchmark::State& state) {
  const std::string path = bench_docx();
  if (path.empty()) {
    state.SkipWithError("KOVO_BENCH_DOCX is not set");
    return;
  }
  // The archive is opened and the entry inflated before the loop, so only the XML scan is timed.
  auto opened = kovo::zip::Archive::open(path);
  if (!opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  const auto entry = opened->read("word/document.xml");
  if (entry.status != kovo::zip::EntryStatus::Ok) {
    state.SkipWithError("no word/document.xml");
    return;
  }
  for (auto _ : state) {
    // Namespace processing joins each URI and local name with a newline separator. A fresh parser
    // each iteration puts creation and freeing in the timing.
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\n');
    XML_SetElementHandler(parser, ignore_start, ignore_end);
    XML_SetCharacterDataHandler(parser, ignore_text);
    // The whole buffer goes in one call, marked final.
    const auto status = XML_Parse(parser, entry.data.data(), static_cast<int>(entry.data.size()), XML_TRUE);
    XML_ParserFree(parser);
    if (status != XML_STATUS_OK) state.SkipWithError("expat refused the document");
  }
  state.counters["document_xml_MB"] = static_cast<double>(entry.data.size()) / 1e6;
}

BENCHMARK(BM_ParseDocxFile)->ArgName("with_reply")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFlatOpc)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFlatOpcStyledRuns)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
// One run, with 200 paragraphs and 400 chained styles.
BENCHMARK(BM_ParseFlatOpcManyStyles)->ArgNames({"paragraphs", "styles"})->Args({200, 400})->Unit(benchmark::kMillisecond);

}  // namespace
