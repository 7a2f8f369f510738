// BPE models of tokenizer.json. The fixtures in tests/tokenizers/ are small
// vocabularies written for these tests; every expected id below follows by
// hand from their merge lists, and the byte-level alphabet is checked
// against the published byte-to-character table of that format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "byte_level.h"
#include "orvane_embed_static_jp/tokenizer.h"

namespace orvane {
namespace {

using Ids = std::vector<std::uint32_t>;
using Pieces = std::vector<std::string>;

// Looks the file up under KOVO_SOURCE_DIR, or under the working directory when that variable is
// unset. A load error is reported as a non-fatal failure that shows the path.
Tokenizer fixture(const std::string& name) {
  const char* root = std::getenv("KOVO_SOURCE_DIR");
  const std::filesystem::path path =
      std::filesystem::path(root ? root : ".") / "orvane-toolkit/embed-static-jp/tests/tokenizers" / name;
  auto t = Tokenizer::from_file(path);
  if (!t) ADD_FAILURE() << path << ": " << t.error().show();
  return std::move(t.value());
}

// Encodes a one-text batch and returns its only row. On error it records a failure, so an empty
// result cannot pass silently as the "z" case's expected empty ids.
Ids ids_of(const Tokenizer& t, const std::string& text) {
  auto out = t.encode_batch(std::vector<std::string>{text});
  if (!out) {
    ADD_FAILURE() << out.error().show();
    return {};
  }
  return out.value()[0];
}

TEST(ByteLevel, PublishedAlphabet) {
  struct Case {
    unsigned char byte;
    char32_t stand_in;
  };
  // Bytes that are kept map to themselves. The rest take code points from 0x100 upward in byte
  // order: 0x00–0x20 are 0x100–0x120, 0x7F is 0x121, 0x80–0xA0 are 0x122–0x142 and 0xAD is 0x143.
  // That leaves 0x144 unused, which the check on 0x0144 relies on.
  const Case cases[] = {{0x00, 0x0100}, {'\t', 0x0109}, {'\n', 0x010A}, {' ', 0x0120}, {'!', '!'},
                        {'A', 'A'},     {'~', '~'},     {0x7F, 0x0121}, {0x80, 0x0122}, {0xA0, 0x0142},
                        {0xA1, 0xA1},   {0xAC, 0xAC},   {0xAD, 0x0143}, {0xAE, 0xAE},   {0xFF, 0xFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(byte_level_char(c.byte), c.stand_in) << int(c.byte);
    EXPECT_EQ(byte_level_byte(c.stand_in), c.byte) << int(c.byte);
  }
  EXPECT_EQ(byte_level_byte(0x0144), std::nullopt);
  EXPECT_EQ(byte_level_byte(0x3042), std::nullopt);
  EXPECT_EQ(byte_level_encode("日"), "æĹ¥");            // E6 97 A5
  EXPECT_EQ(byte_level_encode("a\xC2\xA0"), "aÂł");     // a, no-break space
  // All 256 single bytes must survive encode then decode unchanged.
  for (unsigned b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(byte_level_decode(byte_level_encode(one)), one);
  }
}

TEST(Bpe, ByteLevelMergesByRank) {
  Tokenizer t = fixture("bpe_byte_level.json");
  struct Case {
    std::string text;
    Ids ids;
  };
  // The ids come from the fixture's vocab and merge ranks; the comments name the resulting pieces.
  const Case cases[] = {
      {"hello world", {11, 16}},     // "hello", "Ġworld"
      {"hello world!", {11, 16, 23}},
      {"hello's", {11, 26}},         // the contraction splits off
      {"hello\n", {11, 22}},
      {"日", {21}},                  // æ Ĺ ¥ merged in rank order
      {"ho", {0, 3}},                // no merge lists "h o"
      {"lld", {9, 7}},               // "l l" outranks "l d"
      {"old", {3, 15}},
      {"z", {}},                     // no unknown token: the character is dropped
  };
  for (const Case& c : cases) EXPECT_EQ(ids_of(t, c.text), c.ids) << c.text;
  EXPECT_EQ(t.tokens("hello world").value(), (Pieces{"hello", "Ġworld"}));
  EXPECT_EQ(t.decode(Ids{11, 16, 23}).value(), "hello world!");
  EXPECT_EQ(t.decode(Ids{21, 22}).value(), "日\n");
  // A byte that does not form valid UTF-8 decodes to U+FFFD rather than being dropped.
  EXPECT_EQ(t.decode(Ids{17}).value(), "\xEF\xBF\xBD");  // a lone lead byte
  // An id outside the vocab makes decode fail instead of being skipped.
  EXPECT_FALSE(t.decode(Ids{99}));
}

TEST(Bpe, ByteLevelPrefixSpace) {
  // With add_prefix_space, "hi" becomes Ġ h i, "h i" merges to hi, then "Ġ hi" merges to Ġhi, id
  // 4.
  auto t = Tokenizer::from_json(R"({"pre_tokenizer":{"type":"ByteLevel","add_prefix_space":true},
    "model":{"type":"BPE","vocab":{"Ġ":0,"h":1,"i":2,"hi":3,"Ġhi":4},"merges":["h i","Ġ hi"]}})");
  ASSERT_TRUE(t) << t.error().show();
  EXPECT_EQ(ids_of(t.value(), "hi"), (Ids{4}));
  EXPECT_EQ(ids_of(t.value(), " hi"), (Ids{4}));  // no second space
  EXPECT_EQ(ids_of(t.value(), "hi hi"), (Ids{4, 4}));
}

TEST(Bpe, ByteFallbackUnknownAndDecoders) {
  Tokenizer t = fixture("bpe_byte_fallback.json");
  // "▁hi▁あい": あ (E3 81 82) is no token, so its three bytes stand in.
  EXPECT_EQ(ids_of(t, "hi あい"), (Ids{8, 4, 1, 2, 3, 9}));
  EXPECT_EQ(t.tokens("hi あい").value(), (Pieces{"▁hi", "▁", "<0xE3>", "<0x81>", "<0x82>", "い"}));
  EXPECT_EQ(t.decode(Ids{8, 4, 1, 2, 3, 9}).value(), "hi あい");
  // é has no byte tokens either: the unknown token, fused over a run.
  EXPECT_EQ(ids_of(t, "hé"), (Ids{7, 0}));
  EXPECT_EQ(ids_of(t, "héé"), (Ids{7, 0}));
  // Unknowns fuse only over an adjacent run. The h between the two é splits them into separate
  // unknown ids.
  EXPECT_EQ(ids_of(t, "héhé"), (Ids{7, 0, 5, 0}));
  // An added token is cut out before the model sees the text.
  EXPECT_EQ(ids_of(t, "<unk>"), (Ids{0}));
  EXPECT_EQ(t.decode(Ids{1, 2}).value(), "\xEF\xBF\xBD\xEF\xBF\xBD");  // two bytes that spell nothing
}

TEST(Bpe, PrefixSuffixUnknownAndIgnoredMerges) {
  auto suffix = Tokenizer::from_json(R"({"pre_tokenizer":{"type":"WhitespaceSplit"},
    "model":{"type":"BPE","end_of_word_suffix":"</w>",
      "vocab":{"l":0,"o":1,"w":2,"o</w>":3,"w</w>":4,"lo":5,"low</w>":6},"merges":["l o","lo w</w>"]}})");
  ASSERT_TRUE(suffix) << suffix.error().show();
  EXPECT_EQ(ids_of(suffix.value(), "low lo"), (Ids{6, 0, 3}));

