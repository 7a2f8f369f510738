/*
 * Builds the one-line debug text of a LinterConfig in a "LinterConfig { name: value, ... }" shape,
 * with flags written as true or false and rule lists as bracketed items. The facade's create span
 * carries this text as its config field, so changing it changes what the logs show.
 */
#include "dravik_lint/linter_config.h"

namespace dravik_lint {

namespace {

std::string b(bool v) { return v ? "true" : "false"; }

template <class T>
std::string list_text(const std::vector<T>& items) {
  std::string out = "[";
  // Each item is written by its own type's debug_text, with ", " before every item except the
  // first. Two rules give "[A, B]" and an empty list gives "[]".
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + debug_text(items[i]);
  return out + "]";
}

}  // namespace

std::string debug_text(const LinterConfig& c) {
  // The fields are written in this fixed order. The tests match a prefix of the result, so
  // reordering the leading fields breaks them.
  return "LinterConfig { output_document: " + b(c.output_document) + ", ng_word: " + b(c.ng_word) +
         ", unamiously: " + b(c.unamiously) + ", ignore_text_rule: " + list_text(c.ignore_text_rule) +
         ", oversight_ja: " + b(c.oversight_ja) + ", oversight_en: " + b(c.oversight_en) +
         ", reference_resolver_ja: " + b(c.reference_resolver_ja) +
         ", reference_resolver_en: " + b(c.reference_resolver_en) +
         ", reference_resolver_suppress_generic_ja: " + b(c.reference_resolver_suppress_generic_ja) +
         ", youjiyougo: " + b(c.youjiyougo) + ", notation_unify_ja: " + b(c.notation_unify_ja) +
         ", notation_unify_en: " + b(c.notation_unify_en) +
         ", notation_unify_rules_ja: " + list_text(c.notation_unify_rules_ja) +
         ", notation_unify_rules_en: " + list_text(c.notation_unify_rules_en) +
         ", passive_voice: " + b(c.passive_voice) +
         ", passive_voice_aggressive: " + b(c.passive_voice_aggressive) +
         ", active_voice: " + b(c.active_voice) + ", law_name: " + b(c.law_name) +
         ", youjiyougo_keihyo: " + b(c.youjiyougo_keihyo) + " }";
}

}  // namespace dravik_lint
