// LinterConfig: which linters the lint facade builds, and the rule lists
// copied into them. Every field is set by the caller.
#pragma once

#include <string>
#include <vector>

#include "dravik_lint_core/rule_records.h"

namespace dravik_lint {

// The rule records live with the checks that read them; the configuration
// names them here so its callers need one header.
using dravik_lint_core::debug_text;
using dravik_lint_core::IgnoreTextRule;
using dravik_lint_core::NotationUnifyRule;

struct LinterConfig {
  bool output_document = false;
  bool ng_word = false;
  bool unamiously = false;
  std::vector<IgnoreTextRule> ignore_text_rule;
  bool oversight_ja = false;
  bool oversight_en = false;
  bool reference_resolver_ja = false;
  bool reference_resolver_en = false;
  bool reference_resolver_suppress_generic_ja = false;
  bool youjiyougo = false;
  bool notation_unify_ja = false;
  bool notation_unify_en = false;
  std::vector<NotationUnifyRule> notation_unify_rules_ja;
  std::vector<NotationUnifyRule> notation_unify_rules_en;
  bool passive_voice = false;
  bool passive_voice_aggressive = false;
  bool active_voice = false;
  bool law_name = false;
  bool youjiyougo_keihyo = false;
};

// "LinterConfig { output_document: false, ng_word: true, … }" in field order.
std::string debug_text(const LinterConfig& config);

}  // namespace dravik_lint
