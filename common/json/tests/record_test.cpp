// Record tables: keys, defaults, nulls, array form, enumerations and the
// error texts and paths that a request body gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/record.h"

namespace kovo::json::test {

// Both fields are required because neither is marked defaulted. In array form this record
// therefore needs exactly two elements, in table order.
struct LintCheckRequest {
  std::string lint_id;
  std::vector<std::string> texts;
};
// Decoding finds this table through the Tag overload. The function-local static is built once, on
// the first call, and the returned reference stays valid for the rest of the program. The record
// name appears in error texts such as `expected struct LintCheckRequest`.
const Record<LintCheckRequest>& json_record(Tag<LintCheckRequest>) {
  static const Record<LintCheckRequest> r("LintCheckRequest", {
      field<&LintCheckRequest::lint_id>("lintId"),
      field<&LintCheckRequest::texts>("texts"),
  });
  return r;
}

struct RulePayload {
  std::optional<std::string> id;
  std::string from;
  std::string to;
  std::string message;
};
// Only message is defaulted, so the array form may leave off that last element but not `to`. The
// length errors still count all four fields.
const Record<RulePayload>& json_record(Tag<RulePayload>) {
  static const Record<RulePayload> r("NotationUnifyRulePayload", {
      field<&RulePayload::id>("id"),
      field<&RulePayload::from>("from"),
      field<&RulePayload::to>("to"),
      field<&RulePayload::message>("message").defaulted(),
  });
  return r;
}

struct Options {
  bool word_boundary = false;
};
const Record<Options>& json_record(Tag<Options>) {
  // The single required field makes `{}` fail with `missing field wordBoundary`. It also makes the
  // array-form errors say `1 element` in the singular.
  static const Record<Options> r("ProofreadItemOptions", {field<&Options::word_boundary>("wordBoundary")});
  return r;
}

struct ProofreadItem {
  std::string expected;
  std::optional<std::string> pattern;
  std::vector<std::string> patterns;
  Options options;
  std::optional<std::string> message;
};
const Record<ProofreadItem>& json_record(Tag<ProofreadItem>) {
  // Every field is defaulted, so `{}` decodes.
  static const Record<ProofreadItem> r("ProofreadItem", {
      field<&ProofreadItem::expected>("expected").defaulted(),
      field<&ProofreadItem::pattern>("pattern").defaulted(),
      field<&ProofreadItem::patterns>("patterns").defaulted(),
      field<&ProofreadItem::options>("options").defaulted(),
      field<&ProofreadItem::message>("message").alias("prh").defaulted(),
  });
  return r;
}

struct SearchOptions {
  // These member initializers differ from zero(). The tests below show a present `options` object
  // taking these values for keys it leaves out, while an absent one keeps the zero() value that
  // SearchRequest assigns.
  bool case_insensitive = false;
  uint64_t max_depth = 1;
  std::vector<std::string> extensions{"docx", "xlsx", "pptx", "txt"};
  std::optional<int64_t> modified_after;
  bool skip_hidden = true;
  // Builds the all-false, all-empty value that SearchRequest uses as its member default.
  static SearchOptions zero() { return SearchOptions{false, 0, {}, std::nullopt, false}; }
};
const Record<SearchOptions>& json_record(Tag<SearchOptions>) {
  // All five fields are defaulted. An empty object therefore yields the member initializer values
  // above: max_depth 1, the four extensions and skip_hidden true.
  static const Record<SearchOptions> r("SearchOptionRequest", {
      field<&SearchOptions::case_insensitive>("caseInsensitive").defaulted(),
      field<&SearchOptions::max_depth>("maxDepth").defaulted(),
      field<&SearchOptions::extensions>("extensions").defaulted(),
      field<&SearchOptions::modified_after>("modifiedAfter").defaulted(),
      field<&SearchOptions::skip_hidden>("skipHidden").defaulted(),
  });
  return r;
}

struct SearchRequest {
  std::string search_id;
  // When `options` is absent this member keeps zero(), not the SearchOptions initializers, because
  // the defaulted field leaves the member untouched.
  SearchOptions options = SearchOptions::zero();
};
const Record<SearchRequest>& json_record(Tag<SearchRequest>) {
  static const Record<SearchRequest> r("SearchRequest", {
      field<&SearchRequest::search_id>("searchId"),
      field<&SearchRequest::options>("options").defaulted(),
  });
  return r;
}

// One member per numeric width, so the error table can check each range and kind separately.
struct Numbers {
  uint8_t u8 = 0;
  int32_t i32 = 0;
  uint64_t u64 = 0;
  int64_t i64 = 0;
  double f = 0;
  std::optional<std::string> xml;
};
const Record<Numbers>& json_record(Tag<Numbers>) {
  static const Record<Numbers> r("Numbers", {
      field<&Numbers::u8>("u8").defaulted(),
      field<&Numbers::i32>("i32").defaulted(),
      field<&Numbers::u64>("u64").defaulted(),
      field<&Numbers::i64>("i64").defaulted(),
      field<&Numbers::f>("f").defaulted().null_as_default(),
      field<&Numbers::xml>("xml").defaulted(),
  });
  return r;
}

enum class LintLevel { kError, kWarning, kInfo };
// Variant names match case-sensitively: `error` is refused although `Error` exists. Error texts
// list every name, using `one of` for three names and `or` for two.
const EnumTable<LintLevel>& json_enum(Tag<LintLevel>) {
  static const EnumTable<LintLevel> t{
      "LintLevel", {{"Error", LintLevel::kError}, {"Warning", LintLevel::kWarning}, {"Info", LintLevel::kInfo}}};
  return t;
}
enum class Policy { kLegacy, kStrict };
const EnumTable<Policy>& json_enum(Tag<Policy>) {
  static const EnumTable<Policy> t{"ResolutionPolicy", {{"legacy", Policy::kLegacy}, {"strict", Policy::kStrict}}};
  return t;
}

// level is required. policy is optional, so a JSON `null` reads as none.
struct Leveled {
  LintLevel level = LintLevel::kInfo;
  // As an optional enum, policy turns `null` into none, while the required `level` refuses `null`
  // as a data error.
  std::optional<Policy> policy;
};
const Record<Leveled>& json_record(Tag<Leveled>) {
  static const Record<Leveled> r("Leveled", {
      field<&Leveled::level>("level"),
      field<&Leveled::policy>("policy"),
  });
  return r;
}

struct Replace {
  std::string para_id;
  std::string xml;
};
const Record<Replace>& json_record(Tag<Replace>) {
  static const Record<Replace> r("Replace", {field<&Replace::para_id>("paraId"), field<&Replace::xml>("xml")});
  return r;
}
struct InsertAfter {
  std::string anchor_para_id;
  std::string xml;
};
const Record<InsertAfter>& json_record(Tag<InsertAfter>) {
  static const Record<InsertAfter> r("InsertAfter", {
      field<&InsertAfter::anchor_para_id>("anchorParaId"),
      field<&InsertAfter::xml>("xml"),
  });
  return r;
}
struct Delete {
  std::string para_id;
};
const Record<Delete>& json_record(Tag<Delete>) {
  static const Record<Delete> r("Delete", {field<&Delete::para_id>("paraId")});
  return r;
}
using Patch = std::variant<Replace, InsertAfter, Delete>;
const TaggedTable<Patch>& json_tagged(Tag<Patch>) {
  // The table gives the enum name used in error texts, the tag key `op` and one tag per
  // alternative in variant order. This table has no fourth argument, so integer tags are refused.
  static const TaggedTable<Patch> t{"DocumentSessionPatchRequest", "op", {"replace", "insertAfter", "delete"}};
  return t;
}

struct SyncRequest {
  std::string session_id;
  // Defaulted, so `patches` may be absent. The test dereferences it only when the input contains
  // the key.
  std::optional<std::vector<Patch>> patches;
};
const Record<SyncRequest>& json_record(Tag<SyncRequest>) {
  static const Record<SyncRequest> r("DocumentSessionSyncRequest", {
      field<&SyncRequest::session_id>("sessionId"),
      field<&SyncRequest::patches>("patches").defaulted(),
  });
  return r;
}

struct ConfigV2 {
  uint64_t interval_mins = 0;
  // Both fields are required, which lets the untagged decode reject a V1 body (no `sources`) and
  // move on to ConfigV1.
  std::vector<std::string> sources;
};
const Record<ConfigV2>& json_record(Tag<ConfigV2>) {
  static const Record<ConfigV2> r("IndexConfig", {
      field<&ConfigV2::interval_mins>("intervalMins"),
      field<&ConfigV2::sources>("sources"),
  });
  return r;
}
struct ConfigV1 {
  uint64_t interval_mins = 0;
  std::vector<std::string> folders;
};
const Record<ConfigV1>& json_record(Tag<ConfigV1>) {
  static const Record<ConfigV1> r("ConfigDtoV1", {
      field<&ConfigV1::interval_mins>("intervalMins"),
      field<&ConfigV1::folders>("folders").defaulted(),
  });
  return r;
}
using ConfigIn = std::variant<ConfigV2, ConfigV1>;
const UntaggedTable<ConfigIn>& json_untagged(Tag<ConfigIn>) {
  // Untagged decoding tries the alternatives in variant order and keeps the first that decodes. If
  // none does, a data error naming `ConfigDtoIn` replaces the individual errors.
  static const UntaggedTable<ConfigIn> t{"ConfigDtoIn"};
  return t;
}

// ----------------------------------------------------------------- errors --

struct ErrorCase {
  std::string input;
  std::string detail;
  // data is the expected is_data(): true for type, value, length and missing or duplicate field
  // errors, false for syntax and range errors, including those found while skipping unknown keys.
  bool data;
};

template <class T>
void expect_error(const ErrorCase& c) {
  // Runs the full decode, including the trailing-characters check, and compares the detail text
  // and whether it is a data error.
  Result<T> r = decode<T>(c.input);
  ASSERT_FALSE(r.ok()) << c.input;
  EXPECT_EQ(r.error().detail(), c.detail) << c.input;
  EXPECT_EQ(r.error().is_data(), c.data) << c.input;
}

class LintRequestErrorTest : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(LintRequestErrorTest, Detail) { expect_error<LintCheckRequest>(GetParam()); }

// Position notes: a missing field is reported after the closing brace, a duplicate after the
// second key's closing quote, and a wrong-typed value after that value. In array form a third
// element is a syntax error (`trailing characters`), while a short array is a data length error at
// the closing bracket. An unknown key's malformed value still fails as syntax under that key's
// path.
INSTANTIATE_TEST_SUITE_P(
    Record, LintRequestErrorTest,
    ::testing::Values(
        ErrorCase{R"({"lintId":"a","texts":["x",5]})",
                  "texts[1]: invalid type: integer `5`, expected a string at line 1 column 28", true},
        ErrorCase{R"({"lintId":"abcd"})", "missing field `texts` at line 1 column 17", true},
        ErrorCase{R"({"texts":["x"]})", "missing field `lintId` at line 1 column 15", true},
        ErrorCase{R"({"lintId":"a","lintId":"b","texts":[]})", "duplicate field `lintId` at line 1 column 22", true},
        ErrorCase{R"({"lintId":null,"texts":[]})", "lintId: invalid type: null, expected a string at line 1 column 14",
                  true},
        ErrorCase{R"({"lintId":["a"],"texts":[]})",
                  "lintId: invalid type: sequence, expected a string at line 1 column 10", true},
        ErrorCase{R"({"lintId":"a","texts":{}})", "texts: invalid type: map, expected a sequence at line 1 column 22",
                  true},
        ErrorCase{R"({"lintId":"a","texts":["\"q\"\n",true]})",
                  "texts[1]: invalid type: boolean `true`, expected a string at line 1 column 37", true},
        ErrorCase{R"({"lintId":1.5e300,"texts":[]})",
                  "lintId: invalid type: floating point `1.5e300`, expected a string at line 1 column 17", true},
        ErrorCase{R"({"lintId":"a","texts":[],"extra":[1,}]})", "extra: expected value at line 1 column 37", false},
        ErrorCase{R"({"lintId":"a","texts":[]} x)", "trailing characters at line 1 column 27", false},
        ErrorCase{R"(["a"])", "invalid length 1, expected struct LintCheckRequest with 2 elements at line 1 column 5",
                  true},
        ErrorCase{R"(["a",["x"],1])", "trailing characters at line 1 column 12", false},
        ErrorCase{R"(["a",["x"],])", "trailing comma at line 1 column 12", false},
        ErrorCase{R"(["a",[5]])", "[1][0]: invalid type: integer `5`, expected a string at line 1 column 7", true},
        ErrorCase{"5", "invalid type: integer `5`, expected struct LintCheckRequest at line 1 column 1", true},
        ErrorCase{R"("x")", "invalid type: string \"x\", expected struct LintCheckRequest at line 1 column 3", true},
        ErrorCase{"", "EOF while parsing a value at line 1 column 0", false},
        ErrorCase{R"({"lintId":"a",5})", "key must be a string at line 1 column 15", false},
        ErrorCase{R"({"lintId" "a"})", "lintId: expected `:` at line 1 column 11", false},
        ErrorCase{R"({"lintId":"a","texts":["\ud800"]})",
                  "texts[0]: lone leading surrogate in hex escape at line 1 column 31", false}));

