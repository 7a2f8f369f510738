/*
 * Collects, for each document, the different surface spellings of tokens that share one
 * morphological key (reading, part of speech, sub-category, conjugation type and conjugation
 * form), and reports the keys that were written in two or more ways. check_token runs once per
 * token. It skips nouns, noun-joining prefixes, ignored spans and tokens without a reading, maps
 * the rest to a key index through key_index, and records each surface's count and span in stats_,
 * which is indexed like keys_. check_document_end moves stats_ out and writes the findings. reset
 * also drops keys_, key_index_ and feature_cache_, so key indices start again from zero. The
 * factories decode the key-rewriting pairs from JSON.
 */
#include <algorithm>

#include "common/json/record.h"
#include "word_lint/unamiously_linter.h"

namespace word_lint {

// The Record maps the five fields of UnamiousKey to their JSON names. Being a function-local
// static, it is built once, on the first call.
inline const kovo::json::Record<UnamiousKey>& json_record(kovo::json::Tag<UnamiousKey>) {
  using kovo::json::field;
  static const kovo::json::Record<UnamiousKey> r("UnamiousKey", {
      field<&UnamiousKey::reading>("reading"),
      field<&UnamiousKey::pos>("pos"),
      field<&UnamiousKey::pos1>("pos1"),
      field<&UnamiousKey::conjugated_type>("conjugated_type"),
      field<&UnamiousKey::conjugated_form>("conjugated_form"),
  });
  return r;
}

// A pair names a key to look for ("from") and the key that replaces it ("to").
inline const kovo::json::Record<UnamiousPair>& json_record(kovo::json::Tag<UnamiousPair>) {
  using kovo::json::field;
  static const kovo::json::Record<UnamiousPair> r("UnamiousPair", {
      field<&UnamiousPair::from>("from"),
      field<&UnamiousPair::to>("to"),
  });
  return r;
}

using dravik_lint_core::LintError;
using dravik_lint_core::LintStatus;

namespace {

// The particle reading of および counts as the conjunction.
constexpr std::string_view kUnamiousPairsJson = R"([
  {"from": {"reading": "オヨビ", "pos": "助詞", "pos1": "接続助詞", "conjugated_type": "*", "conjugated_form": "*"},
   "to": {"reading": "オヨビ", "pos": "接続詞", "pos1": "*", "conjugated_type": "*", "conjugated_form": "*"}}
])";

// Compares (block, character) positions lexicographically: the block first, then the offset. So
// (0, 9) is before (1, 0), and equal positions count as "at or before".
bool at_or_before(std::pair<std::uint64_t, std::uint64_t> a, std::pair<std::uint64_t, std::uint64_t> b) {
  return a <= b;
}

}  // namespace

// pairs_ and ignore_ are kept. Only per-run state is cleared.
void UnamiouslyLinter::reset() {
  stats_.clear();
  keys_.clear();
  key_index_.clear();
  feature_cache_.clear();
}

// A token is ignored when one rule's range encloses the whole [start, end] and the rule text
// equals the surface exactly. For the rule {(0,2), (0,4), "かく"}, a かく at block 0, 2..4 is ignored,
// but a かく at 4..6 is not, and neither is a 書く at 2..4.
bool UnamiouslyLinter::ignored(std::uint64_t block, std::uint64_t start, std::uint64_t end,
                               std::string_view surface) const {
  return std::any_of(ignore_.begin(), ignore_.end(), [&](const dravik_lint_core::IgnoreTextRule& r) {
    return at_or_before(r.from, {block, start}) && at_or_before({block, end}, r.to) && r.text == surface;
  });
}

std::size_t UnamiouslyLinter::key_index(const dravik_shared::Token& token) {
  // The cache is keyed by the feature list's address and length, so tokens that share one feature
  // list skip the key building and the pair scan.
  const FeatureListKey cache_key{token.features.get(), token.feature_count()};
  if (auto it = feature_cache_.find(cache_key); it != feature_cache_.end()) return it->second.index;
  auto text = [&](std::size_t i) { return std::optional<std::string>(std::string(token.feature(i))); };
  // The key order is reading = feature 7, pos = 0, pos1 = 1, conjugated_type = 4, conjugated_form
  // = 5. Every field is filled, so a "*" feature stays the literal string "*".
  UnamiousKey key{text(7), text(0), text(1), text(4), text(5)};
  // Only the first matching pair applies, and the match is exact field by field. A "*" in a pair
  // therefore matches only "*". The particle および (助詞/接続助詞) becomes the conjunction key, so it
  // shares an index with 及び.
  for (const UnamiousPair& p : pairs_) {
    if (p.from == key) {
      key = p.to;
      break;
    }
  }
  // A new key gets the next index, keys_.size(). A key seen before keeps its first index. This
  // keeps keys_[i] as the key for index i.
  auto [it, added] = key_index_.emplace(key, keys_.size());
  if (added) keys_.push_back(std::move(key));
  feature_cache_.emplace(cache_key, CachedIndex{token.features, it->second});
  return it->second;
}

