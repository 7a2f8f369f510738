#pragma once
// The log filter: comma-separated directives, each either a bare level
// ("info"), which sets the level of every target, or "target=level", which
// sets it for every target that begins with that text; "target" alone and
// "target=" mean "target=trace". Levels are trace, debug, info, warn, error
// and off in any letter case, or the digits 0 (off) to 5 (trace). The
// directive with the longest matching target wins; among bare levels and
// among equal targets the last one wins. Empty directives (",,") are skipped;
// an empty text is a filter without directives, which lets nothing through.
//
// Parsing is strict: a directive with any other character (spaces included)
// makes the whole text invalid, and the caller falls back to the default
// filter as a whole.
//
//   auto filter = kovo::log::Filter::parse("info,kovo_server::auth=warn");
//   kovo::log::install_filter(filter ? *filter : kovo::log::Filter::defaults());
//
// Thread safety: a Filter is immutable once built. install_filter() may be
// called from any thread; filters installed earlier stay valid for readers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log/log.h"

namespace kovo::log {

inline constexpr std::string_view kDefaultFilter = "info,dravik_lint=off,dravik_lint_core=off,prh_lint=off";
inline constexpr std::string_view kFilterVariable = "KOVO_SERVER_LOG";

class Filter {
 public:
  // Nothing when any directive does not parse.
  static std::optional<Filter> parse(std::string_view text);
  // kDefaultFilter.
  static Filter defaults();
  // The value of `variable` (KOVO_SERVER_LOG), or the defaults when the
  // variable is absent, not valid UTF-8 or does not parse. Silent either way.
  static Filter from_environment(const char* variable = "KOVO_SERVER_LOG");

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any directive lets through; nothing when every
  // directive is "off" or there are none.
  std::optional<Level> max_level() const { return max_level_; }

 private:
  struct Directive {
    std::string target;             // empty: applies to every target
    std::optional<Level> level;     // nothing: off
  };
  std::vector<Directive> targeted_;      // longest target first
  std::optional<std::optional<Level>> global_;  // the bare level, if any
  std::optional<Level> max_level_;
};

// Replaces the process-wide filter. Until the first call, the defaults apply.
void install_filter(const Filter& filter);

}  // namespace kovo::log
