#include "rgo/glob.h"

#include <gtest/gtest.h>

namespace rgo {
namespace {

struct GlobCase {
  const char* glob;
  const char* path;
  bool matches;
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, MatchesWholePathText) {
  const GlobCase& c = GetParam();
  auto set = build_glob_set({c.glob});
  // A failed build prints the error's message, so a bad table entry shows up at once.
  ASSERT_TRUE(std::holds_alternative<GlobSet>(set)) << std::get<GlobError>(set).message;
  EXPECT_EQ(std::get<GlobSet>(set).is_match(c.path), c.matches) << c.glob << " vs " << c.path;
}

// The last case pairs many stars with a long run of "a" that holds no "b"; it must simply report
// no match.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    testing::Values(
        GlobCase{"**/*.docx", "/tmp/x/a.docx", true},
        GlobCase{"**/*.docx", "a.docx", true},
        GlobCase{"**/*.docx", "/tmp/x/Report.DOCX", true},
        GlobCase{"**/*.docx", "/tmp/x/a.docx.bak", false},
        GlobCase{"**/~$*", "/tmp/x/~$Report.docx", true},
        GlobCase{"**/~$*", "/tmp/~$folder/a.docx", true},  // "*" crosses separators
        GlobCase{"**/.~*", "/tmp/x/.~Report.docx", true},
        GlobCase{"**/.~*", "/tmp/x/a.~b", false},
        GlobCase{"**/archive", "/tmp/x/Archive", true},
        GlobCase{"**/archive", "/tmp/x/archive2", false},
        GlobCase{"archive", "/tmp/x/archive", false},
        GlobCase{"archive", "archive", true},
        GlobCase{"/tmp/**/b", "/tmp/b", true},
        GlobCase{"/tmp/**/b", "/tmp/a/c/b", true},
        GlobCase{"/tmp/**", "/tmp/a/b", true},
        GlobCase{"a?c", "a/c", true},
        GlobCase{"*.{docx,xlsx}", "/x/b.XLSX", true},
        GlobCase{"*.{docx,xlsx}", "/x/b.pptx", false},
        GlobCase{"[a-c]x", "Bx", true},
        GlobCase{"[!a-c]x", "dx", true},
        GlobCase{"[!a-c]x", "ax", false},
        GlobCase{"[]]", "]", true},
        GlobCase{"[a-]", "-", true},
        GlobCase{"C:\\dir\\*", "c:\\DIR\\file", true},  // backslash is a plain character
        GlobCase{"日本*", "日本語.docx", true},
        GlobCase{"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}));

TEST(GlobSetBuild, ReportsTheFailingGlob) {
  const std::pair<const char*, const char*> bad[] = {
      {"[abc", "unclosed character class; missing ']'"},
      {"{a,{b}}", "nested alternate groups are not allowed"},
      {"a}", "unopened alternate group; missing '{'"},
      {"{a,b", "unclosed alternate group; missing '}'"},
      {"[z-a]", "invalid range; start is greater than end"},
  };
  for (const auto& [glob, message] : bad) {
    // The valid glob comes first, so the error has to name the later failing glob rather than the
    // first one of the set.
    auto set = build_glob_set({"**/ok", glob});
    ASSERT_TRUE(std::holds_alternative<GlobError>(set)) << glob;
    EXPECT_EQ(std::get<GlobError>(set).pattern, glob);
    EXPECT_EQ(std::get<GlobError>(set).message, message);
  }
}

// With no globs at all, even the empty path matches nothing.
TEST(GlobSetBuild, EmptySetMatchesNothing) {
  auto set = build_glob_set({});
  ASSERT_TRUE(std::holds_alternative<GlobSet>(set));
  EXPECT_FALSE(std::get<GlobSet>(set).is_match(""));
  EXPECT_FALSE(std::get<GlobSet>(set).is_match("/a"));
}

TEST(GlobSetBuild, AnyGlobOfTheSetMatches) {
  auto set = build_glob_set({"**/*.txt", "**/*.pptx"});
  ASSERT_TRUE(std::holds_alternative<GlobSet>(set));
  EXPECT_TRUE(std::get<GlobSet>(set).is_match("/a/b.pptx"));
  EXPECT_TRUE(std::get<GlobSet>(set).is_match("/a/b.txt"));
  EXPECT_FALSE(std::get<GlobSet>(set).is_match("/a/b.docx"));
}

}  // namespace
}  // namespace rgo
