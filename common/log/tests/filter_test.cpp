#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/log/filter.h"

namespace kovo::log {
namespace {

struct Check {
  const char* filter;
  Level level;
  const char* target;
  bool passes;
};

TEST(FilterTest, DecidesByLevelAndMostSpecificTarget) {
  const Check cases[] = {
      // The default directives.
      {"info,dravik_lint=off,dravik_lint_core=off,prh_lint=off", Level::Info, "kovo_server", true},
      {"info,dravik_lint=off,dravik_lint_core=off,prh_lint=off", Level::Debug, "kovo_server", false},
      {"info,dravik_lint=off,dravik_lint_core=off,prh_lint=off", Level::Error, "dravik_lint", false},
      {"info,dravik_lint=off,dravik_lint_core=off,prh_lint=off", Level::Error, "dravik_lint_core::store", false},
      {"info,dravik_lint=off,dravik_lint_core=off,prh_lint=off", Level::Warn, "prh_lint::rules", false},
      {"info,dravik_lint=off,dravik_lint_core=off,prh_lint=off", Level::Warn, "kovo_server::auth", true},
      // A bare level covers every target, the lint framework's included.
      {"debug", Level::Debug, "dravik_lint", true},
      {"debug", Level::Trace, "dravik_lint", false},
      {"DeBuG", Level::Debug, "x", true},
      {"4", Level::Debug, "x", true},
      {"0", Level::Error, "x", false},
      // Longest matching target wins, whatever the order of the directives.
      {"kovo_server::auth=debug,kovo_server=warn", Level::Debug, "kovo_server::auth", true},
      {"kovo_server::auth=debug,kovo_server=warn", Level::Info, "kovo_server::routes::lint", false},
      {"kovo_server=warn,error", Level::Warn, "other", false},
      // Without a bare level, targets that no directive names are silent.
      {"kovo_server=info", Level::Error, "rgo", false},
      // A target alone, or with "=", means every level.
      {"kovo_server", Level::Trace, "kovo_server::x", true},
      {"kovo_server=", Level::Trace, "kovo_server", true},
      // Later duplicates win; empty directives are skipped.
      {"info,,warn", Level::Info, "x", false},
      {"a=info,a=error", Level::Warn, "a", false},
      {"info,", Level::Info, "x", true},
      // An empty filter has no directives and lets nothing through.
      {"", Level::Error, "kovo_server", false},
  };
  for (const Check& c : cases) {
    auto filter = Filter::parse(c.filter);
    ASSERT_TRUE(filter.has_value()) << c.filter;
    EXPECT_EQ(filter->enabled(c.level, c.target), c.passes)
        << "filter \"" << c.filter << "\" level " << level_text(c.level) << " target " << c.target;
  }
}

TEST(FilterTest, RejectsAnyBrokenDirective) {
  const char* broken[] = {
      "info, debug",         // spaces are not part of the grammar
      " info",
      "info,kovo_server=loud",
      "=info",
      "a=info=debug",
      "kovo_server[http.request]=debug",  // span directives are not supported
      "kovo server=info",
      "kovo_server=6",
      "info;debug",
  };
  for (const char* text : broken) EXPECT_FALSE(Filter::parse(text).has_value()) << text;
}

TEST(FilterTest, MaxLevelIsTheMostVerboseDirective) {
  EXPECT_EQ(Filter::parse("warn,a=debug")->max_level(), Level::Debug);
  EXPECT_EQ(Filter::defaults().max_level(), Level::Info);
  EXPECT_FALSE(Filter::parse("")->max_level().has_value());
  EXPECT_FALSE(Filter::parse("off,a=off")->max_level().has_value());
}

class EnvFilterTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("KOVO_TEST_LOG"); }
};

TEST_F(EnvFilterTest, FallsBackToTheWholeDefault) {
  unsetenv("KOVO_TEST_LOG");
  Filter absent = Filter::from_environment("KOVO_TEST_LOG");
  EXPECT_TRUE(absent.enabled(Level::Info, "kovo_server"));
  EXPECT_FALSE(absent.enabled(Level::Error, "prh_lint"));

  // One broken directive among good ones: the default, not the good part.
  setenv("KOVO_TEST_LOG", "debug,kovo_server=nonsense", 1);
  Filter broken = Filter::from_environment("KOVO_TEST_LOG");
  EXPECT_FALSE(broken.enabled(Level::Debug, "kovo_server"));
  EXPECT_TRUE(broken.enabled(Level::Info, "kovo_server"));
  EXPECT_FALSE(broken.enabled(Level::Info, "dravik_lint"));

  setenv("KOVO_TEST_LOG", "\xff\xfe", 1);
  EXPECT_TRUE(Filter::from_environment("KOVO_TEST_LOG").enabled(Level::Info, "kovo_server"));

  setenv("KOVO_TEST_LOG", "", 1);
  Filter empty = Filter::from_environment("KOVO_TEST_LOG");
  EXPECT_FALSE(empty.enabled(Level::Error, "kovo_server"));

  setenv("KOVO_TEST_LOG", "debug", 1);
  EXPECT_TRUE(Filter::from_environment("KOVO_TEST_LOG").enabled(Level::Debug, "dravik_lint"));
}

}  // namespace
}  // namespace kovo::log
