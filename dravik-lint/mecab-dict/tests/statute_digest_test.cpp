// Differential check of the analyser over the 25 statutes: every token's
// offsets, word id, unknown flag, surface and features, hashed per statute,
// and the word-count analysis's total per statute must equal what
// testdata/analyser/statute-token-digests.tsv records.
//
// The file was written by this test from the analyser as it stood before the
// speed work; KOVO_WRITE_TOKEN_DIGESTS=1 writes it again from the current
// analyser (only when a change of tokens is intended).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "kovo_hash/blake3.h"
#include "mecab_dict/mecab_dict.h"
#include "statute_text.h"

namespace mecab_dict {
namespace {

namespace fs = std::filesystem;

// KOVO_TESTDATA_DIR in the environment, when set, takes precedence over the compiled-in
// KOVO_TESTDATA_DIR path.
fs::path testdata() {
  const char* d = std::getenv("KOVO_TESTDATA_DIR");
  return d != nullptr ? fs::path(d) : fs::path(KOVO_TESTDATA_DIR);
}

fs::path digest_file() { return testdata() / "analyser" / "statute-token-digests.tsv"; }

// One row of the digest file. The defaulted == compares all four fields.
struct Digest {
  std::uint64_t lines = 0;
  std::uint64_t tokens = 0;
  std::string blake3;
  // Sum of the word-count analysis over the lines.
  std::int64_t counted_words = 0;
  bool operator==(const Digest&) const = default;
};

class Record {
 public:
  // Writes the value least significant byte first by shifting, so the bytes do not depend on host
  // byte order.
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) buf_.push_back(char((v >> (8 * i)) & 0xFF));
  }
  // The length prefix keeps adjacent strings apart: "ab","c" and "a","bc" produce different bytes.
  void bytes(std::string_view s) {
    u64(s.size());
    buf_.append(s);
  }
  // Buffering per line and clearing after each update keeps memory to one line. A streaming BLAKE3
  // hasher gives the same digest however the input is split.
  void flush_into(kovo::hash::Blake3Hasher& h) {
    h.update(buf_);
    buf_.clear();
  }

 private:
  std::string buf_;
};

// A line that fails to tokenize is reported and skipped. It still counts in lines but adds nothing
// to tokens or to the hash. Each line's index and token count are hashed ahead of its tokens, so
// tokens cannot shift between lines unnoticed.
Digest digest_statute(vescor::MecabTokenizer& tok, const std::vector<std::string>& lines) {
  kovo::hash::Blake3Hasher h;
  Record r;
  Digest d;
  d.lines = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto result = tok.tokenize(lines[i]);
    EXPECT_TRUE(result.ok()) << "line " << i << ": " << result.error().display_text();
    if (!result.ok()) continue;
    r.u64(i);
    r.u64(result.value().size());
    for (const dravik_shared::Token& t : result.value()) {
      r.u64(t.byte_start);
      r.u64(t.byte_end);
      r.u64(t.char_offset);
      r.u64(t.word);
      r.u64(t.flag);
      r.bytes(t.surface ? std::string_view(*t.surface) : std::string_view());
      r.u64(t.features ? t.features->size() : 0);
      if (t.features)
        for (const std::string& f : *t.features) r.bytes(f);
    }
    d.tokens += result.value().size();
    r.flush_into(h);
  }
  d.blake3 = kovo::hash::to_hex(h.finish());
  // Word counts come from a separate Worker over the tokenizer's dictionary engine, not from the
  // token lists hashed above.
  vescor::Worker counter(*tok.dictionary().engine());
  for (const std::string& l : lines) d.counted_words += counter.count_words(l);
  return d;
}

// A row that fails to yield all five fields is dropped. For a repeated name, the later row wins. A
// missing file gives an empty map, which the size check in the test catches.
std::map<std::string, Digest> read_digests(const fs::path& file) {
  std::map<std::string, Digest> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string name;
    Digest d;
    if (ls >> name >> d.lines >> d.tokens >> d.blake3 >> d.counted_words) out[name] = d;
  }
  return out;
}

TEST(StatuteDigestTest, TokensOfEveryStatuteMatchTheRecordedDigests) {
  // The process id keeps concurrent runs from sharing a dictionary cache; the cache is removed
  // once tokenizing ends.
  const fs::path cache = fs::temp_directory_path() / ("statute_digest_test_" + std::to_string(::getpid()));
  LoadedTokenizer loaded = load_mecab_tokenizer_in(cache / "Kovo" / "dict-cache");
  ASSERT_TRUE(loaded.ok()) << loaded.failure;

  const auto statutes = testing::statutes_by_name(testdata() / "statutes");
  ASSERT_EQ(statutes.size(), 25u);
  std::map<std::string, Digest> now;
  for (const auto& [name, lines] : statutes) {
    ASSERT_FALSE(lines.empty()) << name;
    now[name] = digest_statute(*loaded.tokenizer, lines);
  }
  fs::remove_all(cache);

  const char* write = std::getenv("KOVO_WRITE_TOKEN_DIGESTS");
  // Only the exact value "1" rewrites the file. Because the write happens before the read, a
  // writing run compares against its own output.
  if (write != nullptr && std::string(write) == "1") {
    fs::create_directories(digest_file().parent_path());
    std::ofstream out(digest_file());
    out << "# statute\tlines\ttokens\tblake3\tcounted words (see statute_digest_test.cpp)\n";
    for (const auto& [name, d] : now) out << name << '\t' << d.lines << '\t' << d.tokens << '\t' << d.blake3 << '\t' << d.counted_words << '\n';
    ASSERT_TRUE(out.good());
  }

  const auto recorded = read_digests(digest_file());
  // A size mismatch catches a missing or unreadable file, as well as statutes that were added or
  // removed.
  ASSERT_EQ(recorded.size(), now.size()) << "missing or unreadable " << digest_file();
  for (const auto& [name, d] : now) {
    auto it = recorded.find(name);
    ASSERT_NE(it, recorded.end()) << name;
    EXPECT_EQ(it->second.lines, d.lines) << name;
    EXPECT_EQ(it->second.tokens, d.tokens) << name;
    EXPECT_EQ(it->second.blake3, d.blake3) << name;
    EXPECT_EQ(it->second.counted_words, d.counted_words) << name;
  }
}

}  // namespace
}  // namespace mecab_dict
