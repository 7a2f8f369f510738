/*
 * Tests LintStore dispatch: which hooks run, in what order and at which block/line/char position.
 * It also checks how cancels, hook errors and tokenizer failures end a run, and which log spans a
 * run opens. RecordingLinter appends one string per hook call to a shared log, so each test
 * compares the whole log with the expected sequence. Every store comes from make_store with a
 * FakeTokenizer, which splits on blanks and fails on "FAIL". The span fixture installs a sink that
 * keeps only the store's spans and afterwards restores the default filter.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "common/log/filter.h"
#include "common/log/span.h"
#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/lint_store.h"
#include "dravik_lint_core/testing/fake_tokenizer.h"

namespace dravik_lint_core {
namespace {

using testing::FakeTokenizer;

// Records every hook call as "<name>:<hook>[:block/line/offset]".
class RecordingLinter : public Linter {
 public:
  // wants decides which hooks the store calls on this linter; fail_on makes that one hook log its
  // call and then return a check error.
  RecordingLinter(std::string name, std::set<Hook> wants, std::vector<std::string>* log,
                  std::optional<Hook> fail_on = std::nullopt)
      : name_(std::move(name)), wants_(std::move(wants)), log_(log), fail_on_(fail_on) {}

  std::string_view name() const override { return name_; }
  void reset() override { log_->push_back(name_ + ":reset"); }
  // Each wants_ query is just membership in the set given at construction.
  bool wants_check_document() const override { return wants_.count(Hook::Document); }
  bool wants_check_document_end() const override { return wants_.count(Hook::DocumentEnd); }
  bool wants_check_text_block() const override { return wants_.count(Hook::TextBlock); }
  bool wants_check_text_block_end() const override { return wants_.count(Hook::TextBlockEnd); }
  bool wants_check_line() const override { return wants_.count(Hook::Line); }
  bool wants_check_line_end() const override { return wants_.count(Hook::LineEnd); }
  bool wants_check_token() const override { return wants_.count(Hook::Token); }
  bool wants_check_token_end() const override { return wants_.count(Hook::TokenEnd); }

  LintStatus check_document(LintContext&, const std::vector<SharedTextBlock>& b) override {
    return note(Hook::Document, "document(" + std::to_string(b.size()) + ")");
  }
  LintStatus check_document_end(LintContext& ctx) override {
    // Fills ng_word so a test can see that outputs written at document end reach the run's result.
    ctx.outputs.ng_word = std::vector<LintItem>{};
    return note(Hook::DocumentEnd, "document_end");
  }
  LintStatus check_text_block(LintContext& ctx, const TextBlock&) override {
    return note(Hook::TextBlock, "block" + pos(ctx));
  }
  LintStatus check_text_block_end(LintContext& ctx) override {
    return note(Hook::TextBlockEnd, "block_end" + pos(ctx));
  }
  LintStatus check_line(LintContext& ctx, const TextLine& l) override {
    return note(Hook::Line, "line" + pos(ctx));
  }
  LintStatus check_line_end(LintContext& ctx) override { return note(Hook::LineEnd, "line_end"); }
  LintStatus check_token(LintContext&, const dravik_shared::Token& t) override {
    return note(Hook::Token, "token " + std::string(t.surface_text()));
  }
  LintStatus check_token_end(LintContext&) override { return note(Hook::TokenEnd, "token_end"); }

 private:
  // Renders the context position as "@block/line/char" for the log.
  static std::string pos(const LintContext& ctx) {
    return "@" + std::to_string(ctx.block_index) + "/" + std::to_string(ctx.line_index) + "/" +
           std::to_string(ctx.char_offset);
  }
  // The call is logged before failing, so the log shows the failing hook as the last entry.
  LintStatus note(Hook h, const std::string& what) {
    log_->push_back(name_ + ":" + what);
    if (fail_on_ && *fail_on_ == h) return LintError::check_error(name_ + " failed");
    return {};
  }
  std::string name_;
  std::set<Hook> wants_;
  std::vector<std::string>* log_;
  std::optional<Hook> fail_on_;
};

// Every store shares the tokenizer name "test::Store"; language and the document flag are the only
// variations.
LintStore make_store(Language lang = Language::Ja, bool doc = false) {
  return LintStore(std::make_unique<FakeTokenizer>("test::Store"), lang, doc);
}

// A cancel callback that never cancels.
auto never = [] { return false; };

TEST(LintStore, ReplacingByNameKeepsIndexAndMovesItToTheEndOfHookLists) {
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("a", std::set{Hook::Line, Hook::Token}, &log));
  store.add_linter(std::make_unique<RecordingLinter>("b", std::set{Hook::Line}, &log));
  store.add_linter(std::make_unique<RecordingLinter>("a", std::set{Hook::Line, Hook::DocumentEnd}, &log));
  EXPECT_EQ(store.linters().size(), 2u);
  // The third add reuses the name "a". It keeps slot 0 in linters(), leaves the Token list it no
  // longer wants, and goes after "b" in the Line list, giving {1, 0}.
  EXPECT_EQ(store.hook_list(Hook::Line), (std::vector<std::size_t>{1, 0}));
  EXPECT_TRUE(store.hook_list(Hook::Token).empty());
  EXPECT_EQ(store.hook_list(Hook::DocumentEnd), (std::vector<std::size_t>{0}));
}

TEST(LintStore, HookOrderAndOffsets) {
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>(
      "r", std::set{Hook::Document, Hook::DocumentEnd, Hook::TextBlock, Hook::TextBlockEnd,
                    Hook::Line, Hook::LineEnd, Hook::TokenEnd},
      &log));
  std::vector<std::string> texts = {"ab", "cd\r\nef"};
  std::vector<LanguageBits> bits = {1, 1};
  auto r = store.run(texts, bits, false, never);
  ASSERT_TRUE(r.ok());
  // line_index runs on across blocks, while char_offset restarts at each block. In block 1, "cd"
  // is 2 chars plus 1 for the \r\n break, so "ef" starts at 3 and the block ends at 6. line_index
  // is 3 after three lines. Each line holds one word, so token_end fires once per line.
  const std::vector<std::string> want = {
      "r:reset",          "r:document(2)",   "r:block@0/0/0", "r:line@0/0/0",  "r:token_end",
      "r:line_end",       "r:block_end@0/1/3", "r:block@1/1/0", "r:line@1/1/0", "r:token_end",
      "r:line_end",       "r:line@1/2/3",    "r:token_end",   "r:line_end",    "r:block_end@1/3/6",
      "r:document_end",
  };
  EXPECT_EQ(log, want);
  EXPECT_TRUE(r.value().outputs.ng_word.has_value());
}

TEST(LintStore, TokenHooksRunPerTokenStartThenEnd) {
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("t", std::set{Hook::Token}, &log));
  store.add_linter(std::make_unique<RecordingLinter>("e", std::set{Hook::TokenEnd}, &log));
  std::vector<std::string> texts = {"x y"};
  std::vector<LanguageBits> bits = {1};
  ASSERT_TRUE(store.run(texts, bits, false, never).ok());
  // Every linter is reset in add order. Then for each token, the Token hooks run before the
  // TokenEnd hooks, and only then does the next token start.
  EXPECT_EQ(log, (std::vector<std::string>{"t:reset", "e:reset", "t:token x", "e:token_end",
                                           "t:token y", "e:token_end"}));
}

// With no texts the document hooks still run, and check_document sees zero blocks.
TEST(LintStore, EmptyRunCallsDocumentHooks) {
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("d", std::set{Hook::Document, Hook::DocumentEnd}, &log));
  auto r = store.run({}, {}, false, never);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(log, (std::vector<std::string>{"d:reset", "d:document(0)", "d:document_end"}));
}

TEST(LintStore, MixedRunSkipsOtherLanguageBlocksAndDocumentHook) {
  std::vector<std::string> log;
  LintStore store = make_store(Language::En);
  store.add_linter(std::make_unique<RecordingLinter>(
      "m", std::set{Hook::Document, Hook::TextBlock, Hook::Line}, &log));
  std::vector<std::string> texts = {"日本語\n二行目", "english text"};
  std::vector<LanguageBits> bits = {1, 2};
  ASSERT_TRUE(store.run(texts, bits, true, never).ok());
  // The En store skips block 0 (bits 1) and does not call the document hook in a mixed run.
  // line_index is 2 because the skipped block's two lines are still counted.
  EXPECT_EQ(log, (std::vector<std::string>{"m:reset", "m:block@1/2/0", "m:line@1/2/0"}));
}

// reset runs before the cancel is checked, and no hook runs after segmentation once the callback
// says cancel.
TEST(LintStore, CancelAfterSegmentationCallsNoHook) {
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("c", std::set{Hook::Document, Hook::Line}, &log));
  std::vector<std::string> texts = {"a"};
  std::vector<LanguageBits> bits = {1};
  auto r = store.run(texts, bits, false, [] { return true; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display_text(), "Lint was cancelled by caller");
  EXPECT_EQ(log, (std::vector<std::string>{"c:reset"}));
}

TEST(LintStore, CancelBeforeALine) {
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("c", std::set{Hook::Line}, &log));
  std::vector<std::string> texts = {"a\nb\nc"};
  std::vector<LanguageBits> bits = {1};
  // Cancelled once the first line has been seen.
  auto r = store.run(texts, bits, false, [&] { return log.size() >= 2; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LintError::Kind::Cancelled);
  EXPECT_EQ(log, (std::vector<std::string>{"c:reset", "c:line@0/0/0"}));
}

// One long line is no longer one step: the token hooks of a line, and the
// linters of one hook, stop at the caller's cancel.
TEST(LintStore, CancelInsideOneLongLine) {
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("c", std::set{Hook::Token}, &log));
  std::string line;
  for (int i = 0; i < 5000; ++i) line += "w ";
  std::vector<std::string> texts = {line};
  std::vector<LanguageBits> bits = {1};
  // 5000 tokens on one line. A log under 1000 entries shows the cancel is checked between the
  // token calls of a single line.
  auto r = store.run(texts, bits, false, [&] { return log.size() > 10; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LintError::Kind::Cancelled);
  EXPECT_LT(log.size(), 1000u);
}

// The callback turns true only inside check_line, so the store's own earlier checks see false. A
// Cancelled kind then proves cancel_requested(ctx) reaches the run's callback; otherwise the
// linter returns a check error.
TEST(LintStore, LintersSeeTheRunsCancel) {
  struct Polling : Linter {
    bool* inside = nullptr;
    std::string_view name() const override { return "p"; }
    bool wants_check_line() const override { return true; }
    LintStatus check_line(LintContext& ctx, const TextLine&) override {
      *inside = true;
      if (cancel_requested(ctx)) return LintError::cancelled();
      return LintError::check_error("the cancel was not visible");
    }
  };
  bool inside = false;
  auto linter = std::make_unique<Polling>();
  linter->inside = &inside;
  LintStore store = make_store();
  store.add_linter(std::move(linter));
  std::vector<std::string> texts = {"a"};
  std::vector<LanguageBits> bits = {1};
  // Only the linter's own question is answered true.
  auto r = store.run(texts, bits, false, [&] { return inside; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LintError::Kind::Cancelled);
}

TEST(LintStore, HookErrorStopsEverything) {
  std::vector<std::string> log;
  LintStore store = make_store();
  for (std::string n : {"one", "two", "three"}) {
    store.add_linter(std::make_unique<RecordingLinter>(
        n, std::set{Hook::Line, Hook::LineEnd, Hook::TextBlockEnd, Hook::DocumentEnd}, &log,
        n == "two" ? std::optional<Hook>(Hook::Line) : std::nullopt));
  }
  std::vector<std::string> texts = {"a"};
  std::vector<LanguageBits> bits = {1};
  auto r = store.run(texts, bits, false, never);
  ASSERT_FALSE(r.ok());
  // The error of linter "two" is reported quoted. Linter "three" never gets its line hook, and no
  // line-end, block-end or document-end hook runs.
  EXPECT_EQ(r.error().display_text(), "Check failed: \"two failed\"");
  EXPECT_EQ(log, (std::vector<std::string>{"one:reset", "two:reset", "three:reset",
                                           "one:line@0/0/0", "two:line@0/0/0"}));
}

TEST(LintStore, TokenizerFailureBeforeAnyHook) {
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("f", std::set{Hook::Document}, &log));
  std::vector<std::string> texts = {"FAIL"};
  std::vector<LanguageBits> bits = {1};
  auto r = store.run(texts, bits, false, never);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LintError::Kind::TokenizationFailed);
  // The tokenizer fails during segmentation. Only reset shows in the log, so reset precedes
  // segmentation and the document hook is never reached.
  EXPECT_EQ(log, (std::vector<std::string>{"f:reset"}));
}

// A word split that gave up because the request was cancelled part-way
// through a line answers "cancelled", not a tokenizer failure; with the flag
// clear the same failure stays what it is.
TEST(LintStore, ASplitStoppedByTheCancelIsTheCancelledResult) {
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("f", std::set{Hook::Document}, &log));
  std::vector<std::string> texts = {"a long line the split gave up on FAIL"};
  std::vector<LanguageBits> bits = {1};
  bool cancelled = false;
  // With the flag false the same tokenizer failure is reported as TokenizationFailed. The second
  // run differs only in the flag, and its failure is reported as Cancelled.
  auto first = store.run(texts, bits, false, [&] { return cancelled; });
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().kind(), LintError::Kind::TokenizationFailed);
  cancelled = true;
  auto second = store.run(texts, bits, false, [&] { return cancelled; });
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind(), LintError::Kind::Cancelled);
}

// A cancel that arrives inside the last hook (where a stopped search looks
// like the end of the matches) is not a finished run.
TEST(LintStore, ACancelDuringTheLastHookIsTheCancelledResult) {
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("e", std::set{Hook::DocumentEnd}, &log));
  std::vector<std::string> texts = {"a"};
  std::vector<LanguageBits> bits = {1};
  // The callback turns true only after document_end has logged, so the store checks the cancel
  // once more after the last hook and still fails the run.
  auto r = store.run(texts, bits, false, [&] { return log.size() >= 2; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LintError::Kind::Cancelled);
  EXPECT_EQ(log, (std::vector<std::string>{"e:reset", "e:document_end"}));
}

TEST(LintStore, DocumentOutput) {
  LintStore store = make_store(Language::Ja, true);
  // With the document flag set, the run returns blocks of lines of tokens. "a b\nc" gives one
  // block of two lines, the first holding tokens "a" and "b", with the FakeTokenizer's "W" as
  // feature 0.
  std::vector<std::string> texts = {"a b\nc"};
  std::vector<LanguageBits> bits = {1};
  auto r = store.run(texts, bits, false, never);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.value().document);
  const LintDocument& doc = *r.value().document;
  ASSERT_EQ(doc.size(), 1u);
  ASSERT_EQ(doc[0].size(), 2u);
  EXPECT_EQ(doc[0][0].size(), 2u);
  EXPECT_EQ(doc[0][0][1].surface, "b");
  EXPECT_EQ(doc[0][0][1].features[0], "W");
}

// Ended spans of the store's target, in the order they ended.
class StoreSpans final : public kovo::log::SpanSink {
 public:
  // Keeps only spans whose target is the store's.
  bool wants(std::string_view target) const override { return target == "dravik_lint_core::store"; }
  void on_end(kovo::log::FinishedSpan span) override {
    // The mutex guards ended between on_end and names.
    std::lock_guard lock(mutex);
    ended.push_back(std::move(span));
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& s : ended) out.push_back(s.name);
    return out;
  }
  std::mutex mutex;
  std::vector<kovo::log::FinishedSpan> ended;
};

// Notes the span that is current while its line hook runs.
class SpanNotingLinter : public Linter {
 public:
  explicit SpanNotingLinter(std::vector<std::string>* seen) : seen_(seen) {}
  std::string_view name() const override { return "noting"; }
  bool wants_check_line() const override { return true; }
  LintStatus check_line(LintContext&, const TextLine&) override {
    // Records the prefix of whichever span is current while the line hook runs.
    seen_->push_back(kovo::log::current_span().prefix());
    return {};
  }

 private:
  std::vector<std::string>* seen_;
};

class LintStoreSpans : public ::testing::Test {
 protected:
  void SetUp() override { kovo::log::set_span_sink(sink); }
  // Removing the sink and restoring the default filter keeps the info level from leaking into
  // later tests.
  void TearDown() override {
    kovo::log::set_span_sink(nullptr);
    kovo::log::install_filter(kovo::log::Filter::defaults());
  }
  std::shared_ptr<StoreSpans> sink = std::make_shared<StoreSpans>();
};

TEST_F(LintStoreSpans, OneInfoSpanPerDispatchNamedAfterTheHook) {
  kovo::log::install_filter(*kovo::log::Filter::parse("info"));
  std::vector<std::string> log, seen;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>(
      "r", std::set{Hook::DocumentEnd, Hook::TextBlock, Hook::Line, Hook::Token, Hook::TokenEnd}, &log));
  store.add_linter(std::make_unique<SpanNotingLinter>(&seen));
  std::vector<std::string> texts = {"x y\nz"};
  std::vector<LanguageBits> bits = {1};
  // "x y\nz" gives one block, two lines and three tokens. The spans are check_text_block once,
  // check_line per line, check_token and check_token_end per token, and check_document_end. There
  // are no block-end, line-end or document spans, since no linter wants those hooks.
  ASSERT_TRUE(store.run(texts, bits, false, never).ok());
  // Levels without linters open no span at all.
  EXPECT_EQ(sink->names(),
            (std::vector<std::string>{"check_text_block", "check_line", "check_token", "check_token_end",
                                      "check_token", "check_token_end", "check_line", "check_token",
                                      "check_token_end", "check_document_end"}));
  // Every span has the store's target, info level and no fields.
  for (const auto& span : sink->ended) {
    EXPECT_EQ(span.target, "dravik_lint_core::store");
    EXPECT_EQ(span.level, kovo::log::Level::Info);
    EXPECT_TRUE(span.fields.empty());
  }
  // The span is current while the linters of its hook run.
  EXPECT_EQ(seen, (std::vector<std::string>{"check_line", "check_line"}));
}

TEST_F(LintStoreSpans, AFailingHookStillEndsItsSpan) {
  kovo::log::install_filter(*kovo::log::Filter::parse("info"));
  std::vector<std::string> log;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("f", std::set{Hook::Line}, &log, Hook::Line));
  std::vector<std::string> texts = {"x"};
  std::vector<LanguageBits> bits = {1};
  ASSERT_FALSE(store.run(texts, bits, false, never).ok());
  // The line hook fails, yet its span is still ended and recorded.
  EXPECT_EQ(sink->names(), (std::vector<std::string>{"check_line"}));
}

TEST_F(LintStoreSpans, TheDefaultFilterSilencesTheStore) {
  kovo::log::install_filter(kovo::log::Filter::defaults());
  std::vector<std::string> log, seen;
  LintStore store = make_store();
  store.add_linter(std::make_unique<RecordingLinter>("r", std::set{Hook::Line, Hook::Token}, &log));
  store.add_linter(std::make_unique<SpanNotingLinter>(&seen));
  std::vector<std::string> texts = {"x y"};
  std::vector<LanguageBits> bits = {1};
  ASSERT_TRUE(store.run(texts, bits, false, never).ok());
  EXPECT_TRUE(sink->names().empty());
  // Under the default filter no store span opens, so the linter sees an empty current-span prefix.
  EXPECT_EQ(seen, (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace dravik_lint_core
