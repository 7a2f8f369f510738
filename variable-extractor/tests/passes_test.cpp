/*
 * Tests each extraction pass on short texts: labeled lines, Japanese organization names by prefix
 * and by suffix, English organization names, postal addresses, money, percentages, payment terms,
 * contract durations, the label finders, evidence windows and named entities. Whole-pipeline
 * behaviour goes through run, and the expectations show that at one field and span only one
 * variable survives. The organization tests instead feed a single pass into a fresh
 * VariableCollector, so only that pass's output is seen. Each table pairs a text with the expected
 * result and prints the text on failure.
 */
#include <gtest/gtest.h>

#include "extract_helpers.h"
#include "passes.h"

namespace variable_extractor {
namespace {

using testing::of_field;
using testing::raw_values;
using testing::run;
using F = VariableField;
using Strings = std::vector<std::string>;

TEST(LabeledValues, LabelClassesRolesAndStripping) {
  struct Case {
    const char* text;
    F field;
    const char* value;
    std::optional<std::string> role;
    const char* label;
  };
  // The label decides field and role. Company labels give organization_name with no role. Customer
  // labels give counterparty_name, and an English label's role is lowercased. A final 。 is cut
  // from an address, but the 、 inside a person value is kept. A value that is only 、 becomes
  // empty.
  const Case cases[] = {
      {"会社名：株式会社サンプル", F::organization_name, "株式会社サンプル", std::nullopt, "会社名"},
      {"顧客名: 山田商事", F::counterparty_name, "山田商事", "顧客名", "顧客名"},
      {"Customer Name: Example Ltd", F::counterparty_name, "Example Ltd", "customer name", "Customer Name"},
      {"Name: Taro Yamada", F::person_name, "Taro Yamada", "name", "Name"},
      {"Company Name: X", F::organization_name, "X", std::nullopt, "Company Name"},
      {"住所：東京都千代田区1-1-1。", F::address, "東京都千代田区1-1-1", "住所", "住所"},
      {"氏名：A、B", F::person_name, "A、B", "氏名", "氏名"},
      {"氏名：、", F::person_name, "", "氏名", "氏名"},
  };
  for (const Case& c : cases) {
    const auto found = of_field(run(c.text), c.field);
    ASSERT_FALSE(found.empty()) << c.text;
    const ExtractedVariable& v = found.front();
    EXPECT_EQ(v.raw_value, c.value) << c.text;
    EXPECT_EQ(v.normalized_value, c.value);
    EXPECT_EQ(v.role, c.role) << c.text;
    EXPECT_EQ(v.source_label, c.label);
    EXPECT_EQ(v.confidence_tier, ConfidenceTier::high);
    EXPECT_EQ(v.confidence_reason, std::string("explicit label: ") + c.label);
    // The evidence span covers the value alone, never the label or separator.
    EXPECT_EQ(v.evidence.end - v.evidence.start, std::string_view(c.value).size());
  }
  // 株式会社サンプル is found by the labeled pass and by the prefix pass at
  // the same span: the labeled one (tier high) is kept.
  EXPECT_EQ(of_field(run("会社名：株式会社サンプル"), F::organization_name).size(), 1u);
}

TEST(LabeledValues, LabelsWithoutClassAreLeftToLaterPasses) {
  // Email and TEL labels have no field class, so their values come from the email and phone
  // patterns with those patterns' reasons, and no person name is made from them.
  const auto r = run("Email: a@example.com\nTEL：03-1234-5678");
  EXPECT_EQ(raw_values(of_field(r, F::email_address)), Strings{"a@example.com"});
  EXPECT_EQ(of_field(r, F::email_address)[0].confidence_reason, "email_address pattern");
  EXPECT_EQ(raw_values(of_field(r, F::phone_number)), Strings{"03-1234-5678"});
  EXPECT_TRUE(of_field(r, F::person_name).empty());
}

// Word paragraphs end in CR; the value is still found, with offsets into the
// text as received.
TEST(LabeledValues, LinesEndingInCarriageReturnAreMatched) {
  // The first text has a space before CRLF, the second uses lone CRs. In both, the value excludes
  // the trailing space and CR, and the span still slices back to it.
  for (std::string_view text : {"担当者: 山田 \r\n氏名：佐藤\r\n", "担当者: 山田\r氏名：佐藤\r"}) {
    const auto people = of_field(run(text), F::person_name);
    ASSERT_EQ(raw_values(people), (Strings{"山田", "佐藤"})) << text;
    for (const auto& v : people) EXPECT_EQ(text.substr(v.evidence.start, v.evidence.end - v.evidence.start), v.raw_value);
  }
}

TEST(CompanyNames, PrefixPassCutsAtStopPhrasesAndPredicates) {
  // The name stops before particles such as に対し, との間で and を. After は it is kept only when
  // predicate_particle_positions accepts that particle, so は followed by a place or by another
  // clause drops the match. A bare legal form, alone or between commas, gives no name.
  const std::pair<const char*, Strings> cases[] = {
      {"株式会社サンプルに対し", {"株式会社サンプル"}},
      {"株式会社サンプルとの間で", {"株式会社サンプル"}},
      {"株式会社サンプルを甲とし", {"株式会社サンプル"}},
      {"株式会社甲は本件サービスを提供する", {"株式会社甲"}},
      {"株式会社サンプルは東京都に所在し", {}},
      {"株式会社サンプルは甲が管理する", {}},
      {"株式会社サンプルは本件を管理し、乙は", {"株式会社サンプル"}},
      {"株式会社とする", {}},
      {"、一般社団法人、", {}},
      {"一般社団法人サンプル協会", {"一般社団法人サンプル協会"}},
  };
  for (const auto& [text, expected] : cases) {
    VariableCollector collector;
    organization_prefix_pass(text, collector);
    EXPECT_EQ(raw_values(collector.variables), expected) << text;
  }
}

TEST(CompanyNames, SuffixPassCutsAfterThePartyPhrase) {
  // The name starts right after the nearest party phrase such as 甲は or 乙は, so everything between
  // that phrase and the legal form is kept, as in the first case. 及び and 、 also start a name.
  const std::pair<const char*, Strings> cases[] = {
      {"甲は本契約によりサンプル株式会社", {"本契約によりサンプル株式会社"}},
      {"本契約は乙はサンプル株式会社", {"サンプル株式会社"}},
      {"、株式会社", {}},
      // A legal form with no name before it names no company.
      {"甲は株式会社とする", {}},
      {"**株式会社〇〇**", {}},
      // The joining particle after a closing bracket starts no name.
      {"（以下「甲」という。）と合同会社緑川デザイン", {}},
      {"（以下「甲」という。）と緑川合同会社", {"緑川合同会社"}},
      {"A社及び緑川合同会社", {"緑川合同会社"}},
      {"、とうきょう株式会社", {"とうきょう株式会社"}},
  };
  for (const auto& [text, expected] : cases) {
    VariableCollector collector;
    organization_suffix_pass(text, collector);
    EXPECT_EQ(raw_values(collector.variables), expected) << text;
  }
}

TEST(CompanyNames, EnglishPass) {
  VariableCollector collector;
  english_organization_pass("ACME Corporation signed", collector);
  EXPECT_EQ(raw_values(collector.variables), Strings{"ACME Corporation"});
  // English names are found by suffix or prefix words alone and get medium tier, not high.
  EXPECT_EQ(collector.variables[0].confidence_tier, ConfidenceTier::medium);
  EXPECT_EQ(collector.variables[0].confidence_reason, "organization suffix or prefix");
}

TEST(CompanyNames, EnglishProseGivesNoNames) {
  const std::pair<const char*, Strings> cases[] = {
      {"any damages, including but not limited to the Company", {}},
      {"INCLUDING BUT NOT LIMITED TO THE COMPANY.", {}},
      {"between the parties and the Company Limited", {}},
      {"services provided by Acme Trading Co., Ltd. under", {"Acme Trading Co., Ltd"}},
      {"a loan from the Bank of Tokyo Corporation", {"Bank of Tokyo Corporation"}},
      // A dot before a non-word character stays outside the name.
      {"Sample Holdings Inc.（以下「甲」）", {"Sample Holdings Inc"}},
      {"Sample Holdings Inc.と", {"Sample Holdings Inc."}},
  };
  for (const auto& [text, expected] : cases) {
    VariableCollector collector;
    english_organization_pass(text, collector);
    EXPECT_EQ(raw_values(collector.variables), expected) << text;
  }
  VariableCollector collector;
  const std::string text = "services provided by Acme Trading Co., Ltd. under";
  english_organization_pass(text, collector);
  ASSERT_EQ(collector.variables.size(), 1u);
  // Evidence starts at the name itself, not at the words before it.
  EXPECT_EQ(collector.variables[0].evidence.start, text.find("Acme"));
}

TEST(CompanyNames, TwoPartiesGiveTheirNamesOnce) {
  const std::string text =
      "株式会社青葉システム（以下「甲」という。）と合同会社緑川デザイン（以下「乙」という。）は、次のとおり契約を締結する。";
  const auto found = of_field(run(text), F::organization_name);
  // Each party appears exactly once and in text order, though the names are followed by bracketed
  // party definitions.
  EXPECT_EQ(raw_values(found), (Strings{"株式会社青葉システム", "合同会社緑川デザイン"}));
}

TEST(PostalAddress, CodeThenAddress) {
  const std::string text = "〒100-0001 東京都千代田区千代田1-1";
  const auto found = of_field(run(text), F::address);
  ASSERT_EQ(raw_values(found), Strings{"東京都千代田区千代田1-1"});
  // The address evidence starts at the prefecture, after the postal code and space. No source
  // label is set because none is written.
  EXPECT_EQ(found[0].evidence.start, text.find("東京都"));
  EXPECT_EQ(found[0].confidence_reason, "postal-code address pattern");
  EXPECT_FALSE(found[0].source_label.has_value());
  // From a labeled line the spans differ, so both are kept.
  EXPECT_EQ(of_field(run("住所：〒100-0001 東京都千代田区千代田1-1"), F::address).size(), 2u);
}

struct MoneyCase {
  const char* text;
  F field;
  const char* normalized;
  const char* unit;
  // Checked only when set, so cases whose label is not of interest leave it empty.
  std::optional<std::string> label;
};

TEST(Money, FieldsNormalisationAndLabels) {
  // Kanji multipliers expand: 1億2,000万 is 100000000 + 20000000 = 120000000, and 1兆2,000億 is
  // 1000000000000 + 200000000000. Symbols and currency words pick the unit. Nearby words pick the
  // field, and 月額 also counts when bracketed after the number. Because depositary contains
  // deposit, it gives a security deposit. 代金 and Rent are recorded as labels but stay plain
  // amounts.
  const MoneyCase cases[] = {
      {"月額料金は50,000円とする", F::monthly_amount, "50000", "JPY", "月額料金"},
      {"違約金として金100万円を支払う", F::liquidated_damages_amount, "1000000", "JPY", std::nullopt},
      {"本件の契約金額は1億2,000万円", F::contract_amount, "120000000", "JPY", std::nullopt},
      {"3億円", F::amount, "300000000", "JPY", std::nullopt},
      {"5千円", F::amount, "5000", "JPY", std::nullopt},
      {"1兆2,000億円", F::amount, "1200000000000", "JPY", std::nullopt},
      {"USD 1,234.50", F::amount, "1234.5", "USD", std::nullopt},
      {"2,000ユーロ", F::amount, "2000", "EUR", std::nullopt},
      {"$300", F::amount, "300", "USD", std::nullopt},
      {"代金は50,000円とする", F::amount, "50000", "JPY", "代金"},
      {"月額（上限額）10万円", F::maximum_amount, "100000", "JPY", "上限額"},
      {"10万円（月額）", F::monthly_amount, "100000", "JPY", "月額"},
      {"depositary ¥500", F::security_deposit_amount, "500", "JPY", "deposit"},
      {"The monthly fee is ¥50,000", F::monthly_amount, "50000", "JPY", "fee"},
      {"Rent: ¥100,000", F::amount, "100000", "JPY", "Rent"},
  };
  for (const MoneyCase& c : cases) {
    const auto r = run(c.text);
    std::vector<ExtractedVariable> amounts;
    for (const auto& v : r.variables) {
      if (v.value_kind == ValueKind::amount) amounts.push_back(v);
    }
    // Only amount-kind variables are gathered, so exactly one money match must come from each
    // text.
    ASSERT_EQ(amounts.size(), 1u) << c.text;
    const ExtractedVariable& v = amounts[0];
    EXPECT_EQ(field_name(v.field), field_name(c.field)) << c.text;
    EXPECT_EQ(v.normalized_value, c.normalized) << c.text;
    EXPECT_EQ(v.unit, c.unit);
    if (c.label) EXPECT_EQ(v.source_label, c.label) << c.text;
    // A plain amount is medium tier, and every specific money field is high.
    EXPECT_EQ(v.confidence_tier, c.field == F::amount ? ConfidenceTier::medium : ConfidenceTier::high) << c.text;
  }
  const auto monthly = run("月額料金は50,000円とする").variables;
  EXPECT_EQ(monthly[0].confidence_reason, "monthly-price context");
  EXPECT_EQ(run("代金は50,000円とする").variables[0].confidence_reason,
            "money pattern without a specific semantic label");
  // Matched, but the ideographic space does not read as a number.
  EXPECT_TRUE(run("100\u3000万円").variables.empty());
}

struct RateCase {
  const char* text;
  F field;
  const char* normalized;
  std::optional<std::string> label;
  ConfidenceTier tier;
};

TEST(Percentages, RulesLabelsAndRanges) {
  const auto H = ConfidenceTier::high;
  const auto M = ConfidenceTier::medium;
  // Rate fields come from label words before the number. "syntax" holds "tax" but not as a word,
  // so it stays a percentage. 手数料 followed by 、 is not a label. 利用料率 is a label with no specific
  // field, so it is high tier yet a percentage. Signs and full-width forms normalise, so -0.0
  // gives 0 and −2.50 gives -2.5.
  const RateCase cases[] = {
      {"遅延損害金は年14.6%の割合", F::late_payment_damages_rate, "14.6", "遅延損害金", H},
      {"late payment interest rate of 14.6%", F::late_payment_damages_rate, "14.6", "late payment interest rate", H},
      {"The tax rate is 10%", F::tax_rate, "10", "tax rate", H},
      {"syntax 10%", F::percentage, "10", std::nullopt, M},
      {"手数料は売上の10%", F::commission_rate, "10", "手数料", H},
      {"手数料、及び10%", F::percentage, "10", std::nullopt, M},
      {"Interest: 5%", F::interest_rate, "5", "Interest", H},
      {"利用料率は5%", F::percentage, "5", "利用料率", H},
      {"5%", F::percentage, "5", std::nullopt, M},
      {"-0.0%", F::percentage, "0", std::nullopt, M},
      {"−2.50%", F::percentage, "-2.5", std::nullopt, M},
      {"+3%", F::percentage, "3", std::nullopt, M},
      {"５％", F::percentage, "5", std::nullopt, M},
      {"1,234.5%", F::percentage, "1234.5", std::nullopt, M},
  };
  for (const RateCase& c : cases) {
    const auto r = run(c.text);
    ASSERT_EQ(r.variables.size(), 1u) << c.text;
    const ExtractedVariable& v = r.variables[0];
    EXPECT_EQ(field_name(v.field), field_name(c.field)) << c.text;
    EXPECT_EQ(v.normalized_value, c.normalized) << c.text;
    EXPECT_EQ(v.unit, "percent");
    EXPECT_EQ(v.source_label, c.label) << c.text;
    EXPECT_EQ(v.confidence_tier, c.tier) << c.text;
  }
  // Only a lower bound that carries its own % is kept, and the upper bound is dropped. When the
  // lower bound has no %, the whole range gives nothing, and so do digits split by a space.
  const std::pair<const char*, Strings> ranges[] = {
      {"10%～20%", {"10%"}}, {"5%-8%", {"5%"}}, {"10～20%", {}}, {"12 34%", {}}};
  for (const auto& [text, expected] : ranges) EXPECT_EQ(raw_values(run(text).variables), expected) << text;

  // Each rate takes the label nearest before it, not the first label in the text.
  const auto two = run("commission: 5%. The discount is 3%").variables;
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].field, F::commission_rate);
  EXPECT_EQ(two[1].field, F::discount_rate);
}

