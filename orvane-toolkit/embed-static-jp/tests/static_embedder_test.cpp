/*
 * Tests for loading static embedding weights, for the JSON tokenizer and for embedding texts as
 * the normalised mean of their token rows. Each test builds a small model folder or tokenizer
 * text, then checks exact vectors, tokens or error texts. The growth tests check one rule: a
 * normalizer or pre-tokenizer may make a text at most 16 times its length plus 64 bytes. A text
 * that grows past that fails alone, and the other texts of its batch still embed when each text is
 * embedded on its own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "orvane_embed_static_jp/static_embedder.h"
#include "orvane_embed_testing/model_writer.h"

namespace orvane {
namespace {

using testing::Tensor;
using testing::write_safetensors;

// Each process gets its own folder, keyed by its id, so test binaries running side by side never
// share files. The folder is emptied first, so files left by an earlier run cannot change a
// result.
std::filesystem::path fresh_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-embed-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The finder needs a regular file, and it takes the one under 0_StaticEmbedding over the one in
// the model folder itself. The loader takes the tensor named embedding.weight over one named
// weight, and it still loads a file whose only tensor has another name.
TEST(Weights, LocationAndTensorChoice) {
  auto dir = fresh_dir("locate");
  EXPECT_FALSE(find_static_embedding_weights(dir));
  // A folder that carries the file's name is not a match.
  std::filesystem::create_directories(dir / "model.safetensors");
  EXPECT_FALSE(find_static_embedding_weights(dir));
  std::filesystem::remove(dir / "model.safetensors");
  write_safetensors(dir / "model.safetensors", {{"weight", {1, 1}, {1}}});
  // Both candidates now exist, and the assertions below show which one wins.
  write_safetensors(dir / "0_StaticEmbedding/model.safetensors",
                    {{"weight", {1, 2}, {1, 2}}, {"embedding.weight", {2, 2}, {1, 2, 3, 4}}});
  auto path = find_static_embedding_weights(dir);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename().string(), "model.safetensors");
  EXPECT_EQ(path->parent_path().filename().string(), "0_StaticEmbedding");
  // The file holds weight (1x2) and embedding.weight (2x2). Getting two rows and the values 1, 2,
  // 3, 4 shows that the second tensor was taken.
  auto w = load_static_embedding_weights(*path);
  ASSERT_TRUE(w) << w.error().show();
  EXPECT_EQ(w.value().rows, 2u);
  EXPECT_EQ(w.value().data, (std::vector<float>{1, 2, 3, 4}));
  write_safetensors(dir / "other.safetensors", {{"anything", {1, 3}, {1, 2, 3}}});
  EXPECT_EQ(load_static_embedding_weights(dir / "other.safetensors").value().cols, 3u);
}

// The half tensor is 2x2 with two-byte elements, so it stores 8 bytes. The loader expects 4 values
// of four bytes, 16 bytes in all, and refuses the difference. show() puts "embed: " before the
// text, while message() gives the bare text.
TEST(Weights, Errors) {
  auto dir = fresh_dir("errors");
  Tensor half{"embedding.weight", {2, 2}, {1, 2, 3, 4}, "F16", 2};
  write_safetensors(dir / "half.safetensors", {half});
  EXPECT_EQ(load_static_embedding_weights(dir / "half.safetensors").error().show(), "embed: byte length mismatch: 8 vs 16");
  std::vector<float> flat(768, 0.5f);
  write_safetensors(dir / "flat.safetensors", {{"embedding.weight", {768}, flat}});
  // A one-dimensional tensor is refused even when its size would fit a row.
  EXPECT_EQ(load_static_embedding_weights(dir / "flat.safetensors").error().show(), "embed: expected 2D tensor, got [768]");
  write_safetensors(dir / "three.safetensors", {{"embedding.weight", {1, 1, 1}, {1}}});
  EXPECT_EQ(load_static_embedding_weights(dir / "three.safetensors").error().message(), "expected 2D tensor, got [1, 1, 1]");
  write_safetensors(dir / "none.safetensors", {});
  EXPECT_EQ(load_static_embedding_weights(dir / "none.safetensors").error().message(), "no tensors in safetensors");
  // The header cannot be read as safetensors, so only the prefix of the parser's message is
  // checked, with rfind at position 0.
  std::ofstream(dir / "junk.safetensors") << "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F{}";
  EXPECT_EQ(load_static_embedding_weights(dir / "junk.safetensors").error().message().rfind("safetensors: ", 0), 0u);
  // A file that does not exist is an Io error, not a format error.
  EXPECT_EQ(load_static_embedding_weights(dir / "missing.safetensors").error().kind(), CoreError::Kind::Io);
}

// The vocabulary ids run 0 to 5 in list order. The rows are row 0 (0,0), row 1 (3,4) and row 2
// (1,0). Ids with no row add nothing to the mean.
TEST(StaticJpEmbedder, MeanOfRowsNormalised) {
  auto dir = fresh_dir("model");
  testing::write_wordlevel_tokenizer(dir / "tokenizer.json", {"甲", "乙", "丙", "x", "y", "z"});
  write_safetensors(dir / "model.safetensors", {{"embedding.weight", {3, 2}, {0, 0, 3, 4, 1, 0}}});
  auto engine = StaticJpEmbedder::load(dir);
  ASSERT_TRUE(engine) << engine.error().show();
  EXPECT_EQ(engine.value()->dim(), 2u);
  const std::vector<std::string> texts = {"乙", "乙 丙", "", "y", "乙 z", "ｘ"};
  auto vectors = engine.value()->embed(texts).value();
  ASSERT_EQ(vectors.size(), texts.size());
  // The text 乙 is id 1 and gives row (3,4). Its length is 5, so the vector is (0.6, 0.8).
  EXPECT_FLOAT_EQ(vectors[0][0], 0.6f);
  EXPECT_FLOAT_EQ(vectors[0][1], 0.8f);
  // Ids 1 and 2 average to (2,2), which normalises to a unit vector.
  EXPECT_NEAR(std::hypot(vectors[1][0], vectors[1][1]), 1.0, 1e-6);
  EXPECT_EQ(vectors[2], (std::vector<float>{0, 0}));  // no tokens
  EXPECT_EQ(vectors[3], (std::vector<float>{0, 0}));  // id 4 is beyond the 3 rows
  EXPECT_EQ(vectors[4], vectors[0]);                 // ids [1, 5]: row 1 alone
  EXPECT_EQ(vectors[5], (std::vector<float>{0, 0}));  // NFKC: ｘ is x, id 3, beyond the rows
  // An empty batch gives an empty result, not an error.
  EXPECT_TRUE(engine.value()->embed({}).value().empty());
}

// Lowercasing gives "unaffable", which WordPiece splits by the longest known prefix into un, ##aff
// and ##able. The ! and each Han character become words of their own. xyz has no matching piece at
// all, so the whole word becomes [UNK].
TEST(Tokenizer, WordPieceWithBertPieces) {
  auto t = Tokenizer::from_json(R"({"normalizer":{"type":"BertNormalizer","lowercase":true},
    "pre_tokenizer":{"type":"BertPreTokenizer"},
    "model":{"type":"WordPiece","unk_token":"[UNK]","continuing_subword_prefix":"##",
             "vocab":{"[UNK]":0,"un":1,"##aff":2,"##able":3,"!":4,"日":5,"本":6}}})");
  ASSERT_TRUE(t) << t.error().show();
  EXPECT_EQ(t.value().tokens("Unaffable! 日本 xyz").value(),
            (std::vector<std::string>{"un", "##aff", "##able", "!", "日", "本", "[UNK]"}));
}

// Split isolates the Han run 日本語 and the Hiragana run です. Unigram then picks the segmentation with
// the highest total score. 日本+語 scores -3, which beats 日本語 at -5 and 日+本+語 at -6. です scores -1,
// which beats で+す at -4.
TEST(Tokenizer, UnigramWithMetaspaceAndRegexSplit) {
  auto t = Tokenizer::from_json(R"({"normalizer":{"type":"NFKC"},
    "pre_tokenizer":{"type":"Sequence","pretokenizers":[
       {"type":"Split","pattern":{"Regex":"\\p{Han}+|\\p{Hiragana}+"},"behavior":"Isolated","invert":false},
       {"type":"Metaspace","replacement":"▁","prepend_scheme":"never","split":true}]},
    "model":{"type":"Unigram","unk_id":0,"vocab":[["<unk>",0],["日本",-1],["日",-2],["本",-2],["語",-2],["日本語",-5],["です",-1],["で",-2],["す",-2]]}})");
  ASSERT_TRUE(t) << t.error().show();
  EXPECT_EQ(t.value().tokens("日本語です").value(), (std::vector<std::string>{"日本", "語", "です"}));
  auto ids = t.value().encode_batch(std::vector<std::string>{"日本語です", "ＸＹ"}).value();
  EXPECT_EQ(ids[0], (std::vector<std::uint32_t>{1, 4, 6}));
  // NFKC makes ＸＹ into XY. Neither character is in the vocabulary, so the two unknowns become the
  // single id 0.
  EXPECT_EQ(ids[1], (std::vector<std::uint32_t>{0}));  // unknown characters fuse into one
}

// A Metaspace with an empty replacement drops the spaces and has nothing to
// split at (the search for the empty text once spun and grew memory).
TEST(Tokenizer, MetaspaceWithAnEmptyReplacementDropsSpaces) {
  // The result is the single vocabulary entry ab rather than a, so the space was removed before
  // the model ran.
  auto t = Tokenizer::from_json(R"({"pre_tokenizer":{"type":"Metaspace","replacement":"","split":true},
    "model":{"type":"WordLevel","unk_token":"[UNK]","vocab":{"[UNK]":0,"ab":1,"a":2}}})");
  ASSERT_TRUE(t) << t.error().show();
  EXPECT_EQ(t.value().tokens("a b").value(), (std::vector<std::string>{"ab"}));
}

// A normalizer from the model folder that doubles a character 24 times
// would make one "a" 16 MiB: the text stops at the bound with the reason,
// and the batch's other text, without an "a", keeps its vector.
TEST(Tokenizer, NormalizerGrowthFailsThatTextAlone) {
  // The text 甲 a is 5 bytes, because 甲 takes 3 bytes in UTF-8. The bound is therefore 16*5+64 =
  // 144 bytes, and 24 doublings make the a 2^24 bytes.
  auto dir = fresh_dir("doubling");
  testing::write_wordlevel_tokenizer(dir / "tokenizer.json", {"甲", "乙", "a"}, R"({"type":"WhitespaceSplit"})",
                                     testing::doubling_normalizer("a", 24));
  write_safetensors(dir / "model.safetensors", {{"embedding.weight", {2, 2}, {0, 1, 1, 0}}});
  auto engine = StaticJpEmbedder::load(dir);
  ASSERT_TRUE(engine) << engine.error().show();
  const std::vector<std::string> texts = {"甲 a", "乙"};
  const std::string grew = "embed: encode: tokenizer: the normalizer grew a text of 5 bytes past 144 bytes (16 times its length)";
  // embed fails the whole batch with the error of the text that grew.
  auto batch = engine.value()->embed(texts);
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().show(), grew);
  // embed_each embeds each text on its own. 乙 is id 1, so its row (1,0) is already unit length.
  auto each = embed_each(*engine.value(), texts);
  ASSERT_EQ(each.size(), 2u);
  ASSERT_FALSE(each[0]);
  EXPECT_EQ(each[0].error().show(), grew);
  ASSERT_TRUE(each[1]) << each[1].error().show();
  EXPECT_EQ(each[1].value(), (std::vector<float>{1, 0}));
}

// Growth up to sixteen times the text (and 64 bytes) is a tokenizer's own
// business; one doubling more fails.
TEST(Tokenizer, NormalizerGrowthUpToTheBound) {
  // For one a the bound is 16+64 = 80 bytes, so 6 doublings (64 bytes) pass and 7 (128 bytes)
  // fail. For 100 a's the bound is 1664 bytes, so 4 doublings (1600 bytes) pass and 5 (3200 bytes)
  // fail.
  struct Case {
    int steps;
    std::string text;
    std::size_t as;  // the one token's length, 0 for the error
  };
  for (const Case& c : {Case{0, "a", 1}, Case{6, "a", 64}, Case{7, "a", 0}, Case{4, std::string(100, 'a'), 1600},
                        Case{5, std::string(100, 'a'), 0}}) {
    auto t = Tokenizer::from_json(R"({"normalizer":)" + testing::doubling_normalizer("a", c.steps) +
                                  R"(,"model":{"type":"WordLevel","vocab":{"a":0}}})");
    ASSERT_TRUE(t) << t.error().show();
    auto tokens = t.value().tokens(c.text);
    if (c.as == 0) {
      ASSERT_FALSE(tokens) << c.steps;
      EXPECT_EQ(tokens.error().message(), "tokenizer: the normalizer grew a text of " + std::to_string(c.text.size()) +
                                              " bytes past " + std::to_string(16 * c.text.size() + 64) +
                                              " bytes (16 times its length)");
    } else {
      ASSERT_TRUE(tokens) << tokens.error().show();
      EXPECT_EQ(tokens.value(), (std::vector<std::string>{std::string(c.as, 'a')})) << c.steps;
    }
  }
}

// Pre-tokenizers add text too: each byte-level step turns a byte above 0x7F
// into two, and a Metaspace puts its replacement for each space.
TEST(Tokenizer, PreTokenizerGrowthFailsThatText) {
  // The 24 byte-level steps keep doubling the 3 bytes of 甲 until the text passes 144 bytes. The
  // Metaspace puts 1000 bytes in place of the one space.
  std::string byte_levels;
  for (int i = 0; i < 24; ++i)
    byte_levels += (i ? "," : "") + std::string(R"({"type":"ByteLevel","add_prefix_space":false,"use_regex":false})");
  const std::string long_replacement(1000, 'x');
  for (const std::string& pre :
       {R"({"type":"Sequence","pretokenizers":[)" + byte_levels + "]}",
        R"({"type":"Metaspace","prepend_scheme":"never","replacement":")" + long_replacement + "\"}"}) {
    auto t = Tokenizer::from_json(R"({"pre_tokenizer":)" + pre + R"(,"model":{"type":"WordLevel","vocab":{"a":0}}})");
    ASSERT_TRUE(t) << t.error().show();
    auto tokens = t.value().tokens("甲 a");
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().message(), "tokenizer: the pre-tokenizer grew a text of 5 bytes past 144 bytes (16 times its length)");
    // ab has no space and no byte above 0x7F, so the same tokenizer returns it as one unchanged
    // token.
    EXPECT_EQ(t.value().tokens("ab").value(), (std::vector<std::string>{"ab"})) << pre.substr(0, 20);
  }
}

// A model type the tokenizer does not know, text that is not JSON, and a Split regex that does not
// compile are all refused at load, before any text is tokenized.
TEST(Tokenizer, RefusesWhatItCannotRun) {
  EXPECT_EQ(Tokenizer::from_json(R"({"model":{"type":"Mystery","vocab":{}}})").error().show(),
            "embed: tokenizer: unsupported model type Mystery");
  EXPECT_FALSE(Tokenizer::from_json("not json"));
  EXPECT_FALSE(Tokenizer::from_json(R"({"pre_tokenizer":{"type":"Split","pattern":{"Regex":"("}},"model":{"type":"WordLevel","vocab":{}}})"));
}

}  // namespace
}  // namespace orvane
