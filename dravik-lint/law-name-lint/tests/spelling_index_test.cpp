/*
 * Tests the law-name spelling index: building it from a title list, its binary record, deletion
 * variants, Damerau-Levenshtein distance and the closest-match lookup. build_spelling_index
 * produces the index, encode_spelling_index turns it into bytes, and decode_spelling_index must
 * give the same index back or refuse the input. Hand-built records reach each refusal of the
 * decoder: bad integer markers, a bad tag, an index outside the word list, trailing bytes,
 * truncation and invalid UTF-8. SpellingLookup answers queries over a built index and keeps only
 * the nearest titles.
 */
#include "law_name_lint/spelling_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "utf8_text.h"

namespace law_name_lint {
namespace {

// Calls value() without checking, so only valid UTF-8 literals are passed to it.
std::u32string u32(std::string_view s) { return decode_utf8(s).value(); }

TEST(SpellingIndexFormatTest, RoundTripKeepsEveryField) {
  // 民法 is listed twice. The word list comes back sorted by byte with one 民法, and max_length is 5
  // because the longest titles, 道路運送法 and 刑法施行法, have five characters.
  LawNameSpellingIndex x = build_spelling_index({"道路法", "民法", "会社法", "道路運送法", "民法", "刑法施行法"});
  // Adds a bigram by hand so that the round trip covers at least one bigram entry.
  x.bigrams.emplace("甲 乙", 4);
  const std::string bytes = encode_spelling_index(x);
  DecodeResult back = decode_spelling_index(bytes);
  ASSERT_TRUE(back.ok()) << back.error().detail();
  const LawNameSpellingIndex& y = back.value();
  // None of these parameters was set by the test, so they are the values build_spelling_index
  // filled in.
  EXPECT_EQ(y.max_dictionary_edit_distance, 3);
  EXPECT_EQ(y.prefix_length, 7);
  EXPECT_EQ(y.count_threshold, 1);
  EXPECT_EQ(y.corpus_word_count, 1024908267229);
  EXPECT_EQ(y.max_length, 5);
  EXPECT_EQ(y.word_list, (std::vector<std::string>{"会社法", "刑法施行法", "民法", "道路法", "道路運送法"}));
  EXPECT_EQ(y.words, x.words);
  EXPECT_EQ(y.bigrams, x.bigrams);
  EXPECT_EQ(y.deletes, x.deletes);
  EXPECT_EQ(y.bigram_min_count, INT64_MAX);
  // Re-encoding the decoded index must give the same bytes, so each index has exactly one
  // encoding.
  EXPECT_EQ(encode_spelling_index(y), bytes);
}

TEST(SpellingIndexFormatTest, RecordStartsWithTheParameters) {
  LawNameSpellingIndex x;
  x.max_length = 250;
  const std::string b = encode_spelling_index(x);
  const std::string head = std::string("\x06\x0e\x02\xfd", 4);
  ASSERT_GE(b.size(), 15u);
  EXPECT_EQ(b.substr(0, 4), head);
  std::uint64_t v = 0;
  // Reads the eight bytes after the four-byte head, least significant byte first, as one 64-bit
  // little-endian value.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[4 + i]);
  EXPECT_EQ(v, 2049816534458u);
  EXPECT_EQ(b.substr(12, 3), std::string("\xfb\xf4\x01", 3));
}

// A hand-made record: one delete key, one word.
std::string tiny_record(std::string_view index_bytes, std::string_view bigram_min, std::string_view tag) {
  std::string r = std::string("\x06\x0e\x02\x00\x02", 5);    // 3, 7, 1, 0, 1
  r += std::string("\x01\x05\x01", 3);                         // one key (5), one index:
  r += index_bytes;
  r += std::string("\x01\x01", 2) + "x";                       // word list ["x"]
  r += std::string("\x01\x01", 2) + "x" + std::string("\x02", 1);  // words {"x": 1}
  r += std::string("\x00", 1);                                 // no bigrams
  // bigram_min and tag are inserted raw, so each case can supply either a well-formed field or a
  // malformed one.
  r += bigram_min;
  r += tag;
  return r;
}

// Each case is a hand-made record that must either be accepted or refused. Only the plain record
// and the 32-bit index behind marker 252 are accepted.
TEST(SpellingIndexFormatTest, IntegerWidthsAndTags) {
  struct Case {
    std::string name;
    std::string record;
    bool ok;
  };
  // These nine bytes decode to INT64_MAX, as the check after the table confirms.
  const std::string max_signed = std::string("\xfd\xfe\xff\xff\xff\xff\xff\xff\xff", 9);
  const std::vector<Case> cases = {
      {"plain", tiny_record(std::string("\x00", 1), std::string("\x00", 1), std::string("\x00", 1)), true},
      {"32-bit index with marker 252", tiny_record(std::string("\xfc\x00\x00\x00\x00", 5), max_signed, std::string("\x00", 1)), true},
      {"32-bit index with marker 253", tiny_record(std::string("\xfd\x00\x00\x00\x00\x00\x00\x00\x00", 9), max_signed, std::string("\x00", 1)), false},
      {"marker 255", tiny_record(std::string("\xff", 1), max_signed, std::string("\x00", 1)), false},
      {"64-bit field with marker 254", tiny_record(std::string("\x00", 1), std::string("\xfe", 1) + std::string(16, '\0'), std::string("\x00", 1)), false},
      {"distance tag 1", tiny_record(std::string("\x00", 1), max_signed, std::string("\x01", 1)), false},
      {"index beyond the word list", tiny_record(std::string("\x01", 1), max_signed, std::string("\x00", 1)), false},
      {"trailing byte", tiny_record(std::string("\x00", 1), max_signed, std::string("\x00\x00", 2)), false},
  };
  for (const Case& c : cases) {
    DecodeResult r = decode_spelling_index(c.record);
    // On failure the decoder's detail is printed next to the case name, so a wrong verdict shows
    // the reason.
    EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error().detail());
  }
  DecodeResult r = decode_spelling_index(tiny_record(std::string("\x00", 1), max_signed, std::string("\x00", 1)));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().bigram_min_count, INT64_MAX);
}