class NumbersErrorTest : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(NumbersErrorTest, Detail) { expect_error<Numbers>(GetParam()); }

// Out-of-range integers are `invalid value`, while floats given to integer fields are `invalid
// type`. That includes `-0`, which reads as a float, and 2^64, which overflows to the float
// 1.8446744073709552e19. An f64 overflow such as 1e999 is a syntax error, not data.
INSTANTIATE_TEST_SUITE_P(
    Record, NumbersErrorTest,
    ::testing::Values(
        ErrorCase{R"({"u8":300})", "u8: invalid value: integer `300`, expected u8 at line 1 column 9", true},
        ErrorCase{R"({"u8":-1})", "u8: invalid value: integer `-1`, expected u8 at line 1 column 8", true},
        ErrorCase{R"({"i32":1.5})", "i32: invalid type: floating point `1.5`, expected i32 at line 1 column 10", true},
        ErrorCase{R"({"i32":-0})", "i32: invalid type: floating point `-0.0`, expected i32 at line 1 column 9", true},
        ErrorCase{R"({"i32":2147483648})",
                  "i32: invalid value: integer `2147483648`, expected i32 at line 1 column 17", true},
        ErrorCase{R"({"u64":18446744073709551616})",
                  "u64: invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27", true},
        ErrorCase{R"({"i64":9223372036854775808})",
                  "i64: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26", true},
        ErrorCase{R"({"i64":1e2})", "i64: invalid type: floating point `100.0`, expected i64 at line 1 column 10", true},
        ErrorCase{R"({"f":"1"})", "f: invalid type: string \"1\", expected f64 at line 1 column 8", true},
        ErrorCase{R"({"f":1e999})", "f: number out of range at line 1 column 10", false},
        ErrorCase{R"({"xml":5})", "xml: invalid type: integer `5`, expected a string at line 1 column 8", true}));

