/*
 * Tests the regex tokenizer, which is built from a JSON config and then run over text. Build
 * errors are covered first, then whitespace spans, prefix, suffix, infix, URL and exception rules,
 * and lower-cased norms with overrides; diagnostic() rendering of tokenizer and limit errors comes
 * last. file() writes a minimal version-1 config. tokens() builds the tokenizer, runs it and
 * reduces each token to its text, start offset and trailing-whitespace flag.
 */
#include <gtest/gtest.h>

#include "plimb/regex_tokenizer.h"

namespace kovo::plimb {
namespace {

// `extra` is appended after the exceptions object, so it must start with a comma:
// file(",\"infix\":\"-\"") ends in "\"exceptions\":{},\"infix\":\"-\"}".
std::string file(const std::string& extra = "", const std::string& exceptions = "{}") {
  return R"({"format_version":1,"language":"xx","exceptions":)" + exceptions + extra + "}";
}

struct Tok {
  std::string text;
  uint64_t idx;
  bool space;
  friend bool operator==(const Tok&, const Tok&) = default;
};

// A build failure records a test failure and returns an empty list, so the caller's comparison
// fails as well.
std::vector<Tok> tokens(const std::string& config, std::string_view text) {
  auto built = build_regex_tokenizer(config);
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().text());
  if (!built.ok()) return {};
  auto doc = tokenize_regex(**built, text);
  EXPECT_TRUE(doc.ok());
  std::vector<Tok> out;
  for (const DocToken& t : *doc) out.push_back({t.text, t.idx, t.whitespace});
  return out;
}

TEST(RegexTokenizer, BuildErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"format_version":2,"language":"xx","exceptions":{}})",
       "unsupported tokenizer format 2; this runtime supports 1"},
      {file("", R"({"ab":[{"orth":"a"}]})"), "tokenizer exception \"ab\" does not reconstruct its source text"},
      {file("", R"({"ab":[]})"), "tokenizer exception \"ab\" does not reconstruct its source text"},
      {file(R"(,"prefix":"(","suffix":"(")"), ""},
  };
  for (const auto& [config, text] : cases) {
    auto built = build_regex_tokenizer(config);
    ASSERT_FALSE(built.ok()) << config;
    // The invalid-regex case has an empty expected text: only failure is required here, and its
    // error name is checked separately below.
    if (!text.empty()) {
      EXPECT_EQ(built.error().text(), text);
    }
  }
  EXPECT_EQ(build_regex_tokenizer(file(R"(,"prefix":"(","suffix":"(")")).error().name, "prefix");
  EXPECT_EQ(build_regex_tokenizer("{}").error().kind, RegexTokenizerError::Kind::Json);
  // A norm_overrides key that is not a number is a JSON error.
  EXPECT_EQ(build_regex_tokenizer(file(R"(,"norm_overrides":{"x":"y"})")).error().kind, RegexTokenizerError::Kind::Json);
  auto built = build_regex_tokenizer(file("", R"({"a":[{"orth":"a"}],"abcé":[{"orth":"abcé"}]})"));
  ASSERT_TRUE(built.ok());
  // The length counts characters: "abcé" is 4 characters but 5 bytes in UTF-8.
  EXPECT_EQ((*built)->max_exception_chars, 4u);
}

TEST(RegexTokenizer, WhiteSpaceSpans) {
  // The first of two spaces becomes a's whitespace flag and the second is its own token; a leading
  // space is a token, a trailing one only sets the flag, and a newline is always a token.
  EXPECT_EQ(tokens(file(), "a  b"), (std::vector<Tok>{{"a", 0, true}, {" ", 2, false}, {"b", 3, false}}));
  EXPECT_EQ(tokens(file(), " a"), (std::vector<Tok>{{" ", 0, false}, {"a", 1, false}}));
  EXPECT_EQ(tokens(file(), "a b "), (std::vector<Tok>{{"a", 0, true}, {"b", 2, true}}));
  EXPECT_EQ(tokens(file(), "a\nb"), (std::vector<Tok>{{"a", 0, false}, {"\n", 1, false}, {"b", 2, false}}));
}

TEST(RegexTokenizer, AffixesInfixesAndExceptions) {
  const std::string suffix_and_exception = file(R"(,"suffix":"\\.$")", R"({"ab":[{"orth":"a"},{"orth":"b"}]})");
  // The suffix "." is split off first, then "ab" matches the exception and becomes a and b.
  EXPECT_EQ(tokens(suffix_and_exception, "ab."), (std::vector<Tok>{{"a", 0, false}, {"b", 1, false}, {".", 2, false}}));
  const std::string joined = file("", R"({"a b":[{"orth":"a b"}]})");
  // An exception key may contain a space and stays one token: "a b" at offset 2, y at 6.
  EXPECT_EQ(tokens(joined, "x a b y"), (std::vector<Tok>{{"x", 0, true}, {"a b", 2, true}, {"y", 6, false}}));
  const std::string infix = file(R"(,"infix":"-")");
  EXPECT_EQ(tokens(infix, "x-y"), (std::vector<Tok>{{"x", 0, false}, {"-", 1, false}, {"y", 2, false}}));
  // An infix at the very start does not split.
  EXPECT_EQ(tokens(infix, "-y"), (std::vector<Tok>{{"-y", 0, false}}));
  // A zero-width lookahead splits before B without emitting a token of its own.
  EXPECT_EQ(tokens(file(R"x(,"infix":"(?=[A-Z])")x"), "aBc"), (std::vector<Tok>{{"a", 0, false}, {"Bc", 1, false}}));
  const std::string url = file(R"(,"prefix":"^\\(","suffix":"\\)$","url_match":"^example\\.com$")");
  EXPECT_EQ(tokens(url, "(example.com)"),
            (std::vector<Tok>{{"(", 0, false}, {"example.com", 1, false}, {")", 12, false}}));
}

TEST(RegexTokenizer, Norms) {
  auto built = build_regex_tokenizer(file());
  ASSERT_TRUE(built.ok());
  auto doc = tokenize_regex(**built, "ΟΔΟΣ The");
  ASSERT_TRUE(doc.ok());
  // Lower-casing maps Σ to σ, not the final form ς.
  EXPECT_EQ((*doc)[0].norm, symbol_id("οδος"));
  EXPECT_EQ((*doc)[1].norm, symbol_id("the"));
  // Override keys are the decimal symbol_id of the original text, and the norm becomes the symbol
  // of the given value.
  auto overridden = build_regex_tokenizer(file(R"(,"norm_overrides":{")" + std::to_string(symbol_id("The")) + R"(":"THE"})"));
  ASSERT_TRUE(overridden.ok());
  EXPECT_EQ((*tokenize_regex(**overridden, "The"))[0].norm, symbol_id("THE"));
}

}  // namespace
}  // namespace kovo::plimb