// Every proper prefix of a valid record must be refused, from the empty string up to the record
// less one byte.
TEST(SpellingIndexFormatTest, EveryTruncationIsRefused) {
  const std::string bytes = encode_spelling_index(build_spelling_index({"道路法", "民法", "会社法"}));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(decode_spelling_index(std::string_view(bytes).substr(0, n)).ok()) << "cut at " << n;
  }
  std::string bad_utf8 = tiny_record(std::string("\x00", 1), std::string("\x00", 1), std::string("\x00", 1));
  // Replaces the first x, which is in the word list, with a lone UTF-8 lead byte that has no
  // continuation byte.
  bad_utf8[bad_utf8.find('x')] = '\xc3';
  EXPECT_FALSE(decode_spelling_index(bad_utf8).ok());
}

TEST(SpellingIndexFormatTest, HugeCountDoesNotAllocateAhead) {
  // A key count near 2^63 with almost no data behind it.
  std::string r = std::string("\x06\x0e\x02\x00\x02\xfd\xff\xff\xff\xff\xff\xff\xff\x7f", 14);
  // The decoder has to fail on the missing data instead of reserving space for the count it was
  // given.
  EXPECT_FALSE(decode_spelling_index(r).ok());
}

TEST(DeleteVariantsTest, PrefixAndDeletions) {
  // 3 characters: itself, 3 with one removed, 3 with two removed, and "".
  std::vector<std::string> v = delete_variants("道路法", 7, 3);
  EXPECT_EQ(v.size(), 8u);
  // The empty string is the variant left after deleting all three characters.
  EXPECT_TRUE(std::count(v.begin(), v.end(), ""));
  // Longer words are cut to their 7-character prefix first: 1 + 7 + 21 + 35.
  EXPECT_EQ(delete_variants("行政機関の保有する個人情報の保護に関する法律", 7, 3).size(), 64u);
  // Repeated characters give repeated variants, counted once.
  EXPECT_EQ(delete_variants("aaa", 7, 3).size(), 4u);
}

TEST(DamerauLevenshteinTest, SymmetricDistanceWithTranspositionAsOneEdit) {
  struct Case {
    const char* a;
    const char* b;
    std::int64_t d;
  };
  const std::vector<Case> cases = {
      {"", "", 0},        {"道路法", "道路法", 0}, {"道路法", "道露法", 1},
      {"保護", "護保", 1}, {"ca", "abc", 2},      // unrestricted: OSA would say 3
      {"abc", "", 3},     {"個人情報", "個人晴報の", 2},
  };
  for (const Case& c : cases) {
    // Each pair is checked in both orders, because the distance must be the same either way.
    EXPECT_EQ(damerau_levenshtein(u32(c.a), u32(c.b)), c.d) << c.a << " / " << c.b;
    EXPECT_EQ(damerau_levenshtein(u32(c.b), u32(c.a)), c.d) << c.b << " / " << c.a;
  }
}

TEST(SpellingLookupTest, ClosestOnlyAndOrdering) {
  SpellingLookup lookup(build_spelling_index({"会社法", "会計法", "道路法", "道路運送法", "民事訴訟法", "刑事訴訟法"}));
  std::vector<Suggestion> exact = lookup.lookup_closest("道路法", 1);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].term, "道路法");
  EXPECT_EQ(exact[0].distance, 0);
  // Two titles one edit away: equal counts, so byte order decides.
  std::vector<Suggestion> tie = lookup.lookup_closest("会仕法", 1);
  ASSERT_EQ(tie.size(), 2u);
  EXPECT_EQ(tie[0].term, "会社法");
  EXPECT_EQ(tie[1].term, "会計法");
  // Only the smallest distance found is kept.
  std::vector<Suggestion> near = lookup.lookup_closest("民事訴訴法", 2);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near[0].term, "民事訴訟法");
  // No title is within one edit of 憲法.
  EXPECT_TRUE(lookup.lookup_closest("憲法", 1).empty());
  // A query of 780 one-byte characters returns nothing.
  EXPECT_TRUE(lookup.lookup_closest(std::string(260 * 3, 'x'), 3).empty());
}

}  // namespace
}  // namespace law_name_lint
