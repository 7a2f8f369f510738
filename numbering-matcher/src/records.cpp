/*
 * Maps each enumeration to a fixed string name. Each switch lists every enumerator, and the return
 * after it covers a value outside them, such as an integer cast to the enum. That value gets a
 * default name: "HankakuNum", "ambiguous", "low" or "auto". policy_name has no switch: every value
 * other than strict is named "legacy".
 */
#include "numbering_matcher/records.h"

namespace numbering_matcher {

std::string_view num_type_name(NumType type) {
  switch (type) {
    case NumType::HankakuNum: return "HankakuNum";
    case NumType::ZenkakuNum: return "ZenkakuNum";
    case NumType::Kanji: return "Kanji";
  }
  return "HankakuNum";
}

std::string_view reference_kind_name(ReferenceKind kind) {
  switch (kind) {
    case ReferenceKind::internal_reference: return "internal_reference";
    case ReferenceKind::external_law: return "external_law";
    case ReferenceKind::external_ordinance: return "external_ordinance";
    case ReferenceKind::external_document: return "external_document";
    case ReferenceKind::address: return "address";
    case ReferenceKind::form_or_attachment: return "form_or_attachment";
    case ReferenceKind::schedule_scoped: return "schedule_scoped";
    case ReferenceKind::ambiguous: return "ambiguous";
  }
  return "ambiguous";
}

std::string_view confidence_name(ClassificationConfidence confidence) {
  switch (confidence) {
    case ClassificationConfidence::high: return "high";
    case ClassificationConfidence::medium: return "medium";
    case ClassificationConfidence::low: return "low";
  }
  return "low";
}

std::string_view locale_name(NumberingLocale locale) {
  switch (locale) {
    case NumberingLocale::ja: return "ja";
    case NumberingLocale::en: return "en";
    case NumberingLocale::automatic: return "auto";
  }
  return "auto";
}

std::string_view policy_name(ResolutionPolicy policy) {
  return policy == ResolutionPolicy::strict ? "strict" : "legacy";
}

}  // namespace numbering_matcher
