#include <gtest/gtest.h>

#include "tovil_core/exclude_words.h"

namespace tovil_core {
namespace {

struct Scan {
  WordIndexSet set;
  std::vector<std::pair<uint64_t, uint64_t>> run(std::string_view text, std::vector<std::pair<uint64_t, uint64_t>> link_spans) {
    std::vector<Link> links;
    for (auto [o, l] : link_spans) {
      Link link;
      link.offset = o;
      link.length = l;
      links.push_back(link);
    }
    ExclusionWords ex{&set.exclusion_index, set.exclusion_words.get(), set.exclusion_word_chars.get()};
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const JbnTextToken& t : scan_exclude_words(ex, text, links, char_byte_offsets(text))) {
      EXPECT_EQ(t.token_type, TokenType::OTHER_TEXT);
      EXPECT_EQ(t.process_type, ProcessType::NONE);
      EXPECT_EQ(t.linked_length, t.length);
      out.emplace_back(t.offset, t.length);
    }
    return out;
  }
};

Scan with_words(std::vector<std::string> words) {
  Jititai j;
  j.exclude_word_list = std::move(words);
  return Scan{word_index::build(j)};
}

using Spans = std::vector<std::pair<uint64_t, uint64_t>>;

TEST(ExcludeWords, CharByteOffsets) {
  EXPECT_EQ(char_byte_offsets(""), (std::vector<uint64_t>{0}));
  EXPECT_EQ(char_byte_offsets("a法b"), (std::vector<uint64_t>{0, 1, 4, 5}));
}

TEST(ExcludeWords, Scans) {
  EXPECT_TRUE(with_words({}).run("民法第一条", {}).empty());
  EXPECT_TRUE(with_words({"", ""}).run("民法第一条", {}).empty());
  // Same span as a law link: accepted.
  EXPECT_EQ(with_words({"民法"}).run("民法第一条", {{0, 2}}), (Spans{{0, 2}}));
  // Starts where a longer link starts: dropped.
  EXPECT_TRUE(with_words({"民法"}).run("民法施行法", {{0, 5}}).empty());
  // Holds a whole link: accepted.
  EXPECT_EQ(with_words({"旧民法典"}).run("旧民法典の", {{1, 2}}), (Spans{{0, 4}}));
  // Starts inside a link: dropped, the scan resumes after the link's end + 1.
  EXPECT_EQ(with_words({"法第", "条"}).run("民法第一条", {{0, 3}}), (Spans{{4, 1}}));
  // Ends inside a link that starts after the word.
  EXPECT_TRUE(with_words({"の民"}).run("の民法", {{1, 2}}).empty());
  // First listed wins, even when shorter.
  EXPECT_EQ(with_words({"附則", "附則第"}).run("附則第二条", {}), (Spans{{0, 2}}));
  EXPECT_EQ(with_words({"附則第", "附則"}).run("附則第二条", {}), (Spans{{0, 3}}));
  // Occurrences do not overlap; a word at the very end.
  EXPECT_EQ(with_words({"ああ"}).run("あああ", {}), (Spans{{0, 2}}));
  EXPECT_EQ(with_words({"条"}).run("第一条", {}), (Spans{{2, 1}}));
}

}  // namespace
}  // namespace tovil_core
