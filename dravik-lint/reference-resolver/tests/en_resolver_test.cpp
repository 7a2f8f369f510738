/*
 * Tests EnReferenceResolver end to end: en_line tokenises plain text with a singular lower-case
 * base form on each token, run feeds the lines as one block through run_linter, and the tests
 * check which definitions and uses come out. Spans are character offsets from the block start,
 * with one character between lines.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/testing/line_builder.h"
#include "english_tokenizer/singular.h"
#include "kovo_unicode/utf.h"
#include "reference_resolver/en_resolver.h"

namespace reference_resolver {
namespace {

using dravik_lint_core::LintSpan;
using dravik_lint_core::testing::make_line;
using dravik_lint_core::testing::output_of;
using dravik_lint_core::testing::run_linter;
using dravik_lint_core::testing::Tok;

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Words (letters, digits, hyphens) and single other characters as tokens, each
// with the singular lower-case base form as feature 6.
dravik_lint_core::TextLine en_line(const std::string& text) {
  std::vector<Tok> toks;
  std::vector<std::string> gaps;
  std::string gap;
  std::size_t i = 0;
  while (i < text.size()) {
    // Spaces make no token; they gather as the gap before the next token, and spaces after the
    // last token are dropped.
    if (text[i] == ' ') {
      gap += ' ';
      ++i;
      continue;
    }
    std::size_t j = i;
    if (is_word_byte(text[i])) {
      while (j < text.size() && is_word_byte(text[j])) ++j;
    } else {
      // Any other byte starts a one-character token; decode_utf8 is relied on to move j past that
      // character, so “ and ” stay whole.
      kovo::unicode::decode_utf8(text, j);
    }
    const std::string surface = text.substr(i, j - i);
    toks.push_back({surface, {"NN", "*", "*", "*", "*", "*",
                              english_tokenizer::singularize(kovo::unicode::to_ascii_lower(surface))}});
    gaps.push_back(gap);
    gap.clear();
    i = j;
  }
  return make_line(toks, gaps);
}

// A missing output fails the check but still returns an empty result, so the caller's expectations
// fail instead of crashing.
ReferenceResolverOutput run(const std::vector<std::string>& lines) {
  EnReferenceResolver r;
  std::vector<dravik_lint_core::TextLine> block;
  for (const std::string& l : lines) block.push_back(en_line(l));
  auto result = run_linter(r, {block});
  const auto* out = output_of(result, &dravik_lint_core::LintOutputs::reference_resolver);
  EXPECT_NE(out, nullptr);
  return out ? *out : ReferenceResolverOutput{};
}

std::vector<std::string> referrers(const ReferenceResolverOutput& out) {
  std::vector<std::string> r;
  for (const Definition& d : out.definitions) r.push_back(d.referrer.text);
  return r;
}

TEST(EnResolverTest, DefinitionPhrasings) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"“Agreement” means this agreement.", {"Agreement"}},
      {"This Agreement shall be defined as the whole.", {"This Agreement"}},
      {"Section means a part.", {}},
      {"\" Seller \" means the party.", {"Seller"}},
      {"Acme Inc. (the “Buyer” or “Purchaser”) agrees.", {"Buyer", "Purchaser"}},
      {"the firm, hereinafter referred to as the \"Seller\".", {"Seller"}},
      {"A and B, collectively, the \"Parties\".", {"Parties"}},
      {"a plan, known as \"Project X\".", {"Project X"}},
  };
  for (const Case& c : cases) EXPECT_EQ(referrers(run({c.line})), c.want) << c.line;
  auto seller = run({"\" Seller \" means the party."});
  ASSERT_EQ(seller.definitions.size(), 1u);
  // The opening quote is at 0 and a space at 1, so Seller runs from 2 to 8: quotes and padding are
  // trimmed from the term.
  EXPECT_EQ(seller.definitions[0].referrer.span, (LintSpan{0, 2, 8}));
  EXPECT_EQ(seller.definitions[0].referee.text, "");
}

TEST(EnResolverTest, Uses) {
  // The first line has 21 characters, so the second starts at 22 and its last agreement lies at 45
  // to 54; the second has 33, so AGREEMENTS starts at 56.
  auto out = run({"the agreement before.", "“Agreement” means this agreement.", "AGREEMENTS apply."});
  ASSERT_EQ(out.definitions.size(), 1u);
  // The agreement of the defining sentence (after the definition's start) and AGREEMENTS count.
  EXPECT_EQ(out.definitions[0].referrer_occurrence, (std::vector<LintSpan>{{0, 45, 54}, {0, 56, 66}}));
  // The agreement before the definition is not expected as an undefined term either.
  EXPECT_TRUE(out.undefined_referrers.empty());
}

TEST(EnResolverTest, SharedFormsAndNesting) {
  auto both = run({"“Service” means x. “Services” means y.", "the services run."});
  ASSERT_EQ(both.definitions.size(), 2u);
  // Services in the first line comes after Service's definition: a use of Service.
  EXPECT_EQ(both.definitions[0].referrer_occurrence, (std::vector<LintSpan>{{0, 20, 28}, {0, 43, 51}}));
  // services in the second line singularises to service, so both definitions share the use at 43
  // to 51; Services at 20 to 28 is the second definition's own term, not a use of it.
  EXPECT_EQ(both.definitions[1].referrer_occurrence, (std::vector<LintSpan>{{0, 43, 51}}));
  auto nested = run({"“Agreement” means x. “Services Agreement” means y.", "the Services Agreement binds."});
  ASSERT_EQ(nested.definitions.size(), 2u);
  // Agreement inside Services Agreement, at 31 in the first line and 64 in the second, is expected
  // to count only as part of the longer term.
  EXPECT_TRUE(nested.definitions[0].referrer_occurrence.empty());
  EXPECT_EQ(nested.definitions[1].referrer_occurrence, (std::vector<LintSpan>{{0, 55, 73}}));
}

TEST(EnResolverTest, WindowWithoutBaseFormNeverMatches) {
  EnReferenceResolver r;
  auto def = en_line("“Agreement” means x.");
  // A token with only two features has no base form, so the expected result is no use of
  // Agreement.
  auto use = make_line({{"Agreement", {"NN", "*"}}});
  auto result = run_linter(r, {{def, use}});
  const auto* out = output_of(result, &dravik_lint_core::LintOutputs::reference_resolver);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->definitions[0].referrer_occurrence.empty());
}

TEST(EnResolverTest, SingularCache) {
  // Asked twice, the cached value must stay the same and agree with singularize.
  EXPECT_EQ(cached_singular("services"), "service");
  EXPECT_EQ(cached_singular("services"), "service");
  EXPECT_EQ(cached_singular("parties"), english_tokenizer::singularize("parties"));
}

}  // namespace
}  // namespace reference_resolver
