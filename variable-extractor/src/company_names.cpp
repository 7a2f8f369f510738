#include <array>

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

void scan_value_group(const kovo::regex::Regex& pattern, std::string_view text,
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
    if (cut <= p) return true;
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
    return push_organization(text, start + cut, value.substr(cut), collector);
  });
}

void english_organization_pass(std::string_view text, VariableCollector& collector) {
  scan_value_group(english_organization_pattern(), text, [&](std::size_t start, std::string_view value) {
    return push_organization(text, start, value, collector);
  });
}

}  // namespace variable_extractor
