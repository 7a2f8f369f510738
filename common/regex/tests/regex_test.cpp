/*
 * Tests for the regex wrapper: compile errors as values, byte-offset captures in UTF-8 subjects,
 * Unicode-aware classes, option flags, iteration over all matches, replacement, backtracking
 * limits, one compiled pattern shared by threads, UTF-8 validation, per-thread stop flags and
 * find_in_valid. Each test compiles through must_compile or Regex::compile. It then calls find,
 * search, full_match, find_all, for_each_match or replace_all on literal subjects. Results come
 * back as a Status plus a Match that the caller fills, so most cases check both the status and the
 * offsets or group texts.
 */
#include "kovo_regex/regex.h"

#include <gtest/gtest.h>

#include <atomic>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kovo::regex {
namespace {

// Compiles with the given options and records a test failure naming the pattern and the compiler's
// message when compilation fails; the Regex is then moved out of the result.
Regex must_compile(std::string_view pattern, const Options& options = {}) {
  auto result = Regex::compile(pattern, options);
  EXPECT_TRUE(result.ok()) << pattern << ": " << result.error().message;
  return std::move(result).value();
}

TEST(RegexCompile, BadPatternIsAnErrorValue) {
  auto result = Regex::compile("(abc");
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().message.empty());
  // The pattern is four bytes long, so the expected error offset 4 is its end, where the group is
  // still unclosed.
  EXPECT_EQ(result.error().offset, 4u);
}

TEST(RegexFind, CapturesAreByteOffsets) {
  Regex re = must_compile(R"(第(?<n>[一二三四五六七八九十]+)条)");
  std::string text = "民法第三条の規定";
  Match m;
  ASSERT_EQ(re.find(text, 0, m), Status::matched);
  EXPECT_EQ(m.begin(), 6u);   // 民法 = 6 bytes
  // The match 第三条 is three three-byte characters, so it ends at 6 + 9 = 15; offsets count bytes,
  // not characters.
  EXPECT_EQ(m.end(), 15u);
  // Named groups resolve to their number; an unknown name gives -1, as the last check expects.
  int n = re.group_index("n");
  ASSERT_GE(n, 1);
  EXPECT_EQ(m.group_text(text, n), "三");
  EXPECT_EQ(re.group_index("missing"), -1);
}

TEST(RegexFind, UnicodeClassesFollowUcp) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool expected;
  };
  // Each row is a pattern, a subject and whether search should find a match; the trailing comments
  // name the behaviour the row depends on.
  const Case cases[] = {
      {R"(^\d+$)", "１２３", true},          // full-width digits are \d under UCP
      {R"(^\s$)", "\xE3\x80\x80", true},     // ideographic space
      {R"(^\p{Zs}$)", "\xE3\x80\x80", true},
      {R"(\bSection\b)", "theSection", false},
      {R"(\bSection\b)", "a Section 3", true},
      {R"((?i)^section$)", "SECTION", true},
      {R"(^a$)", "a\n", false},               // DOLLAR_ENDONLY: no match before a final newline
  };
  // Every row compiles with default options, so these expectations describe the defaults.
  for (const Case& c : cases) {
    Regex re = must_compile(c.pattern);
    EXPECT_EQ(re.search(c.subject), c.expected) << c.pattern << " on " << c.subject;
  }
}

TEST(RegexFind, OptionsApply) {
  Regex caseless = must_compile("article", Options{.caseless = true});
  EXPECT_TRUE(caseless.search("ARTICLE 5"));
  Regex multiline = must_compile("^b", Options{.multiline = true});
  EXPECT_TRUE(multiline.search("a\nb"));
  Regex plain = must_compile("^b");
  EXPECT_FALSE(plain.search("a\nb"));
  // An anchored pattern matches only at the starting offset: search from 0 fails on "ab", while
  // find starting at byte 1 matches the b.
  Regex anchored = must_compile("b", Options{.anchored = true});
  EXPECT_FALSE(anchored.search("ab"));
  Match m;
  EXPECT_EQ(anchored.find("ab", 1, m), Status::matched);
}

