#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kovo_unicode/utf.h"
#include "normalize.h"
#include "passes.h"
#include "patterns.h"

namespace variable_extractor {

namespace {

constexpr std::array<std::string_view, 10> kLegalFormPrefixes = {
    "株式会社", "合同会社", "合名会社", "合資会社", "有限会社", "一般社団法人", "一般財団法人", "学校法人", "医療法人", "社会福祉法人"};
constexpr std::size_t kShortForm = 12;
constexpr std::size_t kLongForm = 18;

constexpr std::array<std::string_view, 10> kOrganizationStopPhrases = {
    "を甲", "を乙", "に対し", "との間", "と締結", "とする", "といい", "と称し", "である", "として"};

// Words that join one party to the next ("甲と乙", "A及びB"): the suffix
// pattern runs over them into the next name.
constexpr std::array<std::string_view, 6> kJoiningWords = {"及び", "並びに", "又は", "および", "ならびに", "または"};
// Particles that join parties too, but also begin ordinary words
// ("とうきょう"): taken off only right after a closing bracket, where a name
// of the previous party has just ended ("（以下「甲」という。）と").
constexpr std::array<std::string_view, 2> kJoiningParticles = {"と", "や"};
constexpr std::array<std::string_view, 6> kClosingBrackets = {"）", ")", "」", "】", "]", "］"};

constexpr std::array<std::string_view, 5> kLegalFormSuffixes = {"株式会社", "合同会社", "合名会社", "合資会社", "有限会社"};

constexpr std::array<std::string_view, 16> kPartyPhrases = {
    "本契約は", "本契約と", "当社は", "当社と", "甲は", "乙は", "委託者は", "受託者は",
    "顧客は", "顧客である", "取引先は", "取引先である", "甲と", "乙と", "委託者である", "受託者である"};

// The byte length of the legal form the value opens with, or 0.
std::size_t legal_form_length(std::string_view value) {
  for (std::string_view form : kLegalFormPrefixes) {
    if (form.size() == kLongForm && value.size() < kLongForm) continue;
    if (value.starts_with(form)) return form.size();
  }
  return 0;
}

// A は or が anywhere in `rest` except as its first character.
bool has_inner_particle(std::string_view rest) {
  for (std::string_view particle : {std::string_view("は"), std::string_view("が")}) {
    for (std::size_t pos = rest.find(particle); pos != std::string_view::npos; pos = rest.find(particle, pos + 1)) {
      if (pos != 0) return true;
    }
  }
  return false;
}

// A letter or digit of any script: what a company name has besides its legal
// form and punctuation such as Markdown's "**".
const Pattern& name_character_pattern() {
  static const Pattern compiled(PatternForm{R"([\p{L}\p{N}])", {}, false, {}, {}}, "valid name character regex");
  return compiled;
}

bool has_name_character(std::string_view text) { return !text.empty() && name_character_pattern().search(text); }

// Where the last party's name in `value` (found at `start` in `text`) begins:
// after the last joining word, or after a joining particle that opens it
// right behind a closing bracket; 0 when there is neither.
std::size_t after_joining_words(std::string_view text, std::size_t start, std::string_view value) {
  std::size_t cut = 0;
  for (std::string_view word : kJoiningWords) {
    const std::size_t at = value.rfind(word);
    if (at != std::string_view::npos) cut = std::max(cut, at + word.size());
  }
  if (cut > 0) return cut;
  const std::string_view before = text.substr(0, start);
  const bool after_bracket = std::any_of(kClosingBrackets.begin(), kClosingBrackets.end(),
                                         [&](std::string_view b) { return before.ends_with(b); });
  if (!after_bracket) return 0;
  for (std::string_view particle : kJoiningParticles) {
    if (value.starts_with(particle)) return particle.size();
  }
  return 0;
}

// English: the designators that end a name, the small words that may stand
// inside one ("Bank of Tokyo"), and the words of contract prose that never
// do, in whatever case ("INCLUDING BUT NOT LIMITED TO THE COMPANY").
constexpr std::array<std::string_view, 8> kDesignators = {"inc", "llc", "ltd", "limited", "corporation", "corp", "company", "co"};
constexpr std::array<std::string_view, 5> kInnerWords = {"of", "and", "&", "the", "de"};
constexpr std::array<std::string_view, 40> kProseWords = {
    "including", "include", "includes", "but", "not", "limited", "to", "by", "for", "with", "any", "all",
    "such", "this", "that", "these", "those", "its", "their", "shall", "may", "will", "is", "are",
    "be", "or", "in", "on", "at", "as", "from", "between", "among", "each", "other", "party",
    "parties", "agreement", "without", "under"};

template <std::size_t N>
bool is_one_of(std::string_view lowered, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), lowered) != words.end();
}

