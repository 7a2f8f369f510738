// The facade's and the stores' log spans and events, seen through a log
// capture over a small run.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "dravik_lint_core/testing/fake_tokenizer.h"
#include "../src/facade_span.h"
#include "common/log/filter.h"
#include "common/log/span.h"
#include "dravik_lint/dravik_linter.h"

namespace dravik_lint {
namespace {

using dravik_lint_core::LintContext;
using dravik_lint_core::LintItem;
using dravik_lint_core::LintStatus;
using dravik_lint_core::testing::FakeTokenizer;

// One item per line under "ng_word".
class LineLinter : public dravik_lint_core::Linter {
 public:
  // The name and the output category are both ng_word. make registers this linter for both the
  // Japanese and the English ng-word slots.
  std::string_view name() const override { return "ng_word"; }
  bool wants_check_line() const override { return true; }
  LintStatus check_line(LintContext& ctx, const dravik_lint_core::TextLine& line) override {
    LintItem item;
    item.name = "ng_word";
    item.word = line.text;
    // Each line checked adds one item whose word is the line text.
    dravik_lint_core::output_list(ctx.outputs.ng_word).push_back(item);
    return {};
  }
};

struct Captured {
  // span holds the current span's prefix at the moment of the event, for example
  // create{config=...}.
  std::string level, target, message, span;  // span: prefix of the span current at the event
};

// Receives both log events and finished spans. mutex guards both vectors it fills.
class Capture final : public kovo::log::EventObserver, public kovo::log::SpanSink {
 public:
  void on_event(const kovo::log::EventView& e) override {
    std::lock_guard lock(mutex);
    events.push_back({std::string(kovo::log::level_text(e.level)), std::string(e.target), std::string(e.message),
                      kovo::log::current_span().prefix()});
  }
  // Matches by prefix, so store spans with target dravik_lint_core::store are captured as well as
  // the facade's own spans.
  bool wants(std::string_view target) const override { return target.starts_with("dravik_lint"); }
  void on_end(kovo::log::FinishedSpan span) override {
    std::lock_guard lock(mutex);
    spans.push_back(std::move(span));
  }
  // Returns the first span with that name to finish, or null when there is none. Spans arrive
  // innermost first.
  const kovo::log::FinishedSpan* span(std::string_view name) const {
    for (const auto& s : spans) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }
  std::vector<std::string> span_names() const {
    std::vector<std::string> out;
    for (const auto& s : spans) out.push_back(s.name);
    return out;
  }
  std::mutex mutex;
  std::vector<Captured> events;
  std::vector<kovo::log::FinishedSpan> spans;
};

class FacadeLog : public ::testing::Test {
 protected:
  // Installs the capture and silences line output for the test. set_line_writer returns the writer
  // it replaces, and TearDown puts that writer back.
  void SetUp() override {
    kovo::log::set_event_observer(capture);
    kovo::log::set_span_sink(capture);
    previous_writer = kovo::log::set_line_writer([](std::string_view) {});
  }
  void TearDown() override {
    kovo::log::set_event_observer(nullptr);
    kovo::log::set_span_sink(nullptr);
    kovo::log::set_line_writer(previous_writer);
    // Reinstalls the default filter so a filter a test installed does not carry over to later
    // tests.
    kovo::log::install_filter(kovo::log::Filter::defaults());
  }

  // Only the two ng-word slots are filled, so a config may enable only ng_word. Any other linter
  // flag would make create fail.
  static DravikLinter make(const LinterConfig& config) {
    LinterFactories f;
    f.new_ng_word_linter = []() -> LinterBuild { return std::make_unique<LineLinter>(); };
    f.new_ngword_en_linter = []() -> LinterBuild { return std::make_unique<LineLinter>(); };
    auto r = create(std::make_unique<FakeTokenizer>("test::LogJa"), std::make_unique<FakeTokenizer>("test::LogEn"),
                    config, std::move(f));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  }

