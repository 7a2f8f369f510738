/*
 * Chooses which money or rate field a value belongs to by finding the nearest rule keyword around
 * it in a text window. The two rule tables are built once as function statics and shared by every
 * call. select_context_rule scans every keyword of every rule in a lowercased copy of the window
 * and keeps the closest match, with ties settled by form. In rate form it also requires ASCII
 * keywords to stand as whole words and rejects keywords cut off from the value by a clause break.
 */
#include "kovo_unicode/utf.h"
#include "normalize.h"
#include "passes.h"

namespace variable_extractor {

namespace {

// For example, a keyword that ends 96 bytes before the value still counts, and one that ends 97
// bytes before does not.
constexpr std::size_t kRuleReach = 96;  // keyword distance in bytes, inclusive

// Returns true for an empty string. Only ASCII keywords get the whole-word check, since Japanese
// keywords sit between other characters without spaces.
bool is_ascii_text(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Checks both ASCII and full-width separators; any one of them between keyword and value puts the
// two in different clauses.
bool has_clause_break(std::string_view between) {
  for (std::string_view mark : {"\n", ",", ".", ";", "、", "。", "，", "；"}) {
    if (between.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// Rules are tried in list order. An equally near keyword from a later rule on the same side does
// not replace an earlier one, so on a tie the earlier entry wins.
const std::vector<ContextRule>& money_context_rules() {
  using F = VariableField;
  static const std::vector<ContextRule> rules = {
      {{"遅延損害金", "遅延利息", "late payment", "default interest"}, F::late_payment_damages_amount, "late-payment damages context"},
      {{"違約金", "損害賠償の予定", "約定損害金", "ペナルティ", "liquidated damages", "penalty"}, F::liquidated_damages_amount, "liquidated-damages context"},
      {{"保証金", "敷金", "預託金", "security deposit", "deposit"}, F::security_deposit_amount, "security-deposit context"},
      {{"解約金", "解約料", "中途解約金", "解除料", "termination fee", "cancellation fee"}, F::termination_fee_amount, "termination-fee context"},
      {{"成功報酬", "成果報酬", "success fee"}, F::success_fee_amount, "success-fee context"},
      {{"初期費用", "導入費用", "初期設定費", "initial fee", "setup fee"}, F::initial_fee_amount, "initial-fee context"},
      {{"責任上限", "賠償上限", "損害賠償責任の上限", "liability cap", "limitation of liability"}, F::liability_cap_amount, "liability-cap context"},
      {{"月額", "月次利用料", "per month", "monthly"}, F::monthly_amount, "monthly-price context"},
      {{"単価", "1件当たり", "1件あたり", "1時間当たり", "人月単価", "unit price", "per item", "per hour"}, F::unit_price_amount, "unit-price context"},
      {{"最低発注額", "最低利用額", "最低保証額", "minimum order", "minimum fee"}, F::minimum_amount, "minimum-amount context"},
      {{"上限額", "利用上限", "予算上限", "発注上限", "maximum amount", "spending limit"}, F::maximum_amount, "maximum-amount context"},
      {{"未満", "以下", "以上", "を超え", "threshold"}, F::pricing_threshold_amount, "pricing-threshold context"},
      {{"契約金額", "契約総額", "落札金額", "売買代金", "委託料", "業務委託料", "contract amount", "total consideration", "purchase price"}, F::contract_amount, "contract-price context"},
  };
  return rules;
}

// Longer keywords such as "遅延損害金率" sit next to their shorter forms because, at equal distance,
// rate form prefers the longer keyword.
const std::vector<ContextRule>& rate_context_rules() {
  using F = VariableField;
  static const std::vector<ContextRule> rules = {
      {{"遅延損害金率", "遅延損害金", "遅延利息", "延滞利息", "late payment interest rate", "late payment interest", "default interest rate", "default interest"}, F::late_payment_damages_rate, "late-payment damages rate context"},
      {{"違約金率", "違約金", "損害賠償の予定", "約定損害金", "liquidated damages", "penalty rate"}, F::liquidated_damages_rate, "liquidated-damages rate context"},
      {{"解約金率", "解約料率", "中途解約", "termination fee rate", "termination fee", "cancellation fee rate", "cancellation fee"}, F::termination_fee_rate, "termination-fee rate context"},
      {{"成功報酬率", "成功報酬", "成果報酬率", "成果報酬", "success fee rate", "success fee"}, F::success_fee_rate, "success-fee rate context"},
      {{"責任上限", "賠償上限", "損害賠償責任の上限", "liability cap rate", "liability cap", "limitation of liability"}, F::liability_cap_rate, "liability-cap rate context"},
      {{"手数料率", "手数料", "commission rate", "commission", "fee rate"}, F::commission_rate, "commission-rate context"},
      {{"割引率", "値引率", "discount rate", "discount"}, F::discount_rate, "discount-rate context"},
      {{"消費税率", "税率", "消費税", "tax rate", "tax"}, F::tax_rate, "tax-rate context"},
      {{"ロイヤルティ率", "ロイヤリティ率", "実施料率", "royalty rate", "royalty"}, F::royalty_rate, "royalty-rate context"},
      {{"持株比率", "持分比率", "出資比率", "議決権比率", "ownership", "shareholding", "equity ratio"}, F::ownership_rate, "ownership-rate context"},
      {{"年利率", "利率", "金利", "利息", "interest rate", "annual percentage rate", "interest"}, F::interest_rate, "interest-rate context"},
  };
  return rules;
}

// vs and ve are the value's offsets within window. Positions found in lowered are used to index
// window, so both must have the same byte length.
std::optional<RuleChoice> select_context_rule(std::string_view window, std::string_view lowered, std::size_t vs,
                                              std::size_t ve, const std::vector<ContextRule>& rules, RuleForm form) {
  std::optional<RuleChoice> best;
  std::size_t best_distance = 0;
  bool best_after = false;
  for (const ContextRule& rule : rules) {
    for (std::string_view keyword_text : rule.keywords) {
      // Keywords are lowercased at each call, so English table entries match the lowercased window
      // in any case.
      const std::string keyword = kovo::unicode::to_ascii_lower(keyword_text);
      const std::size_t k = keyword.size();
      const bool ascii_keyword = is_ascii_text(keyword);
      // The next search starts k bytes on, so overlapping occurrences of one keyword are not seen.
      for (std::size_t p = lowered.find(keyword); p != std::string_view::npos; p = lowered.find(keyword, p + k)) {
        std::size_t distance = 0;
        // Distance from the keyword to the value. A keyword ending 10 bytes before vs gives 10,
        // one overlapping the value gives 0, and one starting 5 bytes after ve gives 5.
        if (p + k <= vs) {
          distance = vs - (p + k);
        } else if (p < ve) {
          distance = 0;
        } else {
          distance = p - ve;
        }
        if (distance > kRuleReach) continue;
        // A keyword counts as after the value only when it starts at or past ve; an overlapping
        // keyword counts as before.
        const bool after = p >= ve;
        if (form == RuleForm::Rate) {
          if (ascii_keyword) {
            // Whole-word check, so "tax" inside "taxi" is skipped.
            if (p > 0 && is_ascii_alnum(lowered[p - 1])) continue;
            if (p + k < lowered.size() && is_ascii_alnum(lowered[p + k])) continue;
          }
          // For example, "手数料、5%" is rejected, because "、" lies between the keyword and the value.
          if (p + k <= vs && has_clause_break(window.substr(p + k, vs - (p + k)))) continue;
          if (after && has_clause_break(window.substr(ve, p - ve))) continue;
        }
        // At equal distance, rate form prefers the longer keyword. Otherwise a keyword before the
        // value replaces one after it, and in any other tie the first match found stays.
        bool replace = !best.has_value() || distance < best_distance;
        if (!replace && distance == best_distance) {
          if (form == RuleForm::Rate && k != best->length) {
            replace = k > best->length;
          } else {
            replace = !after && best_after;
          }
        }
        if (replace) {
          // Keeps a pointer into the static rule table, plus the keyword's position and byte
          // length in lowered.
          best = RuleChoice{&rule, p, k};
          best_distance = distance;
          best_after = after;
        }
      }
    }
  }
  return best;
}

}  // namespace variable_extractor