TEST(RegexFind, UnmatchedGroupIsAbsent) {
  // With the alternation matching b, group 1 took no part, so matched(1) is false and group_opt
  // gives no value rather than text.
  Regex re = must_compile("(a)|(b)");
  Match m;
  ASSERT_EQ(re.find("b", 0, m), Status::matched);
  EXPECT_FALSE(m.matched(1));
  EXPECT_TRUE(m.matched(2));
  EXPECT_FALSE(m.group_opt("b", 1).has_value());
  EXPECT_EQ(m.group_opt("b", 2).value(), "b");
}

TEST(RegexFind, BadSubjectAndOffset) {
  Regex re = must_compile("a");
  Match m;
  // The whole call reports bad_utf8 even though the subject contains an a that would match.
  EXPECT_EQ(re.find("\xFF" "a", 0, m), Status::bad_utf8);
  // Offset 10 lies past the end of the three-byte subject.
  EXPECT_EQ(re.find("abc", 10, m), Status::bad_offset);
  EXPECT_EQ(re.find("\xE4\xB8\x80" "a", 1, m), Status::bad_offset);  // inside a character
  std::vector<Match> all;
  Status s;
  // find_all reports its status through the optional pointer and returns no matches at all when
  // the subject is invalid.
  all = re.find_all("a\xC0\x80", &s);
  EXPECT_EQ(s, Status::bad_utf8);
  EXPECT_TRUE(all.empty());
}

TEST(RegexIterate, AllMatchesInOrderIncludingEmpty) {
  Regex digits = must_compile(R"(\d+)");
  std::string text = "1, 22 and 333";
  std::vector<std::string> seen;
  // group_text given only the subject yields the text of the whole match, as the expected list
  // shows.
  for (const Match& m : digits.find_all(text)) seen.emplace_back(m.group_text(text));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "22", "333"}));

  Regex maybe = must_compile("a*");
  // Trace for a* on "baa" plus a three-byte character (six bytes): empty match at 0 before b, then
  // "aa" at [1,3), an empty match at 3, then the next try moves to 6, the end, for one more empty
  // match.
  std::string subject = "baa\xE4\xB8\x80";
  std::vector<std::pair<size_t, size_t>> spans;
  for (const Match& m : maybe.find_all(subject)) spans.emplace_back(m.begin(), m.end());
  // Empty matches advance by a whole character, never into its middle.
  EXPECT_EQ(spans, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 3}, {3, 3}, {6, 6}}));
}

TEST(RegexIterate, VisitorCanStop) {
  Regex re = must_compile("x");
  int count = 0;
  // The visitor returns false on its second call (count becomes 2), which ends iteration; the
  // status reported for that early stop is no_match.
  Status s = re.for_each_match("xxxx", [&](const Match&) { return ++count < 2; });
  EXPECT_EQ(s, Status::no_match);
  EXPECT_EQ(count, 2);
}

TEST(RegexReplace, TemplateAndCallback) {
  Regex re = must_compile(R"((?<num>\d+)\.(\d+))");
  // Trace for "3.2": $2 is "2", ${num} is group 1 "3", and $$ is a literal dollar, giving "2.3 $";
  // "4.10" likewise becomes "10.4 $".
  EXPECT_EQ(re.replace_all("see 3.2 and 4.10", "$2.${num} $$"), "see 2.3 $ and 10.4 $");
  // The callback form appends its replacement to the output string it is handed instead of
  // returning it.
  std::string out = re.replace_all("3.2", [](const Match&, std::string& o) { o += "X"; });
  EXPECT_EQ(out, "X");
}

