#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/log/filter.h"
#include "common/log/log.h"
#include "youjiyougo/parser.h"

namespace youjiyougo {
namespace {

// "<level> <target> <message>" of every event that passed the filter.
class Events final : public kovo::log::EventObserver {
 public:
  void on_event(const kovo::log::EventView& e) override {
    std::lock_guard lock(mutex);
    seen.push_back(std::string(kovo::log::level_text(e.level)) + " " + std::string(e.target) + " " +
                   std::string(e.message));
  }
  std::mutex mutex;
  std::vector<std::string> seen;
};

class ParserLog : public ::testing::Test {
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

TEST_F(ParserLog, EveryExpectedTokenIsADebugRecord) {
  kovo::log::install_filter(*kovo::log::Filter::parse("youjiyougo_dsl::parser=debug"));
  parse_rule_source("set \"s\" {\ncharset 句点 \"。\";\n}");
  // Keywords, names, strings and the closing brace of a set are taken
  // without expect; the punctuation that the grammar demands goes through it.
  EXPECT_EQ(events->seen,
            (std::vector<std::string>{
                "DEBUG youjiyougo_dsl::parser Eating Token { kind: OpenBrace, line: 1, column: 9, pos: 8 }",
                "DEBUG youjiyougo_dsl::parser Eating Token { kind: SemiColon, line: 2, column: 15, pos: 30 }"}));
}

TEST_F(ParserLog, SilentAtTheDefaultLevel) {
  kovo::log::install_filter(kovo::log::Filter::defaults());
  parse_rule_source("charset 句点 \"。\"; phrase p: 句点 句点;");
  EXPECT_TRUE(events->seen.empty());
}

}  // namespace
}  // namespace youjiyougo
