/*
 * Reports bracketed placeholders in English lines as Warning items. A shared pattern finds an
 * opener, a lazily matched inner text of word characters, hyphens, white space and ●, and a
 * closer. Matches whose opener and closer do not pair are dropped. The inner text is collapsed to
 * single spaces and reported when it is all capitals or when its upper-cased form is in the word
 * set read from the embedded JSON. Items collect in items_ until check_document_end moves them
 * into the outputs.
 */
#include <map>
#include <optional>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/json/record.h"
#include "kovo_regex/regex.h"
#include "kovo_unicode/utf.h"
#include "word_lint/ng_word_linter.h"
#include "word_lint/ngword_en_linter.h"

namespace word_lint {

using dravik_lint_core::LintItem;
using dravik_lint_core::LintLevel;
using dravik_lint_core::LintSpan;
using dravik_lint_core::LintStatus;

namespace {

// The factory keeps only the words, so a word listed under two categories (DATE, TITLE, RESPONSE
// TIME) is stored once.
constexpr std::string_view kPlaceholderWordsJson = R"({
  "Date": ["DATE", "EFFECTIVE DATE", "EXECUTION DATE", "COMMENCEMENT DATE", "CLOSING DATE",
    "DELIVERY DATE", "EXPIRATION DATE", "TERMINATION DATE", "RENEWAL DATE", "NOTICE DATE",
    "PAYMENT DATE", "YEAR", "MONTH", "DAY"],
  "Parties": ["PARTY", "PARTY NAME", "FULL LEGAL NAME", "SELLER", "BUYER", "LICENSOR", "LICENSEE",
    "LENDER", "BORROWER", "DISCLOSER", "RECIPIENT", "STATE OF INCORPORATION",
    "COUNTRY OF INCORPORATION", "REGISTERED OFFICE", "PRINCIPAL PLACE OF BUSINESS",
    "COMPANY NUMBER", "REGISTRATION NUMBER", "VAT NUMBER", "TAX ID", "REPRESENTATIVE", "TITLE"],
  "Contacts": ["ADDRESS", "EMAIL", "TELEPHONE", "ATTENTION", "POSTAL CODE", "ZIP", "CITY", "STATE",
    "PROVINCE", "COUNTRY"],
  "Terms": ["TERM", "INITIAL TERM", "RENEWAL TERM", "NOTICE PERIOD", "CURE PERIOD", "BUSINESS DAYS",
    "CALENDAR DAYS", "RESPONSE TIME", "DELIVERY TIME"],
  "Financials": ["PURCHASE PRICE", "PRICE", "FEE", "SERVICE FEE", "CONSIDERATION", "AMOUNT",
    "CURRENCY", "ADVANCE", "DEPOSIT", "MILESTONE", "PAYMENT TERMS", "DUE UPON", "LATE FEE",
    "INTEREST RATE", "DISCOUNT", "TAX", "VAT", "WITHHOLDING"],
  "Scope": ["PRODUCTS", "SERVICES", "SCOPE", "STATEMENT OF WORK", "SPECIFICATIONS", "TERRITORY",
    "FIELD", "MARKET", "CHANNEL", "MINIMUM COMMITMENT", "MINIMUM ORDER"],
  "IP_License": ["LICENSED IP", "EXCLUSIVITY", "ROYALTY", "NET SALES", "REPORTING PERIOD", "AUDIT",
    "IMPROVEMENTS", "BACKGROUND IP", "FOREGROUND IP"],
  "Quality_SLA": ["SERVICE LEVELS", "UPTIME", "RESPONSE TIME", "RESOLUTION TIME", "CREDITS", "KPI",
    "METRIC", "PENALTY", "LIQUIDATED DAMAGES"],
  "Liability": ["CAP", "LIABILITY CAP", "BASKET", "DEDUCTIBLE", "THRESHOLD", "EXCLUDED DAMAGES",
    "INDEMNITY AMOUNT", "INSURANCE COVERAGE", "POLICY LIMITS"],
  "Law_Dispute": ["GOVERNING LAW", "JURISDICTION", "VENUE", "COURT", "ARBITRATION", "RULES", "SEAT",
    "LOCATION", "LANGUAGE"],
  "References": ["SECTION", "CLAUSE", "EXHIBIT", "SCHEDULE", "ANNEX", "APPENDIX", "CROSS-REFERENCE"],
  "Signatures": ["NAME", "TITLE", "SIGNATURE", "DATE", "FOR AND ON BEHALF OF", "STAMP", "SEAL"]
})";

