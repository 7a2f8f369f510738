/*
 * Tests the driver that wraps the extraction passes: input checks and the order they run in,
 * result metadata and hashing, how variables are ordered, the cap on how many are kept, and the
 * shape of the JSON result. Most tests go through run from extract_helpers.h, which calls
 * run_extraction_passes with no named entities. Some call extract_contract_variables, which checks
 * the input first and returns either a result or an error. The collector tests build variables by
 * hand with make_variable so accept_variable can be probed exactly at kMaxVariables.
 */
#include <gtest/gtest.h>

#include "collector.h"
#include "extract_helpers.h"
#include "kovo_hash/sha256.h"
#include "variable_extractor/result_json.h"

namespace variable_extractor {
namespace {

using testing::run;

TEST(Entries, InputChecksInOrder) {
  // The table fixes the precedence of the checks. Blank text counts as EmptyInput, including
  // ideographic spaces and tabs. Exactly kMaxInputBytes bytes passes. One byte more fails as
  // InputTooLarge even though that byte is a NUL, so size is checked before NUL. A short text with
  // a NUL is ContainsNul.
  const std::pair<std::string, std::optional<VariableExtractionError>> cases[] = {
      {"", VariableExtractionError::EmptyInput},
      {" \n\u3000\t", VariableExtractionError::EmptyInput},
      {std::string(3'000'000, ' '), VariableExtractionError::EmptyInput},
      {std::string(kMaxInputBytes, 'a'), std::nullopt},
      {std::string(kMaxInputBytes, 'a') + std::string(1, '\0'), VariableExtractionError::InputTooLarge},
      {std::string("abc") + std::string(1, '\0'), VariableExtractionError::ContainsNul},
  };
  // On failure the text size is printed, not the text itself, since some cases are megabytes long.
  for (const auto& [text, expected] : cases) EXPECT_EQ(check_input(text), expected) << text.size();
  const ExtractionOutcome empty = extract_contract_variables("   ");
  EXPECT_EQ(std::get<VariableExtractionError>(empty), VariableExtractionError::EmptyInput);
  EXPECT_EQ(error_code(VariableExtractionError::InputTooLarge), "input_too_large");
}

TEST(Driver, EmptyResultCarriesTheHashOfTheUntrimmedText) {
  const auto a = std::get<VariableExtractionResult>(extract_contract_variables("no values here"));
  // Same words with one leading space, used to show the hash is taken over the bytes received.
  const auto b = std::get<VariableExtractionResult>(extract_contract_variables(" no values here"));
  EXPECT_EQ(a.schema_version, 3u);
  EXPECT_EQ(a.extractor_version, "0.1.0");
  EXPECT_FALSE(a.truncated);
  EXPECT_TRUE(a.variables.empty());
  EXPECT_EQ(a.input_sha256, kovo::hash::to_hex(kovo::hash::sha256("no values here")));
  // Because the hashes differ, input_sha256 is computed on the untrimmed input, not on a trimmed
  // copy.
  EXPECT_NE(a.input_sha256, b.input_sha256);
  // Even with no variables, every top-level key is written in a fixed order, and variables is an
  // empty array.
  EXPECT_EQ(result_to_json(a),
            "{\"schema_version\":3,\"extractor_version\":\"0.1.0\",\"input_sha256\":\"" + a.input_sha256 +
                "\",\"truncated\":false,\"variables\":[]}");
}

TEST(Driver, OffsetsCountLeadingWhiteSpaceAndOrderIsByStart) {
  const std::string text = "  5% の件。\n氏名：山田太郎";
  const auto r = run(text);
  ASSERT_EQ(r.variables.size(), 2u);
  EXPECT_EQ(r.variables[0].field, VariableField::percentage);
  // Start 2 counts the two leading spaces. Offsets are byte offsets into the untrimmed text, which
  // is why the name's start is compared with std::string::find rather than a character count.
  EXPECT_EQ(r.variables[0].evidence.start, 2u);
  EXPECT_EQ(r.variables[1].field, VariableField::person_name);
  EXPECT_EQ(r.variables[1].evidence.start, text.find("山田"));
}

TEST(Driver, SameOffsetSortsByFieldName) {
  // The amount at offset 0 is both a plain amount (no rule) in one text and
  // a contract amount in another; at one offset, "amount" < "contract_amount".
  ExtractedVariable a;
  a.field = VariableField::contract_amount;
  ExtractedVariable b;
  b.field = VariableField::amount;
  // Both variables are default-built and differ only in field, so the tie is broken by field name
  // alone.
  EXPECT_TRUE(variable_order(b, a));
  EXPECT_FALSE(variable_order(a, b));
}

TEST(Driver, TruncatesAtOneThousandAndSkipsLaterPasses) {
  std::string text;
  for (int i = 0; i < 1200; ++i) text += "user" + std::to_string(i) + "@example.com\n";
  text += "代金は50,000円\n";
  // One named entity is passed alongside 1200 email lines and a money line. The expectations show
  // the list fills with emails first, and neither the entity nor the money value appears, because
  // passes after the limit are skipped.
  const auto r = run_extraction_passes(text, {GinzaEntity{"user0", "Person", {}, 0, 1, 0, 5, "PERSON"}});
  EXPECT_TRUE(r.truncated);
  ASSERT_EQ(r.variables.size(), 1000u);
  EXPECT_EQ(r.variables.front().raw_value, "user0@example.com");
  // The kept emails are the first 1000 in text order, from index 0 to 999.
  EXPECT_EQ(r.variables.back().raw_value, "user999@example.com");
  for (const auto& v : r.variables) EXPECT_EQ(v.field, VariableField::email_address);
}

TEST(Driver, LabeledLinesAloneCanFillTheList) {
  std::string text;
  // Indices 0 through 1000 make 1001 labeled lines, one more than the limit, so the labeled pass
  // alone sets truncated.
  for (int i = 0; i <= 1000; ++i) text += "氏名：人" + std::to_string(i) + "\n";
  const auto r = run(text);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.variables.size(), 1000u);
}

TEST(Driver, DuplicateAtTheLimitDoesNotTruncate) {
  VariableCollector collector;
  const std::string text = "x";
  // Fills the collector to exactly kMaxVariables, and each call must be accepted.
  for (std::size_t i = 0; i < kMaxVariables; ++i) {
    ASSERT_TRUE(accept_variable(collector, make_variable(text, VariableField::amount, ValueKind::amount, {0, 1}, "x",
                                                         std::to_string(i), std::nullopt, std::nullopt, std::nullopt,
                                                         ConfidenceTier::medium, "r")));
  }
  // Same field and span as the held variables, arriving when the list is full. It is accepted and
  // truncated stays false, so a duplicate never counts as overflow.
  EXPECT_TRUE(accept_variable(collector, make_variable(text, VariableField::amount, ValueKind::amount, {0, 1}, "x", "0",
                                                       std::nullopt, std::nullopt, std::nullopt,
                                                       ConfidenceTier::high, "r")));
  EXPECT_FALSE(collector.truncated);
  // A new field at the same span is a new variable. With the list full it is refused, and that
  // refusal is what sets truncated.
  EXPECT_FALSE(accept_variable(collector, make_variable(text, VariableField::percentage, ValueKind::amount, {0, 1},
                                                        "x", "0", std::nullopt, std::nullopt, std::nullopt,
                                                        ConfidenceTier::high, "r")));
  EXPECT_TRUE(collector.truncated);
}

TEST(Driver, VariableIdIsTheDigestOfFieldSpanAndRawValue) {
  std::string bytes = "email_address";
  // The digest input is the field name, then start and end as 8-byte little-endian integers (10
  // and 27 here), then the raw value, with no separators: 13 + 8 + 8 + 17 = 46 bytes.
  bytes += std::string("\x0A\0\0\0\0\0\0\0", 8);
  bytes += std::string("\x1B\0\0\0\0\0\0\0", 8);
  bytes += "abcdefghijklmnopq";
  ASSERT_EQ(bytes.size(), 46u);
  EXPECT_EQ(variable_id(VariableField::email_address, 10, 27, "abcdefghijklmnopq"),
            kovo::hash::to_hex(kovo::hash::sha256(bytes)));
}

TEST(ResultJson, KeyOrderAndOptionalKeys) {
  const auto r = run("会社名：株式会社サンプル\n月額料金は50,000円とする");
  const std::string json = result_to_json(r);
  // Absent optional values are left out of the JSON rather than written as null.
  EXPECT_EQ(json.find("null"), std::string::npos);
  // Only the first variable, the labeled organization name, is serialised, so its lack of unit and
  // role can be checked on its own.
  const std::string org = result_to_json(VariableExtractionResult{3, "0.1.0", "h", false, {r.variables[0]}});
  const std::vector<std::string> keys = {"\"id\"", "\"field\"", "\"value_kind\"", "\"raw_value\"",
                                         "\"normalized_value\"", "\"source_label\"", "\"evidence\"", "\"start\"",
                                         "\"end\"", "\"text\"", "\"context\"", "\"confidence_tier\"",
                                         "\"confidence_reason\""};
  // Each key is searched from the previous key's position, so the test fails if any key is missing
  // or appears out of this order.
  std::size_t at = 0;
  for (const std::string& key : keys) {
    const std::size_t found = org.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_EQ(org.find("\"unit\""), std::string::npos);
  EXPECT_EQ(org.find("\"role\""), std::string::npos);
  // The money variable of the full result carries its unit, JPY.
  EXPECT_NE(json.find("\"unit\":\"JPY\""), std::string::npos);
}

}  // namespace
}  // namespace variable_extractor