TEST(RecordTest, DecodesNumbersAtTheirLimits) {
  // Each field gets the extreme value of its type. `3` fills the double from an integer token.
  Result<Numbers> r = decode<Numbers>(
      R"({"u8":255,"i32":-2147483648,"u64":18446744073709551615,"i64":-9223372036854775808,"f":3})");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ(r->u8, 255);
  EXPECT_EQ(r->i32, INT32_MIN);
  EXPECT_EQ(r->u64, UINT64_MAX);
  EXPECT_EQ(r->i64, INT64_MIN);
  EXPECT_EQ(r->f, 3.0);
}

TEST(RecordTest, NullReadsAsNoneOrDefaultWhereAllowed) {
  // Both forms of null handling are shown: the optional string becomes none and the
  // null_as_default double becomes 0.0.
  Result<Numbers> r = decode<Numbers>(R"({"xml":null,"f":null})");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_FALSE(r->xml.has_value());
  EXPECT_EQ(r->f, 0.0);
}

TEST(RecordTest, UnknownKeysAreSkipped) {
  Result<LintCheckRequest> r =
      decode<LintCheckRequest>(R"({"x":{"deep":[1,{"y":null}]},"lintId":"id","texts":["a","b"],"z":"\u0000"})");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ(r->lint_id, "id");
  EXPECT_EQ(r->texts, (std::vector<std::string>{"a", "b"}));
}

