/*
 * Builds the compile environment for rule sources: each processed item pulls in an included file,
 * opens a named rule set, defines a top-level name or is handed to compile_convert. Compiled
 * patterns live in an arena owned by the environment, and names map to arena ids in one global
 * table or in per-set local tables. A name used before its definition gets a placeholder node from
 * reference(). define() later points that placeholder slot at the defined node. finish() reports
 * names that were never defined and moves all products out, so it must come last.
 */
#include "youjiyougo/environment.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <system_error>

#include "kovo_unicode/utf.h"
#include "youjiyougo/parser.h"

namespace youjiyougo {

namespace fs = std::filesystem;

namespace {

// Each environment takes its own number from a process-wide atomic counter, and every Id records
// that number next to its index.
std::uint32_t next_arena_number() {
  static std::atomic<std::uint64_t> counter{0};
  return static_cast<std::uint32_t>(counter.fetch_add(1));
}

// A file name has an extension when a dot follows its first character.
bool has_extension(const fs::path& p) {
  // For example "a.b" has an extension, while ".hidden" and "rules" have none and get ".yy"
  // appended by process_include.
  const std::string name = p.filename().string();
  return name.size() > 1 && name.find('.', 1) != std::string::npos;
}

// Compares path components pairwise, and whole components must be equal: /r/rules contains
// /r/rules/x.yy, but /r/rules does not contain /r/rulesx/a.
bool is_inside(const fs::path& dir, const fs::path& file) {
  auto d = dir.begin(), f = file.begin();
  for (; d != dir.end(); ++d, ++f) {
    if (d->empty()) continue;  // trailing separator
    if (f == file.end() || *d != *f) return false;
  }
  return true;
}

}  // namespace

// Produces "Global" or, for local scope 3, "Local(3)".
std::string scope_text(RuleScope scope) {
  return scope.global ? "Global" : "Local(" + std::to_string(scope.local) + ")";
}

Environment::Environment(fs::path root_path) : root_path_(std::move(root_path)) {
  arena_.arena = next_arena_number();
}

// Nodes are only ever appended, so an index stays valid for the environment's lifetime. Slots hold
// shared pointers to const nodes, which lets define() make two slots alias one node.
Id Environment::append(PatternParser node) {
  arena_.nodes.push_back(std::make_shared<const PatternParser>(std::move(node)));
  return Id{arena_.nodes.size() - 1, arena_.arena};
}

void Environment::process_item(const RuleItem& item) { process_item_at(item, 0); }

// depth counts how many include levels enclose the item and is checked against kMaxIncludeDepth.
void Environment::process_item_at(const RuleItem& item, std::size_t depth) {
  if (const auto* inc = std::get_if<IncludeItem>(&item)) {
    process_include(*inc, depth);
    return;
  }
  if (const auto* set = std::get_if<RuleSet>(&item)) {
    // The new scope's index is its position in local_scopes_, and scope_labels_ is kept parallel
    // to it so define() can name the set in errors.
    const std::size_t n = local_scopes_.size();
    local_scopes_.emplace_back();
    scope_labels_.push_back(set->name);
    scope_ = RuleScope{false, n};
    // Private definitions are compiled first while scope_ points at the new set, so that public
    // definitions compiled after them can find them through lookup().
    for (const Definition& def : set->private_definitions) {
      if (auto id = compile_definition(def)) {
        if (auto err = define(def.name, *id, RuleScope{false, n})) add_error(*err, set->span);
      }
    }
    for (const Definition& def : set->public_definitions) {
      if (auto id = compile_definition(def)) {
        if (auto err = define(def.name, *id, RuleScope{})) add_error(*err, set->span);
      }
    }
    // The scope returns to global, so later top-level items no longer see this set's private
    // names.
    scope_ = RuleScope{};
    return;
  }
  if (const auto* def = std::get_if<Definition>(&item)) {
    if (auto id = compile_definition(*def)) {
      if (auto err = define(def->name, *id, RuleScope{})) add_error(*err, def->span);
    }
    return;
  }
  if (const auto* conv = std::get_if<ConvertItem>(&item)) {
    compile_convert(*conv);
    return;
  }
  // Error items are reported by the compiler entry.
}

void Environment::process_include(const IncludeItem& item, std::size_t depth) {
  // Every include, nested ones too, resolves against the directory of the root file rather than
  // the directory of the including file.
  const fs::path base = root_path_.parent_path();
  if (root_path_.empty() || base.empty()) {
    add_error("Failed to get parent path", item.span);
    return;
  }
  fs::path target = base / fs::path(item.path);
  if (!has_extension(target)) target.replace_extension("yy");
  std::error_code ec;
  // Both paths are canonicalised before comparison, so a target that uses ".." to leave the rule
  // directory fails is_inside.
  const fs::path root_dir = fs::weakly_canonical(base, ec);
  const fs::path resolved = fs::weakly_canonical(target, ec);
  if (ec || !is_inside(root_dir, resolved)) {
    add_error("IO error: include path leaves the rule directory: " + item.path, item.span);
    return;
  }
  // include_stack_ holds only the chain of files currently open, so this catches A including B
  // including A. A file included twice from sibling items is not treated as a cycle.
  for (const fs::path& open : include_stack_) {
    if (open == resolved) {
      add_error("Failed to parse file: " + resolved.string() + ": include cycle", item.span);
      return;
    }
  }
  // includes_read_ is never decremented, so the file limit counts every include read in the whole
  // environment, not only the nested ones.
  if (depth >= kMaxIncludeDepth || includes_read_ >= kMaxIncludeFiles) {
    add_error("Failed to parse file: " + resolved.string() + ": too many nested includes",
              item.span);
    return;
  }
  std::ifstream in(resolved, std::ios::binary);
  if (!in) {
    add_error("IO error: " + std::make_error_code(std::errc::no_such_file_or_directory).message(),
              item.span);
    return;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  if (!kovo::unicode::is_valid_utf8(text)) {
    add_error("IO error: stream did not contain valid UTF-8", item.span);
    return;
  }
  // The file is pushed onto the stack only after all checks pass, and it is popped once its items
  // are processed.
  ++includes_read_;
  include_stack_.push_back(resolved);
  for (const RuleItem& sub : parse_rule_source(text)) process_item_at(sub, depth + 1);
  include_stack_.pop_back();
}

// The order is pending placeholders first, then the current local scope, then globals. A name
// referenced before its definition therefore resolves to the same placeholder every time.
std::optional<Id> Environment::lookup(const std::string& name) const {
  if (!unresolved_.empty()) {
    if (auto it = unresolved_.find(name); it != unresolved_.end()) return it->second.first;
  }
  if (!scope_.global && scope_.local < local_scopes_.size()) {
    const NameTable& t = local_scopes_[scope_.local];
    if (auto it = t.find(name); it != t.end()) return it->second;
  }
  if (auto it = globals_.find(name); it != globals_.end()) return it->second;
  return std::nullopt;
}

Id Environment::reference(const std::string& name, const SourceSpan& span) {
  Id placeholder = append(PatternParser{});
  // emplace keeps the first placeholder if the name is already pending. The name is still appended
  // to the order list, and finish() reports it only once.
  unresolved_.emplace(name, std::make_pair(placeholder, span));
  unresolved_order_.push_back(name);
  return placeholder;
}

std::optional<std::string> Environment::define(const std::string& name, Id id, RuleScope target) {
  // The pending placeholder is removed and its slot is made to share the defined node before the
  // duplicate check below, so earlier references now see the definition.
  if (auto it = unresolved_.find(name); it != unresolved_.end()) {
    const Id placeholder = it->second.first;
    unresolved_.erase(it);
    if (!arena_.valid(id) || !arena_.valid(placeholder)) {
      return "Environment error: Parser not found in arena";
    }
    arena_.nodes[placeholder.idx] = arena_.nodes[id.idx];
  }
  NameTable* table = &globals_;
  if (!target.global) {
    if (target.local >= local_scopes_.size()) {
      return "Environment error: Local scope index out of bounds";
    }
    table = &local_scopes_[target.local];
  }
  // Duplicates are only checked within the target table, so a local name may shadow a global one.
  if (table->count(name)) {
    std::string label = "Global";
    if (!target.global) {
      const auto& l = scope_labels_[target.local];
      label = l ? *l : scope_text(target);
    }
    return "Environment error: Variable " + name + " already exists in " + label;
  }
  table->emplace(name, id);
  return std::nullopt;
}

// Rvalue-qualified: the arena and the message lists are moved out, so the environment must not be
// used afterwards.
CompileProducts Environment::finish() && {
  for (const std::string& name : unresolved_order_) {
    auto it = unresolved_.find(name);
    if (it == unresolved_.end() || it->second.first.idx == SIZE_MAX) continue;
    add_error("Variable '" + name + "' is not defined", it->second.second);
    // Setting idx to SIZE_MAX makes later copies of the same name in unresolved_order_ skip the
    // report.
    it->second.first.idx = SIZE_MAX;  // reported once
  }
  CompileProducts p;
  p.arena = std::move(arena_);
  p.phrases = std::move(phrases_);
  p.converts = std::move(converts_);
  p.messages = std::move(messages_);
  p.errors = std::move(errors_);
  return p;
}

}  // namespace youjiyougo
