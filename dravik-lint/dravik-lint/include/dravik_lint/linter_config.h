// LinterConfig: which linters the lint facade builds, and the rule lists
// copied into them. Every field is set by the caller.
#pragma once

#include <string>
#include <vector>

#include "dravik_lint_core/rule_records.h"

namespace dravik_lint {

struct LinterConfig {
  bool output_document = false;
  bool ng_word = false;
  bool unamiously = false;
  std::vector<dravik_lint_core::IgnoreTextRule> ignore_text_rule;
  bool oversight_ja = false;
  bool oversight_en = false;
  bool reference_resolver_ja = false;
  bool reference_resolver_en = false;
  bool reference_resolver_suppress_generic_ja = false;
  bool youjiyougo = false;
  bool notation_unify_ja = false;
  bool notation_unify_en = false;
  std::vector<dravik_lint_core::NotationUnifyRule> notation_unify_rules_ja;
  std::vector<dravik_lint_core::NotationUnifyRule> notation_unify_rules_en;
  bool passive_voice = false;
  bool passive_voice_aggressive = false;
  bool active_voice = false;
  bool law_name = false;
  bool youjiyougo_keihyo = false;
};

// "LinterConfig { output_document: false, ng_word: true, … }" in field order.
std::string debug_text(const LinterConfig& config);

}  // namespace dravik_lint