TEST(RecordTest, ArrayFormMatchesObjectForm) {
  // The array form fills fields in table order, so `["id",[...]]` equals the object form.
  Result<LintCheckRequest> r = decode<LintCheckRequest>(R"(["id",["a","b"]])");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ(r->lint_id, "id");
  EXPECT_EQ(r->texts.size(), 2u);
}

TEST(RecordTest, ArrayFormMayLeaveOffDefaultedTail) {
  // `[null,"a","b"]` fills id (null reads as none), from and to, and leaves message at its
  // default. `[null,"a"]` lacks the required `to`, so it fails with a length error that counts all
  // four fields.
  Result<RulePayload> r = decode<RulePayload>(R"([null,"a","b"])");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_FALSE(r->id.has_value());
  EXPECT_EQ(r->message, "");
  Result<RulePayload> short_one = decode<RulePayload>(R"([null,"a"])");
  ASSERT_FALSE(short_one.ok());
  EXPECT_EQ(short_one.error().detail(),
            "invalid length 2, expected struct NotationUnifyRulePayload with 4 elements at line 1 column 10");
}

// In buffered mode, extra array elements become a data length error that counts every element, one
// per nested container. Without buffering the same input is a syntax error. A short array gives
// the struct-style message either way.
TEST(RecordTest, BufferedArrayFormCountsExtraElements) {
  struct Case {
    std::string_view json;
    std::string_view detail;  // empty: decodes
  };
  const Case cases[] = {
      {R"(["id",["a"]])", ""},
      {R"(["id",["a"],1])", "invalid length 3, expected 2 elements in sequence at line 1 column 14"},
      {R"(["id",["a"],1,{"x":[2]}])", "invalid length 4, expected 2 elements in sequence at line 1 column 24"},
      {R"(["id"])", "invalid length 1, expected struct LintCheckRequest with 2 elements at line 1 column 6"},
  };
  for (const Case& c : cases) {
    Reader r(c.json);
    // set_buffered must be called before Codec::decode. finish() then rejects any bytes left after
    // the value.
    r.set_buffered(true);
    LintCheckRequest out;
    const bool ok = Codec<LintCheckRequest>::decode(r, out) && r.finish();
    if (c.detail.empty()) {
      EXPECT_TRUE(ok) << c.json;
    } else {
      ASSERT_FALSE(ok) << c.json;
      EXPECT_EQ(r.error().detail(), c.detail) << c.json;
    }
  }
  // One field: the singular; a direct read keeps the syntax error.
  Reader one(R"([true,false])");
  one.set_buffered(true);
  Options options;
  ASSERT_FALSE(Codec<Options>::decode(one, options));
  // message carries no position, so only the singular wording is compared here.
  EXPECT_EQ(one.error().message, "invalid length 2, expected 1 element in sequence");
  Result<LintCheckRequest> direct = decode<LintCheckRequest>(R"(["id",["a"],1])");
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().category, ErrorCategory::kSyntax);
}

