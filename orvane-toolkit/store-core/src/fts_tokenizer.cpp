/*
 * Splits UTF-8 text into search terms. Characters are grouped into runs of Japanese script or of
 * other letters and digits, anything else ends a run, and finish_run turns each run into terms.
 * Japanese runs become overlapping two-character terms and other runs one lower-cased term.
 * NfkcTokenizer normalises before delegating, and index_text joins the terms with single blanks.
 */
#include "orvane_store/fts_tokenizer.h"

#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"

namespace orvane {
namespace {

// Covers kana, CJK ideographs in the main, extension A and compatibility blocks, and half-width
// katakana. Ideographs beyond the BMP are not listed, so they form their own Word runs.
bool is_japanese(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9D);
}

enum class RunClass { Japanese, Word };

// starts holds each character's byte offset, so a bigram never splits a multi-byte character. A
// one-character run gives that character alone. For 日本語, starts 0, 3 and 6 give bytes [0,6) and
// [3,9).
void finish_run(std::string& run, std::vector<std::size_t>& starts, RunClass cls, std::vector<std::string>& out) {
  if (run.empty()) return;
  if (cls == RunClass::Word) {
    out.push_back(to_lower_full(run));
  } else if (starts.size() == 1) {
    out.push_back(run);
  } else {
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      std::size_t end = i + 2 < starts.size() ? starts[i + 2] : run.size();
      out.push_back(run.substr(starts[i], end - starts[i]));
    }
  }
  // Clearing readies both buffers for the next run.
  run.clear();
  starts.clear();
}

}  // namespace

std::string FtsTokenizer::index_text(std::string_view text) const {
  std::string out;
  for (const auto& term : tokenize(text)) {
    if (!out.empty()) out.push_back(' ');
    out += term;
  }
  return out;
}

std::vector<std::string> BigramTokenizer::tokenize(std::string_view text) const {
  std::vector<std::string> out;
  std::string run;
  std::vector<std::size_t> starts;  // byte offsets of the run's characters
  RunClass cls = RunClass::Word;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t begin = pos;
    // decode_utf8 advances pos past the character, and begin keeps its start so the raw bytes can
    // be copied.
    char32_t c = kovo::unicode::decode_utf8(text, pos);
    const bool japanese = is_japanese(c);
    if (!japanese && !is_alphabetic(c) && !is_number_char(c)) {
      finish_run(run, starts, cls, out);
      continue;
    }
    RunClass k = japanese ? RunClass::Japanese : RunClass::Word;
    // A change of class ends the run, so 日本ABC gives 日本 and abc as separate terms.
    if (!run.empty() && k != cls) finish_run(run, starts, cls, out);
    starts.push_back(run.size());
    run.append(text.substr(begin, pos - begin));
    cls = k;
  }
  // Flushes the last run, which no separator ended.
  finish_run(run, starts, cls, out);
  return out;
}

std::vector<std::string> NfkcTokenizer::tokenize(std::string_view text) const { return inner_->tokenize(nfkc(text)); }

std::shared_ptr<const FtsTokenizer> make_store_tokenizer() {
  return std::make_shared<NfkcTokenizer>(std::make_shared<BigramTokenizer>());
}

}  // namespace orvane
