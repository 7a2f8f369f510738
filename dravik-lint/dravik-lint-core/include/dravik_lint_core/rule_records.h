// Rule records handed to the checks by whoever configures them: text to leave
// alone, and user notation rules. They are plain data, owned by the caller's
// configuration and copied into each check that uses them.
//
//   dravik_lint_core::NotationUnifyRule rule{std::nullopt, "ユーザ", "ユーザー", ""};
//   debug_text(rule)   // "NotationUnifyRule { id: None, from: \"ユーザ\", … }"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace dravik_lint_core {

struct IgnoreTextRule {
  std::pair<std::uint64_t, std::uint64_t> from;
  std::pair<std::uint64_t, std::uint64_t> to;
  std::string text;
  friend bool operator==(const IgnoreTextRule&, const IgnoreTextRule&) = default;
};

struct NotationUnifyRule {
  std::optional<std::string> id;
  std::string from;
  std::string to;
  std::string message;
  friend bool operator==(const NotationUnifyRule&, const NotationUnifyRule&) = default;
};

// "IgnoreTextRule { from: (1, 2), … }" in field order.
std::string debug_text(const IgnoreTextRule& rule);
std::string debug_text(const NotationUnifyRule& rule);

}  // namespace dravik_lint_core
