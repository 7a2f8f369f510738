/*
 * Checks how an entity ruler is read from bundle settings and applied to a doc. Each case builds
 * settings JSON as text with the helpers here and passes it through a one-component manifest via
 * ruler(). It then runs apply_entity_ruler on a hand-made doc and compares the resulting entity
 * spans. Cases cover settings and pattern errors, op syntax, choice between overlapping matches,
 * overwriting preset entities, length-keyed phrases and a failing regex.
 */
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/record.h"
#include "fixture.h"
#include "plimb/entity_ruler.h"

namespace plimb_test {
namespace {

using namespace kovo::plimb;

// Reads one complete JSON value. A parse failure or trailing text fails the current test with the
// input printed, but the partly filled value is still returned.
Value parse(std::string_view text) {
  kovo::json::Reader r(text);
  Value v;
  EXPECT_TRUE(r.read_value(v) && r.finish()) << text;
  return v;
}

// Wraps settings in a fresh manifest with one component named "ruler", serializes it and reads it
// back with read_bundle_manifest, so settings take the same path as in a loaded bundle. A bad
// manifest throws, while ruler errors are returned for the test to inspect.
Result<EntityRuler, EntityRulerError> ruler(const std::string& settings, const std::string& lang = "ja") {
  BundleWriter w;
  w.manifest()["source"].set("lang", lang);
  w.add_component("ruler", "entity_ruler", "rule_based").set("settings", parse(settings));
  auto m = read_bundle_manifest(kovo::json::to_json(w.manifest()), BundleLimits{});
  if (!m) throw std::runtime_error(m.error().describe());
  return read_entity_ruler(*m, "ruler");
}

// Each token is followed by one space, so idx is a character offset: words({"a","bc","d"}) gives
// idx 0, 2 and 5.
Doc words(std::initializer_list<const char*> texts) {
  Doc doc;
  uint64_t idx = 0;
  for (const char* t : texts) {
    DocToken k;
    k.text = t;
    k.orth = symbol_id(t);
    k.idx = idx;
    k.whitespace = true;
    idx += char_count(t) + 1;
    doc.push_back(k);
  }
  return doc;
}

// Renders the symbol ids as a JSON array. A comma goes in only once out holds more than the
// opening bracket.
std::string id_list(std::initializer_list<const char*> texts) {
  std::string out = "[";
  for (const char* t : texts) out += (out.size() > 1 ? "," : "") + std::to_string(symbol_id(t));
  return out + "]";
}

// (start, end, label text) of the entities on the doc.
std::vector<std::tuple<uint64_t, uint64_t, std::string>> spans(const Doc& doc) {
  // Only these three labels get text, and they are the only ones the patterns and preset entities
  // here use.
  const IdTable labels = {{symbol_id("A"), "A"}, {symbol_id("B"), "B"}, {symbol_id("LOC"), "LOC"}};
  std::vector<std::tuple<uint64_t, uint64_t, std::string>> out;
  for (const DocEntity& e : doc_entities(doc, labels, {})) out.emplace_back(e.start, e.end, e.label);
  return out;
}

std::string token_pattern(const std::string& label, const std::string& ops_and_constraints) {
  return R"({"label":")" + label + R"(","tokens":)" + ops_and_constraints + "}";
}

// Empty constraints match any token, so only op decides how many tokens are taken.
std::string any_token(const std::string& op) { return R"({"op":")" + op + R"(","constraints":[]})"; }

TEST(EntityRuler, SettingsErrors) {
  EXPECT_EQ(ruler(R"({"phrase_matcher_attr":"ORTH","patterns":[]})").error().text, "overwrite_ents");
  EXPECT_EQ(ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"lower","patterns":[]})").error().kind,
            EntityRulerError::Kind::UnsupportedPhraseMatcherAttr);
  EXPECT_EQ(ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH"})").error().text, "patterns");
  EXPECT_EQ(ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH","patterns":[],"stop_word_ids":[-1]})")
                .error()
                .text,
            "stop_word_ids");
  // Each token_ids entry must be a non-negative integer and the list must not be empty; a float
  // such as 1.0 is rejected too.
  for (auto [ids, message] : {std::pair{"[1,-1]", "token_ids must contain unsigned integers"},
                              std::pair{"[1.0]", "token_ids must contain unsigned integers"},
                              std::pair{"[]", "token_ids must not be empty"}}) {
    auto r = ruler(std::string(R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH","patterns":[{"label":"A","token_ids":)") +
                   ids + "}]}");
    ASSERT_EQ(r.error().kind, EntityRulerError::Kind::InvalidPattern);
    EXPECT_EQ(r.error().text, message);
  }
  BundleManifest empty;
  EXPECT_EQ(read_entity_ruler(empty, "x").error().kind, EntityRulerError::Kind::MissingComponent);
}

