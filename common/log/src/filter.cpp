/*
 * Parses comma-separated log directives into a Filter and decides for each event whether its level
 * and target pass. parse splits the text, treats a bare level as the global setting, keeps target
 * directives longest first and derives max_level as the most verbose level any directive allows.
 * enabled picks the first target prefix match, which is the longest one, and falls back to the
 * global level. install_filter appends each Filter to a store kept for the life of the process and
 * publishes a pointer to it, plus the encoded max level, through the shared GlobalFilter that
 * log.cpp reads without a lock.
 */
#include "common/log/filter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "kovo_unicode/utf.h"
#include "state.h"

namespace kovo::log {

namespace {

// Folds ASCII only, so "DeBuG" equals "debug"; bytes outside A-Z are compared unchanged.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Outer nothing: not a level. Inner nothing: "off".
std::optional<std::optional<Level>> parse_level(std::string_view text) {
  if (iequals(text, "off") || text == "0") return std::optional<Level>();
  if (iequals(text, "error") || text == "1") return std::optional<Level>(Level::Error);
  if (iequals(text, "warn") || text == "2") return std::optional<Level>(Level::Warn);
  if (iequals(text, "info") || text == "3") return std::optional<Level>(Level::Info);
  if (iequals(text, "debug") || text == "4") return std::optional<Level>(Level::Debug);
  if (iequals(text, "trace") || text == "5") return std::optional<Level>(Level::Trace);
  return std::nullopt;
}

// Module paths: word characters, ':' and '-'. Bytes of multi-byte UTF-8
// sequences count as word characters, so non-ASCII identifiers pass.
bool is_target_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c >= 0x80;
}

// An empty optional means off: off is never more verbose than anything, and any set level is more
// verbose than off. Lower enum values are the more verbose ones, which matches the >= test in
// enabled.
bool more_verbose(std::optional<Level> a, std::optional<Level> than) {
  if (!a) return false;
  if (!than) return true;
  return static_cast<int>(*a) < static_cast<int>(*than);
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  std::vector<Directive> targeted;
  std::size_t start = 0;
  // Using <= lets a trailing empty piece be seen and skipped: "info," yields "info", then "" at
  // start 5. An empty text runs once with an empty directive, leaving no global level and no
  // targets.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view directive = text.substr(start, comma - start);
    start = comma + 1;
    if (directive.empty()) continue;
    // A whole directive that reads as a level sets the global level, and a later one overwrites
    // it, so "info,,warn" ends at warn. A target can therefore never be named "off" or "3".
    if (auto level = parse_level(directive)) {
      filter.global_ = *level;
      continue;
    }
    std::string_view target = directive;
    // With no '=', or nothing after it, the target gets Trace, the most verbose level, so every
    // event under it passes.
    std::optional<Level> level = Level::Trace;
    // Only the first '=' splits. In "a=info=debug" the level text is "info=debug", which fails to
    // parse, and the whole filter is rejected.
    if (auto eq = directive.find('='); eq != std::string_view::npos) {
      target = directive.substr(0, eq);
      std::string_view level_text = directive.substr(eq + 1);
      if (!level_text.empty()) {
        auto parsed = parse_level(level_text);
        if (!parsed) return std::nullopt;
        level = *parsed;
      }
    }
    if (target.empty()) return std::nullopt;
    for (char c : target) {
      if (!is_target_char(static_cast<unsigned char>(c))) return std::nullopt;
    }
    // A later directive for the same target replaces the earlier one.
    auto same = std::find_if(targeted.begin(), targeted.end(), [&](const Directive& d) { return d.target == target; });
    if (same != targeted.end()) {
      same->level = level;
    } else {
      targeted.push_back(Directive{std::string(target), level});
    }
  }
  // Longest first makes the first prefix hit in enabled the most specific one. Ties cannot both
  // match one target, because two different strings of the same length are never both prefixes of
  // it.
  std::stable_sort(targeted.begin(), targeted.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  filter.targeted_ = std::move(targeted);
  std::optional<Level> max;
  if (filter.global_) max = *filter.global_;
  for (const Directive& d : filter.targeted_) {
    if (more_verbose(d.level, max)) max = d.level;
  }
  filter.max_level_ = max;
  return filter;
}

// Dereferences without a check, so kDefaultFilter must itself parse.
Filter Filter::defaults() { return *parse(kDefaultFilter); }

// Falls back to defaults when the variable is unset, is not valid UTF-8 or fails to parse, so one
// bad directive discards the whole value. A variable that is set but empty parses to a filter that
// passes nothing.
Filter Filter::from_environment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return defaults();
  std::string_view text(value);
  if (!kovo::unicode::is_valid_utf8(text)) return defaults();
  auto parsed = parse(text);
  return parsed ? *parsed : defaults();
}

bool Filter::enabled(Level level, std::string_view target) const {
  std::optional<Level> allowed;
  bool matched = false;
  for (const Directive& d : targeted_) {
    // A plain byte prefix test: directive "kovo_server" covers "kovo_server::auth". A matched
    // directive set to off rejects the event even when the global level would pass it.
    if (target.substr(0, d.target.size()) == d.target) {
      allowed = d.level;
      matched = true;
      break;
    }
  }
  if (!matched) {
    if (!global_) return false;
    allowed = *global_;
  }
  return allowed && static_cast<int>(level) >= static_cast<int>(*allowed);
}

namespace detail {

namespace {
std::mutex& filters_mutex() {
  static std::mutex m;
  return m;
}
// Installed filters are kept for the life of the process so that a reader
// holding the old pointer never sees it freed; installs happen once in the
// server and a handful of times in tests.
std::deque<Filter>& filter_store() {
  // A deque keeps references to earlier elements valid across push_back, and the published
  // pointers rely on that.
  static std::deque<Filter> store;
  return store;
}
}  // namespace

// Built on first use, under filters_mutex, with the default filter. The lambda returns by value,
// which GlobalFilter's move constructor allows despite its atomic members.
GlobalFilter& global_filter() {
  static GlobalFilter g = [] {
    GlobalFilter init;
    std::lock_guard lock(filters_mutex());
    filter_store().push_back(Filter::defaults());
    init.filter.store(&filter_store().back());
    init.max_level.store(encode_max(filter_store().back().max_level()));
    return init;
  }();
  return g;
}

}  // namespace detail

void install_filter(const Filter& filter) {
  // Fetched before locking: the first call to global_filter takes filters_mutex itself, and a
  // std::mutex cannot be locked twice by one thread.
  detail::GlobalFilter& g = detail::global_filter();
  std::lock_guard lock(detail::filters_mutex());
  detail::filter_store().push_back(filter);
  const Filter* installed = &detail::filter_store().back();
  // The release store pairs with the acquire load in enabled, so a reader that sees the new
  // pointer also sees the fully copied Filter.
  g.filter.store(installed, std::memory_order_release);
  g.max_level.store(detail::encode_max(installed->max_level()), std::memory_order_release);
}

}  // namespace kovo::log