TEST(RegexLimits, CatastrophicBacktrackingStopsQuickly) {
  Regex re = must_compile(R"(^(a+)+$)", Options{.match_limit = 100'000});
  // Forty a's then a b: ^(a+)+$ fails only after trying very many ways to split the a's, so the
  // limit of 100,000 is reached and find reports limit_exceeded rather than no_match.
  std::string subject(40, 'a');
  subject.push_back('b');
  Match m;
  EXPECT_EQ(re.find(subject, 0, m), Status::limit_exceeded);
  // search folds limit_exceeded into false.
  EXPECT_FALSE(re.search(subject));
  Status s;
  std::string replaced = re.replace_all(subject, "z", &s);
  EXPECT_EQ(s, Status::limit_exceeded);
  EXPECT_EQ(replaced, subject);  // nothing is half-replaced
  // The same pattern is fine on input it can decide quickly.
  EXPECT_TRUE(re.search("aaaa"));
}

TEST(RegexLimits, DefaultLimitAlsoStopsNestedQuantifiers) {
  // No digit occurs among the 5000 x's, so the nested quantifier must try every split before
  // failing; the default Options limit is expected to cut this short.
  Regex re = must_compile(R"((\w+\s?)+\d)");
  std::string subject(5000, 'x');
  Match m;
  EXPECT_EQ(re.find(subject, 0, m), Status::limit_exceeded);
}

TEST(RegexThreads, OneCompiledPatternSharedByThreads) {
  Regex re = must_compile(R"(第(\d+)条)");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Eight threads each run 2000 finds on the same Regex with a number unique to thread and
        // iteration (t*10000+i), so a capture leaking between threads would show as a wrong group
        // text.
        std::string text = "前文 第" + std::to_string(t * 10000 + i) + "条 後文";
        Match m;
        if (re.find(text, 0, m) != Status::matched ||
            m.group_text(text, 1) != std::to_string(t * 10000 + i)) {
          ++failures;
        }
      }
    });
  }
  // Failures are counted atomically and read only after every thread has joined.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(RegexFullMatch, WholeSubjectOnly) {
  Regex re = must_compile(R"(\d+)");
  // full_match needs the match to cover the whole subject: leading or trailing non-digits both
  // fail.
  EXPECT_TRUE(re.full_match("123"));
  EXPECT_FALSE(re.full_match("123a"));
  EXPECT_FALSE(re.full_match("a123"));
}

TEST(RegexUtf8, Validation) {
  EXPECT_TRUE(is_valid_utf8("abc\xE4\xB8\x80\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));      // truncated
  EXPECT_FALSE(is_valid_utf8("\xC1\x81"));      // overlong
}

}  // namespace
}  // namespace kovo::regex

namespace kovo::regex {
namespace {

TEST(StopScope, ASetFlagStopsEverySearchOfItsThread) {
  auto re = Regex::compile("x").value();
  std::atomic<bool> flag{false};
  Match m;
  {
    // The scope binds the flag to this thread for its lifetime; once the flag is set, find and
    // for_each_match both return stopped.
    StopScope scope(&flag);
    EXPECT_EQ(re.find("axb", 0, m), Status::matched);
    flag.store(true);
    EXPECT_EQ(re.find("axb", 0, m), Status::stopped);
    EXPECT_EQ(re.for_each_match("xxx", [](const Match&) { return true; }), Status::stopped);
    {
      // A nested scope with a null flag hides the outer flag until it ends, after which the outer,
      // still-set flag applies again.
      StopScope inner(nullptr);
      EXPECT_EQ(re.find("axb", 0, m), Status::matched);
    }
    EXPECT_EQ(re.find("axb", 0, m), Status::stopped);
  }
  // With the outer scope gone, the flag that is still true no longer affects searches.
  EXPECT_EQ(re.find("axb", 0, m), Status::matched);
}

TEST(FindInValid, OwnLimitAndOffsets) {
  auto re = Regex::compile("(a+)+$").value();
  const std::string subject = std::string(30, 'a') + "!";
  Match m;
  // find_in_valid takes its own match limit: 100 is enough to stop (a+)+$ on thirty a's and a '!'.
  EXPECT_EQ(re.find_in_valid(subject, 0, m, 100), Status::limit_exceeded);
  auto ok = Regex::compile("契").value();
  // 'a' is one byte, so 契 starts at 1 and ends at 4; offset 2 falls inside it and is rejected,
  // while 4 is the start of 約, after which 契 no longer occurs.
  EXPECT_EQ(ok.find_in_valid("a契約", 0, m), Status::matched);
  EXPECT_EQ(m.begin(), 1u);
  EXPECT_EQ(ok.find_in_valid("a契約", 2, m), Status::bad_offset);
  EXPECT_EQ(ok.find_in_valid("a契約", 4, m), Status::no_match);
}

}  // namespace
}  // namespace kovo::regex
