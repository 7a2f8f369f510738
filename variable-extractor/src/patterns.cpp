/*
 * Compiles the extraction patterns for RE2 and runs them so that they report the positions the
 * written Perl-style patterns would give. expand_pattern_form turns each pattern_form string into
 * RE2 syntax. A Pattern compiles it once, inside a function-local static, and checks that every
 * named group the form relies on exists. Pattern::find then maps the engine's groups back: a
 * listed group can replace the whole match, and an empty marker group can cut it short, so
 * characters taken only to stand in for a word boundary are left out of reported spans.
 * for_each_match walks the text from the left by repeated find calls.
 */
#include "patterns.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kovo_unicode/utf8_step.h"

namespace variable_extractor {

namespace pattern_text {
// Matches a label, a colon and a value on one line. The label has 1 to 24 characters and no colon,
// and the colon may be ASCII or full-width. The value is the shortest run of up to 120 characters
// that reaches the line end, with trailing horizontal space left out. In "契約期間： 3年 " the label is
// "契約期間" and the value is "3年".
const char* const kLabeledValue = R"((?m)^(?P<label>[^\r\n:：]{1,24})[^\S\r\n]*[:：][^\S\r\n]*(?P<value>\S[^\r\n]{0,119}?)[^\S\r\n]*$)";
const char* const kOrganizationPrefix = R"((?P<value>(?:株式会社|合同会社|合名会社|合資会社|有限会社|一般社団法人|一般財団法人|学校法人|医療法人|社会福祉法人)[^\s、，,。()（）「」【】\[\]:：]{1,80}))";
const char* const kOrganizationSuffix = R"((?P<value>[^\s、，,。()（）「」【】\[\]:：]{1,80}(?:株式会社|合同会社|合名会社|合資会社|有限会社)))";
const char* const kEnglishOrganization = R"((?i)\b(?P<value>[A-Z][A-Za-z0-9&.,'\- ]{1,70}[^\S\r\n](?:Inc\.?|LLC|Ltd\.?|Limited|Corporation|Corp\.?|Company|Co\.?))\b)";
// The value is the rest of the line, 4 to 100 characters, after a 3 + 4 digit code in ASCII or
// full-width digits with an optional hyphen. The code and the optional 〒 stay outside the group.
const char* const kPostalAddress = R"(〒?[^\S\r\n]*[0-9０-９]{3}[\-ー－]?[0-9０-９]{4}[^\S\r\n]+(?P<value>[^\r\n]{4,100}))";
const char* const kEmail = R"((?i)\b[A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,}\b)";
const char* const kPhone = R"((?x)(?:(?:電話|TEL|Tel|tel|Phone|phone|携帯)[^\S\r\n]*[:：]?[^\S\r\n]*)?(?P<value>(?:\+81(?:[^\S\r\n]|\-)?(?:0)?[1-9](?:[0-9]|[^\S\r\n]|\-){7,13})|(?:0[1-9][0-9]{0,3}(?:[^\S\r\n]|\-)?[0-9]{1,4}(?:[^\S\r\n]|\-)?[0-9]{3,4})))";
const char* const kMoney = R"((?x)(?P<value>(?:金[^\S\r\n]*)?(?:[0-9０-９][0-9０-９,，]*[^\S\r\n]*兆[^\S\r\n]*(?:[0-9０-９][0-9０-９,，]*[^\S\r\n]*億)?[^\S\r\n]*(?:[0-9０-９][0-9０-９,，]*[^\S\r\n]*万)?[^\S\r\n]*円?|[0-9０-９][0-9０-９,，]*[^\S\r\n]*億[^\S\r\n]*(?:[0-9０-９][0-9０-９,，]*[^\S\r\n]*万)?[^\S\r\n]*円?|[0-9０-９][0-9０-９,，]*[^\S\r\n]*(?:億|万|千)?[^\S\r\n]*円|[¥￥][^\S\r\n]*[0-9０-９][0-9０-９,，]*|(?:USD|EUR)[^\S\r\n]*[0-9][0-9,]*(?:\.[0-9]+)?|[\$€][^\S\r\n]*[0-9][0-9,]*(?:\.[0-9]+)?|[0-9][0-9,]*(?:\.[0-9]+)?[^\S\r\n]*(?:米ドル|ユーロ))))";
const char* const kPercentage = R"((?i)(?P<value>(?:[+\-−－＋][^\S\r\n]*)?(?:(?:[0-9０-９]{1,3}(?:[,，][0-9０-９]{3})+)|[0-9０-９]+)(?:[.．][0-9０-９]+)?[^\S\r\n]*(?:%|％|パーセント|percent(?:age)?\b)))";
// Only the digits form the value: in "30日以内" it is "30". The day word and the following 以内, 経過後 or
// 後 must be present but stay outside the group.
const char* const kPaymentDue = R"((?P<value>[0-9０-９]{1,3})[^\S\r\n]*(?:日|営業日)[^\S\r\n]*(?:以内|経過後|後))";
// Both the count and the unit are captured: "12か月" gives value "12" and unit "か月", and "2年間" gives
// value "2" and unit "年間".
const char* const kTerm = R"((?P<value>[0-9０-９]{1,4})[^\S\r\n]*(?P<unit>か月|ヶ月|箇月|月間|年(?:間)?))";
// Without (?m) the ^ anchors at the start of the subject only, so this tests whether a string
// opens with a month such as " 4月".
const char* const kCalendarMonth = R"(^[^\S\r\n]*[0-9０-９]{1,2}[^\S\r\n]*月)";
const char* const kDurationLabel = R"((?:^|[\s、，,。;；()（）「」【】\[\]])(?P<label>[一-龯々ぁ-んァ-ヶA-Za-z0-9・ー]{0,20}(?:期間|期限|期日|日数))[^\S\r\n]*(?:は|を|が|:|：)?[^\S\r\n]*$)";
// Matches a label that ends the searched text: one to 20 characters before a money word,
// optionally followed by a particle, colon or equals sign and horizontal space. The delimiter or
// start of text before the label keeps it from beginning in the middle of a word.
const char* const kMoneyLabel = R"((?:^|[\s、，,。;；()（）「」【】\[\]])(?P<label>[一-龯々ぁ-んァ-ヶA-Za-z0-9・ー]{1,20}(?:金額|代金|料金|費用|報酬|賃料|手数料|価格|単価|予算|金|料|費|額))[^\S\r\n]*(?:は|を|が|:|：|=)?[^\S\r\n]*$)";
const char* const kRateLabel = R"((?:^|[\s、，,。;；()（）「」【】\[\]])(?P<label>[一-龯々ぁ-んァ-ヶA-Za-z0-9・ーの]{1,24}(?:率|割合|比率|利息|金利|歩合))[^\S\r\n]*(?:は|を|が|:|：|=)?[^\S\r\n]*(?:年|月)?[^\S\r\n]*$)";
}  // namespace pattern_text

namespace pattern_form {
// The written patterns with \s, \S and [^\S\r\n] spelled as classes, (?x)
// dropped (the patterns hold no white space or comment for it to ignore), and
// each \b replaced by the character beyond it, taken outside the groups.
constexpr std::string_view kLabeledValue = R"((?m)^(?P<label>[^\r\n:：]{1,24})[{h}]*[:：][{h}]*(?P<value>[^{s}][^\r\n]{0,119}?)[{h}]*$)";
constexpr std::string_view kOrganizationPrefix = R"((?P<value>(?:株式会社|合同会社|合名会社|合資会社|有限会社|一般社団法人|一般財団法人|学校法人|医療法人|社会福祉法人)[^{s}、，,。()（）「」【】\[\]:：]{1,80}))";
constexpr std::string_view kOrganizationSuffix = R"((?P<value>[^{s}、，,。()（）「」【】\[\]:：]{1,80}(?:株式会社|合同会社|合名会社|合資会社|有限会社)))";
// `Inc\.?` and the other optional dots are written out as the dotted form
// before the bare one, each with its own boundary: a dot is followed by a
// word character, a letter by anything else or the end.
constexpr std::string_view kEnglishOrganization =
    R"((?:\A|[^{w}])(?P<value>(?i:[A-Z][A-Za-z0-9&.,'\- ]{1,70}[{h}](?:)"
    R"(Inc\.()[{w}]|Inc()(?:[^{w}]|\z)|LLC()(?:[^{w}]|\z)|Ltd\.()[{w}]|Ltd()(?:[^{w}]|\z)|)"
    R"(Limited()(?:[^{w}]|\z)|Corporation()(?:[^{w}]|\z)|Corp\.()[{w}]|Corp()(?:[^{w}]|\z)|)"
    R"(Company()(?:[^{w}]|\z)|Co\.()[{w}]|Co()(?:[^{w}]|\z)))))";
constexpr std::string_view kPostalAddress = R"(〒?[{h}]*[0-9０-９]{3}[\-ー－]?[0-9０-９]{4}[{h}]+(?P<value>[^\r\n]{4,100}))";
// A leading word character needs a non-word character (or the start) before
// it; a leading dot, percent, plus or hyphen needs a word character.
constexpr std::string_view kEmail =
    R"((?:(?:\A|[^{w}])(?P<address>(?i:[A-Z0-9_][A-Z0-9._%+\-]*@[A-Z0-9.\-]+\.[A-Z]{2,}))|)"
    R"([{w}](?P<address_after_word>(?i:[.%+\-][A-Z0-9._%+\-]*@[A-Z0-9.\-]+\.[A-Z]{2,})))(?:[^{w}]|\z))";
constexpr std::string_view kPhone = R"((?:(?:電話|TEL|Tel|tel|Phone|phone|携帯)[{h}]*[:：]?[{h}]*)?(?P<value>(?:\+81(?:[{h}]|\-)?(?:0)?[1-9](?:[0-9]|[{h}]|\-){7,13})|(?:0[1-9][0-9]{0,3}(?:[{h}]|\-)?[0-9]{1,4}(?:[{h}]|\-)?[0-9]{3,4})))";
constexpr std::string_view kMoney = R"((?P<value>(?:金[{h}]*)?(?:[0-9０-９][0-9０-９,，]*[{h}]*兆[{h}]*(?:[0-9０-９][0-9０-９,，]*[{h}]*億)?[{h}]*(?:[0-9０-９][0-9０-９,，]*[{h}]*万)?[{h}]*円?|[0-9０-９][0-9０-９,，]*[{h}]*億[{h}]*(?:[0-9０-９][0-9０-９,，]*[{h}]*万)?[{h}]*円?|[0-9０-９][0-9０-９,，]*[{h}]*(?:億|万|千)?[{h}]*円|[¥￥][{h}]*[0-9０-９][0-9０-９,，]*|(?:USD|EUR)[{h}]*[0-9][0-9,]*(?:\.[0-9]+)?|[\$€][{h}]*[0-9][0-9,]*(?:\.[0-9]+)?|[0-9][0-9,]*(?:\.[0-9]+)?[{h}]*(?:米ドル|ユーロ))))";
// Each unit alternative carries an empty group, groups 2 to 6 in the order written. The two
// English words also take the following non-word character as their boundary, and their marker
// places the reported end before that character.
constexpr std::string_view kPercentage =
    R"((?P<value>(?i:(?:[+\-−－＋][{h}]*)?(?:(?:[0-9０-９]{1,3}(?:[,，][0-9０-９]{3})+)|[0-9０-９]+)(?:[.．][0-9０-９]+)?[{h}]*)"
    R"((?:%()|％()|パーセント()|percentage()(?:[^{w}]|\z)|percent()(?:[^{w}]|\z)))))";
constexpr std::string_view kPaymentDue = R"((?P<value>[0-9０-９]{1,3})[{h}]*(?:日|営業日)[{h}]*(?:以内|経過後|後))";
constexpr std::string_view kTerm = R"((?P<value>[0-9０-９]{1,4})[{h}]*(?P<unit>か月|ヶ月|箇月|月間|年(?:間)?))";
constexpr std::string_view kCalendarMonth = R"(^[{h}]*[0-9０-９]{1,2}[{h}]*月)";
constexpr std::string_view kDurationLabel = R"((?:^|[{s}、，,。;；()（）「」【】\[\]])(?P<label>[一-龯々ぁ-んァ-ヶA-Za-z0-9・ー]{0,20}(?:期間|期限|期日|日数))[{h}]*(?:は|を|が|:|：)?[{h}]*$)";
constexpr std::string_view kMoneyLabel = R"((?:^|[{s}、，,。;；()（）「」【】\[\]])(?P<label>[一-龯々ぁ-んァ-ヶA-Za-z0-9・ー]{1,20}(?:金額|代金|料金|費用|報酬|賃料|手数料|価格|単価|予算|金|料|費|額))[{h}]*(?:は|を|が|:|：|=)?[{h}]*$)";
constexpr std::string_view kRateLabel = R"((?:^|[{s}、，,。;；()（）「」【】\[\]])(?P<label>[一-龯々ぁ-んァ-ヶA-Za-z0-9・ーの]{1,24}(?:率|割合|比率|利息|金利|歩合))[{h}]*(?:は|を|が|:|：|=)?[{h}]*(?:年|月)?[{h}]*$)";
}  // namespace pattern_form

namespace {

// Unicode White_Space, and the word characters of a Unicode word boundary:
// letters, letter numbers, decimal digits, marks, connector punctuation and
// the two joiners.
constexpr std::string_view kWhiteSpace = R"(\t\n\x0B\x0C\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
// This is kWhiteSpace without \n and \r, so a [{h}] class never crosses a line break.
constexpr std::string_view kHorizontalSpace = R"(\t\x0B\x0C \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
// Used inside brackets. [^{w}] is any character that is not a word character, and together with \A
// or \z it stands in for a \b.
constexpr std::string_view kWordCharacters = R"(\p{L}\p{Nl}\p{Nd}\p{M}\p{Pc}\x{200C}\x{200D})";

// The constructor relies on the -1 for an absent name to detect a form whose listed groups are
// missing.
int named_group(const re2::RE2& re, std::string_view name) {
  const auto& groups = re.NamedCapturingGroups();
  const auto it = groups.find(std::string(name));
  return it == groups.end() ? -1 : it->second;
}

// Start of the character before `pos` (`pos` itself when it is 0). A
// character is at most four bytes: the walk over continuation bytes stops
// there, so a run of stray ones costs no more than a character does.
std::size_t previous_char_start(std::string_view text, std::size_t pos) {
  constexpr int kMaxContinuationBytes = 3;
  if (pos == 0) return 0;
  // Example: "aé" takes bytes 0 to 2, with é at bytes 1 and 2. From pos 3, pos drops to 2, a
  // continuation byte, then to 1, which is not one, so 1 is returned. The pos > 0 test stops the
  // walk at the text start.
  --pos;
  for (int i = 0; i < kMaxContinuationBytes && pos > 0 &&
                  kovo::unicode::is_continuation_byte(static_cast<unsigned char>(text[pos]));
       ++i) {
    --pos;
  }
  return pos;
}

}  // namespace

// Only a three-character "{x}" with x one of s, h or w is replaced; other brace text passes
// through. This keeps quantifiers intact: in "{3}" the key '3' maps to nothing and the braces are
// copied, and "{1,24}" fails the closing-brace test.
std::string expand_pattern_form(std::string_view form) {
  std::string out;
  out.reserve(form.size() * 2);
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '{' && i + 2 < form.size() && form[i + 2] == '}') {
      const char key = form[i + 1];
      const std::string_view with = key == 's' ? kWhiteSpace : key == 'h' ? kHorizontalSpace : key == 'w' ? kWordCharacters : "";
      if (!with.empty()) {
        out += with;
        i += 2;
        continue;
      }
    }
    out.push_back(form[i]);
  }
  return out;
}