TEST(RecordTest, SingleFieldRecordSaysElement) {
  // An empty array fails at its closing bracket, column 2, and the single required field makes the
  // text say `1 element`.
  Result<Options> r = decode<Options>("[]");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail(),
            "invalid length 0, expected struct ProofreadItemOptions with 1 element at line 1 column 2");
}

TEST(RecordTest, AliasIsTheSameField) {
  Result<ProofreadItem> r = decode<ProofreadItem>(R"({"prh":"m","pattern":"p","patterns":["q"]})");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ(r->message, "m");
  EXPECT_EQ(r->pattern, "p");
  EXPECT_EQ(r->patterns.size(), 1u);
  Result<ProofreadItem> both = decode<ProofreadItem>(R"({"message":"a","prh":"b"})");
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().detail(), "duplicate field `message` at line 1 column 20");
}

TEST(RecordTest, NestedRecordReportsMissingKeyWithItsPath) {
  // The nested record's missing key is reported under the parent key and after the nested closing
  // brace, at column 13. A `null` for the record is refused even though the field is defaulted,
  // because defaulted covers only absence.
  Result<ProofreadItem> r = decode<ProofreadItem>(R"({"options":{}})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail(), "options: missing field `wordBoundary` at line 1 column 13");
  Result<ProofreadItem> null_options = decode<ProofreadItem>(R"({"options":null})");
  ASSERT_FALSE(null_options.ok());
  EXPECT_EQ(null_options.error().detail(),
            "options: invalid type: null, expected struct ProofreadItemOptions at line 1 column 15");
}

TEST(RecordTest, AbsentRecordKeepsMemberDefaultPresentOneUsesTableDefaults) {
  // Three cases: the key absent, present as `{}`, or present with one member. Only the absent case
  // keeps zero(). The other two start from the SearchOptions member initializers and override just
  // the keys given.
  Result<SearchRequest> absent = decode<SearchRequest>(R"({"searchId":"s"})");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent->options.max_depth, 0u);
  EXPECT_TRUE(absent->options.extensions.empty());
  EXPECT_FALSE(absent->options.skip_hidden);

  Result<SearchRequest> empty = decode<SearchRequest>(R"({"searchId":"s","options":{}})");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->options.max_depth, 1u);
  EXPECT_EQ(empty->options.extensions, (std::vector<std::string>{"docx", "xlsx", "pptx", "txt"}));
  EXPECT_TRUE(empty->options.skip_hidden);

  Result<SearchRequest> given = decode<SearchRequest>(R"({"searchId":"s","options":{"extensions":["md"]}})");
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(given->options.extensions, (std::vector<std::string>{"md"}));
}

TEST(RecordTest, NullForDefaultedListIsWrongKind) {
  // defaulted covers a missing key only. A `null` still has to match the list type, and this field
  // has no null_as_default.
  Result<ProofreadItem> r = decode<ProofreadItem>(R"({"patterns":null})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail(), "patterns: invalid type: null, expected a sequence at line 1 column 16");
}

TEST(RecordTest, EscapedKeysMatch) {
  // Keys are compared after their escapes are decoded, so an escaped letter matches the plain
  // `lintId`.
  Result<LintCheckRequest> r = decode<LintCheckRequest>(R"({"lint\u0049d":"a","texts":[]})");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ(r->lint_id, "a");
}

TEST(RecordTest, MapsReadAnyKeysAndKeepTheLast) {
  // A std::map takes any key, and for a repeated key it keeps the last value without a duplicate
  // error. A value error's path is the key itself.
  Result<std::map<std::string, int32_t>> r = decode<std::map<std::string, int32_t>>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->at("b"), 3);
  Result<std::map<std::string, int32_t>> bad = decode<std::map<std::string, int32_t>>(R"({"k":"v"})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().detail(), "k: invalid type: string \"v\", expected i32 at line 1 column 8");
}

// ----------------------------------------------------------- enumerations --

TEST(EnumTest, UnitVariantsFromStringsOrNullObjects) {
  // A unit variant may be a bare string or a one-key object whose value is `null`.
  Result<Leveled> r = decode<Leveled>(R"({"level":"Warning","policy":{"strict":null}})");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ(r->level, LintLevel::kWarning);
  EXPECT_EQ(r->policy, Policy::kStrict);
  // null is refused where a variant is required, and means none where it is optional.
  Result<Leveled> none = decode<Leveled>(R"({"level":"Info","policy":null})");
  ASSERT_TRUE(none.ok()) << none.error().detail();
  EXPECT_FALSE(none->policy);
}

