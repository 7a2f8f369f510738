/*
 * Gives the string names of the result enums by indexing fixed arrays with each enum's underlying
 * value, so every array must follow its enum's declaration order.
 */
#include <array>

#include "variable_extractor/result.h"

namespace variable_extractor {

namespace {

// Listing more names than kVariableFieldCount fails to compile; listing fewer leaves the last
// entries as empty strings.
constexpr std::array<std::string_view, kVariableFieldCount> kFieldNames = {
    "person_name", "organization_name", "counterparty_name", "address", "email_address", "phone_number", "amount",
    "contract_amount", "monthly_amount", "unit_price_amount", "minimum_amount", "maximum_amount",
    "liability_cap_amount", "liquidated_damages_amount", "security_deposit_amount", "termination_fee_amount",
    "late_payment_damages_amount", "initial_fee_amount", "success_fee_amount", "pricing_threshold_amount",
    "payment_due_days", "term_months", "percentage", "late_payment_damages_rate", "liquidated_damages_rate",
    "termination_fee_rate", "interest_rate", "commission_rate", "discount_rate", "success_fee_rate", "tax_rate",
    "royalty_rate", "liability_cap_rate", "ownership_rate"};

constexpr std::array<std::string_view, 5> kValueKindNames = {"text", "amount", "duration_days", "duration_months",
                                                             "percentage"};
constexpr std::array<std::string_view, 3> kTierNames = {"high", "medium", "low"};

}  // namespace

// The value must be a declared enumerator; the index is not range-checked.
std::string_view field_name(VariableField field) { return kFieldNames[static_cast<std::size_t>(field)]; }
std::string_view value_kind_name(ValueKind kind) { return kValueKindNames[static_cast<std::size_t>(kind)]; }
std::string_view tier_name(ConfidenceTier tier) { return kTierNames[static_cast<std::size_t>(tier)]; }

}  // namespace variable_extractor
