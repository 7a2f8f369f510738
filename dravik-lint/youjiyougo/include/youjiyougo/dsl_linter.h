// YoujiyougoDslLinter: the linter that runs a compiled youjiyougo rule set
// over each line, and build_youjiyougo_dsl_linter, which compiles rule text
// (with optional base definitions text for the preprocess step) into one.
//
// Ownership: the linter owns its compiled arenas; a LintStore owns the linter.
// Thread safety: one run at a time per linter (the line hook refills its
// match memos); the process-wide line cache has its own lock, never held
// while matching.
//
//   auto built = build_youjiyougo_dsl_linter(rules_text, base_definitions_text);
//   if (!built.ok()) return built.error();        // "Check failed: \"rules のルール評価でエラー: …\""
//   store.add_linter(std::move(built).value());
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/linter.h"
#include "youjiyougo/environment.h"
#include "youjiyougo/matcher.h"

namespace youjiyougo {

inline constexpr std::size_t kLineCacheSize = 8192;

// Display texts of the rule compiler's error kinds.
struct RuleCompileError {
  static std::string failed_to_parse_file(const std::string& what) { return "Failed to parse file: " + what; }
  static std::string failed_to_get_parent_path() { return "Failed to get parent path"; }
  static std::string more_than_one_partial() { return "Cannot contain more than one partial symbol"; }
  static std::string undefined_variables(const std::vector<std::string>& names);
  static std::string io_error(const std::string& what) { return "IO error: " + what; }
  static std::string parser_error(const ParseError& e) { return "Parser error: " + e.display_text(); }
  static std::string environment_error(const std::string& what) { return "Environment error: " + what; }
  static std::string unexpected_token(const std::string& found, const std::string& expected);
};

struct Preprocess {
  std::vector<Id> phrases;
  RuleIndex index;  // over phrases
  ParserArena arena;
  EvalContext context;
  std::vector<CompiledConvert> converts;
};

class YoujiyougoDslLinter : public dravik_lint_core::Linter {
 public:
  YoujiyougoDslLinter(std::vector<MessageRule> rules, ParserArena arena, RuleIndex index,
                      std::optional<Preprocess> preprocess, std::uint64_t source_hash);

  std::string_view name() const override { return "youjiyougo"; }
  bool wants_check_line() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;

  const std::vector<MessageRule>& rules() const { return rules_; }
  const RuleIndex& index() const { return index_; }
  bool has_preprocess() const { return preprocess_.has_value(); }
  // The built-in rule sets also run the checks over the raw line text
  // (dravik_lint_core/text_checks.h) after their rules; other rule texts do not.
  void enable_text_checks() { text_checks_ = true; }
  bool text_checks() const { return text_checks_; }
  std::uint64_t source_hash() const { return source_hash_; }

 private:
  std::vector<MessageRule> rules_;
  ParserArena arena_;
  EvalContext context_;
  RuleIndex index_;
  std::optional<Preprocess> preprocess_;
  std::uint64_t source_hash_;
  bool text_checks_ = false;
  std::vector<std::size_t> candidates_;
};

// Parses and compiles one text's items; never fails (errors are listed).
// Left-recursive patterns are reported as compile errors.
CompileProducts compile_items(const std::vector<RuleItem>& items);

// nullopt when no entry is an error, else "{label} のルール評価でエラー: {errors joined by "; "}".
std::optional<std::string> check_compile_errors(std::string_view label,
                                                const std::vector<CompileError>& errors);

RuleIndex build_rule_index(const ParserArena& arena, const std::vector<MessageRule>& rules);

// SipHash-1-3 (zero keys) over text, 0xFF, then 0x01 base 0xFF or 0x00.
std::uint64_t compute_source_hash(std::string_view rule_text,
                                  std::optional<std::string_view> base_definitions);

dravik_lint_core::LintResult<std::unique_ptr<YoujiyougoDslLinter>> build_youjiyougo_dsl_linter(
    std::string_view rule_text, std::optional<std::string_view> base_definitions);

// The linter of a built-in rule text (KEIHYO or standard) with the base
// definitions and the raw-text checks, as the server and the prebuilt blobs use it.
dravik_lint_core::LintResult<std::unique_ptr<YoujiyougoDslLinter>> build_builtin_youjiyougo_dsl_linter(bool keihyo);

// Lines evaluated since start-up, for tests and benchmarks: (hits, misses).
std::pair<std::uint64_t, std::uint64_t> line_cache_stats();

}  // namespace youjiyougo