class EnumErrorTest : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(EnumErrorTest, Detail) { expect_error<Leveled>(GetParam()); }

// A number where an enum is expected is a syntax error (`expected value`), but `null` is a data
// error naming `string or map`. In the object form a non-null value is refused as `expected unit`,
// and a second key is refused as syntax at that key.
INSTANTIATE_TEST_SUITE_P(
    Enum, EnumErrorTest,
    ::testing::Values(
        ErrorCase{R"({"level":"error"})",
                  "level: unknown variant `error`, expected one of `Error`, `Warning`, `Info` at line 1 column 16",
                  true},
        ErrorCase{R"({"level":"Info","policy":"x"})",
                  "policy: unknown variant `x`, expected `legacy` or `strict` at line 1 column 28", true},
        ErrorCase{R"({"level":5})", "level: expected value at line 1 column 10", false},
        ErrorCase{R"({"level":null})", "level: invalid type: null, expected string or map at line 1 column 13", true},

        ErrorCase{R"({"level":{"Info":1}})", "level: invalid type: integer `1`, expected unit at line 1 column 18",
                  true},
        ErrorCase{R"({"level":{"Info":null,"Error":null}})", "level: expected value at line 1 column 21", false}));

TEST(EnumTest, SingleNameList) {
  // Calls the external-choice decoder directly with only a name list. With a single name, the
  // error says `expected a` without the `one of` wording.
  Reader r(R"("b")");
  size_t index = 0;
  const std::vector<std::string_view> names = {"a"};
  EXPECT_FALSE(detail::decode_external(r, detail::ExternalChoice{&names, nullptr, nullptr, nullptr}, index));
  EXPECT_EQ(r.error().detail(), "unknown variant `b`, expected `a` at line 1 column 3");
}

using Shape = std::variant<std::monostate, Replace, std::string>;
const ExternalTable<Shape>& json_external(Tag<Shape>) {
  static const ExternalTable<Shape> t{"Shape", {"Empty", "Swap", "Named"}};
  return t;
}

TEST(ExternalTest, UnitAndDataVariants) {
  // Empty is accepted both as a bare string and as `{"Empty":null}`. The writer always emits a
  // unit variant as a bare string and a data variant as a one-key object.
  Result<std::vector<Shape>> r = decode<std::vector<Shape>>(
      R"(["Empty",{"Empty":null},{"Swap":{"paraId":"p","xml":"x"}},{"Named":"n"}])");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ((*r)[0].index(), 0u);
  EXPECT_EQ((*r)[1].index(), 0u);
  EXPECT_EQ(std::get<Replace>((*r)[2]).para_id, "p");
  EXPECT_EQ(std::get<std::string>((*r)[3]), "n");
  EXPECT_EQ(to_json(*r), R"(["Empty","Empty",{"Swap":{"paraId":"p","xml":"x"}},{"Named":"n"}])");
}

class ExternalErrorTest : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(ExternalErrorTest, Detail) { expect_error<std::vector<Shape>>(GetParam()); }

// A data variant given as a bare string is refused with the kind it expected. Errors inside the
// payload get the variant name as a path segment. An empty object or a number is a syntax error.
INSTANTIATE_TEST_SUITE_P(
    External, ExternalErrorTest,
    ::testing::Values(
        ErrorCase{R"(["Swap"])", "[0]: invalid type: unit variant, expected struct variant at line 1 column 7", true},
        ErrorCase{R"(["Named"])", "[0]: invalid type: unit variant, expected newtype variant at line 1 column 8",
                  true},
        ErrorCase{R"([{"Swap":{"paraId":"p"}}])", "[0].Swap: missing field `xml` at line 1 column 23", true},
        ErrorCase{R"([{"Named":5}])", "[0].Named: invalid type: integer `5`, expected a string at line 1 column 11",
                  true},
        ErrorCase{R"([{"Other":1}])",
                  "[0]: unknown variant `Other`, expected one of `Empty`, `Swap`, `Named` at line 1 column 9", true},
        ErrorCase{R"([{}])", "[0]: expected value at line 1 column 3", false},
        ErrorCase{R"([1])", "[0]: expected value at line 1 column 2", false}));

TEST(TaggedTest, DecodesVariantsWhereverTheTagStands) {
  // The tag may come before, between or after the variant's own keys. Unknown keys such as `other`
  // are skipped, and the writer puts the tag first, followed by only the variant's fields.
  Result<SyncRequest> r = decode<SyncRequest>(
      R"({"sessionId":"s","patches":[{"op":"replace","paraId":"1","xml":"<w:p/>"},)"
      R"({"paraId":"2","op":"delete","other":[1]},{"xml":"x","op":"insertAfter","anchorParaId":"3"}]})");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  ASSERT_EQ(r->patches->size(), 3u);
  EXPECT_EQ(std::get<Replace>((*r->patches)[0]).xml, "<w:p/>");
  EXPECT_EQ(std::get<Delete>((*r->patches)[1]).para_id, "2");
  EXPECT_EQ(std::get<InsertAfter>((*r->patches)[2]).anchor_para_id, "3");
  EXPECT_EQ(to_json((*r->patches)[1]), R"({"op":"delete","paraId":"2"})");
}

