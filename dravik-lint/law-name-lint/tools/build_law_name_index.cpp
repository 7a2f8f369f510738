// Builds the compressed law-name spelling index from the law list.
//
//   build_law_name_index <law-list dir> <list dir> <output file>
//
// The law list dir holds the three CSV files (date, kind, number, title) and
// acts-2026.tsv (law_id, law_name, law_num, law_type, with a header). The list
// dir holds suffix_chars.txt and suffix_pairs.txt: a title is kept only when it
// ends with one of those characters or two-character endings, which is what
// lets the checker find title-like phrases by their last token.
#include <zstd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "law_name_lint/spelling_index.h"
#include "utf8_text.h"

namespace fs = std::filesystem;
using law_name_lint::tail_bytes;

namespace {

bool read_file(const fs::path& p, std::string* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// A title such as 明治十七年太政官布告第三十二号（爆発物取締罰則） names the law
// inside its closing brackets; that name is a title of its own.
std::string bracketed_name(const std::string& title) {
  const std::string open = "（", close = "）";
  if (title.size() <= close.size() || title.compare(title.size() - close.size(), close.size(), close) != 0) {
    return {};
  }
  const std::size_t at = title.rfind(open);
  if (at == std::string::npos) return {};
  const std::size_t from = at + open.size();
  return title.substr(from, title.size() - close.size() - from);
}

int fail(const std::string& what) {
  std::cerr << "build_law_name_index: " << what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: build_law_name_index <law-list dir> <list dir> <output file>");
  const fs::path law_dir = argv[1], list_dir = argv[2], out_path = argv[3];
  if (!fs::is_directory(law_dir)) return fail("law list folder not found: " + law_dir.string());

  std::string text;
  if (!read_file(list_dir / "suffix_chars.txt", &text)) return fail("cannot read suffix_chars.txt");
  std::set<std::string> suffix_chars;
  for (const std::string& l : lines_of(text)) suffix_chars.insert(l.substr(0, l.size() - tail_bytes(l, law_name_lint::char_count(l) - 1)));
  if (!read_file(list_dir / "suffix_pairs.txt", &text)) return fail("cannot read suffix_pairs.txt");
  std::set<std::string> suffix_pairs;
  for (const std::string& l : lines_of(text)) suffix_pairs.insert(l);

  std::vector<std::string> raw;
  for (const char* name : {"constitution-and-acts.csv", "cabinet-and-imperial-orders.csv", "ministerial-ordinances.csv"}) {
    if (!read_file(law_dir / name, &text)) return fail("cannot read " + (law_dir / name).string());
    for (const std::string& l : lines_of(text)) {
      std::vector<std::string> cols = split(l, ',');
      if (cols.size() != 4) return fail(std::string(name) + ": a row without four columns: " + l);
      raw.push_back(cols[3]);
    }
  }
  if (!read_file(law_dir / "acts-2026.tsv", &text)) return fail("cannot read acts-2026.tsv");
  std::vector<std::string> rows = lines_of(text);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string> cols = split(rows[i], '\t');
    if (cols.size() != 4) return fail("acts-2026.tsv: a row without four columns: " + rows[i]);
    raw.push_back(cols[1]);
  }

  std::vector<std::string> titles;
  auto keep = [&](const std::string& t) {
    if (t.empty() || !law_name_lint::decode_utf8(t)) return;
    const std::size_t n = law_name_lint::char_count(t);
    const bool pair = n >= 2 && suffix_pairs.contains(t.substr(t.size() - tail_bytes(t, 2)));
    const bool single = suffix_chars.contains(t.substr(t.size() - tail_bytes(t, 1)));
    if (pair || single) titles.push_back(t);
  };
  for (const std::string& t : raw) {
    keep(t);
    keep(bracketed_name(t));
  }
  if (titles.empty()) return fail("no titles found in " + law_dir.string());

  const law_name_lint::LawNameSpellingIndex index = law_name_lint::build_spelling_index(titles);
  const std::string record = law_name_lint::encode_spelling_index(index);

  // One frame: no checksum, no content size, an 8 MiB window. The input is
  // fed as a stream of unknown size so that the window stays as set.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 19);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 23);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  std::string compressed;
  std::vector<char> buf(ZSTD_CStreamOutSize());
  ZSTD_inBuffer in{record.data(), record.size(), 0};
  for (ZSTD_EndDirective mode : {ZSTD_e_continue, ZSTD_e_end}) {
    for (;;) {
      ZSTD_outBuffer out{buf.data(), buf.size(), 0};
      const std::size_t left = ZSTD_compressStream2(cctx, &out, &in, mode);
      if (ZSTD_isError(left)) {
        ZSTD_freeCCtx(cctx);
        return fail(std::string("zstd: ") + ZSTD_getErrorName(left));
      }
      compressed.append(buf.data(), out.pos);
      if (mode == ZSTD_e_continue ? in.pos == in.size : left == 0) break;
    }
  }
  ZSTD_freeCCtx(cctx);

  const fs::path tmp = out_path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(compressed.data(), std::streamsize(compressed.size()));
    if (!out) return fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, out_path);
  std::cerr << "build_law_name_index: " << index.word_list.size() << " titles, " << index.deletes.size()
            << " delete keys, " << record.size() << " bytes, " << compressed.size() << " compressed\n";
  return 0;
}
