// The facade with every linter switched on, over sentences analysed by the
// built-in dictionary: each category comes back in the type the facade
// declares, from the linter that fills it.
#include <gtest/gtest.h>

#include <algorithm>

#include "dravik_lint/linter_factories.h"
#include "english_tokenizer/english_tokenizer.h"
#include "mecab_dict/mecab_dict.h"

namespace dravik_lint {
namespace {

// Turns on every linter flag, gives one Japanese notation rule with id r1 that maps お客様 to 顧客, and
// leaves output_document, passive_voice_aggressive, youjiyougo_keihyo and the English rules at
// their defaults.
LinterConfig everything_on() {
  LinterConfig config;
  config.ng_word = true;
  config.unamiously = true;
  config.oversight_ja = true;
  config.oversight_en = true;
  config.reference_resolver_ja = true;
  config.reference_resolver_en = true;
  config.youjiyougo = true;
  config.notation_unify_ja = true;
  config.notation_unify_en = true;
  config.notation_unify_rules_ja = {{std::string("r1"), "お客様", "顧客", "統一してください"}};
  config.passive_voice = true;
  config.active_voice = true;
  config.law_name = true;
  return config;
}

class AllLinters : public ::testing::Test {
 protected:
  // One linter is shared by every test in the suite. A failing ASSERT here only leaves this
  // function, so linter_ stays null; that is why each test first asserts linter_ is not null.
  static void SetUpTestSuite() {
    auto ja = mecab_dict::load_mecab_tokenizer();
    ASSERT_TRUE(ja.ok()) << ja.failure;
    auto built = create(std::move(ja.tokenizer), std::make_unique<english_tokenizer::EnglishTokenizer>(false, true),
                        everything_on(), all_linter_factories());
    ASSERT_TRUE(built.ok()) << built.error().display_text();
    // The linter is moved to the heap so the static pointer can hold it across tests. It is freed
    // in TearDownTestSuite.
    linter_ = new DravikLinter(std::move(built).value());
  }
  static void TearDownTestSuite() {
    delete linter_;
    linter_ = nullptr;
  }
  static DravikLinter* linter_;
};

DravikLinter* AllLinters::linter_ = nullptr;

// Returns false both when the category is absent and when no item carries the word.
template <class Item>
bool has_word(const std::optional<std::vector<Item>>& items, const std::string& word) {
  return items && std::any_of(items->begin(), items->end(), [&](const Item& i) { return i.word == word; });
}

TEST_F(AllLinters, EveryCategoryFromRealSentences) {
  ASSERT_NE(linter_, nullptr);
  const std::vector<std::string> texts = {
      "本契約は、株式会社ABC（以下「甲」という。）と乙との間で締結される。",
      "甲は○○年○月までに、乙に対し業務を委託し、お客様への説明を行なう。",
      "乙は労動基準法に定める手続をとり、締切りを守る。",
      "甲は締め切りを延ばし、契約を締結する。",
  };
  // With no language given, each text is assigned a language by detection.
  auto r = check(*linter_, texts, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().display_text();
  const LintResults& results = r.value();

  ASSERT_TRUE(results.ng_word);
  EXPECT_TRUE(has_word(results.ng_word, "○○"));
  EXPECT_TRUE(has_word(results.youjiyougo, "行なう"));

  ASSERT_TRUE(results.law_name);
  ASSERT_EQ(results.law_name->size(), 1u);
  EXPECT_EQ((*results.law_name)[0].original, "労動基準法");
  EXPECT_EQ((*results.law_name)[0].suggestion, "労働基準法");
  // Offsets count characters, not bytes. In the third text (block 2), 乙は is two characters, so the
  // five-character name runs from 2 to 7.
  EXPECT_EQ((*results.law_name)[0].span, (dravik_lint_core::LintSpan{2, 2, 7}));
  EXPECT_FALSE((*results.law_name)[0].message.empty());

  ASSERT_TRUE(results.reference_resolver);
  ASSERT_FALSE(results.reference_resolver->definitions.empty());
  // 甲 is defined in block 0 by the phrase （以下「甲」という。）.
  EXPECT_EQ(results.reference_resolver->definitions[0].referrer.text, "甲");
  // 甲 is used again in blocks 1 and 3.
  EXPECT_GE(results.reference_resolver->definitions[0].referrer_occurrence.size(), 2u);

  ASSERT_TRUE(results.notation_unify);
  ASSERT_EQ(results.notation_unify->size(), 1u);
  EXPECT_EQ((*results.notation_unify)[0].to, "顧客");
  EXPECT_EQ((*results.notation_unify)[0].id, "r1");
  // お客様 occurs only in the second text, so the single match is in block 1.
  EXPECT_EQ((*results.notation_unify)[0].span.block, 1u);

  ASSERT_TRUE(results.oversight);
  // Looks for the oversight group that holds 締め切り, from block 3. It should also hold the spelling
  // 締切り from block 2, which gives two entries.
  const auto deadline = std::find_if(results.oversight->begin(), results.oversight->end(), [](const auto& f) {
    return std::any_of(f.items.begin(), f.items.end(), [](const auto& e) { return e.text == "締め切り"; });
  });
  ASSERT_NE(deadline, results.oversight->end());
  EXPECT_EQ(deadline->items.size(), 2u);

  ASSERT_TRUE(results.passive_voice);
  // The passive finding is looked for in block 0, which ends in 締結される; the active finding is
  // looked for in block 3.
  EXPECT_TRUE(std::any_of(results.passive_voice->begin(), results.passive_voice->end(),
                          [](const auto& i) { return i.span.block == 0; }));
  ASSERT_TRUE(results.active_voice);
  EXPECT_TRUE(std::any_of(results.active_voice->begin(), results.active_voice->end(),
                          [](const auto& i) { return i.span.block == 3; }));
}

// English texts are handled by the English store, and its English ng-word findings appear under
// the ng_word category of the results.
TEST_F(AllLinters, EnglishTextReachesTheEnglishStore) {
  ASSERT_NE(linter_, nullptr);
  const std::vector<std::string> texts = {
      "This Agreement is made between ABC Inc. (the \"Company\") and the Supplier.",
      "The Company shall pay [NAME] within ___ days.",
  };
  auto r = check(*linter_, texts, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().display_text();
  ASSERT_TRUE(r.value().ng_word);
  EXPECT_TRUE(has_word(r.value().ng_word, "___"));
}

// Every slot of the table must be filled. The notation constructor is then called with a rule
// whose from is empty, and its build must fail.
TEST(LinterFactories, EveryConstructorIsPresent) {
  const LinterFactories f = all_linter_factories();
  EXPECT_TRUE(f.new_ng_word_linter && f.new_ngword_en_linter && f.new_oversight_linter && f.new_unamiously_linter &&
              f.new_reference_resolver_ja && f.new_reference_resolver_en && f.new_notation_unify_linter &&
              f.new_passive_voice_linter && f.new_active_voice_linter && f.build_law_name_checker);
  auto notation = f.new_notation_unify_linter({{std::nullopt, "", "x", ""}}, 0);
  EXPECT_FALSE(notation.ok());  // an empty "from" cannot be built
}

}  // namespace
}  // namespace dravik_lint
