// The published prh rule collection, read from its JSON twins beside the
// project: every file reads and builds, and every rule's own before/after
// examples ("specs") hold when its findings are applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dravik_lint_core/testing/line_builder.h"
#include "common/json/reader.h"
#include "prh_lint/prh_linter.h"

namespace prh_lint {
namespace {

std::filesystem::path collection() {
  const char* testdata = std::getenv("KOVO_TESTDATA_DIR");
  return std::filesystem::path(testdata ? testdata : "testdata") / "prh-rules" / "prh-rules-collection";
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
    out.push_back(cp);
    pos += n;
  }
  return out;
}

// The text with the findings applied left to right, overlapping ones skipped.
std::u32string apply(const std::string& text, std::vector<dravik_lint_core::LintItem> items) {
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.span.start < b.span.start; });
  const std::u32string src = to_u32(text);
  std::u32string out;
  std::size_t at = 0;
  for (const auto& i : items) {
    if (i.span.start < at) continue;
    out.append(src, at, i.span.start - at);
    out += to_u32(i.message);
    at = i.span.end;
  }
  out.append(src, at);
  return out;
}

TEST(PrhRealRulesTest, EveryFileReadsAndBuilds) {
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(collection())) {
    if (e.path().extension() != ".json") continue;
    ++files;
    LoadedRules loaded = load_prh_rules_file(e.path().string());
    // Files of the collection that only list targets have no "rules" and are refused.
    if (read_all(e.path()).find("\"rules\": [") == std::string::npos) {
      EXPECT_EQ(loaded.error, "Failed to parse rules from " + e.path().string());
      continue;
    }
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    auto built = build_prh_lint(loaded.rules);
    ASSERT_TRUE(built.ok()) << e.path() << ": " << built.error().display_text();
    if (e.path().filename() == "WEB+DB_PRESS.json") {
      EXPECT_EQ(loaded.rules.size(), 1296u);
      EXPECT_GE(built.value()->pattern_count(), 1296u);
    }
  }
  EXPECT_GE(files, 10u);
}

TEST(PrhRealRulesTest, SpecsOfEveryRuleHold) {
  std::size_t checked = 0;
  std::vector<std::string> failures;
  for (const auto& e : std::filesystem::recursive_directory_iterator(collection())) {
    if (e.path().extension() != ".json") continue;
    const std::string text = read_all(e.path());
    if (text.find("\"rules\": [") == std::string::npos) continue;
    auto rules = parse_prh_rules(text);
    ASSERT_TRUE(rules.has_value()) << e.path();
    kovo::json::Reader reader(text);
    kovo::json::Value tree;
    ASSERT_TRUE(reader.read_value(tree)) << e.path();
    const kovo::json::Value* list = tree.find("rules");
    if (list == nullptr) continue;
    ASSERT_EQ(list->as_array().size(), rules->rules.size());
    for (std::size_t r = 0; r < rules->rules.size(); ++r) {
      const kovo::json::Value& raw = list->as_array()[r];
      for (const char* key : {"specs", "spec"}) {
        const kovo::json::Value* specs = raw.find(key);
        if (specs == nullptr || !specs->is_array()) continue;
        auto built = build_prh_lint({rules->rules[r]});
        ASSERT_TRUE(built.ok());
        for (const kovo::json::Value& s : specs->as_array()) {
          const std::string& from = s.find("from")->as_string();
          const std::string& to = s.find("to")->as_string();
          auto run = dravik_lint_core::testing::run_linter(*built.value(), {{dravik_lint_core::testing::text_line(from)}});
          ASSERT_FALSE(run.error.has_value());
          const auto* items = dravik_lint_core::testing::output_of(run, &dravik_lint_core::LintOutputs::prh);
          ASSERT_NE(items, nullptr);
          ++checked;
          if (apply(from, *items) != to_u32(to)) {
            failures.push_back(e.path().filename().string() + " rule " + std::to_string(r) + ": " + from + " -> " + to);
          }
        }
      }
    }
  }
  EXPECT_GE(checked, 76u);
  // The collection's examples were written for JavaScript expressions. Two
  // differ by design here: \b is Unicode-aware (な is a word character, so
  // "MLな" has no boundary after L), and "/…/i" is plain text, not a flag.
  const std::vector<std::string> by_design = {
      "WEB+DB_PRESS.json rule 841: MLなど -> メーリングリストなど",
      "WEB+DB_PRESS.json rule 1255: Webpack -> webpack",
  };
  EXPECT_EQ(failures, by_design);
}

// The literal prefilter only spares searches: over real contract text every
// published rule file gives the same findings with and without it.
TEST(PrhRealRulesTest, PrefilterChangesNoFinding) {
  std::vector<dravik_lint_core::TextLine> lines;
  const std::filesystem::path docs = collection().parent_path().parent_path() / "documents";
  for (const auto& e : std::filesystem::recursive_directory_iterator(docs)) {
    if (e.path().extension() != ".md") continue;
    std::istringstream in(read_all(e.path()));
    for (std::string l; std::getline(in, l);) lines.push_back(dravik_lint_core::testing::text_line(l));
  }
  ASSERT_GT(lines.size(), 500u);
  std::size_t findings = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(collection())) {
    if (e.path().extension() != ".json") continue;
    LoadedRules loaded = load_prh_rules_file(e.path().string());
    if (!loaded.ok()) continue;
    auto fast = build_prh_lint(loaded.rules, true);
    auto slow = build_prh_lint(loaded.rules, false);
    ASSERT_TRUE(fast.ok() && slow.ok());
    auto a = dravik_lint_core::testing::run_linter(*fast.value(), {lines});
    auto b = dravik_lint_core::testing::run_linter(*slow.value(), {lines});
    const auto* fa = dravik_lint_core::testing::output_of(a, &dravik_lint_core::LintOutputs::prh);
    const auto* fb = dravik_lint_core::testing::output_of(b, &dravik_lint_core::LintOutputs::prh);
    ASSERT_TRUE(fa != nullptr && fb != nullptr);
    EXPECT_EQ(*fa, *fb) << e.path();
    findings += fa->size();
  }
  EXPECT_GT(findings, 100u);
}

}  // namespace
}  // namespace prh_lint
