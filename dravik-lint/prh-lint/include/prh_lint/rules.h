// The prh rule file: strict JSON (no YAML), read with the project's JSON
// reader. The root is {"rules": [...]} or a one-element array holding the
// list; a rule is an object (or an array of up to six values in the order
// expected, pattern, patterns, regexpMustEmpty, options, message). Unknown keys
// are ignored; a duplicate key ("message" and "prh" are one key), a value of
// the wrong type, a byte-order mark or text after the root refuse the file.
//
// "pattern" is a text or, as in the published rule collection, a list of
// texts; a list means the same as "patterns".
//
// Thread safety: pure functions; the records are values.
//
//   auto loaded = prh_lint::load_prh_rules_file(path);
//   if (!loaded.ok()) return loaded.error;   // "Failed to parse rules from …"
//   auto built = prh_lint::build_prh_lint(std::move(loaded.rules));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/error.h"

namespace prh_lint {

struct ProofreadItemOptions {
  bool word_boundary = false;
};

struct ProofreadItem {
  std::string expected;
  // Absent, one text, or a list of texts (the published files' form).
  std::optional<std::vector<std::string>> pattern;
  std::vector<std::string> patterns;
  std::optional<std::string> regexp_must_empty;
  ProofreadItemOptions options;
  std::optional<std::string> message;
};

struct ProofreadRules {
  std::vector<ProofreadItem> rules;
};

// Decodes a whole rule file text; the reader's error otherwise.
std::optional<ProofreadRules> parse_prh_rules(std::string_view json, kovo::json::Error* error = nullptr);

// Files larger than this are refused unread.
inline constexpr std::size_t kMaxRuleFileBytes = 64u << 20;

struct LoadedRules {
  std::vector<ProofreadItem> rules;
  // Empty on success; else "Failed to read file: <reason>" or
  // "Failed to parse rules from <path>".
  std::string error;
  bool ok() const { return error.empty(); }
};

LoadedRules load_prh_rules_file(const std::string& path);

}  // namespace prh_lint