  std::shared_ptr<Capture> capture = std::make_shared<Capture>();
  kovo::log::LineWriter previous_writer;
};

std::string field(const kovo::log::FinishedSpan& span, std::string_view name) {
  for (const auto& f : span.fields) {
    if (f.name == name) return f.value;
  }
  return "<none>";
}

TEST_F(FacadeLog, CreateSpanCarriesTheConfigurationAndEnclosesItsEvent) {
  // The filter is installed before create, so the create span and its event pass the filter.
  kovo::log::install_filter(*kovo::log::Filter::parse("info"));
  LinterConfig config;
  config.ng_word = true;
  make(config);
  const auto* create_span = capture->span("create");
  ASSERT_NE(create_span, nullptr);
  EXPECT_EQ(create_span->target, "dravik_lint");
  EXPECT_EQ(create_span->level, kovo::log::Level::Info);
  EXPECT_EQ(field(*create_span, "config"), debug_text(config));
  EXPECT_TRUE(field(*create_span, "config").starts_with("LinterConfig { output_document: false, ng_word: true,"));
  // Creating the linter gives exactly one event, and it sits inside the create span.
  ASSERT_EQ(capture->events.size(), 1u);
  EXPECT_EQ(capture->events[0].level, " INFO");
  EXPECT_EQ(capture->events[0].target, "dravik_lint");
  EXPECT_EQ(capture->events[0].message, "Creating linter");
  EXPECT_EQ(capture->events[0].span, create_span->name + "{config=" + debug_text(config) + "}");
}

TEST_F(FacadeLog, CheckNestsItsSpansAroundTheStoreRun) {
  LinterConfig config;
  config.ng_word = true;
  DravikLinter linter = make(config);
  // The filter is installed only after make, so create's span and event are not captured here.
  kovo::log::install_filter(*kovo::log::Filter::parse("info"));

  const std::vector<std::string> texts = {"甲 乙", "丙"};
  ASSERT_TRUE(check(linter, texts, Language::Ja).ok());
  // Spans end innermost first: the store's hook spans, then the three of the facade.
  EXPECT_EQ(capture->span_names(), (std::vector<std::string>{"check_line", "check_line", "check_shared_with_cancel",
                                                             "check_with_cancel", "check"}));
  const auto* check_span = capture->span("check");
  const auto* with_cancel = capture->span("check_with_cancel");
  const auto* shared = capture->span("check_shared_with_cancel");
  ASSERT_TRUE(check_span && with_cancel && shared);
  for (const auto* s : {check_span, with_cancel, shared}) {
    EXPECT_EQ(s->target, "dravik_lint");
    EXPECT_EQ(s->level, kovo::log::Level::Info);
    // The lang field uses the same form as language_debug_text.
    EXPECT_EQ(field(*s, "lang"), "Some(Ja)");
  }
  EXPECT_EQ(with_cancel->parent_span_id, check_span->context.span_id);
  EXPECT_EQ(shared->parent_span_id, with_cancel->context.span_id);
  // The first span to finish is a store check_line span, and its parent is the facade's innermost
  // span.
  EXPECT_EQ(capture->spans[0].target, "dravik_lint_core::store");
  EXPECT_EQ(capture->spans[0].parent_span_id, shared->context.span_id);

  ASSERT_EQ(capture->events.size(), 1u);
  EXPECT_EQ(capture->events[0].message, "Start checking");
  EXPECT_EQ(capture->events[0].level, " INFO");
  EXPECT_EQ(capture->events[0].span, "check_shared_with_cancel{lang=Some(Ja)}");

  // The memo answers the same request: the facade's spans and event again,
  // no store span; an automatic check writes lang=None.
  capture->spans.clear();
  capture->events.clear();
  ASSERT_TRUE(check_with_cancel(linter, texts, Language::Ja, [] { return false; }).ok());
  // The memo answers this call, so no store span is produced, yet its event is still emitted.
  EXPECT_EQ(capture->span_names(), (std::vector<std::string>{"check_shared_with_cancel", "check_with_cancel"}));
  ASSERT_TRUE(check(linter, texts, std::nullopt).ok());
  EXPECT_EQ(field(*capture->span("check"), "lang"), "None");
  // Two events: one from the memo-answered call and one from the automatic check, which is another
  // key and runs again.
  EXPECT_EQ(capture->events.size(), 2u);
}

TEST_F(FacadeLog, TheDefaultFilterFormatsNothing) {
  kovo::log::install_filter(kovo::log::Filter::defaults());
  LinterConfig config;
  config.ng_word = true;
  DravikLinter linter = make(config);
  // With the default filter, neither the facade's spans nor the store's spans or events reach the
  // capture.
  ASSERT_TRUE(check(linter, {"甲 乙"}, std::nullopt).ok());
  EXPECT_TRUE(capture->events.empty());
  EXPECT_TRUE(capture->spans.empty());
  bool formatted = false;
  {
    // The closure would record that it was called. Under the default filter FacadeSpan skips it,
    // so the field is never formatted.
    FacadeSpan span("check", "lang", [&] {
      formatted = true;
      return std::string("None");
    });
  }
  EXPECT_FALSE(formatted);
}

}  // namespace
}  // namespace dravik_lint