const kovo::regex::Regex* compiled(std::string_view source) {
  auto c = kovo::regex::Regex::compile(source);
  // A failed compile gives nullptr, and check_line then reports nothing for any line.
  return c.ok() ? new kovo::regex::Regex(std::move(c).value()) : nullptr;
}

const kovo::regex::Regex* bracket_pattern() {
  // Any opener may meet any closer here, so "[DATE}" matches and is_pair rejects it. The inner
  // class holds no bracket, so the lazy group stops at the first closer.
  static const kovo::regex::Regex* re = compiled(R"(([\[\{<])([\w\-\s●]*?)([\]\}>]))");
  return re;
}

const kovo::regex::Regex* all_caps_pattern() {
  // The star admits the empty text, so "[]" and "{ }" pass as capitals.
  static const kovo::regex::Regex* re = compiled(R"(^[A-Z●\s]*$)");
  return re;
}

bool is_pair(std::string_view open, std::string_view close) {
  return (open == "[" && close == "]") || (open == "{" && close == "}") || (open == "<" && close == ">");
}

// Collapses each run of white space to one space and drops leading and trailing space, so "
// EFFECTIVE \n DATE " becomes "EFFECTIVE DATE". A space is held pending only after some text has
// been written, and it is written only before further text.
std::string normalise_white_space(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  bool pending_space = false;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = kovo::unicode::decode_utf8(text, pos);
    if (kovo::unicode::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text.substr(at, pos - at));
  }
  return out;
}

std::string to_upper(std::string_view text) {
  // Uses the ICU root locale, so the result does not depend on the process locale.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

LintStatus NgWordEnLinter::check_line(dravik_lint_core::LintContext& ctx, const dravik_lint_core::TextLine& line) {
  const kovo::regex::Regex* bracket = bracket_pattern();
  const kovo::regex::Regex* caps = all_caps_pattern();
  if (bracket == nullptr || caps == nullptr) return {};
  const std::string_view text = line.text;
  dravik_lint_core::CharSpanConverter chars(text);
  (void)bracket->for_each_match(text, [&](const kovo::regex::Match& m) {
    if (!is_pair(m.group_text(text, 1), m.group_text(text, 3))) return true;
    const std::string inner = normalise_white_space(m.group_text(text, 2));
    // For "[Date]", the capitals test fails on "Date", but "DATE" is in the set, so the match is
    // reported. "[Section 5]" fails both tests: the digit breaks the capitals rule, and "SECTION
    // 5" is not listed.
    if (!caps->search(inner) && !words_.contains(to_upper(inner))) return true;
    // Converts the match's byte range to characters within the line and adds the line's character
    // offset. A match that cannot be converted is skipped.
    auto span = chars.convert(LintSpan{ctx.block_index, m.begin(), m.end()}, ctx.char_offset);
    if (!span) return true;
    LintItem item;
    item.name = std::string(kNgwordEnName);
    item.word = std::string(m.group_text(text, 0));
    item.message = missed_correction_message(item.word);
    item.level = LintLevel::Warning;
    item.span = *span;
    items_.push_back(std::move(item));
    return true;
  });
  return {};
}

LintStatus NgWordEnLinter::check_document_end(dravik_lint_core::LintContext& ctx) {
  ctx.outputs.ngword_en = std::move(items_);
  items_.clear();
  return {};
}

std::unique_ptr<NgWordEnLinter> new_ngword_en_linter_from(std::string_view list_json) {
  std::unordered_set<std::string> words;
  // Category names are dropped. Lookups compare the upper-cased inner text with these words as
  // written.
  auto list = kovo::json::decode<std::map<std::string, std::vector<std::string>>>(list_json);
  if (list.ok()) {
    for (auto& [category, entries] : *list) {
      for (std::string& w : entries) words.insert(std::move(w));
    }
  }
  return std::make_unique<NgWordEnLinter>(std::move(words));
}

std::unique_ptr<NgWordEnLinter> new_ngword_en_linter() { return new_ngword_en_linter_from(kPlaceholderWordsJson); }

}  // namespace word_lint