TEST(Durations, PaymentDueDays) {
  // A verb must follow 以内 or 後: paying or inspecting counts, notifying does not. Four digits give
  // nothing, though the pattern on its own captures the last three. The raw value keeps full-width
  // digits.
  const std::pair<const char*, Strings> cases[] = {
      {"請求書受領後30日以内に支払うものとする", {"30"}},
      {"納品後30日以内に検収する", {"30"}},
      {"納品後30日以内に通知する", {}},
      {"１５営業日後に支払う", {"１５"}},
      {"1234日以内に支払う", {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(raw_values(of_field(run(text), F::payment_due_days)), expected) << text;
  }
  const auto due = of_field(run("請求書受領後30日以内に支払うものとする"), F::payment_due_days)[0];
  EXPECT_EQ(due.normalized_value, "30");
  EXPECT_EQ(due.unit, "day");
  EXPECT_EQ(due.confidence_reason, "payment deadline context");
  // The normalised value folds full-width digits to ASCII.
  EXPECT_EQ(of_field(run("１５営業日後に支払う"), F::payment_due_days)[0].normalized_value, "15");
}

TEST(Durations, TermMonths) {
  struct Case {
    const char* text;
    Strings raw;
    Strings normalized;
  };
  // Years become months at twelve each: 2年間 gives 24, 1年間 gives 12 and 3年 gives 36. A zero term,
  // the year or month of a calendar date, and a year followed by a month are not terms. Without a
  // duration label or term phrase before it, 3年間 is not a term.
  const Case cases[] = {
      {"契約期間は2年間とする", {"2年間"}, {"24"}},
      {"本契約の有効期間は6ヶ月", {"6ヶ月"}, {"6"}},
      {"有効期間は0ヶ月", {}, {}},
      {"契約期間：2024年4月1日から1年間", {"1年間"}, {"12"}},
      {"契約期間は令和5年3月31日まで", {}, {}},
      {"期間は5年 3月", {}, {}},
      {"The term shall be 3年", {"3年"}, {"36"}},
      {"3年間勤務した", {}, {}},
      {"契約期間は１２か月", {"１２か月"}, {"12"}},
  };
  for (const Case& c : cases) {
    const auto terms = of_field(run(c.text), F::term_months);
    EXPECT_EQ(raw_values(terms), c.raw) << c.text;
    Strings normalized;
    for (const auto& v : terms) normalized.push_back(v.normalized_value);
    EXPECT_EQ(normalized, c.normalized) << c.text;
  }
  EXPECT_EQ(of_field(run("契約期間は2年間とする"), F::term_months)[0].source_label, "契約期間");
}

TEST(LabelFinders, PeriodAndKeywordLabels) {
  // Offsets are bytes. 契約期間は takes 15 bytes, and 12ヶ月 takes 2 + 3 + 3 = 8, so the span runs from
  // 15 to 23.
  EXPECT_EQ(find_period_label("契約期間は12ヶ月とする", 15, 23), "契約期間");
  const std::string notice = "12ヶ月 (notice period)";
  // The notice label is found in brackets after the span, not before it.
  EXPECT_EQ(find_period_label(notice, 0, 8), "notice period");
  // 42 is the byte length of the 14 three-byte characters before the amount. A label cut off by
  // the clause that follows it gives no money label.
  EXPECT_EQ(find_money_label("料金については別途定めるが、50,000円", 42), std::nullopt);
  const std::string rate = "Termination rate: 5%";
  const std::string lowered = "termination rate: 5%";
  EXPECT_EQ(find_keyword_label(rate, lowered, "rate")->second, "rate");
  // The keyword must stand as a whole word, so Ratebook does not match rate.
  EXPECT_FALSE(find_keyword_label("Ratebook 5%", "ratebook 5%", "rate"));
}

TEST(Evidence, SentenceWindowAndContext) {
  const std::string text = std::string(200, 'a') + "X" + ". Next sentence";
  const auto [ws, we] = sentence_window(text, 200, 201);
  // With no sentence break in the text, the window starts at byte 80, 120 bytes before the match,
  // and runs to the end of the text.
  EXPECT_EQ(ws, 80u);
  EXPECT_EQ(we, text.size());
  // The value sits at bytes 12 to 15, after 9 bytes of 前文。 and a 3-byte ideographic space. The
  // context is cut at the 。 on each side and stripped of ideographic and ASCII spaces.
  EXPECT_EQ(evidence_context("前文。\u3000値 。後", 12, 15), "値");
  // The id is deterministic: the same field, span and value give the same id.
  EXPECT_EQ(variable_id(F::email_address, 10, 27, "a@example.invalid"),
            variable_id(F::email_address, 10, 27, "a@example.invalid"));
}

TEST(NamedEntities, OffsetsAndTextCheck) {
  const std::string text = "abc山田太郎";
  auto entity = [](const char* t, std::size_t s, std::size_t e, const char* kind) {
    GinzaEntity g;
    g.text = t;
    g.label = "Person";
    g.start_char = s;
    g.end_char = e;
    if (kind) g.kind = kind;
    return g;
  };
  // Entity offsets count characters. Characters 3 to 7 become bytes 3 to 15 because each of the
  // four name characters takes three bytes. The other five entities are dropped: a text that does
  // not match its span, an end past the seven-character text, an empty span, a non-person kind,
  // and no kind.
  const auto r = run_extraction_passes(text, {entity("山田太郎", 3, 7, "PERSON"), entity("山田 太郎", 3, 7, "PERSON"),
                                              entity("山田太郎", 3, 8, "PERSON"), entity("", 3, 3, "PERSON"),
                                              entity("山田太郎", 3, 7, "DATE"), entity("山田太郎", 3, 7, nullptr)});
  ASSERT_EQ(r.variables.size(), 1u);
  EXPECT_EQ(r.variables[0].evidence.start, 3u);
  EXPECT_EQ(r.variables[0].evidence.end, 15u);
  EXPECT_EQ(r.variables[0].confidence_reason, "GiNZA NER entity: Person");
  EXPECT_EQ(r.variables[0].confidence_tier, ConfidenceTier::medium);

  GinzaEntity email = entity("a@example.com", 0, 13, "EMAIL");
  const auto both = run_extraction_passes("a@example.com", {email});
  ASSERT_EQ(both.variables.size(), 1u);
  // Where the entity and the email pattern give the same value, one variable remains, and it
  // carries the email pattern's reason.
  EXPECT_EQ(both.variables[0].confidence_reason, "email_address pattern");
}

}  // namespace
}  // namespace variable_extractor
