// The records that describe a document's numbered provisions and the
// references to them: article (条, jou), paragraph (項, kou) and item (号,
// gou) numbers with their branch numbers, how a reference was written, where
// it stands (UTF-16 code units of the paragraph) and how it was classified.
//
// Ownership: every record owns its strings and nested records; they are
// plain values, copied freely.
// Thread safety: plain data; no shared state.
//
// Use:
//   numbering_matcher::Numbering n;
//   n.jou = numbering_matcher::NumberingBranch{{"第三条", 3}, std::nullopt, true};
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace numbering_matcher {

struct NumberingElement {
  std::string text;
  int32_t num = 0;
  bool operator==(const NumberingElement&) const = default;
};

struct NumberingBranch {
  NumberingElement number;
  std::optional<NumberingElement> branch;
  bool is_jou = false;
  bool operator==(const NumberingBranch&) const = default;
};

struct Numbering {
  std::optional<NumberingBranch> jou;
  std::optional<NumberingBranch> kou;
  std::optional<NumberingBranch> gou;
  bool operator==(const Numbering&) const = default;
};

enum class NumType : uint8_t { HankakuNum = 0, ZenkakuNum = 1, Kanji = 2 };
std::string_view num_type_name(NumType type);

struct AnchorTextInformationElement {
  std::string prefix;
  NumType num_type = NumType::HankakuNum;
  NumType branch_num_type = NumType::HankakuNum;
  bool operator==(const AnchorTextInformationElement&) const = default;
};

struct AnchorTextInformation {
  std::optional<AnchorTextInformationElement> jou;
  std::optional<AnchorTextInformationElement> kou;
  std::optional<AnchorTextInformationElement> gou;
  bool operator==(const AnchorTextInformation&) const = default;
};

// End exclusive. In hits and evidence ranges: UTF-16 code units of the
// paragraph text.
struct OffsetRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const OffsetRange&) const = default;
};

struct NumberingHit {
  Numbering numbering;
  AnchorTextInformation info;
  std::optional<Numbering> end_numbering;
  OffsetRange range;
  bool operator==(const NumberingHit&) const = default;
};

enum class ReferenceKind : uint8_t {
  internal_reference = 0,
  external_law,
  external_ordinance,
  external_document,
  address,
  form_or_attachment,
  schedule_scoped,
  ambiguous,
};
std::string_view reference_kind_name(ReferenceKind kind);

enum class ClassificationConfidence : uint8_t { high = 0, medium, low };
std::string_view confidence_name(ClassificationConfidence confidence);

struct ReferenceClassification {
  ReferenceKind kind = ReferenceKind::internal_reference;
  ClassificationConfidence confidence = ClassificationConfidence::high;
  std::string reason;
  OffsetRange evidence_range;
  bool operator==(const ReferenceClassification&) const = default;
};

struct ClassifiedHit {
  NumberingHit hit;
  ReferenceClassification classification;
};

struct DocumentContext {
  std::vector<std::string> self_reference_terms;
  std::vector<std::string> numbered_appendix_prefixes;
  std::vector<std::string> bare_appendix_prefixes;
};

enum class NumberingLocale : uint8_t { ja = 0, en = 1, automatic = 2 };
std::string_view locale_name(NumberingLocale locale);

enum class ResolutionPolicy : uint8_t { legacy = 0, strict = 1 };
std::string_view policy_name(ResolutionPolicy policy);

}  // namespace numbering_matcher