// Compiles the expanded form and resolves the names in `whole` and `trimmed` to group numbers. A
// compile error or an unknown name prints `failure` with the reason and aborts. end_markers are
// group numbers taken as given and used directly as span indices in find.
Pattern::Pattern(const PatternForm& form, const char* failure) {
  re2::RE2::Options options;
  // RE2's own error logging is off, so the error is printed once below with the caller's message.
  options.set_log_errors(false);
  re_ = std::make_unique<re2::RE2>(expand_pattern_form(form.text), options);
  if (!re_->ok()) {
    std::fprintf(stderr, "%s: %s\n", failure, re_->error().c_str());
    std::abort();
  }
  for (std::string_view name : form.whole) whole_.push_back(named_group(*re_, name));
  looks_behind_ = form.looks_behind;
  end_markers_ = form.end_markers;
  for (std::string_view name : form.trimmed) trimmed_.push_back(named_group(*re_, name));
  if (std::find(whole_.begin(), whole_.end(), -1) != whole_.end() ||
      std::find(trimmed_.begin(), trimmed_.end(), -1) != trimmed_.end()) {
    std::fprintf(stderr, "%s: a group of the form is missing\n", failure);
    std::abort();
  }
}

Pattern::~Pattern() = default;

int Pattern::group_index(std::string_view name) const { return named_group(*re_, name); }

