/*
 * Pins extract_caption, which takes an optional caption from an item's first line, and
 * normalize_caption, which strips article labels, separators, kana and digits.
 */
#include "matching/caption.h"

#include <gtest/gtest.h>

namespace matching {
namespace {

struct CaptionCase {
  const char* text;
  std::optional<std::string> caption;
};

class ExtractCaption : public testing::TestWithParam<CaptionCase> {};

TEST_P(ExtractCaption, FromTheFirstLine) {
  EXPECT_EQ(extract_caption(GetParam().text), GetParam().caption) << GetParam().text;
}

// Only the first line counts, and a label 第…条 needs a space or bracket after it. （１） normalizes to
// an empty caption, which is present rather than none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractCaption,
    testing::Values(
        CaptionCase{"第１条（目的）", "目的"},
        CaptionCase{"第2条\u3000目的", "目的"},
        CaptionCase{"（定義）", "定義"},
        CaptionCase{"第3条 本契約の目的等", "契約目的"},
        CaptionCase{"第１条（目的）\r\n本文が続く", "目的"},
        CaptionCase{"\u200b 第十二条【秘密保持】", "秘密保持"},
        CaptionCase{"第１条", std::nullopt},
        CaptionCase{"第１条本文", std::nullopt},
        CaptionCase{"第条（目的）", std::nullopt},
        CaptionCase{"本文だけの行", std::nullopt},
        CaptionCase{"", std::nullopt},
        CaptionCase{"\n（定義）", std::nullopt},
        CaptionCase{"（１）", ""},
        CaptionCase{"()", std::nullopt},
        CaptionCase{"  (a) ", "a"},
        // Up to the last closing bracket that follows an opening one.
        CaptionCase{"第5条（甲）及び（乙）の義務", "甲及乙"},
        CaptionCase{"第5条 甲（乙", "甲乙"},
        CaptionCase{"（定義）本文", std::nullopt}));

// The cut counts characters, not bytes, so fifty whole 甲 survive.
TEST(ExtractCaption, KeepsFiftyCharactersAfterStripping) {
  std::string fifty, sixty;
  for (int i = 0; i < 50; ++i) fifty += "甲";
  sixty = fifty;
  for (int i = 0; i < 10; ++i) sixty += "乙";
  // The spaces and brackets are removed before the cut.
  EXPECT_EQ(extract_caption("（ " + sixty + " ）"), fifty);
}

TEST(NormalizeCaption, RemovesLabelsWordsSeparatorsKanaAndDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"第1条第2条目的", "目的"},
      {"第条目的", "第条目的"},  // "第.+条" needs a character in between
      {"支払・精算等", "支払精算"},
      {"契約の解除、解約", "契約解除解約"},
      {"123１２３金額", "金額"},
      {"第1条\n第2条", "\n"},
  };
  // The last case shows that a label match never crosses a line break, so only the newline is
  // left.
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_caption(in), out) << in;
}

}  // namespace
}  // namespace matching