TEST(EntityRuler, InvalidOps) {
  // Each malformed op must fail with the index passed to read_token_pattern (2 here) echoed in the
  // error.
  for (const char* op : {"{2,1}", "{}", "{,}", "{-1}", "{1,2,3}", "2", "{+}", "{1, 2}", "{99999999999999999999}"}) {
    auto r = read_token_pattern(parse(token_pattern("A", std::string("[") + any_token(op) + "]")), 2);
    ASSERT_FALSE(r) << op;
    EXPECT_EQ(r.error().message, "token has an invalid op") << op;
    EXPECT_EQ(r.error().index, 2u);
  }
  // Accepted forms include a leading plus or leading zero inside braces and ranges open on either
  // side.
  for (const char* op : {"!", "*", "+", "?", "1", "{2}", "{+2}", "{0}", "{1,}", "{,3}", "{01,2}"})
    EXPECT_TRUE(read_token_pattern(parse(token_pattern("A", std::string("[") + any_token(op) + "]")), 0)) << op;
  EXPECT_EQ(read_token_pattern(parse(R"({"label":"","tokens":[]})"), 0).error().message, "label is missing or empty");
  EXPECT_EQ(read_token_pattern(parse(R"({"label":"A","tokens":[]})"), 0).error().message, "tokens is missing or empty");
  EXPECT_EQ(read_token_pattern(parse(R"({"label":"A","tokens":[{"op":"+"}]})"), 0).error().message,
            "token constraints are missing");
  // Inserting at position 1, just after the opening brace, adds a numeric id to an otherwise valid
  // pattern.
  EXPECT_EQ(read_token_pattern(parse(token_pattern("A", "[" + any_token("+") + "]") .insert(1, R"("id":1,)")), 0)
                .error()
                .message,
            "id must be a string");
}

TEST(EntityRuler, QuantifiersAndGreedyAcceptance) {
  // A phrase pattern for b c labelled A, and a token pattern B taking exactly two tokens of any
  // kind.
  const std::string settings =
      R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH","patterns":[{"label":"A","token_ids":)" +
      id_list({"b", "c"}) + R"(}],"token_patterns":[)" + token_pattern("B", "[" + any_token("{2}") + "]") + "]}";
  auto r = ruler(settings);
  ASSERT_TRUE(r) << r.error().describe();
  Doc doc = words({"a", "b", "c", "d", "e"});
  ASSERT_TRUE(apply_entity_ruler(*r, doc));
  // All candidates have length 2: a-b (B), b-c (A, lower index than B's b-c), c-d, d-e.
  // By start: a-b first, then b-c (first token taken), c-d accepted, d-e skipped.
  using S = std::tuple<uint64_t, uint64_t, std::string>;
  EXPECT_EQ(spans(doc), (std::vector<S>{{0, 2, "B"}, {2, 4, "B"}}));

  // The two phrase patterns overlap on b.
  auto longer = ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH","patterns":[{"label":"A","token_ids":)" +
                      id_list({"a", "b"}) + R"(},{"label":"B","token_ids":)" + id_list({"b", "c", "d"}) + "}]}");
  Doc d2 = words({"a", "b", "c", "d"});
  ASSERT_TRUE(apply_entity_ruler(*longer, d2));
  EXPECT_EQ(spans(d2), (std::vector<S>{{1, 4, "B"}}));  // the longer wins though it starts later

  auto only_optional = ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH","patterns":[],"token_patterns":[)" +
                             token_pattern("A", "[" + any_token("?") + "," + any_token("*") + "]") + "]}");
  Doc d3 = words({"x"});
  ASSERT_TRUE(apply_entity_ruler(*only_optional, d3));
  EXPECT_EQ(spans(d3), (std::vector<S>{{0, 1, "A"}}));  // never an empty match
  Doc none;
  ASSERT_TRUE(apply_entity_ruler(*only_optional, none));

  // The first token may be anything; the second must be any token whose ORTH is not z.
  auto negated = ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH","patterns":[],"token_patterns":[)" +
                       token_pattern("A", R"([{"op":"1","constraints":[]},{"op":"!","constraints":[{"attribute":"ORTH","kind":"in","values":)" +
                                              id_list({"z"}) + "}]}]") +
                       "]}");
  Doc d4 = words({"x", "z", "y"});
  ASSERT_TRUE(apply_entity_ruler(*negated, d4));
  EXPECT_EQ(spans(d4), (std::vector<S>{{1, 3, "A"}}));  // x-z fails, z-y matches, y at the end has no next token
}