kovo::regex::Status Pattern::find(std::string_view text, std::size_t start, kovo::regex::Match& match) const {
  // A start equal to the text size is allowed, so an empty match at the very end can still be
  // found.
  if (start > text.size()) return kovo::regex::Status::no_match;
  const int groups = re_->NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups));
  // A form that looks behind starts one character early, so it can consume the character before
  // `start` as its leading boundary.
  const std::size_t from = looks_behind_ ? previous_char_start(text, start) : start;
  // The whole text is passed as the subject with a start offset rather than as a substring, so ^
  // and \A keep referring to the real start of the text.
  const re2::StringPiece subject(text.data(), text.size());
  if (!re_->Match(subject, from, text.size(), re2::RE2::UNANCHORED, found.data(), groups)) {
    return kovo::regex::Status::no_match;
  }
  std::vector<kovo::regex::Span>& spans = match.mutable_spans();
  spans.assign(static_cast<std::size_t>(groups), kovo::regex::Span{});
  for (int g = 0; g < groups; ++g) {
    const re2::StringPiece& piece = found[static_cast<std::size_t>(g)];
    // Groups that took no part in the match keep the default, unmatched span.
    if (piece.data() == nullptr) continue;
    const auto begin = static_cast<std::size_t>(piece.data() - text.data());
    spans[static_cast<std::size_t>(g)] = {begin, begin + piece.size()};
  }
  // The first listed group that took part becomes group 0. For the email form that is `address` or
  // `address_after_word`, whichever branch matched, without the boundary characters around it.
  for (int g : whole_) {
    if (!spans[static_cast<std::size_t>(g)].matched()) continue;
    spans[0] = spans[static_cast<std::size_t>(g)];
    break;
  }
  // The first marker that took part cuts group 0 and every trimmed group at its position, which
  // drops a trailing boundary character. With "Acme Corporation is", the value group first ends
  // after the space, and the marker puts its end right after "Corporation".
  for (int marker : end_markers_) {
    const kovo::regex::Span& at = spans[static_cast<std::size_t>(marker)];
    if (!at.matched()) continue;
    spans[0].end = at.begin;
    for (int g : trimmed_) spans[static_cast<std::size_t>(g)].end = at.begin;
    break;
  }
  return kovo::regex::Status::matched;
}

