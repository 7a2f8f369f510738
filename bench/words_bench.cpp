// Throughput of each word, voice, term and reference check over about 400 KB
// of real Japanese text: the contracts and work rules of documents/ and the
// sentences of the statutes, tokenized once by the real analyser before timing.
// Each iteration is one whole run (reset, line and token hooks, document end).
//
//   ng_word/warm      the line cache filled by earlier iterations
//   ng_word/cold      a fresh linter every iteration (every line scanned)
//   prh/WEB+DB_PRESS  the published rule file (1,296 rules)
//   notation_unify    one rule per variant spelling of the Japanese list
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "dravik_lint_core/linter.h"
#include "mecab_dict/mecab_dict.h"
#include "notation_unify/notation_unify_linter.h"
#include "prh_lint/prh_linter.h"
#include "reference_resolver/ja_resolver.h"
#include "voice_lint/voice_linters.h"
#include "word_lint/ng_word_linter.h"
#include "word_lint/ngword_en_linter.h"
#include "word_lint/notation_variant_lists.h"
#include "word_lint/oversight_linter.h"
#include "word_lint/unamiously_linter.h"

namespace {

namespace fs = std::filesystem;
using dravik_lint_core::TextLine;

// Budget for the corpus in bytes, counting each kept line plus one for its newline; add_lines
// checks it only before each line, so the last line taken may carry the total a little past 400
// KB.
constexpr std::size_t kTextBytes = 400 * 1024;

// Opens in binary mode so the bytes come back untranslated, and streams the whole file buffer into
// one string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Cuts text at each '\n', skips empty lines and adds size + 1 per kept line; for example
// "ab\n\ncd" yields "ab" and "cd" and adds 6 bytes. A last line with no newline is taken whole.
void add_lines(std::string_view text, std::vector<std::string>& out, std::size_t& bytes) {
  while (!text.empty() && bytes < kTextBytes) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty()) {
      out.emplace_back(line);
      bytes += line.size() + 1;
    }
    // With no newline left the view becomes empty, which ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
}

// Contract text first, then statute sentences, up to kTextBytes.
std::vector<std::string> corpus_lines() {
  const fs::path data = fs::path(KOVO_TESTDATA_DIR);
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  std::vector<fs::path> files;
  // Directory iteration order is unspecified, so the paths are sorted to keep the corpus the same
  // from run to run.
  for (const auto& e : fs::recursive_directory_iterator(data / "documents")) {
    if (e.path().extension() == ".md") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) add_lines(read_all(f), lines, bytes);
  files.clear();
  for (const auto& e : fs::recursive_directory_iterator(data / "statutes")) {
    if (e.path().extension() == ".xml") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    const std::string xml = read_all(f);
    std::string sentences;
    // Keeps only the text between each "<Sentence" opening tag's '>' and the next "</Sentence>";
    // any tags inside a sentence stay in the text.
    for (std::size_t at = xml.find("<Sentence"); at != std::string::npos && bytes < kTextBytes;
         at = xml.find("<Sentence", at + 1)) {
      const std::size_t open_end = xml.find('>', at);
      const std::size_t close = xml.find("</Sentence>", open_end);
      // A tag cut short ends the scan of this file rather than reading past it.
      if (open_end == std::string::npos || close == std::string::npos) break;
      sentences += xml.substr(open_end + 1, close - open_end - 1);
      sentences += '\n';
    }
    add_lines(sentences, lines, bytes);
    // Once the budget is reached, the remaining statute files are not read.
    if (bytes >= kTextBytes) break;
  }
  return lines;
}

// Built once and shared by every benchmark; bytes counts each line plus one as add_lines does, and
// tokens is the sum of the lines' token counts.
struct Corpus {
  std::vector<TextLine> lines;
  std::size_t bytes = 0;
  std::size_t tokens = 0;
};

// The tokenizer is loaded into a temporary directory named by the process id, so parallel runs get
// separate directories, and that directory is removed afterwards. If loading fails, the Corpus is
// returned with no lines.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    const fs::path dir = fs::temp_directory_path() / ("words_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    mecab_dict::LoadedTokenizer t = mecab_dict::load_mecab_tokenizer_in(dir);
    if (!t.ok()) return out;
    for (std::string& s : corpus_lines()) {
      TextLine line;
      auto r = t.tokenizer->tokenize(s);
      // A line whose tokenization fails keeps its text with no tokens, so line hooks still see it.
      if (r.ok()) line.tokens = r.value();
      out.bytes += s.size() + 1;
      out.tokens += line.tokens.size();
      line.text = std::move(s);
      out.lines.push_back(std::move(line));
    }
    fs::remove_all(dir);
    return out;
  }();
  return c;
}