  auto prefix = Tokenizer::from_json(R"({"pre_tokenizer":{"type":"WhitespaceSplit"},
    "model":{"type":"BPE","continuing_subword_prefix":"##","unk_token":"[UNK]","fuse_unk":false,
      "vocab":{"[UNK]":0,"a":1,"##b":2,"ab":3},"merges":["a ##b"]}})");
  ASSERT_TRUE(prefix) << prefix.error().show();
  EXPECT_EQ(ids_of(prefix.value(), "ab"), (Ids{3}));
  EXPECT_EQ(ids_of(prefix.value(), "axxb"), (Ids{1, 0, 0, 2}));  // unfused unknowns

  auto whole = Tokenizer::from_json(R"({"model":{"type":"BPE","ignore_merges":true,
      "vocab":{"a":0,"b":1,"ab":2,"abab":3},"merges":["a b"]}})");
  ASSERT_TRUE(whole) << whole.error().show();
  EXPECT_EQ(ids_of(whole.value(), "abab"), (Ids{3}));
  EXPECT_EQ(ids_of(whole.value(), "aba"), (Ids{2, 0}));

  // Loading accepts an unk_token missing from the vocab; the error appears only when encoding
  // needs the unknown token.
  auto missing_unk = Tokenizer::from_json(R"({"model":{"type":"BPE","unk_token":"<unk>","vocab":{"a":0},"merges":[]}})");
  ASSERT_TRUE(missing_unk);
  EXPECT_EQ(ids_of(missing_unk.value(), "a"), (Ids{0}));
  auto failed = missing_unk.value().encode_batch(std::vector<std::string>{"b"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().show(), "embed: tokenizer: unk_token <unk> is not in the vocab");
}

