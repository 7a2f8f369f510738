// Shared helpers of the prebuilt tests: hand-made tokens, crafted blobs, the
// real analyser and a corpus of real sentences.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/segmentation.h"
#include "dravik_shared/token.h"
#include "mecab_dict/mecab_dict.h"
#include "youjiyougo_prebuilt/matcher.h"

namespace youjiyougo_prebuilt::testing {

// Tokens with IPADIC-shaped features: {surface, part of speech}.
inline std::vector<dravik_shared::Token> tokens_of(const std::vector<std::pair<std::string, std::string>>& words) {
  // Offsets accumulate over the words. Bytes and characters are counted apart because a Japanese
  // character takes several UTF-8 bytes: for {"本","名詞"},{"を","助詞"} the second token gets
  // byte_start 3, byte_end 6 and char_offset 1.
  std::vector<dravik_shared::Token> out;
  std::size_t bytes = 0, chars = 0;
  for (const auto& [surface, pos] : words) {
    dravik_shared::Token t;
    t.surface = dravik_shared::make_shared_text(surface);
    // Nine fields: the part of speech, six "*" placeholders, then the surface three times.
    t.features = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{pos, "*", "*", "*", "*", "*", surface, surface, surface});
    // Taken before push_back, so index equals the token's position in the result.
    t.index = out.size();
    t.char_offset = chars;
    t.byte_start = bytes;
    t.byte_end = bytes + surface.size();
    bytes += surface.size();
    chars += dravik_lint_core::count_chars(surface);
    out.push_back(t);
  }
  return out;
}

// Every surface gets the same part of speech, "記号" unless another is given, and is then converted
// with to_rule_token.
inline std::vector<RuleToken> rule_tokens(const std::vector<std::string>& surfaces, const std::string& pos = "記号") {
  std::vector<std::pair<std::string, std::string>> words;
  for (const auto& s : surfaces) words.emplace_back(s, pos);
  std::vector<RuleToken> out;
  for (const auto& t : tokens_of(words)) out.push_back(to_rule_token(t));
  return out;
}

// Little-endian blob bytes, written field by field.
class BlobBuilder {
 public:
  // Appends the bytes as they are, with no length prefix.
  BlobBuilder& raw(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // The four ASCII magic characters followed by the single byte 1.
  BlobBuilder& header() { return raw("YYSF").byte(1); }
  BlobBuilder& byte(std::uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
  BlobBuilder& u32(std::uint32_t v) {
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  // A u32 byte count, then the bytes, so "ab" becomes 02 00 00 00 'a' 'b'; the count is UTF-8
  // bytes, not characters.
  BlobBuilder& str(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    return raw(s);
  }
  BlobBuilder& list(std::vector<std::uint32_t> v) {
    u32(static_cast<std::uint32_t>(v.size()));
    for (auto x : v) u32(x);
    return *this;
  }
  // Symbol nodes.
  BlobBuilder& words(std::vector<std::string> w) {
    // Tag bytes 9 and 1, the word count, then each word as a length-prefixed string.
    byte(9).byte(1).u32(static_cast<std::uint32_t>(w.size()));
    for (const auto& s : w) str(s);
    return *this;
  }
  BlobBuilder& klass(std::vector<std::pair<std::uint32_t, std::string>> c, bool relation = false) {
    // Tag bytes 9 and 0, the relation flag as 0 or 1, the pair count, then each pair as a u32
    // feature number and a string value.
    byte(9).byte(0).byte(relation ? 1 : 0).u32(static_cast<std::uint32_t>(c.size()));
    for (const auto& [f, v] : c) u32(f).str(v);
    return *this;
  }
  // A message with one literal part and a summary.
  BlobBuilder& message(std::string_view name, std::uint32_t pattern, std::string_view text, bool unconstrained,
                       std::vector<std::string> summary_words, bool line_start = false) {
    // Name, pattern number, a part count of 1, a 0 byte, the literal text and a closing 0 byte,
    // followed by the summary section.
    str(name).u32(pattern).u32(1).byte(0).str(text).byte(0);
    return summary(unconstrained, line_start, summary_words);
  }
  BlobBuilder& summary(bool unconstrained, bool line_start, const std::vector<std::string>& w) {
    // Flag bytes come in the order unconstrained, then line_start, then the word count and the
    // words.
    byte(unconstrained ? 1 : 0).byte(line_start ? 1 : 0).u32(static_cast<std::uint32_t>(w.size()));
    for (const auto& s : w) str(s);
    return *this;
  }
  std::vector<std::uint8_t> bytes;
};

// The tokenizer is loaded on the first call only, and the pointer is never deleted, so it is not
// destroyed at program exit.
inline mecab_dict::LoadedTokenizer& analyser() {
  static auto* t = new mecab_dict::LoadedTokenizer(mecab_dict::load_mecab_tokenizer());
  return *t;
}

inline std::vector<dravik_shared::Token> analyse(const std::string& text) {
  // A tokenizer failure gives an empty vector, so the test sees no tokens instead of an error.
  auto r = analyser().tokenizer->tokenize(text);
  return r.ok() ? r.value() : std::vector<dravik_shared::Token>{};
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each tag becomes one line break unless the output is empty or already ends with one, and
// carriage returns are dropped: "<a>x</a><b>y</b>" gives "x\ny\n".
inline std::string strip_tags(const std::string& xml) {
  std::string out;
  bool in_tag = false;
  for (char c : xml) {
    if (c == '<') {
      in_tag = true;
      if (!out.empty() && out.back() != '\n') out += '\n';
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag && c != '\r') {
      out += c;
    }
  }
  return out;
}

// Japanese lines of the shared documents and statutes, up to `limit` bytes
// and at most `per_file` lines of each file (so every kind of text is in).
inline std::vector<std::string> corpus_lines(std::size_t limit, std::size_t per_file = 1500) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  // KOVO_TESTDATA_DIR is a macro that the build supplies.
  const fs::path root = KOVO_TESTDATA_DIR;
  for (const char* dir : {"documents", "statutes"}) {
    // A missing directory is skipped, so an absent test data tree gives an empty corpus.
    if (!fs::exists(root / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (e.is_regular_file() && (e.path().extension() == ".md" || e.path().extension() == ".xml")) {
        files.push_back(e.path());
      }
    }
  }
  // Directory iteration order is unspecified, so sorting keeps the picked lines the same on every
  // run.
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  for (const auto& f : files) {
    std::string text = read_file(f);
    if (f.extension() == ".xml") text = strip_tags(text);
    std::size_t taken = 0;
    for (std::string_view line : dravik_lint_core::split_lines(text)) {
      // Counted before the filters, so blank and rejected lines also use up the per_file
      // allowance.
      if (++taken > per_file) break;
      if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
      // Only lines for which detect_language gives 1 are kept.
      if (dravik_lint_core::detect_language(line) != 1) continue;
      lines.emplace_back(line);
      // The +1 counts the line break. The limit is checked after adding, so the last line may
      // cross it: with limit 10 and 6-byte lines, the running total goes 7, then 14, and two lines
      // come back.
      bytes += line.size() + 1;
      if (bytes >= limit) return lines;
    }
  }
  return lines;
}

}  // namespace youjiyougo_prebuilt::testing