// One run over the corpus as one block of lines, in the store's hook order.
void run_once(dravik_lint_core::Linter& linter, const Corpus& c) {
  // A fresh context each run keeps outputs and char_offset from carrying over between iterations.
  dravik_lint_core::LintContext ctx;
  linter.reset();
  // The wants flags are read once per run, not once per line.
  const bool lines = linter.wants_check_line(), tokens = linter.wants_check_token();
  for (const TextLine& line : c.lines) {
    if (lines) (void)linter.check_line(ctx, line);
    if (tokens) {
      for (const auto& t : line.tokens) (void)linter.check_token(ctx, t);
    }
    // The offset advances by characters, not bytes, plus one for the newline, so each line's
    // checks see where that line starts in the whole text.
    ctx.char_offset += dravik_lint_core::count_chars(line.text) + 1;
  }
  // Block end comes before document end, and each is called only when the linter asks for it.
  if (linter.wants_check_text_block_end()) (void)linter.check_text_block_end(ctx);
  if (linter.wants_check_document_end()) (void)linter.check_document_end(ctx);
  benchmark::DoNotOptimize(ctx.outputs);
}

void report(benchmark::State& state, const Corpus& c) {
  // Bytes per iteration are the corpus bytes, so the throughput figure is per full pass.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
  state.counters["lines"] = double(c.lines.size());
  state.counters["tokens"] = double(c.tokens);
}

// The linter is made once, outside the timing, and reused, so any cache it fills persists across
// iterations.
template <class Make>
void bench_linter(benchmark::State& state, Make make) {
  const Corpus& c = corpus();
  auto linter = make();
  for (auto _ : state) run_once(*linter, c);
  report(state, c);
}

void NgWord_Warm(benchmark::State& s) { bench_linter(s, [] { return std::move(word_lint::new_ng_word_linter()).value(); }); }
// Construction happens inside the timed loop, so each iteration pays for building the linter as
// well as for a pass over lines it has never seen.
void NgWord_Cold(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    auto linter = std::move(word_lint::new_ng_word_linter()).value();
    run_once(*linter, c);
  }
  report(state, c);
}
void NgWordEn(benchmark::State& s) { bench_linter(s, [] { return word_lint::new_ngword_en_linter(); }); }
void Oversight(benchmark::State& s) {
  bench_linter(s, [] { return std::move(word_lint::new_oversight_linter(false)).value(); });
}
void Unamiously(benchmark::State& s) {
  bench_linter(s, [] { return std::move(word_lint::new_unamiously_linter({})).value(); });
}
void PassiveVoice(benchmark::State& s) {
  bench_linter(s, [] { return std::make_unique<voice_lint::PassiveVoiceLinter>(true); });
}
void ActiveVoice(benchmark::State& s) { bench_linter(s, [] { return std::make_unique<voice_lint::ActiveVoiceLinter>(); }); }
void Prh(benchmark::State& s) {
  bench_linter(s, [] {
    const fs::path file = fs::path(KOVO_TESTDATA_DIR) / "prh-rules" / "prh-rules-collection" / "media" /
                          "WEB+DB_PRESS.json";
    return std::move(prh_lint::build_prh_lint(prh_lint::load_prh_rules_file(file.string()).rules)).value();
  });
}
// Times only loading and building the rule file, with no linting.
void PrhBuild(benchmark::State& state) {
  const fs::path file =
      fs::path(KOVO_TESTDATA_DIR) / "prh-rules" / "prh-rules-collection" / "media" / "WEB+DB_PRESS.json";
  for (auto _ : state) {
    auto loaded = prh_lint::load_prh_rules_file(file.string());
    auto built = prh_lint::build_prh_lint(std::move(loaded.rules));
    benchmark::DoNotOptimize(built.ok());
  }
}
// words[0] of each variant entry serves as the shared target: every other word i gets one rule
// built from words[i], words[0] and the entry's key, so an entry of three words yields two rules.
void NotationUnify(benchmark::State& s) {
  bench_linter(s, [] {
    std::vector<dravik_lint_core::NotationUnifyRule> rules;
    for (const auto& e : word_lint::japanese_notation_variants()) {
      for (std::size_t i = 1; i < e.words.size(); ++i) {
        rules.push_back({std::nullopt, std::string(e.words[i]), std::string(e.words[0]), std::string(e.key)});
      }
    }
    return std::move(notation_unify::new_notation_unify_linter(rules, kovo::ac::MatchKind::Standard)).value();
  });
}
void ReferenceResolverJa(benchmark::State& s) {
  bench_linter(s, [] { return reference_resolver::new_reference_resolver_ja(false); });
}

// None of these takes arguments, so each is registered as a single benchmark reported in
// milliseconds.
BENCHMARK(NgWord_Warm)->Unit(benchmark::kMillisecond);
BENCHMARK(NgWord_Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(NgWordEn)->Unit(benchmark::kMillisecond);
BENCHMARK(Oversight)->Unit(benchmark::kMillisecond);
BENCHMARK(Unamiously)->Unit(benchmark::kMillisecond);
BENCHMARK(PassiveVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(ActiveVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(Prh)->Unit(benchmark::kMillisecond);
BENCHMARK(PrhBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(NotationUnify)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceResolverJa)->Unit(benchmark::kMillisecond);

}  // namespace
