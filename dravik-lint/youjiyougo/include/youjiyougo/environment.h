// The compile-time state that turns the items of one rule text into pattern
// nodes: name tables of the global scope and of every rule set, forward
// references, shared literal and class nodes, messages, converts and the
// list of compile errors. Items are processed in source order in one pass.
//
// Ownership: owns its arena until the products are taken.
// Thread safety: one thread per environment; only the arena-number counter
// is shared (atomic).
//
//   Environment env;                       // empty root: includes are refused
//   for (const RuleItem& item : parse_rule_source(text)) env.process_item(item);
//   CompileProducts p = std::move(env).finish();
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "youjiyougo/ast.h"
#include "youjiyougo/pattern.h"

namespace youjiyougo {

struct RuleScope {
  bool global = true;
  std::size_t local = 0;  // index of the local scope when !global
  friend bool operator==(const RuleScope&, const RuleScope&) = default;
};

// "Global" or "Local(n)".
std::string scope_text(RuleScope scope);

struct MessageRule {
  std::string name;
  MessageTemplate message;
  std::optional<MessageTemplate> replacement;
  Id pattern;
};

struct CompiledConvert {
  std::vector<std::pair<std::size_t, std::string>> conditions;  // (feature index, value)
  std::size_t feature = 0;
  std::string value;
};

struct CompileError {
  std::string message;
  SourceSpan span;
  std::uint8_t severity = 0;  // 0: error
};

struct CompileProducts {
  ParserArena arena;
  std::vector<Id> phrases;
  std::vector<CompiledConvert> converts;
  std::vector<MessageRule> messages;  // in source order of their first definition
  std::vector<CompileError> errors;
};

// Most include files one environment will read, and how deep they may nest.
inline constexpr std::size_t kMaxIncludeFiles = 256;
inline constexpr std::size_t kMaxIncludeDepth = 16;

class Environment {
 public:
  // root_path: the rule file being compiled; includes resolve against its
  // directory and must stay inside it. Empty: every include is refused.
  explicit Environment(std::filesystem::path root_path = {});

  void process_item(const RuleItem& item);

  std::optional<Id> lookup(const std::string& name) const;
  Id reference(const std::string& name, const SourceSpan& span);
  // nullopt on success, else the error's display text.
  std::optional<std::string> define(const std::string& name, Id id, RuleScope target);

  std::optional<Id> compile_definition(const Definition& def);
  void compile_convert(const ConvertItem& item);
  Id compile_phrase(const PhraseExpr& expr);
  Id compile_condition(const ConditionExpr& expr);
  Id literal_node(const std::string& text);

  const std::vector<CompileError>& errors() const { return errors_; }
  void add_error(std::string message, const SourceSpan& span) {
    errors_.push_back({std::move(message), span, 0});
  }

  // Appends "Variable '…' is not defined" for every name still unresolved,
  // and hands over the products.
  CompileProducts finish() &&;

 private:
  using NameTable = std::unordered_map<std::string, Id>;
  Id append(PatternParser node);
  void process_include(const IncludeItem& item, std::size_t depth);
  void process_item_at(const RuleItem& item, std::size_t depth);

  RuleScope scope_;
  std::filesystem::path root_path_;
  ParserArena arena_;
  std::vector<NameTable> local_scopes_;
  std::vector<std::optional<std::string>> scope_labels_;
  // Unresolved names in order of first reference (for a stable report).
  std::vector<std::string> unresolved_order_;
  std::unordered_map<std::string, std::pair<Id, SourceSpan>> unresolved_;
  NameTable globals_;
  std::vector<Id> phrases_;
  std::vector<CompiledConvert> converts_;
  std::vector<CompileError> errors_;
  // (scope, name) -> position in messages_; the last definition replaces.
  std::map<std::pair<std::pair<bool, std::size_t>, std::string>, std::size_t> message_index_;
  std::vector<MessageRule> messages_;
  std::unordered_map<std::string, Id> literals_;
  std::map<FeatureConstraints, Id> classes_;
  bool partial_allowed_ = true;
  std::vector<std::filesystem::path> include_stack_;
  std::size_t includes_read_ = 0;
};

}  // namespace youjiyougo