// True when the pattern matches anywhere in the text; the spans are discarded.
bool Pattern::search(std::string_view text) const {
  kovo::regex::Match ignored;
  return find(text, 0, ignored) == kovo::regex::Status::matched;
}

void Pattern::for_each_match(std::string_view text,
                             const std::function<bool(const kovo::regex::Match&)>& visit) const {
  kovo::regex::Match match;
  // pos may equal the size, so a final empty match is still visited.
  for (std::size_t pos = 0; pos <= text.size();) {
    if (find(text, pos, match) != kovo::regex::Status::matched) return;
    if (!visit(match)) return;
    // After an empty match the scan moves forward one whole UTF-8 character, so it never finds the
    // same empty match twice. Otherwise it resumes where the reported match ends.
    pos = match.end() > match.begin() ? match.end() : kovo::unicode::next_scalar_start(text, match.end());
  }
}

namespace {

// A plain form has no whole-match groups, no look-behind and no markers, so the engine's groups
// are reported as they are.
std::unique_ptr<Pattern> compile(std::string_view text, const char* failure) {
  return std::make_unique<Pattern>(PatternForm{text, {}, false, {}, {}}, failure);
}

}  // namespace

// Each accessor holds its Pattern in a function-local static. It is built on the first call, which
// C++ makes thread-safe, and kept until the process exits, so a failing pattern aborts on that
// first call.
#define VARIABLE_PATTERN(name, make)          \
  const Pattern& name() {                     \
    static const std::unique_ptr<Pattern> compiled = make; \
    return *compiled;                         \
  }

