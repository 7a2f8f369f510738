// Build-time tool: completes the built-in rule texts with their last set, the
// out-of-table kanji check, whose enum of usable characters is the 常用漢字
// table prepared at set-up (tools/setup.d/joyo-kanji.sh) plus the non-kanji
// characters that Japanese documents use.
//
//   joyo_rule_set <joyo.txt> <rules.yy> <out.yy> [<rules.yy> <out.yy> ...]
//
// Each output is the rule text, a line feed and the generated set, so it
// still ends with "}". A table that is not exactly 2,136 distinct kanji, one
// per line, stops the build.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovo_unicode/utf.h"

namespace {

constexpr std::size_t kJoyoCount = 2136;
constexpr std::string_view kSetHeader = "set \"D4セルには空白記号が含まれるため、削除しないでください。\"";

// The table itself lists these four JIS X 0213 characters with the JIS X 0208
// forms that may stand in for them (𠮟 叱, 塡 填, 剝 剥, 頰 頬); documents
// almost always carry the latter.
constexpr char32_t kPermittedForms[] = {0x53F1, 0x586B, 0x5265, 0x982C};

// Characters other than kanji that a document may hold without being
// reported: ASCII, Latin, Greek and Cyrillic letters, punctuation and
// symbols, Roman numerals, arrows, mathematical operators, circled numbers,
// box drawing and shapes, the CJK marks (々 〆 〇 and the brackets), kana,
// enclosed and squared CJK forms, full-width and half-width forms.
constexpr std::pair<char32_t, char32_t> kNonKanji[] = {
    {0x0021, 0x007E}, {0x00A0, 0x00FF}, {0x0100, 0x017F}, {0x0391, 0x03A1}, {0x03A3, 0x03A9},
    {0x03B1, 0x03C9}, {0x0401, 0x0401}, {0x0410, 0x044F}, {0x0451, 0x0451}, {0x2010, 0x2027},
    {0x2030, 0x203B}, {0x2103, 0x2103}, {0x2109, 0x2109}, {0x2116, 0x2116}, {0x2121, 0x2121},
    {0x212B, 0x212B}, {0x2160, 0x217F}, {0x2190, 0x21FF}, {0x2200, 0x22FF}, {0x2312, 0x2312},
    {0x2460, 0x24FF}, {0x2500, 0x257F}, {0x25A0, 0x25FF}, {0x2600, 0x26FF}, {0x3000, 0x303F},
    {0x3041, 0x3096}, {0x3099, 0x309F}, {0x30A0, 0x30FF}, {0x31F0, 0x31FF}, {0x3200, 0x32FF},
    {0x3300, 0x33FF}, {0xFF01, 0xFF9F}, {0xFFE0, 0xFFE6},
};

bool is_kanji(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

// The table: one kanji per line. Any other shape is an error with its line.
bool read_table(const std::string& text, std::vector<char32_t>& out, std::string& error) {
  if (!kovo::unicode::is_valid_utf8(text)) {
    error = "the table is not valid UTF-8";
    return false;
  }
  std::set<char32_t> seen;
  std::size_t line_no = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++line_no;
    std::size_t pos = 0;
    const char32_t c = line.empty() ? 0 : kovo::unicode::decode_utf8(line, pos);
    if (line.empty() || pos != line.size() || !is_kanji(c)) {
      error = "line " + std::to_string(line_no) + " is not a single kanji";
      return false;
    }
    if (!seen.insert(c).second) {
      error = "line " + std::to_string(line_no) + " repeats a kanji";
      return false;
    }
    out.push_back(c);
  }
  if (out.size() != kJoyoCount) {
    error = "expected " + std::to_string(kJoyoCount) + " kanji, found " + std::to_string(out.size());
    return false;
  }
  return true;
}

void append_literal(std::string& out, char32_t c) {
  out += '"';
  if (c == '"' || c == '\\') out += '\\';
  kovo::unicode::append_utf8(out, c);
  out += '"';
}

std::string rule_set(const std::vector<char32_t>& joyo, std::size_t& literal_count) {
  std::set<char32_t> usable(joyo.begin(), joyo.end());
  usable.insert(std::begin(kPermittedForms), std::end(kPermittedForms));
  for (auto [first, last] : kNonKanji) {
    for (char32_t c = first; c <= last; ++c) usable.insert(c);
  }
  literal_count = usable.size();
  std::string out(kSetHeader);
  out += " {\nenum 使用可能 [";
  bool first = true;
  for (char32_t c : usable) {
    if (!first) out += ", ";
    first = false;
    append_literal(out, c);
  }
  out += "];\nmessage 常用漢字外チェック: %!使用可能 -> \"QsXv9401,「{matched}」は常用漢字外です。\";\n}";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: %s joyo.txt rules.yy out.yy [rules.yy out.yy ...]\n", argv[0]);
    return 2;
  }
  std::string table;
  if (!read_file(argv[1], table)) {
    std::fprintf(stderr, "cannot read the 常用漢字 table %s (run tools/setup.sh)\n", argv[1]);
    return 1;
  }
  std::vector<char32_t> joyo;
  std::string error;
  if (!read_table(table, joyo, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::size_t literal_count = 0;
  const std::string set = rule_set(joyo, literal_count);
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string rules;
    if (!read_file(argv[i], rules)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    // A second copy of the set would report every out-of-table kanji twice.
    if (rules.find(kSetHeader) != std::string::npos) {
      std::fprintf(stderr, "%s already holds the generated set; remove it from the rule text\n", argv[i]);
      return 1;
    }
    std::ofstream out(argv[i + 1], std::ios::binary | std::ios::trunc);
    out << rules;
    if (!rules.empty()) out << '\n';
    out << set;
    out.close();
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", argv[i + 1]);
      return 1;
    }
  }
  std::fprintf(stderr, "joyo_rule_set: %zu kanji in the table, %zu usable characters\n", joyo.size(),
               literal_count);
  return 0;
}