TEST(Bpe, RefusedFiles) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The cases, in order: a merge whose joined result is absent, a merge with three parts, a list
  // entry with one element, merges given as a string, a vocab given as a list, and a negative id.
  const Case cases[] = {
      {R"({"model":{"type":"BPE","vocab":{"a":0,"b":1},"merges":["a b"]}})",
       "embed: tokenizer: BPE merge token ab is not in the vocab"},
      {R"({"model":{"type":"BPE","vocab":{"a":0},"merges":["a b c"]}})", "embed: tokenizer: bad BPE merge \"a b c\""},
      {R"({"model":{"type":"BPE","vocab":{"a":0},"merges":[["a"]]}})", "embed: tokenizer: bad BPE merge entry"},
      {R"({"model":{"type":"BPE","vocab":{"a":0},"merges":"a a"}})", "embed: tokenizer: BPE merges must be a list"},
      {R"({"model":{"type":"BPE","vocab":[["a",0]]}})", "embed: tokenizer: model without vocab"},
      {R"({"model":{"type":"BPE","vocab":{"a":-1}}})", "embed: tokenizer: bad vocab id for a"},
  };
  for (const Case& c : cases) {
    auto t = Tokenizer::from_json(c.json);
    ASSERT_FALSE(t) << c.json;
    EXPECT_EQ(t.error().show(), c.error);
  }
}

TEST(ReplaceNormalizer, RegexAndString) {
  auto t = Tokenizer::from_json(R"({"normalizer":{"type":"Sequence","normalizers":[
      {"type":"Replace","pattern":{"Regex":"[0-9]+"},"content":"#"},
      {"type":"Replace","pattern":{"String":"__"},"content":" "}]},
    "pre_tokenizer":{"type":"WhitespaceSplit"},
    "model":{"type":"WordLevel","vocab":{"#":0,"a":1,"[UNK]":2},"unk_token":"[UNK]"}})");
  ASSERT_TRUE(t) << t.error().show();
  // The regex turns 123 and 4 into #, then "__" becomes a space, so a__4 splits into a and #. b is
  // not in the vocab and gives [UNK], id 2.
  EXPECT_EQ(ids_of(t.value(), "a 123 a__4 b"), (Ids{1, 0, 1, 0, 2}));
  // rfind(prefix, 0) == 0 checks only that the message starts with the regex prefix, whatever the
  // regex library adds after it.
  EXPECT_EQ(Tokenizer::from_json(R"({"normalizer":{"type":"Replace","pattern":{"Regex":"("},"content":""},
      "model":{"type":"WordLevel","vocab":{}}})").error().show().rfind("embed: tokenizer: regex: ", 0), 0u);
  EXPECT_EQ(Tokenizer::from_json(R"({"normalizer":{"type":"Replace","pattern":{},"content":""},
      "model":{"type":"WordLevel","vocab":{}}})").error().show(),
            "embed: tokenizer: Replace normalizer without a String or Regex pattern");
}

}  // namespace
}  // namespace orvane