// The offset in `value` (a match of the English pattern) where the company
// name begins: the run of capitalised words before its designators, reached
// by walking back from the end; nothing when no such word is there.
std::optional<std::size_t> english_name_start(std::string_view value) {
  struct Word {
    std::size_t start;
    std::string lowered;  // without trailing dots and commas
    bool capitalised;
  };
  std::vector<Word> words;
  for (std::size_t pos = 0; pos < value.size();) {
    if (value[pos] == ' ') {
      ++pos;
      continue;
    }
    std::size_t end = value.find(' ', pos);
    if (end == std::string_view::npos) end = value.size();
    std::string_view word = value.substr(pos, end - pos);
    while (!word.empty() && (word.back() == '.' || word.back() == ',')) word.remove_suffix(1);
    const unsigned char first = word.empty() ? ' ' : static_cast<unsigned char>(word.front());
    words.push_back({pos, kovo::unicode::to_ascii_lower(word), (first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9')});
    pos = end;
  }
  std::size_t i = words.size();
  while (i > 0 && is_one_of(words[i - 1].lowered, kDesignators)) --i;
  std::optional<std::size_t> first_name;
  while (i > 0) {
    const Word& w = words[i - 1];
    if (is_one_of(w.lowered, kInnerWords)) {
      --i;
      continue;
    }
    if (!w.capitalised || is_one_of(w.lowered, kProseWords)) break;
    first_name = i - 1;
    --i;
  }
  if (!first_name) return std::nullopt;
  return words[*first_name].start;
}

void scan_value_group(const Pattern& pattern, std::string_view text,
                      const std::function<bool(std::size_t, std::string_view)>& visit) {
  const auto group = static_cast<std::size_t>(pattern.group_index("value"));
  for_each_match(pattern, text, [&](const kovo::regex::Match& m) {
    const kovo::regex::Span span = m.span(group);
    return visit(span.begin, text.substr(span.begin, span.size()));
  });
}

}  // namespace

void organization_prefix_pass(std::string_view text, VariableCollector& collector) {
  scan_value_group(organization_prefix_pattern(), text, [&](std::size_t start, std::string_view value) {
    if (value.size() < kShortForm) return true;
    const std::size_t p = legal_form_length(value);
    if (p == 0) return true;
    const std::vector<std::size_t> particles = predicate_particle_positions(value, p);
    if (particles.size() >= 2) return true;
    std::optional<std::size_t> stop;
    for (std::string_view phrase : kOrganizationStopPhrases) {
      const std::size_t at = value.find(phrase);
      if (at != std::string_view::npos && (!stop || at < *stop)) stop = at;
    }
    std::size_t cut = value.size();
    if (!particles.empty()) {
      cut = stop ? std::min(*stop, particles.front()) : particles.front();
    } else if (stop) {
      cut = *stop;
    } else {
      const std::string_view rest = value.substr(p);
      if (contains_predicate_word(rest) || has_inner_particle(rest)) return true;
    }
    if (cut <= p || !has_name_character(value.substr(p, cut - p))) return true;
    return push_organization(text, start, value.substr(0, cut), collector);
  });
}

void organization_suffix_pass(std::string_view text, VariableCollector& collector) {
  scan_value_group(organization_suffix_pattern(), text, [&](std::size_t start, std::string_view value) {
    std::size_t cut = 0;
    for (std::string_view phrase : kPartyPhrases) {
      const std::size_t at = value.rfind(phrase);
      if (at != std::string_view::npos) cut = std::max(cut, at + phrase.size());
    }
    if (cut >= value.size()) return true;
    cut += after_joining_words(text, start + cut, value.substr(cut));
    const std::string_view name = value.substr(cut);
    // The legal form alone (or after punctuation) names no company: it is
    // the start of the next party's name, as in "）と合同会社緑川デザイン".
    const auto form = std::find_if(kLegalFormSuffixes.begin(), kLegalFormSuffixes.end(),
                                   [&](std::string_view f) { return name.ends_with(f); });
    if (form == kLegalFormSuffixes.end() || !has_name_character(name.substr(0, name.size() - form->size()))) return true;
    return push_organization(text, start + cut, name, collector);
  });
}

void english_organization_pass(std::string_view text, VariableCollector& collector) {
  scan_value_group(english_organization_pattern(), text, [&](std::size_t start, std::string_view value) {
    const std::optional<std::size_t> name_start = english_name_start(value);
    if (!name_start) return true;
    return push_organization(text, start + *name_start, value.substr(*name_start), collector);
  });
}

}  // namespace variable_extractor