// In the English organisation entry below, markers 2 to 13 are the empty groups after its twelve
// suffix alternatives, and the form looks behind for its leading boundary. The email entry looks
// behind and maps either address group to the whole match. The percentage entry's markers 2 to 6
// follow its five unit alternatives.
VARIABLE_PATTERN(labeled_value_pattern, compile(pattern_form::kLabeledValue, "valid labeled value regex"))
VARIABLE_PATTERN(organization_prefix_pattern, compile(pattern_form::kOrganizationPrefix, "valid organization prefix regex"))
VARIABLE_PATTERN(organization_suffix_pattern, compile(pattern_form::kOrganizationSuffix, "valid organization suffix regex"))
VARIABLE_PATTERN(english_organization_pattern,
                 std::make_unique<Pattern>(PatternForm{pattern_form::kEnglishOrganization, {"value"}, true,
                                                       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {"value"}},
                                           "valid English organization regex"))
VARIABLE_PATTERN(postal_address_pattern, compile(pattern_form::kPostalAddress, "valid postal address regex"))
VARIABLE_PATTERN(email_pattern,
                 std::make_unique<Pattern>(PatternForm{pattern_form::kEmail, {"address", "address_after_word"}, true, {}, {}},
                                           "valid email regex"))
VARIABLE_PATTERN(phone_pattern, compile(pattern_form::kPhone, "valid phone regex"))
VARIABLE_PATTERN(money_pattern, compile(pattern_form::kMoney, "valid money regex"))
VARIABLE_PATTERN(percentage_pattern,
                 std::make_unique<Pattern>(PatternForm{pattern_form::kPercentage, {"value"}, false, {2, 3, 4, 5, 6}, {"value"}},
                                           "valid percentage regex"))
VARIABLE_PATTERN(payment_due_pattern, compile(pattern_form::kPaymentDue, "valid payment due regex"))
VARIABLE_PATTERN(term_pattern, compile(pattern_form::kTerm, "valid term regex"))
VARIABLE_PATTERN(calendar_month_pattern, compile(pattern_form::kCalendarMonth, "valid calendar month regex"))
VARIABLE_PATTERN(duration_label_pattern, compile(pattern_form::kDurationLabel, "valid Japanese duration label regex"))
VARIABLE_PATTERN(money_label_pattern, compile(pattern_form::kMoneyLabel, "valid Japanese money label regex"))
VARIABLE_PATTERN(rate_label_pattern, compile(pattern_form::kRateLabel, "valid Japanese rate label regex"))

#undef VARIABLE_PATTERN

void for_each_match(const Pattern& pattern, std::string_view text,
                    const std::function<bool(const kovo::regex::Match&)>& visit) {
  // The free function only forwards to the member, so both walk the text the same way.
  pattern.for_each_match(text, visit);
}

}  // namespace variable_extractor
