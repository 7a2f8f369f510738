#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/log/filter.h"
#include "common/log/log.h"
#include "dravik_lint_core/lint_store.h"
#include "youjiyougo/dsl_linter.h"
#include "youjiyougo/parser.h"

namespace youjiyougo {
namespace {

// "<level> <target> <message>[ name=value...]" of every event that passed the filter.
class Events final : public kovo::log::EventObserver {
 public:
  void on_event(const kovo::log::EventView& e) override {
    std::string line = std::string(kovo::log::level_text(e.level)) + " " + std::string(e.target) + " " +
                       std::string(e.message);
    for (const auto& f : e.fields) line += " " + std::string(f.name) + "=" + std::string(f.value);
    std::lock_guard lock(mutex);
    seen.push_back(std::move(line));
  }
  std::mutex mutex;
  std::vector<std::string> seen;
};

class YoujiyougoLog : public ::testing::Test {
 protected:
  void SetUp() override {
    kovo::log::set_event_observer(events);
    previous = kovo::log::set_line_writer([](std::string_view) {});
  }
  void TearDown() override {
    kovo::log::set_event_observer(nullptr);
    kovo::log::set_line_writer(previous);
    kovo::log::install_filter(kovo::log::Filter::defaults());
  }
  std::shared_ptr<Events> events = std::make_shared<Events>();
  kovo::log::LineWriter previous;
};

TEST_F(YoujiyougoLog, EveryExpectedTokenIsADebugRecord) {
  kovo::log::install_filter(*kovo::log::Filter::parse("youjiyougo_dsl::parser=debug"));
  parse_rule_source("set \"s\" {\ncharset 句点 \"。\";\n}");
  // Keywords, names, strings and the closing brace of a set are taken
  // without expect; the punctuation that the grammar demands goes through it.
  EXPECT_EQ(events->seen,
            (std::vector<std::string>{
                "DEBUG youjiyougo_dsl::parser Eating Token { kind: OpenBrace, line: 1, column: 9, pos: 8 }",
                "DEBUG youjiyougo_dsl::parser Eating Token { kind: SemiColon, line: 2, column: 15, pos: 30 }"}));
}

TEST_F(YoujiyougoLog, SilentAtTheDefaultLevel) {
  kovo::log::install_filter(kovo::log::Filter::defaults());
  parse_rule_source("charset 句点 \"。\"; phrase p: 句点 句点;");
  EXPECT_TRUE(events->seen.empty());
}

// The process-wide line cache warns once, when it first holds all it can.
TEST_F(YoujiyougoLog, FullLineCacheWarnsOnce) {
  kovo::log::install_filter(kovo::log::Filter::defaults());
  auto built = build_youjiyougo_dsl_linter("", std::nullopt);
  ASSERT_TRUE(built.ok());
  dravik_lint_core::Linter& linter = *built.value();
  // Lines that no other test checks with this (empty) rule text.
  for (int i = 0; i < 8192 + 100; ++i) {
    dravik_lint_core::TextLine line;
    line.text = "line cache warning " + std::to_string(i);
    dravik_lint_core::LintContext ctx;
    ASSERT_TRUE(linter.check_line(ctx, line).ok());
  }
  EXPECT_EQ(events->seen,
            (std::vector<std::string>{
                " WARN youjiyougo_linter youjiyougo line cache is full and now evicting; consider raising "
                "LINE_CACHE_SIZE for large-document workloads capacity=8192"}));
}

}  // namespace
}  // namespace youjiyougo