#include "plimb/diagnostic.h"

namespace kovo::plimb {
namespace {

TEST(Diagnostic, NamesVariantsAndFieldsInOrder) {
  BundleLimitError limit;
  limit.resource = BundleResource::TokenizerBytes;
  // actual is one unit over the limit of 64 << 20.
  limit.actual = 67108865;
  limit.limit = 67108864;
  limit.component = "tokenizer";
  limit.path = "b/t.json";
  TokenizerError wrapped;
  wrapped.kind = TokenizerError::Kind::Limit;
  wrapped.limit = limit;
  // diagnostic() prints the variant, then the fields in order; optional strings appear as
  // Some(...).
  EXPECT_EQ(diagnostic(wrapped),
            "Limit(BundleLimitError { resource: TokenizerBytes, actual: 67108865, limit: 67108864, component: "
            "Some(\"tokenizer\"), path: Some(\"b/t.json\") })");
  // text() uses the resource's snake_case name.
  EXPECT_EQ(limit.text(), "bundle resource tokenizer_bytes has 67108865 units, exceeding limit 67108864");
  auto refused = build_regex_tokenizer(R"({"format_version":1,"language":"x","exceptions":{"a\"b":[]}})");
  ASSERT_FALSE(refused.ok());
  // The quote inside the exception key is escaped with a backslash both in diagnostic() and in
  // text().
  EXPECT_EQ(diagnostic(refused.error()), "InvalidException { text: \"a\\\"b\" }");
  EXPECT_EQ(refused.error().text(), "tokenizer exception \"a\\\"b\" does not reconstruct its source text");
  JapaneseTokenizerError japanese;
  japanese.kind = JapaneseTokenizerError::Kind::Alignment;
  japanese.offset = 7;
  EXPECT_EQ(diagnostic(japanese), "Alignment { offset: 7 }");
}

}  // namespace
}  // namespace kovo::plimb