TEST(EntityRuler, SamePhraseAndTokenSpanKeepsThePhrase) {
  // A phrase pattern and a token pattern both label x as A; the phrase's id ends up on the token.
  auto r = ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH","patterns":[{"label":"A","token_ids":)" +
                 id_list({"x"}) + R"(,"id":"first"}],"token_patterns":[)" + token_pattern("A", "[" + any_token("1") + "]") + "]}");
  Doc doc = words({"x"});
  ASSERT_TRUE(apply_entity_ruler(*r, doc));
  EXPECT_EQ(doc[0].ent_id, symbol_id("first"));
}

TEST(EntityRuler, OverwriteRules) {
  const std::string patterns = R"("patterns":[{"label":"A","token_ids":)" + id_list({"b", "c"}) + "}]}";
  Doc base = words({"a", "b", "c"});
  // Preset entity: with iob codes 3, 1 and 2, the expected spans show tokens 0-1 as LOC and token
  // 2 outside.
  base[0].ent_iob = 3;
  base[0].ent_type = symbol_id("LOC");
  base[1].ent_iob = 1;
  base[1].ent_type = symbol_id("LOC");
  base[2].ent_iob = 2;
  using S = std::tuple<uint64_t, uint64_t, std::string>;
  // Without overwrite, the A match on b c overlaps LOC and is dropped.
  auto keep = ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH",)" + patterns);
  Doc d1 = base;
  ASSERT_TRUE(apply_entity_ruler(*keep, d1));
  EXPECT_EQ(spans(d1), (std::vector<S>{{0, 2, "LOC"}}));
  // With overwrite, A replaces LOC, and the leftover token 0 is reset to iob 2 with no type.
  auto replace = ruler(R"({"overwrite_ents":true,"phrase_matcher_attr":"ORTH",)" + patterns);
  Doc d2 = base;
  ASSERT_TRUE(apply_entity_ruler(*replace, d2));
  EXPECT_EQ(spans(d2), (std::vector<S>{{1, 3, "A"}}));
  EXPECT_EQ(d2[0].ent_iob, 2);
  EXPECT_EQ(d2[0].ent_type, 0u);
}

TEST(EntityRuler, PhraseKeysByLengthAndLanguage) {
  // With LENGTH as the key, token_ids holds lengths. [2,2] matches two consecutive two-character
  // tokens: ab cd, then e breaks the run, then fg hi.
  auto r = ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"LENGTH","patterns":[{"label":"A","token_ids":[2,2]}]})");
  Doc doc = words({"ab", "cd", "e", "fg", "hi"});
  ASSERT_TRUE(apply_entity_ruler(*r, doc));
  using S = std::tuple<uint64_t, uint64_t, std::string>;
  EXPECT_EQ(spans(doc), (std::vector<S>{{0, 2, "A"}, {3, 5, "A"}}));
  // The language check is case-sensitive: only exactly "en" counts as English.
  EXPECT_FALSE(ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH","patterns":[]})", "en")->non_english);
  EXPECT_TRUE(ruler(R"({"overwrite_ents":false,"phrase_matcher_attr":"ORTH","patterns":[]})", "EN")->non_english);
}

TEST(EntityRuler, RegexFailureLeavesTheDocUnchanged) {
  // The nested quantifier in (a+)+$ meets 40 a's followed by b, which forces heavy backtracking;
  // the test expects RegexFailed.
  auto r = ruler(R"({"overwrite_ents":true,"phrase_matcher_attr":"ORTH","patterns":[{"label":"A","token_ids":)" +
                 id_list({"x"}) + R"(}],"token_patterns":[)" +
                 token_pattern("B", R"([{"op":"1","constraints":[{"attribute":"ORTH","kind":"regex","pattern":"(a+)+$"}]}])") +
                 "]}");
  Doc doc = words({"x", (std::string(40, 'a') + "b").c_str()});
  // With overwrite on, the phrase match on x would change token 0. Comparing it afterwards shows
  // that nothing is written when the token pattern fails.
  const Doc before = doc;
  auto out = apply_entity_ruler(*r, doc);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, EntityRulerError::Kind::RegexFailed);
  EXPECT_EQ(doc[0].ent_iob, before[0].ent_iob);
}

}  // namespace
}  // namespace plimb_test
