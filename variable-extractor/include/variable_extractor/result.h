// The result of one extraction run: the variables found in a contract text,
// each with its field, value, evidence span and confidence.
//
// Offsets in VariableEvidence are byte offsets into the UTF-8 text exactly as
// the caller passed it (leading white space included) and always fall on
// character boundaries.
//
// Plain values: copy and share freely; no member has hidden state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace variable_extractor {

// The order of the members is the wire order of the enumeration.
enum class VariableField : uint8_t {
  person_name,
  organization_name,
  counterparty_name,
  address,
  email_address,
  phone_number,
  amount,
  contract_amount,
  monthly_amount,
  unit_price_amount,
  minimum_amount,
  maximum_amount,
  liability_cap_amount,
  liquidated_damages_amount,
  security_deposit_amount,
  termination_fee_amount,
  late_payment_damages_amount,
  initial_fee_amount,
  success_fee_amount,
  pricing_threshold_amount,
  payment_due_days,
  term_months,
  percentage,
  late_payment_damages_rate,
  liquidated_damages_rate,
  termination_fee_rate,
  interest_rate,
  commission_rate,
  discount_rate,
  success_fee_rate,
  tax_rate,
  royalty_rate,
  liability_cap_rate,
  ownership_rate,
};
inline constexpr std::size_t kVariableFieldCount = 34;

enum class ValueKind : uint8_t { text, amount, duration_days, duration_months, percentage };
enum class ConfidenceTier : uint8_t { high, medium, low };

// The member's name as written on the wire ("person_name", "amount", "high").
std::string_view field_name(VariableField field);
std::string_view value_kind_name(ValueKind kind);
std::string_view tier_name(ConfidenceTier tier);

// SHA-256 of the field's name, start and end as 8-byte little-endian
// numbers and the raw value, in lowercase hex: stable across runs.
std::string variable_id(VariableField field, uint64_t start, uint64_t end, std::string_view raw_value);

struct VariableEvidence {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string text;     // the input between start and end
  std::string context;  // the sentence around it, trimmed
  friend bool operator==(const VariableEvidence&, const VariableEvidence&) = default;
};

struct ExtractedVariable {
  std::string id;  // 64 lowercase hex digits
  VariableField field = VariableField::person_name;
  ValueKind value_kind = ValueKind::text;
  std::string raw_value;
  std::string normalized_value;
  std::optional<std::string> unit;
  std::optional<std::string> role;
  std::optional<std::string> source_label;
  VariableEvidence evidence;
  ConfidenceTier confidence_tier = ConfidenceTier::medium;
  std::string confidence_reason;
  friend bool operator==(const ExtractedVariable&, const ExtractedVariable&) = default;
};

inline constexpr uint32_t kSchemaVersion = 3;
inline constexpr std::string_view kExtractorVersion = "0.1.0";
inline constexpr std::size_t kMaxVariables = 1000;

struct VariableExtractionResult {
  uint32_t schema_version = kSchemaVersion;
  std::string extractor_version{kExtractorVersion};
  std::string input_sha256;
  bool truncated = false;
  std::vector<ExtractedVariable> variables;  // at most kMaxVariables
};

}  // namespace variable_extractor
