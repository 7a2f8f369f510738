// The embedded blobs and the process-wide cells that decode them once.
#include <mutex>

#include "youjiyougo_prebuilt/compiled_rules.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

extern "C" {
// Each embedded blob is bounded by a begin/end symbol pair, and its length is taken as end minus
// begin.
extern const unsigned char kovo_yysf_main_begin[];
extern const unsigned char kovo_yysf_main_end[];
extern const unsigned char kovo_yysf_preprocess_begin[];
extern const unsigned char kovo_yysf_preprocess_end[];
}

namespace youjiyougo_prebuilt {

std::span<const std::uint8_t> embedded_main_blob() {
  return {kovo_yysf_main_begin, static_cast<std::size_t>(kovo_yysf_main_end - kovo_yysf_main_begin)};
}

std::span<const std::uint8_t> embedded_preprocess_blob() {
  return {kovo_yysf_preprocess_begin,
          static_cast<std::size_t>(kovo_yysf_preprocess_end - kovo_yysf_preprocess_begin)};
}

namespace {

using Shared = Decoded<std::shared_ptr<const CompiledRuleSet>>;
using Pair = Decoded<std::shared_ptr<const BuiltinRuleSets>>;

// The preprocess set is decoded with preprocess set to true, so it may lack a KEIHYO selection.
// The cell is heap-allocated and never freed, so it stays valid through static destruction. A
// failed decode is cached too and returned on every later call.
const Shared& preprocess_cell() {
  static const Shared* cell = new Shared(decode_compiled_rules(embedded_preprocess_blob(), true));
  return *cell;
}

// The main blob is decoded first, and either failure returns its text before any pair is built.
// The preprocess half is the same cached decode that preprocess_cell hands out.
Pair load_main_rules() {
  auto main = decode_compiled_rules(embedded_main_blob(), false);
  if (!main.ok()) return main.error();
  const Shared& pre = preprocess_cell();
  if (!pre.ok()) return pre.error();
  auto pair = std::make_shared<BuiltinRuleSets>();
  pair->main = main.value();
  pair->preprocess = pre.value();
  return std::shared_ptr<const BuiltinRuleSets>(std::move(pair));
}

}  // namespace

Decoded<std::shared_ptr<const BuiltinRuleSets>> builtin_rule_sets() {
  // Function-local statics: initialised once, concurrent callers wait.
  static const Pair* cell = new Pair(load_main_rules());
  return *cell;
}

// A decode failure becomes a check_error LintError, so callers see one error type.
dravik_lint_core::LintResult<std::unique_ptr<PrebuiltYoujiyougoLinter>> new_prebuilt_youjiyougo_linter(
    RuleVariant variant) {
  auto rules = builtin_rule_sets();
  if (!rules.ok()) return dravik_lint_core::LintError::check_error(rules.error());
  return new_prebuilt_linter_over(rules.value(), variant);
}

}  // namespace youjiyougo_prebuilt
