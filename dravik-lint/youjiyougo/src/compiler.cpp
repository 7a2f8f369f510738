// The compiler entry: rule text (and base definitions text) to a ready
// YoujiyougoDslLinter, or one message listing every compile error.
#include <algorithm>

#include "dravik_lint_core/lint_error.h"
#include "kovo_hash/siphash.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"
#include "youjiyougo/parser.h"

namespace youjiyougo {

using dravik_lint_core::LintError;
using dravik_lint_core::quote_debug;

// Each name goes through quote_debug, joined by ", " inside square brackets.
std::string RuleCompileError::undefined_variables(const std::vector<std::string>& names) {
  std::string list = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += quote_debug(names[i]);
  }
  return "Following variables are not defined: " + list + "]";
}

std::string RuleCompileError::unexpected_token(const std::string& found, const std::string& expected) {
  return "Unexpected token: " + quote_debug(found) + ", expected " + quote_debug(expected);
}

// Parse errors are recorded before any item is processed, so they come ahead of the compile errors
// in the list.
CompileProducts compile_items(const std::vector<RuleItem>& items) {
  Environment env;
  for (const RuleItem& item : items) {
    if (const auto* e = std::get_if<ErrorItem>(&item)) env.add_error(e->error.display_text(), e->span);
  }
  for (const RuleItem& item : items) env.process_item(item);
  CompileProducts p = std::move(env).finish();
  // Left recursion is found on the finished arena; each hit adds an error with an empty span and
  // severity 0.
  for (Id id : find_left_recursion(p.arena)) {
    p.errors.push_back({"Pattern " + id_text(id) +
                            " refers to itself at the same position without consuming a token "
                            "(left recursion)",
                        SourceSpan{}, 0});
  }
  return p;
}

// Only severity 0 counts. Messages are joined by "; " under the label, and the result is nullopt
// when there are none.
std::optional<std::string> check_compile_errors(std::string_view label,
                                                const std::vector<CompileError>& errors) {
  std::string joined;
  bool any = false;
  for (const CompileError& e : errors) {
    if (e.severity != 0) continue;
    if (any) joined += "; ";
    joined += e.message;
    any = true;
  }
  if (!any) return std::nullopt;
  return std::string(label) + " のルール評価でエラー: " + joined;
}

// Patterns keep the rule order, so a candidate number from the index is the position of the rule
// in the message list.
RuleIndex build_rule_index(const ParserArena& arena, const std::vector<MessageRule>& rules) {
  std::vector<Id> patterns;
  patterns.reserve(rules.size());
  for (const MessageRule& r : rules) patterns.push_back(r.pattern);
  return build_pattern_index(arena, patterns);
}

// A 0xFF byte follows the rule text, then a flag byte: 1 plus the base text and another 0xFF, or 0
// alone. So no base and an empty base hash differently.
std::uint64_t compute_source_hash(std::string_view rule_text,
                                  std::optional<std::string_view> base_definitions) {
  kovo::hash::SipHasher13 h(0, 0);
  const std::uint8_t ff = 0xFF, one = 0x01, zero = 0x00;
  h.update(rule_text);
  h.update(std::span<const std::uint8_t>(&ff, 1));
  if (base_definitions) {
    h.update(std::span<const std::uint8_t>(&one, 1));
    h.update(*base_definitions);
    h.update(std::span<const std::uint8_t>(&ff, 1));
  } else {
    h.update(std::span<const std::uint8_t>(&zero, 1));
  }
  return h.finish();
}

// The base definitions compile first; an error there returns before the rule text is parsed.
dravik_lint_core::LintResult<std::unique_ptr<YoujiyougoDslLinter>> build_youjiyougo_dsl_linter(
    std::string_view rule_text, std::optional<std::string_view> base_definitions) {
  std::optional<Preprocess> preprocess;
  if (base_definitions) {
    CompileProducts base = compile_items(parse_rule_source(*base_definitions));
    if (auto message = check_compile_errors("preprocess", base.errors)) {
      return LintError::check_error(*message);
    }
    preprocess.emplace();
    preprocess->phrases = std::move(base.phrases);
    preprocess->arena = std::move(base.arena);
    preprocess->converts = std::move(base.converts);
    // The preprocess index is built over the base phrases, in the order they were defined.
    preprocess->index = build_pattern_index(preprocess->arena, preprocess->phrases);
  }
  CompileProducts rules = compile_items(parse_rule_source(rule_text));
  if (auto message = check_compile_errors("rules", rules.errors)) {
    return LintError::check_error(*message);
  }
  RuleIndex index = build_rule_index(rules.arena, rules.messages);
  // The source hash becomes part of the line cache key, so linters built from different texts
  // never share cached results.
  return std::make_unique<YoujiyougoDslLinter>(std::move(rules.messages), std::move(rules.arena),
                                               std::move(index), std::move(preprocess),
                                               compute_source_hash(rule_text, base_definitions));
}

dravik_lint_core::LintResult<std::unique_ptr<YoujiyougoDslLinter>> build_builtin_youjiyougo_dsl_linter(bool keihyo) {
  auto built = build_youjiyougo_dsl_linter(keihyo ? keihyo_rule_source() : standard_rule_source(),
                                           base_definitions_source());
  // Text checks are switched on only for the built-in linters, and only when the build succeeded.
  if (built.ok()) built.value()->enable_text_checks();
  return built;
}

}  // namespace youjiyougo