LintStatus UnamiouslyLinter::check_token(dravik_lint_core::LintContext& ctx, const dravik_shared::Token& token) {
  const std::size_t n = token.feature_count();
  // A token without features is never counted.
  if (n == 0) return {};
  if (token.feature(0) == "名詞") return {};
  // n >= 2 is checked first so that feature(1) is only read when it exists.
  if (token.feature(0) == "接頭詞" && n >= 2 && token.feature(1) == "名詞接続") return {};
  const std::string_view surface = token.surface_text();
  // Offsets are in characters within the block: the line's offset plus the token's offset. end
  // adds the surface's character count, so 書く at 2 spans 2..4.
  const std::uint64_t start = ctx.char_offset + token.char_offset;
  const std::uint64_t end = start + dravik_lint_core::count_chars(surface);
  // Ignore rules are checked before the reading test. Either way the token is skipped, so the
  // order only affects cost.
  if (ignored(ctx.block_index, start, end, surface)) return {};
  // Feature 7 is the reading. A shorter list, or a "*" there, means there is no reading to group
  // by.
  if (n < 8 || token.feature(7) == "*") return {};
  const std::size_t index = key_index(token);
  // key_index may just have appended a key. stats_ grows lazily, because document end and reset
  // leave it empty while keys_ may still hold keys.
  if (stats_.size() < keys_.size()) stats_.resize(keys_.size());
  std::vector<dravik_lint_core::VariantEntry>& surfaces = stats_[index].surfaces;
  // A linear search by exact surface. Surfaces keep the order of their first appearance.
  auto it = std::find_if(surfaces.begin(), surfaces.end(), [&](const auto& e) { return e.text == surface; });
  if (it == surfaces.end()) {
    // A new entry starts with no spans and a count of 0. The count is raised below, so each
    // occurrence adds exactly one.
    surfaces.push_back({std::string(surface), {}, 0});
    it = surfaces.end() - 1;
  }
  ++it->count;
  it->spans.push_back({ctx.block_index, start, end});
  return {};
}

LintStatus UnamiouslyLinter::check_document_end(dravik_lint_core::LintContext& ctx) {
  // Moving out and then clearing leaves stats_ empty and ready for the next document. keys_ and
  // the caches stay until reset.
  std::vector<SurfaceStats> stats = std::move(stats_);
  stats_.clear();
  std::vector<dravik_lint_core::VariantFinding> reports;
  for (std::size_t i = 0; i < stats.size(); ++i) {
    // A key with a single spelling, however often it occurs, is not a finding.
    if (stats[i].surfaces.size() < 2) continue;
    // The finding is labelled by the key's reading, or "" when it has none.
    reports.push_back({keys_[i].reading.value_or(""), std::move(stats[i].surfaces)});
  }
  // Replaces any earlier output, including with an empty list.
  ctx.outputs.unamiously = std::move(reports);
  return {};
}

dravik_lint_core::LintResult<std::unique_ptr<UnamiouslyLinter>> new_unamiously_linter_from(
    std::string_view pairs_json, std::vector<dravik_lint_core::IgnoreTextRule> ignore_text_rule) {
  auto pairs = kovo::json::decode<std::vector<UnamiousPair>>(pairs_json);
  // A decode failure becomes a JsonDataError that carries the decoder's detail text.
  if (!pairs.ok()) return LintError::json_data_error(pairs.error().detail());
  return std::make_unique<UnamiouslyLinter>(std::move(*pairs), std::move(ignore_text_rule));
}

dravik_lint_core::LintResult<std::unique_ptr<UnamiouslyLinter>> new_unamiously_linter(
    std::vector<dravik_lint_core::IgnoreTextRule> ignore_text_rule) {
  // The built-in list holds one pair: the particle reading of および rewritten to the conjunction.
  return new_unamiously_linter_from(kUnamiousPairsJson, std::move(ignore_text_rule));
}

}  // namespace word_lint
