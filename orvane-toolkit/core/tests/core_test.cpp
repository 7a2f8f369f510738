/*
 * Tests the core against fixed inputs and expected outputs: error display text, UUID generation
 * and every accepted text form, code-point counting and cutting, ICU case mapping and
 * normalisation, and the statute-text helpers.
 */
#include <gtest/gtest.h>

#include "orvane_core/captions.h"
#include "orvane_core/error.h"
#include "orvane_core/text.h"
#include "orvane_core/uuid.h"

namespace orvane {
namespace {

TEST(CoreError, ShowsVariantPrefixes) {
  EXPECT_EQ(CoreError::store("").show(), "store: ");
  EXPECT_EQ(CoreError::parse("zip: bad").show(), "parse: zip: bad");
  EXPECT_EQ(CoreError::embed("x").show(), "embed: x");
  EXPECT_EQ(CoreError::other("plain text").show(), "plain text");
  EXPECT_EQ(CoreError::io("No such file or directory").show(), "io: No such file or directory");
}

TEST(Uuid, FormatsAndParsesEveryTextForm) {
  Uuid id = Uuid::random_v4();
  // Checks the version nibble (4 in the high half of byte 6) and the variant bits (10 at the top
  // of byte 8) that random_v4 must set.
  EXPECT_EQ(id.bytes[6] >> 4, 4);
  EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
  std::string text = id.to_string();
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(Uuid::parse(text), id);
  // Builds the 32-digit form in upper case, which also shows that parsing accepts upper-case
  // digits.
  std::string bare;
  for (char c : text)
    if (c != '-') bare.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  EXPECT_EQ(Uuid::parse(bare), id);
  EXPECT_EQ(Uuid::parse("{" + text + "}"), id);
  EXPECT_EQ(Uuid::parse("urn:uuid:" + text), id);
  EXPECT_FALSE(Uuid::parse("not-a-uuid"));
  // A 36-character string with one non-hexadecimal digit must be refused.
  EXPECT_FALSE(Uuid::parse(text.substr(0, 35) + "g"));
  EXPECT_NE(Uuid::random_v4(), id);
}

TEST(Text, CountsAndCutsCharacters) {
  EXPECT_EQ(char_count("日本語abc"), 6u);
  EXPECT_EQ(take_chars("日本語abc", 2), "日本");
  EXPECT_EQ(last_chars("日本語abc", 4), "語abc");
  EXPECT_EQ(to_lower_full("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(to_lower_full("İ"), "i\xCC\x87");
  EXPECT_EQ(nfkc("ｶﾞ①"), "ガ1");
}

struct CaptionCase {
  const char* text;
  std::optional<std::string> caption;
};

TEST(Captions, LeadingCaption) {
  // Each case pairs an input with its expected caption, where std::nullopt means none. The last
  // case shows that a group without 条例 is a caption, not a note.
  const CaptionCase cases[] = {
      {"(目的)\n第一条　この法律は", "目的"},
      {"（目的）", std::nullopt},
      {"(目的", std::nullopt},
      {"()本文", ""},
      {"(平成十年条例第五号による改正) (定義)", "定義"},
      {"(昭和五十年条例改正)", std::nullopt},
      {"(改正) (定義)", "改正"},
  };
  for (const auto& c : cases) {
    auto got = leading_caption(c.text);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.caption) << c.text;
  }
}

TEST(Captions, LeadingArticleLabel) {
  const CaptionCase cases[] = {
      {"第三条　この法律は、国民の福祉に寄与することを目的とする。", "この法律は、国民の福祉に寄与することを目的とする"},
      {"第十二条の二\n目的", "目的"},
      {"第三条", std::nullopt},
      {"(目的)第一条 本文", std::nullopt},
      {"第三条の一項の規定", "項の規定"},
      {"(平成十年条例第五号改正)第五条 本文。", "本文"},
  };
  for (const auto& c : cases) {
    auto got = leading_article_label(c.text);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.caption) << c.text;
  }
  // 100 characters of body after the label are cut to exactly 80.
  std::string long_article = "第一条 ";
  for (int i = 0; i < 100; ++i) long_article += "長";
  EXPECT_EQ(char_count(*leading_article_label(long_article)), 80u);
}

TEST(Captions, DefinedTerms) {
  auto terms = extract_defined_terms("「甲」という。「乙」をいう。「甲」という。「丙」とする。");
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0], "甲");
  EXPECT_EQ(terms[1], "乙");
  EXPECT_TRUE(extract_defined_terms("「」という").empty());
}

TEST(Captions, LowContent) {
  std::string kanji24;
  for (int i = 0; i < 24; ++i) kanji24 += "漢";
  // 24 kanji plus 10 digits make 34 characters but only 24 letters, one short of the 25 needed.
  EXPECT_TRUE(is_low_content_text(kanji24 + "0123456789"));
  std::string body;
  for (int i = 0; i < 40; ++i) body += "本文";
  EXPECT_FALSE(is_low_content_text(body));
  // 80 letters of body pass on their own; adding two outline lines makes the text low-content.
  EXPECT_TRUE(is_low_content_text(body + "\n1.1 概要\n1.2 目的"));
  std::string leaders;
  for (int i = 0; i < 28; ++i) leaders += "漢";
  for (int i = 0; i < 12; ++i) leaders += "…";
  // 40 characters with 12 leaders reach the 30% share exactly, so the text is low-content despite
  // having 28 letters.
  EXPECT_TRUE(is_low_content_text(leaders));
  std::string sixty;
  for (int i = 0; i < 42; ++i) sixty += "漢";
  for (int i = 0; i < 18; ++i) sixty += "…";
  // 60 characters with 18 leaders: the leader rule needs fewer than 60 characters, so it does not
  // apply, and the 42 letters pass.
  EXPECT_FALSE(is_low_content_text(sixty));
  EXPECT_TRUE(is_low_content_text("   "));
}

TEST(Captions, AmendmentNote) {
  EXPECT_TRUE(is_amendment_note("平成十年条例第五号による改正"));
  EXPECT_FALSE(is_amendment_note("改正"));
  EXPECT_FALSE(is_amendment_note("条例"));
}

}  // namespace
}  // namespace orvane
