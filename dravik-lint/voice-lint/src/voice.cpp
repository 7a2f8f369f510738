/*
 * Scans a line's tokens by their feature fields for passive and active voice phrases, and appends
 * one Info item per phrase to the run's output lists. Small predicates classify tokens by the
 * first, second and seventh fields. chain_end stretches a match over the auxiliaries that follow,
 * and sentence_start limits the search for により/によって or を to the current sentence. phrase_item
 * joins the surfaces of the matched range into the item's word, message and character span.
 */
#include <span>
#include <string>

#include "voice_lint/voice_linters.h"

namespace voice_lint {

using dravik_lint_core::LintItem;
using dravik_lint_core::LintStatus;
using dravik_shared::Token;

namespace {

// The count check comes before feature(6) is read; a token with fewer than seven fields never
// matches.
bool is_passive_auxiliary(const Token& t) {
  return t.feature_count() >= 7 && t.feature(0) == "動詞" && t.feature(1) == "接尾" &&
         (t.feature(6) == "れる" || t.feature(6) == "られる");
}

// Dependent or suffix verbs, conjunctive particles and auxiliary verbs extend a phrase, so 規定 さ れ
// まし た is reported as 規定されました.
bool is_chain_member(const Token& t) {
  if (t.feature_count() >= 2 && t.feature(0) == "動詞" && (t.feature(1) == "非自立" || t.feature(1) == "接尾")) {
    return true;
  }
  if (t.feature_count() >= 2 && t.feature(0) == "助詞" && t.feature(1) == "接続助詞") return true;
  return t.feature_count() >= 1 && t.feature(0) == "助動詞";
}

// A 。 tagged 記号,一般 still ends the sentence through its surface.
bool is_sentence_end(const Token& t) {
  if (t.feature_count() >= 2 && t.feature(0) == "記号" && t.feature(1) == "句点") return true;
  const std::string_view s = t.surface_text();
  return s == "。" || s == "．" || s == "！" || s == "？" || s == "!" || s == "?";
}

bool is_sahen_noun(const Token& t) {
  return t.feature_count() >= 2 && t.feature(0) == "名詞" && t.feature(1) == "サ変接続";
}

bool is_suru_verb(const Token& t) { return t.feature_count() >= 7 && t.feature(0) == "動詞" && t.feature(6) == "する"; }

bool is_independent_verb(const Token& t) {
  return t.feature_count() >= 2 && t.feature(0) == "動詞" && t.feature(1) == "自立";
}

bool has_particle(std::span<const Token> tokens, std::size_t from, std::size_t to, bool (*pred)(std::string_view)) {
  for (std::size_t k = from; k < to; ++k) {
    if (tokens[k].feature_count() >= 1 && tokens[k].feature(0) == "助詞" && pred(tokens[k].surface_text())) return true;
  }
  return false;
}

bool is_agent(std::string_view s) { return s == "により" || s == "によって"; }
bool is_object(std::string_view s) { return s == "を"; }

// Returns the last index of the chain, which is i itself when no member follows.
std::size_t chain_end(std::span<const Token> t, std::size_t i) {
  std::size_t j = i;
  while (j + 1 < t.size() && is_chain_member(t[j + 1])) ++j;
  return j;
}

// Looks back from k-1 and returns the index after the nearest sentence end, or 0 when there is
// none; t[k] is never inspected.
std::size_t sentence_start(std::span<const Token> t, std::size_t k) {
  for (std::size_t e = k; e-- > 0;) {
    if (is_sentence_end(t[e])) return e + 1;
  }
  return 0;
}

LintItem phrase_item(const dravik_lint_core::LintContext& ctx, std::span<const Token> t, std::size_t a,
                     std::size_t b, std::string_view name, std::string message_head, std::string_view middle,
                     const std::string& suggestion, std::string_view tail) {
  std::string phrase;
  for (std::size_t k = a; k <= b; ++k) phrase += t[k].surface_text();
  // The line's character offset within its block plus the token's own offset. For example, 規定される
  // after 甲は starts at character 2 and spans 5 characters, giving 2..7.
  const std::uint64_t start = ctx.char_offset + t[a].char_offset;
  LintItem item;
  item.name = std::string(name);
  item.word = phrase;
  item.message = std::move(message_head) + phrase + std::string(middle) + suggestion + std::string(tail);
  item.level = dravik_lint_core::LintLevel::Info;
  item.span = {ctx.block_index, start, start + dravik_lint_core::count_chars(phrase)};
  return item;
}

}  // namespace

LintStatus PassiveVoiceLinter::check_line(dravik_lint_core::LintContext& ctx, const dravik_lint_core::TextLine& line) {
  const std::span<const Token> t = line.tokens;
  std::size_t i = 0;
  while (i < t.size()) {
    // The auxiliary needs a token before it, so index 0 is skipped.
    if (i < 1 || !is_passive_auxiliary(t[i])) {
      ++i;
      continue;
    }
    const std::size_t h = chain_end(t, i);
    const Token& v = t[i - 1];
    if (v.feature(0) != "動詞") {
      ++i;
      continue;
    }
    std::size_t a = 0;
    std::string suggestion;
    // A サ変 noun with する suggests noun + する. An independent verb suggests its seventh field, or its
    // surface when the token has fewer fields.
    if (is_suru_verb(v) && i >= 2 && is_sahen_noun(t[i - 2])) {
      a = i - 2;
      suggestion = std::string(t[i - 2].surface_text()) + "する";
    } else if (is_independent_verb(v)) {
      a = i - 1;
      suggestion = std::string(v.feature_count() >= 7 ? v.feature(6) : v.surface_text());
      // When not aggressive, a plain verb counts only with an agent particle between the sentence
      // start and the verb. Jumping past the chain keeps its auxiliaries from being looked at
      // again.
      if (!aggressive_ && !has_particle(t, sentence_start(t, a), a, is_agent)) {
        i = h + 1;
        continue;
      }
    } else {
      ++i;
      continue;
    }
    dravik_lint_core::output_list(ctx.outputs.passive_voice)
        .push_back(phrase_item(ctx, t, a, h, kPassiveVoiceName, "受動態「", "」が使われています。能動態「", suggestion,
                               "」への変更を検討してください。"));
    // Resuming after the chain reports each phrase once.
    i = h + 1;
  }
  return {};
}

LintStatus ActiveVoiceLinter::check_line(dravik_lint_core::LintContext& ctx, const dravik_lint_core::TextLine& line) {
  const std::span<const Token> t = line.tokens;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (!is_suru_verb(t[i]) || !is_sahen_noun(t[i - 1])) continue;
    // A noun + さ + れる is passive and is left to the other checker.
    if (i + 1 < t.size() && is_passive_auxiliary(t[i + 1])) continue;
    // An object marker must appear from the sentence start up to the noun; with i < 2 there is no
    // token before the noun.
    if (i < 2 || !has_particle(t, sentence_start(t, i - 1), i - 1, is_object)) continue;
    const std::size_t h = chain_end(t, i);
    dravik_lint_core::output_list(ctx.outputs.active_voice)
        .push_back(phrase_item(ctx, t, i - 1, h, kActiveVoiceName, "能動態「", "」が使われています。文脈に応じて受動態「",
                               std::string(t[i - 1].surface_text()) + "される", "」も検討できます。"));
  }
  return {};
}

}  // namespace voice_lint
