// The prebuilt linter over the embedded rules, on analysed fixture lines.
#include <gtest/gtest.h>

#include "test_support.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace youjiyougo_prebuilt {
namespace {

using dravik_lint_core::LintItem;
using dravik_lint_core::TextLine;

// Fixture that builds one prebuilt linter per variant before each test; SetUp stops the test when
// the shared analyser or either linter fails, so the helpers can assume both exist.
class PrebuiltLinter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::analyser().ok()) << testing::analyser().failure;
    auto jbn = new_prebuilt_youjiyougo_linter(RuleVariant::JBN);
    auto keihyo = new_prebuilt_youjiyougo_linter(RuleVariant::KEIHYO);
    ASSERT_TRUE(jbn.ok()) << jbn.error().display_text();
    ASSERT_TRUE(keihyo.ok()) << keihyo.error().display_text();
    jbn_ = std::move(jbn).value();
    keihyo_ = std::move(keihyo).value();
  }

  // Pairs the text with the tokens of the shared test analyser and no block index.
  static TextLine line(const std::string& text) { return TextLine{std::nullopt, text, testing::analyse(text)}; }

  static std::vector<LintItem> lint(PrebuiltYoujiyougoLinter& linter, const std::string& text) {
    dravik_lint_core::LintContext ctx;
    auto status = linter.check_line(ctx, line(text));
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().display_text());
    // value() requires the linter to have set the youjiyougo output, even to an empty list.
    return ctx.outputs.youjiyougo.value();
  }

  static std::vector<std::string> numbers(const std::vector<LintItem>& items) {
    std::vector<std::string> out;
    // Message texts start with an eight-character rule number such as QsXv9203, which these
    // helpers compare instead of the whole text.
    for (const auto& i : items) out.push_back(i.message.substr(0, 8));
    return out;
  }

  static const LintItem* find(const std::vector<LintItem>& items, std::string_view number) {
    for (const auto& i : items) {
      if (i.message.starts_with(number)) return &i;
    }
    return nullptr;
  }

  std::unique_ptr<PrebuiltYoujiyougoLinter> jbn_, keihyo_;
};

TEST_F(PrebuiltLinter, BothVariantsShareOneDecodedRuleSet) {
  // Compares the shared pointers, so both variants must hold the very same decoded rule sets, not
  // equal copies.
  EXPECT_EQ(jbn_->rule_sets(), keihyo_->rule_sets());
  EXPECT_EQ(jbn_->name(), "youjiyougo");
  EXPECT_TRUE(jbn_->wants_check_line());
  EXPECT_FALSE(jbn_->wants_check_token());
  EXPECT_FALSE(jbn_->wants_check_document_end());
}

TEST_F(PrebuiltLinter, BracketFindings) {
  struct Case {
    std::string text;
    std::string number;
    std::string word;
    std::size_t start;
  };
  // start counts characters, not bytes: in 甲は（本件業務を行う。 the paren is the third character, so 2,
  // though it begins at byte 6 in UTF-8.
  const std::vector<Case> cases = {
      {"甲は（本件業務を行う。", "QsXv9203", "（", 2},
      {"乙は本件業務）を行う。", "QsXv9203", "）", 6},
      {"〔甲〕及び〔乙", "QsXv9204", "〔", 5},
      {"｛甲｝｝", "QsXv9205", "｝", 3},
      {"「甲」と「乙", "QsXv9202", "「", 4},
  };
  for (const Case& c : cases) {
    for (auto* linter : {jbn_.get(), keihyo_.get()}) {
      const auto items = lint(*linter, c.text);
      const LintItem* item = find(items, c.number);
      ASSERT_NE(item, nullptr) << c.text;
      EXPECT_EQ(item->word, c.word) << c.text;
      EXPECT_EQ(item->span.start, c.start) << c.text;
      EXPECT_EQ(item->span.end, c.start + 1) << c.text;
      EXPECT_EQ(item->level, dravik_lint_core::LintLevel::Warning);
      EXPECT_FALSE(item->replaceTo.has_value());
    }
  }
  // Brackets inside a quotation are not counted; balanced lines give nothing.
  for (const char* text : {"甲は「（注」と書く。", "甲（乙（丙）を含む。）は", "「甲「乙」」"}) {
    // Any number with the QsXv920 prefix counts, so the check fails if any bracket rule fires, not
    // just one.
    const auto n = numbers(lint(*jbn_, text));
    EXPECT_EQ(std::count_if(n.begin(), n.end(), [](const std::string& s) { return s.starts_with("QsXv920"); }), 0)
        << text;
  }
}

TEST_F(PrebuiltLinter, SentenceInitialCommaOnlyUnderJbn) {
  // Only JBN reports a leading 、 at 0..1; the same line under KEIHYO must not carry that number.
  const auto jbn = lint(*jbn_, "、これは文です。");
  const LintItem* comma = find(jbn, "QsXv9102");
  ASSERT_NE(comma, nullptr);
  EXPECT_EQ(comma->word, "、");
  EXPECT_EQ(comma->name, "読点始端チェック");
  EXPECT_EQ(comma->span.start, 0u);
  EXPECT_EQ(comma->span.end, 1u);
  // The KEIHYO selection leaves the line-start punctuation checks out.
  EXPECT_EQ(find(lint(*keihyo_, "、これは文です。"), "QsXv9102"), nullptr);
  const auto period = lint(*jbn_, "。これは文です。");
  const LintItem* p = find(period, "QsXv9104");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->span.start, 0u);
}

