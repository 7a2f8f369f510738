/*
 * Checks that parse_prh_rules accepts a rules file written as an object or as a bare array, reads
 * each rule's fields into a ProofreadItem, and refuses malformed or ambiguous input. It also
 * checks that load_prh_rules_file turns read and parse failures into fixed error texts. The
 * file-loading test writes its fixtures into a temporary directory named after the process id and
 * removes that directory at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "prh_lint/rules.h"

namespace prh_lint {
namespace {

// Each case pairs an input with its rule count. Object keys other than "rules" are ignored, and
// rules may be objects or positional arrays of up to six values. "[[]]" gives 0 rules while
// {"rules": [["ウェブ"], []]} gives 2, so the inner [] of a one-element root array is read as the
// rule list, not as one rule.
TEST(PrhRulesTest, AcceptedForms) {
  struct Case {
    std::string json;
    std::size_t rules;
  };
  const std::vector<Case> cases = {
      {R"({"rules": []})", 0},
      {R"([[]])", 0},
      {R"({"version": 1, "meta": {"x": [1]}, "rules": [{"expected": "a", "specs": [{"from": "b"}]}]})", 1},
      {R"({"rules": [["ウェブ", null, ["ウエブ"], null, {"wordBoundary": true}, "msg"]]})", 1},
      {R"({"rules": [["ウェブ"], []]})", 2},
      {R"({"rules": [{"pattern": null, "regexpMustEmpty": null, "message": null}]})", 1},
      {R"({"rules": [{"options": [true]}]})", 1},
      {" \n{\"rules\": []}\n ", 0},
  };
  for (const Case& c : cases) {
    kovo::json::Error e;
    auto rules = parse_prh_rules(c.json, &e);
    // ASSERT stops at the first refusal and prints the input and the parser's detail, because the
    // dereference on the next line needs a value.
    ASSERT_TRUE(rules.has_value()) << c.json << " " << e.detail();
    EXPECT_EQ(rules->rules.size(), c.rules) << c.json;
  }
}

// "prh" is read into message. A single "pattern" text becomes a one-element list, a rule with no
// "expected" gets "", and a rule with no options gets word_boundary false. Texts written as "/…/"
// are kept unchanged in patterns.
TEST(PrhRulesTest, FieldValues) {
  auto rules = parse_prh_rules(
      R"({"rules": [{"expected": "ウェブ", "patterns": ["ウエブ", "/ウェッ?ブ/"], "prh": "why",
          "options": {"wordBoundary": true}, "regexpMustEmpty": "$1"},
          {"expected": "結び付", "pattern": ["結びつ", "むすびつ"]}, {"pattern": "x"},
          {"expected": "y", "patterns": "/ｙ/"}]})");
  ASSERT_TRUE(rules.has_value());
  const ProofreadItem& a = rules->rules[0];
  EXPECT_EQ(a.expected, "ウェブ");
  EXPECT_EQ(a.patterns, (std::vector<std::string>{"ウエブ", "/ウェッ?ブ/"}));
  EXPECT_EQ(a.message, std::optional<std::string>("why"));
  EXPECT_TRUE(a.options.word_boundary);
  EXPECT_EQ(a.regexp_must_empty, std::optional<std::string>("$1"));
  EXPECT_EQ(rules->rules[1].pattern, (std::optional<std::vector<std::string>>{{"結びつ", "むすびつ"}}));
  EXPECT_EQ(rules->rules[2].pattern, (std::optional<std::vector<std::string>>{{"x"}}));
  EXPECT_EQ(rules->rules[2].expected, "");
  EXPECT_FALSE(rules->rules[2].options.word_boundary);
  // Published files write "patterns" as one text too.
  EXPECT_EQ(rules->rules[3].patterns, (std::vector<std::string>{"/ｙ/"}));
}

// Compare these with the accepted forms: "pattern": null is accepted but "patterns": null is
// refused. Options given as [true] are accepted, but null or an object without wordBoundary is
// refused.
TEST(PrhRulesTest, RefusedFiles) {
  const std::vector<std::string> cases = {
      "\xEF\xBB\xBF{\"rules\": []}",                                 // byte-order mark
      R"({"rules": [{"expected": "a", "expected": "b"}]})",           // duplicate key
      R"({"rules": [{"message": "a", "prh": "b"}]})",                 // two spellings of one key
      R"({"rules": []} x)",                                           // text after the root
      R"({"rules": [})",                                              // malformed
      R"({"version": 1})",                                            // no rules
      R"({"rules": [], "rules": []})",
      R"([[], []])",                                                  // array root of two elements
      R"("rules")",
      R"({"rules": {}})",
      R"({"rules": [{"expected": null}]})",
      R"({"rules": [{"patterns": null}]})",
      R"({"rules": [{"options": null}]})",
      R"({"rules": [{"options": {}}]})",                              // wordBoundary is required
      R"({"rules": [{"options": {"wordBoundary": "yes"}}]})",
      R"({"rules": [{"pattern": 5}]})",
      R"({"rules": [["a", null, [], null, {"wordBoundary": false}, null, 7]]})",  // a seventh value
      "",
  };
  for (const std::string& json : cases) {
    // The error out-parameter is left out here; only the refusal is checked.
    EXPECT_FALSE(parse_prh_rules(json).has_value()) << json;
  }
}

TEST(PrhRulesTest, LoadingFilesGivesTheRouteTexts) {
  // The process id in the directory name keeps concurrent test processes from sharing fixtures.
  const auto dir = std::filesystem::temp_directory_path() / ("prh_rules_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes) {
    // Binary mode writes the bytes exactly, so the BOM and the lone non-UTF-8 byte below reach the
    // loader unchanged.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  const std::string good = write("good.json", R"({"rules": [{"expected": "ウェブ", "pattern": "ウエブ"}]})");
  const std::string bom = write("bom.json", "\xEF\xBB\xBF{\"rules\": []}");
  const std::string bad_utf8 = write("latin1.json", "{\"rules\": [{\"expected\": \"\xE9\"}]}");
  LoadedRules ok = load_prh_rules_file(good);
  ASSERT_TRUE(ok.ok()) << ok.error;
  EXPECT_EQ(ok.rules.size(), 1u);
  // A BOM file is read without error but refused by the parser, so the error names the file
  // instead of giving a read cause.
  EXPECT_EQ(load_prh_rules_file(bom).error, "Failed to parse rules from " + bom);
  // Encoding is checked while reading, so invalid UTF-8 fails as a read error before any parsing.
  EXPECT_EQ(load_prh_rules_file(bad_utf8).error, "Failed to read file: stream did not contain valid UTF-8");
  EXPECT_EQ(load_prh_rules_file((dir / "missing.json").string()).error,
            "Failed to read file: No such file or directory");
  // Only regular files are read: a directory, a FIFO without a writer and a
  // character device are refused at once instead of blocking or streaming.
  EXPECT_EQ(load_prh_rules_file(dir.string()).error, "Failed to read file: Is a directory");
  const std::string fifo = (dir / "rules.fifo").string();
  // With no writer, opening this FIFO for reading would block, so the loader must refuse it by
  // file type before opening it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(load_prh_rules_file(fifo).error, "Failed to read file: not a regular file");
  // /dev/zero is a character device that never ends, so reading it would never stop.
  EXPECT_EQ(load_prh_rules_file("/dev/zero").error, "Failed to read file: not a regular file");
  // Past the cap nothing is parsed.
  const std::string big = (dir / "big.json").string();
  // resize_file pads the one-byte file to kMaxRuleFileBytes + 1 bytes, one past the cap, so the
  // loader refuses it by size without parsing.
  std::filesystem::resize_file(write("big.json", "{"), kMaxRuleFileBytes + 1);
  EXPECT_EQ(load_prh_rules_file(big).error,
            "Failed to read file: file is larger than " + std::to_string(kMaxRuleFileBytes) + " bytes");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace prh_lint