class TaggedErrorTest : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(TaggedErrorTest, Detail) { expect_error<SyncRequest>(GetParam()); }

// A missing tag is reported after the closing brace, like a missing field. An unknown tag value is
// reported under the path `op`. A non-object element is a data error that names the internally
// tagged enum.
INSTANTIATE_TEST_SUITE_P(
    Tagged, TaggedErrorTest,
    ::testing::Values(
        ErrorCase{R"({"sessionId":"s","patches":[{"op":"nope"}]})",
                  "patches[0].op: unknown variant `nope`, expected one of `replace`, `insertAfter`, `delete` at line 1 "
                  "column 40",
                  true},
        ErrorCase{R"({"sessionId":"s","patches":[{"paraId":"1"}]})",
                  "patches[0]: missing field `op` at line 1 column 42", true},
        ErrorCase{R"({"sessionId":"s","patches":[{"op":"replace","paraId":"1"}]})",
                  "patches[0]: missing field `xml` at line 1 column 57", true},
        ErrorCase{R"({"sessionId":"s","patches":[{"op":"delete","op":"delete"}]})",
                  "patches[0]: duplicate field `op` at line 1 column 47", true},
        ErrorCase{R"({"sessionId":"s","patches":[5]})",
                  "patches[0]: invalid type: integer `5`, expected internally tagged enum DocumentSessionPatchRequest "
                  "at line 1 column 29",
                  true},
        ErrorCase{R"({"sessionId":"s","patches":"x"})",
                  "patches: invalid type: string \"x\", expected a sequence at line 1 column 30", true},
        ErrorCase{R"({"sessionId":"s","patches":[{"op":"delete","paraId":5}]})",
                  "patches[0].paraId: invalid type: integer `5`, expected a string at line 1 column 53", true}));

struct LocalSource {
  std::string path;
};
const Record<LocalSource>& json_record(Tag<LocalSource>) {
  static const Record<LocalSource> r("LocalSource", {field<&LocalSource::path>("path")});
  return r;
}
struct BoxSource {
  std::string folder;
};
const Record<BoxSource>& json_record(Tag<BoxSource>) {
  // The JSON key `boxFolderId` differs from the member name. Only the key appears in JSON and in
  // error paths.
  static const Record<BoxSource> r("BoxSource", {field<&BoxSource::folder>("boxFolderId")});
  return r;
}
using IndexSource = std::variant<LocalSource, BoxSource>;
const TaggedTable<IndexSource>& json_tagged(Tag<IndexSource>) {
  // The fourth argument, true, lets the tag also be a variant index.
  static const TaggedTable<IndexSource> t{"IndexSource", "kind", {"local", "box"}, true};
  return t;
}

TEST(TaggedTest, IndexTagsWhenTheTableAllowsThem) {
  // Index 1 selects BoxSource, the second alternative. The writer still emits the tag as its name.
  Result<IndexSource> by_index = decode<IndexSource>(R"({"kind":1,"boxFolderId":"9"})");
  ASSERT_TRUE(by_index.ok()) << by_index.error().detail();
  EXPECT_EQ(std::get<BoxSource>(*by_index).folder, "9");
  EXPECT_EQ(to_json(*by_index), R"({"kind":"box","boxFolderId":"9"})");
  // Indices must be below the alternative count, 2 here. Tag names stay case-sensitive even when
  // indices are allowed.
  Result<IndexSource> too_big = decode<IndexSource>(R"({"kind":2})");
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error().detail(),
            "kind: invalid value: integer `2`, expected variant index 0 <= i < 2 at line 1 column 9");
  Result<IndexSource> wrong_case = decode<IndexSource>(R"({"kind":"Box"})");
  ASSERT_FALSE(wrong_case.ok());
  EXPECT_EQ(wrong_case.error().detail(),
            "kind: unknown variant `Box`, expected `local` or `box` at line 1 column 13");
  // A table without the index flag refuses integer tags as `expected variant identifier`.
  Result<SyncRequest> no_index = decode<SyncRequest>(R"({"sessionId":"s","patches":[{"op":0}]})");
  ASSERT_FALSE(no_index.ok());
  EXPECT_EQ(no_index.error().detail(),
            "patches[0].op: invalid type: integer `0`, expected variant identifier at line 1 column 35");
}

