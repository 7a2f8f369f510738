// The message table of the item readers: one body per row, the text road's
// message with its position, and what the value road gives for the same
// body. Shared by the reader test and the parity test.
#ifndef KOVO_BOX_CLIENT_TESTS_MESSAGE_CASES_H_
#define KOVO_BOX_CLIENT_TESTS_MESSAGE_CASES_H_

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovo::box::testing {

// What the value road does with a row's body.
enum class ValueRoad {
  kSameMessage,  // the text road's message, without a position
  kOwnMessage,   // `value_message` (order of members decides)
  kReads,        // no error: a parsed object holds a repeated name once
  kParseFails,   // not JSON: the parser fails first, with the text road's text
};

struct MessageCase {
  std::string name;
  std::string body;
  std::string message;  // empty: the text road reads the body
  // The error stands just after the last occurrence of `at` in the one-line
  // body (at its start when `at` is empty).
  std::string at;
  ValueRoad value_road = ValueRoad::kSameMessage;
  std::string value_message = {};
};

inline constexpr std::string_view kUser = R"({"id":"1","type":"user","name":"A","login":"a"})";

// The nine required members on one line, with `overrides` replacing the
// value of a member (an empty value drops it) and `tail` appended as further
// members.
inline std::string compact_item(std::initializer_list<std::pair<std::string_view, std::string_view>> overrides,
                                std::string_view tail = {}) {
  const std::pair<std::string_view, std::string_view> members[] = {
      {"id", R"("1")"},         {"type", R"("file")"},     {"name", R"("a")"},
      {"created_at", R"("c")"}, {"modified_at", R"("m")"}, {"created_by", kUser},
      {"modified_by", kUser},   {"owned_by", kUser},       {"item_status", R"("active")"}};
  std::string out = "{";
  for (const auto& [key, value] : members) {
    std::string_view v = value;
    for (const auto& [okey, ovalue] : overrides) {
      if (okey == key) v = ovalue;
    }
    if (v.empty()) continue;
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += v;
  }
  if (!tail.empty()) {
    if (out.size() > 1) out += ',';
    out += tail;
  }
  out += '}';
  return out;
}

inline std::string item_tail(std::string_view tail) { return compact_item({}, tail); }

// A row's name as a test name.
inline std::string case_name(const ::testing::TestParamInfo<MessageCase>& info) {
  std::string name;
  for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// The text road's full message for a row.
inline std::string expected_detail(const MessageCase& c) {
  const size_t column = c.at.empty() ? 0 : c.body.rfind(c.at) + c.at.size();
  return c.message + " at line 1 column " + std::to_string(column);
}

inline constexpr std::string_view kSharedLinkNoPermissions =
    R"("shared_link":{"url":"u","effective_access":"open","effective_permission":"can_download",)"
    R"("is_password_enabled":false,"download_count":0,"preview_count":0,"access":"open"})";

inline std::vector<MessageCase> message_cases() {
  using V = ValueRoad;
  return {
      // The body as a whole.
      {"empty body", "", "EOF while parsing a value", "", V::kParseFails},
      {"whitespace body", " \t ", "EOF while parsing a value", " \t ", V::kParseFails},
      {"array body", "[]", "invalid type: sequence, expected struct BoxItemEntry", ""},
      {"null body", "null", "invalid type: null, expected struct BoxItemEntry", "null"},
      {"string body", R"("x")", R"(invalid type: string "x", expected struct BoxItemEntry)", R"("x")"},
      {"no value", "x", "expected value", "x", V::kParseFails},
      {"trailing byte", item_tail(R"("k":1)") + " x", "trailing characters", " x", V::kParseFails},
      {"empty object", "{}", "missing field `id`", "{}"},
      {"id and name missing", compact_item({{"id", ""}, {"name", ""}}), "missing field `id`", R"("active"})"},
      {"item_status missing", compact_item({{"item_status", ""}}), "missing field `item_status`", R"("a"}})"},
      // Repeated listed members.
      {"id twice", item_tail(R"("id":"2")"), "duplicate field `id`", R"(,"id")", V::kReads},
      {"null trashed_at then again", item_tail(R"("trashed_at":null,"trashed_at":"t")"), "duplicate field `trashed_at`",
       R"(,"trashed_at")", V::kReads},
      {"unlisted twice keeps the later", item_tail(R"("k":1,"k":2)"), "", "", V::kReads},
      // Kinds.
      {"required text null", compact_item({{"created_at", "null"}}), "invalid type: null, expected a string",
       R"("created_at":null)"},
      {"id as a number", compact_item({{"id", "123"}}), "invalid type: integer `123`, expected a string",
       R"("id":123)"},
      {"size with a fraction", item_tail(R"("size":12.0)"), "invalid type: floating point `12.0`, expected u64",
       "12.0"},
      {"size negative", item_tail(R"("size":-1)"), "invalid value: integer `-1`, expected u64", "-1"},
      {"size as text", item_tail(R"("size":"12")"), R"(invalid type: string "12", expected u64)", R"("12")"},
      {"size beyond u64", item_tail(R"("size":18446744073709551616)"),
       "invalid type: floating point `1.8446744073709552e19`, expected u64", "18446744073709551616"},
      {"is_package as text", item_tail(R"("is_package":"true")"), R"(invalid type: string "true", expected a boolean)",
       R"("is_package":"true")"},
      {"is_package as 1", item_tail(R"("is_package":1)"), "invalid type: integer `1`, expected a boolean",
       R"("is_package":1)"},
      {"version_number as a number", item_tail(R"("version_number":3)"), "invalid type: integer `3`, expected a string",
       R"("version_number":3)"},
      {"tags with null", item_tail(R"("tags":[null])"), "invalid type: null, expected a string", "[null"},
      {"tags with a number", item_tail(R"("tags":["a",1])"), "invalid type: integer `1`, expected a string",
       R"(["a",1)"},
      {"tags as text", item_tail(R"("tags":"a")"), R"(invalid type: string "a", expected a sequence)", R"("tags":"a")"},
      {"created_by null", compact_item({{"created_by", "null"}}),
       "invalid type: null, expected struct BoxMiniUserSummary", R"("created_by":null)"},
      {"user without login", compact_item({{"owned_by", R"({"id":"1","type":"user","name":"A"})"}}),
       "missing field `login`", R"("name":"A"})"},
      {"user with null name", compact_item({{"owned_by", R"({"id":"1","type":"user","name":null,"login":"a"})"}}),
       "invalid type: null, expected a string", R"("name":null)"},
      {"metadata as array", item_tail(R"("metadata":[])"), "invalid type: sequence, expected a map", R"("metadata":)"},
      {"shared_link without permissions", item_tail(kSharedLinkNoPermissions), "missing field `permissions`",
       R"("access":"open"})"},
      {"shared_link permissions null",
       item_tail(std::string(kSharedLinkNoPermissions.substr(0, kSharedLinkNoPermissions.size() - 1)) +
                 R"(,"permissions":null})"),
       "invalid type: null, expected struct SharedLinkPermissions", R"("permissions":null)"},
      {"shared_link lacks url and access", item_tail(R"("shared_link":{})"), "missing field `url`",
       R"("shared_link":{})"},
      {"permissions with can_delete only", item_tail(R"("permissions":{"can_delete":true})"),
       "missing field `can_download`", R"("can_delete":true})"},
      {"permissions can_delete 0", item_tail(R"("permissions":{"can_delete":0})"),
       "invalid type: integer `0`, expected a boolean", R"("can_delete":0)"},
      {"lock expired_at null",
       item_tail(std::string(R"("lock":{"id":"1","type":"lock","created_by":)") + std::string(kUser) +
                 R"(,"created_at":"c","expired_at":null,"is_download_prevented":false,"app_type":"x"})"),
       "invalid type: null, expected a string", R"("expired_at":null)"},
      {"empty lock", item_tail(R"("lock":{})"), "missing field `id`", R"("lock":{})"},
      {"empty classification", item_tail(R"("classification":{})"), "missing field `name`", R"("classification":{})"},
      {"empty watermark_info", item_tail(R"("watermark_info":{})"), "missing field `is_watermarked`",
       R"("watermark_info":{})"},
      {"restricted_to with null",
       item_tail(
           R"("expiring_embed_link":{"access_token":"t","expires_in":1,"token_type":"b","restricted_to":[null],"url":"u"})"),
       "invalid type: null, expected struct ScopeRestriction", "[null"},
      {"path entries with null", item_tail(R"("path_collection":{"total_count":1,"entries":[null]})"),
       "invalid type: null, expected struct BoxMiniItemEntry", "[null"},
      {"path_collection as array", item_tail(R"("path_collection":[])"),
       "invalid type: sequence, expected struct PathCollection", R"("path_collection":)"},
      {"parent as array", item_tail(R"("parent":[])"), "invalid type: sequence, expected struct BoxMiniItemEntry",
       R"("parent":)"},
      {"parent size negative", item_tail(R"("parent":{"id":"1","type":"folder","name":"a","size":-1})"),
       "invalid value: integer `-1`, expected u64", R"("size":-1)"},
      {"file_version as array", item_tail(R"("file_version":[])"),
       "invalid type: sequence, expected struct FileVersion", R"("file_version":)"},
      {"file_version without sha1", item_tail(R"("file_version":{"id":"1","type":"file_version"})"),
       "missing field `sha1`", R"("file_version"})"},
      {"representations as array", item_tail(R"("representations":[])"),
       "invalid type: sequence, expected struct Representations", R"("representations":)"},
      {"representations empty", item_tail(R"("representations":{})"), "missing field `entries`",
       R"("representations":{})"},
      {"representations entries null", item_tail(R"("representations":{"entries":null})"),
       "invalid type: null, expected a sequence", R"("entries":null)"},
      {"representation entry as text", item_tail(R"("representations":{"entries":["jpg"]})"),
       R"(invalid type: string "jpg", expected struct RepresentationEntry)", R"(["jpg")"},
      // Order of members decides which of several faults is reported.
      {"tags before comment_count", item_tail(R"("tags":5,"comment_count":-1)"),
       "invalid type: integer `5`, expected a sequence", R"("tags":5)", V::kOwnMessage,
       "invalid value: integer `-1`, expected u64"},
      {"parent type before name", item_tail(R"("parent":{"id":"1","type":1,"name":2})"),
       "invalid type: integer `1`, expected a string", R"("type":1)", V::kOwnMessage,
       "invalid type: integer `2`, expected a string"},
      {"bad value before a missing member", compact_item({{"id", ""}}, R"("size":-1)"),
       "invalid value: integer `-1`, expected u64", R"("size":-1)"},
      // Not JSON.
      {"missing colon", R"({"id" "1"})", "expected `:`", R"({"id" ")", V::kParseFails},
      {"bad member separator", R"({"id":"1" "type":"file"})", "expected `,` or `}`", R"("1" ")", V::kParseFails},
      {"bad list separator", item_tail(R"("tags":["a" "b"])"), "expected `,` or `]`", R"("a" ")", V::kParseFails},
      {"misspelt null", item_tail(R"("etag":nul1)"), "expected ident", "nul1", V::kParseFails},
      {"null cut short", R"({"etag":nu)", "EOF while parsing a value", "nu", V::kParseFails},
      {"key not a string", R"({id:"1"})", "key must be a string", "{i", V::kParseFails},
      {"comma before first member", R"({,"id":"1"})", "key must be a string", "{,", V::kParseFails},
      {"trailing comma in object", R"({"id":"1",})", "trailing comma", ",}", V::kParseFails},
      {"trailing comma in list", item_tail(R"("tags":["a",])"), "trailing comma", ",]", V::kParseFails},
      {"invalid escape", R"({"id":"\x"})", "invalid escape", R"(\x)", V::kParseFails},
      {"raw control character", "{\"id\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string", "a\x01", V::kParseFails},
      {"high surrogate then a plain byte", R"({"id":"\ud800x"})", "lone leading surrogate in hex escape", R"(\ud800x)",
       V::kParseFails},
      {"high surrogate then no low one", R"({"id":"\ud800\u0041"})", "lone leading surrogate in hex escape",
       R"(\u0041)", V::kParseFails},
      {"lone trailing surrogate", R"({"id":"\udc00"})", "invalid unicode code point", R"(\udc00)",
       V::kParseFails},
      {"short hex escape", R"({"id":"\u12"})", "unexpected end of hex escape", R"(\u12")", V::kParseFails},
      {"number out of range", item_tail(R"("k":1e400)"), "number out of range", "1e400", V::kParseFails},
      {"malformed number", item_tail(R"("k":-)"), "invalid number", "-}", V::kParseFails},
      {"bytes that are not UTF-8", "{\"id\":\"\xff\"}", "invalid unicode code point", "\xff\"", V::kParseFails},
      {"body ends inside a string", R"({"id":"1)", "EOF while parsing a string", R"("1)", V::kParseFails},
      {"body ends inside a list", R"({"tags":["a")", "EOF while parsing a list", R"("a")", V::kParseFails},
      {"body ends inside an object", R"({"id":"1")", "EOF while parsing an object", R"("1")", V::kParseFails},
      {"body ends after a comma", R"({"id":"1",)", "EOF while parsing a value", ",", V::kParseFails},
  };
}

}  // namespace kovo::box::testing

#endif  // KOVO_BOX_CLIENT_TESTS_MESSAGE_CASES_H_