TEST_F(PrebuiltLinter, OutOfTableKanjiByCharacterRange) {
  for (auto* linter : {jbn_.get(), keihyo_.get()}) {
    const auto items = lint(*linter, "この鞄は重い。");
    const LintItem* item = find(items, "QsXv9401");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->word, "鞄");
    EXPECT_EQ(item->message, "QsXv9401,「鞄」は常用漢字外です。");
    EXPECT_EQ(item->span.start, 2u);
    EXPECT_EQ(item->span.end, 3u);
  }
}

// Two checks of one text share one output list: the second is a cache hit whose items are appended
// after the first and moved by the context's block index and character offset, so a start of 2
// becomes 102.
TEST_F(PrebuiltLinter, RepeatedLinesComeFromTheCacheAndArePlaced) {
  const std::string text = "甲は（本件業務を行う。この鞄は重い。";
  dravik_lint_core::LintContext ctx;
  ASSERT_TRUE(jbn_->check_line(ctx, line(text)).ok());
  const auto first = ctx.outputs.youjiyougo.value();
  ASSERT_FALSE(first.empty());
  // The first check of a text is the only miss.
  EXPECT_EQ(jbn_->cache_misses(), 1u);
  ctx.block_index = 3;
  ctx.char_offset = 100;
  ASSERT_TRUE(jbn_->check_line(ctx, line(text)).ok());
  EXPECT_EQ(jbn_->cache_hits(), 1u);
  const auto all = ctx.outputs.youjiyougo.value();
  ASSERT_EQ(all.size(), 2 * first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    LintItem placed = all[first.size() + i];
    EXPECT_EQ(placed.span.block, 3u);
    EXPECT_EQ(placed.span.start, first[i].span.start + 100);
    // With the span put back, every other field must equal the first answer.
    placed.span = first[i].span;
    EXPECT_EQ(placed, first[i]);
  }
  // A new run (reset does nothing) is answered from the cache alone.
  jbn_->reset();
  dravik_lint_core::LintContext again;
  ASSERT_TRUE(jbn_->check_line(again, line(text)).ok());
  EXPECT_EQ(jbn_->cache_misses(), 1u);
  EXPECT_EQ(again.outputs.youjiyougo.value(), first);
}

TEST_F(PrebuiltLinter, LeastRecentlyUsedLineIsEvicted) {
  dravik_lint_core::LintContext ctx;
  auto check = [&](std::size_t i) {
    ASSERT_TRUE(jbn_->check_line(ctx, TextLine{std::nullopt, "line " + std::to_string(i), {}}).ok());
  };
  for (std::size_t i = 0; i < kPrebuiltLineCacheSize; ++i) check(i);
  check(0);  // now the most recent
  check(kPrebuiltLineCacheSize);  // evicts line 1
  const auto misses = jbn_->cache_misses();
  check(0);
  EXPECT_EQ(jbn_->cache_misses(), misses);
  check(1);
  EXPECT_EQ(jbn_->cache_misses(), misses + 1);
}

TEST_F(PrebuiltLinter, EmptyLineAndForeignOutput) {
  dravik_lint_core::LintContext ctx;
  // An empty line with no tokens still sets the output, to an empty list.
  ASSERT_TRUE(jbn_->check_line(ctx, TextLine{std::nullopt, "", {}}).ok());
  EXPECT_TRUE(ctx.outputs.youjiyougo.value().empty());
}

TEST_F(PrebuiltLinter, KeihyoOrdersBySelection) {
  // Under JBN items follow message numbers; under KEIHYO the selection order.
  // Both hold the same items for a line whose findings are all selected.
  const std::string text = "〔甲〕及び〔乙、この鞄は重い（";
  auto a = numbers(lint(*jbn_, text));
  auto b = numbers(lint(*keihyo_, text));
  ASSERT_GE(a.size(), 3u);
  // Sorting both number lists checks that the two variants find the same rules on this line,
  // whatever their order.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  const CompiledRuleSet& main = *jbn_->rule_sets()->main;
  const KeihyoView& view = keihyo_view(main);
  std::uint32_t last = 0;
  for (const auto& item : lint(*keihyo_, text)) {
    // kNoMessage starts as the largest value; each message with this item's name, a selection
    // order and the same eight-character number lowers it to the smallest such order.
    std::uint32_t order = kNoMessage;
    for (std::uint32_t m = 0; m < main.messages.size(); ++m) {
      if (main.messages[m].name == item.name && view.selection_order[m] != kNoMessage &&
          item.message.starts_with(main.messages[m].parts[0].text.substr(0, 8))) {
        order = std::min(order, view.selection_order[m]);
      }
    }
    // KEIHYO items must come out in non-decreasing selection order.
    EXPECT_GE(order, last) << item.message;
    last = order;
  }
}

}  // namespace
}  // namespace youjiyougo_prebuilt