TEST(UntaggedTest, TriesVariantsInOrder) {
  // `sources` lets ConfigV2, tried first, succeed. `folders` makes ConfigV2 fail on the missing
  // `sources`, so ConfigV1 is used.
  Result<ConfigIn> v2 = decode<ConfigIn>(R"({"intervalMins":5,"sources":["a"]})");
  ASSERT_TRUE(v2.ok()) << v2.error().detail();
  EXPECT_EQ(v2->index(), 0u);
  Result<ConfigIn> v1 = decode<ConfigIn>(R"({"intervalMins":5,"folders":["a"]})");
  ASSERT_TRUE(v1.ok()) << v1.error().detail();
  EXPECT_EQ(std::get<ConfigV1>(*v1).folders.size(), 1u);
}

TEST(UntaggedTest, NoVariantFitsGivesTheEnumMessage) {
  // Both alternatives require intervalMins, so neither decodes. The combined error is a data error
  // at the end of the object, while a malformed body stays a syntax error.
  Result<ConfigIn> r = decode<ConfigIn>(R"({"sources":[]})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail(), "data did not match any variant of untagged enum ConfigDtoIn at line 1 column 14");
  EXPECT_TRUE(r.error().is_data());
  Result<ConfigIn> syntax = decode<ConfigIn>(R"({"sources":[})");
  ASSERT_FALSE(syntax.ok());
  EXPECT_FALSE(syntax.error().is_data());
}

struct BoxUser {
  std::string id;
  std::optional<std::string> name;
  std::map<std::string, Value> extra;
};
const Record<BoxUser>& json_record(Tag<BoxUser>) {
  static const Record<BoxUser> r("BoxUser", {
      field<&BoxUser::id>("id"),
      unknown_keys<&BoxUser::extra>(),
      field<&BoxUser::name>("name").null_when_absent(),
  });
  return r;
}

TEST(UnknownKeysTest, KeptAndWrittenAfterTheFields) {
  // `alpha` appears twice, so extra ends with two entries and holds the later value. The writer
  // emits the fields in table order and then the collected keys, here alpha before zeta.
  Result<BoxUser> r = decode<BoxUser>(R"({"zeta":[1],"id":"7","alpha":{"b":null},"name":"n","alpha":2})");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ(r->extra.size(), 2u);
  EXPECT_EQ(to_json(*r), R"({"id":"7","name":"n","alpha":2,"zeta":[1]})");
  // The unknown-keys map takes no array slot, so the array form expects two elements: id and name.
  Result<BoxUser> arr = decode<BoxUser>(R"(["7"])");
  ASSERT_FALSE(arr.ok());
  EXPECT_EQ(arr.error().detail(), "invalid length 1, expected struct BoxUser with 2 elements at line 1 column 5");
  // A collected unknown value must still parse, and its syntax error carries the key as its path.
  Result<BoxUser> bad = decode<BoxUser>(R"({"id":"7","k":[tru]})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().detail(), "k[0]: expected ident at line 1 column 19");
}

// ---------------------------------------------------------------- writing --

struct Reply {
  std::string status;
  std::optional<uint64_t> revision;
  std::optional<std::string> id;
  std::vector<std::string> results;
  std::optional<std::string> message;
  LintLevel level = LintLevel::kError;
};
const Record<Reply>& json_record(Tag<Reply>) {
  // Writing follows table order. A plain optional is left out when empty, null_when_absent writes
  // `null` and omit_when_empty drops an empty list. An enum is written by its table name.
  static const Record<Reply> r("Reply", {
      field<&Reply::status>("status"),
      field<&Reply::revision>("revision"),
      field<&Reply::id>("id").null_when_absent(),
      field<&Reply::results>("results").omit_when_empty(),
      field<&Reply::message>("message"),
      field<&Reply::level>("level"),
  });
  return r;
}

TEST(RecordWriteTest, FieldOrderAndOmissions) {
  // With results empty and message and id unset, only `id` survives as `null`, next to status,
  // revision and level.
  Reply r{"success", 7, std::nullopt, {}, std::nullopt, LintLevel::kInfo};
  EXPECT_EQ(to_json(r), R"({"status":"success","revision":7,"id":null,"level":"Info"})");
  r.results = {"a"};
  r.message = "m";
  r.id = "x";
  EXPECT_EQ(to_json(r), R"({"status":"success","revision":7,"id":"x","results":["a"],"message":"m","level":"Info"})");
}

TEST(RecordWriteTest, RoundTripsThroughTheReader) {
  // A default-constructed SearchOptions carries the member initializers. Every field, including
  // the set optional, is written and read back.
  SearchOptions o;
  o.modified_after = -5;
  std::string text = to_json(o);
  EXPECT_EQ(text, R"({"caseInsensitive":false,"maxDepth":1,"extensions":["docx","xlsx","pptx","txt"],)"
                  R"("modifiedAfter":-5,"skipHidden":true})");
  Result<SearchOptions> back = decode<SearchOptions>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->modified_after, -5);
}

}  // namespace kovo::json::test
