// The facade's logging spans (target "dravik_lint"). The default log filter
// turns the target off, so a span's fields are formatted only after the
// filter has let the span through.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/log/span.h"

namespace dravik_lint {

inline constexpr std::string_view kLogTarget = "dravik_lint";

// An INFO span of the facade, current on this thread from construction to
// destruction, ended on destruction. `field` gives the one field's value and
// is called only when the span is enabled.
class FacadeSpan {
 public:
  template <class Value>
  FacadeSpan(std::string_view name, std::string_view field_name, const Value& field) {
    if (kovo::log::enabled(kovo::log::Level::Info, kLogTarget)) {
      const std::string value = field();
      span_ = kovo::log::Span::open(kovo::log::Level::Info, kLogTarget, name, {{field_name, value}});
    }
    scope_.emplace(span_);
  }
  ~FacadeSpan() {
    scope_.reset();
    span_.end();
  }
  FacadeSpan(const FacadeSpan&) = delete;
  FacadeSpan& operator=(const FacadeSpan&) = delete;

 private:
  kovo::log::Span span_;
  std::optional<kovo::log::SpanScope> scope_;
};

}  // namespace dravik_lint
